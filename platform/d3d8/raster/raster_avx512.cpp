// The sixteen-pixel kernels of the two bilinear spans, for processors with
// AVX-512 (F and BW), compiled for it alone as the AVX2 kernels are.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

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

// Sixteen pixels in 16-bit lanes, [p0 p1 | p4 p5 | ...] in `lo` and [p2 p3 |
// p6 p7 | ...] in `hi`: times the multiplier, masked, blended and stored. A
// run's last pixels are loaded and stored under a mask, so nothing past its
// end is touched.
KALETH_AVX512 inline void FinishAndStore16(const Kernel& k, std::uint32_t* dst, __m512i lo,
                                           __m512i hi, int count) {
  if (k.sh.multiply) {
    const __m512i multiplier = Broadcast16(k.multiplier16);
    const __m512i bias = _mm512_set1_epi16(128);
    const __m512i a = _mm512_add_epi16(_mm512_mullo_epi16(lo, multiplier), bias);
    const __m512i b = _mm512_add_epi16(_mm512_mullo_epi16(hi, multiplier), bias);
    lo = _mm512_srli_epi16(_mm512_add_epi16(a, _mm512_srli_epi16(a, 8)), 8);
    hi = _mm512_srli_epi16(_mm512_add_epi16(b, _mm512_srli_epi16(b, 8)), 8);
  }
  __m512i px = _mm512_or_si512(
      _mm512_and_si512(_mm512_packus_epi16(lo, hi), Broadcast16(k.andMask)), Broadcast16(k.orMask));
  const __mmask16 live = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1);
  if (k.sh.blend == Blend::AddTwice) px = _mm512_adds_epu8(px, px);
  if (k.sh.blend != Blend::Replace) px = _mm512_adds_epu8(px, _mm512_maskz_loadu_epi32(live, dst));
  _mm512_mask_storeu_epi32(dst, live, px);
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
  const WalkShifts shifts = WalkShiftsOf(k);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const std::uint32_t uu = u - k.halfU, vv = v - k.halfV;
  __m512i U = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(uu)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(du))));
  __m512i V = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(vv)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(dv))));
  const __m512i step16U = _mm512_set1_epi32(static_cast<int>(16 * du));
  const __m512i step16V = _mm512_set1_epi32(static_cast<int>(16 * dv));
  // As in LinearSpan: prefetch the texels of the pixel eight ahead.
  const std::ptrdiff_t ahead = PrefetchDistance(k, du, dv);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(k.texels);
  for (int i = 0; i < n; i += 16) {
    const __m512i i0 = _mm512_srl_epi32(U, shifts.indexU);
    const __m512i j0 = _mm512_srl_epi32(V, shifts.indexV);
    const __m512i fu = _mm512_and_si512(_mm512_srl_epi32(U, shifts.weightU), low7);
    const __m512i fv = _mm512_and_si512(_mm512_srl_epi32(V, shifts.weightV), low7);
    const __m512i rowStart =
        _mm512_add_epi32(_mm512_sll_epi32(j0, shifts.row), _mm512_sll_epi32(j0, shifts.skew));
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
    FinishAndStore16(k, dst + i, _mm512_packs_epi32(s0, s1), _mm512_packs_epi32(s2, s3),
                     std::min(16, n - i));
    U = _mm512_add_epi32(U, step16U);
    V = _mm512_add_epi32(V, step16V);
  }
}

// SeparableSpan, eight texels a step down the columns and sixteen pixels a
// step across.
KALETH_AVX512 inline __m512i Down8(const std::uint32_t* row0, const std::uint32_t* row1,
                                   __m512i top, __m512i bottom) {
  const __m512i p =
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0)));
  const __m512i q =
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1)));
  return _mm512_add_epi16(_mm512_mullo_epi16(p, top), _mm512_mullo_epi16(q, bottom));
}

// Pixels A, A + 4, A + 8 and A + 12, one per 128-bit lane: the column
// entries [left | right] at their byte offsets interleaved per channel, times
// the pair (128-fu, fu) of the pixel's weights, rounded.
template <int A>
KALETH_AVX512 inline __m512i Across16(const std::uint8_t* bytes, const std::uint32_t* entries,
                                      __m512i weights) {
  const __m512i order =
      Broadcast16(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
  auto entry = [&](int p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + entries[p]));
  };
  __m512i e = _mm512_castsi128_si512(entry(A));
  e = _mm512_inserti32x4(e, entry(A + 4), 1);
  e = _mm512_inserti32x4(e, entry(A + 8), 2);
  e = _mm512_inserti32x4(e, entry(A + 12), 3);
  const __m512i sum =
      _mm512_madd_epi16(_mm512_shuffle_epi8(e, order),
                        _mm512_shuffle_epi32(weights, static_cast<_MM_PERM_ENUM>(A * 0x55)));
  return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(8192)), 14);
}

KALETH_AVX512 void SeparableSpan16(const Kernel& k, std::uint32_t* dst, int n, int x,
                                   std::uint32_t v) {
  const SeparableRow r = SeparableRowAt(k, n, x, v);
  const std::uint32_t width = k.wMask + 1;
  std::uint16_t* columns = k.columns;
  const __m512i top = _mm512_set1_epi16(static_cast<short>(128 - r.fv)),
                bottom = _mm512_set1_epi16(r.fv);
  bool zeroDone = false;
  for (std::uint32_t c = 0; c < r.count;) {
    const std::uint32_t i = (r.first + c) & k.wMask;
    zeroDone = zeroDone || i == 0;
    if (c + 8 <= r.count && i + 7 <= k.wMask) {
      _mm512_storeu_si512(columns + 4 * i, Down8(r.top + i, r.bottom + i, top, bottom));
      c += 8;
    } else {  // one texel, the row's first after its last
      OneColumn(columns, r, i);
      c += 1;
    }
  }
  // The right neighbour of the last texel is texel 0.
  if (zeroDone) std::memcpy(columns + 4 * width, columns, 4 * sizeof(std::uint16_t));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(columns);
  for (int i = 0; i < n; i += 16) {
    const std::uint32_t* entries = r.entries + i;
    const __m512i w = _mm512_loadu_si512(r.weights + i);
    FinishAndStore16(
        k, dst + i,
        _mm512_packs_epi32(Across16<0>(bytes, entries, w), Across16<1>(bytes, entries, w)),
        _mm512_packs_epi32(Across16<2>(bytes, entries, w), Across16<3>(bytes, entries, w)),
        std::min(16, n - i));
  }
}
#pragma GCC diagnostic pop

}  // namespace raster::detail
