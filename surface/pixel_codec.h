// Seam: PixelCodec, the row reader and writer between an image in memory and
// rows of Color4, and CreatePixelCodec, which builds the right codec for an
// ImageDesc. The per-pixel codecs live in pixel_codecs.cpp; the YUV and DXT
// codecs, which cache rows, are made by CreateCachedCodec (cached_codec.h).
#pragma once

#include <cstddef>
#include <memory>

#include "surface/pixel_format.h"

constexpr DWORD CODEC_KIND_COLOR = 1;
constexpr DWORD CODEC_KIND_PALETTE =
    2;  // accepted by the constructor, stored as COLOR + hasPalette
constexpr DWORD CODEC_KIND_SIGNED = 3;

// A codec's box: left, top, front inclusive; right, bottom, back exclusive.
struct CodecBox {
  UINT left, top, right, bottom, front, back;
};

// Four rows of eight biases; each row holds its four values twice, so a
// writer can take four consecutive entries from any of the first four
// positions without wrapping. Entry (y % 4) * 8 + (z % 4) + (x % 4) is the
// bias of pixel x of row y in slice z.
extern const float HalfBiasTable[32];
extern const float DitherBiasTable[32];

// The float an unsigned field of `bits` bits holding k reads as is
// k * UnsignedFieldScale(bits): the single-precision constant nearest to
// 1 / (2^bits - 1), multiplied, never divided by, so that the colour key, the
// palette and every reader agree on the same bytes.
constexpr float UnsignedFieldScale(unsigned bits) {
  return 1.0f / static_cast<float>((1u << bits) - 1u);
}

class PixelCodec {
 public:
  virtual ~PixelCodec() = default;
  PixelCodec(const PixelCodec&) = delete;
  PixelCodec& operator=(const PixelCodec&) = delete;

  // Row y of slice z, counted from the box's top row and front slice, into
  // `out` (width values). Cannot fail; bounds are the caller's to keep.
  virtual void ReadRow(UINT y, UINT z, Color4* out);
  // Stores `in` (width values) as row y of slice z of the box.
  virtual void WriteRow(UINT y, UINT z, const Color4* in);

  // Turns every pixel that equals colorKey in all four channels, exactly,
  // into transparent black.
  void ApplyColorKey(Color4* row) const;

  // Start of row y of slice z of an addressable codec.
  BYTE* RowAddress(UINT y, UINT z) const {
    return bits + static_cast<std::ptrdiff_t>(y) * rowPitch +
           static_cast<std::ptrdiff_t>(z) * slicePitch;
  }

  DWORD format;
  DWORD kind;        // CODEC_KIND_COLOR or CODEC_KIND_SIGNED
  bool addressable;  // whole bytes per pixel: every per-pixel codec
  bool colorKeyEnabled;
  bool hasPalette;
  BYTE* bits;  // addressable codecs: the box's first pixel
  Color4 colorKey;
  const float* ditherTable;  // DitherBiasTable or HalfBiasTable
  Color4 palette[256];       // filled only when hasPalette
  CodecBox box;              // addressable codecs: (0, 0, width, height, 0, depth)
  LONG rowPitch;
  LONG slicePitch;
  UINT width, height, depth;
  UINT rowBytes;       // width * bytesPerPixel
  UINT bytesPerPixel;  // 0 for the cached codecs

 protected:
  // bitsPerPixel: 8, 16, 24 or 32 for per-pixel codecs, 0 for cached ones;
  // kind: CODEC_KIND_COLOR, CODEC_KIND_PALETTE or CODEC_KIND_SIGNED.
  PixelCodec(const ImageDesc& desc, UINT bitsPerPixel, DWORD kind);
};

// A new codec for the descriptor's format, or null when the format is not one
// of the 29 known ones (or its codec is not available) or memory runs out.
std::unique_ptr<PixelCodec> CreatePixelCodec(const ImageDesc& desc);

// The same per-pixel codecs with their plain one-pixel-at-a-time row loops
// only: the reference that the faster row loops must equal bit for bit.
// Null for the cached formats and unknown codes.
std::unique_ptr<PixelCodec> CreateReferencePixelCodec(const ImageDesc& desc);
