// The codec base: construction shared by every codec, the bias tables and the
// colour key. The per-pixel codecs and the factory are in pixel_codecs.cpp.
#include "surface/pixel_codec.h"

#include <cstddef>

// Each row of the 4x4 pattern written twice; see pixel_codec.h.
const float HalfBiasTable[32] = {
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  //
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  //
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  //
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
};

namespace {
constexpr float ThirtySeconds(int k) {
  return static_cast<float>(k) / 32.0f;
}
}  // namespace

// An ordered 4x4 pattern of the sixteen odd multiples of 1/32, so that the
// mean bias is 0.5 (plain rounding on average) and neighbours differ most.
// clang-format off
const float DitherBiasTable[32] = {
    ThirtySeconds(31), ThirtySeconds(15), ThirtySeconds(27), ThirtySeconds(11),
    ThirtySeconds(31), ThirtySeconds(15), ThirtySeconds(27), ThirtySeconds(11),
    ThirtySeconds(7),  ThirtySeconds(23), ThirtySeconds(3),  ThirtySeconds(19),
    ThirtySeconds(7),  ThirtySeconds(23), ThirtySeconds(3),  ThirtySeconds(19),
    ThirtySeconds(25), ThirtySeconds(9),  ThirtySeconds(29), ThirtySeconds(13),
    ThirtySeconds(25), ThirtySeconds(9),  ThirtySeconds(29), ThirtySeconds(13),
    ThirtySeconds(1),  ThirtySeconds(17), ThirtySeconds(5),  ThirtySeconds(21),
    ThirtySeconds(1),  ThirtySeconds(17), ThirtySeconds(5),  ThirtySeconds(21),
};
// clang-format on

namespace {

constexpr float kByteScale = UnsignedFieldScale(8);

float ByteToFloat(DWORD value) {
  return static_cast<float>(value & 0xFF) * kByteScale;
}

}  // namespace

PixelCodec::PixelCodec(const ImageDesc& desc, UINT bitsPerPixel, DWORD codecKind)
    : format(desc.format),
      kind(codecKind == CODEC_KIND_PALETTE ? CODEC_KIND_COLOR : codecKind),
      addressable(bitsPerPixel != 0),
      colorKeyEnabled(desc.colorKey != 0),
      hasPalette(codecKind == CODEC_KIND_PALETTE),
      bits(static_cast<BYTE*>(desc.bits)),
      colorKey{ByteToFloat(desc.colorKey >> 16), ByteToFloat(desc.colorKey >> 8),
               ByteToFloat(desc.colorKey), ByteToFloat(desc.colorKey >> 24)},
      ditherTable(desc.dither != 0 ? DitherBiasTable : HalfBiasTable),
      palette{},
      box{static_cast<UINT>(desc.box.left),  static_cast<UINT>(desc.box.top),
          static_cast<UINT>(desc.box.right), static_cast<UINT>(desc.box.bottom),
          static_cast<UINT>(desc.box.front), static_cast<UINT>(desc.box.back)},
      rowPitch(desc.rowPitch),
      slicePitch(desc.slicePitch),
      width(box.right - box.left),
      height(box.bottom - box.top),
      depth(box.back - box.front),
      rowBytes(width * (bitsPerPixel / 8)),
      bytesPerPixel(bitsPerPixel / 8) {
  if (hasPalette) {
    for (int i = 0; i < 256; ++i) {
      if (desc.palette != nullptr) {
        const PALETTEENTRY& entry = desc.palette[i];
        // The flags byte is the entry's alpha.
        palette[i] = {ByteToFloat(entry.peRed), ByteToFloat(entry.peGreen),
                      ByteToFloat(entry.peBlue), ByteToFloat(entry.peFlags)};
      } else {
        palette[i] = {1.0f, 1.0f, 1.0f, 1.0f};
      }
    }
  }
  if (addressable) {
    // From here on row 0, column 0 and slice 0 are the box's corner.
    if (bits != nullptr) {
      bits += static_cast<std::ptrdiff_t>(box.front) * slicePitch +
              static_cast<std::ptrdiff_t>(box.top) * rowPitch +
              static_cast<std::ptrdiff_t>(box.left) * bytesPerPixel;
    }
    box = {0, 0, width, height, 0, depth};
  }
}

void PixelCodec::ReadRow(UINT, UINT, Color4*) {}

void PixelCodec::WriteRow(UINT, UINT, const Color4*) {}

void PixelCodec::ApplyColorKey(Color4* row) const {
  for (UINT x = 0; x < width; ++x) {
    Color4& c = row[x];
    if (c.r == colorKey.r && c.g == colorKey.g && c.b == colorKey.b && c.a == colorKey.a) {
      c = {0.0f, 0.0f, 0.0f, 0.0f};
    }
  }
}
