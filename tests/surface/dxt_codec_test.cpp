/*
 * Exercises DxtCodec, which reads and writes rows of float colours through an image made of DXT
 * blocks, one block row at a time. Each test builds a DxtImage, a block buffer with a padded pitch
 * and a junk fill, and hands its description to a codec. It then checks the rows returned, the
 * stored block bytes and blockRowsDecoded, which counts the block rows that had to be decoded
 * first. Stored bytes are checked only after the writing codec's scope ends or FlushCache runs,
 * and a fresh codec reads them back.
 */
#include "surface/dxt_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "surface/dxt_alpha_block.h"
#include "surface/dxt_color_block.h"
#include "tests/surface/image_fixture.h"

namespace {

// A DXT image in memory: whole blocks, a padded block-row pitch, junk bytes.
struct DxtImage {
  DWORD format;
  UINT width, height, blockBytes, blockColumns, blockRows;
  LONG rowPitch;
  std::vector<BYTE> memory;

  // One block covers 4x4 pixels, so sizes round up (a height of 6 gives 2 block rows). DXT1 blocks
  // take 8 bytes and the other formats 16, and each block row gets 8 spare pitch bytes, so a codec
  // that ignores rowPitch lands on the wrong block.
  DxtImage(DWORD f, UINT w, UINT h)
      : format(f),
        width(w),
        height(h),
        blockBytes(f == D3DFMT_DXT1 ? 8 : 16),
        blockColumns((w + 3) / 4),
        blockRows((h + 3) / 4),
        rowPitch(static_cast<LONG>(blockColumns * blockBytes + 8)),
        memory(static_cast<std::size_t>(rowPitch) * blockRows, kJunk) {}

  // The box starts as the whole image; top narrows it, and so does bottom unless it is negative,
  // which keeps the full height.
  ImageDesc Desc(LONG top = 0, LONG bottom = -1) {
    ImageDesc d;
    d.bits = memory.data();
    d.format = format;
    d.rowPitch = rowPitch;
    d.slicePitch = rowPitch * static_cast<LONG>(blockRows);
    d.extent = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height), 0, 1};
    d.box = d.extent;
    d.box.top = top;
    if (bottom >= 0) d.box.bottom = bottom;
    return d;
  }
  BYTE* Block(UINT column, UINT row) {
    return memory.data() + row * rowPitch + column * blockBytes;
  }
  // Every block one flat colour (a DXT1 colour block, or its DXT3 form).
  void FillFlat(std::uint16_t color) {
    for (UINT r = 0; r < blockRows; ++r)
      for (UINT c = 0; c < blockColumns; ++c) {
        BYTE* b = Block(c, r);
        // The alpha half of a 16-byte block is set to all 0xFF ahead of the colour half, which in
        // DXT3 means alpha 15 for every pixel.
        if (blockBytes == 16) {
          std::memset(b, 0xFF, 8);
          b += 8;
        }
        StoreColorBlock({color, color, 0}, b);
      }
  }
};

constexpr float kByte = 1.0f / 255.0f;

// Unpacks an ARGB word (alpha in the top byte) into channels scaled to 0..1.
Color4 FromPixel(std::uint32_t p) {
  return {static_cast<float>((p >> 16) & 0xFF) * kByte, static_cast<float>((p >> 8) & 0xFF) * kByte,
          static_cast<float>(p & 0xFF) * kByte, static_cast<float>(p >> 24) * kByte};
}

std::vector<Color4> ReadRowOf(DxtCodec& codec, UINT y) {
  // Prefilled with -1, so any entry the codec never writes stays recognisable.
  std::vector<Color4> row(codec.width, Color4{-1, -1, -1, -1});
  codec.ReadRow(y, 0, row.data());
  return row;
}

// Only red, green and blue are compared; alpha is not checked.
void ExpectRowIs(const std::vector<Color4>& row, std::uint32_t pixel, const char* what) {
  const Color4 want = FromPixel(pixel);
  for (std::size_t x = 0; x < row.size(); ++x) {
    EXPECT_FLOAT_EQ(want.r, row[x].r) << what << ", column " << x;
    EXPECT_FLOAT_EQ(want.g, row[x].g) << what << ", column " << x;
    EXPECT_FLOAT_EQ(want.b, row[x].b) << what << ", column " << x;
  }
}

// The four blocks get different index patterns (0x1B1B1B1B times 1, 2 or 3), so a row taken from
// the wrong block fails. Rows 0 to 3 must decode block row 0 once, row 4 then decodes block row 1,
// and the image bytes stay unchanged.
TEST(DxtCodec, ReadingDecodesEachBlockRowOnceAndStoresNothing) {
  DxtImage image(D3DFMT_DXT1, 8, 8);
  for (UINT r = 0; r < 2; ++r)
    for (UINT c = 0; c < 2; ++c)
      StoreColorBlock({0xF800, 0x001F, 0x1B1B1B1Bu * (r + c + 1)}, image.Block(c, r));
  const std::vector<BYTE> before = image.memory;
  DxtCodec codec(image.Desc());
  for (UINT y = 0; y < 4; ++y) {
    const auto row = ReadRowOf(codec, y);
    std::uint32_t texels[16];
    for (UINT c = 0; c < 2; ++c) {
      DecodeDxt1Block(image.Block(c, 0), texels);
      for (UINT j = 0; j < 4; ++j) {
        const Color4 want = FromPixel(texels[4 * y + j]);
        EXPECT_FLOAT_EQ(want.r, row[4 * c + j].r);
        EXPECT_FLOAT_EQ(want.b, row[4 * c + j].b);
      }
    }
  }
  EXPECT_EQ(1u, codec.blockRowsDecoded);
  ReadRowOf(codec, 4);
  EXPECT_EQ(2u, codec.blockRowsDecoded);
  EXPECT_EQ(before, image.memory);
}

// Every texel is opaque, so the premultiplied DXT2 and DXT4 blocks must equal plain DXT3 and DXT5
// encodings of the same texels.
TEST(DxtCodec, WholeRowsWrittenInOrderNeverDecodeAndStoreTheEncodersBlocks) {
  struct Case {
    DWORD format;
    void (*encode)(std::uint32_t*, BYTE*);
  } cases[] = {
      {D3DFMT_DXT1, [](std::uint32_t* p, BYTE* b) { EncodeDxt1Block(p, b); }},
      {D3DFMT_DXT2, [](std::uint32_t* p, BYTE* b) { EncodeDxt3Block(p, b); }},
      {D3DFMT_DXT3, [](std::uint32_t* p, BYTE* b) { EncodeDxt3Block(p, b); }},
      {D3DFMT_DXT4, [](std::uint32_t* p, BYTE* b) { EncodeDxt5Block(p, b); }},
      {D3DFMT_DXT5, [](std::uint32_t* p, BYTE* b) { EncodeDxt5Block(p, b); }},
  };
  auto texel = [](UINT x, UINT y) -> std::uint32_t {
    return 0xFF000000u | (x * 23 + y * 5) << 16 | (200 - x * 9) << 8 | (y * 30 + x);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << std::hex << c.format);
    DxtImage image(c.format, 8, 8);
    {
      DxtCodec codec(image.Desc());
      for (UINT y = 0; y < 8; ++y) {
        std::vector<Color4> row(8);
        for (UINT x = 0; x < 8; ++x) row[x] = FromPixel(texel(x, y));
        codec.WriteRow(y, 0, row.data());
      }
      // Rows written top to bottom cover each block row whole, so no block row needs decoding.
      EXPECT_EQ(0u, codec.blockRowsDecoded);
    }
    // The blocks are compared only after the codec's scope has ended.
    for (UINT r = 0; r < 2; ++r)
      for (UINT col = 0; col < 2; ++col) {
        std::uint32_t texels[16];
        for (UINT i = 0; i < 16; ++i) texels[i] = texel(4 * col + i % 4, 4 * r + i / 4);
        std::array<BYTE, 16> want{};
        c.encode(texels, want.data());
        EXPECT_EQ(0, std::memcmp(want.data(), image.Block(col, r), image.blockBytes))
            << "block " << col << ", " << r;
      }
  }
}

// Block row 0 is flat grey; block row 1 gets written first, then one row of
// block row 0: its other three rows must survive, because it lies above the
// frontier and is decoded whatever the load flag says.
TEST(DxtCodec, ABlockRowAboveTheFrontierIsDecodedBeforeItIsWrittenAgain) {
  const std::uint16_t grey = 0x7BEF, red = 0xF800;
  DxtImage image(D3DFMT_DXT1, 8, 8);
  image.FillFlat(grey);
  const std::vector<Color4> redRow(8, FromPixel(0xFF000000u | ExpandRgb565(red)));
  {
    DxtCodec codec(image.Desc());
    for (UINT y = 4; y < 8; ++y) codec.WriteRow(y, 0, redRow.data());
    codec.WriteRow(0, 0, redRow.data());
    // Only block row 0 was decoded; block row 1 had been covered whole.
    EXPECT_EQ(1u, codec.blockRowsDecoded);
  }
  DxtCodec reader(image.Desc());
  ExpectRowIs(ReadRowOf(reader, 0), 0xFF000000u | ExpandRgb565(red), "written row 0");
  for (UINT y = 1; y < 4; ++y)
    ExpectRowIs(ReadRowOf(reader, y), 0xFF000000u | ExpandRgb565(grey), "kept row of block row 0");
  for (UINT y = 4; y < 8; ++y)
    ExpectRowIs(ReadRowOf(reader, y), 0xFF000000u | ExpandRgb565(red), "block row 1");
}

// A box that covers a block row only in part vertically keeps the image rows
// of that block row outside the box.
TEST(DxtCodec, ABoxCoveringPartOfABlockRowKeepsTheRowsOutsideIt) {
  const std::uint16_t grey = 0x7BEF, blue = 0x001F;
  const std::uint32_t greyPixel = 0xFF000000u | ExpandRgb565(grey),
                      bluePixel = 0xFF000000u | ExpandRgb565(blue);
  // decodes counts the block rows that the box covers only in part vertically. Rows beyond the
  // image height count as covered, so the 6-pixel image with box 4 to 6 needs no decode.
  struct Case {
    UINT height;
    LONG top, bottom;
    UINT decodes;
  } cases[] = {
      {8, 1, 3, 1},                // rows 0 and 3 lie outside the box
      {8, 0, 2, 1}, {8, 2, 6, 2},  // two block rows, each in part
      {6, 4, 6, 0},                // rows 6 and 7 of the last block row lie outside the image
      {8, 0, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "rows " << c.top << " to " << c.bottom << " of " << c.height);
    DxtImage image(D3DFMT_DXT1, 8, c.height);
    image.FillFlat(grey);
    {
      DxtCodec codec(image.Desc(c.top, c.bottom));
      const std::vector<Color4> row(8, FromPixel(bluePixel));
      // WriteRow counts rows from the box top, so y 0 lands on image row top.
      for (UINT y = 0; y < static_cast<UINT>(c.bottom - c.top); ++y)
        codec.WriteRow(y, 0, row.data());
      codec.FlushCache();
      EXPECT_EQ(c.decodes, codec.blockRowsDecoded);
    }
    DxtCodec reader(image.Desc());
    for (UINT y = 0; y < c.height; ++y) {
      const bool inside = static_cast<LONG>(y) >= c.top && static_cast<LONG>(y) < c.bottom;
      ExpectRowIs(ReadRowOf(reader, y), inside ? bluePixel : greyPixel,
                  inside ? "inside" : "outside");
    }
  }
}

TEST(DxtCodec, PremultipliedFormatsScaleColourByAlpha) {
  for (DWORD format : {D3DFMT_DXT2, D3DFMT_DXT4}) {
    SCOPED_TRACE(testing::Message() << "format " << std::hex << format);
    DxtImage image(format, 4, 4);
    {
      DxtCodec codec(image.Desc());
      const std::vector<Color4> row(4, Color4{1.0f, 0.5f, 0.0f, 0.5f});
      for (UINT y = 0; y < 4; ++y) codec.WriteRow(y, 0, row.data());
    }
    // The encoder was handed R 128, G 64, B 0, A 128: one flat colour 0x8200.
    const std::array<BYTE, 8> colour = {0x00, 0x82, 0x00, 0x82, 0, 0, 0, 0};
    // R 128 and G 64 pack to 16 << 11 | 16 << 5 = 0x8200, stored low byte first for both
    // endpoints. DXT2 keeps alpha 128 as the nibble 8 in every position, and DXT4 keeps it as both
    // endpoints.
    EXPECT_EQ(0, std::memcmp(colour.data(), image.Block(0, 0) + 8, 8));
    if (format == D3DFMT_DXT2) {
      for (int b = 0; b < 8; ++b) EXPECT_EQ(0x88, image.Block(0, 0)[b]);
    } else {
      EXPECT_EQ(128, image.Block(0, 0)[0]);
      EXPECT_EQ(128, image.Block(0, 0)[1]);
    }
    // Alpha 0 reads as transparent black whatever colour is stored.
    std::memset(image.Block(0, 0), 0, 8);
    StoreColorBlock({0xFFFF, 0xFFFF, 0}, image.Block(0, 0) + 8);
    if (format == D3DFMT_DXT4) image.Block(0, 0)[0] = image.Block(0, 0)[1] = 0;
    DxtCodec reader(image.Desc());
    for (const Color4& c : ReadRowOf(reader, 2)) {
      EXPECT_EQ(0.0f, c.r);
      EXPECT_EQ(0.0f, c.g);
      EXPECT_EQ(0.0f, c.a);
    }
  }
}

// A size of 1 gives mask 0, 2 gives 1 and 3 gives 3. Each texel must equal the one at (j & maskX,
// i & maskY), so a 2x2 image repeats as a 4x4 tile; with mask 3 a texel is compared with itself.
TEST(DxtCodec, ImagesSmallerThanABlockRepeatTheirTexels) {
  struct Case {
    UINT width, height, maskX, maskY;
  } cases[] = {{2, 2, 1, 1}, {1, 3, 0, 3}, {3, 1, 3, 0}, {1, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    DxtImage image(D3DFMT_DXT1, c.width, c.height);
    {
      DxtCodec codec(image.Desc());
      EXPECT_EQ(c.maskX, codec.maskX);
      EXPECT_EQ(c.maskY, codec.maskY);
      for (UINT y = 0; y < c.height; ++y) {
        std::vector<Color4> row(c.width);
        for (UINT x = 0; x < c.width; ++x)
          row[x] = FromPixel(0xFF000000u | (x * 200) << 16 | (y * 80) << 8 | 40);
        codec.WriteRow(y, 0, row.data());
      }
    }
    std::uint32_t texels[16];
    DecodeDxt1Block(image.Block(0, 0), texels);
    for (UINT i = 0; i < 4; ++i)
      for (UINT j = 0; j < 4; ++j)
        EXPECT_EQ(texels[4 * (i & c.maskY) + (j & c.maskX)], texels[4 * i + j])
            << "texel " << j << ", " << i;
  }
}

// Built with false as its second argument, the codec is not ready. FetchCache fails with
// E_OUTOFMEMORY, reads leave the -1 fill in place, and writes leave the image bytes as they were.
TEST(DxtCodec, WithoutItsRowsNothingIsReadOrWritten) {
  DxtImage image(D3DFMT_DXT5, 8, 4);
  const std::vector<BYTE> before = image.memory;
  {
    DxtCodec codec(image.Desc(), false);
    EXPECT_FALSE(codec.ready);
    EXPECT_EQ(E_OUTOFMEMORY, codec.FetchCache(0, 0, false));
    for (const Color4& c : ReadRowOf(codec, 1)) EXPECT_EQ(-1.0f, c.r);
    const std::vector<Color4> white(8, Color4{1, 1, 1, 1});
    codec.WriteRow(0, 0, white.data());
  }
  EXPECT_EQ(before, image.memory);
}

}  // namespace
