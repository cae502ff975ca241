#include "platform/d3d8/storage.h"

namespace d3d8 {
namespace {

constexpr StorageLayout kLayouts[] = {
    {D3DFMT_R8G8B8, 3, 1, 1},
    {D3DFMT_A8R8G8B8, 4, 1, 1},
    {D3DFMT_X8R8G8B8, 4, 1, 1},
    {D3DFMT_R5G6B5, 2, 1, 1},
    {D3DFMT_X1R5G5B5, 2, 1, 1},
    {D3DFMT_A1R5G5B5, 2, 1, 1},
    {D3DFMT_A4R4G4B4, 2, 1, 1},
    {D3DFMT_R3G3B2, 1, 1, 1},
    {D3DFMT_A8, 1, 1, 1},
    {D3DFMT_A8R3G3B2, 2, 1, 1},
    {D3DFMT_X4R4G4B4, 2, 1, 1},
    {D3DFMT_A8P8, 2, 1, 1},
    {D3DFMT_P8, 1, 1, 1},
    {D3DFMT_L8, 1, 1, 1},
    {D3DFMT_A8L8, 2, 1, 1},
    {D3DFMT_A4L4, 1, 1, 1},
    {D3DFMT_V8U8, 2, 1, 1},
    {D3DFMT_L6V5U5, 2, 1, 1},
    {D3DFMT_X8L8V8U8, 4, 1, 1},
    {D3DFMT_Q8W8V8U8, 4, 1, 1},
    {D3DFMT_V16U16, 4, 1, 1},
    {D3DFMT_W11V11U10, 4, 1, 1},
    // Two pixels share one pair of chroma samples: Y0 U Y1 V (or U Y0 V Y1).
    {D3DFMT_UYVY, 4, 2, 1},
    {D3DFMT_YUY2, 4, 2, 1},
    // 4x4 blocks: 8 bytes of colour for DXT1, 8 more of alpha for the others.
    {D3DFMT_DXT1, 8, 4, 4},
    {D3DFMT_DXT2, 16, 4, 4},
    {D3DFMT_DXT3, 16, 4, 4},
    {D3DFMT_DXT4, 16, 4, 4},
    {D3DFMT_DXT5, 16, 4, 4},
};
static_assert(sizeof(kLayouts) / sizeof(kLayouts[0]) == 29);

}  // namespace

const StorageLayout* FindStorageLayout(D3DFORMAT format) {
  for (const StorageLayout& l : kLayouts) {
    if (l.format == format) return &l;
  }
  return nullptr;
}

std::uint32_t RowPitch(const StorageLayout& layout, std::uint32_t width) {
  const std::uint32_t units = (width + layout.unitWidth - 1) / layout.unitWidth;
  return (units * layout.unitBytes + 3u) & ~3u;
}

std::uint32_t UnitRows(const StorageLayout& layout, std::uint32_t height) {
  return (height + layout.unitHeight - 1) / layout.unitHeight;
}

}  // namespace d3d8
