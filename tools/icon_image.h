// The pieces of the icon maker that need no device: colour quantisation and
// the icon file's layout.
//
// An icon file is a directory (6 bytes), one 16-byte entry per image, then
// each image as a device-independent bitmap: a 40-byte header whose height
// counts the colour rows and the mask rows together, the palette (4 bytes a
// colour, blue first), the colour rows bottom-up, then the 1-bit
// transparency mask bottom-up; every row padded to 4 bytes. Our icons are
// opaque, so the mask is all zero.
#pragma once

#include <cstdint>
#include <vector>

namespace icon {

using Bytes = std::vector<std::uint8_t>;

struct Palette {
  std::vector<std::uint32_t> colours;  // 0x00RRGGBB
};

// Picks at most `count` colours for the 0xXXRRGGBB `pixels` by median cut
// (the box with the widest spread of the most pixels is halved at its
// median, along its widest channel), each colour the mean of its box.
// Always returns exactly `count` entries; unused ones are black.
Palette MedianCutPalette(const std::vector<std::uint32_t>& pixels, int count);
// Index of the palette colour nearest to `pixel` (squared RGB distance,
// first of equals).
int NearestIndex(const Palette& palette, std::uint32_t pixel);

// One image of an icon to be written: square side, 4 or 8 bits per pixel,
// the palette it is stored with, pixels top-down as 0xXXRRGGBB; quantised to
// the palette when the bitmap is built.
struct PalettedImage {
  int size = 0;
  int bitsPerPixel = 0;
  Palette palette;
  std::vector<std::uint32_t> pixels;
};

// The bitmap of one image as it is stored in an icon file and in a
// program's icon resource.
Bytes BuildIconBitmap(const PalettedImage& image);
// A whole icon file with `images` in the given order.
Bytes BuildIconFile(const std::vector<PalettedImage>& images);
// The directory of an icon group as a program's resources hold it: the same
// 6-byte head, then 14-byte rows that end in the image's number instead of
// its offset. Image i is numbered firstId + i.
Bytes BuildGroupDirectory(const std::vector<PalettedImage>& images, int firstId);

// Reads back the colour of pixel (x, y), counted from the top, of a bitmap
// that BuildIconBitmap made: for tests and for the maker's own check.
std::uint32_t BitmapPixel(const Bytes& bitmap, int x, int y);

}  // namespace icon
