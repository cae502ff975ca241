/*
 * Tests the 8-byte colour block used by DXT1 and as the colour half of DXT3 and DXT5. It covers
 * 565 packing and expansion, the palettes chosen by endpoint order, transparency from the alpha
 * threshold or a colour key, clipping of an endpoint segment, and agreement of the batch encoders
 * with the single-block ones. Worked cases pin exact bytes, and random blocks from RandomBlock
 * check the rules that must hold for any input.
 */
#include "surface/dxt_color_block.h"
#include "tests/support/sweep_seeds.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Pixels = std::array<std::uint32_t, 16>;
using Bytes8 = std::array<std::uint8_t, 8>;

// Pixels 0 to 7 (rows 0 and 1) take the first value, pixels 8 to 15 the second.
Pixels Fill(std::uint32_t first8, std::uint32_t last8) {
  Pixels p;
  for (int i = 0; i < 16; ++i) p[i] = i < 8 ? first8 : last8;
  return p;
}

Pixels Alternate(std::uint32_t even, std::uint32_t odd) {
  Pixels p;
  for (int i = 0; i < 16; ++i) p[i] = i % 2 ? odd : even;
  return p;
}

Bytes8 EncodeDxt1(Pixels pixels) {
  Bytes8 out;
  EncodeDxt1Block(pixels.data(), out.data());
  return out;
}

Pixels DecodeDxt1(const Bytes8& bytes) {
  Pixels out;
  DecodeDxt1Block(bytes.data(), out.data());
  return out;
}

struct Dxt1Case {
  const char* name;
  Pixels pixels;
  Bytes8 bytes;
  Pixels decoded;
};

TEST(Dxt1Block, WorkedBlocksGiveTheirExactBytesAndDecodings) {
  const std::uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
  Pixels halfBlackHalfKeyed = Fill(black, 0x00123456);
  Pixels greyHalfTransparent = Alternate(0xFF696969, 0xFF6A6A6A);
  for (int i = 8; i < 16; ++i) greyHalfTransparent[i] = 0x7FFFFFFF;
  // Bytes are colour0 and colour1 low byte first, then one index byte per row with pixel 0 in the
  // low two bits. R 255, G 128, B 7 pack to 0xFC00, and G 32 expands back to 0x82. Both 0x69 and
  // 0x6A pack to 0x6B4D, which expands to 0x6B, 0x69, 0x6B. Index byte 0x55 means index 1 and 0xFF
  // means index 3, which is transparent when colour0 is not above colour1.
  const Dxt1Case cases[] = {
      {"all transparent",
       Fill(0x00FFFFFF, 0x00000000),
       {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       Fill(0, 0)},
      {"one colour rounds down per channel",
       Fill(0xFFFF8007, 0xFFFF8007),
       {0x00, 0xFC, 0x00, 0xFC, 0, 0, 0, 0},
       Fill(0xFFFF8200, 0xFFFF8200)},
      {"white over black",
       Fill(white, black),
       {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x55, 0x55},
       Fill(white, black)},
      {"black with a transparent half takes key 1",
       halfBlackHalfKeyed,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF},
       Fill(black, 0)},
      {"two greys of one 565 value re-encode flat",
       Alternate(0xFF696969, 0xFF6A6A6A),
       {0x4D, 0x6B, 0x4D, 0x6B, 0, 0, 0, 0},
       Fill(0xFF6B696B, 0xFF6B696B)},
      {"two greys with transparency keep their endpoints",
       greyHalfTransparent,
       {0x4D, 0x6B, 0x4D, 0x6B, 0x00, 0x00, 0xFF, 0xFF},
       Fill(0xFF6B696B, 0)},
  };
  for (const Dxt1Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes8 bytes = EncodeDxt1(c.pixels);
    EXPECT_EQ(c.bytes, bytes);
    EXPECT_EQ(c.decoded, DecodeDxt1(c.bytes));
  }
}

// Alpha 128 or more decodes as opaque 255; alpha 127 or less decodes as transparent black.
TEST(Dxt1Block, AlphaOf128IsOpaqueAnd127Transparent) {
  Pixels pixels = Fill(0x80FF0000, 0x80FF0000);
  EXPECT_EQ(Fill(0xFFFF0000, 0xFFFF0000), DecodeDxt1(EncodeDxt1(pixels)));
  pixels[5] = 0x7FFF0000;
  Pixels expected = Fill(0xFFFF0000, 0xFFFF0000);
  expected[5] = 0;
  EXPECT_EQ(expected, DecodeDxt1(EncodeDxt1(pixels)));
}

// When colour0 is above colour1, entry 2 is 2/3 colour0 plus 1/3 colour1, so red and blue give
// 0xAA and 0x55, and entry 3 is the reverse. Otherwise entry 2 is the midpoint (255/2 truncates to
// 0x7F) and entry 3 is 0.
TEST(ColorBlock, DecodedPaletteFollowsTheEndpointOrder) {
  struct Case {
    std::uint16_t color0, color1;
    std::uint32_t third, fourth;
  } cases[] = {
      {0xF800, 0x001F, 0xFFAA0055, 0xFF5500AA},  // four colours: 2/3 and 1/3 points
      {0x001F, 0xF800, 0xFF7F007F, 0x00000000},  // three colours: midpoint, transparent black
      {0x1234, 0x1234, 0, 0},                    // equal endpoints: three colours as well
  };
  for (const Case& c : cases) {
    Pixels out;
    DecodeColorBlock({c.color0, c.color1, 0xE4E4E4E4u}, out.data());  // indices 0,1,2,3 per row
    const std::uint32_t e0 = 0xFF000000u | ExpandRgb565(c.color0);
    const std::uint32_t e1 = 0xFF000000u | ExpandRgb565(c.color1);
    EXPECT_EQ(e0, out[0]);
    EXPECT_EQ(e1, out[1]);
    if (c.color0 != c.color1) {
      EXPECT_EQ(c.third, out[2]);
      EXPECT_EQ(c.fourth, out[3]);
    } else {
      EXPECT_EQ(e0, out[2]);
      EXPECT_EQ(0u, out[3]);
    }
  }
}

// Packing keeps the top 5, 6 and 5 bits, and expansion repeats a channel's top bits into its low
// bits, so green 32 becomes 130.
TEST(Rgb565, PackTruncatesAndExpandReplicatesBits) {
  EXPECT_EQ(0xFC00, PackRgb565(255, 128, 7));
  EXPECT_EQ(0x0000, PackRgb565(7, 3, 7));
  EXPECT_EQ(0xFFFF, PackRgb565(248, 252, 248));
  EXPECT_EQ(0x00FF8200u, ExpandRgb565(0xFC00));
  EXPECT_EQ(0x00FFFFFFu, ExpandRgb565(0xFFFF));
  // Every stored colour survives expansion and packing again.
  for (unsigned c = 0; c < 65536; ++c) {
    const std::uint32_t e = ExpandRgb565(static_cast<std::uint16_t>(c));
    ASSERT_EQ(c, PackRgb565(e >> 16, (e >> 8) & 0xFF, e & 0xFF));
  }
}

// The cases bound channel 0 by 0 and wb and channel 1 by 0 and wg. An endpoint beyond a bound
// slides along the segment to it: blue going from -0.01 to 0.03 crosses 0 a quarter of the way, so
// green becomes 0.2 + 0.25 * 0.4 = 0.3.
TEST(ClipSegmentToBox, CutsOnlyTheEndpointOutsideEachBound) {
  const float wb = 0.0820f, wg = 0.6094f;
  struct Case {
    const char* name;
    std::array<float, 3> e0, e1, want0, want1;
  } cases[] = {
      {"e0 below zero in blue",
       {-0.01f, 0.2f, 0.1f},
       {0.03f, 0.6f, 0.1f},
       {0.0f, 0.3f, 0.1f},
       {0.03f, 0.6f, 0.1f}},
      {"e1 above the green weight",
       {0.0f, 0.2f, 0.1f},
       {0.08f, 1.0f, 0.3f},
       {0.0f, 0.2f, 0.1f},
       {0.0f + 0.08f * (wg - 0.2f) / 0.8f, wg, 0.1f + 0.2f * (wg - 0.2f) / 0.8f}},
      {"both beyond the same bound stay",
       {-0.01f, 0.2f, 0.1f},
       {-0.02f, 0.3f, 0.2f},
       {-0.01f, 0.2f, 0.1f},
       {-0.02f, 0.3f, 0.2f}},
      {"inside the box stays",
       {0.0f, 0.0f, 0.0f},
       {wb, wg, 0.3f},
       {0.0f, 0.0f, 0.0f},
       {wb, wg, 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e0 = c.e0, e1 = c.e1;
    ClipSegmentToBox(e0.data(), e1.data());
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(c.want0[j], e0[j], 1e-6f) << "e0 channel " << j;
      EXPECT_NEAR(c.want1[j], e1[j], 1e-6f) << "e1 channel " << j;
    }
  }
}

// The key is inclusive per channel. 0xC0C0C0 lies inside, because green equals both bounds, while
// 0xC0C0C4 is one above the blue limit 0xC3. All of pixels 8 to 15 have alpha 0, yet only the
// keyed ones decode to 0.
TEST(ColorBlock, KeyRangeKeysEveryChannelInclusivelyAndIgnoresAlpha) {
  Pixels pixels = Fill(0xFF102030, 0x00C0C0C0);
  pixels[15] = 0x00C0C0C4;  // just above the range in blue: opaque
  ColorBlock block;
  EncodeColorBlock(pixels.data(), &block, 0x00B0C0B0, 0x00D0C0C3);
  Pixels out;
  DecodeColorBlock(block, out.data());
  EXPECT_LE(block.color0, block.color1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i >= 8 && i < 15, out[i] == 0) << "pixel " << i;
}

// Blocks of the kinds a real image has: noise, smooth ramps, two or three
// colours, near-flat areas, each sometimes with transparent pixels; and the
// degenerate ones: one colour, one opaque colour among transparent pixels of
// any colour (a scatter of zero), one pixel a single step away.
Pixels RandomBlock(std::mt19937& rng) {
  Pixels p;
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 7), small(0, 3);
  // Kinds 0 to 4 are noise, a per-byte ramp, two colours, three colours, and small steps from a.
  // Kinds 5 and 6 are flat a, and kind 7 flips the low bit of pixel 5.
  const int k = kind(rng);
  const std::uint32_t a = rng(), b = rng(), c = rng();
  for (int i = 0; i < 16; ++i) {
    std::uint32_t v;
    switch (k) {
      case 0:
        v = rng();
        break;
      case 1: {  // ramp from a to b
        v = 0;
        for (int s = 0; s < 32; s += 8) {
          const int x = (a >> s) & 0xFF, y = (b >> s) & 0xFF;
          v |= static_cast<std::uint32_t>(x + (y - x) * i / 15) << s;
        }
        break;
      }
      case 2:
        v = i % 3 == 0 ? a : b;
        break;
      case 3:
        v = (i * 7) % 3 == 0 ? a : ((i * 5) % 3 == 1 ? b : c);
        break;
      case 4:
        v = a ^ static_cast<std::uint32_t>(small(rng) * 0x010101);
        break;
      case 7:
        v = i == 5 ? a ^ 1u : a;
        break;
      default:
        v = a;
        break;
    }
    // Mostly opaque, sometimes a few transparent pixels.
    if (small(rng) != 0 || k == 5) {
      v |= 0x80000000u;
    } else if (k == 6) {
      v = rng() & 0x7FFFFFFFu;
    }
    p[i] = v;
  }
  return p;
}

// A pixel must decode to 0 exactly when its alpha is below 128. Colour0 must be at most colour1
// when any pixel is transparent and at least colour1 otherwise; equal endpoints pass both checks.
TEST(Dxt1Block, EndpointOrderTellsWhetherABlockHasTransparency) {
  std::mt19937 rng(1234);
  for (int n = 0; n < 3000; ++n) {
    const Pixels pixels = RandomBlock(rng);
    const Bytes8 bytes = EncodeDxt1(pixels);
    const ColorBlock block = LoadColorBlock(bytes.data());
    const Pixels decoded = DecodeDxt1(bytes);
    bool anyTransparent = false;
    for (int i = 0; i < 16; ++i) {
      const bool transparent = pixels[i] < 0x80000000u;
      anyTransparent = anyTransparent || transparent;
      ASSERT_EQ(transparent, decoded[i] == 0) << "block " << n << " pixel " << i;
    }
    if (anyTransparent)
      ASSERT_LE(block.color0, block.color1) << "block " << n;
    else
      ASSERT_GE(block.color0, block.color1) << "block " << n;
  }
}

// Four palette entries over a red ramp 150 wide leave up to a sixth of the
// range (25) between a pixel and its entry, plus the 5-bit truncation of the
// endpoints; a wrong axis or index order lands far outside that.
TEST(Dxt1Block, SmoothRampDecodesCloseToItself) {
  Pixels pixels;
  for (int i = 0; i < 16; ++i) {
    // Red runs from 40 to 190, green falls from 180 to 105 and blue rises from 13 to 63, so all
    // three channels move together along one line.
    const std::uint32_t v = static_cast<std::uint32_t>(40 + 10 * i);
    pixels[i] = 0xFF000000u | v << 16 | (200 - v / 2) << 8 | (v / 3);
  }
  const Pixels decoded = DecodeDxt1(EncodeDxt1(pixels));
  for (int i = 0; i < 16; ++i)
    for (int s = 0; s < 24; s += 8)
      EXPECT_NEAR(static_cast<int>((pixels[i] >> s) & 0xFF),
                  static_cast<int>((decoded[i] >> s) & 0xFF), 32)
          << "pixel " << i << " shift " << s;
}

// The batch encoders must reproduce the single-block encoders bit for bit,
// over 20 seeds of 1000 random blocks each. A failure names the seed and the
// block; KALETH_TEST_SEED reruns that seed alone.
TEST(ColorBlockBatch, MatchesTheSingleBlockEncodersBitForBit) {
  constexpr std::size_t kBlocks = 1000;
  for (std::uint32_t seed : test_support::SweepSeeds(20261212, 20261231)) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> pixels(16 * kBlocks);
    for (std::size_t k = 0; k < kBlocks; ++k) {
      const Pixels p = RandomBlock(rng);
      std::copy(p.begin(), p.end(), pixels.begin() + static_cast<std::ptrdiff_t>(16 * k));
    }
    const std::vector<std::uint32_t> original = pixels;
    std::vector<std::uint8_t> dxt1(8 * kBlocks), opaque(16 * kBlocks);
    // The last argument is the byte step between output blocks: 8 packs DXT1 blocks tightly, while
    // 16 leaves an 8-byte gap of which only the first 8 bytes of each step are checked.
    EncodeDxt1Blocks(pixels.data(), kBlocks, dxt1.data(), 8);
    EncodeOpaqueColorBlocks(pixels.data(), kBlocks, opaque.data(), 16);
    ASSERT_EQ(original, pixels) << "the batch encoders leave their input alone";
    for (std::size_t k = 0; k < kBlocks; ++k) {
      Pixels p;
      std::copy(original.begin() + static_cast<std::ptrdiff_t>(16 * k),
                original.begin() + static_cast<std::ptrdiff_t>(16 * k + 16), p.begin());
      const Bytes8 want = EncodeDxt1(p);
      ASSERT_TRUE(
          std::equal(want.begin(), want.end(), dxt1.begin() + static_cast<std::ptrdiff_t>(8 * k)))
          << "DXT1, seed " << seed << " block " << k;
      ColorBlock block;
      EncodeOpaqueColorBlock(p.data(), &block);
      Bytes8 wantOpaque;
      StoreColorBlock(block, wantOpaque.data());
      ASSERT_TRUE(std::equal(wantOpaque.begin(), wantOpaque.end(),
                             opaque.begin() + static_cast<std::ptrdiff_t>(16 * k)))
          << "opaque, seed " << seed << " block " << k;
    }
  }
}

}  // namespace
