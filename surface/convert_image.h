// Seam: ConvertImage, which fills the box of one image from the box of another,
// converting format and size as the filter word asks, and the filter word's
// constants. The strategies it tries are declared in strategies.h.
#pragma once

#include "surface/pixel_format.h"

// Low 16 bits of the filter word: which filter.
constexpr DWORD FILTER_NONE = 1;
constexpr DWORD FILTER_POINT = 2;
constexpr DWORD FILTER_LINEAR = 3;
constexpr DWORD FILTER_TRIANGLE = 4;
constexpr DWORD FILTER_BOX = 5;
// Edges of the linear and triangle filters along x, y, z: set clamps to the
// edge, clear wraps around.
constexpr DWORD FILTER_MIRROR_U = 0x10000;
constexpr DWORD FILTER_MIRROR_V = 0x20000;
constexpr DWORD FILTER_MIRROR_W = 0x40000;
constexpr DWORD FILTER_DITHER = 0x80000;
// Lets the callers that accept it choose a filter by format.
constexpr DWORD FILTER_DEFAULT = 0xFFFFFFFFu;

// The strategies compare only the low byte of the word with a filter value.
constexpr DWORD FilterKind(DWORD filter) {
  return filter & 0xFF;
}

// D3DERR_INVALIDCALL for a bad filter word or a box with a negative or
// inverted edge (nothing changed); E_FAIL when a
// codec cannot be built, the kinds (colour, signed) differ, or no strategy
// applies; S_OK otherwise. Sets destination.dither from FILTER_DITHER and
// changes nothing else of either descriptor.
HRESULT ConvertImage(ImageDesc& destination, const ImageDesc& source, DWORD filter);
