/*
 * Tests the per-format pixel codecs that CreatePixelCodec builds: format table lookup, factory
 * choice and refusal, reading stored words as Color4 floats, and writing floats back with
 * rounding, dither, clamping, palettes and colour keys. Helpers wrap a one-pixel TestImage and
 * read or write it through a codec, with ReadRow and WriteRow taking box row, box slice and a row
 * of Color4. Round trips cover every stored pixel of the narrow formats. The fast row loops must
 * match CreateReferencePixelCodec bit for bit.
 */
#include "surface/pixel_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/surface/image_fixture.h"

namespace {

// Reciprocals of the largest 2-, 3-, 4-, 5-, 6- and 8-bit field values, so n * Ck is what an
// unsigned field holding n reads as.
constexpr float C2 = 1.0f / 3.0f, C3 = 1.0f / 7.0f, C4 = 1.0f / 15.0f, C5 = 1.0f / 31.0f,
                C6 = 1.0f / 63.0f, C8 = 1.0f / 255.0f;

// Entry i holds i, 255 - i, (i * 7) & 0xFF and i ^ 0x5A, so neighbouring entries differ in every
// field. Entry 5, for example, is 5, 250, 35, 95.
std::vector<PALETTEENTRY> DistinctPalette() {
  std::vector<PALETTEENTRY> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i),
                  static_cast<BYTE>((i * 7) & 0xFF), static_cast<BYTE>(i ^ 0x5A)};
  }
  return palette;
}

// A null codec records a non-fatal failure but is still returned.
std::unique_ptr<PixelCodec> CodecFor(TestImage& image) {
  auto codec = CreatePixelCodec(image.Desc());
  EXPECT_NE(codec, nullptr) << "format " << image.format;
  return codec;
}

Color4 ReadOne(TestImage& image) {
  // Pre-filled with -9 so that a channel the reader never sets cannot pass by chance.
  Color4 out{-9, -9, -9, -9};
  CodecFor(image)->ReadRow(0, 0, &out);
  return out;
}

// Dither is set on the description before the codec is built, which is when the codec takes it.
// Returns the raw stored word.
DWORD WriteOne(DWORD format, UINT bytes, Color4 value, bool dither = false) {
  TestImage image(format, bytes, 1, 1);
  ImageDesc desc = image.Desc();
  desc.dither = dither;
  CreatePixelCodec(desc)->WriteRow(0, 0, &value);
  return image.Get(0, 0);
}

// Exact float comparison: expected values are built from the same products the codecs are expected
// to produce.
void ExpectColor(const Color4& actual, const Color4& expected, const std::string& what) {
  EXPECT_EQ(actual.r, expected.r) << what;
  EXPECT_EQ(actual.g, expected.g) << what;
  EXPECT_EQ(actual.b, expected.b) << what;
  EXPECT_EQ(actual.a, expected.a) << what;
}

// ---------------------------------------------------------------------------

TEST(PixelFormatTest, FindsListedRowsAndFallsBackToTheDefault) {
  // Pins YUY2 to its row in PixelFormatTable.
  EXPECT_EQ(&FindPixelFormat(D3DFMT_YUY2), &PixelFormatTable[23]);
  EXPECT_EQ(FindPixelFormat(D3DFMT_P8).formatClass, FORMAT_CLASS_PALETTE);
  EXPECT_EQ(FindPixelFormat(D3DFMT_A4L4).formatClass, FORMAT_CLASS_LUMINANCE);
  EXPECT_EQ(FindPixelFormat(D3DFMT_W11V11U10).formatClass, FORMAT_CLASS_SIGNED);
  // Unknown formats, D3DFMT_D16 among them, get the default row: not known, RGB class, 32 bits.
  for (DWORD unknown : {0u, static_cast<DWORD>(D3DFMT_D16), 0xFFFFFFFFu}) {
    const PixelFormatInfo& row = FindPixelFormat(unknown);
    EXPECT_EQ(row.known, 0u);
    EXPECT_EQ(row.formatClass, FORMAT_CLASS_RGB);
    EXPECT_EQ(row.bitsPerPixel, 32u);
  }
  // Each listed format must find its own row, which fails if a format appears twice in the table.
  for (const PixelFormatInfo& row : PixelFormatTable) EXPECT_EQ(&FindPixelFormat(row.format), &row);
}

// A 3x2 image, so rowBytes must be 3 times the pixel size.
TEST(PixelCodecTest, FactoryBuildsPerPixelCodecsAndRefusesUnknownFormats) {
  struct Case {
    DWORD format;
    UINT bytes;
    DWORD kind;
    bool palette;
  };
  const Case cases[] = {
      {D3DFMT_R8G8B8, 3, CODEC_KIND_COLOR, false},
      {D3DFMT_A8R8G8B8, 4, CODEC_KIND_COLOR, false},
      {D3DFMT_R5G6B5, 2, CODEC_KIND_COLOR, false},
      {D3DFMT_A8L8, 2, CODEC_KIND_COLOR, false},
      {D3DFMT_L8, 1, CODEC_KIND_COLOR, false},
      {D3DFMT_P8, 1, CODEC_KIND_COLOR, true},
      {D3DFMT_A8P8, 2, CODEC_KIND_COLOR, true},
      {D3DFMT_V8U8, 2, CODEC_KIND_SIGNED, false},
      {D3DFMT_W11V11U10, 4, CODEC_KIND_SIGNED, false},
  };
  for (const Case& c : cases) {
    TestImage image(c.format, c.bytes, 3, 2);
    auto codec = CodecFor(image);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->kind, c.kind) << c.format;
    EXPECT_EQ(codec->hasPalette, c.palette) << c.format;
    EXPECT_TRUE(codec->addressable);
    EXPECT_EQ(codec->bytesPerPixel, c.bytes);
    EXPECT_EQ(codec->rowBytes, 3 * c.bytes);
  }
  // Zero, a depth format and an index format all give no codec.
  for (DWORD format : {0u, static_cast<DWORD>(D3DFMT_D16), static_cast<DWORD>(D3DFMT_INDEX16)}) {
    TestImage image(format, 4, 1, 1);
    EXPECT_EQ(CreatePixelCodec(image.Desc()), nullptr) << format;
  }
}

// Hand-worked pixels: the stored word and the Color4 it reads as.
TEST(PixelCodecTest, ReadsEveryFormatByItsFieldRules) {
  // Signed fields read as their two's-complement value over 2^(bits-1), so the most negative
  // reaches -1 and the most positive stays short of 1. V8U8 0x80FF gives U = -1/128 and V =
  // -128/128 = -1. Luminance in L6V5U5 and X8L8V8U8 reads into a. In A4R4G4B4, 0x1234 reads alpha
  // 1 and red, green, blue 2, 3, 4 in fifteenths.
  struct Case {
    DWORD format;
    UINT bytes;
    DWORD word;
    Color4 expected;
  };
  // clang-format off
  const Case cases[] = {
      {D3DFMT_R8G8B8,     3, 0x302010,   {0x30 * C8, 0x20 * C8, 0x10 * C8, 1.0f}},  // bytes B, G, R
      {D3DFMT_A8R8G8B8,   4, 0x80FF4000, {1.0f, 64 * C8, 0.0f, 128 * C8}},
      {D3DFMT_X8R8G8B8,   4, 0x12FF0000, {1.0f, 0.0f, 0.0f, 1.0f}},
      {D3DFMT_R5G6B5,     2, 0xF81F,     {1.0f, 0.0f, 1.0f, 1.0f}},
      {D3DFMT_R5G6B5,     2, (15 << 11) | (31 << 5) | 15, {0.48387095f, 0.49206352f, 0.48387095f, 1.0f}},
      {D3DFMT_X1R5G5B5,   2, 0x8000 | (31 << 10) | (1 << 5), {1.0f, C5, 0.0f, 1.0f}},
      {D3DFMT_A1R5G5B5,   2, 0x8000 | 31, {0.0f, 0.0f, 1.0f, 1.0f}},
      {D3DFMT_A1R5G5B5,   2, 0x7FFF,     {1.0f, 1.0f, 1.0f, 0.0f}},
      {D3DFMT_A4R4G4B4,   2, 0x1234,     {2 * C4, 3 * C4, 4 * C4, 1 * C4}},
      {D3DFMT_X4R4G4B4,   2, 0xF00F,     {0.0f, 0.0f, 1.0f, 1.0f}},
      {D3DFMT_R3G3B2,     1, 0x49,       {2 * C3, 2 * C3, 1 * C2, 1.0f}},
      {D3DFMT_A8R3G3B2,   2, 0x80E3,     {1.0f, 0.0f, 1.0f, 128 * C8}},
      {D3DFMT_A8,         1, 0x40,       {1.0f, 1.0f, 1.0f, 64 * C8}},
      {D3DFMT_L8,         1, 0x80,       {128 * C8, 128 * C8, 128 * C8, 1.0f}},
      {D3DFMT_A8L8,       2, 0x4080,     {128 * C8, 128 * C8, 128 * C8, 64 * C8}},
      {D3DFMT_A4L4,       1, 0x3C,       {12 * C4, 12 * C4, 12 * C4, 3 * C4}},
      {D3DFMT_V8U8,       2, 0x80FF,     {-0.0078125f, -1.0f, 0.0f, 1.0f}},
      {D3DFMT_L6V5U5,     2, (63 << 10) | (0x10 << 5) | 0x0F, {15.0f / 16, -1.0f, 0.0f, 1.0f}},
      {D3DFMT_L6V5U5,     2, (1 << 10),  {0.0f, 0.0f, 0.0f, C6}},
      {D3DFMT_X8L8V8U8,   4, 0xFF807F01, {1.0f / 128, 127.0f / 128, 0.0f, 128 * C8}},
      {D3DFMT_Q8W8V8U8,   4, 0x80FF0102, {2.0f / 128, 1.0f / 128, -1.0f / 128, -1.0f}},
      {D3DFMT_V16U16,     4, 0x8000FFFF, {-1.0f / 32768, -1.0f, 0.0f, 1.0f}},
      {D3DFMT_W11V11U10,  4, (0x3FFu << 21) | (0x400u << 10) | 0x1FF, {511.0f / 512, -1.0f, 1023.0f / 1024, 1.0f}},
  };
  // clang-format on

  for (const Case& c : cases) {
    TestImage image(c.format, c.bytes, 1, 1);
    image.Set(0, 0, c.word);
    ExpectColor(ReadOne(image), c.expected,
                "format " + std::to_string(c.format) + " word " + std::to_string(c.word));
  }
}

// Full fields such as 1 bit, 3 bits or 8 bits must read as exactly 1.0f and not a float just below
// it.
TEST(PixelCodecTest, LargestUnsignedValueReadsAsExactlyOne) {
  for (unsigned bits = 1; bits <= 8; ++bits) {
    EXPECT_EQ(static_cast<float>((1u << bits) - 1) * UnsignedFieldScale(bits), 1.0f) << bits;
  }
}

TEST(PixelCodecTest, PaletteFormatsReadTheirEntries) {
  TestImage p8(D3DFMT_P8, 1, 1, 1);
  p8.palette = DistinctPalette();
  // Index 5 reads entry 5: 5, 250, 35 and 5 ^ 0x5A in 255ths.
  p8.Set(0, 0, 5);
  ExpectColor(ReadOne(p8), {5 * C8, 250 * C8, 35 * C8, (5 ^ 0x5A) * C8}, "P8");

  TestImage a8p8(D3DFMT_A8P8, 2, 1, 1);
  a8p8.palette = DistinctPalette();
  // The high byte 0x40 = 64 replaces the entry's own alpha; the low byte is the index.
  a8p8.Set(0, 0, 0x4005);
  ExpectColor(ReadOne(a8p8), {5 * C8, 250 * C8, 35 * C8, 64 * C8}, "A8P8");

  // Without a palette every entry is opaque white, and every write finds index 0.
  TestImage bare(D3DFMT_P8, 1, 4, 1);
  // Indices 1, 41, 81 and 121 all read as white when no palette is given.
  bare.Fill([](UINT x, UINT, UINT) { return 40 * x + 1; });
  auto codec = CodecFor(bare);
  Color4 row[4];
  codec->ReadRow(0, 0, row);
  for (const Color4& c : row) ExpectColor(c, {1, 1, 1, 1}, "P8 without palette");
  const Color4 colours[4] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}};
  codec->WriteRow(0, 0, colours);
  for (UINT x = 0; x < 4; ++x) EXPECT_EQ(bare.Get(x, 0), 0u);
}

TEST(PixelCodecTest, BoxOffsetsAddressTheFirstPixelOfTheBox) {
  TestImage image(D3DFMT_L8, 1, 8, 4, 2);
  image.Fill([](UINT x, UINT y, UINT z) { return 100 * z + 10 * y + x; });
  ImageDesc desc = image.Desc();
  // Box slice 1 only, columns 5 and 6, rows 2 and 3, so the codec reports 2x2x1.
  desc.box = {5, 2, 7, 4, 1, 2};
  auto codec = CreatePixelCodec(desc);
  EXPECT_EQ(codec->width, 2u);
  EXPECT_EQ(codec->height, 2u);
  EXPECT_EQ(codec->depth, 1u);
  Color4 row[2];
  // Box row 1 of box slice 0 is image row 3 of slice 1: 100 + 30 + 5 = 135.
  codec->ReadRow(1, 0, row);
  EXPECT_EQ(row[0].r, 135 * C8);  // slice 1, image row 3, column 5
  EXPECT_EQ(row[1].r, 136 * C8);
  const Color4 white[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
  codec->WriteRow(0, 0, white);
  EXPECT_EQ(image.Get(5, 2, 1), 255u);
  EXPECT_EQ(image.Get(6, 2, 1), 255u);
  // The neighbours 124 and 127 keep their filled values, so the write stayed inside the box.
  EXPECT_EQ(image.Get(4, 2, 1), 124u);
  EXPECT_EQ(image.Get(7, 2, 1), 127u);
}

// Every unsigned format: a stored pixel read and written back is the same
// pixel, with and without dither. X bits come back as 0. 8- and 16-bit
// formats are swept exhaustively, the wider ones with a fixed random sample.
TEST(PixelCodecTest, WriteAfterReadReproducesEveryStoredPixel) {
  struct Case {
    DWORD format;
    UINT bytes;
    // Masking with channelBits clears the X bits in the source, so a correct writer's output
    // equals the source word.
    DWORD channelBits;  // bits that carry a channel
  };
  const Case cases[] = {
      {D3DFMT_R8G8B8, 3, 0xFFFFFF},   {D3DFMT_A8R8G8B8, 4, 0xFFFFFFFF},
      {D3DFMT_X8R8G8B8, 4, 0xFFFFFF}, {D3DFMT_R5G6B5, 2, 0xFFFF},
      {D3DFMT_X1R5G5B5, 2, 0x7FFF},   {D3DFMT_A1R5G5B5, 2, 0xFFFF},
      {D3DFMT_A4R4G4B4, 2, 0xFFFF},   {D3DFMT_X4R4G4B4, 2, 0x0FFF},
      {D3DFMT_R3G3B2, 1, 0xFF},       {D3DFMT_A8R3G3B2, 2, 0xFFFF},
      {D3DFMT_A8, 1, 0xFF},           {D3DFMT_L8, 1, 0xFF},
      {D3DFMT_A8L8, 2, 0xFFFF},       {D3DFMT_A4L4, 1, 0xFF},
      {D3DFMT_P8, 1, 0xFF},           {D3DFMT_A8P8, 2, 0xFFFF},
  };
  for (const Case& c : cases) {
    // One-byte formats on 16x16 cover all 256 words; two-byte formats on 256x256 cover all 65536.
    const UINT side = c.bytes == 1 ? 16 : 256;  // 256 or 65536 pixels
    TestImage source(c.format, c.bytes, side, side);
    TestRandom random(c.format);
    source.Fill([&](UINT x, UINT y, UINT) {
      // For words of two bytes or fewer the position enumerates every word; wider formats use
      // random words.
      const DWORD value = c.bytes <= 2 ? y * side + x : random.Next();
      return value & c.channelBits;
    });
    // DistinctPalette gives every index its own entry, so the nearest-entry search can find the
    // index back.
    if (c.format == D3DFMT_P8 || c.format == D3DFMT_A8P8) source.palette = DistinctPalette();
    for (bool dither : {false, true}) {
      TestImage destination(c.format, c.bytes, side, side);
      destination.palette = source.palette;
      ImageDesc desc = destination.Desc();
      desc.dither = dither;
      auto reader = CodecFor(source);
      auto writer = CreatePixelCodec(desc);
      std::vector<Color4> row(side);
      int mismatches = 0;
      for (UINT y = 0; y < side; ++y) {
        reader->ReadRow(y, 0, row.data());
        writer->WriteRow(y, 0, row.data());
        for (UINT x = 0; x < side; ++x) {
          // Only the first three mismatches are printed; the total count is checked below.
          if (destination.Get(x, y) != source.Get(x, y) && ++mismatches <= 3) {
            ADD_FAILURE() << "format " << c.format << " dither " << dither << " pixel " << std::hex
                          << source.Get(x, y) << " became " << destination.Get(x, y);
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << "format " << c.format << " dither " << dither;
    }
  }
}

// Rewriting a signed pixel moves each negative field one step toward zero
// (the bias is added before truncation toward zero) and keeps the others.
TEST(PixelCodecTest, RewritingSignedFormatsMovesNegativeFieldsTowardZero) {
  // Field layout of each signed format, used to predict the rewritten word.
  struct SignedField {
    unsigned bits, shift;
    bool isSigned;
  };
  struct Case {
    DWORD format;
    UINT bytes;
    std::vector<SignedField> fields;
  };
  const Case cases[] = {
      {D3DFMT_V8U8, 2, {{8, 0, true}, {8, 8, true}}},
      {D3DFMT_L6V5U5, 2, {{5, 0, true}, {5, 5, true}, {6, 10, false}}},
      {D3DFMT_X8L8V8U8, 4, {{8, 0, true}, {8, 8, true}, {8, 16, false}}},
      {D3DFMT_Q8W8V8U8, 4, {{8, 0, true}, {8, 8, true}, {8, 16, true}, {8, 24, true}}},
      {D3DFMT_V16U16, 4, {{16, 0, true}, {16, 16, true}}},
      {D3DFMT_W11V11U10, 4, {{10, 0, true}, {11, 10, true}, {11, 21, true}}},
  };
  for (const Case& c : cases) {
    TestImage source(c.format, c.bytes, 256, 256);
    TestRandom random(c.format);
    // Two-byte formats are swept over all 65536 words, four-byte formats over random words.
    source.Fill([&](UINT x, UINT y, UINT) { return c.bytes == 2 ? y * 256 + x : random.Next(); });
    for (bool dither : {false, true}) {
      TestImage destination(c.format, c.bytes, 256, 256);
      ImageDesc desc = destination.Desc();
      desc.dither = dither;
      auto reader = CodecFor(source);
      auto writer = CreatePixelCodec(desc);
      std::vector<Color4> row(256);
      int mismatches = 0;
      for (UINT y = 0; y < 256; ++y) {
        reader->ReadRow(y, 0, row.data());
        writer->WriteRow(y, 0, row.data());
        for (UINT x = 0; x < 256; ++x) {
          const DWORD stored = source.Get(x, y);
          DWORD expected = 0;
          for (const SignedField& f : c.fields) {
            // Avoids 1u << 32, which is undefined.
            const DWORD mask = f.bits == 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1;
            DWORD value = (stored >> f.shift) & mask;
            // Top bit set means negative. For example an 8-bit 0x80 becomes 0x81, and 0xFF becomes
            // (0x100) & 0xFF = 0.
            if (f.isSigned && (value >> (f.bits - 1)) != 0)
              value = (value + 1) & mask;  // negative: one up
            expected |= value << f.shift;
          }
          if (destination.Get(x, y) != expected && ++mismatches <= 3) {
            ADD_FAILURE() << "format " << c.format << std::hex << " pixel " << stored << " became "
                          << destination.Get(x, y) << " expected " << expected;
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << "format " << c.format << " dither " << dither;
    }
  }
}

// Values outside a field's range are clamped to it instead of spilling into
// the neighbouring fields.
TEST(PixelCodecTest, WritersClampEveryFieldToItsRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    DWORD format;
    UINT bytes;
    Color4 value;
    DWORD expected;
  };
  // NaN stores 0 and the infinities store the ends of the range, so {inf, -inf, nan, 0} becomes
  // 0x00FF0000. Signed fields clamp to their largest and smallest values: V8U8 {1.5, -1.5} stores
  // U = 0x7F and V = 0x80. A values above 1 in A1R5G5B5 only set the one alpha bit.
  const Case cases[] = {
      {D3DFMT_R5G6B5, 2, {1.5f, -0.5f, 2.0f, 1.0f}, 0xF81F},
      {D3DFMT_A8R8G8B8, 4, {-1.0f, 2.0f, 0.5f, 1.25f}, 0xFF00FF80},
      {D3DFMT_A8R8G8B8, 4, {inf, -inf, nan, 0.0f}, 0x00FF0000},
      {D3DFMT_A4R4G4B4, 2, {1.01f, 1.01f, 1.01f, -0.2f}, 0x0FFF},
      {D3DFMT_A1R5G5B5, 2, {0.0f, 0.0f, 0.0f, 7.0f}, 0x8000},
      {D3DFMT_L8, 1, {3.0f, 3.0f, 3.0f, 1.0f}, 0xFF},
      {D3DFMT_A8L8, 2, {-1.0f, -1.0f, -1.0f, 5.0f}, 0xFF00},
      {D3DFMT_V8U8, 2, {1.5f, -1.5f, 0.0f, 0.0f}, 0x807F},
      // The largest V16U16 values written into V8U8 would reach 128.
      {D3DFMT_V8U8, 2, {32767.0f / 32768, 32767.0f / 32768, 0.0f, 0.0f}, 0x7F7F},
      {D3DFMT_L6V5U5, 2, {-2.0f, 2.0f, 0.0f, 2.0f}, (63u << 10) | (15u << 5) | 0x10},
      {D3DFMT_X8L8V8U8, 4, {2.0f, -2.0f, 0.0f, -1.0f}, 0x0000807F},
      {D3DFMT_Q8W8V8U8, 4, {-3.0f, 3.0f, -3.0f, 3.0f}, 0x7F807F80},
      {D3DFMT_V16U16, 4, {-1.5f, 1.5f, 0.0f, 0.0f}, 0x7FFF8000},
      {D3DFMT_W11V11U10, 4, {2.0f, -2.0f, 2.0f, 0.0f}, (0x3FFu << 21) | (0x400u << 10) | 0x1FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteOne(c.format, c.bytes, c.value), c.expected) << "format " << c.format;
  }
}

TEST(PixelCodecTest, WritersRoundWithTheHalfBias) {
  struct Case {
    DWORD format;
    UINT bytes;
    Color4 value;
    DWORD expected;
  };
  // R5G6B5 at 0.5: 0.5 * 31 + 0.5 = 16 and 0.5 * 63 + 0.5 = 32. Luma of red in L8: 0.2126 * 255 +
  // 0.5 = 54.7, which truncates to 54. In A4L4: 0.2126 * 15 + 0.5 = 3.7, which gives 3.
  const Case cases[] = {
      {D3DFMT_R5G6B5, 2, {0.5f, 0.5f, 0.5f, 1.0f}, (16u << 11) | (32u << 5) | 16u},
      {D3DFMT_A1R5G5B5, 2, {0, 0, 0, 0.5f}, 0x8000},
      {D3DFMT_A1R5G5B5, 2, {0, 0, 0, 0.49f}, 0x0000},
      // BT.709 luma of pure red, green, blue and white.
      {D3DFMT_L8, 1, {1, 0, 0, 1}, 54},
      {D3DFMT_L8, 1, {0, 1, 0, 1}, 182},
      {D3DFMT_L8, 1, {0, 0, 1, 1}, 18},
      {D3DFMT_L8, 1, {1, 1, 1, 1}, 255},
      {D3DFMT_A4L4, 1, {1, 0, 0, 0}, 3},
      {D3DFMT_A4L4, 1, {0, 1, 0, 0}, 11},
      {D3DFMT_A4L4, 1, {0, 0, 1, 0}, 1},
      {D3DFMT_A4L4, 1, {1, 1, 1, 0}, 15},
      {D3DFMT_R8G8B8, 3, {1.0f, 0.5f, 0.0f, 0.0f}, 0xFF8000},
      {D3DFMT_X8R8G8B8, 4, {0.0f, 0.0f, 1.0f, 0.0f}, 0x000000FF},
      {D3DFMT_A8, 1, {0.0f, 0.0f, 0.0f, 0.25f}, 64},
      // -64 + 0.5 truncates toward zero: -63.
      {D3DFMT_V8U8, 2, {-0.5f, 0.25f, 0.0f, 0.0f}, 0x20C1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteOne(c.format, c.bytes, c.value), c.expected) << "format " << c.format;
  }
}

TEST(PixelCodecTest, BiasTablesHoldEachPatternRowTwice) {
  std::vector<bool> seen(32, false);
  for (int row = 0; row < 4; ++row) {
    for (int i = 0; i < 4; ++i) {
      // Each row of eight entries is its first four repeated.
      EXPECT_EQ(DitherBiasTable[row * 8 + i], DitherBiasTable[row * 8 + i + 4]);
      EXPECT_EQ(HalfBiasTable[row * 8 + i], 0.5f);
      const float units = DitherBiasTable[row * 8 + i] * 32.0f;
      ASSERT_EQ(units, std::floor(units));
      const int k = static_cast<int>(units);
      // The 16 checked entries must be 16 distinct odd values below 32, so each of 1/32, 3/32 up
      // to 31/32 appears exactly once.
      ASSERT_TRUE(k % 2 == 1 && !seen[k]) << k;  // each odd 32nd once
      seen[k] = true;
    }
  }
}

// Constant 0.5 grey into R5G6B5 with dither: the pattern runs along rows,
// changes every row, and each slice starts it one column further on.
TEST(PixelCodecTest, DitherPatternRunsAlongRowsAndShiftsPerSlice) {
  TestImage image(D3DFMT_R5G6B5, 2, 6, 5, 2);
  ImageDesc desc = image.Desc();
  desc.dither = 1;
  auto codec = CreatePixelCodec(desc);
  const std::vector<Color4> grey(6, Color4{0.5f, 0.5f, 0.5f, 1.0f});
  for (UINT z = 0; z < 2; ++z)
    for (UINT y = 0; y < 5; ++y) codec->WriteRow(y, z, grey.data());
  // Red sits at 0.5 * 31 = 15.5 steps, so a bias of at least 16/32 rounds up to 16 and a smaller
  // one gives 15. Green at 31.5 takes the same bias and so gives red + 16. Slice 1's rows are
  // slice 0's rows shifted one column.
  const UINT expectedRed[2][5][6] = {
      {{16, 15, 16, 15, 16, 15},
       {15, 16, 15, 16, 15, 16},
       {16, 15, 16, 15, 16, 15},
       {15, 16, 15, 16, 15, 16},
       {16, 15, 16, 15, 16, 15}},
      {{15, 16, 15, 16, 15, 16},
       {16, 15, 16, 15, 16, 15},
       {15, 16, 15, 16, 15, 16},
       {16, 15, 16, 15, 16, 15},
       {15, 16, 15, 16, 15, 16}},
  };
  for (UINT z = 0; z < 2; ++z) {
    for (UINT y = 0; y < 5; ++y) {
      for (UINT x = 0; x < 6; ++x) {
        const DWORD word = image.Get(x, y, z);
        const UINT red = expectedRed[z][y][x];
        EXPECT_EQ(word >> 11, red) << x << "," << y << "," << z;
        EXPECT_EQ((word >> 5) & 63, red + 16) << x << "," << y << "," << z;  // 31.5: 32 or 31
        EXPECT_EQ(word & 31, red) << x << "," << y << "," << z;
      }
    }
  }
  // The exact entries: 5-bit red of 10.85 steps rounds up wherever the bias
  // is at least 0.15 (4.8/32), which singles out the entries 3/32 and 1/32.
  TestImage fine(D3DFMT_R5G6B5, 2, 4, 4);
  ImageDesc fineDesc = fine.Desc();
  fineDesc.dither = 1;
  auto fineCodec = CreatePixelCodec(fineDesc);
  const std::vector<Color4> value(4, Color4{10.85f / 31, 0, 0, 1});
  for (UINT y = 0; y < 4; ++y) fineCodec->WriteRow(y, 0, value.data());
  // Only the two positions holding those two smallest biases stay at 10.
  const UINT expectedFine[4][4] = {
      {11, 11, 11, 11}, {11, 11, 10, 11}, {11, 11, 11, 11}, {10, 11, 11, 11}};
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x)
      EXPECT_EQ(fine.Get(x, y) >> 11, expectedFine[y][x]) << x << "," << y;
}

TEST(PixelCodecTest, ColourKeyMatchesOnlyWhatTheFormatCanExpress) {
  struct Case {
    DWORD format;
    UINT bytes;
    DWORD key;
    DWORD pixel;
    bool keyedOut;
  };
  // A keyed-out pixel reads as all four channels 0. The key matches only if the stored field,
  // widened to a byte, equals the key's byte. For example 6-bit green 21 widens to 21 * 255 / 63 =
  // 85, and 4-bit 1 widens to 17 = 0x11.
  const Case cases[] = {
      {D3DFMT_R5G6B5, 2, 0xFF000000, 0x0000, true},  // opaque black
      {D3DFMT_R5G6B5, 2, 0xFF000000, 0x0001, false},
      {D3DFMT_R5G6B5, 2, 0xFF005500, 21 << 5, true},  // 6-bit green 21 is byte 85
      {D3DFMT_R5G6B5, 2, 0xFF00AA00, 42 << 5, true},
      {D3DFMT_R5G6B5, 2, 0xFF080000, 1 << 11, false},  // no 5-bit red reads as byte 8
      {D3DFMT_A8, 1, 0xFF000000, 0xFF, false},         // A8's colour reads as white
      {D3DFMT_A8, 1, 0xFFFFFFFF, 0xFF, true},
      {D3DFMT_X8R8G8B8, 4, 0x00FF0000, 0x00FF0000, false},  // no alpha: reads 1.0
      {D3DFMT_A8R8G8B8, 4, 0x00FF0000, 0x00FF0000, true},
      {D3DFMT_A4R4G4B4, 2, 0x11223344, 0x1234, true},  // 4-bit k matches byte 17 k
      {D3DFMT_R3G3B2, 1, 0xFF0000AA, 0x02, true},      // 2-bit k matches byte 85 k
      {D3DFMT_L8, 1, 0xFF808080, 0x80, true},
      {D3DFMT_V8U8, 2, 0xFF000000, 0x0000, false},  // signed readers ignore keys
  };
  for (const Case& c : cases) {
    TestImage image(c.format, c.bytes, 1, 1);
    image.colorKey = c.key;
    image.Set(0, 0, c.pixel);
    const Color4 out = ReadOne(image);
    const bool transparent = out.r == 0 && out.g == 0 && out.b == 0 && out.a == 0;
    EXPECT_EQ(transparent, c.keyedOut)
        << "format " << c.format << std::hex << " key " << c.key << " pixel " << c.pixel;
  }
  // A key of 0 means no key: transparent black stays what it reads as.
  TestImage image(D3DFMT_A8R8G8B8, 4, 1, 1);
  image.Set(0, 0, 0);
  // A key of 0 must leave keying switched off in the codec.
  EXPECT_FALSE(CodecFor(image)->colorKeyEnabled);
}

TEST(PixelCodecTest, PaletteSearchPicksTheNearestAndTheLowestOnTies) {
  std::vector<PALETTEENTRY> palette(256, PALETTEENTRY{200, 200, 200, 255});
  palette[3] = {255, 0, 0, 255};
  palette[7] = {255, 0, 0, 255};  // duplicate of 3
  palette[9] = {0, 0, 100, 255};
  palette[10] = {0, 0, 140, 255};  // 120 lies halfway between 9 and 10
  palette[20] = {0, 255, 0, 0};
  palette[21] = {0, 255, 0, 255};  // differs from 20 in alpha only
  TestImage p8(D3DFMT_P8, 1, 5, 1);
  p8.palette = palette;
  TestImage a8p8(D3DFMT_A8P8, 2, 5, 1);
  a8p8.palette = palette;
  // Exact matches twice (3 and 7) and the halfway tie (9 and 10) must both go to the lower index.
  const Color4 row[5] = {
      {1.0f, 0.0f, 0.0f, 1.0f},      // exact twice: 3 wins over 7
      {0.0f, 0.0f, 120 * C8, 1.0f},  // tie: 9
      {0.0f, 1.0f, 0.0f, 0.1f},      // P8 weighs alpha: 20
      {0.0f, 1.0f, 0.0f, 0.9f},      // P8: 21
      {0.9f, 0.05f, 0.0f, 0.5f},     // nearest is red
  };
  CodecFor(p8)->WriteRow(0, 0, row);
  CodecFor(a8p8)->WriteRow(0, 0, row);
  // In the A8P8 words, the alpha byte is the channel rounded: 0.1 gives 26 = 0x1A, 0.9 gives 230 =
  // 0xE6 and 0.5 gives 128 = 0x80. Index 0x14 is 20.
  const DWORD expectedP8[5] = {3, 9, 20, 21, 3};
  // A8P8 looks at colour alone (20 beats its twin 21) and stores alpha apart.
  const DWORD expectedA8P8[5] = {0xFF03, 0xFF09, 0x1A14, 0xE614, 0x8003};
  for (UINT x = 0; x < 5; ++x) {
    EXPECT_EQ(p8.Get(x, 0), expectedP8[x]) << x;
    EXPECT_EQ(a8p8.Get(x, 0), expectedA8P8[x]) << x;
  }
}

// The row loops that handle several pixels at once against the plain
// one-pixel loops, bit for bit: random stored pixels for reading, random and
// out-of-range channel values (NaN and infinities included) for writing,
// widths that leave every possible tail, with and without dither.
TEST(PixelCodecTest, RowLoopsMatchTheOnePixelReference) {
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            -0.0f,
                            1.0f,
                            0.0f,
                            1.0001f,
                            -0.0001f,
                            0.99999994f,
                            2.5f};
  const std::pair<DWORD, UINT> formats[] = {
      {D3DFMT_R8G8B8, 3},   {D3DFMT_A8R8G8B8, 4},  {D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2},
      {D3DFMT_X1R5G5B5, 2}, {D3DFMT_A1R5G5B5, 2},  {D3DFMT_A4R4G4B4, 2}, {D3DFMT_X4R4G4B4, 2},
      {D3DFMT_R3G3B2, 1},   {D3DFMT_A8R3G3B2, 2},  {D3DFMT_A8, 1},       {D3DFMT_L8, 1},
      {D3DFMT_A8L8, 2},     {D3DFMT_A4L4, 1},      {D3DFMT_P8, 1},       {D3DFMT_A8P8, 2},
      {D3DFMT_V8U8, 2},     {D3DFMT_L6V5U5, 2},    {D3DFMT_X8L8V8U8, 4}, {D3DFMT_Q8W8V8U8, 4},
      {D3DFMT_V16U16, 4},   {D3DFMT_W11V11U10, 4},
  };
  for (const auto& [format, bytes] : formats) {
    // The generator runs on across widths and offsets, so each combination sees different data.
    TestRandom random(format * 977);
    for (UINT width : {1u, 3u, 4u, 7u, 8u, 13u}) {
      // A left offset of 1 moves the box's first pixel off the start of the row.
      for (UINT left : {0u, 1u}) {
        TestImage source(format, bytes, width + left, 3);
        source.Fill([&](UINT, UINT, UINT) { return random.Next(); });
        source.palette = DistinctPalette();
        ImageDesc sourceDesc = source.Desc();
        sourceDesc.box.left = static_cast<LONG>(left);
        // The key is taken from a stored pixel and forced opaque, so it is never 0 and keying
        // stays on.
        sourceDesc.colorKey = source.Get(left, 1) | 0xFF000000u;
        std::vector<Color4> fast(width), reference(width);
        for (UINT y = 0; y < 3; ++y) {
          CreatePixelCodec(sourceDesc)->ReadRow(y, 0, fast.data());
          CreateReferencePixelCodec(sourceDesc)->ReadRow(y, 0, reference.data());
          // memcmp compares floats by their bits, so NaN payloads and -0.0 must agree as well.
          ASSERT_EQ(0, std::memcmp(fast.data(), reference.data(), width * sizeof(Color4)))
              << "read format " << format << " width " << width << " row " << y;
        }
        for (bool dither : {false, true}) {
          std::vector<Color4> row(width);
          for (Color4& c : row) {
            float* channels = &c.r;
            for (int i = 0; i < 4; ++i) {
              const std::uint32_t pick = random.Next();
              // One channel in five comes from specials; the rest lie from -1.3 to 1.3 in steps of
              // 0.001.
              channels[i] = pick % 5 == 0
                                ? specials[pick / 5 % 10]
                                : static_cast<float>(pick % 2600) / 1000.0f - 1.3f;  // -1.3 to 1.3
            }
          }
          // Five rows and two slices put both the per-row and the per-slice dither shifts into
          // play.
          TestImage fastImage(format, bytes, width + left, 5, 2);
          // 37 colours, each repeated in every lane of the wide search,
          // so that the nearest entry is always a tie.
          const std::vector<PALETTEENTRY> distinct = DistinctPalette();
          fastImage.palette.resize(256);
          for (int i = 0; i < 256; ++i) fastImage.palette[i] = distinct[(i * 7) % 37 * 6];
          // The copy gets the same junk bytes and palette, so any difference comes from the
          // writers.
          TestImage referenceImage = fastImage;
          ImageDesc fastDesc = fastImage.Desc();
          ImageDesc referenceDesc = referenceImage.Desc();
          fastDesc.box.left = referenceDesc.box.left = static_cast<LONG>(left);
          fastDesc.dither = referenceDesc.dither = dither;
          auto fastWriter = CreatePixelCodec(fastDesc);
          auto referenceWriter = CreateReferencePixelCodec(referenceDesc);
          for (UINT z = 0; z < 2; ++z) {
            for (UINT y = 0; y < 5; ++y) {
              fastWriter->WriteRow(y, z, row.data());
              referenceWriter->WriteRow(y, z, row.data());
            }
          }
          // Whole buffers are compared, including padding and the column left of the box.
          ASSERT_EQ(fastImage.memory, referenceImage.memory)
              << "write format " << format << " width " << width << " dither " << dither;
        }
      }
    }
  }
}

TEST(PixelCodecTest, PaletteAndKeyAreCopiedAtConstruction) {
  TestImage image(D3DFMT_P8, 1, 1, 1);
  image.palette = DistinctPalette();
  image.Set(0, 0, 1);
  auto codec = CodecFor(image);
  // The codec was built before this change, so entry 1 must still read as its old value of 1, 254,
  // 7 and 1 ^ 0x5A.
  image.palette[1] = {0, 0, 0, 0};
  Color4 out;
  codec->ReadRow(0, 0, &out);
  ExpectColor(out, {1 * C8, 254 * C8, 7 * C8, (1 ^ 0x5A) * C8}, "palette copied");
}

}  // namespace
