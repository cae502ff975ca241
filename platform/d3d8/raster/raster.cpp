// Clipping, viewport, triangle set-up and the reference pixel loop. The rules
// are in RULES.md; the comments here say how the code keeps them.
#include "platform/d3d8/raster/raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d8/raster/raster_internal.h"

namespace raster {
namespace {

using detail::FloorDiv;
using detail::Plane32;
using detail::Plane64;
using detail::TriangleSetup;

constexpr int kSubpixelBits = 8;
constexpr std::int64_t kSubpixel = 1 << kSubpixelBits;
// Clip-space guard band: x and y are clipped to +-kGuard * w, so snapped
// positions stay within 2^28 sub-pixel units for the largest target.
constexpr float kGuard = 64.0f;
constexpr float kMinW = 1e-5f;
// Gradient and value limits of the colour planes, in channel units; a
// triangle thin enough to need more is clamped (its covered pixels are few).
constexpr double kColorLimit = 16777216.0;  // 2^24

// A vertex inside the clipper: clip position and the attributes as floats.
struct ClipPoint {
  float p[4];     // x, y, z, w
  float attr[6];  // blue, green, red, alpha (0..255), u, v
};

ClipPoint ToClipPoint(const ClipVertex& v) {
  ClipPoint c{};
  c.p[0] = v.x;
  c.p[1] = v.y;
  c.p[2] = v.z;
  c.p[3] = v.w;
  for (int i = 0; i < 4; ++i) c.attr[i] = static_cast<float>((v.diffuse >> (8 * i)) & 0xFF);
  c.attr[4] = v.u;
  c.attr[5] = v.v;
  return c;
}

// Signed distance to one of the seven clip planes; inside where >= 0.
float PlaneDistance(const ClipPoint& c, int plane) {
  const float x = c.p[0], y = c.p[1], z = c.p[2], w = c.p[3];
  switch (plane) {
    case 0:
      return w - kMinW;
    case 1:
      return z;
    case 2:
      return w - z;
    case 3:
      return x + kGuard * w;
    case 4:
      return kGuard * w - x;
    case 5:
      return y + kGuard * w;
    case 6:
      return kGuard * w - y;
  }
  return 0;
}
constexpr int kPlaneCount = 7;
constexpr int kMaxPolygon = 3 + kPlaneCount;

int ClipPolygon(ClipPoint* poly, int count) {
  ClipPoint scratch[kMaxPolygon];
  for (int plane = 0; plane < kPlaneCount && count > 0; ++plane) {
    int out = 0;
    for (int i = 0; i < count; ++i) {
      const ClipPoint& a = poly[i];
      const ClipPoint& b = poly[(i + 1) % count];
      const float da = PlaneDistance(a, plane), db = PlaneDistance(b, plane);
      if (da >= 0) scratch[out++] = a;
      if ((da >= 0) != (db >= 0)) {
        const float t = da / (da - db);
        ClipPoint m;
        for (int k = 0; k < 4; ++k) m.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t;
        for (int k = 0; k < 6; ++k) m.attr[k] = a.attr[k] + (b.attr[k] - a.attr[k]) * t;
        scratch[out++] = m;
      }
    }
    std::memcpy(poly, scratch, sizeof(ClipPoint) * static_cast<size_t>(out));
    count = out;
  }
  return count;
}

struct ScreenPoint {
  std::int64_t X, Y;  // sub-pixel units
  float attr[6];
};

// The attribute plane through three points, as value at (cx, cy) and
// gradients per pixel, all in double.
struct PlaneD {
  double at, ddx, ddy;
};

PlaneD SolvePlane(const ScreenPoint* p, const double* f, double cx, double cy) {
  const double x0 = static_cast<double>(p[0].X) / kSubpixel,
               y0 = static_cast<double>(p[0].Y) / kSubpixel;
  const double e1x = static_cast<double>(p[1].X) / kSubpixel - x0;
  const double e1y = static_cast<double>(p[1].Y) / kSubpixel - y0;
  const double e2x = static_cast<double>(p[2].X) / kSubpixel - x0;
  const double e2y = static_cast<double>(p[2].Y) / kSubpixel - y0;
  const double det = e1x * e2y - e2x * e1y;
  const double d1 = f[1] - f[0], d2 = f[2] - f[0];
  PlaneD r;
  r.ddx = (d1 * e2y - d2 * e1y) / det;
  r.ddy = (d2 * e1x - d1 * e2x) / det;
  r.at = f[0] + r.ddx * (cx - x0) + r.ddy * (cy - y0);
  return r;
}

std::int64_t ColorFixed(double v) {
  v = std::clamp(v, -kColorLimit, kColorLimit);
  return std::llround(v * 65536.0);
}

// Fraction of a turn in 0.32 fixed point, modulo 2^32.
std::uint32_t TurnFixed(double v) {
  const double frac = v - std::floor(v);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(frac * 4294967296.0)));
}

bool Setup(const DrawState& s, ScreenPoint p[3], TriangleSetup* t) {
  std::int64_t area = (p[1].X - p[0].X) * (p[2].Y - p[0].Y) - (p[2].X - p[0].X) * (p[1].Y - p[0].Y);
  // On the target (y down) a positive area is a clockwise triangle.
  if (area == 0 || (area > 0 && s.cull == Cull::Clockwise) ||
      (area < 0 && s.cull == Cull::CounterClockwise)) {
    return false;
  }
  if (area < 0) std::swap(p[1], p[2]);

  const std::int64_t minX = std::min({p[0].X, p[1].X, p[2].X});
  const std::int64_t maxX = std::max({p[0].X, p[1].X, p[2].X});
  const std::int64_t minY = std::min({p[0].Y, p[1].Y, p[2].Y});
  const std::int64_t maxY = std::max({p[0].Y, p[1].Y, p[2].Y});
  // Pixel x is a candidate when its centre 256x + 128 lies within [minX, maxX].
  const std::int64_t half = kSubpixel / 2;
  t->x0 = static_cast<int>(std::max<std::int64_t>(0, -FloorDiv(half - minX, kSubpixel)));
  t->x1 = static_cast<int>(
      std::min<std::int64_t>(s.target.width, FloorDiv(maxX - half, kSubpixel) + 1));
  t->y0 = static_cast<int>(std::max<std::int64_t>(0, -FloorDiv(half - minY, kSubpixel)));
  t->y1 = static_cast<int>(
      std::min<std::int64_t>(s.target.height, FloorDiv(maxY - half, kSubpixel) + 1));
  if (t->x0 >= t->x1 || t->y0 >= t->y1) return false;

  const std::int64_t cx0 = t->x0 * kSubpixel + half, cy0 = t->y0 * kSubpixel + half;
  for (int i = 0; i < 3; ++i) {
    const ScreenPoint& a = p[i];
    const ScreenPoint& b = p[(i + 1) % 3];
    const std::int64_t ex = b.X - a.X, ey = b.Y - a.Y;
    const bool topLeft = (ey == 0 && ex > 0) || ey < 0;
    t->edge[i].c = ex * (cy0 - a.Y) - ey * (cx0 - a.X) - (topLeft ? 0 : 1);
    t->edge[i].dx = -ey * kSubpixel;
    t->edge[i].dy = ex * kSubpixel;
  }

  const double cx = t->x0 + 0.5, cy = t->y0 + 0.5;
  for (int k = 0; k < 4; ++k) {
    const double f[3] = {p[0].attr[k], p[1].attr[k], p[2].attr[k]};
    const PlaneD d = SolvePlane(p, f, cx, cy);
    t->color[k].c = ColorFixed(d.at) + 32768;
    t->color[k].dx = ColorFixed(d.ddx);
    t->color[k].dy = ColorFixed(d.ddy);
  }
  double gradients[2][2];
  Plane32* uv[2] = {&t->u, &t->v};
  for (int k = 0; k < 2; ++k) {
    // Whole turns of the texture change nothing: take them off first so the
    // plane is solved on small numbers.
    const double base = std::floor(p[0].attr[4 + k]);
    const double f[3] = {p[0].attr[4 + k] - base, p[1].attr[4 + k] - base, p[2].attr[4 + k] - base};
    const PlaneD d = SolvePlane(p, f, cx, cy);
    uv[k]->c = TurnFixed(d.at);
    uv[k]->dx = TurnFixed(d.ddx);
    uv[k]->dy = TurnFixed(d.ddy);
    gradients[k][0] = d.ddx;
    gradients[k][1] = d.ddy;
  }
  const StageState& st = s.stage;
  if (st.minFilter == st.magFilter) {
    t->linear = st.minFilter == Filter::Linear;
  } else {
    // Minification when one pixel covers more than one texel.
    const double texelsPerPixel =
        std::fabs(gradients[0][0] * gradients[1][1] - gradients[0][1] * gradients[1][0]) *
        s.texture.width * s.texture.height;
    t->linear = (texelsPerPixel > 1.0 ? st.minFilter : st.magFilter) == Filter::Linear;
  }
  return true;
}

// The viewport: clip space onto the target, snapped to sub-pixel units.
void Snap(const ColorTarget& target, const ClipPoint& c, ScreenPoint* out) {
  const double halfW = target.width * 0.5, halfH = target.height * 0.5;
  const double w = c.p[3];
  const double sx = (c.p[0] / w + 1.0) * halfW;
  const double sy = (1.0 - c.p[1] / w) * halfH;
  out->X = std::llround(sx * kSubpixel);
  out->Y = std::llround(sy * kSubpixel);
  std::memcpy(out->attr, c.attr, sizeof(out->attr));
}

void DrawClipped(const DrawState& s, const DrawOptions& o, const ClipPoint* poly, int count,
                 Path path) {
  ScreenPoint screen[kMaxPolygon];
  for (int i = 0; i < count; ++i) Snap(s.target, poly[i], &screen[i]);
  for (int i = 1; i + 1 < count; ++i) {
    ScreenPoint tri[3] = {screen[0], screen[i], screen[i + 1]};
    TriangleSetup t;
    if (!Setup(s, tri, &t)) continue;
    if (path == Path::Fast) {
      detail::RasterFast(s, o, t);
    } else {
      detail::RasterReference(s, o, t);
    }
  }
}

bool InsideAllPlanes(const ClipPoint& c) {
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    if (!(PlaneDistance(c, plane) >= 0)) return false;
  }
  return true;
}

}  // namespace

namespace detail {

std::uint32_t SampleTexture(const TextureView& t, std::uint32_t u, std::uint32_t v, bool linear) {
  if (t.texels == nullptr) return 0xFF000000u;
  const std::uint64_t w = static_cast<std::uint64_t>(t.width),
                      h = static_cast<std::uint64_t>(t.height);
  if (!linear) {
    const int i = static_cast<int>((u * w) >> 32), j = static_cast<int>((v * h) >> 32);
    return TexelAt(t, i, j);
  }
  // Texel centres sit at (i + 0.5) / width: step half a texel back, wrap,
  // and split into the texel on the left and a 7-bit weight for its right
  // neighbour.
  const std::uint64_t tu = (u * w + (w << 32) - (1ull << 31)) % (w << 32);
  const std::uint64_t tv = (v * h + (h << 32) - (1ull << 31)) % (h << 32);
  const int i0 = static_cast<int>(tu >> 32), j0 = static_cast<int>(tv >> 32);
  const int fu = static_cast<int>((tu >> 25) & 127), fv = static_cast<int>((tv >> 25) & 127);
  const int i1 = (i0 + 1 == t.width) ? 0 : i0 + 1;
  const int j1 = (j0 + 1 == t.height) ? 0 : j0 + 1;
  const Rgba t00 = Unpack(TexelAt(t, i0, j0)), t10 = Unpack(TexelAt(t, i1, j0));
  const Rgba t01 = Unpack(TexelAt(t, i0, j1)), t11 = Unpack(TexelAt(t, i1, j1));
  Rgba out;
  for (int k = 0; k < 4; ++k) out.c[k] = Bilinear(t00.c[k], t10.c[k], t01.c[k], t11.c[k], fu, fv);
  return Pack(out);
}

namespace {

int Channel(const Rgba& diffuse, const Rgba& texture, const Rgba& factor, Arg a, int k) {
  switch (a) {
    case Arg::Diffuse:
      return diffuse.c[k];
    case Arg::Texture:
      return texture.c[k];
    case Arg::Factor:
      return factor.c[k];
  }
  return 0;
}

int Combine(Op op, Arg a1, Arg a2, const Rgba& d, const Rgba& t, const Rgba& f, int k) {
  switch (op) {
    case Op::Disable:
      return d.c[k];
    case Op::SelectArg1:
      return Channel(d, t, f, a1, k);
    case Op::SelectArg2:
      return Channel(d, t, f, a2, k);
    case Op::Modulate:
      return Mul255(Channel(d, t, f, a1, k), Channel(d, t, f, a2, k));
  }
  return 0;
}

bool Uses(Op op, Arg a1, Arg a2, Arg what) {
  return (op == Op::SelectArg1 && a1 == what) || (op == Op::SelectArg2 && a2 == what) ||
         (op == Op::Modulate && (a1 == what || a2 == what));
}

}  // namespace

std::uint32_t ShadePixel(const DrawState& s, const TriangleSetup& t, int x, int y,
                         std::uint32_t destination) {
  const StageState& st = s.stage;
  Rgba diffuse;
  for (int k = 0; k < 4; ++k) {
    const std::int64_t v = t.color[k].At(x, y, t.x0, t.y0) >> 16;
    diffuse.c[k] = static_cast<int>(std::clamp<std::int64_t>(v, 0, 255));
  }
  Rgba texture{};
  if (Uses(st.colorOp, st.colorArg1, st.colorArg2, Arg::Texture) ||
      Uses(st.alphaOp, st.alphaArg1, st.alphaArg2, Arg::Texture)) {
    texture = Unpack(
        SampleTexture(s.texture, t.u.At(x, y, t.x0, t.y0), t.v.At(x, y, t.x0, t.y0), t.linear));
  }
  const Rgba factor = Unpack(s.textureFactor);
  Rgba src;
  for (int k = 0; k < 3; ++k)
    src.c[k] = Combine(st.colorOp, st.colorArg1, st.colorArg2, diffuse, texture, factor, k);
  src.c[3] = Combine(st.alphaOp, st.alphaArg1, st.alphaArg2, diffuse, texture, factor, 3);
  if (!s.blendEnabled) return Pack(src);
  const Rgba dst = Unpack(destination);
  Rgba out;
  for (int k = 0; k < 4; ++k) {
    const int a = s.srcBlend == BlendFactor::One ? src.c[k] : 0;
    const int b = s.dstBlend == BlendFactor::One ? dst.c[k] : 0;
    out.c[k] = std::min(a + b, 255);
  }
  return Pack(out);
}

void RasterReference(const DrawState& s, const DrawOptions& o, const TriangleSetup& t) {
  for (int y = t.y0; y < t.y1; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(s.target.pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * s.target.pitch);
    int first = -1, last = -1;
    for (int x = t.x0; x < t.x1; ++x) {
      bool covered = true;
      for (const Plane64& e : t.edge) covered = covered && e.At(x, y, t.x0, t.y0) >= 0;
      if (!covered) continue;
      if (first < 0) first = x;
      last = x;
      for (int r = 0; r < o.repeat; ++r) row[x] = ShadePixel(s, t, x, y, row[x]);
    }
    // A triangle covers one run per row: it is convex.
    if (o.coverage != nullptr && first >= 0) o.coverage->Add(y, first, last + 1);
  }
}

}  // namespace detail

void DrawTriangle(const DrawState& state, const DrawOptions& options, const ClipVertex& a,
                  const ClipVertex& b, const ClipVertex& c, Path path) {
  if (state.target.pixels == nullptr || state.target.width <= 0 || state.target.height <= 0) return;
  ClipPoint poly[kMaxPolygon] = {ToClipPoint(a), ToClipPoint(b), ToClipPoint(c)};
  int count = 3;
  if (!InsideAllPlanes(poly[0]) || !InsideAllPlanes(poly[1]) || !InsideAllPlanes(poly[2])) {
    count = ClipPolygon(poly, count);
  }
  if (count >= 3) DrawClipped(state, options, poly, count, path);
}

void DrawTriangle(const DrawState& state, const ClipVertex& a, const ClipVertex& b,
                  const ClipVertex& c, Path path) {
  DrawTriangle(state, DrawOptions{}, a, b, c, path);
}

bool InsideClipVolume(const ClipVertex& v) {
  return InsideAllPlanes(ToClipPoint(v));
}

bool TrianglesDisjoint(const ColorTarget& target, const ClipVertex& a, const ClipVertex& b,
                       const ClipVertex& c, const ClipVertex& d) {
  const ClipVertex* corners[4] = {&a, &b, &c, &d};
  ScreenPoint p[4];
  for (int i = 0; i < 4; ++i) {
    const ClipPoint point = ToClipPoint(*corners[i]);
    if (!InsideAllPlanes(point)) return false;
    Snap(target, point, &p[i]);
  }
  const std::int64_t ex = p[2].X - p[1].X, ey = p[2].Y - p[1].Y;
  const std::int64_t sideA = ex * (p[0].Y - p[1].Y) - ey * (p[0].X - p[1].X);
  const std::int64_t sideD = ex * (p[3].Y - p[1].Y) - ey * (p[3].X - p[1].X);
  return (sideA > 0 && sideD < 0) || (sideA < 0 && sideD > 0);
}

void FillRect(const ColorTarget& target, int left, int top, int right, int bottom,
              std::uint32_t color) {
  const __m128i wide = _mm_set1_epi32(static_cast<int>(color));
  const bool sameBytes = (color & 0xFFu) * 0x01010101u == color;
  for (int y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target.pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * target.pitch);
    std::uint32_t* p = row + left;
    std::uint32_t* const end = row + right;
    // A colour of four equal bytes (black, above all) goes to the library's
    // fill, whose string stores write whole cache lines without reading them
    // first (the bars beside the screen's square cost some 40 % less).
    if (sameBytes) {
      std::memset(p, static_cast<int>(color & 0xFF), static_cast<std::size_t>(end - p) * 4);
      continue;
    }
    // Whole 16-byte stores where they fit; the compiler does not vectorise
    // the plain fill at this optimisation level. (Plain stores, not ones
    // around the caches: what is cleared is drawn over and read right after.)
    for (; p + 4 <= end; p += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), wide);
    for (; p < end; ++p) *p = color;
  }
}

}  // namespace raster
