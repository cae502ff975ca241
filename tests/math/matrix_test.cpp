/*
 * Tests the matrix and vector helpers with row vectors: a point multiplies on the left (p x M),
 * translation sits in row 3, and A x B applies A first. FromRows fills a matrix row by row from a
 * flat list, TransformPoint applies a matrix to (x, y, z, 1), and ExpectMatrixEq compares all 16
 * elements. The tests cover a hand-worked product, every aliasing of output and inputs, the basic
 * layouts, the left-handed orthographic and look-at matrices, and the thresholds of normalisation.
 */
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

Matrix4 FromRows(std::initializer_list<float> values) {
  Matrix4 out{};
  int i = 0;
  // Value i goes to row i / 4 and column i % 4, so i = 13 lands at m[3][1]. Values that are not
  // given stay 0 from out{}.
  for (float v : values) out.m[i / 4][i % 4] = v, ++i;
  return out;
}

void ExpectMatrixEq(const Matrix4& expected, const Matrix4& actual) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(expected.m[r][c], actual.m[r][c]) << "at row " << r << ", column " << c;
}

// p x M for a point p = (x, y, z, 1).
Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
  // Column 3 is ignored, so w is taken as 1 and there is no divide. Every matrix passed here has
  // (0, 0, 0, 1) in that column.
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

const Matrix4 kA = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
const Matrix4 kB = FromRows({2, 0, 1, 3, -1, 4, 0, 2, 5, 1, -2, 0, 0, 3, 1, -1});

TEST(MulMatrix, MatchesHandWorkedProduct) {
  Matrix4 out;
  EXPECT_EQ(&out, MulMatrix(&out, &kA, &kB));
  // Row 0 of A x B: (1,2,3,4) against the columns of B.
  EXPECT_FLOAT_EQ(1 * 2 + 2 * -1 + 3 * 5 + 4 * 0, out.m[0][0]);
  EXPECT_FLOAT_EQ(1 * 0 + 2 * 4 + 3 * 1 + 4 * 3, out.m[0][1]);
  // Row 3 of A, (13, 14, 15, 16), against column 3 of B, (3, 2, 0, -1), gives 39 + 28 + 0 - 16 =
  // 51.
  EXPECT_FLOAT_EQ(13 * 3 + 14 * 2 + 15 * 0 + 16 * -1, out.m[3][3]);
}

TEST(MulMatrix, EveryAliasingGivesTheProductOfTheOriginalInputs) {
  Matrix4 expectedAB, expectedAA;
  // The reference products go into separate outputs first, so the aliased calls below are judged
  // against results computed without aliasing.
  MulMatrix(&expectedAB, &kA, &kB);
  MulMatrix(&expectedAA, &kA, &kA);

  // The output shares storage with the first input, then the second, then both. The result is
  // right only if MulMatrix reads every input element before it writes any.
  Matrix4 outIsA = kA;
  EXPECT_EQ(&outIsA, MulMatrix(&outIsA, &outIsA, &kB));
  ExpectMatrixEq(expectedAB, outIsA);

  Matrix4 outIsB = kB;
  EXPECT_EQ(&outIsB, MulMatrix(&outIsB, &kA, &outIsB));
  ExpectMatrixEq(expectedAB, outIsB);

  Matrix4 outIsBoth = kA;
  EXPECT_EQ(&outIsBoth, MulMatrix(&outIsBoth, &outIsBoth, &outIsBoth));
  ExpectMatrixEq(expectedAA, outIsBoth);
}

TEST(MulMatrix, ComposedTransformAppliesLeftOperandFirst) {
  // Scale by 2, then turn a quarter to the left, then move by (10, 20, 30):
  // (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0) -> (10, 22, 30).
  Matrix4 scale, rotate, translate, combined;
  ScaleMatrix(&scale, 2, 2, 2);
  // With the layout checked below (c, s / -s, c), a quarter turn maps (2, 0, 0) to (2c, 2s, 0) =
  // (0, 2, 0).
  RotateZMatrix(&rotate, std::numbers::pi_v<float> / 2);
  TranslateMatrix(&translate, 10, 20, 30);
  // The inner call fills combined with scale x rotate and returns it, so the outer call also
  // aliases its output with its first input.
  MulMatrix(&combined, MulMatrix(&combined, &scale, &rotate), &translate);
  const Vector3 p = TransformPoint({1, 0, 0}, combined);
  EXPECT_NEAR(10.0f, p.x, 1e-5f);
  EXPECT_NEAR(22.0f, p.y, 1e-5f);
  EXPECT_NEAR(30.0f, p.z, 1e-5f);
}

TEST(BasicMatrices, ScaleTranslateRotateLayouts) {
  Matrix4 m;
  ExpectMatrixEq(FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}),
                 *ScaleMatrix(&m, 2, 3, 4));
  ExpectMatrixEq(FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}),
                 *TranslateMatrix(&m, 5, 6, 7));
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  ExpectMatrixEq(FromRows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
                 *RotateZMatrix(&m, 0.5f));
}

TEST(OrthoMatrixLH, SymmetricVolume) {
  Matrix4 m;
  EXPECT_EQ(&m, OrthoMatrixLH(&m, -1, 1, -1, 1, -10, 10));
  // The range of 2 gives an x and y scale of 2/2 = 1. For z the scale is 1/(10 - -10) = 0.05 and
  // the offset is 10/20 = 0.5, so z = -10 maps to 0 and z = 10 maps to 1.
  ExpectMatrixEq(FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0.5f, 1}), m);
}

TEST(OrthoMatrixLH, OffCentreVolumeMapsCornersToClipSpace) {
  Matrix4 m;
  // x in [0, 640] and y in [0, 480] must map to [-1, 1], and z in [0, 1] must stay in [0, 1].
  OrthoMatrixLH(&m, 0, 640, 0, 480, 0, 1);
  const Vector3 low = TransformPoint({0, 0, 0}, m);
  const Vector3 high = TransformPoint({640, 480, 1}, m);
  EXPECT_FLOAT_EQ(-1, low.x);
  EXPECT_FLOAT_EQ(-1, low.y);
  EXPECT_FLOAT_EQ(0, low.z);
  EXPECT_FLOAT_EQ(1, high.x);
  EXPECT_FLOAT_EQ(1, high.y);
  EXPECT_FLOAT_EQ(1, high.z);
}

TEST(LookAtMatrixLH, EyeBehindOriginLookingForward) {
  Matrix4 m;
  const Vector3 eye{0, 0, -1}, at{0, 0, 0}, up{0, 1, 0};
  EXPECT_EQ(&m, LookAtMatrixLH(&m, &eye, &at, &up));
  // When the eye looks down +z with +y up, the axes stay the identity. Row 3 holds minus eye
  // dotted with each axis, so z gets 1 and the origin lands at depth 1.
  ExpectMatrixEq(FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1}), m);
}

TEST(LookAtMatrixLH, TurnedViewPutsTargetOnPositiveZ) {
  Matrix4 m;
  // The eye on +x looks toward -x, so the target 3 units ahead must come out at (0, 0, 3).
  const Vector3 eye{3, 0, 0}, at{0, 0, 0}, up{0, 1, 0};
  LookAtMatrixLH(&m, &eye, &at, &up);
  const Vector3 target = TransformPoint(at, m);
  EXPECT_NEAR(0, target.x, 1e-6f);
  EXPECT_NEAR(0, target.y, 1e-6f);
  EXPECT_NEAR(3, target.z, 1e-6f);
}

struct NormalizeCase {
  Vector3 in, expected;
};

TEST(NormalizeVec3, Thresholds) {
  const NormalizeCase cases[] = {
      {{3, 4, 0}, {0.6f, 0.8f, 0}},
      {{1, 0, 0.000001f}, {1, 0, 0.000001f}},  // near unit: copied unchanged
      {{1.000004f, 0, 0}, {1.000004f, 0, 0}},  // q - 1 just inside 1e-5
      {{0.000001f, 0, 0}, {0, 0, 0}},          // q = 1e-12: below the floor
      {{0.00002f, 0, 0}, {1, 0, 0}},           // q = 4e-10: above it
      {{0, 0, 0}, {0, 0, 0}},
  };
  // Each case runs twice, once into a separate output and once in place, and the two results must
  // match exactly.
  for (const NormalizeCase& c : cases) {
    Vector3 out;
    EXPECT_EQ(&out, NormalizeVec3(&out, &c.in));
    EXPECT_FLOAT_EQ(c.expected.x, out.x) << c.in.x << "," << c.in.y << "," << c.in.z;
    EXPECT_FLOAT_EQ(c.expected.y, out.y);
    EXPECT_FLOAT_EQ(c.expected.z, out.z);
    Vector3 inPlace = c.in;
    NormalizeVec3(&inPlace, &inPlace);
    EXPECT_FLOAT_EQ(out.x, inPlace.x);
    EXPECT_FLOAT_EQ(out.y, inPlace.y);
    EXPECT_FLOAT_EQ(out.z, inPlace.z);
  }
}

TEST(CrossVec3, OutputMayAliasEitherInput) {
  const Vector3 a{1, 2, 3}, b{4, 5, 6};
  Vector3 expected;
  CrossVec3(&expected, &a, &b);
  // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
  EXPECT_FLOAT_EQ(-3, expected.x);
  EXPECT_FLOAT_EQ(6, expected.y);
  EXPECT_FLOAT_EQ(-3, expected.z);
  Vector3 intoA = a, intoB = b;
  // Writing into an input while it is read gives this result only if all components are read
  // before any is written.
  CrossVec3(&intoA, &intoA, &b);
  CrossVec3(&intoB, &a, &intoB);
  for (const Vector3& v : {intoA, intoB}) {
    EXPECT_FLOAT_EQ(expected.x, v.x);
    EXPECT_FLOAT_EQ(expected.y, v.y);
    EXPECT_FLOAT_EQ(expected.z, v.z);
  }
}

}  // namespace
