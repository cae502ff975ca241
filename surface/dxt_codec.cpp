#include "surface/dxt_codec.h"

#include <cstring>
#include <new>

#include "surface/dxt_alpha_block.h"
#include "surface/dxt_color_block.h"

#include "surface/simd.h"
#if KALETH_SURFACE_SSE2
#include <emmintrin.h>
#endif

namespace {

constexpr float kByteScale = UnsignedFieldScale(8);

UINT ReplicationMask(LONG size) {
  return size == 1 ? 0u : (size == 2 ? 1u : 3u);
}

// The 8-bit texel of a colour: trunc(c * 255 + 0.5) per channel, colour
// first multiplied by alpha for the premultiplied formats. No dithering for
// block formats. Channels are clamped to 0..1 first (NaN to 0), so what is
// out of range stores as the nearest end.
#if KALETH_SURFACE_SSE2
std::uint32_t TexelOf(const Color4& c, bool premultiplied) {
  const __m128 one = _mm_set1_ps(1.0f);
  // b, g, r, a: the order of the bytes in memory.
  const __m128 v = _mm_min_ps(_mm_max_ps(_mm_setr_ps(c.b, c.g, c.r, c.a), _mm_setzero_ps()), one);
  const __m128 alpha = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128 kColourLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  // a, a, a, 1: colour times alpha, alpha itself.
  const __m128 factor =
      premultiplied ? _mm_or_ps(_mm_and_ps(alpha, kColourLanes), _mm_andnot_ps(kColourLanes, one))
                    : one;
  const __m128i k = _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(_mm_mul_ps(v, factor), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(k, k), _mm_setzero_si128());
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
}
#else
float Clamp01(float v) {
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}  // NaN becomes 0

std::uint32_t ToByte(float v) {
  return static_cast<std::uint32_t>(v * 255.0f + 0.5f);
}

std::uint32_t TexelOf(const Color4& c, bool premultiplied) {
  const float a = Clamp01(c.a);
  const float scale = premultiplied ? a : 1.0f;
  return ToByte(a) << 24 | ToByte(Clamp01(c.r) * scale) << 16 | ToByte(Clamp01(c.g) * scale) << 8 |
         ToByte(Clamp01(c.b) * scale);
}
#endif

}  // namespace

DxtCodec::DxtCodec(const ImageDesc& desc, bool allocateCache)
    : CachedCodec(desc, 4),
      replicate(desc.extent.right == 1 || desc.extent.right == 2 || desc.extent.bottom == 1 ||
                desc.extent.bottom == 2),
      maskX(ReplicationMask(desc.extent.right)),
      maskY(ReplicationMask(desc.extent.bottom)),
      blockBytes_(FindPixelFormat(desc.format).unitBytes),
      imageHeight_(desc.extent.bottom > 0 ? static_cast<UINT>(desc.extent.bottom) : 0) {
  if (!allocateCache) return;
  for (ColorRow& row : rows) row = AllocateColorRow(spanCount);
  texels_.reset(new (std::nothrow) std::uint32_t[spanCount == 0 ? 16 : spanCount * 4]);
  ready = rows[0] && rows[1] && rows[2] && rows[3] && texels_;
}

DxtCodec::~DxtCodec() {
  FlushCache();
}

BYTE* DxtCodec::BlockRow() const {
  return bits + static_cast<std::ptrdiff_t>(cacheBox.top / 4) * rowPitch +
         static_cast<std::ptrdiff_t>(cacheBox.front) * slicePitch +
         static_cast<std::ptrdiff_t>(cacheBox.left / 4) * BlockBytes();
}

bool DxtCodec::BoxMissesRowsOf(UINT top) const {
  // Rows of the block row below the image's last row need nothing.
  const UINT lastInside = top + 4 < imageHeight_ ? top + 4 : imageHeight_;
  return box.top > top || box.bottom < lastInside;
}

HRESULT DxtCodec::FetchCache(UINT y, UINT z, bool load) {
  if (!ready) return E_OUTOFMEMORY;
  if (Holds(y, z)) return S_OK;
  const HRESULT flushed = FlushCache();
  if (FAILED(flushed)) return flushed;
  cacheBox.top = y & ~3u;
  cacheBox.bottom = cacheBox.top + 4;
  cacheBox.front = z;
  cacheBox.back = z + 1;
  if (frontier <= cacheBox.top) {
    frontier = cacheBox.top;
    if (!load) return S_OK;
  }

  ++blockRowsDecoded;
  const BYTE* block = BlockRow();
  std::uint32_t texels[16];
  for (UINT x = 0; x < spanCount; x += 4, block += BlockBytes()) {
    switch (format) {
      case D3DFMT_DXT1:
        DecodeDxt1Block(block, texels);
        break;
      case D3DFMT_DXT2:
      case D3DFMT_DXT3:
        DecodeDxt3Block(block, texels);
        break;
      default:
        DecodeDxt5Block(block, texels);
        break;
    }
    for (int i = 0; i < 16; ++i) {
      const std::uint32_t t = texels[i];
      Color4 c{static_cast<float>((t >> 16) & 0xFF) * kByteScale,
               static_cast<float>((t >> 8) & 0xFF) * kByteScale,
               static_cast<float>(t & 0xFF) * kByteScale, static_cast<float>(t >> 24) * kByteScale};
      if (Premultiplied() && c.a < 1.0f) {
        if (c.a == 0.0f) {
          c.r = c.g = c.b = 0.0f;
        } else {
          c.r = c.r < c.a ? c.r / c.a : 1.0f;
          c.g = c.g < c.a ? c.g / c.a : 1.0f;
          c.b = c.b < c.a ? c.b / c.a : 1.0f;
        }
      }
      rows[i / 4][x + i % 4] = c;
    }
  }
  return S_OK;
}

HRESULT DxtCodec::FlushCache() {
  if (!dirty || !ready) return S_OK;
  const UINT blocks = spanCount / 4;
  for (UINT b = 0; b < blocks; ++b) {
    std::uint32_t* texels = texels_.get() + 16 * b;
    for (int i = 0; i < 16; ++i) texels[i] = TexelOf(rows[i / 4][4 * b + i % 4], Premultiplied());
    if (replicate) {
      // The image is smaller than a block: repeat what it has, so the unused
      // texels cannot pull the endpoints away from the real ones. Sources
      // are never changed by this pass, so it works in place.
      for (UINT i = 0; i < 4; ++i)
        for (UINT j = 0; j < 4; ++j) texels[4 * i + j] = texels[4 * (i & maskY) + (j & maskX)];
    }
  }
  BYTE* out = BlockRow();
  switch (format) {
    case D3DFMT_DXT1:
      EncodeDxt1Blocks(texels_.get(), blocks, out, 8);
      break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
      EncodeDxt3Blocks(texels_.get(), blocks, out);
      break;
    default:
      EncodeDxt5Blocks(texels_.get(), blocks, out);
      break;
  }
  dirty = false;
  return S_OK;
}

void DxtCodec::ReadRow(UINT y, UINT z, Color4* out) {
  if (width == 0) return;
  if (FAILED(FetchCache(y + box.top, z + box.front, true))) return;
  std::memcpy(out, rows[(y + box.top) - cacheBox.top].get() + (box.left - cacheBox.left),
              sizeof(Color4) * width);
  if (colorKeyEnabled) ApplyColorKey(out);
}

void DxtCodec::WriteRow(UINT y, UINT z, const Color4* in) {
  if (width == 0) return;
  const UINT imageRow = y + box.top;
  // Load when the box covers the block row only in part, across or down;
  // otherwise the texels outside the box would be stored from stale cache.
  const bool load = spanCount != width || BoxMissesRowsOf(imageRow & ~3u);
  if (FAILED(FetchCache(imageRow, z + box.front, load))) return;
  std::memcpy(rows[imageRow - cacheBox.top].get() + (box.left - cacheBox.left), in,
              sizeof(Color4) * width);
  dirty = true;
}
