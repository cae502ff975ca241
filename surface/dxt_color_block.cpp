// The straightforward colour-block encoder and the decoders. The batch encoder
// in dxt_color_batch.cpp must give the same bytes; tests hold the two together.
#include "surface/dxt_color_block.h"

#include <cmath>
#include <utility>

#include "surface/dxt_color_math.h"

using namespace dxt_detail;

// Keeps the top 5, 6 and 5 bits and truncates; (255, 128, 64) packs as 31, 32, 8.
std::uint16_t PackRgb565(unsigned red, unsigned green, unsigned blue) {
  return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
}

// Copies each field's top bits into its low bits so the ends map to 0 and 255; red 31 gives 255,
// green 32 gives 130. The alpha byte is 0.
std::uint32_t ExpandRgb565(std::uint16_t color) {
  const unsigned r = (color >> 11) & 31, g = (color >> 5) & 63, b = color & 31;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// Little-endian color0, then color1, then the index word, with pixel i in bits 2i and 2i+1;
// LoadColorBlock reads the same layout.
void StoreColorBlock(const ColorBlock& block, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(block.color0);
  bytes[1] = static_cast<std::uint8_t>(block.color0 >> 8);
  bytes[2] = static_cast<std::uint8_t>(block.color1);
  bytes[3] = static_cast<std::uint8_t>(block.color1 >> 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(block.indices >> (8 * i));
}

ColorBlock LoadColorBlock(const std::uint8_t* bytes) {
  ColorBlock block;
  block.color0 = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  block.color1 = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
  block.indices = static_cast<std::uint32_t>(bytes[4]) | static_cast<std::uint32_t>(bytes[5]) << 8 |
                  static_cast<std::uint32_t>(bytes[6]) << 16 |
                  static_cast<std::uint32_t>(bytes[7]) << 24;
  return block;
}

// Equal colours select the three-colour palette, where index 0 is the colour and index 3 is
// transparent black. When some pixels are keyed, the colour comes from the last opaque pixel and
// keyed pixels get index 3.
void EncodeFlatColorBlock(const std::uint32_t pixels[16], ColorBlock* block,
                          std::uint16_t opaqueMask) {
  std::uint32_t color = pixels[0];
  std::uint32_t indices = 0;
  if (opaqueMask != 0xFFFF) {
    for (int i = 0; i < 16; ++i) {
      if (opaqueMask & (1u << i))
        color = pixels[i];
      else
        indices |= 3u << (2 * i);
    }
  }
  block->color0 = block->color1 = PackPixel565(color);
  block->indices = indices;
}

// For each weighted channel j (range 0 to kWeight[j]), a segment that crosses a bound is cut
// there. t solves e0 + t * (e1 - e0) = bound, and MoveEndpoint is told whether e0 is the endpoint
// outside. A segment lying wholly beyond a bound is left as it is.
void ClipSegmentToBox(float e0[3], float e1[3]) {
  for (int j = 0; j < 3; ++j) {
    if ((e0[j] < 0.0f) != (e1[j] < 0.0f)) {
      const float t = -(e0[j] / (e1[j] - e0[j]));
      MoveEndpoint(e0, e1, e0[j] < 0.0f, t);
    }
    if ((e0[j] > kWeight[j]) != (e1[j] > kWeight[j])) {
      const float t = (kWeight[j] - e0[j]) / (e1[j] - e0[j]);
      MoveEndpoint(e0, e1, e0[j] > kWeight[j], t);
    }
  }
}

void EncodeColorBlock(const std::uint32_t pixels[16], ColorBlock* block, std::uint32_t keyLow,
                      std::uint32_t keyHigh) {
  // opaqueMask gets bit i for each pixel outside the key range, and n counts those pixels.
  unsigned opaqueMask = 0;
  int n = 0;
  for (int i = 0; i < 16; ++i) {
    if (!IsKeyed(pixels[i], keyLow, keyHigh)) {
      opaqueMask |= 1u << i;
      ++n;
    }
  }
  // With no opaque pixel, color0 0 below color1 0xFFFF picks the three-colour palette, and every
  // index 3 decodes to transparent black.
  if (n == 0) {
    *block = {0x0000, 0xFFFF, 0xFFFFFFFFu};
    return;
  }
  bool flat = true;
  for (int i = 1; i < 16; ++i) flat = flat && ((pixels[i] ^ pixels[0]) & 0x00FFFFFFu) == 0;
  if (flat) {
    EncodeFlatColorBlock(pixels, block, static_cast<std::uint16_t>(opaqueMask));
    return;
  }

  // Keyed pixels also get values and deviations, but only opaque pixels enter the mean and the
  // scatter sums; n is at least 1 here.
  float v[16][3];
  for (int i = 0; i < 16; ++i) ToWeighted(pixels[i], v[i]);
  float mean[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 16; ++i)
    if (opaqueMask & (1u << i))
      for (int j = 0; j < 3; ++j) mean[j] += v[i][j];
  const float invN = 1.0f / static_cast<float>(n);
  for (int j = 0; j < 3; ++j) mean[j] *= invN;
  float d[16][3];
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = v[i][j] - mean[j];

  float s[3][3] = {};
  for (int i = 0; i < 16; ++i)
    if (opaqueMask & (1u << i))
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) s[j][k] += d[i][j] * d[i][k];

  // Power iteration: squaring twice per round and rescaling to a trace of 3
  // leaves the dominant eigenvector in every column of S.
  for (int round = 0; round < kPowerRounds; ++round) {
    SquareSymmetric(s);
    SquareSymmetric(s);
    const float trace = s[0][0] + s[1][1] + s[2][2];
    // The scatter is zero, for example, when the opaque pixels share one colour but keyed ones
    // differ (the flat test looked at all 16 pixels); such a block is coded flat.
    if (trace == 0.0f) {
      EncodeFlatColorBlock(pixels, block, static_cast<std::uint16_t>(opaqueMask));
      return;
    }
    const float scale = 3.0f / trace;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) s[j][k] *= scale;
  }

  // The column of the largest diagonal entry, divided by that entry's square root, keeps the
  // divisor away from zero. q = |axis|^2, so Dot(axis, d) / q is d's coordinate along axis.
  int c = 0;
  for (int j = 1; j < 3; ++j)
    if (s[j][j] > s[c][c]) c = j;
  const float root = std::sqrt(s[c][c]);
  const float axis[3] = {s[0][c] / root, s[1][c] / root, s[2][c] / root};
  const float q = Dot(axis, axis);

  float pmin = 0.0f, pmax = 0.0f;
  bool first = true;
  for (int i = 0; i < 16; ++i) {
    if (!(opaqueMask & (1u << i))) continue;
    const float p = Dot(axis, d[i]) / q;
    if (first || p < pmin) pmin = p;
    if (first || p > pmax) pmax = p;
    first = false;
  }
  float e0[3], e1[3];
  for (int j = 0; j < 3; ++j) {
    e0[j] = mean[j] + pmin * axis[j];
    e1[j] = mean[j] + pmax * axis[j];
  }
  ClipSegmentToBox(e0, e1);
  FinishColorBlock(pixels, v, opaqueMask, n, PackWeighted(e0), PackWeighted(e1), block);
}

// The empty key range keys no pixel, so all 16 count as opaque.
void EncodeOpaqueColorBlock(const std::uint32_t pixels[16], ColorBlock* block) {
  EncodeColorBlock(pixels, block, kKeyNothingLow, kKeyNothingHigh);
}

void DecodeColorBlock(const ColorBlock& block, std::uint32_t pixels[16]) {
  std::uint32_t palette[4];
  BuildColorPalette(block, palette);
  for (int i = 0; i < 16; ++i) pixels[i] = palette[(block.indices >> (2 * i)) & 3];
}

// ChooseDxt1Key rewrites the caller's transparent pixels to an unused key colour, and the encoder
// then treats that colour as keyed.
void EncodeDxt1Block(std::uint32_t pixels[16], std::uint8_t* bytes) {
  ColorBlock block;
  std::uint32_t key = 0;
  if (ChooseDxt1Key(pixels, &key)) {
    EncodeColorBlock(pixels, &block, key, key);
  } else {
    EncodeOpaqueColorBlock(pixels, &block);
  }
  StoreColorBlock(block, bytes);
}

void DecodeDxt1Block(const std::uint8_t* bytes, std::uint32_t pixels[16]) {
  DecodeColorBlock(LoadColorBlock(bytes), pixels);
  for (int i = 0; i < 16; ++i)
    if ((pixels[i] >> 24) == 0) pixels[i] = 0;
}

void DecodeDxt1BlockRow(const std::uint8_t* blocks, std::size_t count, std::uint32_t* rows,
                        std::size_t rowStride) {
  // The three-colour palette's index 3 is already the value 0, so the
  // transparent texels need no pass of their own.
  for (std::size_t k = 0; k < count; ++k, blocks += 8) {
    const ColorBlock block = LoadColorBlock(blocks);
    std::uint32_t palette[4];
    BuildColorPalette(block, palette);
    std::uint32_t indices = block.indices;
    // Byte r of the indices holds row r. rowStride counts uint32 texels between output rows, and
    // block k fills columns 4k to 4k + 3.
    for (int r = 0; r < 4; ++r, indices >>= 8) {
      std::uint32_t* out = rows + r * rowStride + 4 * k;
      out[0] = palette[indices & 3];
      out[1] = palette[(indices >> 2) & 3];
      out[2] = palette[(indices >> 4) & 3];
      out[3] = palette[(indices >> 6) & 3];
    }
  }
}

namespace dxt_detail {

void FinishColorBlock(const std::uint32_t pixels[16], const float v[16][3], unsigned opaqueMask,
                      int n, std::uint16_t color0, std::uint16_t color1, ColorBlock* block) {
  // An all-opaque block wants the four-colour palette (color0 >= color1); a
  // block with keyed pixels needs the three-colour one for its index 3.
  if (n == 16 ? color0 < color1 : color0 > color1) std::swap(color0, color1);
  float c0[3], c1[3];
  ToWeighted(ExpandRgb565(color0), c0);
  ToWeighted(ExpandRgb565(color1), c1);
  const float dir[3] = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
  const float length2 = Dot(dir, dir);
  // An opaque block whose endpoints quantise to one colour is coded flat.
  if (length2 == 0.0f && n == 16) {
    EncodeFlatColorBlock(pixels, block, 0xFFFF);
    return;
  }
  // Positions along c0 -> c1 in equal parts, mapped to the palette order.
  std::uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    unsigned index;
    if (!(opaqueMask & (1u << i))) {
      index = 3;
    } else if (n < 16 && length2 == 0.0f) {
      index = 0;
    } else {
      const float x[3] = {v[i][0] - c0[0], v[i][1] - c0[1], v[i][2] - c0[2]};
      // s is the pixel's position from c0 (0) to c1 (1) along the segment.
      const float s = Dot(x, dir) / length2;
      if (n == 16) {
        float k = 4.0f * s;
        // Clamping before truncation: s 0.6 gives 2.4, part 2; s 1 gives 4, which clamps to part
        // 3. kFourColorIndex maps the part to a palette index.
        k = k < 0.0f ? 0.0f : (k >= 4.0f ? 3.0f : k);
        index = kFourColorIndex[static_cast<int>(k)];
      } else {
        float k = 3.0f * s;
        // s 0.6 gives 1.8, part 1.
        k = k < 0.0f ? 0.0f : (k >= 3.0f ? 2.0f : k);
        index = kThreeColorIndex[static_cast<int>(k)];
      }
    }
    indices |= index << (2 * i);
  }
  block->color0 = color0;
  block->color1 = color1;
  block->indices = indices;
}

bool ChooseDxt1Key(std::uint32_t pixels[16], std::uint32_t* key) {
  unsigned transparentMask = 0;
  for (int i = 0; i < 16; ++i)
    if (pixels[i] < 0x80000000u) transparentMask |= 1u << i;
  if (transparentMask == 0) return false;
  // At most 15 opaque pixels, so one of the colours 0..15 is always free.
  std::uint32_t k = 0;
  // Starts again from the first pixel with k + 1 whenever an opaque pixel's RGB equals k; opaque
  // colours 0 and 1 give k = 2.
  for (bool taken = true; taken;) {
    taken = false;
    for (int i = 0; i < 16 && !taken; ++i)
      taken = !(transparentMask & (1u << i)) && (pixels[i] & 0x00FFFFFFu) == k;
    if (taken) ++k;
  }
  for (int i = 0; i < 16; ++i)
    if (transparentMask & (1u << i)) pixels[i] = k;
  *key = k;
  return true;
}

void BuildColorPalette(const ColorBlock& block, std::uint32_t palette[4]) {
  const std::uint32_t p0 = ExpandRgb565(block.color0), p1 = ExpandRgb565(block.color1);
  palette[0] = 0xFF000000u | p0;
  palette[1] = 0xFF000000u | p1;
  std::uint32_t p2 = 0xFF000000u, p3 = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const unsigned c0 = (p0 >> shift) & 0xFF, c1 = (p1 >> shift) & 0xFF;
    // When color0 > color1, four opaque colours with the inner two at rounded thirds (255 and 0
    // give 170 and 85). Otherwise the truncated midpoint (127), and index 3 is 0, transparent
    // black.
    if (block.color0 > block.color1) {
      p2 |= ((2 * c0 + c1 + 1) / 3) << shift;
      p3 |= ((c0 + 2 * c1 + 1) / 3) << shift;
    } else {
      p2 |= ((c0 + c1) / 2) << shift;
    }
  }
  palette[2] = p2;
  palette[3] = block.color0 > block.color1 ? p3 : 0;
}

}  // namespace dxt_detail
