// The factory of the codecs that cache rows: YUV pairs and DXT blocks.
#include "surface/cached_codec.h"

#include <new>

#include "surface/dxt_codec.h"
#include "surface/yuv_codec.h"

PixelCodec* CreateCachedCodec(const ImageDesc& desc) {
  switch (desc.format) {
    case D3DFMT_UYVY:
      // With std::nothrow, an allocation failure gives null instead of throwing, so the caller
      // sees null exactly as for an unknown format.
      return new (std::nothrow) UyvyCodec(desc);
    case D3DFMT_YUY2:
      return new (std::nothrow) Yuy2Codec(desc);
    case D3DFMT_DXT1:
      return new (std::nothrow) Dxt1Codec(desc);
    case D3DFMT_DXT2:
      return new (std::nothrow) Dxt2Codec(desc);
    case D3DFMT_DXT3:
      return new (std::nothrow) Dxt3Codec(desc);
    case D3DFMT_DXT4:
      return new (std::nothrow) Dxt4Codec(desc);
    case D3DFMT_DXT5:
      return new (std::nothrow) Dxt5Codec(desc);
    // Every format not listed above has no row-caching codec here and gets null.
    default:
      return nullptr;
  }
}
