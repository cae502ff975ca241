// The codec of the block formats DXT1 to DXT5: 4x4 texels are coded together,
// so rows go through a cache of one block row (four image rows) widened to
// whole blocks, decoded when it is first needed and encoded when the cache
// moves on or the codec is deleted.
//
// Memory: block row r (image rows 4r to 4r + 3) of slice z starts at
// bits + r * rowPitch + z * slicePitch; block column c lies c * 8 (DXT1) or
// c * 16 (DXT2 to DXT5) bytes further. DXT2 and DXT4 store colour multiplied
// by alpha; the codec undoes that on reading and applies it on writing.
#pragma once

#include <cstdint>
#include <memory>

#include "surface/cached_codec.h"
#include "surface/row_buffer.h"

class DxtCodec : public CachedCodec {
 public:
  // allocateCache false builds the codec as if its rows could not be
  // allocated, which tests use to show that nothing is then read or written.
  explicit DxtCodec(const ImageDesc& desc, bool allocateCache = true);
  ~DxtCodec() override;

  void ReadRow(UINT y, UINT z, Color4* out) override;
  void WriteRow(UINT y, UINT z, const Color4* in) override;

  // y and z in image coordinates (box top and front included). Moves the
  // cache to the block row holding y, storing pending writes first. Decodes
  // the block row when `load` is set, and always when it lies above the
  // frontier: a block row reached before may hold stored texels.
  HRESULT FetchCache(UINT y, UINT z, bool load);
  // Encodes and stores a dirty cache; does nothing for a clean or missing one.
  HRESULT FlushCache();

  ColorRow rows[4];        // image rows 0 to 3 of the cached block row, spanCount texels each
  bool replicate = false;  // the image is one or two texels wide or high
  UINT maskX = 3;          // 0 for an image one texel wide, 1 for two
  UINT maskY = 3;
  UINT frontier = 0;          // the highest cacheBox top so far; only grows
  UINT blockRowsDecoded = 0;  // how often a block row was decoded: the cache at work

 private:
  bool Premultiplied() const { return format == D3DFMT_DXT2 || format == D3DFMT_DXT4; }
  UINT BlockBytes() const { return blockBytes_; }
  BYTE* BlockRow() const;
  // Whether the write box leaves out some image row of the block row at
  // `top`; writing into it must then keep the rows outside the box.
  bool BoxMissesRowsOf(UINT top) const;

  UINT blockBytes_;  // from the format table, looked up once
  UINT imageHeight_;
  std::unique_ptr<std::uint32_t[]> texels_;  // 16 per block column, handed to the encoders
};

class Dxt1Codec final : public DxtCodec {
 public:
  using DxtCodec::DxtCodec;
};
class Dxt2Codec final : public DxtCodec {
 public:
  using DxtCodec::DxtCodec;
};
class Dxt3Codec final : public DxtCodec {
 public:
  using DxtCodec::DxtCodec;
};
class Dxt4Codec final : public DxtCodec {
 public:
  using DxtCodec::DxtCodec;
};
class Dxt5Codec final : public DxtCodec {
 public:
  using DxtCodec::DxtCodec;
};
