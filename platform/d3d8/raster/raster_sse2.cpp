// The four-pixel kernels: SSE2, which every processor the device runs on
// has. The formulas are the reference ones (raster_internal.h) in 16- and
// 32-bit lanes that hold every intermediate exactly.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d8/raster/raster_kernels.h"

namespace raster::detail {

inline __m128i Finish(const Kernel& k, __m128i lo16, __m128i hi16) {
  if (k.sh.multiply) {
    const __m128i bias = _mm_set1_epi16(128);
    // (p + (p >> 8)) >> 8 is (257 p) >> 16 for p = x m + 128: one high-half multiply.
    const __m128i by257 = _mm_set1_epi16(257);
    lo16 = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(lo16, k.multiplier16), bias), by257);
    hi16 = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(hi16, k.multiplier16), bias), by257);
  }
  __m128i px = _mm_packus_epi16(lo16, hi16);
  return _mm_or_si128(_mm_and_si128(px, k.andMask), k.orMask);
}

inline void Store(const Kernel& k, std::uint32_t* dst, __m128i px, int count) {
  if (k.sh.blend == Blend::AddTwice) px = _mm_adds_epu8(px, px);
  if (count == 4) {
    if (k.sh.blend != Blend::Replace)
      px = _mm_adds_epu8(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px);
    return;
  }
  alignas(16) std::uint32_t tmp[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(tmp), px);
  StoreTail(k, dst, tmp, count);
}

void ConstantSpan(const Kernel& k, std::uint32_t* dst, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) Store(k, dst + i, k.constant, 4);
  if (i < n) Store(k, dst + i, k.constant, n - i);
}

void DiffuseSpan(const Kernel& k, std::uint32_t* dst, int n, int x, int y) {
  const TriangleSetup& t = *k.t;
  alignas(16) std::int32_t start[4], step[4];
  for (int c = 0; c < 4; ++c) {
    start[c] = static_cast<std::int32_t>(t.color[c].At(x, y, t.x0, t.y0));
    step[c] = static_cast<std::int32_t>(t.color[c].dx);
  }
  const __m128i s1 = _mm_load_si128(reinterpret_cast<const __m128i*>(step));
  const __m128i s2 = _mm_add_epi32(s1, s1);
  const __m128i s4 = _mm_add_epi32(s2, s2);
  __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(start));
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < n; i += 4) {
    const __m128i v1 = _mm_add_epi32(v0, s1), v2 = _mm_add_epi32(v0, s2),
                  v3 = _mm_add_epi32(v1, s2);
    const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16));
    const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(v2, 16), _mm_srai_epi32(v3, 16));
    // Clamp to bytes first, as the reference does, then work in 16 bits.
    const __m128i bytes = _mm_packus_epi16(lo, hi);
    const __m128i px =
        k.sh.multiply ? Finish(k, _mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero))
                      : _mm_or_si128(_mm_and_si128(bytes, k.andMask), k.orMask);
    Store(k, dst + i, px, std::min(4, n - i));
    v0 = _mm_add_epi32(v0, s4);
  }
}

inline std::uint32_t PointTexel(const Kernel& k, std::uint32_t u, std::uint32_t v) {
  const std::uint32_t i =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(u) >> k.indexShiftU);
  const std::uint32_t j =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> k.indexShiftV);
  return reinterpret_cast<const std::uint32_t*>(k.texels +
                                                static_cast<std::ptrdiff_t>(j) * k.texPitch)[i];
}

// Sums of one pixel, 32-bit per channel: the 2x2 texels at byte offset
// `at` (row below at + nextRow) times the weights, whose pairs
// (left-top, left-bottom) and (right-top, right-bottom) sit in the 32-bit
// lane P of leftWeights and rightWeights.
template <int P>
inline __m128i BilinearSums(const Kernel& k, const std::int32_t* at, std::ptrdiff_t nextRow,
                            __m128i leftWeights, __m128i rightWeights, bool wrapped) {
  const std::uint8_t* a0 = k.texels + at[P];
  const std::uint8_t* a1 = a0 + nextRow;
  __m128i p, q;  // [top left, top right] and [bottom left, bottom right]
  if (!wrapped) {
    p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a0));
    q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a1));
  } else {
    // On the last row the row below is row 0; in the last column the right
    // neighbour is texel 0 of the row.
    const std::int32_t column = (at[P] % static_cast<std::int32_t>(k.texPitch)) >> 2;
    const std::int32_t row = at[P] / static_cast<std::int32_t>(k.texPitch);
    if (row == static_cast<std::int32_t>(k.hMask)) a1 = k.texels + 4 * column;
    const std::ptrdiff_t right = column == static_cast<std::int32_t>(k.wMask) ? -4 * column : 4;
    p = _mm_unpacklo_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(a0)),
                           _mm_cvtsi32_si128(*reinterpret_cast<const int*>(a0 + right)));
    q = _mm_unpacklo_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(a1)),
                           _mm_cvtsi32_si128(*reinterpret_cast<const int*>(a1 + right)));
  }
  // Bytes top and bottom side by side per channel, then widened: each
  // multiply-add gives top x weight + bottom x weight for one column.
  const __m128i zero = _mm_setzero_si128();
  const __m128i rows = _mm_unpacklo_epi8(p, q);
  const __m128i left =
      _mm_madd_epi16(_mm_unpacklo_epi8(rows, zero), _mm_shuffle_epi32(leftWeights, P * 0x55));
  const __m128i right =
      _mm_madd_epi16(_mm_unpackhi_epi8(rows, zero), _mm_shuffle_epi32(rightWeights, P * 0x55));
  return _mm_add_epi32(left, right);
}

// Rounds four pixels of sums to 16-bit lanes [p0 | p1], [p2 | p3].
inline void RoundSums(__m128i s0, __m128i s1, __m128i s2, __m128i s3, __m128i* lo, __m128i* hi) {
  const __m128i half = _mm_set1_epi32(8192);
  s0 = _mm_srai_epi32(_mm_add_epi32(s0, half), 14);
  s1 = _mm_srai_epi32(_mm_add_epi32(s1, half), 14);
  s2 = _mm_srai_epi32(_mm_add_epi32(s2, half), 14);
  s3 = _mm_srai_epi32(_mm_add_epi32(s3, half), 14);
  *lo = _mm_packs_epi32(s0, s1);
  *hi = _mm_packs_epi32(s2, s3);
}

// The four bilinear weights of four pixels, paired for the multiply-adds:
// lane P of *left holds (128-fu)(128-fv) | (128-fu)fv << 16, of *right
// fu(128-fv) | fu fv << 16. Every product is at most 2^14.
inline void PairWeights(__m128i fu, __m128i fv, __m128i* left, __m128i* right) {
  const __m128i full = _mm_set1_epi32(128);
  const __m128i iu = _mm_sub_epi32(full, fu), iv = _mm_sub_epi32(full, fv);
  *left = _mm_or_si128(_mm_mullo_epi16(iu, iv), _mm_slli_epi32(_mm_mullo_epi16(iu, fv), 16));
  *right = _mm_or_si128(_mm_mullo_epi16(fu, iv), _mm_slli_epi32(_mm_mullo_epi16(fu, fv), 16));
}

// Bilinear, any orientation: the texel addresses and weights of four pixels
// at a time in 32-bit lanes, then one pair of multiply-adds per pixel.
void LinearSpan(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u, std::uint32_t v,
                std::uint32_t du, std::uint32_t dv) {
  const __m128i low7 = _mm_set1_epi32(127);
  const __m128i wMask = _mm_set1_epi32(static_cast<int>(k.wMask));
  const __m128i hMask = _mm_set1_epi32(static_cast<int>(k.hMask));
  const WalkShifts shifts = WalkShiftsOf(k);
  const __m128i step4U = _mm_set1_epi32(static_cast<int>(4 * du)),
                step4V = _mm_set1_epi32(static_cast<int>(4 * dv));
  const std::uint32_t uu = u - k.halfU, vv = v - k.halfV;
  __m128i U = _mm_setr_epi32(static_cast<int>(uu), static_cast<int>(uu + du),
                             static_cast<int>(uu + 2 * du), static_cast<int>(uu + 3 * du));
  __m128i V = _mm_setr_epi32(static_cast<int>(vv), static_cast<int>(vv + dv),
                             static_cast<int>(vv + 2 * dv), static_cast<int>(vv + 3 * dv));
  alignas(16) std::int32_t at[4];  // byte offsets of the top-left texels
  const std::ptrdiff_t nextRow = k.texPitch;
  // A turned quad walks the texture across its rows, which defeats the
  // hardware prefetcher; ask for the texels of eight pixels ahead.
  const std::ptrdiff_t ahead = PrefetchDistance(k, du, dv);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(k.texels);
  for (int i = 0; i < n; i += 4) {
    const __m128i i0 = _mm_srl_epi32(U, shifts.indexU);
    const __m128i j0 = _mm_srl_epi32(V, shifts.indexV);
    const __m128i fu = _mm_and_si128(_mm_srl_epi32(U, shifts.weightU), low7);
    const __m128i fv = _mm_and_si128(_mm_srl_epi32(V, shifts.weightV), low7);
    _mm_store_si128(
        reinterpret_cast<__m128i*>(at),
        _mm_add_epi32(_mm_add_epi32(_mm_sll_epi32(j0, shifts.row), _mm_sll_epi32(j0, shifts.skew)),
                      _mm_slli_epi32(i0, 2)));
    // Any pixel in the last column or on the last row takes the careful way.
    const bool wrapped = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(i0, wMask),
                                                        _mm_cmpeq_epi32(j0, hMask))) != 0;
    const std::uintptr_t soon =
        base + static_cast<std::uintptr_t>(at[0]) + static_cast<std::uintptr_t>(ahead);
    _mm_prefetch(reinterpret_cast<const char*>(soon), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(soon + static_cast<std::uintptr_t>(nextRow)),
                 _MM_HINT_T0);
    __m128i leftWeights, rightWeights;
    PairWeights(fu, fv, &leftWeights, &rightWeights);
    __m128i lo, hi;
    RoundSums(BilinearSums<0>(k, at, nextRow, leftWeights, rightWeights, wrapped),
              BilinearSums<1>(k, at, nextRow, leftWeights, rightWeights, wrapped),
              BilinearSums<2>(k, at, nextRow, leftWeights, rightWeights, wrapped),
              BilinearSums<3>(k, at, nextRow, leftWeights, rightWeights, wrapped), &lo, &hi);
    Store(k, dst + i, Finish(k, lo, hi), std::min(4, n - i));
    U = _mm_add_epi32(U, step4U);
    V = _mm_add_epi32(V, step4V);
  }
}

// Bilinear where u follows x alone and v is the same along the row (a quad
// that is not turned). The filter's sum splits exactly: each texel of the
// row's strip is first weighted down the column into `columns` (16 bits,
// at most 255 x 128), then each pixel takes two neighbouring entries. The
// columns sit at their texel's index, with texel 0 once more after the last,
// so a pixel's entry depends on x alone: the triangle's `across` table holds
// it with the pixel's pair of horizontal weights, worked out once for all rows.
void SeparableSpan(const Kernel& k, std::uint32_t* dst, int n, int x, std::uint32_t v) {
  const SeparableRow r = SeparableRowAt(k, n, x, v);
  const std::uint32_t *row0 = r.top, *row1 = r.bottom, *entries = r.entries, *weights = r.weights;
  const short fv = r.fv;
  const std::uint32_t first = r.first, count = r.count, width = k.wMask + 1;
  std::uint16_t* columns = k.columns;
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi16(static_cast<short>(128 - fv)), bottom = _mm_set1_epi16(fv);
  auto down = [&](__m128i p, __m128i q) {  // 8 bytes of each row
    return _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), top),
                         _mm_mullo_epi16(_mm_unpacklo_epi8(q, zero), bottom));
  };
  bool zeroDone = false;
  for (std::uint32_t c = 0; c < count;) {
    const std::uint32_t i = (first + c) & k.wMask;
    zeroDone = zeroDone || i == 0;
    if (c + 4 <= count && i + 3 <= k.wMask) {  // four texels side by side
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + i));
      const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + 4 * i), down(p, q));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + 4 * i + 8),
                       down(_mm_unpackhi_epi64(p, p), _mm_unpackhi_epi64(q, q)));
      c += 4;
    } else {  // one texel, the row's first after its last
      OneColumn(columns, r, i);
      c += 1;
    }
  }
  // The right neighbour of the last texel is texel 0.
  if (zeroDone) std::memcpy(columns + 4 * width, columns, 4 * sizeof(std::uint16_t));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(columns);
  // One pixel: entries [left | right] interleaved per channel, times the
  // pair (128-fu, fu) in lane P of `w`.
  auto across = [&](std::uint32_t entry, __m128i w) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + entry));
    const __m128i pairs = _mm_unpacklo_epi16(e, _mm_unpackhi_epi64(e, e));
    return _mm_madd_epi16(pairs, w);
  };
  for (int i = 0; i < n; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
    __m128i lo, hi;
    RoundSums(across(entries[i], _mm_shuffle_epi32(w, 0x00)),
              across(entries[i + 1], _mm_shuffle_epi32(w, 0x55)),
              across(entries[i + 2], _mm_shuffle_epi32(w, 0xAA)),
              across(entries[i + 3], _mm_shuffle_epi32(w, 0xFF)), &lo, &hi);
    Store(k, dst + i, Finish(k, lo, hi), std::min(4, n - i));
  }
}

void SampledSpan(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u, std::uint32_t v,
                 std::uint32_t du, std::uint32_t dv) {
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < n; i += 4) {
    std::uint32_t texel[4];
    for (int j = 0; j < 4; ++j) {
      // Rows whose pitch is of no form the kernels address are rare: the
      // plain sample.
      texel[j] = k.linear ? SampleTexture(k.s->texture, u, v, true) : PointTexel(k, u, v);
      u += du;
      v += dv;
    }
    const __m128i px = _mm_setr_epi32(static_cast<int>(texel[0]), static_cast<int>(texel[1]),
                                      static_cast<int>(texel[2]), static_cast<int>(texel[3]));
    Store(k, dst + i, Finish(k, _mm_unpacklo_epi8(px, zero), _mm_unpackhi_epi8(px, zero)),
          std::min(4, n - i));
  }
}

}  // namespace raster::detail
