// What the reference loop and the fast spans share: the triangle set-up with
// its integer edge functions and fixed-point attribute planes, and the
// per-pixel arithmetic that defines every result. Both paths evaluate the
// same planes; the reference one pixel at a time from scratch, the fast one by
// stepping. Integer stepping is exact, so the two agree bit for bit.
#pragma once

#include <cstdint>

#include "platform/d3d8/raster/batching.h"

namespace raster::detail {

// An affine function of the pixel position inside the bounding box:
// value(x, y) = c + dx * (x - box.x0) + dy * (y - box.y0).
struct Plane64 {
  std::int64_t c = 0, dx = 0, dy = 0;
  std::int64_t At(int x, int y, int x0, int y0) const { return c + dx * (x - x0) + dy * (y - y0); }
};

// The same, modulo 2^32: texture coordinates in 0.32 fixed point, where one
// whole turn of the texture is 2^32, so wrap addressing is free.
struct Plane32 {
  std::uint32_t c = 0, dx = 0, dy = 0;
  std::uint32_t At(int x, int y, int x0, int y0) const {
    return c + dx * static_cast<std::uint32_t>(x - x0) + dy * static_cast<std::uint32_t>(y - y0);
  }
};

struct TriangleSetup {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounding box [x0, x1) x [y0, y1) inside the target
  Plane64 edge[3];                     // covered where all three are >= 0
  Plane64 color[4];                    // blue, green, red, alpha: 16 fraction bits, 0.5 added
  Plane32 u, v;
  bool linear = false;  // bilinear (else nearest) for this triangle
};

// a / b rounded towards minus infinity; b > 0.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Lanes in memory order of an A8R8G8B8 word: blue, green, red, alpha.
struct Rgba {
  int c[4];
};

inline Rgba Unpack(std::uint32_t w) {
  return {{static_cast<int>(w & 0xFF), static_cast<int>((w >> 8) & 0xFF),
           static_cast<int>((w >> 16) & 0xFF), static_cast<int>(w >> 24)}};
}
inline std::uint32_t Pack(const Rgba& p) {
  return static_cast<std::uint32_t>(p.c[0]) | (static_cast<std::uint32_t>(p.c[1]) << 8) |
         (static_cast<std::uint32_t>(p.c[2]) << 16) | (static_cast<std::uint32_t>(p.c[3]) << 24);
}

// a x b / 255, rounded to nearest, exact for all 8-bit a and b.
inline int Mul255(int a, int b) {
  int t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// The bilinear filter: 7-bit weights fu, fv towards the right and lower
// neighbours, the four products summed exactly and rounded once.
inline int Bilinear(int t00, int t10, int t01, int t11, int fu, int fv) {
  const int left = t00 * (128 - fv) + t01 * fv;  // exact, at most 255 * 128
  const int right = t10 * (128 - fv) + t11 * fv;
  return (left * (128 - fu) + right * fu + 8192) >> 14;
}

inline std::uint32_t TexelAt(const TextureView& t, int i, int j) {
  const auto* row = reinterpret_cast<const std::uint32_t*>(
      reinterpret_cast<const std::uint8_t*>(t.texels) + static_cast<std::ptrdiff_t>(j) * t.pitch);
  return t.opaque ? (row[i] | 0xFF000000u) : row[i];
}

std::uint32_t SampleTexture(const TextureView& t, std::uint32_t u, std::uint32_t v, bool linear);
std::uint32_t ShadePixel(const DrawState& s, const TriangleSetup& t, int x, int y,
                         std::uint32_t destination);

void RasterReference(const DrawState& s, const DrawOptions& o, const TriangleSetup& t);
// Falls back to RasterReference for what it does not cover.
void RasterFast(const DrawState& s, const DrawOptions& o, const TriangleSetup& t);

// The fast path runs the widest kernels the processor has: four pixels a
// step with SSE2, eight with AVX2, and for the turned bilinear span sixteen
// with AVX-512. Tests and the benchmark cap the set to hold each one to the
// reference and to weigh them.
enum class KernelSet : std::uint8_t { Sse2, Avx2, Avx512 };
// The widest set this processor runs.
KernelSet SupportedKernels();
// The fast path uses at most `widest` (and never more than the processor has)
// until the next call.
void CapKernels(KernelSet widest);

}  // namespace raster::detail
