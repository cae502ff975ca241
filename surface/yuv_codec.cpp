#include "surface/yuv_codec.h"

#include <algorithm>
#include <cstring>

namespace {

float Clamp01(float v) {
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}  // NaN becomes 0

Color4 Clamped(const Color4& c) {
  return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), c.a};
}

// trunc(value + 0.5) + offset, cut toward zero like the other writers, then
// kept inside a byte. Out-of-range and NaN inputs are pinned before the
// conversion so no float ever overflows the integer.
unsigned ToByte(float value, int offset) {
  float x = value + 0.5f;
  if (!(x > -512.0f)) x = -512.0f;
  if (x > 512.0f) x = 512.0f;
  const int k = static_cast<int>(x) + offset;
  return static_cast<unsigned>(std::clamp(k, 0, 255));
}

}  // namespace

YuvCodec::YuvCodec(const ImageDesc& desc, bool allocateCache)
    : CachedCodec(desc, 2),
      lumaShift(desc.format == D3DFMT_UYVY ? 8 : 0),
      chromaShift(desc.format == D3DFMT_UYVY ? 0 : 8) {
  if (allocateCache) buffer = AllocateColorRow(spanCount);
  ready = buffer != nullptr;
}

YuvCodec::~YuvCodec() {
  FlushCache();
}

BYTE* YuvCodec::PairRow() const {
  return bits + static_cast<std::ptrdiff_t>(cacheBox.top) * rowPitch +
         static_cast<std::ptrdiff_t>(cacheBox.front) * slicePitch +
         static_cast<std::ptrdiff_t>(cacheBox.left) * 2;
}

HRESULT YuvCodec::FetchCache(UINT y, UINT z, bool load) {
  if (!ready) return E_OUTOFMEMORY;
  if (Holds(y, z)) return S_OK;
  const HRESULT flushed = FlushCache();
  if (FAILED(flushed)) return flushed;
  cacheBox.top = y;
  cacheBox.bottom = y + 1;
  cacheBox.front = z;
  cacheBox.back = z + 1;
  // Without load the caller overwrites the whole span next.
  if (!load) return S_OK;

  ++rowsDecoded;
  const BYTE* group = PairRow();
  for (UINT x = 0; x < spanCount; x += 2, group += 4) {
    const unsigned word0 = group[0] | group[1] << 8, word1 = group[2] | group[3] << 8;
    const unsigned luma[2] = {(word0 >> lumaShift) & 0xFF, (word1 >> lumaShift) & 0xFF};
    const float cb = static_cast<float>(static_cast<int>((word0 >> chromaShift) & 0xFF) - 128);
    const float cr = static_cast<float>(static_cast<int>((word1 >> chromaShift) & 0xFF) - 128);
    using W = YuvReadWeights;
    for (int k = 0; k < 2; ++k) {
      const float yPrime = static_cast<float>(static_cast<int>(luma[k]) - 16) * W::kLumaScale;
      buffer[x + k] = {Clamp01(yPrime + W::kCrToRed * cr),
                       Clamp01(yPrime - W::kCbToGreen * cb - W::kCrToGreen * cr),
                       Clamp01(yPrime + W::kCbToBlue * cb), 1.0f};
    }
  }
  return S_OK;
}

HRESULT YuvCodec::FlushCache() {
  if (!dirty || !ready) return S_OK;
  BYTE* group = PairRow();
  for (UINT x = 0; x < spanCount; x += 2, group += 4) {
    // Channels outside 0..1 (a resampler's overshoot) are clamped first.
    const Color4 p0 = Clamped(buffer[x]);
    const Color4 p1 = Clamped(buffer[x + 1]);
    const unsigned y0 = ToByte(65.481f * p0.r + 128.553f * p0.g + 24.966f * p0.b, 16);
    const unsigned y1 = ToByte(65.481f * p1.r + 128.553f * p1.g + 24.966f * p1.b, 16);
    // The chroma of the pair is the first pixel's alone.
    const unsigned cb = ToByte(112.0f * p0.b - 74.203f * p0.g - 37.797f * p0.r, 128);
    const unsigned cr = ToByte(112.0f * p0.r - (93.786f * p0.g + 18.214f * p0.b), 128);
    const unsigned word0 = y0 << lumaShift | cb << chromaShift;
    const unsigned word1 = y1 << lumaShift | cr << chromaShift;
    group[0] = static_cast<BYTE>(word0);
    group[1] = static_cast<BYTE>(word0 >> 8);
    group[2] = static_cast<BYTE>(word1);
    group[3] = static_cast<BYTE>(word1 >> 8);
  }
  dirty = false;
  return S_OK;
}

void YuvCodec::ReadRow(UINT y, UINT z, Color4* out) {
  if (width == 0) return;
  if (FAILED(FetchCache(y + box.top, z + box.front, true))) return;
  std::memcpy(out, buffer.get() + (box.left - cacheBox.left), sizeof(Color4) * width);
  if (colorKeyEnabled) ApplyColorKey(out);
}

void YuvCodec::WriteRow(UINT y, UINT z, const Color4* in) {
  if (width == 0) return;
  // A box that starts or ends inside a pair loads the row first, so the
  // pixel outside the box is stored again from its own colour.
  if (FAILED(FetchCache(y + box.top, z + box.front, spanCount != width))) return;
  std::memcpy(buffer.get() + (box.left - cacheBox.left), in, sizeof(Color4) * width);
  dirty = true;
}
