// Images in memory for the harnesses, exactly as large as their descriptors
// say: the last byte of the last row of the last slice is the buffer's last
// byte, so the sanitizer sees any access beyond it. Also which bytes a box
// may change: the box widened to whole pixel pairs or 4x4 blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "surface/pixel_format.h"

// How a format stores its pixels: units of unitWidth x unitHeight pixels,
// unitBytes each. Unknown codes get 4-byte pixels (the table's default row),
// so the harness can still hand them to the library, which must refuse them.
struct StorageUnit {
  unsigned unitWidth, unitHeight, unitBytes;
};

inline StorageUnit StorageOf(DWORD format) {
  const PixelFormatInfo& info = FindPixelFormat(format);
  return {info.unitWidth, info.unitHeight, info.unitBytes};
}

struct FuzzImage {
  DWORD format = D3DFMT_UNKNOWN;
  unsigned width = 0, height = 0, depth = 0;
  unsigned rowPadding = 0;  // bytes after each row of units, so the pitch is not the row's size
  ImageBox box{};
  std::vector<std::uint8_t> memory;

  StorageUnit Unit() const { return StorageOf(format); }
  unsigned UnitColumns() const { return (width + Unit().unitWidth - 1) / Unit().unitWidth; }
  unsigned UnitRows() const { return (height + Unit().unitHeight - 1) / Unit().unitHeight; }
  LONG RowPitch() const { return static_cast<LONG>(UnitColumns() * Unit().unitBytes + rowPadding); }
  LONG SlicePitch() const { return RowPitch() * static_cast<LONG>(UnitRows()); }

  // Sizes the memory exactly: the padding after the very last row is left
  // out, so that row ends where the buffer does.
  void Allocate() {
    const std::size_t size = static_cast<std::size_t>(SlicePitch()) * (depth - 1) +
                             static_cast<std::size_t>(RowPitch()) * (UnitRows() - 1) +
                             UnitColumns() * Unit().unitBytes;
    memory.assign(size, 0);
  }

  ImageDesc Desc(const PALETTEENTRY* palette, DWORD colorKey) {
    ImageDesc desc;
    desc.bits = memory.data();
    desc.format = format;
    desc.rowPitch = RowPitch();
    desc.slicePitch = SlicePitch();
    desc.extent = {
        0, 0, static_cast<LONG>(width), static_cast<LONG>(height), 0, static_cast<LONG>(depth)};
    desc.box = box;
    desc.colorKey = colorKey;
    desc.palette = palette;
    return desc;
  }

  // Whether the byte at `offset` lies in the box widened to whole units. A
  // box without pixels covers nothing.
  bool InWidenedBox(std::size_t offset) const {
    if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back) return false;
    const StorageUnit u = Unit();
    const auto slice = static_cast<LONG>(offset / static_cast<std::size_t>(SlicePitch()));
    const std::size_t inSlice = offset % static_cast<std::size_t>(SlicePitch());
    const auto unitRow = static_cast<LONG>(inSlice / static_cast<std::size_t>(RowPitch()));
    const auto byte = static_cast<LONG>(inSlice % static_cast<std::size_t>(RowPitch()));
    const auto w = static_cast<LONG>(u.unitWidth), h = static_cast<LONG>(u.unitHeight);
    const auto bytes = static_cast<LONG>(u.unitBytes);
    return slice >= box.front && slice < box.back && unitRow >= box.top / h &&
           unitRow < (box.bottom + h - 1) / h && byte >= box.left / w * bytes &&
           byte < (box.right + w - 1) / w * bytes;
  }
};

// The first byte outside the widened box that differs between `before` and
// the image, or -1 when there is none.
inline long FirstChangeOutsideBox(const FuzzImage& image, const std::vector<std::uint8_t>& before) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != image.memory[i] && !image.InWidenedBox(i)) return static_cast<long>(i);
  }
  return -1;
}
