#include "effect/feedback_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// p x M for the point (x, y, 0, 1).
void Transform(const Matrix4& m, float x, float y, float* ox, float* oy) {
  *ox = x * m.m[0][0] + y * m.m[1][0] + m.m[3][0];
  *oy = x * m.m[0][1] + y * m.m[1][1] + m.m[3][1];
}

TEST(Motion, AxisStepMovesThenPullsTowardsTheOrigin) {
  struct Case {
    float position, velocity;
    float expectPosition, expectVelocity;
  };
  // Step 0.025, accel 0.04: the pull is 0.001 per generation.
  const Case cases[] = {
      {0.5f, 0.0f, 0.5f, -0.001f},        // at rest on the + side: pulled back
      {0.2f, 0.1f, 0.2025f, 0.099f},      // moving away: slowed
      {-0.3f, 0.0f, -0.3f, 0.001f},       // on the - side: pushed +
      {0.0f, 0.0f, 0.0f, 0.001f},         // exactly at 0: counts as not above
      {0.001f, -0.2f, -0.004f, -0.199f},  // crosses the origin during the step
  };
  for (const Case& c : cases) {
    float p = c.position, v = c.velocity;
    StepMotionAxis(&p, &v, 0.025f, 0.04f);
    EXPECT_FLOAT_EQ(c.expectPosition, p) << "from " << c.position << ", " << c.velocity;
    EXPECT_FLOAT_EQ(c.expectVelocity, v) << "from " << c.position << ", " << c.velocity;
  }
}

TEST(Tint, FirstGenerationIsTheWorkedColour) {
  EXPECT_EQ(0xFF596561u, FeedbackTint(0.025f));  // red 89, green 101, blue 97
}

TEST(Tint, ChannelsStayInTheirRangesAndAlphaIsOpaque) {
  for (int generation = 0; generation < 20000; ++generation) {
    const std::uint32_t tint = FeedbackTint(generation * 0.025f);
    const unsigned red = tint >> 16 & 0xFF, green = tint >> 8 & 0xFF, blue = tint & 0xFF;
    ASSERT_EQ(0xFFu, tint >> 24);
    ASSERT_TRUE(red >= 25 && red <= 153) << red;
    ASSERT_TRUE(green >= 12 && green <= 104) << green;
    ASSERT_TRUE(blue >= 12 && blue <= 104) << blue;
  }
}

TEST(Copies, EachHalvesTurnsThenMovesTheQuad) {
  const float t = 10.0f, posX = 0.3f, posY = -0.1f;
  FeedbackCopy copies[kFeedbackCopies];
  FeedbackCopiesAt(t, posX, posY, copies);
  const double wobble = std::sin(0.19 * t + 0.2) * 0.24 - 0.2;
  struct Expect {
    double angle, dx, dy;
    std::uint32_t factor;
    int draws;
  };
  const Expect expect[kFeedbackCopies] = {
      {std::sin(0.13 * t) * 5 * M_PI / 180, posX, posY, FeedbackTint(t), 2},
      {t * 2.14 * M_PI / 180, std::sin(0.23 * t) * 0.3, std::cos(0.23 * t) * 0.3, 0xFFFFFFFF, 1},
      {t * 6 * M_PI / 180, wobble, 0.2, 0xFFFFFFFF, 1},
      {t * 6 * M_PI / 180, 0.2, wobble, FeedbackTint(t), 1},
  };
  for (int i = 0; i < kFeedbackCopies; ++i) {
    const Expect& e = expect[i];
    float x, y;
    // The quad's centre lands on the translation; its corner (1, 0) half a
    // unit away from it in the direction of the angle.
    Transform(copies[i].world, 0, 0, &x, &y);
    EXPECT_NEAR(e.dx, x, 1e-5) << "copy " << i + 1;
    EXPECT_NEAR(e.dy, y, 1e-5) << "copy " << i + 1;
    Transform(copies[i].world, 1, 0, &x, &y);
    EXPECT_NEAR(e.dx + 0.5 * std::cos(e.angle), x, 1e-5) << "copy " << i + 1;
    EXPECT_NEAR(e.dy + 0.5 * std::sin(e.angle), y, 1e-5) << "copy " << i + 1;
    EXPECT_EQ(e.factor, copies[i].textureFactor) << "copy " << i + 1;
    EXPECT_EQ(e.draws, copies[i].draws) << "copy " << i + 1;
  }
}

TEST(ScreenView, ShorterSideSpansMinusOneToOne) {
  struct Case {
    int width, height;
    ViewBounds expect;
  };
  const Case cases[] = {
      {640, 480, {-640.0f / 480, 640.0f / 480, -1, 1, -10, 10}},
      {100, 200, {-1, 1, -2, 2, -10, 10}},
      {300, 300, {-1, 1, -1, 1, -10, 10}},
      {1, 65535, {-1, 1, -65535, 65535, -10, 10}},
  };
  for (const Case& c : cases) {
    ViewBounds b{};
    ASSERT_TRUE(ScreenViewBounds(c.width, c.height, &b)) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(c.expect.left, b.left);
    EXPECT_FLOAT_EQ(c.expect.right, b.right);
    EXPECT_FLOAT_EQ(c.expect.bottom, b.bottom);
    EXPECT_FLOAT_EQ(c.expect.top, b.top);
    EXPECT_FLOAT_EQ(-10.0f, b.zNear);
    EXPECT_FLOAT_EQ(10.0f, b.zFar);
  }
  ViewBounds b{};
  EXPECT_NEAR(1.3333, (ScreenViewBounds(640, 480, &b), b.right), 1e-4);
}

TEST(ScreenView, SquareQuadLandsOnACentredSquare) {
  // 640 x 480: the quad's corners at +-1 reach clip x = +-0.75, that is the
  // pixels 80 and 560, a 480 x 480 square in the middle.
  ViewBounds b{};
  ASSERT_TRUE(ScreenViewBounds(640, 480, &b));
  Matrix4 projection;
  OrthoMatrixLH(&projection, b.left, b.right, b.bottom, b.top, b.zNear, b.zFar);
  float x, y;
  Transform(projection, 1, 1, &x, &y);
  EXPECT_FLOAT_EQ(0.75f, x);
  EXPECT_FLOAT_EQ(1.0f, y);
  EXPECT_FLOAT_EQ(560.0f, (x + 1) / 2 * 640);
}

TEST(ScreenView, EmptyClientAreaHasNoBounds) {
  for (auto [w, h] : {std::pair{0, 480}, {640, 0}, {0, 0}}) {
    ViewBounds b{7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(ScreenViewBounds(w, h, &b)) << w << "x" << h;
    EXPECT_EQ(7.0f, b.left) << "nothing written";
  }
}

TEST(VertexTable, QuadCoversTheSquareWithTheWholeTexture) {
  // Strip order: top left, top right, bottom left, bottom right; texture
  // row 0 at y = +1.
  const float expect[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    const EffectVertex& v = kEffectVertices[kQuadFirstVertex + i];
    EXPECT_EQ(expect[i][0], v.x);
    EXPECT_EQ(expect[i][1], v.y);
    EXPECT_EQ(expect[i][2], v.u);
    EXPECT_EQ(expect[i][3], v.v);
  }
}

TEST(VertexTable, BackdropFanIsAClosedRingAroundADarkCentre) {
  const EffectVertex& centre = kEffectVertices[kBackdropFirstVertex];
  EXPECT_EQ(0x00050A0Fu, centre.diffuse);
  EXPECT_EQ(0.0f, centre.x);
  EXPECT_EQ(0.0f, centre.y);
  // Eight triangles of the fan: each rim edge is a side or half side of the
  // square, walked in one direction, and the ring ends where it began.
  float area = 0;
  for (int i = 1; i <= 8; ++i) {
    const EffectVertex& a = kEffectVertices[kBackdropFirstVertex + i];
    const EffectVertex& b = kEffectVertices[kBackdropFirstVertex + i + 1];
    EXPECT_EQ(0u, a.diffuse);
    EXPECT_EQ(1.0f, std::max(std::fabs(a.x), std::fabs(a.y))) << "rim vertex on the square";
    area += (a.x * b.y - b.x * a.y) / 2;
  }
  EXPECT_FLOAT_EQ(4.0f, std::fabs(area)) << "the fan covers the square -1..1 once";
  EXPECT_EQ(kEffectVertices[8].x, kEffectVertices[16].x);
  EXPECT_EQ(kEffectVertices[8].y, kEffectVertices[16].y);
  for (const EffectVertex& v : kEffectVertices) EXPECT_EQ(0u, v.diffuse >> 24) << "alpha unused";
}

}  // namespace
