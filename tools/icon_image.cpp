/*
 * Turns square true-colour images into icon bytes. MedianCutPalette picks each image's colours,
 * and BuildIconBitmap quantises the pixels to them through NearestIndex and lays out one bitmap.
 * BuildIconFile or BuildGroupDirectory then wraps the bitmaps in a directory whose rows carry each
 * bitmap's byte count and either its file offset or its resource number. BitmapPixel reads a built
 * bitmap back, relying on the full 16- or 256-entry palette that BuildIconBitmap writes. Nothing
 * is kept between calls.
 */
#include "tools/icon_image.h"

#include <algorithm>
#include <array>

namespace icon {

namespace {

// Reads one 8-bit channel, 0 red, 1 green, 2 blue; the top byte is never read. Example: 0x00123456
// with c = 1 shifts by 8 and gives 0x34.
int Channel(std::uint32_t pixel, int c) {
  return static_cast<int>(pixel >> (16 - 8 * c) & 0xFF);
}

struct Box {
  std::vector<std::uint32_t> pixels;
  int widest = 0;  // channel with the largest spread: 0 red, 1 green, 2 blue
  int spread = 0;
};

// Spread starts at -1, so on a non-empty box red always takes widest first, even at spread 0; a
// later channel wins only with a strictly wider range, so ties favour red, then green. An empty
// box keeps spread -1.
void Measure(Box* box) {
  box->spread = -1;
  for (int c = 0; c < 3; ++c) {
    int lo = 255, hi = 0;
    for (std::uint32_t p : box->pixels)
      lo = std::min(lo, Channel(p, c)), hi = std::max(hi, Channel(p, c));
    if (hi - lo > box->spread) box->spread = hi - lo, box->widest = c;
  }
}

// Writes the low `bytes` bytes of value, low byte first.
void Put(Bytes* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Bytes per row, rounded up to whole 32-bit words: 3 pixels at 4 bits is 12 bits, so 4 bytes; a
// 48-pixel mask row is 8 bytes.
int RowBytes(int width, int bits) {
  return (width * bits + 31) / 32 * 4;
}

}  // namespace

Palette MedianCutPalette(const std::vector<std::uint32_t>& pixels, int count) {
  std::vector<Box> boxes;
  // With no pixels no box is made, the loop stops at once and the palette is `count` blacks.
  if (!pixels.empty()) {
    boxes.push_back({pixels});
    Measure(&boxes.back());
  }
  while (static_cast<int>(boxes.size()) < count) {
    // Split where it helps most: a wide box with many pixels.
    int best = -1;
    // A box of two or more pixels with spread above 0 always scores above 0; equal scores keep the
    // first box.
    long bestScore = 0;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
      const long score =
          static_cast<long>(boxes[i].spread) * static_cast<long>(boxes[i].pixels.size());
      if (boxes[i].pixels.size() > 1 && boxes[i].spread > 0 && score > bestScore)
        best = i, bestScore = score;
    }
    if (best < 0) break;  // every box is one colour already
    Box& box = boxes[best];
    const int c = box.widest;
    // The lower half stays in place and the upper half becomes a new box; with 5 pixels half is 2,
    // so the new box gets 3. Only boxes of two or more pixels are split, so neither half is empty.
    std::stable_sort(box.pixels.begin(), box.pixels.end(), [c](std::uint32_t a, std::uint32_t b) {
      return Channel(a, c) < Channel(b, c);
    });
    const std::size_t half = box.pixels.size() / 2;
    Box upper{
        std::vector<std::uint32_t>(box.pixels.begin() + static_cast<long>(half), box.pixels.end())};
    box.pixels.resize(half);
    Measure(&box);
    Measure(&upper);
    boxes.push_back(std::move(upper));
  }
  Palette palette;
  for (const Box& box : boxes) {
    std::array<std::uint64_t, 3> sum{};
    for (std::uint32_t p : box.pixels)
      for (int c = 0; c < 3; ++c) sum[c] += static_cast<std::uint64_t>(Channel(p, c));
    // Each box holds at least one pixel, so n is never 0; adding n / 2 rounds the mean, e.g.
    // channel values 10 and 13 give (23 + 1) / 2 = 12.
    const std::uint64_t n = box.pixels.size();
    std::uint32_t colour = 0;
    for (int c = 0; c < 3; ++c)
      colour |= static_cast<std::uint32_t>((sum[c] + n / 2) / n) << (16 - 8 * c);
    palette.colours.push_back(colour);
  }
  // Dark colours first keeps the palette readable and the output stable.
  std::sort(palette.colours.begin(), palette.colours.end(), [](std::uint32_t a, std::uint32_t b) {
    // Brightness is the plain sum of the channels; equal sums fall back to the colour value, so
    // the order is total.
    const int la = Channel(a, 0) + Channel(a, 1) + Channel(a, 2),
              lb = Channel(b, 0) + Channel(b, 1) + Channel(b, 2);
    return la != lb ? la < lb : a < b;
  });
  // Padding comes after the sort, so unused black entries sit at the end rather than among the
  // dark colours.
  palette.colours.resize(static_cast<std::size_t>(count), 0u);
  return palette;
}

int NearestIndex(const Palette& palette, std::uint32_t pixel) {
  int best = 0;
  // -1 marks no candidate yet; strict < keeps the first of equal distances, and an empty palette
  // gives 0.
  long bestDistance = -1;
  for (int i = 0; i < static_cast<int>(palette.colours.size()); ++i) {
    long d = 0;
    for (int c = 0; c < 3; ++c) {
      const long delta = Channel(pixel, c) - Channel(palette.colours[i], c);
      d += delta * delta;
    }
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

Bytes BuildIconBitmap(const PalettedImage& image) {
  const int size = image.size, bits = image.bitsPerPixel;
  // All 16 or 256 palette slots are written even for a shorter palette, missing ones as 0;
  // BitmapPixel counts on this fixed size.
  const int colours = 1 << bits;
  const int colourRow = RowBytes(size, bits), maskRow = RowBytes(size, 1);
  Bytes out;
  Put(&out, 40, 4);  // header size
  Put(&out, static_cast<std::uint32_t>(size), 4);
  Put(&out, static_cast<std::uint32_t>(size * 2), 4);  // colour rows and mask rows
  Put(&out, 1, 2);                                     // planes
  Put(&out, static_cast<std::uint32_t>(bits), 2);
  Put(&out, 0, 4);  // no compression
  // Image size counts both row kinds over all rows: 32 x 32 at 4 bits is (16 + 4) x 32 = 640, so
  // that bitmap is 40 + 64 + 640 = 744 bytes.
  Put(&out, static_cast<std::uint32_t>((colourRow + maskRow) * size), 4);
  Put(&out, 0, 4), Put(&out, 0, 4);  // resolution: unused for icons
  Put(&out, 0, 4), Put(&out, 0, 4);  // colours used and important: all
  for (int i = 0; i < colours; ++i) {
    const std::uint32_t c =
        i < static_cast<int>(image.palette.colours.size()) ? image.palette.colours[i] : 0;
    Put(&out, c & 0xFFFFFF, 4);  // blue, green, red, 0
  }
  // Rows go out bottom-up; any depth but 8 is packed two pixels a byte, the even pixel in the high
  // nibble.
  for (int y = size - 1; y >= 0; --y) {
    Bytes row(static_cast<std::size_t>(colourRow), 0);
    for (int x = 0; x < size; ++x) {
      const int index =
          NearestIndex(image.palette, image.pixels[static_cast<std::size_t>(y * size + x)]);
      if (bits == 8)
        row[x] = static_cast<std::uint8_t>(index);
      else
        row[x / 2] |= static_cast<std::uint8_t>(x % 2 ? index : index << 4);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  // The all-zero mask leaves every pixel opaque.
  out.insert(out.end(), static_cast<std::size_t>(maskRow * size), 0);
  return out;
}

namespace {

// The head and the rows of an icon directory; `last` gives the rows' final
// field (offset in a file, image number in a resource) and its width.
template <typename Last>
Bytes Directory(const std::vector<PalettedImage>& images, const std::vector<Bytes>& bitmaps,
                Last last, int lastBytes) {
  Bytes out;
  Put(&out, 0, 2);  // reserved
  Put(&out, 1, 2);  // an icon, not a cursor
  Put(&out, static_cast<std::uint32_t>(images.size()), 2);
  for (std::size_t i = 0; i < images.size(); ++i) {
    // The colour byte is 16 for a 4-bit image and 0 for 8 bits.
    const int colours = images[i].bitsPerPixel >= 8 ? 0 : 1 << images[i].bitsPerPixel;
    Put(&out, static_cast<std::uint32_t>(images[i].size), 1);
    Put(&out, static_cast<std::uint32_t>(images[i].size), 1);
    Put(&out, static_cast<std::uint32_t>(colours), 1);  // 0 stands for 256 and more
    Put(&out, 0, 1);
    Put(&out, 1, 2);  // planes
    Put(&out, static_cast<std::uint32_t>(images[i].bitsPerPixel), 2);
    Put(&out, static_cast<std::uint32_t>(bitmaps[i].size()), 4);
    // A row is 12 bytes before this field, so 16 with a 4-byte offset and 14 with a 2-byte number.
    Put(&out, last(i), lastBytes);
  }
  return out;
}

std::vector<Bytes> Bitmaps(const std::vector<PalettedImage>& images) {
  std::vector<Bytes> bitmaps;
  for (const PalettedImage& image : images) bitmaps.push_back(BuildIconBitmap(image));
  return bitmaps;
}

}  // namespace

Bytes BuildIconFile(const std::vector<PalettedImage>& images) {
  const std::vector<Bytes> bitmaps = Bitmaps(images);
  std::vector<std::uint32_t> offsets;
  // Bitmaps follow the 6-byte head and 16 bytes a row, each after the ones before; for 32/4, 64/8
  // and 48/8 the bitmaps are 744, 5672 and 3752 bytes, at offsets 54, 798 and 6470.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Bytes& b : bitmaps)
    offsets.push_back(offset), offset += static_cast<std::uint32_t>(b.size());
  Bytes out = Directory(
      images, bitmaps, [&](std::size_t i) { return offsets[i]; }, 4);
  for (const Bytes& b : bitmaps) out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes BuildGroupDirectory(const std::vector<PalettedImage>& images, int firstId) {
  // The bitmaps are built only for the byte counts that the rows carry.
  return Directory(
      images, Bitmaps(images),
      [&](std::size_t i) {
        return static_cast<std::uint32_t>(firstId) + static_cast<std::uint32_t>(i);
      },
      2);
}

std::uint32_t BitmapPixel(const Bytes& bitmap, int x, int y) {
  auto read = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(bitmap[at + i]) << (8 * i);
    return v;
  };
  const int size = static_cast<int>(read(4, 4));
  const int bits = static_cast<int>(read(14, 2));
  // The side is read from the width at byte 4 and the depth from byte 14; the palette after the
  // header always has 1 << bits entries.
  const std::size_t pixelsAt = 40 + 4 * (static_cast<std::size_t>(1) << bits);
  // Rows are bottom-up: for a 32-pixel 4-bit image the top row, y = 0, starts at 104 + 16 x 31 =
  // 600.
  const std::size_t rowAt =
      pixelsAt + static_cast<std::size_t>(RowBytes(size, bits)) * (size - 1 - y);
  const int index = bits == 8 ? bitmap[rowAt + x]
                              : (x % 2 ? bitmap[rowAt + x / 2] & 0xF : bitmap[rowAt + x / 2] >> 4);
  // The palette entry, stored blue, green, red, 0 and read low byte first, comes back as
  // 0x00RRGGBB.
  return read(40 + 4 * static_cast<std::size_t>(index), 4);
}

}  // namespace icon
