// Same-format shortcuts that work on the packed pixels in memory and never go
// through Color4: the DXT block copy that CopyRaw uses and the 2:1 box
// reduction that BoxHalve2D tries first. Both only read the codecs' fields
// and write the destination's pixels; neither allocates.
#pragma once

#include "surface/pixel_codec.h"

// Copies whole DXT block rows. E_FAIL, before writing, when either box has a
// left, top, right or bottom that is not a multiple of 4, or the destination
// format is not DXT1 to DXT5.
HRESULT CopyCompressedBlocks(const PixelCodec& source, PixelCodec& destination);

// Each destination pixel = every field's rounded mean ((sum + 2) >> 2) of the
// 2x2 source square at (2x, 2y); X fields written as 0. Same format on both
// sides, destination width and height half the source's (rounded down), depth
// 1: the caller checks. E_NOTIMPL, before writing, for a format without a
// reducer (R8G8B8, A8P8, P8 and every non-packed format).
HRESULT BoxHalvePacked(const PixelCodec& source, PixelCodec& destination);

// The straightforward reduction, one field at a time from the format's field
// list: what BoxHalvePacked must equal bit for bit. Same contract.
HRESULT BoxHalvePackedReference(const PixelCodec& source, PixelCodec& destination);
