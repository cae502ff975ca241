// Seam: the common pixel form (Color4), the descriptor of a block of pixels in
// memory (ImageDesc) and the table of the 29 pixel formats the surface library
// knows, searched by FindPixelFormat. Pure data; every other surface file
// builds on it.
#pragma once

#include "platform/d3d8types.h"

// One pixel in the working form: unsigned channels 0.0 to 1.0, signed ones
// -1.0 to just under 1.0 (U, V, W, Q in r, g, b, a).
struct Color4 {
  float r, g, b, a;
};
static_assert(sizeof(Color4) == 16);

// left, top, front inclusive; right, bottom, back exclusive.
struct ImageBox {
  LONG left, top, right, bottom, front, back;
};

struct ImageDesc {
  void* bits = nullptr;  // pixel (0, 0) of slice 0 in the coordinates of `box`
  DWORD format = D3DFMT_UNKNOWN;
  LONG rowPitch = 0;  // for block formats: from one row of 4x4 blocks to the next
  LONG slicePitch = 0;
  ImageBox extent{};   // the whole image; only right and bottom are read (DXT writers)
  ImageBox box{};      // the region to read or write
  DWORD dither = 0;    // nonzero: the writer adds the ordered-dither bias
  DWORD colorKey = 0;  // A8R8G8B8 word; 0 means no key
  const PALETTEENTRY* palette = nullptr;  // 256 entries, or null for all opaque white
};

constexpr DWORD FORMAT_CLASS_RGB = 0;
constexpr DWORD FORMAT_CLASS_PALETTE = 1;
constexpr DWORD FORMAT_CLASS_LUMINANCE = 2;
constexpr DWORD FORMAT_CLASS_SIGNED = 3;

// Luminance formats repeat the luminance width in the three colour columns;
// signed formats list Q, W, V, U as if they were A, R, G, B. The library
// consults formatClass and the storage unit; the rest travels with the table
// as data.
struct PixelFormatInfo {
  DWORD format;
  DWORD formatClass;
  DWORD bitsPerPixel;
  DWORD luminanceBits;
  DWORD alphaBits;
  DWORD redBits;
  DWORD greenBits;
  DWORD blueBits;
  DWORD wordAligned;  // a pixel is a unit of its own of 1, 2 or 4 bytes
  DWORD known;
  // The storage unit: one pixel, a pair of pixels that share chroma (2 x 1)
  // or a 4x4 block, and its size in bytes. Whatever lays out an image of the
  // format in memory takes it from here or is checked against it.
  DWORD unitWidth;
  DWORD unitHeight;
  DWORD unitBytes;
};

// clang-format off
inline constexpr PixelFormatInfo PixelFormatTable[] = {
    // format           class                  bpp lum a   r   g   b word known unit w, h, bytes
    {D3DFMT_R8G8B8,     FORMAT_CLASS_RGB,      24, 0, 0,  8,  8,  8, 0, 1, 1, 1,  3},
    {D3DFMT_A8R8G8B8,   FORMAT_CLASS_RGB,      32, 0, 8,  8,  8,  8, 1, 1, 1, 1,  4},
    {D3DFMT_X8R8G8B8,   FORMAT_CLASS_RGB,      32, 0, 0,  8,  8,  8, 1, 1, 1, 1,  4},
    {D3DFMT_R5G6B5,     FORMAT_CLASS_RGB,      16, 0, 0,  5,  6,  5, 1, 1, 1, 1,  2},
    {D3DFMT_X1R5G5B5,   FORMAT_CLASS_RGB,      16, 0, 0,  5,  5,  5, 1, 1, 1, 1,  2},
    {D3DFMT_A8P8,       FORMAT_CLASS_PALETTE,  16, 0, 8,  8,  8,  8, 1, 1, 1, 1,  2},
    {D3DFMT_P8,         FORMAT_CLASS_PALETTE,   8, 0, 8,  8,  8,  8, 1, 1, 1, 1,  1},
    {D3DFMT_A1R5G5B5,   FORMAT_CLASS_RGB,      16, 0, 1,  5,  5,  5, 1, 1, 1, 1,  2},
    {D3DFMT_A4R4G4B4,   FORMAT_CLASS_RGB,      16, 0, 4,  4,  4,  4, 1, 1, 1, 1,  2},
    {D3DFMT_R3G3B2,     FORMAT_CLASS_RGB,       8, 0, 0,  3,  3,  2, 1, 1, 1, 1,  1},
    {D3DFMT_A8,         FORMAT_CLASS_RGB,       8, 0, 8,  0,  0,  0, 1, 1, 1, 1,  1},
    {D3DFMT_A8R3G3B2,   FORMAT_CLASS_RGB,      16, 0, 8,  3,  3,  2, 1, 1, 1, 1,  2},
    {D3DFMT_X4R4G4B4,   FORMAT_CLASS_RGB,      16, 0, 0,  4,  4,  4, 1, 1, 1, 1,  2},
    {D3DFMT_L8,         FORMAT_CLASS_LUMINANCE,  8, 0, 0,  8,  8,  8, 1, 1, 1, 1,  1},
    {D3DFMT_A8L8,       FORMAT_CLASS_LUMINANCE, 16, 0, 8,  8,  8,  8, 1, 1, 1, 1,  2},
    {D3DFMT_A4L4,       FORMAT_CLASS_LUMINANCE,  8, 0, 4,  4,  4,  4, 1, 1, 1, 1,  1},
    {D3DFMT_V8U8,       FORMAT_CLASS_SIGNED,   16, 0, 0,  0,  8,  8, 1, 1, 1, 1,  2},
    {D3DFMT_L6V5U5,     FORMAT_CLASS_SIGNED,   16, 6, 0,  0,  5,  5, 1, 1, 1, 1,  2},
    {D3DFMT_X8L8V8U8,   FORMAT_CLASS_SIGNED,   32, 8, 0,  0,  8,  8, 1, 1, 1, 1,  4},
    {D3DFMT_Q8W8V8U8,   FORMAT_CLASS_SIGNED,   32, 0, 8,  8,  8,  8, 1, 1, 1, 1,  4},
    {D3DFMT_V16U16,     FORMAT_CLASS_SIGNED,   32, 0, 0,  0, 16, 16, 1, 1, 1, 1,  4},
    {D3DFMT_W11V11U10,  FORMAT_CLASS_SIGNED,   32, 0, 0, 11, 11, 10, 1, 1, 1, 1,  4},
    // The YUV and DXT rows say 16 bits per pixel as data; their storage is
    // pixel pairs and 4x4 blocks.
    {D3DFMT_UYVY,       FORMAT_CLASS_RGB,      16, 0, 0,  8,  8,  8, 0, 1, 2, 1,  4},
    {D3DFMT_YUY2,       FORMAT_CLASS_RGB,      16, 0, 0,  8,  8,  8, 0, 1, 2, 1,  4},
    {D3DFMT_DXT1,       FORMAT_CLASS_RGB,      16, 0, 1,  5,  6,  5, 0, 1, 4, 4,  8},
    {D3DFMT_DXT2,       FORMAT_CLASS_RGB,      16, 0, 4,  5,  6,  5, 0, 1, 4, 4, 16},
    {D3DFMT_DXT3,       FORMAT_CLASS_RGB,      16, 0, 4,  5,  6,  5, 0, 1, 4, 4, 16},
    {D3DFMT_DXT4,       FORMAT_CLASS_RGB,      16, 0, 3,  5,  6,  5, 0, 1, 4, 4, 16},
    {D3DFMT_DXT5,       FORMAT_CLASS_RGB,      16, 0, 3,  5,  6,  5, 0, 1, 4, 4, 16},
};
// clang-format on
static_assert(sizeof(PixelFormatTable) / sizeof(PixelFormatTable[0]) == 29);

// What FindPixelFormat answers for a code the table does not list.
inline constexpr PixelFormatInfo DefaultPixelFormat = {
    D3DFMT_UNKNOWN, FORMAT_CLASS_RGB, 32, 0, 8, 8, 8, 8, 0, 0, 1, 1, 4};

// The first table row with this code, else DefaultPixelFormat. Never fails.
const PixelFormatInfo& FindPixelFormat(DWORD format);

// A known format whose pixels are stored in pairs or blocks (YUV, DXT): its
// codecs cache rows, and its surfaces lock whole.
inline bool IsGroupedFormat(DWORD format) {
  const PixelFormatInfo& info = FindPixelFormat(format);
  return info.known != 0 && info.unitWidth > 1;
}
