// The arithmetic of the feedback effect, apart from any device: the vertex
// table, the motion of the first copy, the tint, the four copies' world
// matrices and the projection of the screen pass.
#pragma once

#include <cstdint>

#include "math/matrix.h"

// One vertex of the effect's flexible vertex format (position, diffuse, one
// texture coordinate pair; kEffectVertexFormat in effect.h): 24 bytes,
// colour as A8R8G8B8 with alpha unused.
struct EffectVertex {
  float x, y, z;
  std::uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(EffectVertex) == 24);

constexpr int kEffectVertexCount = 17;
// Where each piece starts in the table.
constexpr int kQuadFirstVertex = 3;      // strip of 2 triangles: the square -1..1
constexpr int kBackdropFirstVertex = 7;  // fan of 8 triangles: dark centre, black rim
extern const EffectVertex kEffectVertices[kEffectVertexCount];

// Side of the square feedback textures.
constexpr int kFeedbackSize = 1024;

// One axis of the first copy's motion, one generation: move by the velocity,
// then accelerate back towards the origin by accel x step (a position of
// exactly 0 counts as "not above" and speeds up in +).
void StepMotionAxis(float* position, float* velocity, float timeStep, float accel);

// The opaque tint of copies 1 and 4 at clock t, as 0xFFrrggbb.
std::uint32_t FeedbackTint(float t);

// One copy of the previous generation.
struct FeedbackCopy {
  Matrix4 world;                // S(0.5) x (R(angle) x T(dx, dy))
  std::uint32_t textureFactor;  // tint or opaque white
  int draws;                    // the first copy is drawn twice
};
constexpr int kFeedbackCopies = 4;
// The four copies at clock t with the first copy at (posX, posY).
void FeedbackCopiesAt(float t, float posX, float posY, FeedbackCopy copies[kFeedbackCopies]);

// The orthographic bounds that make the shorter side of a width x height
// client area span -1..1, so the square quad is a centred square with bars
// along the longer side.
struct ViewBounds {
  float left, right, bottom, top, zNear, zFar;
};
// False (and nothing written) for an empty client area, where no bounds
// exist: the screen pass then only clears.
bool ScreenViewBounds(int width, int height, ViewBounds* bounds);
