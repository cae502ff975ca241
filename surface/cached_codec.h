// Seam: the codecs of the YUV (UYVY, YUY2) and DXT (DXT1 to DXT5) formats,
// which keep a cache of rows, and the state their caches share.
#pragma once

#include "surface/pixel_codec.h"

// The row cache of a codec whose pixels come in groups (pairs, blocks): which
// columns, rows and slice it holds, and whether it holds anything at all or
// waits to be stored.
class CachedCodec : public PixelCodec {
 public:
  // Cached rows, in image coordinates: the box's columns widened to whole
  // groups of `groupWidth` pixels, or none for a box without columns (which
  // holds no pixel, so no group around it is read or stored). The rows and
  // the slice are the ones held, none at first.
  CodecBox cacheBox;
  UINT spanCount;      // pixels per cached row: cacheBox.right - cacheBox.left
  bool dirty = false;  // written since it was last stored
  bool ready = false;  // the cache's memory exists

 protected:
  CachedCodec(const ImageDesc& desc, UINT groupWidth)
      : PixelCodec(desc, 0, CODEC_KIND_COLOR),
        cacheBox{box.left / groupWidth * groupWidth,
                 0,
                 width == 0 ? box.left / groupWidth * groupWidth
                            : (box.right + groupWidth - 1) / groupWidth * groupWidth,
                 0,
                 0,
                 0},
        spanCount(cacheBox.right - cacheBox.left) {}

  // Whether image row y of slice z is in the cache.
  bool Holds(UINT y, UINT z) const {
    return cacheBox.top <= y && y < cacheBox.bottom && cacheBox.front <= z && z < cacheBox.back;
  }
};

// CreatePixelCodec calls this for the YUV and DXT formats only. Returns a new
// codec owned by the caller (delete through PixelCodec*), or null when the
// format is not one of them or memory runs out.
PixelCodec* CreateCachedCodec(const ImageDesc& desc);
