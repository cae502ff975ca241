// The software rasterizer behind the Direct3D 8 objects. It sees only the
// plain records below: a 32-bit colour target, one texture level, the state of
// one texture stage and the blend, and triangles in clip space. It knows
// nothing of windows, interfaces or result codes; the device front end checks
// every argument before it calls in here. The rules it follows (fill rule,
// pixel and texel centres, precision, overflow budget) are written down in
// RULES.md next to this file.
#pragma once

#include <cstdint>

namespace raster {

// Largest colour target side the overflow budget allows (see RULES.md).
constexpr int kMaxTargetSide = 16384;

// Pixels are 32-bit words A8R8G8B8 (blue in the lowest byte). A target without
// alpha stores the computed alpha all the same; nobody reads it back as alpha.
struct ColorTarget {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes from one row to the next
};

// Level 0 of the bound texture, 32-bit texels. `opaque` marks X8R8G8B8, whose
// unused byte reads as alpha 255. A view with no texels reads as opaque black.
struct TextureView {
  const std::uint32_t* texels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes
  bool opaque = false;
};

enum class Filter : std::uint8_t { Point, Linear };
enum class Op : std::uint8_t { Disable, SelectArg1, SelectArg2, Modulate };
enum class Arg : std::uint8_t { Diffuse, Texture, Factor };
enum class BlendFactor : std::uint8_t { Zero, One };
// Which winding, as seen on the target, is not drawn.
enum class Cull : std::uint8_t { None, Clockwise, CounterClockwise };

// Stage 0. Addressing is always wrap; there is no mip filter (level 0 only).
struct StageState {
  Op colorOp = Op::Modulate;
  Arg colorArg1 = Arg::Texture;
  Arg colorArg2 = Arg::Diffuse;
  Op alphaOp = Op::SelectArg1;
  Arg alphaArg1 = Arg::Texture;
  Arg alphaArg2 = Arg::Diffuse;
  Filter minFilter = Filter::Point;
  Filter magFilter = Filter::Point;
};

struct DrawState {
  ColorTarget target;
  TextureView texture;
  StageState stage;
  bool blendEnabled = false;
  BlendFactor srcBlend = BlendFactor::One;
  BlendFactor dstBlend = BlendFactor::Zero;
  std::uint32_t textureFactor = 0xFFFFFFFFu;  // A8R8G8B8
  Cull cull = Cull::None;
};

// A vertex after the world, view and projection transforms.
struct ClipVertex {
  float x = 0, y = 0, z = 0, w = 1;
  std::uint32_t diffuse = 0;  // A8R8G8B8
  float u = 0, v = 0;
};

// Reference: the plain per-pixel loop that defines every result. Fast: spans
// and SIMD kernels for the common state combinations, identical bit for bit,
// falling back to the reference loop for everything else.
enum class Path : std::uint8_t { Reference, Fast };

// Draws one triangle, unless its winding is culled.
void DrawTriangle(const DrawState& state, const ClipVertex& a, const ClipVertex& b,
                  const ClipVertex& c, Path path);

// Fills [left, right) x [top, bottom), already clipped to the target.
void FillRect(const ColorTarget& target, int left, int top, int right, int bottom,
              std::uint32_t color);

}  // namespace raster
