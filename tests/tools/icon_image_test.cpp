/*
 * Tests the icon tools: MedianCutPalette reduces a picture's colours to a palette, NearestIndex
 * maps a colour back to a palette entry, and BuildIconFile and BuildGroupDirectory lay paletted
 * images out as an icon file and as a resource directory. The checks read the produced bytes back
 * with a little-endian reader and BitmapPixel rather than through the builders' own structures.
 * TestPicture gives a fixed picture whose quadrants hold known colours, so corners can be checked
 * after quantising.
 */
#include "tools/icon_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Reads an unsigned little-endian field of 1 to 4 bytes starting at at; bytes 0x34, 0x12 read as 2
// bytes give 0x1234. It uses at(), so a read past the end throws rather than reading beyond the
// buffer.
std::uint32_t Read(const icon::Bytes& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t{b.at(at + i)} << (8 * i);
  return v;
}

// A picture with a few distinct colours in blocks, plus a gradient.
std::vector<std::uint32_t> TestPicture(int size) {
  // Row-major from the top row, size * size pixels, each 0xRRGGBB.
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      std::uint32_t p = 0;
      // Quadrants split at size / 2; in the grey ramp at size 64, column 63 gets 63 * 255 / 64 =
      // 251 in each channel.
      if (x < size / 2 && y < size / 2)
        p = 0xFF8020;  // orange
      else if (x >= size / 2 && y < size / 2)
        p = 0x2040FF;  // blue
      else if (x < size / 2)
        p = 0xFFFFFF;  // white
      else
        p = static_cast<std::uint32_t>(x * 255 / size) * 0x010101;  // grey ramp
      pixels.push_back(p);
    }
  return pixels;
}

TEST(MedianCut, KeepsFewColoursExactlyAndFillsTheRest) {
  const std::vector<std::uint32_t> pixels = {0xFF0000, 0xFF0000, 0x00FF00, 0x0000FF, 0x0000FF};
  // Five pixels with three distinct colours asked into 16 entries: the palette still holds 16
  // colours, and each input colour must map back to itself exactly.
  const icon::Palette p = icon::MedianCutPalette(pixels, 16);
  ASSERT_EQ(16u, p.colours.size());
  const std::set<std::uint32_t> colours(p.colours.begin(), p.colours.end());
  for (std::uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu})
    EXPECT_TRUE(colours.count(c)) << std::hex << c;
  for (std::uint32_t c : pixels) EXPECT_EQ(c, p.colours[icon::NearestIndex(p, c)]);
}

TEST(MedianCut, ManyColoursQuantiseCloselyAndDeterministically) {
  const std::vector<std::uint32_t> pixels = TestPicture(64);
  const icon::Palette p = icon::MedianCutPalette(pixels, 256);
  // A second run on the same input must give the same palette, entry for entry.
  EXPECT_EQ(p.colours, icon::MedianCutPalette(pixels, 256).colours);
  for (std::uint32_t c : pixels) {
    const std::uint32_t q = p.colours[icon::NearestIndex(p, c)];
    // Each channel of the nearest palette colour, picked out by shift, must lie within 4 of the
    // original.
    for (int shift : {0, 8, 16})
      ASSERT_LE(std::abs(int(c >> shift & 0xFF) - int(q >> shift & 0xFF)), 4) << std::hex << c;
  }
}

TEST(IconFile, DirectoryAndBitmapsFollowTheIconLayout) {
  struct Shape {
    int size, bits;
  };
  const Shape shapes[] = {{32, 4}, {64, 8}, {48, 8}};
  std::vector<icon::PalettedImage> images;
  for (const Shape& s : shapes) {
    icon::PalettedImage image{s.size, s.bits, {}, TestPicture(s.size)};
    image.palette = icon::MedianCutPalette(image.pixels, 1 << s.bits);
    images.push_back(image);
  }
  const icon::Bytes file = icon::BuildIconFile(images);
  EXPECT_EQ(0u, Read(file, 0, 2));
  EXPECT_EQ(1u, Read(file, 2, 2));
  ASSERT_EQ(3u, Read(file, 4, 2));
  // The first image starts after the 6-byte head and one 16-byte directory row per image, 6 + 3 *
  // 16 = 54; each later one starts where the previous image's bytes end.
  std::size_t expectOffset = 6 + 3 * 16;
  for (int i = 0; i < 3; ++i) {
    const std::size_t e = 6 + 16 * i;
    const int size = shapes[i].size, bits = shapes[i].bits;
    EXPECT_EQ(std::uint32_t(size), Read(file, e, 1));
    EXPECT_EQ(std::uint32_t(size), Read(file, e + 1, 1));
    // A 4-bit image records 16 colours; 8-bit images record 0, as 256 does not fit the byte.
    EXPECT_EQ(bits == 4 ? 16u : 0u, Read(file, e + 2, 1)) << "colour count";
    EXPECT_EQ(1u, Read(file, e + 4, 2)) << "planes";
    EXPECT_EQ(std::uint32_t(bits), Read(file, e + 6, 2));
    const std::uint32_t bytes = Read(file, e + 8, 4), offset = Read(file, e + 12, 4);
    EXPECT_EQ(expectOffset, offset);
    // Header, palette, colour rows and mask rows, each row padded to 4 bytes.
    const std::uint32_t colourRow = (size * bits + 31) / 32 * 4, maskRow = (size + 31) / 32 * 4;
    // For 32 pixels at 4 bits: colour row (128 + 31) / 32 * 4 = 16, mask row 4, so 40 + 64 + 20 *
    // 32 = 744 bytes.
    EXPECT_EQ(40 + 4 * (1u << bits) + (colourRow + maskRow) * size, bytes);
    EXPECT_EQ(40u, Read(file, offset, 4));
    EXPECT_EQ(std::uint32_t(size), Read(file, offset + 4, 4));
    // The stored height is twice the size because colour rows and mask rows are counted together.
    EXPECT_EQ(std::uint32_t(2 * size), Read(file, offset + 8, 4)) << "colour and mask rows";
    EXPECT_EQ(std::uint32_t(bits), Read(file, offset + 14, 2));
    expectOffset += bytes;
    // Corners and the quadrants' colours survive (top-down reading of the
    // bottom-up rows); the mask is all opaque.
    const icon::Bytes bitmap(file.begin() + offset, file.begin() + offset + bytes);
    EXPECT_EQ(0xFF8020u, icon::BitmapPixel(bitmap, 0, 0));
    EXPECT_EQ(0x2040FFu, icon::BitmapPixel(bitmap, size - 1, 0));
    EXPECT_EQ(0xFFFFFFu, icon::BitmapPixel(bitmap, 0, size - 1));
    // The mask is the last maskRow * size bytes; every bit zero means opaque.
    for (std::size_t m = bytes - maskRow * size; m < bytes; ++m) ASSERT_EQ(0, bitmap[m]);
  }
  EXPECT_EQ(expectOffset, file.size());

  // The resource's directory: the same head, 14-byte rows numbered 1, 2, 3
  // in place of the offsets.
  const icon::Bytes group = icon::BuildGroupDirectory(images, 1);
  // 6-byte head plus one 14-byte row per image: 48 bytes for three.
  ASSERT_EQ(6u + 3 * 14, group.size());
  EXPECT_EQ(0, std::memcmp(group.data(), file.data(), 6));
  for (int i = 0; i < 3; ++i) {
    // The first 12 bytes of each row match the file's row; the file's 4-byte offset is replaced by
    // a 2-byte image number.
    EXPECT_EQ(0, std::memcmp(group.data() + 6 + 14 * i, file.data() + 6 + 16 * i, 12))
        << "row " << i;
    EXPECT_EQ(std::uint32_t(i + 1), Read(group, 6 + 14 * i + 12, 2)) << "image number";
  }
}

}  // namespace
