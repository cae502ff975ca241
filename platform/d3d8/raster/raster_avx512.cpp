// The sixteen-pixel kernel of the turned bilinear span, for processors with
// AVX-512 (F and BW), compiled for it alone as the AVX2 kernels are.
#include <immintrin.h>

#include <algorithm>

#include "platform/d3d8/raster/raster_kernels.h"

namespace raster::detail {

// LinearSpan, sixteen pixels a step. The four texels of every pixel come from four gathers, the
// wrap folded into their offsets, so no shuffle assembles them; the pairs (top left, top right) and
// (bottom left, bottom right) meet their weights in multiply-adds. The sum is the reference's,
// exact in 32 bits, rounded once.
#define KALETH_AVX512 __attribute__((target("avx512f,avx512bw")))
// gcc 12's AVX-512 intrinsics start from an "undefined" register that its
// own uninitialised-use warning then reports; the values are all defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

KALETH_AVX512 inline __m512i Broadcast16(__m128i lanes) {
  return _mm512_broadcast_i32x4(lanes);
}

// Sums of the pixels at dword P of every 128-bit lane: the byte pairs of
// `top` and `bottom` (top left with top right, bottom left with bottom
// right, per channel) widened to 16 bits, times the weight pairs of lane P.
template <int P>
KALETH_AVX512 inline __m512i Sums16(__m512i top, __m512i bottom, __m512i topWeights,
                                    __m512i bottomWeights) {
  const __m512i sum = _mm512_add_epi32(
      _mm512_madd_epi16(top,
                        _mm512_shuffle_epi32(topWeights, static_cast<_MM_PERM_ENUM>(P * 0x55))),
      _mm512_madd_epi16(bottom,
                        _mm512_shuffle_epi32(bottomWeights, static_cast<_MM_PERM_ENUM>(P * 0x55))));
  return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(8192)), 14);
}

KALETH_AVX512 void LinearSpan16(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u,
                                std::uint32_t v, std::uint32_t du, std::uint32_t dv) {
  const __m512i low7 = _mm512_set1_epi32(127);
  const __m512i full = _mm512_set1_epi32(128);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i wMask = _mm512_set1_epi32(static_cast<int>(k.wMask));
  const __m512i hMask = _mm512_set1_epi32(static_cast<int>(k.hMask));
  const __m512i nextTexel = _mm512_set1_epi32(4);
  const __m512i nextRow = _mm512_set1_epi32(static_cast<int>(k.texPitch));
  const __m128i shiftI = _mm_cvtsi32_si128(k.indexShiftU),
                shiftJ = _mm_cvtsi32_si128(k.indexShiftV);
  const __m128i shiftFu = _mm_cvtsi32_si128(k.weightShiftU),
                shiftFv = _mm_cvtsi32_si128(k.weightShiftV);
  const __m128i shiftRow = _mm_cvtsi32_si128(k.pitchShift);
  const __m128i shiftSkew = _mm_cvtsi32_si128(k.skewShift);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const std::uint32_t uu = u - k.halfU, vv = v - k.halfV;
  __m512i U = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(uu)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(du))));
  __m512i V = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(vv)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(dv))));
  const __m512i step16U = _mm512_set1_epi32(static_cast<int>(16 * du));
  const __m512i step16V = _mm512_set1_epi32(static_cast<int>(16 * dv));
  const __m512i multiplier = Broadcast16(k.multiplier16);
  const __m512i andMask = Broadcast16(k.andMask), orMask = Broadcast16(k.orMask);
  // As in LinearSpan: prefetch the texels of the pixel eight ahead.
  const std::ptrdiff_t ahead = PrefetchDistance(k, du, dv);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(k.texels);
  for (int i = 0; i < n; i += 16) {
    const __m512i i0 = _mm512_srl_epi32(U, shiftI);
    const __m512i j0 = _mm512_srl_epi32(V, shiftJ);
    const __m512i fu = _mm512_and_si512(_mm512_srl_epi32(U, shiftFu), low7);
    const __m512i fv = _mm512_and_si512(_mm512_srl_epi32(V, shiftFv), low7);
    const __m512i rowStart =
        _mm512_add_epi32(_mm512_sll_epi32(j0, shiftRow), _mm512_sll_epi32(j0, shiftSkew));
    const __m512i column = _mm512_slli_epi32(i0, 2);
    const __m512i topLeft = _mm512_add_epi32(rowStart, column);
    // The right neighbour of the last column is texel 0 of the row, the row
    // below the last is row 0.
    const __m512i right =
        _mm512_mask_sub_epi32(nextTexel, _mm512_cmpeq_epi32_mask(i0, wMask), zero, column);
    const __m512i down =
        _mm512_mask_sub_epi32(nextRow, _mm512_cmpeq_epi32_mask(j0, hMask), zero, rowStart);
    const __m512i bottomLeft = _mm512_add_epi32(topLeft, down);
    const std::uintptr_t soon =
        base + static_cast<std::uintptr_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(topLeft))) +
        static_cast<std::uintptr_t>(ahead);
    _mm_prefetch(reinterpret_cast<const char*>(soon), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(soon + static_cast<std::uintptr_t>(k.texPitch)),
                 _MM_HINT_T0);
    const __m512i t00 = _mm512_i32gather_epi32(topLeft, k.texels, 1);
    const __m512i t10 = _mm512_i32gather_epi32(_mm512_add_epi32(topLeft, right), k.texels, 1);
    const __m512i t01 = _mm512_i32gather_epi32(bottomLeft, k.texels, 1);
    const __m512i t11 = _mm512_i32gather_epi32(_mm512_add_epi32(bottomLeft, right), k.texels, 1);
    // Weight pairs per pixel: (128-fu)(128-fv) | fu(128-fv) << 16 for the top
    // texels, (128-fu)fv | fu fv << 16 for the bottom ones; each at most 2^14.
    const __m512i iu = _mm512_sub_epi32(full, fu), iv = _mm512_sub_epi32(full, fv);
    const __m512i topWeights = _mm512_or_si512(_mm512_mullo_epi16(iu, iv),
                                               _mm512_slli_epi32(_mm512_mullo_epi16(fu, iv), 16));
    const __m512i bottomWeights = _mm512_or_si512(
        _mm512_mullo_epi16(iu, fv), _mm512_slli_epi32(_mm512_mullo_epi16(fu, fv), 16));
    // Per 128-bit lane, pixels 0 and 1 of the lane, then 2 and 3: left and
    // right texel side by side per channel.
    const __m512i top01 = _mm512_unpacklo_epi8(t00, t10), top23 = _mm512_unpackhi_epi8(t00, t10);
    const __m512i bottom01 = _mm512_unpacklo_epi8(t01, t11),
                  bottom23 = _mm512_unpackhi_epi8(t01, t11);
    const __m512i s0 = Sums16<0>(_mm512_unpacklo_epi8(top01, zero),
                                 _mm512_unpacklo_epi8(bottom01, zero), topWeights, bottomWeights);
    const __m512i s1 = Sums16<1>(_mm512_unpackhi_epi8(top01, zero),
                                 _mm512_unpackhi_epi8(bottom01, zero), topWeights, bottomWeights);
    const __m512i s2 = Sums16<2>(_mm512_unpacklo_epi8(top23, zero),
                                 _mm512_unpacklo_epi8(bottom23, zero), topWeights, bottomWeights);
    const __m512i s3 = Sums16<3>(_mm512_unpackhi_epi8(top23, zero),
                                 _mm512_unpackhi_epi8(bottom23, zero), topWeights, bottomWeights);
    __m512i lo = _mm512_packs_epi32(s0, s1), hi = _mm512_packs_epi32(s2, s3);
    if (k.sh.multiply) {
      const __m512i bias = _mm512_set1_epi16(128);
      const __m512i a = _mm512_add_epi16(_mm512_mullo_epi16(lo, multiplier), bias);
      const __m512i b = _mm512_add_epi16(_mm512_mullo_epi16(hi, multiplier), bias);
      lo = _mm512_srli_epi16(_mm512_add_epi16(a, _mm512_srli_epi16(a, 8)), 8);
      hi = _mm512_srli_epi16(_mm512_add_epi16(b, _mm512_srli_epi16(b, 8)), 8);
    }
    __m512i px = _mm512_or_si512(_mm512_and_si512(_mm512_packus_epi16(lo, hi), andMask), orMask);
    // A run's last pixels are loaded and stored under a mask: nothing past
    // its end is touched.
    const int count = std::min(16, n - i);
    const __mmask16 live = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1);
    if (k.sh.blend == Blend::AddTwice) px = _mm512_adds_epu8(px, px);
    if (k.sh.blend != Blend::Replace)
      px = _mm512_adds_epu8(px, _mm512_maskz_loadu_epi32(live, dst + i));
    _mm512_mask_storeu_epi32(dst + i, live, px);
    U = _mm512_add_epi32(U, step16U);
    V = _mm512_add_epi32(V, step16V);
  }
}
#pragma GCC diagnostic pop

}  // namespace raster::detail
