// Rows of Color4 for the strategies: allocated per call without throwing, so
// a strategy that cannot get its rows declines with E_OUTOFMEMORY instead.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "surface/pixel_format.h"

using ColorRow = std::unique_ptr<Color4[]>;

// `count` values, all (0, 0, 0, 0), or null when memory runs out. A count of
// 0 still gives a (non-null) empty row.
inline ColorRow AllocateColorRow(std::size_t count) {
  return ColorRow(new (std::nothrow) Color4[count == 0 ? 1 : count]());
}
