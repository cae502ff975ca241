// How each texture format is laid out in memory: the storage unit (one
// pixel, a pair of pixels for the packed YUV formats, a 4x4 block for the DXT
// formats) and its size in bytes. One row per format the device can create.
#pragma once

#include <cstdint>

#include "platform/d3d8types.h"

namespace d3d8 {

struct StorageLayout {
  D3DFORMAT format;
  std::uint32_t unitBytes;   // bytes of one storage unit
  std::uint32_t unitWidth;   // pixels across one unit
  std::uint32_t unitHeight;  // pixels down one unit
};

// Null for a format the device cannot store.
const StorageLayout* FindStorageLayout(D3DFORMAT format);

// Bytes from one row of units to the next, rounded up to 4 bytes as the
// platform's surfaces are.
std::uint32_t RowPitch(const StorageLayout& layout, std::uint32_t width);
std::uint32_t UnitRows(const StorageLayout& layout, std::uint32_t height);

}  // namespace d3d8
