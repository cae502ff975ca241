// What a frame of the saver looks like from outside, read from a screenshot:
// a centred square as tall as the shorter side, black bars beside it, a
// picture inside that changes.
#pragma once

#include "tests/support/e2e_harness.h"

namespace e2e {

struct SquareCheck {
  bool barsBlack = true;
  bool insideSquare = true;  // every lit pixel lies in the square's columns (rows)
  int litPixels = 0;         // pixels not black
  int brightPixels = 0;      // pixels with a channel above 64: the fractal, not just the backdrop
  int litLeft = 1 << 30, litRight = -1;
};

SquareCheck CheckSquare(const Screenshot& shot);

int DifferentPixels(const Screenshot& a, const Screenshot& b);

}  // namespace e2e
