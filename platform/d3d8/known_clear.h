// What the device knows a target's memory still holds of the last clear it
// filled around a quad, so that the next such clear need not fill again
// what already holds its colour: the bars beside the saver's square are the
// same every frame, and filling them is a large part of a frame's writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d8/raster/batching.h"

namespace d3d8 {

// One memory a target is drawn in, named by its pixels, pitch and size (the
// same pixels at another size are another memory): every pixel of row y
// outside the runs of rows[y] holds `color`.
struct KnownClear {
  raster::ColorTarget memory;
  std::uint32_t color = 0;
  std::vector<raster::CoverageRow> rows;
};

// The records of one surface: its own memory and the memory a display lends
// it, which may alternate between a few buffers. Whoever writes a memory
// other than through FillClearAround forgets it first; when in doubt, a
// surface forgets everything.
class KnownClears {
 public:
  // What is known of the memory `target` draws in, or null.
  const KnownClear* Find(const raster::ColorTarget& target) const;
  // After a clear to `color` was filled around `*rows` in `target`'s memory;
  // the rows are taken (and *rows is left with storage to reuse).
  void Remember(const raster::ColorTarget& target, std::uint32_t color,
                std::vector<raster::CoverageRow>* rows);
  void Forget(const raster::ColorTarget& target);
  void ForgetAll();

 private:
  // A memory of its own and two lent ones that take turns.
  std::array<KnownClear, 3> records_;
  std::size_t next_ = 0;  // the record a memory not yet known replaces
};

// Fills with `color` every pixel of `target` outside the runs `drawn` notes
// (one row each) that does not already hold it: with `known` (the record of
// this very memory, or null), only what its runs covered, when its colour is
// the same; otherwise every pixel outside the runs.
void FillClearAround(const raster::ColorTarget& target, std::uint32_t color,
                     const raster::CoverageRow* drawn, const KnownClear* known);

}  // namespace d3d8
