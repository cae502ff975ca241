// The batch colour-block encoder used when whole block rows are stored.
//
// It gives the same bytes as EncodeColorBlock by doing the same single-
// precision operations in the same order, only four blocks at a time: each
// SIMD lane carries one block through the weighted colours, the mean, the
// scatter matrix, the power iteration, the projections and the index
// positions, so every lane's arithmetic is exactly the scalar arithmetic. Two
// facts make the vector form exact rather than close:
// - Keyed pixels are masked to +0 instead of being skipped. The mean and the
//   scatter sums start at +0 and can never become -0, so adding +0 changes
//   nothing.
// - The smallest and largest projection are found on the dot products before
//   the division by q: q is positive and correctly rounded division is
//   monotonic, so min(x_i / q) = min(x_i) / q. (A tie between +0 and -0 does
//   not matter: the endpoint mean + p * axis is the same for both.)
// The pieces that decide bits by branching (classification, flat blocks,
// clipping, packing, ordering) are the scalar helpers the straightforward
// encoder uses.
#include <cmath>
#include <cstring>
#include <utility>

#include "surface/dxt_color_block.h"
#include "surface/dxt_color_math.h"

using namespace dxt_detail;

#include "surface/simd.h"
#if KALETH_SURFACE_SSE2
#include <emmintrin.h>

namespace {

// One block on its way through the batch.
struct Lane {
  std::uint32_t pixels[16];
  unsigned opaqueMask;
  int n;
  std::uint8_t* out;
};

// Classification and the early answers (no opaque pixel, one colour). True
// when the block is finished; otherwise the lane is ready for the batch.
bool StartBlock(Lane& lane, std::uint32_t keyLow, std::uint32_t keyHigh) {
  if (keyLow == kKeyNothingLow && keyHigh == kKeyNothingHigh) {
    lane.opaqueMask = 0xFFFF;  // the empty key range: IsKeyed is false for all
    lane.n = 16;
  } else {
    lane.opaqueMask = 0;
    lane.n = 0;
    for (int i = 0; i < 16; ++i) {
      if (!IsKeyed(lane.pixels[i], keyLow, keyHigh)) {
        lane.opaqueMask |= 1u << i;
        ++lane.n;
      }
    }
  }
  ColorBlock block;
  if (lane.n == 0) {
    block = {0x0000, 0xFFFF, 0xFFFFFFFFu};
  } else {
    bool flat = true;
    for (int i = 1; i < 16; ++i)
      flat = flat && ((lane.pixels[i] ^ lane.pixels[0]) & 0x00FFFFFFu) == 0;
    if (!flat) return false;
    EncodeFlatColorBlock(lane.pixels, &block, static_cast<std::uint16_t>(lane.opaqueMask));
  }
  StoreColorBlock(block, lane.out);
  return true;
}

inline __m128 Lanes(const float v[4]) {
  return _mm_loadu_ps(v);
}

// The 2-bit indices of a lane: keyed pixels 3; with no index positions (one
// quantised colour and keyed pixels) 0; otherwise the part of the segment
// each pixel falls in, mapped to the palette order.
std::uint32_t IndicesOf(const std::int32_t (*part)[4], int l, const Lane& lane) {
  std::uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    unsigned index = 3;
    if (lane.opaqueMask & (1u << i))
      index = part == nullptr
                  ? 0
                  : (lane.n == 16 ? kFourColorIndex[part[i][l]] : kThreeColorIndex[part[i][l]]);
    indices |= index << (2 * i);
  }
  return indices;
}

// Encodes four blocks that StartBlock left unfinished. `live` tells which
// lanes carry real blocks; the others repeat lane 0 and are not stored.
void EncodeFour(Lane* lanes[4], unsigned live) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  __m128 v[16][3];
  __m128 opaque[16];
  __m128 sum[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (int i = 0; i < 16; ++i) {
    const __m128i p = _mm_setr_epi32(
        static_cast<int>(lanes[0]->pixels[i]), static_cast<int>(lanes[1]->pixels[i]),
        static_cast<int>(lanes[2]->pixels[i]), static_cast<int>(lanes[3]->pixels[i]));
    const __m128i m = _mm_setr_epi32(-static_cast<int>((lanes[0]->opaqueMask >> i) & 1),
                                     -static_cast<int>((lanes[1]->opaqueMask >> i) & 1),
                                     -static_cast<int>((lanes[2]->opaqueMask >> i) & 1),
                                     -static_cast<int>((lanes[3]->opaqueMask >> i) & 1));
    opaque[i] = _mm_castsi128_ps(m);
    const __m128i channels[3] = {_mm_and_si128(p, byteMask),
                                 _mm_and_si128(_mm_srli_epi32(p, 8), byteMask),
                                 _mm_and_si128(_mm_srli_epi32(p, 16), byteMask)};
    for (int j = 0; j < 3; ++j) {
      v[i][j] = _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(channels[j]), _mm_set1_ps(kWeight[j])),
                           _mm_set1_ps(kInv255));
      sum[j] = _mm_add_ps(sum[j], _mm_and_ps(opaque[i], v[i][j]));
    }
  }
  float invN[4];
  for (int l = 0; l < 4; ++l) invN[l] = 1.0f / static_cast<float>(lanes[l]->n);
  __m128 mean[3];
  for (int j = 0; j < 3; ++j) mean[j] = _mm_mul_ps(sum[j], Lanes(invN));

  __m128 d[16][3];
  __m128 s00 = _mm_setzero_ps(), s01 = s00, s02 = s00, s11 = s00, s12 = s00, s22 = s00;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 3; ++j) d[i][j] = _mm_and_ps(opaque[i], _mm_sub_ps(v[i][j], mean[j]));
    s00 = _mm_add_ps(s00, _mm_mul_ps(d[i][0], d[i][0]));
    s01 = _mm_add_ps(s01, _mm_mul_ps(d[i][0], d[i][1]));
    s02 = _mm_add_ps(s02, _mm_mul_ps(d[i][0], d[i][2]));
    s11 = _mm_add_ps(s11, _mm_mul_ps(d[i][1], d[i][1]));
    s12 = _mm_add_ps(s12, _mm_mul_ps(d[i][1], d[i][2]));
    s22 = _mm_add_ps(s22, _mm_mul_ps(d[i][2], d[i][2]));
  }

  // The power iteration on the six distinct entries; entry (j, k) of S x S
  // sums s_jl * s_lk over l in order, as SquareSymmetric does.
  unsigned flatLanes = 0;
  const __m128 three = _mm_set1_ps(3.0f);
  for (int round = 0; round < kPowerRounds; ++round) {
    for (int square = 0; square < 2; ++square) {
      const __m128 r00 =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(s00, s00), _mm_mul_ps(s01, s01)), _mm_mul_ps(s02, s02));
      const __m128 r01 =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(s00, s01), _mm_mul_ps(s01, s11)), _mm_mul_ps(s02, s12));
      const __m128 r02 =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(s00, s02), _mm_mul_ps(s01, s12)), _mm_mul_ps(s02, s22));
      const __m128 r11 =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(s01, s01), _mm_mul_ps(s11, s11)), _mm_mul_ps(s12, s12));
      const __m128 r12 =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(s01, s02), _mm_mul_ps(s11, s12)), _mm_mul_ps(s12, s22));
      const __m128 r22 =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(s02, s02), _mm_mul_ps(s12, s12)), _mm_mul_ps(s22, s22));
      s00 = r00, s01 = r01, s02 = r02, s11 = r11, s12 = r12, s22 = r22;
    }
    const __m128 trace = _mm_add_ps(_mm_add_ps(s00, s11), s22);
    // A lane whose trace reaches 0 is finished as flat; its later rounds
    // compute with infinities and are ignored.
    flatLanes |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(trace, _mm_setzero_ps())));
    const __m128 scale = _mm_div_ps(three, trace);
    s00 = _mm_mul_ps(s00, scale), s01 = _mm_mul_ps(s01, scale), s02 = _mm_mul_ps(s02, scale);
    s11 = _mm_mul_ps(s11, scale), s12 = _mm_mul_ps(s12, scale), s22 = _mm_mul_ps(s22, scale);
  }

  alignas(16) float S[6][4];
  _mm_store_ps(S[0], s00), _mm_store_ps(S[1], s01), _mm_store_ps(S[2], s02);
  _mm_store_ps(S[3], s11), _mm_store_ps(S[4], s12), _mm_store_ps(S[5], s22);
  alignas(16) float meanOf[3][4];
  for (int j = 0; j < 3; ++j) _mm_store_ps(meanOf[j], mean[j]);

  // Axis per lane: the column of the largest diagonal entry (first wins).
  alignas(16) float axis[3][4], q[4];
  for (int l = 0; l < 4; ++l) {
    const float m[3][3] = {
        {S[0][l], S[1][l], S[2][l]}, {S[1][l], S[3][l], S[4][l]}, {S[2][l], S[4][l], S[5][l]}};
    int c = 0;
    if (m[1][1] > m[c][c]) c = 1;
    if (m[2][2] > m[c][c]) c = 2;
    const float root = std::sqrt(m[c][c]);
    const float a[3] = {m[0][c] / root, m[1][c] / root, m[2][c] / root};
    for (int j = 0; j < 3; ++j) axis[j][l] = a[j];
    q[l] = Dot(a, a);
  }
  const __m128 a0 = _mm_load_ps(axis[0]), a1 = _mm_load_ps(axis[1]), a2 = _mm_load_ps(axis[2]);
  const __m128 infinity = _mm_set1_ps(INFINITY);
  __m128 lowest = infinity, highest = _mm_sub_ps(_mm_setzero_ps(), infinity);
  for (int i = 0; i < 16; ++i) {
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, d[i][0]), _mm_mul_ps(a1, d[i][1])),
                                  _mm_mul_ps(a2, d[i][2]));
    lowest = _mm_min_ps(lowest,
                        _mm_or_ps(_mm_and_ps(opaque[i], dot), _mm_andnot_ps(opaque[i], infinity)));
    highest = _mm_max_ps(
        highest, _mm_or_ps(_mm_and_ps(opaque[i], dot),
                           _mm_andnot_ps(opaque[i], _mm_sub_ps(_mm_setzero_ps(), infinity))));
  }
  alignas(16) float lowDot[4], highDot[4];
  _mm_store_ps(lowDot, lowest);
  _mm_store_ps(highDot, highest);

  // Endpoints, clipping, packing and ordering per lane, then the index
  // positions of all four lanes at once.
  alignas(16) float c0Of[3][4], dirOf[3][4], length2Of[4], partsOf[4], lastPartOf[4];
  bool indexLane[4] = {false, false, false, false};
  std::uint16_t color0Of[4], color1Of[4];
  for (int l = 0; l < 4; ++l) {
    Lane& lane = *lanes[l];
    for (int j = 0; j < 3; ++j) c0Of[j][l] = dirOf[j][l] = 0.0f;
    length2Of[l] = 1.0f, partsOf[l] = 4.0f, lastPartOf[l] = 3.0f;
    if (!(live & (1u << l))) continue;
    ColorBlock block;
    if (flatLanes & (1u << l)) {
      EncodeFlatColorBlock(lane.pixels, &block, static_cast<std::uint16_t>(lane.opaqueMask));
      StoreColorBlock(block, lane.out);
      continue;
    }
    const float pmin = lowDot[l] / q[l], pmax = highDot[l] / q[l];
    float e0[3], e1[3];
    for (int j = 0; j < 3; ++j) {
      e0[j] = meanOf[j][l] + pmin * axis[j][l];
      e1[j] = meanOf[j][l] + pmax * axis[j][l];
    }
    ClipSegmentToBox(e0, e1);
    std::uint16_t color0 = PackWeighted(e0), color1 = PackWeighted(e1);
    if (lane.n == 16 ? color0 < color1 : color0 > color1) std::swap(color0, color1);
    float c0[3], c1[3];
    ToWeighted(ExpandRgb565(color0), c0);
    ToWeighted(ExpandRgb565(color1), c1);
    const float dir[3] = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
    const float length2 = Dot(dir, dir);
    if (length2 == 0.0f && lane.n == 16) {
      EncodeFlatColorBlock(lane.pixels, &block, 0xFFFF);
      StoreColorBlock(block, lane.out);
      continue;
    }
    color0Of[l] = color0;
    color1Of[l] = color1;
    if (length2 == 0.0f) {  // keyed pixels and one quantised colour: index 0
      StoreColorBlock({color0, color1, IndicesOf(nullptr, l, lane)}, lane.out);
      continue;
    }
    indexLane[l] = true;
    for (int j = 0; j < 3; ++j) {
      c0Of[j][l] = c0[j];
      dirOf[j][l] = dir[j];
    }
    length2Of[l] = length2;
    partsOf[l] = lane.n == 16 ? 4.0f : 3.0f;
    lastPartOf[l] = lane.n == 16 ? 3.0f : 2.0f;
  }
  if (!(indexLane[0] || indexLane[1] || indexLane[2] || indexLane[3])) return;

  const __m128 c0b = _mm_load_ps(c0Of[0]), c0g = _mm_load_ps(c0Of[1]), c0r = _mm_load_ps(c0Of[2]);
  const __m128 db = _mm_load_ps(dirOf[0]), dg = _mm_load_ps(dirOf[1]), dr = _mm_load_ps(dirOf[2]);
  const __m128 length2 = _mm_load_ps(length2Of), parts = _mm_load_ps(partsOf),
               lastPart = _mm_load_ps(lastPartOf);
  alignas(16) std::int32_t part[16][4];
  for (int i = 0; i < 16; ++i) {
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(v[i][0], c0b), db),
                                             _mm_mul_ps(_mm_sub_ps(v[i][1], c0g), dg)),
                                  _mm_mul_ps(_mm_sub_ps(v[i][2], c0r), dr));
    const __m128 k = _mm_mul_ps(parts, _mm_div_ps(dot, length2));
    _mm_store_si128(reinterpret_cast<__m128i*>(part[i]),
                    _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(k, _mm_setzero_ps()), lastPart)));
  }
  for (int l = 0; l < 4; ++l) {
    if (!indexLane[l]) continue;
    StoreColorBlock({color0Of[l], color1Of[l], IndicesOf(part, l, *lanes[l])}, lanes[l]->out);
  }
}

}  // namespace
#endif

namespace {

// Runs `count` blocks through StartBlock (by way of classify, which picks the
// block's key) and then, four at a time, through EncodeFour.
template <bool kDxt1, typename Classify>
void EncodeBlocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out,
                  std::size_t outStride, Classify classify) {
#if KALETH_SURFACE_SSE2
  Lane storage[4];
  Lane* group[4];
  int filled = 0;
  for (std::size_t k = 0; k < count; ++k) {
    Lane& lane = storage[filled];
    std::memcpy(lane.pixels, pixels + 16 * k, sizeof lane.pixels);
    lane.out = out + k * outStride;
    if (classify(lane)) continue;
    group[filled] = &lane;
    if (++filled == 4) {
      EncodeFour(group, 0xF);
      filled = 0;
    }
  }
  if (filled > 0) {
    for (int l = filled; l < 4; ++l) group[l] = group[0];
    EncodeFour(group, (1u << filled) - 1);
  }
#else
  (void)classify;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint32_t copy[16];
    std::memcpy(copy, pixels + 16 * k, sizeof copy);
    std::uint32_t key;
    ColorBlock block;
    if (kDxt1 && ChooseDxt1Key(copy, &key))
      EncodeColorBlock(copy, &block, key, key);
    else
      EncodeOpaqueColorBlock(copy, &block);
    StoreColorBlock(block, out + k * outStride);
  }
#endif
}

}  // namespace

void EncodeOpaqueColorBlocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out,
                             std::size_t outStride) {
  EncodeBlocks<false>(pixels, count, out, outStride,
                      [](auto& lane) { return StartBlock(lane, kKeyNothingLow, kKeyNothingHigh); });
}

void EncodeDxt1Blocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out,
                      std::size_t outStride) {
  EncodeBlocks<true>(pixels, count, out, outStride, [](auto& lane) {
    std::uint32_t key;
    if (ChooseDxt1Key(lane.pixels, &key)) return StartBlock(lane, key, key);
    return StartBlock(lane, kKeyNothingLow, kKeyNothingHigh);
  });
}
