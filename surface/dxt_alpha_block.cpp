/*
 * Encodes and decodes the alpha half of 16-byte DXT blocks and assembles whole blocks. Bytes 0-7
 * take either explicit 4-bit alphas or two endpoints with 3-bit indices, and bytes 8-15 take a
 * colour block from the opaque colour encoder. The decoders first expand the colour block into 16
 * ARGB pixels, then overwrite only each pixel's top (alpha) byte. The batch encoders write every
 * block's alpha half first, then hand all colour halves to EncodeOpaqueColorBlocks at out + 8 with
 * stride 16, so the two passes fill disjoint bytes.
 */
#include "surface/dxt_alpha_block.h"

#include "surface/dxt_color_block.h"

namespace {

// Each row's four alphas become one little-endian 16-bit word, with column c in bits 4c to 4c+3;
// alpha 0xAB stores 0xA.
void EncodeExplicitAlpha(const std::uint32_t pixels[16], std::uint8_t* bytes) {
  for (int row = 0; row < 4; ++row) {
    unsigned word = 0;
    for (int column = 0; column < 4; ++column)
      word |= (pixels[4 * row + column] >> 28) << (4 * column);  // alpha >> 4, truncated
    bytes[2 * row] = static_cast<std::uint8_t>(word);
    bytes[2 * row + 1] = static_cast<std::uint8_t>(word >> 8);
  }
}

void EncodeInterpolatedAlpha(const std::uint32_t pixels[16], std::uint8_t* bytes) {
  int hi = 0, lo = 255;
  for (int i = 0; i < 16; ++i) {
    const int a = static_cast<int>(pixels[i] >> 24);
    if (a > hi) hi = a;
    if (a < lo) lo = a;
  }
  bool sixStep = false;
  int alpha0 = hi, alpha1 = lo;
  if (hi == 255 && lo == 0) {
    // Both extremes present: they are free in the six-step palette, so spend
    // its steps on the alphas in between when there are at least two of them.
    int innerLow = 255, innerHigh = 0;
    for (int i = 0; i < 16; ++i) {
      const int a = static_cast<int>(pixels[i] >> 24);
      if (a != 0 && a < innerLow) innerLow = a;
      if (a != 255 && a > innerHigh) innerHigh = a;
    }
    // Needs two distinct alphas strictly between 0 and 255; with fewer, the eight-step palette
    // from 255 down to 0 is used.
    if (innerLow < innerHigh) {
      sixStep = true;
      // alpha0 < alpha1 selects the decoder's six-step palette, where indices 6 and 7 give 0 and
      // 255.
      alpha0 = innerLow;
      alpha1 = innerHigh;
    } else {
      alpha0 = 255;
      alpha1 = 0;
    }
  }
  bytes[0] = static_cast<std::uint8_t>(alpha0);
  bytes[1] = static_cast<std::uint8_t>(alpha1);
  std::uint32_t groups[2] = {0, 0};
  // With all alphas equal, every index stays 0, which points at alpha0.
  if (alpha0 != alpha1) {
    const int steps = sixStep ? 5 : 7;
    const int range = alpha0 - alpha1;  // negative in six-step mode
    const int half = range >> 1;        // rounds toward minus infinity
    for (int i = 0; i < 16; ++i) {
      const int a = static_cast<int>(pixels[i] >> 24);
      unsigned index;
      if (sixStep && a == 0) {
        index = 6;
      } else if (sixStep && a == 255) {
        index = 7;
      } else {
        // Steps from alpha0 (0) toward alpha1 (steps), rounded to nearest.
        const int q = ((alpha0 - a) * steps + half) / range;
        // Step 0 is palette index 0, the last step is index 1 (alpha1), and each step k in between
        // is index k + 1, as in BuildAlphaPalette.
        index = q >= steps ? 1u : (q > 0 ? static_cast<unsigned>(q) + 1 : 0u);
      }
      groups[i / 8] |= index << (3 * (i % 8));
    }
  }
  // Each 24-bit group of eight indices is stored as three little-endian bytes, at bytes 2-4 and
  // 5-7.
  for (int g = 0; g < 2; ++g)
    for (int b = 0; b < 3; ++b)
      bytes[2 + 3 * g + b] = static_cast<std::uint8_t>(groups[g] >> (8 * b));
}

}  // namespace

void BuildAlphaPalette(std::uint8_t alpha0, std::uint8_t alpha1, std::uint8_t palette[8]) {
  palette[0] = alpha0;
  palette[1] = alpha1;
  if (alpha0 > alpha1) {
    for (int k = 2; k < 8; ++k)
      palette[k] = static_cast<std::uint8_t>(((8 - k) * alpha0 + (k - 1) * alpha1) / 7);
  } else {
    for (int k = 2; k < 6; ++k)
      palette[k] = static_cast<std::uint8_t>(((6 - k) * alpha0 + (k - 1) * alpha1) / 5);
    palette[6] = 0;
    palette[7] = 255;
  }
}

void EncodeDxt3Block(const std::uint32_t pixels[16], std::uint8_t* block) {
  EncodeExplicitAlpha(pixels, block);
  ColorBlock color;
  EncodeOpaqueColorBlock(pixels, &color);
  StoreColorBlock(color, block + 8);
}

void DecodeDxt3Block(const std::uint8_t* block, std::uint32_t pixels[16]) {
  DecodeColorBlock(LoadColorBlock(block + 8), pixels);
  for (int row = 0; row < 4; ++row) {
    const unsigned word = block[2 * row] | block[2 * row + 1] << 8;
    for (int column = 0; column < 4; ++column) {
      // Multiplying by 17 spreads 4 bits over 0..255: 0xF gives 255, 0x8 gives 136.
      const std::uint32_t alpha = ((word >> (4 * column)) & 15) * 17;
      std::uint32_t& p = pixels[4 * row + column];
      p = (p & 0x00FFFFFFu) | alpha << 24;
    }
  }
}

void EncodeDxt5Block(const std::uint32_t pixels[16], std::uint8_t* block) {
  EncodeInterpolatedAlpha(pixels, block);
  ColorBlock color;
  EncodeOpaqueColorBlock(pixels, &color);
  StoreColorBlock(color, block + 8);
}

void DecodeDxt5Block(const std::uint8_t* block, std::uint32_t pixels[16]) {
  DecodeColorBlock(LoadColorBlock(block + 8), pixels);
  std::uint8_t palette[8];
  BuildAlphaPalette(block[0], block[1], palette);
  for (int g = 0; g < 2; ++g) {
    const std::uint32_t group = block[2 + 3 * g] | block[3 + 3 * g] << 8 | block[4 + 3 * g] << 16;
    for (int k = 0; k < 8; ++k) {
      std::uint32_t& p = pixels[8 * g + k];
      p = (p & 0x00FFFFFFu) | static_cast<std::uint32_t>(palette[(group >> (3 * k)) & 7]) << 24;
    }
  }
}

void EncodeDxt3Blocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out) {
  for (std::size_t k = 0; k < count; ++k) EncodeExplicitAlpha(pixels + 16 * k, out + 16 * k);
  EncodeOpaqueColorBlocks(pixels, count, out + 8, 16);
}

void EncodeDxt5Blocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out) {
  for (std::size_t k = 0; k < count; ++k) EncodeInterpolatedAlpha(pixels + 16 * k, out + 16 * k);
  EncodeOpaqueColorBlocks(pixels, count, out + 8, 16);
}
