// The codec of the packed YUV formats UYVY and YUY2: two neighbouring pixels
// share one pair of chroma values, so a row is read and written through a
// cache of one image row widened to whole pixel pairs.
//
// Memory: pixels x and x + 1 (x even) share a 4-byte group of two
// little-endian words; word 0 holds Y of pixel x and Cb, word 1 Y of pixel
// x + 1 and Cr, Y at bit lumaShift and chroma at bit chromaShift. In memory
// order that is Cb Y0 Cr Y1 for UYVY and Y0 Cb Y1 Cr for YUY2. Colours are
// the studio range of ITU-R BT.601: Y 16 to 235, chroma centred on 128. A
// stored pair takes its chroma from its first pixel alone.
#pragma once

#include "surface/cached_codec.h"
#include "surface/row_buffer.h"

// Reading a pixel: Y' = (Y - 16) * kLumaScale, then
//   r = Y' + kCrToRed * (Cr - 128),
//   g = (Y' - kCbToGreen * (Cb - 128)) - kCrToGreen * (Cr - 128),
//   b = Y' + kCbToBlue * (Cb - 128),
// each clamped to 0..1, in single precision and in this order (the fast
// conversions repeat these very operations).
struct YuvReadWeights {
  static constexpr float kLumaScale = 0.00456621f;
  static constexpr float kCrToRed = 0.00625893f;
  static constexpr float kCbToGreen = 0.00153632f;
  static constexpr float kCrToGreen = 0.00318811f;
  static constexpr float kCbToBlue = 0.00791071f;
};

class YuvCodec : public CachedCodec {
 public:
  // allocateCache false builds the codec as if its buffer could not be
  // allocated, which tests use to show that nothing is then read or written.
  explicit YuvCodec(const ImageDesc& desc, bool allocateCache = true);
  ~YuvCodec() override;

  void ReadRow(UINT y, UINT z, Color4* out) override;
  void WriteRow(UINT y, UINT z, const Color4* in) override;

  // y and z in image coordinates (box top and front included). Moves the
  // cache to that row, storing pending writes first; decodes the row when
  // `load` is set. E_OUTOFMEMORY when the buffer does not exist.
  HRESULT FetchCache(UINT y, UINT z, bool load);
  // Stores a dirty cache; does nothing for a clean or missing one.
  HRESULT FlushCache();

  ColorRow buffer;  // spanCount pixels: the cached row
  UINT lumaShift;
  UINT chromaShift;
  UINT rowsDecoded = 0;  // how often a row was decoded: the cache at work

 private:
  BYTE* PairRow() const;
};

class UyvyCodec final : public YuvCodec {
 public:
  using YuvCodec::YuvCodec;
};

class Yuy2Codec final : public YuvCodec {
 public:
  using YuvCodec::YuvCodec;
};
