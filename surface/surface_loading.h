// Rebuilding a texture's mip chain from one of its levels, and loading a
// surface from another surface or from memory, through the device's own
// surfaces and locks. Every reference and lock taken is given back on every
// way out.
#pragma once

#include "platform/d3d8.h"
#include "surface/convert_image.h"

// Rebuilds every level below sourceLevel (0xFFFFFFFF means 0) from it, each
// level from the one above it for the point and box filters, else each
// straight from sourceLevel. FILTER_DEFAULT takes the box filter, or the
// point filter for the signed formats. Stops at the first failure and
// returns its code.
HRESULT FilterMipChain(IDirect3DTexture8* texture, const PALETTEENTRY* palette, DWORD sourceLevel,
                       DWORD filter);

// Fills destinationRect of destination (null: all of it) from sourceRect of
// source (null: all of it).
HRESULT CopySurfaceToSurface(IDirect3DSurface8* destination, const PALETTEENTRY* destinationPalette,
                             const RECT* destinationRect, IDirect3DSurface8* source,
                             const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                             DWORD filter, D3DCOLOR colorKey);

// Fills destinationRect of destination (null: all of it) from sourceRect of
// the pixels at sourceBits, rows sourcePitch bytes apart (for block formats,
// rows of blocks). The caller guarantees that the rectangle lies in that
// memory; a rectangle whose edges are negative or out of order is refused.
// FILTER_DEFAULT takes the triangle filter with dither, or the point filter
// with dither for the signed formats.
HRESULT CopyMemoryToSurface(IDirect3DSurface8* destination, const PALETTEENTRY* destinationPalette,
                            const RECT* destinationRect, const void* sourceBits,
                            D3DFORMAT sourceFormat, UINT sourcePitch,
                            const PALETTEENTRY* sourcePalette, const RECT* sourceRect, DWORD filter,
                            D3DCOLOR colorKey);
