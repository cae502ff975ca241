/*
 * Checks the alpha halves of 16-byte DXT3 and DXT5 blocks: DXT3's explicit 4-bit alphas, DXT5's
 * two endpoints with 3-bit indices and the palette they span, and that both formats store the
 * opaque colour-block encoding in bytes 8 to 15 whatever the alpha. Each test builds 16 ARGB
 * pixels with alpha in the top byte, encodes them, and checks the stored bytes, the decoded
 * alphas, or that the batch and single-block encoders agree.
 */
#include "surface/dxt_alpha_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "surface/dxt_color_block.h"

namespace {

using Pixels = std::array<std::uint32_t, 16>;
using Bytes16 = std::array<std::uint8_t, 16>;

// Bytes 2 to 7 hold two little-endian 24-bit groups of eight 3-bit indices; pixel 9, for instance,
// lies in group 1 (bytes 5 to 7) at bit 3.
unsigned Dxt5Index(const Bytes16& b, int i) {
  const int g = i / 8;
  const std::uint32_t group = b[2 + 3 * g] | b[3 + 3 * g] << 8 | b[4 + 3 * g] << 16;
  return (group >> (3 * (i % 8))) & 7;
}

TEST(Dxt3Block, StoresTheTopFourBitsOfAlphaAndDecodesTimesSeventeen) {
  // Only the top four bits of each alpha are kept: 31 stores 1 and decodes to 17, 128 stores 8 and
  // decodes to 136, 127 stores 7 and decodes to 119, and every alpha below 16 stores 0.
  const int alphas[16] = {31, 255, 15, 0, 16, 240, 128, 127, 1, 2, 3, 4, 5, 6, 7, 8};
  Pixels pixels;
  for (int i = 0; i < 16; ++i) pixels[i] = static_cast<std::uint32_t>(alphas[i]) << 24 | 0x336699u;
  Bytes16 bytes;
  EncodeDxt3Block(pixels.data(), bytes.data());
  // Row 0: values 1, 15, 0, 0 -> word 0x00F1.
  EXPECT_EQ(0xF1, bytes[0]);
  EXPECT_EQ(0x00, bytes[1]);
  Pixels out;
  DecodeDxt3Block(bytes.data(), out.data());
  const int want[16] = {17, 255, 0, 0, 17, 255, 136, 119, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(want[i], static_cast<int>(out[i] >> 24)) << "pixel " << i;
}

TEST(Dxt5Block, AlphaModesAndIndicesFollowTheBlocksAlphas) {
  struct Case {
    const char* name;
    std::vector<int> alphas;  // repeated to 16 pixels
    int alpha0, alpha1;
    std::vector<unsigned> indices;  // of the first alphas.size() pixels
    std::vector<int> decoded;
  } cases[] = {
      {"one alpha", {77}, 77, 77, {0}, {77}},
      {"only the extremes: eight steps 255 to 0", {0, 255}, 255, 0, {1, 0}, {0, 255}},
      {"inner alphas get the six steps",
       {0, 255, 100, 150, 200},
       100,
       200,
       {6, 7, 0, 4, 1},
       {0, 255, 100, 160, 200}},
      {"one inner alpha stays in eight steps", {0, 255, 128}, 255, 0, {1, 0, 4}, {0, 255, 145}},
      {"plain range rounds to the nearest step",
       {10, 80, 45, 20},
       80,
       10,
       {1, 0, 5, 7},
       {10, 80, 40, 20}},
  };
  // For 100 and 200 the six-step entries 2 to 5 are 120, 140, 160 and 180, so 150 ties and takes
  // index 4. For 80 and 10 the entries 2 to 5 are 70, 60, 50 and 40, so 45 ties and takes index 5.
  // Both ties go to the higher index.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels pixels;
    for (int i = 0; i < 16; ++i)
      pixels[i] = static_cast<std::uint32_t>(c.alphas[i % c.alphas.size()]) << 24 | 0x00808080u;
    Bytes16 bytes;
    EncodeDxt5Block(pixels.data(), bytes.data());
    EXPECT_EQ(c.alpha0, bytes[0]);
    EXPECT_EQ(c.alpha1, bytes[1]);
    // Equal endpoints leave nothing to choose, so all six index bytes must be zero.
    if (c.alpha0 == c.alpha1) {
      for (int b = 2; b < 8; ++b) EXPECT_EQ(0, bytes[b]);
    }
    Pixels out;
    DecodeDxt5Block(bytes.data(), out.data());
    for (std::size_t i = 0; i < c.indices.size(); ++i) {
      EXPECT_EQ(c.indices[i], Dxt5Index(bytes, static_cast<int>(i))) << "pixel " << i;
      EXPECT_EQ(c.decoded[i], static_cast<int>(out[i] >> 24)) << "pixel " << i;
    }
  }
}

// Entry 2 of the eight-step form is (6*alpha0 + alpha1)/7 truncated, so 255 and 0 give 218. The
// six-step form uses fifths (255/5 = 51) and ends with 0 and 255, and equal endpoints take that
// form.
TEST(Dxt5Block, AlphaPalettesOfBothModes) {
  struct Case {
    std::uint8_t alpha0, alpha1;
    std::array<std::uint8_t, 8> palette;
  } cases[] = {
      {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
      {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
      {7, 7, {7, 7, 7, 7, 7, 7, 0, 255}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 8> palette;
    BuildAlphaPalette(c.alpha0, c.alpha1, palette.data());
    EXPECT_EQ(c.palette, palette) << int(c.alpha0) << " / " << int(c.alpha1);
  }
}

// Blocks a and b share their colours but differ in alpha, so bytes 8 to 15 must match each other
// and also match the opaque colour encoding of a.
TEST(AlphaBlocks, ColourHalfIgnoresAlphaAndDecodesLikeTheColourBlock) {
  Pixels a, b;
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t rgb = static_cast<std::uint32_t>(i * 0x0F0B07);
    a[i] = 0xFF000000u | rgb;
    b[i] = static_cast<std::uint32_t>(i * 16) << 24 | rgb;
  }
  for (auto encode : {EncodeDxt3Block, EncodeDxt5Block}) {
    Bytes16 ba, bb;
    encode(a.data(), ba.data());
    encode(b.data(), bb.data());
    EXPECT_TRUE(std::equal(ba.begin() + 8, ba.end(), bb.begin() + 8));
    ColorBlock opaque;
    EncodeOpaqueColorBlock(a.data(), &opaque);
    std::array<std::uint8_t, 8> want;
    StoreColorBlock(opaque, want.data());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), ba.begin() + 8));
  }
  // A three-colour block's index 3 is black with the alpha half's alpha.
  Bytes16 bytes{};
  bytes[0] = 0xFF;  // explicit alpha 15 for pixel 0
  // Colour0 0 below colour1 0xFFFF selects the three-colour palette, and the index word 3 puts
  // only pixel 0 on entry 3.
  StoreColorBlock({0x0000, 0xFFFF, 3}, bytes.data() + 8);
  Pixels out;
  DecodeDxt3Block(bytes.data(), out.data());
  EXPECT_EQ(0xFF000000u, out[0]);
}

// Even blocks step evenly from a random base, odd blocks are noise, and each batch result must
// equal the single-block result at offset 16*k.
TEST(AlphaBlockBatch, MatchesTheSingleBlockEncodersBitForBit) {
  constexpr std::uint32_t kSeed = 77;
  constexpr std::size_t kBlocks = 3000;
  std::mt19937 rng(kSeed);
  std::vector<std::uint32_t> pixels(16 * kBlocks);
  for (std::size_t k = 0; k < kBlocks; ++k) {
    const std::uint32_t base = rng();
    for (int i = 0; i < 16; ++i)
      pixels[16 * k + i] = (k % 2) ? rng() : base + static_cast<std::uint32_t>(i * 0x03050201);
  }
  std::vector<std::uint8_t> dxt3(16 * kBlocks), dxt5(16 * kBlocks);
  EncodeDxt3Blocks(pixels.data(), kBlocks, dxt3.data());
  EncodeDxt5Blocks(pixels.data(), kBlocks, dxt5.data());
  for (std::size_t k = 0; k < kBlocks; ++k) {
    Bytes16 want3, want5;
    EncodeDxt3Block(pixels.data() + 16 * k, want3.data());
    EncodeDxt5Block(pixels.data() + 16 * k, want5.data());
    ASSERT_TRUE(
        std::equal(want3.begin(), want3.end(), dxt3.begin() + static_cast<std::ptrdiff_t>(16 * k)))
        << "DXT3 block " << k;
    ASSERT_TRUE(
        std::equal(want5.begin(), want5.end(), dxt5.begin() + static_cast<std::ptrdiff_t>(16 * k)))
        << "DXT5 block " << k;
  }
}

}  // namespace
