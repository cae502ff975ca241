#include "effect/feedback_math.h"

#include <cmath>

// Vertices 0 to 2 are a triangle that nothing draws; they stay so the quad
// and the fan keep their places in the buffer.
const EffectVertex kEffectVertices[kEffectVertexCount] = {
    {0, 1, 0, 0x00FF00FF, 0, 0},
    {1, -1, 0, 0x0000FFFF, 0, 1},
    {-1, -1, 0, 0x00FFFF00, 1, 0},
    // The quad: texture row 0 at y = +1. Its vertex colours are never
    // shown, the copies and the screen pass take the texture's colours.
    {-1, 1, 0, 0x00000000, 0, 0},
    {1, 1, 0, 0x0000FF00, 1, 0},
    {-1, -1, 0, 0x00FF0000, 0, 1},
    {1, -1, 0, 0x000000FF, 1, 1},
    // The backdrop: a dark blue-grey centre fading to a black rim.
    {0, 0, 0, 0x00050A0F, 1, 0},
    {-1, -1, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0},
    {-1, 1, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0},
    {1, -1, 0, 0, 0, 0},
    {0, -1, 0, 0, 0, 0},
    {-1, -1, 0, 0, 0, 0},
};

void StepMotionAxis(float* position, float* velocity, float timeStep, float accel) {
  *position += *velocity * timeStep;
  const float a = accel * timeStep;
  if (*position > 0.0f)
    *velocity -= a;
  else
    *velocity += a;
}

namespace {

// A channel of the tint: truncated toward zero, as the colour is built.
std::uint32_t Channel(double intensity) {
  return static_cast<std::uint32_t>(intensity * 255.0);
}

constexpr double kCopy1Swing = 0.08726646259971647;  // 5 degrees
constexpr double kCopy2Turn = 0.03735004599267865;   // 2.14 degrees per clock unit
constexpr double kDegree = 0.017453292519943295;

Matrix4 CopyWorld(double angle, double dx, double dy) {
  Matrix4 s, r, t, rt, world;
  ScaleMatrix(&s, 0.5f, 0.5f, 0.5f);
  RotateZMatrix(&r, static_cast<float>(angle));
  TranslateMatrix(&t, static_cast<float>(dx), static_cast<float>(dy), 0.0f);
  // Halve, then turn about the centre, then move.
  MulMatrix(&world, &s, MulMatrix(&rt, &r, &t));
  return world;
}

}  // namespace

std::uint32_t FeedbackTint(float t) {
  const double clock = t;
  const std::uint32_t red = Channel(std::sin(0.2 * clock) * 0.25 + 0.35);
  const std::uint32_t green = Channel(std::cos(0.16 * clock + 0.34) * 0.18 + 0.23);
  const std::uint32_t blue = Channel(std::cos(0.31 * clock + 0.56) * 0.18 + 0.23);
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

void FeedbackCopiesAt(float t, float posX, float posY, FeedbackCopy copies[kFeedbackCopies]) {
  const double clock = t;
  const std::uint32_t tint = FeedbackTint(t);
  const double wobble = std::sin(0.19 * clock + 0.2) * 0.24 - 0.2;
  copies[0] = {CopyWorld(std::sin(0.13 * clock) * kCopy1Swing, posX, posY), tint, 2};
  copies[1] = {
      CopyWorld(clock * kCopy2Turn, std::sin(0.23 * clock) * 0.3, std::cos(0.23 * clock) * 0.3),
      0xFFFFFFFFu, 1};
  copies[2] = {CopyWorld(clock * 6 * kDegree, wobble, 0.2), 0xFFFFFFFFu, 1};
  copies[3] = {CopyWorld(clock * 6 * kDegree, 0.2, wobble), tint, 1};
}

bool ScreenViewBounds(int width, int height, ViewBounds* bounds) {
  if (width <= 0 || height <= 0) return false;
  const float shorter = static_cast<float>(width < height ? width : height);
  const float halfWidth = static_cast<float>(width) / shorter;
  const float halfHeight = static_cast<float>(height) / shorter;
  *bounds = {-halfWidth, halfWidth, -halfHeight, halfHeight, -10.0f, 10.0f};
  return true;
}
