/*
 * Remembers, per colour target, the colour of its last clear and each row's runs of pixels that
 * may since differ from it. KnownClears keeps a fixed ring of records keyed by the target's
 * memory, and Forget and ForgetAll invalidate records by resetting that memory. FillClearAround
 * fills the gaps between each row's drawn runs, limited to the stale runs of the record that Find
 * returned.
 */
#include "platform/d3d8/known_clear.h"

#include <algorithm>
#include <utility>

#include "platform/d3d8/raster/raster.h"

namespace d3d8 {
namespace {

// Pitch and size count too, so the same pixels seen with other dimensions match no record.
bool SameMemory(const raster::ColorTarget& a, const raster::ColorTarget& b) {
  return a.pixels == b.pixels && a.pitch == b.pitch && a.width == b.width && a.height == b.height;
}

// Fills the part of [begin, end) of row y that lies in one of `stale`'s runs.
void FillStalePart(const raster::ColorTarget& target, int y, int begin, int end,
                   const raster::CoverageRow& stale, std::uint32_t color) {
  for (int i = 0; i < stale.runs; ++i) {
    const int left = std::max(begin, stale.begin[i]);
    const int right = std::min(end, stale.end[i]);
    if (left < right) raster::FillRect(target, left, y, right, y + 1, color);
  }
}

}  // namespace

const KnownClear* KnownClears::Find(const raster::ColorTarget& target) const {
  for (const KnownClear& record : records_) {
    if (record.memory.pixels != nullptr && SameMemory(record.memory, target)) return &record;
  }
  return nullptr;
}

void KnownClears::Remember(const raster::ColorTarget& target, std::uint32_t color,
                           std::vector<raster::CoverageRow>* rows) {
  KnownClear* slot = nullptr;
  for (KnownClear& record : records_) {
    if (record.memory.pixels != nullptr && SameMemory(record.memory, target)) slot = &record;
  }
  if (slot == nullptr) {
    slot = &records_[next_];
    // With no match, the next slot in turn is overwritten.
    next_ = (next_ + 1) % records_.size();
  }
  slot->memory = target;
  slot->color = color;
  // Swapping hands the caller's rows to the record and the record's old rows back, with no copy.
  std::swap(slot->rows, *rows);
}

void KnownClears::Forget(const raster::ColorTarget& target) {
  for (KnownClear& record : records_) {
    if (SameMemory(record.memory, target)) record.memory = raster::ColorTarget{};
  }
}

void KnownClears::ForgetAll() {
  for (KnownClear& record : records_) record.memory = raster::ColorTarget{};
}

void FillClearAround(const raster::ColorTarget& target, std::uint32_t color,
                     const raster::CoverageRow* drawn, const KnownClear* known) {
  // Without a record in this colour, every pixel may differ from it.
  const bool useKnown = known != nullptr && known->color == color &&
                        known->rows.size() == static_cast<std::size_t>(target.height);
  raster::CoverageRow whole;
  whole.runs = 1;
  whole.end[0] = target.width;
  for (int y = 0; y < target.height; ++y) {
    raster::CoverageRow now = drawn[y];
    // Two runs are put in left-to-right order: [8,12) and [2,5) become [2,5),[8,12), leaving gaps
    // [0,2), [5,8) and [12,width).
    if (now.runs == 2 && now.begin[1] < now.begin[0]) {
      std::swap(now.begin[0], now.begin[1]);
      std::swap(now.end[0], now.end[1]);
    }
    const raster::CoverageRow& stale = useKnown ? known->rows[static_cast<std::size_t>(y)] : whole;
    int x = 0;  // the gaps left of here are done
    for (int i = 0; i < now.runs; ++i) {
      if (now.begin[i] > x) FillStalePart(target, y, x, now.begin[i], stale, color);
      // max keeps x from moving back when runs overlap.
      x = std::max(x, now.end[i]);
    }
    if (x < target.width) FillStalePart(target, y, x, target.width, stale, color);
  }
}

}  // namespace d3d8
