// A codec over an image of Color4 values, for testing strategies without the
// rounding of a stored format: reads and writes are exact, and every call is
// logged so tests can see which rows were read, written, and in what order.
#pragma once

#include <string>
#include <vector>

#include "surface/pixel_codec.h"

class FloatCodec final : public PixelCodec {
 public:
  struct Event {
    char what;  // 'R' read, 'W' write
    UINT y, z;
    unsigned sequence;  // one count across all codecs, so logs interleave
  };
  static inline unsigned nextSequence = 0;

  static ImageDesc DescOf(UINT w, UINT h, UINT d) {
    ImageDesc desc;
    desc.format = D3DFMT_A8R8G8B8;
    desc.box = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h), 0, static_cast<LONG>(d)};
    desc.extent = desc.box;
    return desc;
  }

  FloatCodec(UINT w, UINT h, UINT d = 1, Color4 fill = {-7.0f, -7.0f, -7.0f, -7.0f})
      : PixelCodec(DescOf(w, h, d), 0, CODEC_KIND_COLOR),
        pixels(static_cast<std::size_t>(w) * h * d, fill) {}

  Color4& At(UINT x, UINT y, UINT z = 0) {
    return pixels[(static_cast<std::size_t>(z) * height + y) * width + x];
  }

  void ReadRow(UINT y, UINT z, Color4* out) override {
    log.push_back({'R', y, z, nextSequence++});
    for (UINT x = 0; x < width; ++x) out[x] = At(x, y, z);
  }
  void WriteRow(UINT y, UINT z, const Color4* in) override {
    log.push_back({'W', y, z, nextSequence++});
    for (UINT x = 0; x < width; ++x) At(x, y, z) = in[x];
  }

  std::size_t Count(char what, UINT y, UINT z = 0) const {
    std::size_t n = 0;
    for (const Event& e : log) n += e.what == what && e.y == y && e.z == z;
    return n;
  }

  // Sequence number of the first such event, or none.
  long long First(char what, UINT y, UINT z = 0) const {
    for (const Event& e : log)
      if (e.what == what && e.y == y && e.z == z) return e.sequence;
    return -1;
  }

  std::vector<Color4> pixels;
  std::vector<Event> log;
};
