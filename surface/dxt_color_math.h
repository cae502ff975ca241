// Pieces of the colour-block encoder shared by the straightforward encoder and
// the batch encoder. Everything that decides a result bit lives here once, so
// the two can only differ in how they schedule the arithmetic, never in it.
#pragma once

#include <cstdint>

#include "surface/dxt_color_block.h"

namespace dxt_detail {

// Channel weights of the measuring space, blue, green, red: roughly how much
// each channel contributes to perceived brightness.
inline constexpr float kWeight[3] = {0.0820f, 0.6094f, 0.3086f};
inline constexpr float kInv255 = 1.0f / 255.0f;
inline constexpr int kPowerRounds = 9;
// low above high in every channel: nothing can lie between.
inline constexpr std::uint32_t kKeyNothingLow = 0x00FFFFFFu;
inline constexpr std::uint32_t kKeyNothingHigh = 0x00000000u;

// Palette index of each part of the segment c0 -> c1, counted from c0: four
// colours put the 1/3 and 2/3 points (indices 2 and 3) between the ends,
// three colours the midpoint (index 2).
inline constexpr unsigned kFourColorIndex[4] = {0, 2, 3, 1};
inline constexpr unsigned kThreeColorIndex[3] = {0, 2, 1};

inline float WeightedChannel(std::uint32_t pixel, int channel) {
  return static_cast<float>((pixel >> (8 * channel)) & 0xFF) * kWeight[channel] * kInv255;
}

inline void ToWeighted(std::uint32_t pixel, float v[3]) {
  for (int j = 0; j < 3; ++j) v[j] = WeightedChannel(pixel, j);
}

inline float Dot(const float a[3], const float b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// 8-bit from weighted, cut toward zero. After clipping a value lies in
// 0..weight up to rounding; the clamp keeps a stray last bit from wrapping.
inline unsigned ToChannel8(float value, int channel) {
  const float x = value / kWeight[channel] * 255.0f;
  if (!(x > 0.0f)) return 0;
  if (x >= 255.0f) return 255;
  return static_cast<unsigned>(x);
}

inline std::uint16_t PackWeighted(const float e[3]) {
  return PackRgb565(ToChannel8(e[2], 2), ToChannel8(e[1], 1), ToChannel8(e[0], 0));
}

inline std::uint16_t PackPixel565(std::uint32_t pixel) {
  return PackRgb565((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

inline bool IsKeyed(std::uint32_t pixel, std::uint32_t low, std::uint32_t high) {
  for (int shift = 0; shift < 24; shift += 8) {
    const unsigned c = (pixel >> shift) & 0xFF;
    if (c < ((low >> shift) & 0xFF) || c > ((high >> shift) & 0xFF)) return false;
  }
  return true;
}

// Moves e0 (moveFirst) or e1 along the segment so that it lands at parameter t
// (measured from e0 toward e1); the difference is taken before either moves.
inline void MoveEndpoint(float e0[3], float e1[3], bool moveFirst, float t) {
  const float diff[3] = {e1[0] - e0[0], e1[1] - e0[1], e1[2] - e0[2]};
  if (moveFirst) {
    for (int k = 0; k < 3; ++k) e0[k] = e0[k] + t * diff[k];
  } else {
    const float back = t - 1.0f;
    for (int k = 0; k < 3; ++k) e1[k] = e1[k] + back * diff[k];
  }
}

// s = s x s for a symmetric 3x3 matrix. Entry (j, k) sums over l in order, so
// (j, k) and (k, j) are made of the same products and the result stays
// exactly symmetric.
inline void SquareSymmetric(float s[3][3]) {
  float r[3][3];
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) r[j][k] = s[j][0] * s[0][k] + s[j][1] * s[1][k] + s[j][2] * s[2][k];
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) s[j][k] = r[j][k];
}

// Steps 11 on of the encoder once the endpoints are packed: ordering,
// dequantisation and the index of every pixel. v holds the pixels' weighted
// colours, opaqueMask and n the key classification.
void FinishColorBlock(const std::uint32_t pixels[16], const float v[16][3], unsigned opaqueMask,
                      int n, std::uint16_t color0, std::uint16_t color1, ColorBlock* block);

// DXT1's transparency as a key: when some pixel has alpha below 128, picks the
// smallest colour k that no opaque pixel has, replaces every transparent
// pixel by k and returns true. Returns false (pixels untouched) when all 16
// are opaque.
bool ChooseDxt1Key(std::uint32_t pixels[16], std::uint32_t* key);

void BuildColorPalette(const ColorBlock& block, std::uint32_t palette[4]);

}  // namespace dxt_detail
