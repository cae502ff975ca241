/*
 * Reads the saver's frame out of a screenshot: CheckSquare visits every pixel once and places it
 * along the longer side against a centred square as wide as the shorter side. DifferentPixels
 * counts positions whose low 24 colour bits differ, over the shorter of the two pixel lists.
 */
#include "tests/e2e/saver_picture.h"

#include <algorithm>
#include <cstdint>

namespace e2e {

SquareCheck CheckSquare(const Screenshot& shot) {
  SquareCheck c;
  const bool wide = shot.width >= shot.height;
  const int side = wide ? shot.height : shot.width;
  // For a 640 x 480 shot, side is 480 and start is (640 - 480) / 2 = 80, so the square covers
  // columns 80 to 559.
  const int start = ((wide ? shot.width : shot.height) - side) / 2;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t p = shot.At(x, y) & 0xFFFFFF;
      const int along = wide ? x : y;
      // One pixel of slack at each edge of the square for the rounding of
      // its sides.
      const bool inBar = along < start - 1 || along > start + side;
      if (inBar && p != 0) c.barsBlack = false;
      if (p == 0) continue;
      ++c.litPixels;
      if ((p >> 16 & 0xFF) > 64 || (p >> 8 & 0xFF) > 64 || (p & 0xFF) > 64) ++c.brightPixels;
      if (inBar) c.insideSquare = false;
      c.litLeft = std::min(c.litLeft, along - start);
      c.litRight = std::max(c.litRight, along - start);
    }
  return c;
}

int DifferentPixels(const Screenshot& a, const Screenshot& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    n += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
  return n;
}

}  // namespace e2e
