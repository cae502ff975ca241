// Seam: the codecs of the YUV (UYVY, YUY2) and DXT (DXT1 to DXT5) formats,
// which keep a cache of rows. CreatePixelCodec calls this for those formats
// only. Returns a new codec owned by the caller (delete through PixelCodec*),
// or null when the format is not one of them or memory runs out.
#pragma once

#include "surface/pixel_codec.h"

PixelCodec* CreateCachedCodec(const ImageDesc& desc);
