// Pixel-exact tests of the rasterizer on small targets, and the fast spans
// against the reference loop.
#include "platform/d3d8/raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/d3d8/raster/batching.h"
#include "tests/d3d8/kernel_sets.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/sweep_seeds.h"

namespace {

using raster::ClipVertex;
using raster::DrawState;
using raster::Path;

// 32-bit words whose last one ends right before a guard page: a kernel that
// reads or writes one word past the end faults at once.
class GuardedWords {
 public:
  explicit GuardedWords(size_t count) : bytes_(count * sizeof(std::uint32_t)) {}
  std::uint32_t* data() { return reinterpret_cast<std::uint32_t*>(bytes_.data()); }
  std::uint32_t* begin() { return data(); }
  std::uint32_t* end() { return data() + bytes_.size() / sizeof(std::uint32_t); }

 private:
  test_support::GuardedBuffer bytes_;
};

struct Canvas {
  int width, height;
  std::vector<std::uint32_t> pixels;
  Canvas(int w, int h, std::uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<size_t>(w * h), fill) {}
  raster::ColorTarget Target() { return {pixels.data(), width, height, width * 4}; }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// A vertex at a screen position (pixels, y down) of a width x height target.
ClipVertex At(double sx, double sy, int width, int height, std::uint32_t diffuse = 0xFFFFFFFF,
              float u = 0, float v = 0) {
  ClipVertex c;
  c.x = static_cast<float>(sx / (width / 2.0) - 1.0);
  c.y = static_cast<float>(1.0 - sy / (height / 2.0));
  c.diffuse = diffuse;
  c.u = u;
  c.v = v;
  return c;
}

DrawState DiffuseState(Canvas& canvas) {
  DrawState s;
  s.target = canvas.Target();
  s.stage.colorOp = raster::Op::SelectArg1;
  s.stage.colorArg1 = raster::Arg::Diffuse;
  s.stage.alphaOp = raster::Op::SelectArg1;
  s.stage.alphaArg1 = raster::Arg::Diffuse;
  return s;
}

const Path kPaths[] = {Path::Reference, Path::Fast};

// Every pixel of a target covered by two triangles sharing a diagonal is hit
// exactly once: additive blending of 1 per hit leaves 1 everywhere.
TEST(RasterCoverage, QuadCoversTargetOnceAlongSharedDiagonal) {
  const int sizes[][2] = {{1, 1}, {7, 5}, {16, 16}, {33, 17}, {5, 40}};
  for (Path path : kPaths) {
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      Canvas canvas(w, h);
      DrawState s = DiffuseState(canvas);
      s.blendEnabled = true;
      s.srcBlend = s.dstBlend = raster::BlendFactor::One;
      const std::uint32_t one = 0x01010101;
      const ClipVertex tl = At(0, 0, w, h, one), tr = At(w, 0, w, h, one);
      const ClipVertex bl = At(0, h, w, h, one), br = At(w, h, w, h, one);
      raster::DrawTriangle(s, tl, tr, bl, path);  // as a strip: both windings
      raster::DrawTriangle(s, tr, bl, br, path);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          ASSERT_EQ(canvas.At(x, y), one)
              << w << "x" << h << " at " << x << "," << y << " path " << static_cast<int>(path);
        }
      }
    }
  }
}

// A convex polygon fanned from one corner: the shared edges run at every
// slope, and no pixel is hit twice.
TEST(RasterCoverage, ConvexFanNeverHitsAPixelTwice) {
  std::mt19937 rng(20261212);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 60; ++round) {
    const double cx = 4 + 16 * unit(rng), cy = 4 + 16 * unit(rng), radius = 2 + 14 * unit(rng);
    std::vector<double> angles(3 + round % 7);
    for (double& a : angles) a = 6.283185307179586 * unit(rng);
    std::sort(angles.begin(), angles.end());
    for (Path path : kPaths) {
      Canvas canvas(24, 24);
      DrawState s = DiffuseState(canvas);
      s.blendEnabled = true;
      s.srcBlend = s.dstBlend = raster::BlendFactor::One;
      std::vector<ClipVertex> corner;
      for (double a : angles) {
        corner.push_back(
            At(cx + radius * std::cos(a), cy + radius * std::sin(a), 24, 24, 0x01010101));
      }
      for (size_t i = 1; i + 1 < corner.size(); ++i) {
        raster::DrawTriangle(s, corner[0], corner[i], corner[i + 1], path);
      }
      for (std::uint32_t p : canvas.pixels) ASSERT_TRUE(p == 0 || p == 0x01010101) << round;
    }
  }
}

// Edges through pixel centres: left and top edges take the pixel, right and
// bottom edges leave it.
TEST(RasterCoverage, FillRuleOnPixelCentreEdges) {
  struct Case {
    const char* name;
    double left, top, right, bottom;  // rectangle drawn as two triangles
    int x0, y0, x1, y1;               // expected covered pixels [x0,x1) x [y0,y1)
  };
  const Case cases[] = {
      {"centres on all edges", 0.5, 0.5, 2.5, 2.5, 0, 0, 2, 2},
      {"edges on pixel borders", 1.0, 1.0, 3.0, 4.0, 1, 1, 3, 4},
      {"just past the centres", 0.51, 0.51, 2.51, 2.51, 1, 1, 3, 3},
      {"just short of the centres", 0.49, 0.49, 2.49, 2.49, 0, 0, 2, 2},
      {"one column of centres", 1.5, 0.0, 2.5, 4.0, 1, 0, 2, 4},
      {"zero width", 1.5, 0.0, 1.5, 4.0, 0, 0, 0, 0},
  };
  for (Path path : kPaths) {
    for (const Case& c : cases) {
      Canvas canvas(4, 4);
      DrawState s = DiffuseState(canvas);
      const ClipVertex a = At(c.left, c.top, 4, 4), b = At(c.right, c.top, 4, 4);
      const ClipVertex d = At(c.left, c.bottom, 4, 4), e = At(c.right, c.bottom, 4, 4);
      raster::DrawTriangle(s, a, b, d, path);
      raster::DrawTriangle(s, b, e, d, path);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          const bool expected = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
          EXPECT_EQ(canvas.At(x, y) != 0, expected) << c.name << " at " << x << "," << y;
        }
      }
    }
  }
}

// A triangle with a horizontal top edge and one with a horizontal bottom
// edge through the same row of centres: the row goes to the lower one.
TEST(RasterCoverage, HorizontalEdgeThroughCentresGoesToTheTriangleBelow) {
  for (Path path : kPaths) {
    Canvas canvas(8, 8);
    DrawState s = DiffuseState(canvas);
    raster::DrawTriangle(s, At(0, 0.5, 8, 8, 0xFF000001), At(8, 3.5, 8, 8, 0xFF000001),
                         At(0, 3.5, 8, 8, 0xFF000001), path);  // bottom edge on row 3
    raster::DrawTriangle(s, At(0, 3.5, 8, 8, 0xFF000002), At(8, 3.5, 8, 8, 0xFF000002),
                         At(8, 7.5, 8, 8, 0xFF000002), path);  // top edge on row 3
    for (int x = 0; x < 8; ++x) EXPECT_EQ(canvas.At(x, 3), 0xFF000002u) << x;
  }
}

raster::TextureView View(const std::vector<std::uint32_t>& texels, int w, int h,
                         bool opaque = false) {
  return {texels.data(), w, h, w * 4, opaque};
}

DrawState TextureState(Canvas& canvas, const raster::TextureView& texture, raster::Filter filter) {
  DrawState s;
  s.target = canvas.Target();
  s.texture = texture;
  s.stage.colorOp = raster::Op::SelectArg1;
  s.stage.colorArg1 = raster::Arg::Texture;
  s.stage.alphaOp = raster::Op::SelectArg1;
  s.stage.alphaArg1 = raster::Arg::Texture;
  s.stage.minFilter = s.stage.magFilter = filter;
  return s;
}

void DrawQuad(const DrawState& s, int w, int h, float u0, float v0, float u1, float v1, Path path,
              std::uint32_t diffuse = 0xFFFFFFFF) {
  const ClipVertex tl = At(0, 0, w, h, diffuse, u0, v0), tr = At(w, 0, w, h, diffuse, u1, v0);
  const ClipVertex bl = At(0, h, w, h, diffuse, u0, v1), br = At(w, h, w, h, diffuse, u1, v1);
  raster::DrawTriangle(s, tl, tr, bl, path);
  raster::DrawTriangle(s, tr, bl, br, path);
}

// Bilinear sampling across the texture's edge blends the last texel with the
// first; whole turns of the coordinates change nothing.
TEST(RasterTexture, WrapAtTheEdgesBlendsLastWithFirstTexel) {
  const std::vector<std::uint32_t> texels = {0xFF000000, 0xFF800000};  // red 0, red 128
  for (Path path : kPaths) {
    for (float turn : {0.0f, 1.0f, -3.0f, 7.0f}) {
      Canvas canvas(4, 1);
      DrawState s = TextureState(canvas, View(texels, 2, 1), raster::Filter::Linear);
      DrawQuad(s, 4, 1, turn, 0, turn + 1, 1, path);
      // Pixel centres sit at u = 1/8, 3/8, 5/8, 7/8: a quarter and three
      // quarters of the way between texel centres, wrapping at both ends.
      const std::uint32_t expected[] = {0xFF200000, 0xFF200000, 0xFF600000, 0xFF600000};
      for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.At(x, 0), expected[x]) << turn << " " << x;
    }
  }
}

// Point sampling with the texture repeated twice and shifted by half a turn.
TEST(RasterTexture, PointSamplingWrapsRepeatedTexture) {
  const std::vector<std::uint32_t> texels = {0xFF0000AA, 0xFF0000BB, 0xFF0000CC, 0xFF0000DD};
  for (Path path : kPaths) {
    Canvas canvas(8, 1);
    DrawState s = TextureState(canvas, View(texels, 4, 1), raster::Filter::Point);
    DrawQuad(s, 8, 1, 0.5f, 0, 2.5f, 1, path);
    const std::uint32_t expected[] = {0xFF0000CC, 0xFF0000DD, 0xFF0000AA, 0xFF0000BB,
                                      0xFF0000CC, 0xFF0000DD, 0xFF0000AA, 0xFF0000BB};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(canvas.At(x, 0), expected[x]) << x;
  }
}

// A texture drawn 1:1 onto a target of its size comes out unchanged with
// either filter, and an X8R8G8B8 texture reads with alpha 255.
TEST(RasterTexture, OneToOneCopiesTexelsExactly) {
  std::vector<std::uint32_t> texels(16 * 8);
  std::mt19937 rng(7);
  for (auto& t : texels) t = rng();
  for (Path path : kPaths) {
    for (raster::Filter f : {raster::Filter::Point, raster::Filter::Linear}) {
      for (bool opaque : {false, true}) {
        Canvas canvas(16, 8);
        DrawState s = TextureState(canvas, View(texels, 16, 8, opaque), f);
        DrawQuad(s, 16, 8, 0, 0, 1, 1, path);
        for (size_t i = 0; i < texels.size(); ++i) {
          ASSERT_EQ(canvas.pixels[i], opaque ? (texels[i] | 0xFF000000u) : texels[i]) << i;
        }
      }
    }
  }
}

TEST(RasterBlend, OneOneSaturatesEachChannel) {
  struct Case {
    std::uint32_t destination, source, expected;
  };
  const Case cases[] = {
      {0x00000000, 0x12345678, 0x12345678}, {0x00F0F0F0, 0x00202020, 0x00FFFFFF},
      {0x80FF0010, 0x80010010, 0xFFFF0020}, {0x01020304, 0xFFFEFDFC, 0xFFFFFFFF},
      {0x7F7F7F7F, 0x80808080, 0xFFFFFFFF},
  };
  for (Path path : kPaths) {
    for (const Case& c : cases) {
      Canvas canvas(3, 2, c.destination);
      DrawState s = DiffuseState(canvas);
      s.blendEnabled = true;
      s.srcBlend = s.dstBlend = raster::BlendFactor::One;
      DrawQuad(s, 3, 2, 0, 0, 1, 1, path, c.source);
      for (std::uint32_t p : canvas.pixels) EXPECT_EQ(p, c.expected) << std::hex << c.destination;
    }
  }
}

// Texture x texture factor: each channel a*b/255, rounded to nearest.
TEST(RasterCombine, TextureTimesFactor) {
  struct Case {
    std::uint32_t texel, factor, expected;
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0x12345678, 0x12345678},  // white passes the factor
      {0x12345678, 0xFFFFFFFF, 0x12345678},  // a white factor passes the texel
      {0x80FF4020, 0x80808080, 0x40802010},  // 128*128/255 = 64.25, 255*128/255 = 128,
                                             // 64*128/255 = 32.1, 32*128/255 = 16.06
      {0x00030201, 0x00FF8080, 0x00030101},  // 2*128/255 = 1.004, 1*128/255 = 0.502
      {0xFF000000, 0x00FFFFFF, 0x00000000},
  };
  for (Path path : kPaths) {
    for (const Case& c : cases) {
      const std::vector<std::uint32_t> texels = {c.texel};
      Canvas canvas(2, 2);
      DrawState s = TextureState(canvas, View(texels, 1, 1), raster::Filter::Linear);
      s.stage.colorOp = s.stage.alphaOp = raster::Op::Modulate;
      s.stage.colorArg2 = s.stage.alphaArg2 = raster::Arg::Factor;
      s.textureFactor = c.factor;
      DrawQuad(s, 2, 2, 0, 0, 1, 1, path);
      for (std::uint32_t p : canvas.pixels) EXPECT_EQ(p, c.expected) << std::hex << c.texel;
    }
  }
}

// The backdrop fan: centre colour fading linearly to black at the square's
// rim, so a pixel takes centre x (1 - max(|x|, |y|)), rounded.
TEST(RasterCombine, FanGradientFromCentreToRim) {
  const double rim[][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},  {1, 1},
                           {1, 0},   {1, -1}, {0, -1}, {-1, -1}};
  for (Path path : kPaths) {
    Canvas canvas(8, 8, 0xDEADBEEF);
    DrawState s = DiffuseState(canvas);
    ClipVertex centre;
    centre.diffuse = 0x00050A0F;
    for (int i = 0; i < 8; ++i) {
      ClipVertex b, c;
      b.x = static_cast<float>(rim[i][0]);
      b.y = static_cast<float>(rim[i][1]);
      c.x = static_cast<float>(rim[i + 1][0]);
      c.y = static_cast<float>(rim[i + 1][1]);
      b.diffuse = c.diffuse = 0;
      raster::DrawTriangle(s, centre, b, c, path);
    }
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const double cx = (x + 0.5) / 4 - 1, cy = 1 - (y + 0.5) / 4;
        const double weight = 1 - std::max(std::fabs(cx), std::fabs(cy));
        const auto channel = [&](int c) {
          return static_cast<std::uint32_t>(std::floor(c * weight + 0.5));
        };
        const std::uint32_t expected = (channel(5) << 16) | (channel(10) << 8) | channel(15);
        EXPECT_EQ(canvas.At(x, y), expected) << x << "," << y;
      }
    }
  }
}

// A quad halved, turned a quarter and moved right by half the target lands on
// pixels 4..7 x 2..5 of an 8x8 target with its texels turned with it.
TEST(RasterGeometry, RotatedHalvedQuadLandsWhereTheMatricesSay) {
  const std::vector<std::uint32_t> texels = {0xFF000001, 0xFF000002,   // row 0
                                             0xFF000003, 0xFF000004};  // row 1
  // World = scale 0.5, then turn by +90 degrees (+x towards +y), then move
  // by (0.5, 0): a corner (x, y) goes to (-y/2 + 0.5, x/2).
  const double angle = 1.5707963267948966;
  auto place = [&](double x, double y, float u, float v) {
    ClipVertex c;
    const double sx = 0.5 * x, sy = 0.5 * y;
    c.x = static_cast<float>(sx * std::cos(angle) - sy * std::sin(angle) + 0.5);
    c.y = static_cast<float>(sx * std::sin(angle) + sy * std::cos(angle));
    c.u = u;
    c.v = v;
    return c;
  };
  for (Path path : kPaths) {
    Canvas canvas(8, 8);
    DrawState s = TextureState(canvas, View(texels, 2, 2), raster::Filter::Point);
    const ClipVertex tl = place(-1, 1, 0, 0), tr = place(1, 1, 1, 0);
    const ClipVertex bl = place(-1, -1, 0, 1), br = place(1, -1, 1, 1);
    raster::DrawTriangle(s, tl, tr, bl, path);
    raster::DrawTriangle(s, tr, bl, br, path);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        std::uint32_t expected = 0;
        if (x >= 4 && y >= 2 && y < 6) {
          // Texture row follows the target's x, texture column runs upward.
          const int row = x < 6 ? 0 : 1, column = y < 4 ? 1 : 0;
          expected = texels[static_cast<size_t>(row * 2 + column)];
        }
        EXPECT_EQ(canvas.At(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(RasterGeometry, CullingDropsOneWinding) {
  struct Case {
    raster::Cull cull;
    bool clockwiseDrawn, counterClockwiseDrawn;
  };
  const Case cases[] = {{raster::Cull::None, true, true},
                        {raster::Cull::Clockwise, false, true},
                        {raster::Cull::CounterClockwise, true, false}};
  for (const Case& c : cases) {
    for (bool clockwise : {true, false}) {
      Canvas canvas(4, 4);
      DrawState s = DiffuseState(canvas);
      s.cull = c.cull;
      // On the target: top left, top right, bottom left runs clockwise.
      const ClipVertex a = At(0, 0, 4, 4), b = At(4, 0, 4, 4), d = At(0, 4, 4, 4);
      if (clockwise) {
        raster::DrawTriangle(s, a, b, d, Path::Reference);
      } else {
        raster::DrawTriangle(s, a, d, b, Path::Reference);
      }
      EXPECT_EQ(canvas.At(0, 0) != 0, clockwise ? c.clockwiseDrawn : c.counterClockwiseDrawn);
    }
  }
}

// Clipping keeps what lies inside: a triangle reaching far past the guard
// band fills the visible square exactly; one wholly in front of the near
// plane, behind the far plane or behind the eye draws nothing.
TEST(RasterGeometry, ClippingKeepsTheVisiblePart) {
  struct Case {
    const char* name;
    float z, w;
    bool drawn;
  };
  const Case cases[] = {{"inside", 0.5f, 1, true},
                        {"near plane", 0.0f, 1, true},
                        {"in front of near", -0.1f, 1, false},
                        {"behind far", 1.5f, 1, false},
                        {"behind the eye", -0.5f, -1, false}};
  for (Path path : kPaths) {
    for (const Case& c : cases) {
      Canvas canvas(8, 8);
      DrawState s = DiffuseState(canvas);
      ClipVertex a, b, d;
      a.x = -1000 * c.w;
      a.y = 1000 * c.w;
      b.x = 1000 * c.w;
      b.y = 1000 * c.w;
      d.x = 0;
      d.y = -1000 * c.w;
      a.z = b.z = d.z = c.z;
      a.w = b.w = d.w = c.w;
      a.diffuse = b.diffuse = d.diffuse = 0xFF102030;
      raster::DrawTriangle(s, a, b, d, path);
      for (std::uint32_t p : canvas.pixels) ASSERT_EQ(p, c.drawn ? 0xFF102030u : 0u) << c.name;
    }
  }
}

// A fill writes its rectangle and nothing else, whether the colour takes the
// library's byte fill (four equal bytes) or the word stores; the target's
// last row ends at a guard page.
TEST(RasterFill, WritesExactlyItsRectangle) {
  constexpr int kWidth = 37, kHeight = 5, kPitchWords = 40;
  for (std::uint32_t colour : {0x00000000u, 0xFFFFFFFFu, 0x00ABCDEFu}) {
    GuardedWords pixels(static_cast<size_t>(kPitchWords * (kHeight - 1) + kWidth));
    std::fill(pixels.begin(), pixels.end(), 0x5A5A5A5Au);
    const raster::ColorTarget target{pixels.data(), kWidth, kHeight, kPitchWords * 4};
    raster::FillRect(target, 3, 1, 30, 4, colour);
    raster::FillRect(target, 0, 4, kWidth, 5, colour);  // a whole last row
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kPitchWords && y * kPitchWords + x < kPitchWords * (kHeight - 1) + kWidth;
           ++x) {
        const bool inside = x < kWidth && ((y >= 1 && y < 4 && x >= 3 && x < 30) || y == 4);
        ASSERT_EQ(pixels.data()[y * kPitchWords + x], inside ? colour : 0x5A5A5A5Au)
            << std::hex << colour << std::dec << " at " << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The fast spans against the reference loop, bit for bit, over random
// triangles and states. Rerun one case by its seed to see it alone.

void RunRandomCase(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const int w = 1 + pick(70), h = 1 + pick(50);
  const int tw = 1 << pick(6), th = pick(4) == 0 ? 3 + pick(5) : 1 << pick(6);
  // Sometimes rows with padding after them: three words make a pitch of no
  // power of two, a cache line one of two powers of two (the device's skewed
  // render-target rows).
  const int padding[] = {0, 0, 3, 16};
  const int rowWords = tw + padding[pick(4)];
  // Texels and the fast path's target end right before a guard page.
  GuardedWords texels(static_cast<size_t>(rowWords * (th - 1) + tw));
  for (auto& t : texels) t = rng();
  std::vector<std::uint32_t> start(static_cast<size_t>(w * h));
  for (auto& p : start) p = rng();
  GuardedWords fast(start.size());
  std::copy(start.begin(), start.end(), fast.begin());
  Canvas reference(w, h);
  reference.pixels = start;

  DrawState s;
  s.texture = {texels.data(), tw, th, rowWords * 4, pick(2) == 0};
  if (pick(8) == 0) s.texture = {};
  const raster::Op ops[] = {raster::Op::Disable, raster::Op::SelectArg1, raster::Op::SelectArg2,
                            raster::Op::Modulate};
  const raster::Arg args[] = {raster::Arg::Diffuse, raster::Arg::Texture, raster::Arg::Factor};
  s.stage.colorOp = ops[pick(4)];
  s.stage.colorArg1 = args[pick(3)];
  s.stage.colorArg2 = args[pick(3)];
  s.stage.alphaOp = ops[pick(4)];
  s.stage.alphaArg1 = args[pick(3)];
  s.stage.alphaArg2 = args[pick(3)];
  s.stage.minFilter = pick(2) ? raster::Filter::Linear : raster::Filter::Point;
  s.stage.magFilter = pick(2) ? raster::Filter::Linear : raster::Filter::Point;
  s.blendEnabled = pick(2) == 0;
  s.srcBlend = pick(4) ? raster::BlendFactor::One : raster::BlendFactor::Zero;
  s.dstBlend = pick(4) ? raster::BlendFactor::One : raster::BlendFactor::Zero;
  s.textureFactor = rng();
  raster::DrawOptions options;
  options.repeat = pick(3) == 0 ? 2 : 1;

  const int mode = pick(3);  // 0: anywhere, 1: axis-aligned quad, 2: large
  for (int tri = 0; tri < 4; ++tri) {
    ClipVertex v[4];
    std::uniform_real_distribution<float> pos(mode == 2 ? -40.f : -1.4f, mode == 2 ? 40.f : 1.4f);
    std::uniform_real_distribution<float> tex(-3.f, 3.f);
    for (ClipVertex& c : v) {
      c.x = pos(rng);
      c.y = pos(rng);
      c.z = 0.5f;
      c.diffuse = rng();
      c.u = tex(rng);
      c.v = tex(rng);
    }
    if (mode == 1) {
      v[1].y = v[0].y;
      v[2].x = v[0].x;
      v[3].x = v[1].x;
      v[3].y = v[2].y;
      v[1].v = v[0].v;
      v[2].u = v[0].u;
      v[3].u = v[1].u;
      v[3].v = v[2].v;
    }
    s.target = {fast.data(), w, h, w * 4};
    raster::DrawTriangle(s, options, v[0], v[1], v[2], Path::Fast);
    raster::DrawTriangle(s, options, v[1], v[2], v[3], Path::Fast);
    s.target = reference.Target();
    raster::DrawTriangle(s, options, v[0], v[1], v[2], Path::Reference);
    raster::DrawTriangle(s, options, v[1], v[2], v[3], Path::Reference);
  }
  for (size_t i = 0; i < start.size(); ++i) {
    ASSERT_EQ(fast.data()[i], reference.pixels[i])
        << "seed " << seed << " pixel " << i % static_cast<size_t>(w) << ","
        << i / static_cast<size_t>(w);
  }
}

// Each kernel set of the fast path against the reference.
class RasterFastPath : public ::testing::TestWithParam<d3d8_testing::KernelSet> {
 protected:
  void SetUp() override { KALETH_SKIP_UNSUPPORTED_KERNELS(GetParam()); }
  d3d8_testing::KernelSetScope kernels{GetParam()};
};

TEST_P(RasterFastPath, MatchesReferenceBitForBit) {
  for (std::uint32_t seed : test_support::SweepSeeds(1, 400)) {
    RunRandomCase(seed);
    if (HasFatalFailure()) return;
  }
}

// A quad from column x0 to x1 over the whole height of `canvas`, u from u0
// to u1 along x and v from v0 to v1 along y, taking the texture's bilinear
// samples as they are.
void DrawUnturnedQuad(Canvas& canvas, const raster::TextureView& texture, int x0, int x1, float u0,
                      float u1, float v0, float v1, Path path) {
  DrawState s;
  s.target = canvas.Target();
  s.texture = texture;
  s.stage.colorOp = raster::Op::SelectArg1;
  s.stage.alphaOp = raster::Op::SelectArg1;
  s.stage.minFilter = s.stage.magFilter = raster::Filter::Linear;
  const int w = canvas.width, h = canvas.height;
  const ClipVertex a = At(x0, 0, w, h, 0, u0, v0), b = At(x1, 0, w, h, 0, u1, v0);
  const ClipVertex d = At(x0, h, w, h, 0, u0, v1), e = At(x1, h, w, h, 0, u1, v1);
  raster::DrawTriangle(s, a, b, d, path);
  raster::DrawTriangle(s, b, d, e, path);
}

// Quads that are not turned, magnified, whose rows run across the texture's
// wrap several times from anywhere in a turn: each row's column steps must
// cover every texel the row reads, whatever the turns in between.
TEST_P(RasterFastPath, UnturnedQuadsAcrossManyTurns) {
  std::mt19937 rng(424242);
  std::uniform_real_distribution<float> start(-2.f, 2.f), turns(0.2f, 4.f);
  for (int round = 0; round < 200; ++round) {
    const int w = 16 + static_cast<int>(rng() % 80), h = 2 + static_cast<int>(rng() % 6);
    const int tw = 1 << (1 + rng() % 4), th = 1 << (rng() % 3);
    GuardedWords texels(static_cast<size_t>(tw * th));
    for (auto& t : texels) t = rng();
    Canvas fast(w, h), reference(w, h);
    const float u0 = start(rng), u1 = u0 + turns(rng), v0 = start(rng), v1 = v0 + turns(rng);
    const raster::TextureView texture{texels.data(), tw, th, tw * 4, false};
    DrawUnturnedQuad(fast, texture, 0, w, u0, u1, v0, v1, Path::Fast);
    DrawUnturnedQuad(reference, texture, 0, w, u0, u1, v0, v1, Path::Reference);
    ASSERT_EQ(fast.pixels, reference.pixels) << "round " << round;
  }
}

// Unturned quads whose pixels step close to one texel each, a little less
// or more: a step of sixteen pixels then reads fifteen to seventeen columns,
// around the limit of what the widest kernel selects in registers.
TEST_P(RasterFastPath, UnturnedQuadsNearOneTexelAPixel) {
  constexpr int kTexels = 64, kRows = 4;
  std::mt19937 rng(77);
  GuardedWords texels(static_cast<size_t>(kTexels * kRows));
  for (auto& t : texels) t = rng();
  for (const int w : {56, 60, 62, 63, 64, 65, 66, 68, 72}) {
    for (int offset = 0; offset < 8; ++offset) {
      Canvas fast(w + 5, 2), reference(w + 5, 2);
      const float u0 = static_cast<float>(offset) * 0.37f / kTexels;
      const int x0 = 1 + offset % 4;  // runs starting anywhere on a 64-byte line
      const raster::TextureView texture{texels.data(), kTexels, kRows, kTexels * 4, false};
      DrawUnturnedQuad(fast, texture, x0, x0 + w, u0, u0 + 1, 0.1f, 0.6f, Path::Fast);
      DrawUnturnedQuad(reference, texture, x0, x0 + w, u0, u0 + 1, 0.1f, 0.6f, Path::Reference);
      ASSERT_EQ(fast.pixels, reference.pixels) << "width " << w << " offset " << offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RasterFastPath, d3d8_testing::AllKernelSets(),
                         d3d8_testing::KernelSetTestName);

}  // namespace
