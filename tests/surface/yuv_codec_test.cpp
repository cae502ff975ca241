/*
 * Tests the codec between Color4 rows and the two packed formats YUY2 and UYVY, where each
 * four-byte pair holds two studio-range lumas, 16 to 235, and one shared chroma. YuvImage wraps a
 * test image and reads or sets its pairs. ReadRowOf and ExpectColor compare decoded rows. The
 * cases cover luma scaling, byte order, chroma sharing, boxes that split pairs, row caching
 * counted by rowsDecoded, a codec without its buffer, and conversion through ConvertImage.
 */
#include "surface/yuv_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "surface/convert_image.h"
#include "tests/surface/image_fixture.h"

namespace {

// A YUV image of `pairs` pixel pairs per row, every byte junk to begin with.
struct YuvImage {
  DWORD format;
  UINT width, height;
  TestImage image;
  YuvImage(DWORD f, UINT w, UINT h) : format(f), width(w), height(h), image(f, 2, w, h) {}

  // A negative right or bottom means the full width or height, so Desc(1, 3) on a four-wide image
  // boxes x 1 to 3 over every row.
  ImageDesc Desc(LONG left = 0, LONG right = -1, LONG top = 0, LONG bottom = -1) {
    ImageDesc d = image.Desc();
    d.box.left = left;
    d.box.right = right < 0 ? static_cast<LONG>(width) : right;
    d.box.top = top;
    d.box.bottom = bottom < 0 ? static_cast<LONG>(height) : bottom;
    return d;
  }
  // Bytes in memory order of pair p of row y.
  std::array<BYTE, 4> Pair(UINT p, UINT y = 0) {
    // Pair p starts at pixel 2p, and its four bytes cover both pixels.
    std::array<BYTE, 4> b;
    std::memcpy(b.data(), image.At(2 * p, y), 4);
    return b;
  }
  void SetPair(UINT p, UINT y, std::array<BYTE, 4> b) {
    std::memcpy(image.At(2 * p, y), b.data(), 4);
  }
};

std::vector<Color4> ReadRowOf(YuvCodec& codec, UINT y) {
  // Every channel starts at -1, so any pixel that ReadRow leaves untouched stands out, as the
  // buffer-less test relies on.
  std::vector<Color4> row(codec.width, Color4{-1, -1, -1, -1});
  codec.ReadRow(y, 0, row.data());
  return row;
}

void ExpectColor(const Color4& want, const Color4& got) {
  EXPECT_FLOAT_EQ(want.r, got.r);
  EXPECT_FLOAT_EQ(want.g, got.g);
  EXPECT_FLOAT_EQ(want.b, got.b);
  EXPECT_FLOAT_EQ(want.a, got.a);
}

TEST(YuvCodec, ReadsStudioRangeLumaAndBothByteOrders) {
  // Y0 16, Y1 235, neutral chroma: black, and just under white.
  const float top = 219 * 0.00456621f;
  // Pins the float the codec gives luma 235: one float step below 1.0, not 1.0 itself.
  EXPECT_EQ(0.99999994f, top);
  YuvImage yuy2(D3DFMT_YUY2, 2, 1), uyvy(D3DFMT_UYVY, 2, 1);
  yuy2.SetPair(0, 0, {16, 128, 235, 128});
  uyvy.SetPair(0, 0, {128, 16, 128, 235});
  for (YuvImage* image : {&yuy2, &uyvy}) {
    YuvCodec codec(image->Desc());
    const auto row = ReadRowOf(codec, 0);
    ExpectColor({0, 0, 0, 1}, row[0]);
    ExpectColor({top, top, top, 1}, row[1]);
  }
}

TEST(YuvCodec, WritesWhiteBlackAndRedAsStudioRangeBytes) {
  struct Case {
    const char* name;
    Color4 color;
    std::array<BYTE, 4> yuy2;  // Y0 Cb Y1 Cr
  } cases[] = {
      {"white", {1, 1, 1, 1}, {235, 128, 235, 128}},
      {"black", {0, 0, 0, 1}, {16, 128, 16, 128}},
      {"red", {1, 0, 0, 1}, {81, 91, 81, 240}},
      {"out of range clamps to 0 and 1 first", {2, -1, 0.5f, 1}, {94, 146, 94, 231}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YuvImage yuy2(D3DFMT_YUY2, 2, 1), uyvy(D3DFMT_UYVY, 2, 1);
    const Color4 row[2] = {c.color, c.color};
    {
      YuvCodec a(yuy2.Desc()), b(uyvy.Desc());
      a.WriteRow(0, 0, row);
      b.WriteRow(0, 0, row);
    }
    EXPECT_EQ(c.yuy2, yuy2.Pair(0));
    // UYVY order swaps each adjacent byte pair of the YUY2 order, e.g. white 235,128,235,128
    // becomes 128,235,128,235.
    const std::array<BYTE, 4> uyvyOrder = {c.yuy2[1], c.yuy2[0], c.yuy2[3], c.yuy2[2]};
    EXPECT_EQ(uyvyOrder, uyvy.Pair(0));
  }
}

TEST(YuvCodec, APairTakesTheChromaOfItsFirstPixel) {
  YuvImage image(D3DFMT_YUY2, 2, 1);
  const Color4 row[2] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
  { YuvCodec(image.Desc()).WriteRow(0, 0, row); }
  const auto pair = image.Pair(0);
  // Cb 91 and Cr 240 are red's alone, as in the solid red case, not a blend with blue.
  EXPECT_EQ(91, pair[1]);
  EXPECT_EQ(240, pair[3]);
  EXPECT_EQ(81, pair[0]);
  EXPECT_EQ(16 + 25, pair[2]);  // blue's own luma, trunc(24.966 + 0.5) + 16
  YuvCodec reader(image.Desc());
  const auto back = ReadRowOf(reader, 0);
  // Both pixels carry red's chroma; the second is darker by its own luma.
  EXPECT_GT(back[0].r, 0.9f);
  EXPECT_GT(back[1].r, back[1].b);
}

TEST(YuvCodec, ABoxEndingInsideAPairKeepsTheNeighbourFromItsOwnColour) {
  // Row of four pixels; the box covers pixels 1 and 2 only.
  struct Case {
    BYTE leftLuma, rightLuma, wantLeft, wantRight;
  } cases[] = {{100, 200, 100, 200}, {10, 240, 16, 235}, {16, 235, 16, 235}};
  for (const Case& c : cases) {
    YuvImage image(D3DFMT_YUY2, 4, 1);
    image.SetPair(0, 0, {c.leftLuma, 128, 50, 128});
    image.SetPair(1, 0, {60, 128, c.rightLuma, 128});
    {
      // The box covers pixel 1, the second of pair 0, and pixel 2, the first of pair 1, so pixels
      // 0 and 3 are neighbours that share those pairs.
      YuvCodec codec(image.Desc(1, 3));
      const Color4 row[2] = {{0, 0, 0, 1}, {1, 1, 1, 1}};
      codec.WriteRow(0, 0, row);
      EXPECT_EQ(1u, codec.rowsDecoded);
    }
    // Clamping 10 and 240 to 16 and 235 shows the neighbours are decoded and encoded again rather
    // than copied byte for byte.
    EXPECT_EQ(c.wantLeft, image.Pair(0)[0]);
    EXPECT_EQ(16, image.Pair(0)[2]);
    EXPECT_EQ(235, image.Pair(1)[0]);
    EXPECT_EQ(c.wantRight, image.Pair(1)[2]);
    EXPECT_EQ(128, image.Pair(0)[1]);
  }
}

TEST(YuvCodec, DecodesARowOnceWhileCachedAndNeverForWholeRowWrites) {
  YuvImage image(D3DFMT_UYVY, 6, 4);
  image.image.Fill(
      [](UINT x, UINT y, UINT) { return static_cast<DWORD>(0x8010 + x * 9 + y * 17); });
  {
    // Each row is read twice, but the second read is served from the cache, so there is one decode
    // per row.
    YuvCodec reader(image.Desc());
    for (UINT y = 0; y < 4; ++y) {
      ReadRowOf(reader, y);
      ReadRowOf(reader, y);
    }
    EXPECT_EQ(4u, reader.rowsDecoded);
  }
  YuvCodec writer(image.Desc());
  const std::vector<Color4> row(6, Color4{0.5f, 0.25f, 0.75f, 1});
  for (UINT y = 0; y < 4; ++y) writer.WriteRow(y, 0, row.data());
  // A write covering the full width has no neighbour to keep, so no row is decoded.
  EXPECT_EQ(0u, writer.rowsDecoded);
}

TEST(YuvCodec, WithoutItsBufferNothingIsReadOrWritten) {
  YuvImage image(D3DFMT_YUY2, 4, 2);
  const std::vector<BYTE> before = image.image.memory;
  {
    // Passing false leaves the codec without its buffer, so ready is false and FetchCache reports
    // E_OUTOFMEMORY.
    YuvCodec codec(image.Desc(), false);
    EXPECT_FALSE(codec.ready);
    EXPECT_EQ(E_OUTOFMEMORY, codec.FetchCache(0, 0, true));
    const auto row = ReadRowOf(codec, 0);
    for (const Color4& c : row) ExpectColor({-1, -1, -1, -1}, c);
    const std::vector<Color4> white(4, Color4{1, 1, 1, 1});
    codec.WriteRow(1, 0, white.data());
  }
  EXPECT_EQ(before, image.image.memory);
}

TEST(YuvCodec, ConvertsWithOtherFormatsAndHonoursTheColourKey) {
  TestImage rgb(D3DFMT_X8R8G8B8, 4, 4, 2);
  rgb.Fill([](UINT x, UINT, UINT) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
  YuvImage yuv(D3DFMT_YUY2, 4, 2);
  ImageDesc d = yuv.Desc();
  ASSERT_EQ(S_OK, ConvertImage(d, rgb.Desc(), FILTER_NONE));
  // Each pair: black then white, chroma from black.
  const std::array<BYTE, 4> pair = {16, 128, 235, 128};
  EXPECT_EQ(pair, yuv.Pair(1, 1));

  // Back, with black as the colour key: black becomes transparent.
  TestImage back(D3DFMT_A8R8G8B8, 4, 4, 2);
  ImageDesc source = yuv.Desc();
  // With opaque black as the key, every black pixel comes out as transparent black, 0.
  source.colorKey = 0xFF000000;
  ImageDesc out = back.Desc();
  ASSERT_EQ(S_OK, ConvertImage(out, source, FILTER_POINT));
  EXPECT_EQ(0u, back.Get(0, 1));
  EXPECT_EQ(0xFFFFFFFFu, back.Get(1, 1));  // 0.99999994 still rounds to 255
}

}  // namespace
