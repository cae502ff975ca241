// The eight-pixel kernels, for processors with AVX2. Only these functions
// are compiled for it (function attributes; the library stays SSE2), and
// they run when the processor has it. The four-pixel kernels' formulas in
// the same lane widths, so the same bits.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d8/raster/raster_kernels.h"

namespace raster::detail {

#define KALETH_AVX2 __attribute__((target("avx2")))

KALETH_AVX2 inline __m256i Finish8(const Kernel& k, __m256i lo16, __m256i hi16) {
  if (k.sh.multiply) {
    const __m256i m = _mm256_broadcastsi128_si256(k.multiplier16);
    const __m256i bias = _mm256_set1_epi16(128);
    // (p + (p >> 8)) >> 8 is (257 p) >> 16 for p = x m + 128: one high-half multiply.
    const __m256i by257 = _mm256_set1_epi16(257);
    lo16 = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo16, m), bias), by257);
    hi16 = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi16, m), bias), by257);
  }
  const __m256i px = _mm256_packus_epi16(lo16, hi16);
  return _mm256_or_si256(_mm256_and_si256(px, _mm256_broadcastsi128_si256(k.andMask)),
                         _mm256_broadcastsi128_si256(k.orMask));
}

KALETH_AVX2 inline void Store8(const Kernel& k, std::uint32_t* dst, __m256i px, int count) {
  if (k.sh.blend == Blend::AddTwice) px = _mm256_adds_epu8(px, px);
  if (count == 8) {
    if (k.sh.blend != Blend::Replace) {
      px = _mm256_adds_epu8(px, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), px);
    return;
  }
  alignas(32) std::uint32_t tmp[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), px);
  StoreTail(k, dst, tmp, count);
}

// DiffuseSpan, eight pixels a step: four channels of two pixels in each
// register, pixels a and a + 4 side by side, so the packs put them in order.
KALETH_AVX2 void DiffuseSpan8(const Kernel& k, std::uint32_t* dst, int n, int x, int y) {
  const TriangleSetup& t = *k.t;
  alignas(16) std::int32_t start[4], step[4];
  for (int c = 0; c < 4; ++c) {
    start[c] = static_cast<std::int32_t>(t.color[c].At(x, y, t.x0, t.y0));
    step[c] = static_cast<std::int32_t>(t.color[c].dx);
  }
  const __m256i s1 =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(step)));
  const __m256i s2 = _mm256_add_epi32(s1, s1);
  const __m256i s8 = _mm256_slli_epi32(s1, 3);
  // Wrapping adds: every lane of a covered pixel holds its exact value.
  __m256i v0 = _mm256_add_epi32(
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(start))),
      _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_slli_epi32(_mm256_castsi256_si128(s1), 2),
                              1));
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 8) {
    const __m256i v1 = _mm256_add_epi32(v0, s1), v2 = _mm256_add_epi32(v0, s2),
                  v3 = _mm256_add_epi32(v1, s2);
    const __m256i lo = _mm256_packs_epi32(_mm256_srai_epi32(v0, 16), _mm256_srai_epi32(v1, 16));
    const __m256i hi = _mm256_packs_epi32(_mm256_srai_epi32(v2, 16), _mm256_srai_epi32(v3, 16));
    // Clamp to bytes first, as the reference does, then work in 16 bits.
    const __m256i bytes = _mm256_packus_epi16(lo, hi);
    const __m256i px =
        k.sh.multiply
            ? Finish8(k, _mm256_unpacklo_epi8(bytes, zero), _mm256_unpackhi_epi8(bytes, zero))
            : _mm256_or_si256(_mm256_and_si256(bytes, _mm256_broadcastsi128_si256(k.andMask)),
                              _mm256_broadcastsi128_si256(k.orMask));
    Store8(k, dst + i, px, std::min(8, n - i));
    v0 = _mm256_add_epi32(v0, s8);
  }
}

// The 2x2 texels of one pixel whose top-left texel is at byte offset `at`:
// [top left, top right, bottom left, bottom right].
template <bool Wrapped>
KALETH_AVX2 inline __m128i Quad(const Kernel& k, std::int32_t at, std::ptrdiff_t nextRow) {
  const std::uint8_t* a0 = k.texels + at;
  const std::uint8_t* a1 = a0 + nextRow;
  if (!Wrapped) {
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a0));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(p), reinterpret_cast<const double*>(a1)));
  }
  // On the last row the row below is row 0; in the last column the right
  // neighbour is texel 0 of the row.
  const std::int32_t column = (at % static_cast<std::int32_t>(k.texPitch)) >> 2;
  const std::int32_t row = at / static_cast<std::int32_t>(k.texPitch);
  if (row == static_cast<std::int32_t>(k.hMask)) a1 = k.texels + 4 * column;
  const std::ptrdiff_t right = column == static_cast<std::int32_t>(k.wMask) ? -4 * column : 4;
  std::int32_t w[4];
  std::memcpy(&w[0], a0, 4);
  std::memcpy(&w[1], a0 + right, 4);
  std::memcpy(&w[2], a1, 4);
  std::memcpy(&w[3], a1 + right, 4);
  return _mm_setr_epi32(w[0], w[1], w[2], w[3]);
}

// The 2x2 texels of pixels a (low half) and b (high half).
template <bool Wrapped>
KALETH_AVX2 inline __m256i Quads(const Kernel& k, std::int32_t a, std::int32_t b,
                                 std::ptrdiff_t nextRow) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Quad<Wrapped>(k, a, nextRow)),
                                 Quad<Wrapped>(k, b, nextRow), 1);
}

// Sums of pixels a (low half) and a + 4 (high half), 32 bits per channel.
// Each half holds its pixel's 2x2 texels. One byte shuffle puts, per
// channel, top left, top right, bottom left and bottom right side by side;
// the byte multiply-add with the signed pair (fu - 128, -fu) of lane a gives
// minus the top and the bottom row's sums across, next to each other, each
// within -32640..0 so that its saturation never acts (128 does not fit a
// signed byte; -128 does). The multiply-add with (128-fv, fv) weighs them
// down the column: minus the reference's sum, exact, rounded once.
template <int A>
KALETH_AVX2 inline __m256i Sums8(__m256i texels, __m256i acrossWeights, __m256i downWeights) {
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4,
                                         8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i across = _mm256_maddubs_epi16(_mm256_shuffle_epi8(texels, order),
                                              _mm256_shuffle_epi32(acrossWeights, A * 0x55));
  const __m256i sum = _mm256_madd_epi16(across, _mm256_shuffle_epi32(downWeights, A * 0x55));
  return _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(8192), sum), 14);
}

// LinearSpan, eight pixels a step.
KALETH_AVX2 void LinearSpan8(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u,
                             std::uint32_t v, std::uint32_t du, std::uint32_t dv) {
  const __m256i low7 = _mm256_set1_epi32(127);
  const __m256i wMask = _mm256_set1_epi32(static_cast<int>(k.wMask));
  const __m256i hMask = _mm256_set1_epi32(static_cast<int>(k.hMask));
  const WalkShifts shifts = WalkShiftsOf(k);
  const __m256i step8U = _mm256_set1_epi32(static_cast<int>(8 * du));
  const __m256i step8V = _mm256_set1_epi32(static_cast<int>(8 * dv));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const std::uint32_t uu = u - k.halfU, vv = v - k.halfV;
  __m256i U = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(uu)),
                               _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(du))));
  __m256i V = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(vv)),
                               _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(dv))));
  const __m256i full = _mm256_set1_epi32(128);
  alignas(32) std::int32_t at[8];  // byte offsets of the top-left texels
  const std::ptrdiff_t nextRow = k.texPitch;
  const std::ptrdiff_t twoRowsDown = TwoRowsDown(k);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(k.texels);
  for (int i = 0; i < n; i += 8) {
    const __m256i i0 = _mm256_srl_epi32(U, shifts.indexU);
    const __m256i j0 = _mm256_srl_epi32(V, shifts.indexV);
    const __m256i fu = _mm256_and_si256(_mm256_srl_epi32(U, shifts.weightU), low7);
    const __m256i fv = _mm256_and_si256(_mm256_srl_epi32(V, shifts.weightV), low7);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_add_epi32(_mm256_add_epi32(_mm256_sll_epi32(j0, shifts.row),
                                                         _mm256_sll_epi32(j0, shifts.skew)),
                                        _mm256_slli_epi32(i0, 2)));
    const bool wrapped = _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi32(i0, wMask),
                                                              _mm256_cmpeq_epi32(j0, hMask))) != 0;
    // Every pixel's texels two rows down (at hand in `at`; along the row the
    // hardware's prefetch does as well).
    for (const std::int32_t offset : at) {
      _mm_prefetch(reinterpret_cast<const char*>(base + static_cast<std::uint32_t>(offset) +
                                                 static_cast<std::uintptr_t>(twoRowsDown)),
                   _MM_HINT_T1);
    }
    // Lane of each pixel: the signed byte pair (fu - 128, -fu), which is the
    // 16-bit word 128 - 255 fu, in both halves; and (128-fv) | fv << 16.
    const __m256i fuBoth = _mm256_or_si256(fu, _mm256_slli_epi32(fu, 16));
    const __m256i acrossWeights = _mm256_sub_epi16(
        _mm256_set1_epi16(128), _mm256_mullo_epi16(fuBoth, _mm256_set1_epi16(255)));
    const __m256i downWeights =
        _mm256_or_si256(_mm256_sub_epi32(full, fv), _mm256_slli_epi32(fv, 16));
    __m256i t0, t1, t2, t3;  // pixels 0 and 4, 1 and 5, 2 and 6, 3 and 7
    if (!wrapped) {
      t0 = Quads<false>(k, at[0], at[4], nextRow);
      t1 = Quads<false>(k, at[1], at[5], nextRow);
      t2 = Quads<false>(k, at[2], at[6], nextRow);
      t3 = Quads<false>(k, at[3], at[7], nextRow);
    } else {
      t0 = Quads<true>(k, at[0], at[4], nextRow);
      t1 = Quads<true>(k, at[1], at[5], nextRow);
      t2 = Quads<true>(k, at[2], at[6], nextRow);
      t3 = Quads<true>(k, at[3], at[7], nextRow);
    }
    // [p0 p1 | p4 p5] and [p2 p3 | p6 p7] in 16 bits, packed to bytes in order.
    const __m256i lo = _mm256_packs_epi32(Sums8<0>(t0, acrossWeights, downWeights),
                                          Sums8<1>(t1, acrossWeights, downWeights));
    const __m256i hi = _mm256_packs_epi32(Sums8<2>(t2, acrossWeights, downWeights),
                                          Sums8<3>(t3, acrossWeights, downWeights));
    Store8(k, dst + i, Finish8(k, lo, hi), std::min(8, n - i));
    U = _mm256_add_epi32(U, step8U);
    V = _mm256_add_epi32(V, step8V);
  }
}

// SeparableSpan, four texels a step down the columns and eight pixels a
// step across.
KALETH_AVX2 inline __m256i Down4(const std::uint32_t* row0, const std::uint32_t* row1, __m256i top,
                                 __m256i bottom) {
  const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0)));
  const __m256i q = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row1)));
  return _mm256_add_epi16(_mm256_mullo_epi16(p, top), _mm256_mullo_epi16(q, bottom));
}

// Pixels a (low half) and a + 4 (high half): the column entries [left |
// right] at their byte offsets interleaved per channel, times the pair
// (128-fu, fu) in lane a of each half of `weights`, rounded.
template <int A>
KALETH_AVX2 inline __m256i Across8(const std::uint8_t* bytes, const std::uint32_t* entries,
                                   __m256i weights) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1,
                                         8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i e = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + entries[A]))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + entries[A + 4])), 1);
  const __m256i sum =
      _mm256_madd_epi16(_mm256_shuffle_epi8(e, order), _mm256_shuffle_epi32(weights, A * 0x55));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(8192)), 14);
}

KALETH_AVX2 void SeparableSpan8(const Kernel& k, std::uint32_t* dst, int n, int x,
                                std::uint32_t v) {
  const SeparableRow r = SeparableRowAt(k, n, x, v);
  const std::uint32_t *row0 = r.top, *row1 = r.bottom, *entries = r.entries, *weights = r.weights;
  const short fv = r.fv;
  const std::uint32_t first = r.first, count = r.count, width = k.wMask + 1;
  std::uint16_t* columns = k.columns;
  const __m256i top = _mm256_set1_epi16(static_cast<short>(128 - fv)),
                bottom = _mm256_set1_epi16(fv);
  bool zeroDone = false;
  for (std::uint32_t c = 0; c < count;) {
    const std::uint32_t i = (first + c) & k.wMask;
    zeroDone = zeroDone || i == 0;
    if (c + 4 <= count && i + 3 <= k.wMask) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + 4 * i),
                          Down4(row0 + i, row1 + i, top, bottom));
      c += 4;
    } else {  // one texel, the row's first after its last
      OneColumn(columns, r, i);
      c += 1;
    }
  }
  if (zeroDone) std::memcpy(columns + 4 * width, columns, 4 * sizeof(std::uint16_t));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(columns);
  for (int i = 0; i < n; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
    const __m256i lo =
        _mm256_packs_epi32(Across8<0>(bytes, entries + i, w), Across8<1>(bytes, entries + i, w));
    const __m256i hi =
        _mm256_packs_epi32(Across8<2>(bytes, entries + i, w), Across8<3>(bytes, entries + i, w));
    Store8(k, dst + i, Finish8(k, lo, hi), std::min(8, n - i));
  }
}

}  // namespace raster::detail
