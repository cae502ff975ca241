/*
 * Tests ConvertImage, which converts one described image box into another, and the six direct
 * strategies it draws on. FirstDirectStrategy calls those strategies in a fixed order on jobs
 * built with CreatePixelCodec and reports the first that succeeds; the other tests call
 * ConvertImage and read the destination back through TestImage. Refusal tests preset the
 * destination's dither to 7 and rely on a fresh destination holding only kJunk, so a rejected call
 * must leave both unchanged. Pixel tests trace exact values through raw copies, same-size
 * conversion, clipping, point sampling and box halving.
 */
#include "surface/convert_image.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "surface/fast_paths.h"
#include "surface/strategies.h"
#include "tests/surface/image_fixture.h"

namespace {

// Scale from an 8-bit channel to 0..1, used to rebuild an expected 5-bit red with the same float
// steps.
constexpr float C8 = 1.0f / 255.0f;

// Bits 16 to 23 of an ARGB word; the box tests read widened L8 values back through it.
DWORD Red(DWORD argb) {
  return (argb >> 16) & 0xFF;
}

// One side of a request: format, bytes per pixel, then width, height and depth as handed to
// TestImage.
struct Side {
  DWORD format;
  UINT bytes, width, height, depth;
};

// The first of the direct strategies (1 to 6) that accepts the request, run
// on fresh images; 0 when all six decline.
int FirstDirectStrategy(const Side& from, const Side& to, DWORD filter) {
  using Strategy = HRESULT (*)(ConversionJob&);
  const Strategy direct[] = {CopyRaw,       ConvertSameSize, CopyClipped,
                             ResamplePoint, BoxHalve2D,      BoxHalve3D};
  // Each attempt builds new images and codecs, so no strategy sees a job or pixels another one
  // already used.
  for (int i = 0; i < 6; ++i) {
    TestImage source(from.format, from.bytes, from.width, from.height, from.depth, 0x40);
    TestImage destination(to.format, to.bytes, to.width, to.height, to.depth);
    ImageDesc destinationDesc = destination.Desc();
    // The destination takes the filter's dither bits, as ConvertImage itself stores them for a
    // valid filter word.
    destinationDesc.dither = filter & FILTER_DITHER;
    ConversionJob job;
    job.source = CreatePixelCodec(source.Desc());
    job.destination = CreatePixelCodec(destinationDesc);
    job.filter = filter;
    // Positions are counted from 1, leaving 0 for none accepted.
    if (SUCCEEDED(direct[i](job))) return i + 1;
  }
  return 0;
}

TEST(ConvertImageTest, ChoosesTheFirstDirectStrategyThatApplies) {
  // In the table, equal size goes to CopyRaw even under a box filter (the 1x1 case); 5x1 into 2x1
  // still goes to the 2D halver; 4x4x2 into 2x2x1 needs the 3D one; 4x4 into 3x3, box on V8U8 and
  // a linear resize find no direct strategy, while point sampling accepts V8U8.
  struct Case {
    const char* what;
    Side from, to;
    DWORD filter;
    int expected;
  };
  // clang-format off
  const Case cases[] = {
      {"same format and size",  {D3DFMT_X8R8G8B8, 4, 4, 4, 1}, {D3DFMT_X8R8G8B8, 4, 4, 4, 1}, FILTER_TRIANGLE, 1},
      {"same size, new format", {D3DFMT_A8R8G8B8, 4, 4, 4, 1}, {D3DFMT_R5G6B5, 2, 4, 4, 1},   FILTER_LINEAR,   2},
      {"1x1 box",               {D3DFMT_A8R8G8B8, 4, 1, 1, 1}, {D3DFMT_A8R8G8B8, 4, 1, 1, 1}, FILTER_BOX,      1},
      {"no filter, resized",    {D3DFMT_A8R8G8B8, 4, 4, 4, 1}, {D3DFMT_R5G6B5, 2, 2, 2, 1},   FILTER_NONE,     3},
      {"point, resized",        {D3DFMT_A8R8G8B8, 4, 4, 4, 1}, {D3DFMT_R5G6B5, 2, 3, 5, 1},   FILTER_POINT,    4},
      {"box halving",           {D3DFMT_X8R8G8B8, 4, 8, 8, 1}, {D3DFMT_X8R8G8B8, 4, 4, 4, 1}, FILTER_BOX,      5},
      {"box halving, 5x1",      {D3DFMT_A8R8G8B8, 4, 5, 1, 1}, {D3DFMT_L8, 1, 2, 1, 1},       FILTER_BOX,      5},
      {"box halving in depth",  {D3DFMT_A8R8G8B8, 4, 4, 4, 2}, {D3DFMT_A8R8G8B8, 4, 2, 2, 1}, FILTER_BOX,      6},
      {"box 4x4 into 3x3",      {D3DFMT_A8R8G8B8, 4, 4, 4, 1}, {D3DFMT_A8R8G8B8, 4, 3, 3, 1}, FILTER_BOX,      0},
      {"box on signed pixels",  {D3DFMT_V8U8, 2, 4, 4, 1},     {D3DFMT_V8U8, 2, 2, 2, 1},     FILTER_BOX,      0},
      {"linear, resized",       {D3DFMT_A8R8G8B8, 4, 4, 4, 1}, {D3DFMT_A8R8G8B8, 4, 2, 2, 1}, FILTER_LINEAR,   0},
      {"point, signed pixels",  {D3DFMT_V8U8, 2, 4, 4, 1},     {D3DFMT_V8U8, 2, 2, 2, 1},     FILTER_POINT,    4},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(FirstDirectStrategy(c.from, c.to, c.filter), c.expected) << c.what;
  }
}

TEST(ConvertImageTest, RefusesBadFilterWordsBeforeChangingAnything) {
  // Every word in this list is refused; the preset dither of 7 and the junk memory show the
  // refusal comes before anything is stored or written.
  for (DWORD filter : {0u, 6u, 0x80006u, 0x100001u, 0x80000000u, 0xFFFFFFFFu, 0x10000u}) {
    TestImage source(D3DFMT_A8R8G8B8, 4, 2, 2, 1, 0x40);
    TestImage destination(D3DFMT_A8R8G8B8, 4, 2, 2);
    ImageDesc destinationDesc = destination.Desc();
    destinationDesc.dither = 7;
    EXPECT_EQ(ConvertImage(destinationDesc, source.Desc(), filter), D3DERR_INVALIDCALL) << filter;
    EXPECT_EQ(destinationDesc.dither, 7u);
    EXPECT_EQ(destination.memory, std::vector<BYTE>(destination.memory.size(), kJunk));
  }
  // These words are accepted, and the descriptor's dither becomes exactly filter & FILTER_DITHER,
  // whatever else the word carries.
  for (DWORD filter : {0x80005u, 0x70004u, 0xF0001u}) {
    TestImage source(D3DFMT_A8R8G8B8, 4, 2, 2, 1, 0x40);
    TestImage destination(D3DFMT_A8R8G8B8, 4, 2, 2);
    ImageDesc destinationDesc = destination.Desc();
    EXPECT_EQ(ConvertImage(destinationDesc, source.Desc(), filter), S_OK) << filter;
    EXPECT_EQ(destinationDesc.dither, filter & FILTER_DITHER);
  }
}

TEST(ConvertImageTest, RefusesInvertedBoxesBeforeChangingAnything) {
  // One edge pair swapped at a time, on either side of the conversion.
  const auto swapX = [](ImageBox& b) { std::swap(b.left, b.right); };
  const auto swapY = [](ImageBox& b) { std::swap(b.top, b.bottom); };
  // Puts front past back, the depth counterpart of swapping an edge pair.
  const auto deepen = [](ImageBox& b) { b.front = b.back + 1; };
  // The unary plus turns each captureless lambda into a plain function pointer, so the three share
  // one initializer list type.
  for (void (*invert)(ImageBox&) : {+swapX, +swapY, +deepen}) {
    for (bool onSource : {true, false}) {
      TestImage source(D3DFMT_A8R8G8B8, 4, 2, 2, 1, 0x40);
      TestImage destination(D3DFMT_A8R8G8B8, 4, 2, 2);
      ImageDesc sourceDesc = source.Desc();
      ImageDesc destinationDesc = destination.Desc();
      destinationDesc.dither = 7;
      invert(onSource ? sourceDesc.box : destinationDesc.box);
      EXPECT_EQ(ConvertImage(destinationDesc, sourceDesc, FILTER_NONE | FILTER_DITHER),
                D3DERR_INVALIDCALL);
      EXPECT_EQ(destinationDesc.dither, 7u);
      EXPECT_EQ(destination.memory, std::vector<BYTE>(destination.memory.size(), kJunk));
    }
  }
}

// The box fields are signed; a negative one must not be widened into a
// column or row billions of pixels away, even when the memory in front of
// `bits` belongs to the image.
TEST(ConvertImageTest, RefusesNegativeBoxesBeforeChangingAnything) {
  for (bool onSource : {true, false}) {
    for (int field = 0; field < 3; ++field) {
      TestImage source(D3DFMT_A8R8G8B8, 4, 4, 4, 1, 0x40);
      TestImage destination(D3DFMT_A8R8G8B8, 4, 4, 4);
      TestImage& shifted = onSource ? source : destination;
      ImageDesc sourceDesc = source.Desc();
      ImageDesc destinationDesc = destination.Desc();
      ImageDesc& desc = onSource ? sourceDesc : destinationDesc;
      // With bits on pixel (1, 1), coordinate -1 still lands on the image's own memory, so nothing
      // but a check of the sign can reject the call.
      desc.bits = shifted.At(1, 1);  // pixel (-1, -1) is still the image's
      // A 3x3x1 box inside the 4x4 image, before one of its left, top or front fields is set to
      // -1.
      desc.box = {0, 0, 3, 3, 0, 1};
      (field == 0 ? desc.box.left : field == 1 ? desc.box.top : desc.box.front) = -1;
      destinationDesc.dither = 7;
      const std::vector<BYTE> before = destination.memory;
      EXPECT_EQ(ConvertImage(destinationDesc, sourceDesc, FILTER_NONE), D3DERR_INVALIDCALL)
          << "source " << onSource << ", field " << field;
      EXPECT_EQ(destinationDesc.dither, 7u);
      EXPECT_EQ(destination.memory, before);
    }
  }
}

// A box without columns holds no pixel: the pair or block around its left
// edge must come out as it went in.
TEST(ConvertImageTest, EmptyBoxesOfPairAndBlockFormatsWriteNothing) {
  struct Case {
    DWORD format;
    LONG left;
  };
  for (const Case& c :
       {Case{D3DFMT_DXT1, 2}, Case{D3DFMT_YUY2, 1}, Case{D3DFMT_UYVY, 3}, Case{D3DFMT_DXT5, 1}}) {
    TestImage source(D3DFMT_A8R8G8B8, 4, 8, 8, 1, 0x40);
    // 8x8 pixels: two rows of DXT blocks, or eight rows of YUV pairs.
    TestImage destination(c.format, 4, 8, 8);
    // Random bytes, seeded by the format, stand for arbitrary pair and block contents, so any
    // rewrite of the pair or block around the box's edge would show.
    TestRandom random(c.format);
    for (BYTE& b : destination.memory) b = static_cast<BYTE>(random.Next());
    const std::vector<BYTE> before = destination.memory;
    ImageDesc sourceDesc = source.Desc();
    ImageDesc destinationDesc = destination.Desc();
    sourceDesc.box = {0, 0, 0, 4, 0, 1};
    // The empty edge falls inside a 4-pixel DXT block or a 2-pixel YUV pair: column 2 mid-block
    // for DXT1, column 1 the second pixel of the first pair for YUY2, column 3 the second of the
    // second pair for UYVY.
    destinationDesc.box = {c.left, 0, c.left, 4, 0, 1};
    // The same images serve all three filters, so each of them must leave the bytes as they were.
    for (DWORD filter : {FILTER_NONE, FILTER_POINT, FILTER_TRIANGLE}) {
      EXPECT_EQ(ConvertImage(destinationDesc, sourceDesc, filter), S_OK) << c.format;
      EXPECT_EQ(destination.memory, before) << c.format << " " << filter;
    }
  }
}

TEST(ConvertImageTest, FailsForUnknownFormatsAndMixedKinds) {
  for (DWORD filter : {FILTER_NONE, FILTER_POINT, FILTER_LINEAR, FILTER_TRIANGLE, FILTER_BOX}) {
    // Size 4 matches the colour image and size 2 halves it, so the mixed-kind refusal is checked
    // on both the same-size and the resizing path.
    for (UINT size : {2u, 4u}) {
      TestImage colour(D3DFMT_A8R8G8B8, 4, 4, 4, 1, 0x40);
      TestImage bump(D3DFMT_Q8W8V8U8, 4, size, size);
      ImageDesc bumpDesc = bump.Desc();
      EXPECT_EQ(ConvertImage(bumpDesc, colour.Desc(), filter), E_FAIL) << filter;
      ImageDesc colourDesc = colour.Desc();
      EXPECT_EQ(ConvertImage(colourDesc, bump.Desc(), filter), E_FAIL) << filter;
      // The bump image, the destination of the first call, must still hold only junk.
      EXPECT_EQ(bump.memory, std::vector<BYTE>(bump.memory.size(), kJunk));
    }
  }
  TestImage source(D3DFMT_A8R8G8B8, 4, 2, 2);
  // D16 is refused on either side of the conversion.
  TestImage unknown(D3DFMT_D16, 2, 2, 2);
  ImageDesc unknownDesc = unknown.Desc();
  EXPECT_EQ(ConvertImage(unknownDesc, source.Desc(), FILTER_NONE), E_FAIL);
  ImageDesc sourceDesc = source.Desc();
  EXPECT_EQ(ConvertImage(sourceDesc, unknown.Desc(), FILTER_NONE), E_FAIL);
}

// A signed image changes size only by the filters that just pick pixels.
TEST(ConvertImageTest, SignedImagesChangeSizeOnlyWithoutFiltering) {
  TestImage source(D3DFMT_V8U8, 2, 4, 4);
  // Each pixel has V byte 0x80, the most negative value, and U byte (y << 4) | x, so a result
  // names the source pixel it came from.
  source.Fill([](UINT x, UINT y, UINT) { return 0x8000u | (y << 4) | x; });
  for (DWORD filter : {FILTER_BOX, FILTER_LINEAR, FILTER_TRIANGLE}) {
    TestImage destination(D3DFMT_V8U8, 2, 2, 2);
    ImageDesc desc = destination.Desc();
    EXPECT_EQ(ConvertImage(desc, source.Desc(), filter), E_FAIL) << filter;
  }
  TestImage destination(D3DFMT_V8U8, 2, 2, 2);
  ImageDesc desc = destination.Desc();
  // Point sampling from 4 to 2 picks source columns and rows 0 and 2, hence source pixel (2, 2)
  // for destination (1, 1).
  ASSERT_EQ(ConvertImage(desc, source.Desc(), FILTER_POINT), S_OK);
  // Source pixel (2, 2): V -128 comes back one step toward zero, U 0x22 as it was.
  EXPECT_EQ(destination.Get(1, 1), 0x8122u);
}

TEST(ConvertImageTest, SameFormatAndSizeCopiesTheStoredBytes) {
  for (DWORD filter :
       {FILTER_NONE, FILTER_POINT | FILTER_DITHER, FILTER_BOX | FILTER_DITHER, FILTER_TRIANGLE}) {
    TestImage source(D3DFMT_X8R8G8B8, 4, 3, 2);
    // A nonzero X byte, 0xAB, lets the comparison show that the stored bytes arrive as they were.
    source.Fill([](UINT x, UINT y, UINT) { return 0xAB000000u | (y << 12) | (x << 4) | 7u; });
    TestImage destination(D3DFMT_X8R8G8B8, 4, 3, 2);
    ImageDesc desc = destination.Desc();
    ASSERT_EQ(ConvertImage(desc, source.Desc(), filter), S_OK);
    for (UINT y = 0; y < 2; ++y)
      for (UINT x = 0; x < 3; ++x)
        EXPECT_EQ(destination.Get(x, y), source.Get(x, y)) << filter;  // X kept
    EXPECT_EQ(destination.At(3, 0)[0], kJunk);                         // row padding untouched
  }
}

// Keyed sources and differing palettes go through Color4 instead.
TEST(ConvertImageTest, KeysAndPalettesPreventARawCopy) {
  TestImage keyed(D3DFMT_A8R8G8B8, 4, 2, 1);
  // Only the pixel equal to the key becomes 0; its neighbour differs from the key by one in green
  // and passes through unchanged.
  keyed.colorKey = 0xFF00FF00;
  keyed.Set(0, 0, 0xFF00FF00);
  keyed.Set(1, 0, 0xFF00FE00);
  TestImage out(D3DFMT_A8R8G8B8, 4, 2, 1);
  ImageDesc outDesc = out.Desc();
  ASSERT_EQ(ConvertImage(outDesc, keyed.Desc(), FILTER_NONE), S_OK);
  EXPECT_EQ(out.Get(0, 0), 0u);
  EXPECT_EQ(out.Get(1, 0), 0xFF00FE00u);

  std::vector<PALETTEENTRY> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<BYTE>(i), 0, 0, 255};
  TestImage source(D3DFMT_P8, 1, 2, 1);
  source.palette = palette;
  source.Set(0, 0, 255);
  source.Set(1, 0, 17);
  TestImage destination(D3DFMT_P8, 1, 2, 1);
  destination.palette = palette;
  // The palettes differ only at entry 255, so copying indices would keep 255 where the colour now
  // maps to 254; index 17 has the same colour on both sides and stays 17.
  destination.palette[255] = {0, 0, 255, 255};  // the nearest to red 255 is now entry 254
  ImageDesc desc = destination.Desc();
  ASSERT_EQ(ConvertImage(desc, source.Desc(), FILTER_NONE), S_OK);
  EXPECT_EQ(destination.Get(0, 0), 254u);
  EXPECT_EQ(destination.Get(1, 0), 17u);
}

TEST(ConvertImageTest, SameSizeConversionIgnoresTheFilter) {
  TestImage source(D3DFMT_A8R8G8B8, 4, 5, 3);
  TestRandom random(5);
  source.Fill([&](UINT, UINT, UINT) { return random.Next(); });
  std::vector<BYTE> first;
  for (DWORD filter : {FILTER_NONE, FILTER_POINT, FILTER_LINEAR, FILTER_TRIANGLE, FILTER_BOX}) {
    TestImage destination(D3DFMT_R5G6B5, 2, 5, 3);
    ImageDesc desc = destination.Desc();
    ASSERT_EQ(ConvertImage(desc, source.Desc(), filter), S_OK);
    // The first filter's output becomes the reference every later filter must match byte for byte.
    if (first.empty()) first = destination.memory;
    EXPECT_EQ(destination.memory, first) << filter;
  }
  const DWORD argb = source.Get(2, 1);
  // Worked: red 128 gives 128 / 255 * 31 + 0.5 = 16.06, so 16; red 255 gives exactly 31.5, so 31.
  const DWORD expectedRed = static_cast<DWORD>(static_cast<float>(Red(argb)) * C8 * 31.0f + 0.5f);
  TestImage check(D3DFMT_R5G6B5, 2, 5, 3);
  check.memory = first;
  EXPECT_EQ(check.Get(2, 1) >> 11, expectedRed);
}

TEST(ConvertImageTest, NoFilterCopiesTheOverlapAndClearsTheRest) {
  TestImage big(D3DFMT_A8R8G8B8, 4, 4, 4);
  big.Fill([](UINT x, UINT y, UINT) { return 0xFF000000u | (y << 8) | x; });
  TestImage small(D3DFMT_A8R8G8B8, 4, 2, 2);
  ImageDesc smallDesc = small.Desc();
  // With no filter a 4x4 source into 2x2 keeps only the overlapping top-left quarter, unscaled.
  ASSERT_EQ(ConvertImage(smallDesc, big.Desc(), FILTER_NONE), S_OK);
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 2; ++x) EXPECT_EQ(small.Get(x, y), big.Get(x, y));

  TestImage grown(D3DFMT_A8R8G8B8, 4, 4, 4, 2);
  ImageDesc grownDesc = grown.Desc();
  ASSERT_EQ(ConvertImage(grownDesc, small.Desc(), FILTER_NONE), S_OK);
  for (UINT z = 0; z < 2; ++z)
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 4; ++x) {
        // Growing 2x2x1 into 4x4x2, only the top-left 2x2 of slice 0 comes from the source;
        // everything else, the whole second slice included, is cleared to 0.
        const DWORD expected = (z == 0 && x < 2 && y < 2) ? small.Get(x, y) : 0u;
        EXPECT_EQ(grown.Get(x, y, z), expected) << x << "," << y << "," << z;
      }
}

TEST(ConvertImageTest, PointSamplingTakesTheSourcePixelAtEachStep) {
  struct Case {
    UINT sourceWidth, destinationWidth;
    std::vector<UINT> columns;
  };
  // The expected columns are floor(i * step / 65536), with step = source * 65536 / destination
  // truncated: 4 to 3 gives 0, 1.33 and 2.67, so 0, 1, 2; 3 to 4 gives 0, 0.75, 1.5, 2.25; 5 to 2
  // has step 163840 and picks 0 and 2; 1 to 3 always picks 0.
  const Case cases[] = {
      {4, 3, {0, 1, 2}},     // step 87381
      {3, 4, {0, 0, 1, 2}},  // step 49152
      {5, 2, {0, 2}},
      {1, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The same steps along x, y and z.
    TestImage source(D3DFMT_A8R8G8B8, 4, c.sourceWidth, c.sourceWidth, c.sourceWidth);
    // Each pixel holds its own x, y and z in separate bytes, so one comparison checks all three
    // axes.
    source.Fill([](UINT x, UINT y, UINT z) { return (z << 16) | (y << 8) | x; });
    const UINT n = c.destinationWidth;
    TestImage destination(D3DFMT_A8R8G8B8, 4, n, n, n);
    ImageDesc desc = destination.Desc();
    ASSERT_EQ(ConvertImage(desc, source.Desc(), FILTER_POINT), S_OK);
    for (UINT z = 0; z < n; ++z)
      for (UINT y = 0; y < n; ++y)
        for (UINT x = 0; x < n; ++x)
          EXPECT_EQ(destination.Get(x, y, z), source.Get(c.columns[x], c.columns[y], c.columns[z]))
              << c.sourceWidth << "->" << n << " at " << x << "," << y << "," << z;
  }
}

// Steps held in 32 bits would overflow from 65536 pixels on.
TEST(ConvertImageTest, PointSamplingHandlesWideImages) {
  TestImage source(D3DFMT_L8, 1, 70000, 1);
  // Dividing by 300 keeps each column's value recognizable within a byte: 69999 / 300 = 233.
  source.Fill([](UINT x, UINT, UINT) { return x / 300; });  // 0..233
  TestImage destination(D3DFMT_L8, 1, 3, 1);
  ImageDesc desc = destination.Desc();
  // 70000 * 65536 is 4587520000, already past 2^32 before the division by 3; 1529173333 / 65536 is
  // 23333.3 and twice the step gives 46666.6, hence the expected columns.
  ASSERT_EQ(ConvertImage(desc, source.Desc(), FILTER_POINT), S_OK);
  // step = 70000 * 65536 / 3 = 1529173333: columns 0, 23333, 46666.
  EXPECT_EQ(destination.Get(0, 0), 0u);
  EXPECT_EQ(destination.Get(1, 0), 23333u / 300);
  EXPECT_EQ(destination.Get(2, 0), 46666u / 300);
}

TEST(ConvertImageTest, PointSamplingDeclinesAnEmptySource) {
  TestImage source(D3DFMT_A8R8G8B8, 4, 4, 4, 1, 0x40);
  ImageDesc sourceDesc = source.Desc();
  sourceDesc.box = {2, 0, 2, 4, 0, 1};  // no columns
  TestImage destination(D3DFMT_A8R8G8B8, 4, 3, 3);
  ImageDesc desc = destination.Desc();
  // An empty source box gives point sampling nothing to pick, so the call fails and the
  // destination keeps its junk.
  EXPECT_EQ(ConvertImage(desc, sourceDesc, FILTER_POINT), E_FAIL);
  EXPECT_EQ(destination.memory, std::vector<BYTE>(destination.memory.size(), kJunk));
  // An empty destination is nothing to do.
  ImageDesc emptyDesc = destination.Desc();
  emptyDesc.box = {1, 1, 1, 3, 0, 1};
  EXPECT_EQ(ConvertImage(emptyDesc, source.Desc(), FILTER_POINT), S_OK);
  EXPECT_EQ(destination.memory, std::vector<BYTE>(destination.memory.size(), kJunk));
}

// Packed when it can (rounded integer mean, X cleared); with dither the
// general path: the float mean, written with the dither bias.
TEST(ConvertImageTest, BoxHalvingUsesPackedPixelsUnlessDithering) {
  TestImage source(D3DFMT_X8R8G8B8, 4, 8, 6);
  TestRandom random(11);
  source.Fill([&](UINT, UINT, UINT) { return random.Next(); });
  // These four pixels make up the 2x2 block halved into destination (0, 0); their blue mean is
  // 0.25, and their X byte 0x77 must not survive.
  source.Set(0, 0, 0x77000000);  // blue 0, 0, 0, 1 around (0, 0): packed rounds to 0
  source.Set(1, 0, 0x77000000);
  source.Set(0, 1, 0x77000000);
  source.Set(1, 1, 0x77000001);

  TestImage packed(D3DFMT_X8R8G8B8, 4, 4, 3);
  ImageDesc packedDesc = packed.Desc();
  ASSERT_EQ(ConvertImage(packedDesc, source.Desc(), FILTER_BOX), S_OK);
  TestImage reference(D3DFMT_X8R8G8B8, 4, 4, 3);
  auto from = CreatePixelCodec(source.Desc());
  auto to = CreatePixelCodec(reference.Desc());
  // The reference reducer writes into a fresh image through codecs built the same way, and
  // ConvertImage's packed output must match it byte for byte.
  ASSERT_EQ(BoxHalvePackedReference(*from, *to), S_OK);
  EXPECT_EQ(packed.memory, reference.memory);
  EXPECT_EQ(packed.Get(0, 0), 0u);

  TestImage dithered(D3DFMT_X8R8G8B8, 4, 4, 3);
  ImageDesc ditheredDesc = dithered.Desc();
  ASSERT_EQ(ConvertImage(ditheredDesc, source.Desc(), FILTER_BOX | FILTER_DITHER), S_OK);
  EXPECT_EQ(dithered.Get(0, 0), 1u);  // 0.25 + 31/32 truncates to 1
  for (UINT y = 0; y < 3; ++y)
    for (UINT x = 0; x < 4; ++x) EXPECT_EQ(dithered.Get(x, y) >> 24, 0u);
}

TEST(ConvertImageTest, BoxHalvingAveragesThroughColour4) {
  struct Case {
    const char* what;
    UINT sw, sh, sd, dw, dh, dd;
    std::vector<DWORD> source;  // L8 values, x fastest, then y, then z
    std::vector<DWORD> expected;
  };
  const Case cases[] = {
      // clang-format off
      {"4x1 into 2x1",     4, 1, 1, 2, 1, 1, {10, 20, 30, 41}, {15, 36}},
      {"1x4 into 1x2",     1, 4, 1, 1, 2, 1, {10, 20, 30, 41}, {15, 36}},
      {"2x2 into 1x1",     2, 2, 1, 1, 1, 1, {10, 20, 30, 41}, {25}},
      {"5x3 into 2x1",     5, 3, 1, 2, 1, 1, {1, 2, 3, 4, 99,  5, 6, 7, 8, 99,  99, 99, 99, 99, 99}, {4, 6}},
      {"2x2x2 into 1x1x1", 2, 2, 2, 1, 1, 1, {0, 0, 0, 0, 80, 80, 80, 81}, {40}},
      {"2x1x4 into 1x1x2", 2, 1, 4, 1, 1, 2, {0, 10, 20, 30, 100, 100, 200, 200}, {15, 150}},
      // clang-format on
  };
  for (const Case& c : cases) {
    TestImage source(D3DFMT_L8, 1, c.sw, c.sh, c.sd);
    source.Fill([&](UINT x, UINT y, UINT z) { return c.source[(z * c.sh + y) * c.sw + x]; });
    // R8G8B8 has no packed reducer, so the general path runs for every case.
    TestImage wide(D3DFMT_R8G8B8, 3, c.sw, c.sh, c.sd);
    ImageDesc wideDesc = wide.Desc();
    // Widening first through a same-size conversion gives the box pass an R8G8B8 source whose red
    // channel holds the L8 value.
    ASSERT_EQ(ConvertImage(wideDesc, source.Desc(), FILTER_NONE), S_OK);
    TestImage destination(D3DFMT_R8G8B8, 3, c.dw, c.dh, c.dd);
    ImageDesc desc = destination.Desc();
    // Expected means round half up: 30 and 41 give 35.5, so 36; 5x3 into 2x1 averages only the
    // top-left 4x2, (1 + 2 + 5 + 6) / 4 = 3.5, so 4, dropping the 99 column and row; 2x2x2 gives
    // 321 / 8 = 40.125, so 40.
    ASSERT_EQ(ConvertImage(desc, wide.Desc(), FILTER_BOX), S_OK) << c.what;
    for (UINT z = 0; z < c.dd; ++z)
      for (UINT y = 0; y < c.dh; ++y)
        for (UINT x = 0; x < c.dw; ++x)
          EXPECT_EQ(Red(destination.Get(x, y, z)), c.expected[(z * c.dh + y) * c.dw + x]) << c.what;
  }
}

}  // namespace
