// The sixteen-pixel kernels of the diffuse and the two bilinear spans, for processors with
// AVX-512 (F and BW), compiled for it alone as the AVX2 kernels are.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d8/raster/raster_kernels.h"

namespace raster::detail {

#define KALETH_AVX512 __attribute__((target("avx512f,avx512bw")))
// gcc 12's AVX-512 intrinsics start from an "undefined" register that its
// own uninitialised-use warning then reports; the values are all defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

KALETH_AVX512 inline __m512i Broadcast16(__m128i lanes) {
  return _mm512_broadcast_i32x4(lanes);
}

// Sixteen pixels, one per dword: masked, blended and stored. A run's last
// pixels are loaded and stored under a mask, so nothing past its end is
// touched.
KALETH_AVX512 inline void StorePixels16(const Kernel& k, std::uint32_t* dst, __m512i px,
                                        int count) {
  px = _mm512_or_si512(_mm512_and_si512(px, Broadcast16(k.andMask)), Broadcast16(k.orMask));
  const __mmask16 live = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1);
  if (k.sh.blend == Blend::AddTwice) px = _mm512_adds_epu8(px, px);
  if (k.sh.blend != Blend::Replace) px = _mm512_adds_epu8(px, _mm512_maskz_loadu_epi32(live, dst));
  _mm512_mask_storeu_epi32(dst, live, px);
}

// Sixteen pixels in 16-bit lanes times the multiplier, when there is one.
// With p = x m + 128 (at most 65153), (p + (p >> 8)) >> 8 is (257 p) >> 16: the
// fraction p / 65536 that the first form leaves out never lifts the sum over
// the next multiple of 256. So one high-half multiply rounds the product.
KALETH_AVX512 inline void Multiply16(const Kernel& k, __m512i* lo, __m512i* hi) {
  if (!k.sh.multiply) return;
  const __m512i multiplier = Broadcast16(k.multiplier16);
  const __m512i bias = _mm512_set1_epi16(128);
  const __m512i by257 = _mm512_set1_epi16(257);
  *lo = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(*lo, multiplier), bias), by257);
  *hi = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(*hi, multiplier), bias), by257);
}

// Sixteen pixels in 16-bit lanes, [p0 p1 | p4 p5 | ...] in `lo` and [p2 p3 |
// p6 p7 | ...] in `hi`: times the multiplier, then stored as above.
KALETH_AVX512 inline void FinishAndStore16(const Kernel& k, std::uint32_t* dst, __m512i lo,
                                           __m512i hi, int count) {
  Multiply16(k, &lo, &hi);
  StorePixels16(k, dst, _mm512_packus_epi16(lo, hi), count);
}

// The same for sixteen pixels in order: p0-p7 in `lo`, p8-p15 in `hi`. The
// pack leaves pixel pairs in the order 0, 4, 1, 5, ...; one select of 64-bit
// lanes puts them back.
KALETH_AVX512 inline void FinishInOrderAndStore16(const Kernel& k, std::uint32_t* dst, __m512i lo,
                                                  __m512i hi, int count) {
  Multiply16(k, &lo, &hi);
  StorePixels16(k, dst,
                _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                         _mm512_packus_epi16(lo, hi)),
                count);
}

// DiffuseSpan, sixteen pixels a step. 128-bit lane m of v0 holds the four
// channels of pixel 4m, of v1 those of pixel 4m + 1, and so on, so the packs
// put the pixels in order. Wrapping adds: every lane of a covered pixel holds
// its exact value.
KALETH_AVX512 void DiffuseSpan16(const Kernel& k, std::uint32_t* dst, int n, int x, int y) {
  const TriangleSetup& t = *k.t;
  alignas(16) std::int32_t start[4], step[4];
  for (int c = 0; c < 4; ++c) {
    start[c] = static_cast<std::int32_t>(t.color[c].At(x, y, t.x0, t.y0));
    step[c] = static_cast<std::int32_t>(t.color[c].dx);
  }
  const __m512i s1 = Broadcast16(_mm_load_si128(reinterpret_cast<const __m128i*>(step)));
  const __m512i s2 = _mm512_add_epi32(s1, s1);
  const __m512i s16 = _mm512_slli_epi32(s1, 4);
  __m512i v0 = _mm512_add_epi32(
      Broadcast16(_mm_load_si128(reinterpret_cast<const __m128i*>(start))),
      _mm512_mullo_epi32(s1,
                         _mm512_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12)));
  const __m512i zero = _mm512_setzero_si512();
  for (int i = 0; i < n; i += 16) {
    const __m512i v1 = _mm512_add_epi32(v0, s1), v2 = _mm512_add_epi32(v0, s2),
                  v3 = _mm512_add_epi32(v1, s2);
    const __m512i lo = _mm512_packs_epi32(_mm512_srai_epi32(v0, 16), _mm512_srai_epi32(v1, 16));
    const __m512i hi = _mm512_packs_epi32(_mm512_srai_epi32(v2, 16), _mm512_srai_epi32(v3, 16));
    // Clamp to bytes first, as the reference does, then work in 16 bits.
    const __m512i bytes = _mm512_packus_epi16(lo, hi);
    const int count = std::min(16, n - i);
    if (k.sh.multiply) {
      FinishAndStore16(k, dst + i, _mm512_unpacklo_epi8(bytes, zero),
                       _mm512_unpackhi_epi8(bytes, zero), count);
    } else {
      StorePixels16(k, dst + i, bytes, count);
    }
    v0 = _mm512_add_epi32(v0, s16);
  }
}

// One bilinear step in 16-bit lanes, exactly: `near` and `far` hold minus
// the sums S and S' of eight pixels (four channels each, S and S' in
// 0..32640) that the pixels weigh (128 - f) and f, `weights` each pixel's
// f << 9 over its four channels. The reference rounds (128 S + f (S' - S) +
// 8192) >> 14. With f (S' - S) = 128 a + b, b in 0..127, that is
// (S + 64 + a) >> 7: the low bits b never carry past a multiple of 128. a
// comes from one unsigned high-half multiply of S' - S moved up by 32768,
// which adds 256 f, taken off again with the 64. The sums run in wrapped
// 16-bit arithmetic and end in 63..32704. `bias` is WeighBias(weights),
// 64 - 256 f, which a row of one weight works out once.
KALETH_AVX512 inline __m512i WeighBias(__m512i weights) {
  return _mm512_sub_epi16(_mm512_set1_epi16(64), _mm512_srli_epi16(weights, 1));
}
KALETH_AVX512 inline __m512i Weigh16(__m512i near, __m512i far, __m512i weights, __m512i bias) {
  const __m512i lifted = _mm512_xor_si512(_mm512_sub_epi16(near, far), _mm512_set1_epi16(-32768));
  const __m512i a = _mm512_mulhi_epu16(lifted, weights);
  return _mm512_srli_epi16(_mm512_sub_epi16(_mm512_add_epi16(a, bias), near), 7);
}
KALETH_AVX512 inline __m512i Weigh16(__m512i near, __m512i far, __m512i weights) {
  return Weigh16(near, far, weights, WeighBias(weights));
}

// The (left, right) texel pairs of eight pixels from one 64-bit gather: the
// two texels sit side by side in their row, so one load fetches both, and a
// step of sixteen pixels needs half the loads of one gather per texel. A
// pixel on the row's last column (its bit in `wrap`) has texel 0 of its row
// on its right instead; its lane is left out of the gather, which would read
// past the row (on the last row, past the texture), and made from two word
// loads. That happens for about one pixel in a row.
KALETH_AVX512 inline __m512i PairsOf8(const std::uint8_t* texels, __m256i offsets, __mmask8 wrap,
                                      std::uint32_t lastColumn) {
  __m512i pairs = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), static_cast<__mmask8>(~wrap),
                                              offsets, texels, 1);
  if (wrap != 0) {
    alignas(64) std::uint64_t lanes[8];
    alignas(32) std::uint32_t at[8];
    _mm512_store_si512(lanes, pairs);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
    for (int j = 0; j < 8; ++j) {
      if ((wrap >> j & 1) == 0) continue;
      std::uint32_t left, right;
      std::memcpy(&left, texels + at[j], 4);
      std::memcpy(&right, texels + at[j] - lastColumn, 4);
      lanes[j] = left | std::uint64_t{right} << 32;
    }
    pairs = _mm512_load_si512(lanes);
  }
  return pairs;
}

// LinearSpan, sixteen pixels a step. Each pixel's top and bottom texel pairs
// come from 64-bit gathers (PairsOf8), the wrap folded into their offsets.
// The filter runs across first, on the texel bytes themselves: one
// multiply-add of unsigned bytes with signed byte weights gives
// -(left (128-fu) + right fu) per channel. The weights go in negated because
// 128 does not fit a signed byte while -128 does, and the sum stays within
// -32640..0, so the instruction's saturation never acts. Weigh16 then weighs
// the top and bottom sums down the column in the same 16-bit lanes and rounds
// once, as the reference does.
//
// The lanes walk the pixels in the order the gathers and packs want them:
// lanes 0-7 (the first gather) hold pixels 0, 1, 4, 5, 8, 9, 12, 13 and lanes
// 8-15 the others, so that 128-bit lane m of the first gather's result holds
// the pairs of pixels 4m and 4m + 1, of the second's those of 4m + 2 and
// 4m + 3, and the packs put every pixel in its place.
KALETH_AVX512 void LinearSpan16(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u,
                                std::uint32_t v, std::uint32_t du, std::uint32_t dv) {
  const __m512i low7 = _mm512_set1_epi32(127);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i wMask = _mm512_set1_epi32(static_cast<int>(k.wMask));
  const __m512i hMask = _mm512_set1_epi32(static_cast<int>(k.hMask));
  const __m512i nextRow = _mm512_set1_epi32(static_cast<int>(k.texPitch));
  const std::uint32_t lastColumn = 4 * k.wMask;
  const WalkShifts shifts = WalkShiftsOf(k);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  // A pair's bytes (left b g r a, right b g r a) as (left, right) per channel,
  // for both pixels of a 128-bit lane.
  const __m512i channelPairs =
      Broadcast16(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
  // Per 128-bit lane m, the walk lanes of the two pixels a gather put there
  // (each over half the lane), and of the one pixel each Down16 weighs.
  const __m512i acrossA = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m512i acrossB = _mm512_add_epi32(acrossA, _mm512_set1_epi32(8));
  const std::uint32_t uu = u - k.halfU, vv = v - k.halfV;
  __m512i U = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(uu)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(du))));
  __m512i V = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(vv)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(dv))));
  const __m512i step16U = _mm512_set1_epi32(static_cast<int>(16 * du));
  const __m512i step16V = _mm512_set1_epi32(static_cast<int>(16 * dv));
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(k.texels);
  const std::ptrdiff_t twoRowsDown = TwoRowsDown(k);
  for (int i = 0; i < n; i += 16) {
    const __m512i i0 = _mm512_srl_epi32(U, shifts.indexU);
    const __m512i j0 = _mm512_srl_epi32(V, shifts.indexV);
    const __m512i fu = _mm512_and_si512(_mm512_srl_epi32(U, shifts.weightU), low7);
    const __m512i fv = _mm512_and_si512(_mm512_srl_epi32(V, shifts.weightV), low7);
    const __m512i rowStart =
        _mm512_add_epi32(_mm512_sll_epi32(j0, shifts.row), _mm512_sll_epi32(j0, shifts.skew));
    const __m512i topLeft = _mm512_add_epi32(rowStart, _mm512_slli_epi32(i0, 2));
    // The row below the last is row 0.
    const __m512i down =
        _mm512_mask_sub_epi32(nextRow, _mm512_cmpeq_epi32_mask(j0, hMask), zero, rowStart);
    const __m512i bottomLeft = _mm512_add_epi32(topLeft, down);
    const __mmask16 wrap = _mm512_cmpeq_epi32_mask(i0, wMask);
    // Every other pixel's top-left texel: measured as good as every pixel's,
    // at half the cost.
    alignas(64) std::uint32_t at[16];
    _mm512_store_si512(at, topLeft);
    for (int j = 0; j < 16; j += 2) {
      _mm_prefetch(
          reinterpret_cast<const char*>(base + at[j] + static_cast<std::uintptr_t>(twoRowsDown)),
          _MM_HINT_T1);
    }
    const auto wrapLow = static_cast<__mmask8>(wrap), wrapHigh = static_cast<__mmask8>(wrap >> 8);
    const __m512i topA = PairsOf8(k.texels, _mm512_castsi512_si256(topLeft), wrapLow, lastColumn);
    const __m512i topB =
        PairsOf8(k.texels, _mm512_extracti64x4_epi64(topLeft, 1), wrapHigh, lastColumn);
    const __m512i bottomA =
        PairsOf8(k.texels, _mm512_castsi512_si256(bottomLeft), wrapLow, lastColumn);
    const __m512i bottomB =
        PairsOf8(k.texels, _mm512_extracti64x4_epi64(bottomLeft, 1), wrapHigh, lastColumn);
    // Across: the signed byte pair (fu - 128, -fu) is the 16-bit word
    // 128 - 255 fu, in both halves of a dword.
    const __m512i fuBoth = _mm512_or_si512(fu, _mm512_slli_epi32(fu, 16));
    const __m512i across = _mm512_sub_epi16(_mm512_set1_epi16(128),
                                            _mm512_mullo_epi16(fuBoth, _mm512_set1_epi16(255)));
    const __m512i weightsA = _mm512_permutexvar_epi32(acrossA, across);
    const __m512i weightsB = _mm512_permutexvar_epi32(acrossB, across);
    const __m512i topSumsA =
        _mm512_maddubs_epi16(_mm512_shuffle_epi8(topA, channelPairs), weightsA);
    const __m512i bottomSumsA =
        _mm512_maddubs_epi16(_mm512_shuffle_epi8(bottomA, channelPairs), weightsA);
    const __m512i topSumsB =
        _mm512_maddubs_epi16(_mm512_shuffle_epi8(topB, channelPairs), weightsB);
    const __m512i bottomSumsB =
        _mm512_maddubs_epi16(_mm512_shuffle_epi8(bottomB, channelPairs), weightsB);
    // Down: fv << 9 in both words of a dword, then over each pixel's 64 bits.
    const __m512i fvHigh = _mm512_slli_epi32(fv, 9);
    const __m512i fvBoth = _mm512_or_si512(fvHigh, _mm512_slli_epi32(fvHigh, 16));
    FinishAndStore16(k, dst + i,
                     Weigh16(topSumsA, bottomSumsA, _mm512_permutexvar_epi32(acrossA, fvBoth)),
                     Weigh16(topSumsB, bottomSumsB, _mm512_permutexvar_epi32(acrossB, fvBoth)),
                     std::min(16, n - i));
    U = _mm512_add_epi32(U, step16U);
    V = _mm512_add_epi32(V, step16V);
  }
}

// SeparableSpan, sixteen texels a step down the columns (eight, then one,
// near the row's end and its wrap; the wider step halves the loop's
// overhead) and sixteen pixels a step across.
KALETH_AVX512 inline __m512i Down8(const std::uint32_t* row0, const std::uint32_t* row1,
                                   __m512i top, __m512i bottom) {
  const __m512i p =
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0)));
  const __m512i q =
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1)));
  return _mm512_add_epi16(_mm512_mullo_epi16(p, top), _mm512_mullo_epi16(q, bottom));
}

// Per 128-bit lane, one pixel's channels as (left, right) pairs of column
// sums times the pair (128-fu, fu) of dword P of `weights`, rounded.
template <int P>
KALETH_AVX512 inline __m512i Across(__m512i pairs, __m512i weights) {
  const __m512i sum =
      _mm512_madd_epi16(pairs, _mm512_shuffle_epi32(weights, static_cast<_MM_PERM_ENUM>(P * 0x55)));
  return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(8192)), 14);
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
  return Across<A>(_mm512_shuffle_epi8(e, order), weights);
}

// Across16's four results at once, when the step's column entries lie close
// together (a magnified row reads about one new column a pixel): the live
// pixels' left entries all among the first fifteen of a window of sixteen
// from pixel 0's. Then two loads and four selects in registers fetch what
// Across16 assembles from sixteen loads and twelve inserts. The selects put
// pixels 4m and 4m + 1 in 128-bit lane m of the first pair (left, right) and
// pixels 4m + 2 and 4m + 3 in that of the second, the order Across16 has.
// False, and nothing done, when the entries are further apart.
KALETH_AVX512 inline bool AcrossWindow16(const std::uint8_t* bytes, const std::uint32_t* entries,
                                         __m512i weights, int count, __m512i* lo, __m512i* hi) {
  const std::uint32_t first = entries[0];
  // Entries are 8 bytes apart; one before `first` wraps to a large index.
  const __m512i index = _mm512_srli_epi32(
      _mm512_sub_epi32(_mm512_loadu_si512(entries), _mm512_set1_epi32(static_cast<int>(first))), 3);
  const __mmask16 live = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1);
  if (_mm512_mask_cmpgt_epu32_mask(live, index, _mm512_set1_epi32(kColumnWindow - 2)) != 0) {
    return false;
  }
  const __m512i window0 = _mm512_loadu_si512(bytes + first);
  const __m512i window1 = _mm512_loadu_si512(bytes + first + 64);
  // 64-bit select indices (their low dword counts) of pixels 0, 1, 4, 5, ...
  // and of pixels 2, 3, 6, 7, ...
  const __m512i leftA = _mm512_permutexvar_epi32(
      _mm512_setr_epi32(0, 0, 1, 0, 4, 0, 5, 0, 8, 0, 9, 0, 12, 0, 13, 0), index);
  const __m512i leftB = _mm512_permutexvar_epi32(
      _mm512_setr_epi32(2, 0, 3, 0, 6, 0, 7, 0, 10, 0, 11, 0, 14, 0, 15, 0), index);
  const __m512i next = _mm512_set1_epi64(1);
  const __m512i a = _mm512_permutex2var_epi64(window0, leftA, window1);
  const __m512i aRight = _mm512_permutex2var_epi64(window0, _mm512_add_epi64(leftA, next), window1);
  const __m512i b = _mm512_permutex2var_epi64(window0, leftB, window1);
  const __m512i bRight = _mm512_permutex2var_epi64(window0, _mm512_add_epi64(leftB, next), window1);
  *lo = _mm512_packs_epi32(Across<0>(_mm512_unpacklo_epi16(a, aRight), weights),
                           Across<1>(_mm512_unpackhi_epi16(a, aRight), weights));
  *hi = _mm512_packs_epi32(Across<2>(_mm512_unpacklo_epi16(b, bRight), weights),
                           Across<3>(_mm512_unpackhi_epi16(b, bRight), weights));
  return true;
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
    if (c + 16 <= r.count && i + 15 <= k.wMask) {
      _mm512_storeu_si512(columns + 4 * i, Down8(r.top + i, r.bottom + i, top, bottom));
      _mm512_storeu_si512(columns + 4 * i + 32,
                          Down8(r.top + i + 8, r.bottom + i + 8, top, bottom));
      c += 16;
    } else if (c + 8 <= r.count && i + 7 <= k.wMask) {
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
    const int count = std::min(16, n - i);
    __m512i lo, hi;
    if (!AcrossWindow16(bytes, entries, w, count, &lo, &hi)) {
      lo = _mm512_packs_epi32(Across16<0>(bytes, entries, w), Across16<1>(bytes, entries, w));
      hi = _mm512_packs_epi32(Across16<2>(bytes, entries, w), Across16<3>(bytes, entries, w));
    }
    FinishAndStore16(k, dst + i, lo, hi, count);
  }
}
// Works out AcrossRows' groups from the kernel's per-pixel tables.
void PlanAcrossRows(const Kernel& k) {
  const int pixels = k.t->x1 - k.t->x0;
  for (int g = 0; 16 * g < pixels; ++g) {
    AcrossRows::Group& group = k.acrossRows->groups[g];
    const std::uint32_t* entries = k.acrossEntries + 16 * g;
    const int live = std::min(16, pixels - 16 * g);
    const std::uint32_t first = entries[0] >> 3;
    bool inWindow = true;
    for (int q = 0; q < 16; ++q) {
      const std::uint32_t index = q < live ? (entries[q] >> 3) - first : 0;
      // The right texel must not wrap to the row's start.
      inWindow = inWindow && index < 16 && first + index < k.wMask;
      group.pairs[2 * q] = index;
      group.pairs[2 * q + 1] = index + 1;
      const std::uint32_t fu = k.acrossWeights[16 * g + q] >> 16;
      const auto word = static_cast<std::uint16_t>(128 - 255 * static_cast<int>(fu));
      group.weights[2 * q] = group.weights[2 * q + 1] = word | std::uint32_t{word} << 16;
    }
    group.first = inWindow ? first : ~0u;
    for (int half = 0; half < 2; ++half) {
      std::uint32_t inside = 0;
      for (std::uint32_t i = 0; i < 16; ++i) {
        if (first + 16 * static_cast<std::uint32_t>(half) + i <= k.wMask) inside |= 1u << i;
      }
      group.inside[half] = static_cast<std::uint16_t>(inside);
    }
  }
  k.acrossRows->planned = true;
}

// Group g of sixteen pixels weighed across on the texel row `row`, into
// `out` (64 words, pixel by pixel): pixel q's left and right texels side by
// side in 64-bit lane q, selected in registers from the group's window, or
// fetched one by one where it has none; then one multiply-add of the texel
// bytes by the signed byte pairs (fu - 128, -fu), which is the word
// 128 - 255 fu, gives minus the sum across, as in LinearSpan16.
KALETH_AVX512 void WeighGroupAcross(const Kernel& k, const std::uint32_t* row, int g,
                                    std::uint16_t* out) {
  const AcrossRows::Group& group = k.acrossRows->groups[g];
  __m512i pairsA, pairsB;
  if (group.first != ~0u) {
    const __m512i window0 = _mm512_maskz_loadu_epi32(group.inside[0], row + group.first);
    const __m512i window1 = _mm512_maskz_loadu_epi32(group.inside[1], row + group.first + 16);
    pairsA = _mm512_permutex2var_epi32(window0, _mm512_load_si512(group.pairs), window1);
    pairsB = _mm512_permutex2var_epi32(window0, _mm512_load_si512(group.pairs + 16), window1);
  } else {
    const std::uint32_t* entries = k.acrossEntries + 16 * g;
    const int live = std::min(16, k.t->x1 - k.t->x0 - 16 * g);
    alignas(64) std::uint32_t pairs[32] = {};
    for (int q = 0; q < live; ++q) {
      const std::uint32_t left = entries[q] >> 3;
      pairs[2 * q] = row[left];
      pairs[2 * q + 1] = row[(left + 1) & k.wMask];
    }
    pairsA = _mm512_load_si512(pairs);
    pairsB = _mm512_load_si512(pairs + 16);
  }
  const __m512i channelPairs =
      Broadcast16(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
  _mm512_storeu_si512(out, _mm512_maddubs_epi16(_mm512_shuffle_epi8(pairsA, channelPairs),
                                                _mm512_load_si512(group.weights)));
  _mm512_storeu_si512(out + 32, _mm512_maddubs_epi16(_mm512_shuffle_epi8(pairsB, channelPairs),
                                                     _mm512_load_si512(group.weights + 16)));
}

// Texel row j weighed across over the groups [from, to), from what is kept:
// a row not kept takes the place of the one that is not `keep`. The groups
// weighed stay one unbroken range.
KALETH_AVX512 const std::uint16_t* WeighedRow(const Kernel& k, std::uint32_t j, std::uint32_t keep,
                                              int from, int to) {
  AcrossRows& rows = *k.acrossRows;
  int slot = rows.texelRow[0] == j ? 0 : rows.texelRow[1] == j ? 1 : -1;
  if (slot < 0) {
    slot = rows.texelRow[0] == keep ? 1 : 0;
    rows.texelRow[slot] = j;
    rows.from[slot] = rows.to[slot] = from;
  }
  const auto* row = reinterpret_cast<const std::uint32_t*>(
      k.texels + static_cast<std::ptrdiff_t>(j) * k.texPitch);
  std::uint16_t* words = rows.words[slot];
  for (int g = from; g < rows.from[slot]; ++g) WeighGroupAcross(k, row, g, words + 64 * g);
  for (int g = rows.to[slot]; g < to; ++g) WeighGroupAcross(k, row, g, words + 64 * g);
  rows.from[slot] = std::min(rows.from[slot], from);
  rows.to[slot] = std::max(rows.to[slot], to);
  return words;
}

// The separable route when the texel rows are weighed across once
// (AcrossRows): each pixel row only weighs its two rows' sums down.
KALETH_AVX512 void AcrossRowsSpan16(const Kernel& k, std::uint32_t* dst, int n, int x,
                                    std::uint32_t v) {
  if (!k.acrossRows->planned) PlanAcrossRows(k);
  const std::uint32_t vv = v - k.halfV;
  const auto j0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(vv) >> k.indexShiftV);
  const std::uint32_t j1 = (j0 + 1) & k.hMask;
  const int fv = static_cast<int>((vv >> k.weightShiftV) & 127);
  const int first = x - k.t->x0;
  const int from = first / 16, to = (first + n + 15) / 16;
  const std::uint16_t* top = WeighedRow(k, j0, j1, from, to) + 4 * first;
  const std::uint16_t* bottom = WeighedRow(k, j1, j0, from, to) + 4 * first;
  const __m512i weights = _mm512_set1_epi16(static_cast<short>(fv << 9));
  const __m512i bias = WeighBias(weights);
  for (int i = 0; i < n; i += 16) {
    const __m512i lo =
        Weigh16(_mm512_loadu_si512(top + 4 * i), _mm512_loadu_si512(bottom + 4 * i), weights, bias);
    const __m512i hi = Weigh16(_mm512_loadu_si512(top + 4 * i + 32),
                               _mm512_loadu_si512(bottom + 4 * i + 32), weights, bias);
    FinishInOrderAndStore16(k, dst + i, lo, hi, std::min(16, n - i));
  }
}
#pragma GCC diagnostic pop

}  // namespace raster::detail
