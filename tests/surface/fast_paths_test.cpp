/*
 * Tests the 2x2 box reducers for packed formats and the whole-block copy for DXT surfaces. Reduce
 * wraps a source and a destination TestImage in codecs and calls either BoxHalvePacked or
 * BoxHalvePackedReference. The reducer tests check hand-worked means, bit equality of the two
 * reducers on random pixels, dropped odd edges and refusal with nothing written. BlockSurface lays
 * out block memory with padded rows and hands out BlockSurfaceCodec descriptions to
 * CopyCompressedBlocks. Each expected surface is rebuilt with memcpy of whole block rows and
 * compared byte for byte, junk included.
 */
#include "surface/fast_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/surface/image_fixture.h"

namespace {

// A format together with its size in bytes per pixel.
struct ReducerFormat {
  DWORD format;
  UINT bytes;
};

// The thirteen packed formats that the bit-for-bit sweep runs through both reducers.
constexpr ReducerFormat kReducerFormats[] = {
    {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_X1R5G5B5, 2},
    {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_R3G3B2, 1}, {D3DFMT_A8, 1},
    {D3DFMT_A8R3G3B2, 2}, {D3DFMT_X4R4G4B4, 2}, {D3DFMT_L8, 1},     {D3DFMT_A8L8, 2},
    {D3DFMT_A4L4, 1},
};

// Builds both codecs from whole-image descriptions, so the destination box always covers the whole
// destination. Returns the reducer's HRESULT as it is, which lets callers check S_OK or E_NOTIMPL.
HRESULT Reduce(TestImage& source, TestImage& destination, bool reference = false) {
  auto from = CreatePixelCodec(source.Desc());
  auto to = CreatePixelCodec(destination.Desc());
  return reference ? BoxHalvePackedReference(*from, *to) : BoxHalvePacked(*from, *to);
}

// One 2x2 square per case, worked by hand: every field is (sum + 2) >> 2 of
// the raw field values, X fields come out 0.
TEST(BoxHalvePackedTest, ReducesATwoByTwoSquareToTheRoundedMean) {
  struct Case {
    DWORD format;
    UINT bytes;
    DWORD square[4];  // (0,0), (1,0), (0,1), (1,1)
    DWORD expected;
  };
  // A further worked field: in the A4R4G4B4 case each nibble is 15 in one pixel and 0 in the other
  // three, and (15 + 2) >> 2 = 4 gives 0x4444. In A8L8, alpha 0x10 + 0x20 + 0x30 + 0x40 = 160
  // gives 40 = 0x28 and luminance 255 gives 64 = 0x40.
  const Case cases[] = {
      // 1, 2, 2, 2 -> 7 + 2 >> 2 = 2; 1, 1, 2, 2 -> 6 + 2 >> 2 = 2; 0, 0, 0, 1 -> 0; 0, 0, 1, 1
      // -> 1.
      {D3DFMT_A8R8G8B8, 4, {0x01010000, 0x02010000, 0x02020001, 0x02020101}, 0x02020001},
      {D3DFMT_A8R8G8B8, 4, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFF},
      {D3DFMT_A8R8G8B8, 4, {0xFF000000, 0xFF000000, 0xFF000000, 0x00000000}, 0xBF000000},
      {D3DFMT_X8R8G8B8, 4, {0xAB0000FF, 0xCD0000FF, 0xEF0000FF, 0x120000FF}, 0x000000FF},
      {D3DFMT_R5G6B5, 2, {0xFFFF, 0, 0, 0}, (8u << 11) | (16u << 5) | 8u},
      {D3DFMT_X1R5G5B5, 2, {0xFFFF, 0xFFFF, 0x8000, 0x8000}, (16u << 10) | (16u << 5) | 16u},
      {D3DFMT_A1R5G5B5, 2, {0x8000, 0, 0, 0}, 0x0000},       // one alpha bit of four: 0
      {D3DFMT_A1R5G5B5, 2, {0x8000, 0x8000, 0, 0}, 0x8000},  // two: 1
      {D3DFMT_A4R4G4B4, 2, {0xF000, 0x0F00, 0x00F0, 0x000F}, 0x4444},
      {D3DFMT_X4R4G4B4, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x0FFF},
      {D3DFMT_R3G3B2, 1, {0xFF, 0xFF, 0x00, 0x00}, (4u << 5) | (4u << 2) | 2u},
      {D3DFMT_A8, 1, {1, 2, 2, 2}, 2},
      {D3DFMT_A8R3G3B2, 2, {0xFFFF, 0x0100, 0x0000, 0x0000}, 0x4000 | (2u << 5) | (2u << 2) | 1u},
      {D3DFMT_L8, 1, {1, 1, 2, 2}, 2},
      {D3DFMT_A8L8, 2, {0x10FF, 0x2000, 0x3000, 0x4000}, 0x2840},
      {D3DFMT_A4L4, 1, {0xF1, 0xF0, 0x00, 0x00}, 0x80},
  };
  for (const Case& c : cases) {
    // The fast reducer and the reference must each reach the same hand-worked value on their own,
    // not merely agree with each other.
    for (bool reference : {false, true}) {
      TestImage source(c.format, c.bytes, 2, 2);
      // Index 2 * y + x follows the (0,0), (1,0), (0,1), (1,1) order of square.
      source.Fill([&](UINT x, UINT y, UINT) { return c.square[2 * y + x]; });
      TestImage destination(c.format, c.bytes, 1, 1);
      ASSERT_EQ(Reduce(source, destination, reference), S_OK);
      EXPECT_EQ(destination.Get(0, 0), c.expected)
          << "format " << c.format << " reference " << reference;
    }
  }
}

// The grouped and vector reducers against the field-by-field reference, bit
// for bit, on random pixels; widths exercise the vector body and its tail,
// odd sizes drop the last column and row, and the junk around the box must
// stay untouched in both.
TEST(BoxHalvePackedTest, MatchesTheReferenceBitForBit) {
  // The widths run from 2 to 64, both even and odd, with heights 2 to 9. For example 17x9 halves
  // to 8x4, leaving column 16 and row 8 unread.
  const UINT sizes[][2] = {{2, 2},  {3, 3},  {5, 5},  {8, 2}, {9, 3},
                           {17, 9}, {34, 6}, {64, 4}, {2, 7}};
  for (const ReducerFormat& f : kReducerFormats) {
    for (const auto& size : sizes) {
      TestImage source(f.format, f.bytes, size[0], size[1]);
      // The seed depends only on format and size, so a failing case reruns with the same pixels.
      TestRandom random(f.format * 131 + size[0] * 7 + size[1]);
      source.Fill([&](UINT, UINT, UINT) { return random.Next(); });
      // Integer halving gives the floor, which is how an odd source loses its last column and row.
      TestImage fast(f.format, f.bytes, size[0] / 2, size[1] / 2);
      TestImage reference(f.format, f.bytes, size[0] / 2, size[1] / 2);
      ASSERT_EQ(Reduce(source, fast), S_OK);
      ASSERT_EQ(Reduce(source, reference, true), S_OK);
      // Whole buffers are compared, row padding included, so a stray write by either reducer shows
      // up against the kJunk fill.
      EXPECT_EQ(fast.memory, reference.memory)
          << "format " << f.format << " " << size[0] << "x" << size[1];
    }
  }
}

// The last column and row of an odd source are never read, and nothing
// outside the destination's box is written.
TEST(BoxHalvePackedTest, OddSourceLosesItsLastColumnAndRow) {
  TestImage source(D3DFMT_A8R8G8B8, 4, 5, 5);
  // Every pixel the reducer may read is 0x10203040, so any 2x2 mean stays that value. Only reading
  // column 4 or row 4, which are white, would change it.
  source.Fill([](UINT x, UINT y, UINT) { return (x == 4 || y == 4) ? 0xFFFFFFFFu : 0x10203040u; });
  TestImage destination(D3DFMT_A8R8G8B8, 4, 3, 3);
  ImageDesc desc = destination.Desc();
  // The box narrows the 3x3 destination to 2x2, so the third column and row check for writes
  // outside the box.
  desc.box = {0, 0, 2, 2, 0, 1};
  auto from = CreatePixelCodec(source.Desc());
  auto to = CreatePixelCodec(desc);
  ASSERT_EQ(BoxHalvePacked(*from, *to), S_OK);
  for (UINT y = 0; y < 3; ++y) {
    for (UINT x = 0; x < 3; ++x) {
      // 0xCDCDCDCD is four kJunk bytes, the fill that TestImage starts with.
      const DWORD expected = (x < 2 && y < 2) ? 0x10203040u : 0xCDCDCDCDu;
      EXPECT_EQ(destination.Get(x, y), expected) << x << "," << y;
    }
  }
}

TEST(BoxHalvePackedTest, FormatsWithoutAReducerAreRefusedWithNothingWritten) {
  // Formats without a reducer; for each one both reducers must return E_NOTIMPL.
  const ReducerFormat refused[] = {
      {D3DFMT_R8G8B8, 3}, {D3DFMT_P8, 1}, {D3DFMT_A8P8, 2}, {D3DFMT_V8U8, 2}};
  for (const ReducerFormat& f : refused) {
    // A 0x11 fill makes the source differ from the junk destination, so any copy would be visible.
    TestImage source(f.format, f.bytes, 4, 4, 1, 0x11);
    TestImage destination(f.format, f.bytes, 2, 2);
    // A copy taken through GuardedBytes' conversion to a vector, compared after both calls.
    const std::vector<BYTE> before = destination.memory;
    EXPECT_EQ(Reduce(source, destination), E_NOTIMPL) << f.format;
    EXPECT_EQ(Reduce(source, destination, true), E_NOTIMPL) << f.format;
    EXPECT_EQ(destination.memory, before) << f.format;
  }
}

// ---------------------------------------------------------------------------

// A codec that only describes block memory, as the cached codecs do: bits at
// the start of the surface, box in surface coordinates.
class BlockSurfaceCodec : public PixelCodec {
 public:
  // Adds no members or overrides. It only lets a test build a PixelCodec over block memory without
  // going through the factory.
  explicit BlockSurfaceCodec(const ImageDesc& desc) : PixelCodec(desc, 0, CODEC_KIND_COLOR) {}
};

// Block-compressed memory laid out in whole 4x4 blocks. DXT1 uses 8 bytes per block and every
// other format 16, so the YUY2 case also gets 16.
struct BlockSurface {
  DWORD format;
  UINT blockBytes;
  UINT widthInBlocks, heightInBlocks, depth;
  std::vector<BYTE> memory;

  // Width and height are in pixels and are divided by 4. A 16x16 DXT1 surface is 4x4 blocks with a
  // row pitch of 4 * 8 + 16 = 48, holding 48 * 4 bytes per slice.
  BlockSurface(DWORD surfaceFormat, UINT w, UINT h, UINT d, BYTE fill)
      : format(surfaceFormat),
        blockBytes(surfaceFormat == D3DFMT_DXT1 ? 8 : 16),
        widthInBlocks(w / 4),
        heightInBlocks(h / 4),
        depth(d),
        memory(static_cast<std::size_t>(RowPitch()) * heightInBlocks * d, fill) {}

  // The 16 spare bytes per block row make the pitch differ from the row's data size, so a copy
  // that steps by data size lands in the wrong place.
  LONG RowPitch() const { return static_cast<LONG>(widthInBlocks * blockBytes + 16); }
  LONG SlicePitch() const { return RowPitch() * static_cast<LONG>(heightInBlocks); }

  // The box is given in pixel coordinates of the surface, while bits always point at the surface's
  // first block.
  BlockSurfaceCodec Codec(ImageBox box) {
    ImageDesc desc;
    desc.bits = memory.data();
    desc.format = format;
    desc.rowPitch = RowPitch();
    desc.slicePitch = SlicePitch();
    desc.box = box;
    return BlockSurfaceCodec(desc);
  }

  // Address of one block, with column, row and slice counted in blocks.
  BYTE* Block(UINT column, UINT row, UINT slice) {
    return memory.data() + static_cast<std::size_t>(slice) * SlicePitch() +
           static_cast<std::size_t>(row) * RowPitch() +
           static_cast<std::size_t>(column) * blockBytes;
  }
};

TEST(CopyCompressedBlocksTest, CopiesWholeBlockRowsOfEverySlice) {
  struct Case {
    DWORD format;
    ImageBox sourceBox, destinationBox;
    UINT depth;
  };
  // In the DXT3 case the source box starts at block column 1, row 2, and the destination at column
  // 2, row 0. That copies two blocks of one row, 32 bytes.
  const Case cases[] = {
      {D3DFMT_DXT1, {0, 0, 8, 8, 0, 1}, {0, 0, 8, 8, 0, 1}, 1},     // two block rows of 16 bytes
      {D3DFMT_DXT5, {0, 0, 8, 8, 0, 1}, {0, 0, 8, 8, 0, 1}, 1},     // two block rows of 32 bytes
      {D3DFMT_DXT3, {4, 8, 12, 12, 0, 1}, {8, 0, 16, 4, 0, 1}, 1},  // offsets on both sides
      {D3DFMT_DXT1, {4, 4, 8, 12, 0, 3}, {0, 4, 4, 12, 0, 3}, 3},  // a volume: slice i into slice i
  };
  for (const Case& c : cases) {
    BlockSurface source(c.format, 16, 16, c.depth, 0);
    for (std::size_t i = 0; i < source.memory.size(); ++i)
      source.memory[i] = static_cast<BYTE>(i * 7 + 1);
    BlockSurface destination(c.format, 16, 16, c.depth, kJunk);
    BlockSurfaceCodec from = source.Codec(c.sourceBox);
    BlockSurfaceCodec to = destination.Codec(c.destinationBox);
    ASSERT_EQ(CopyCompressedBlocks(from, to), S_OK);

    BlockSurface expected(c.format, 16, 16, c.depth, kJunk);
    // Columns and rows come from the destination box; every case gives the source box the same
    // size.
    const UINT columns = (c.destinationBox.right - c.destinationBox.left) / 4;
    const UINT rows = (c.destinationBox.bottom - c.destinationBox.top) / 4;
    // The expected surface keeps kJunk everywhere except the copied blocks, padding included.
    for (UINT slice = 0; slice < c.depth; ++slice)
      for (UINT row = 0; row < rows; ++row)
        std::memcpy(
            expected.Block(c.destinationBox.left / 4, c.destinationBox.top / 4 + row, slice),
            source.Block(c.sourceBox.left / 4, c.sourceBox.top / 4 + row, slice),
            columns * source.blockBytes);
    EXPECT_EQ(destination.memory, expected.memory) << "format " << c.format;
  }
}

TEST(CopyCompressedBlocksTest, RefusesMisalignedBoxesAndOtherFormatsWithNothingWritten) {
  struct Case {
    DWORD format;
    ImageBox sourceBox, destinationBox;
  };
  // A source left edge of 2, a destination bottom of 10, bottoms of 6 on both sides, and a non-DXT
  // format. Each case must give E_FAIL.
  const Case cases[] = {
      {D3DFMT_DXT1, {2, 0, 10, 8, 0, 1}, {0, 0, 8, 8, 0, 1}},
      {D3DFMT_DXT5, {0, 0, 8, 8, 0, 1}, {0, 4, 8, 10, 0, 1}},
      {D3DFMT_DXT5, {0, 0, 8, 6, 0, 1}, {0, 0, 8, 6, 0, 1}},
      {D3DFMT_YUY2, {0, 0, 8, 8, 0, 1}, {0, 0, 8, 8, 0, 1}},
  };
  for (const Case& c : cases) {
    BlockSurface source(c.format, 16, 16, 1, 0x11);
    BlockSurface destination(c.format, 16, 16, 1, kJunk);
    const std::vector<BYTE> before = destination.memory;
    BlockSurfaceCodec from = source.Codec(c.sourceBox);
    BlockSurfaceCodec to = destination.Codec(c.destinationBox);
    EXPECT_EQ(CopyCompressedBlocks(from, to), E_FAIL) << c.format;
    EXPECT_EQ(destination.memory, before) << c.format;
  }
}

}  // namespace
