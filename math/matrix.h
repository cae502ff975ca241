// Matrix and vector routines of the effect.
//
// The convention is the fixed-function pipeline's: row vectors, left-handed
// coordinates, a point p transformed as p x M. In a product A x B the
// transform A therefore applies first. Every routine writes through its output
// pointer and returns it, so calls nest.
#pragma once

struct Matrix4 {
  float m[4][4];  // m[row][column]; the translation sits in row 3
};

struct Vector3 {
  float x, y, z;
};

// out = a x b. out may be a, b or both: the result is always the product of
// the inputs as they were before the call.
Matrix4* MulMatrix(Matrix4* out, const Matrix4* a, const Matrix4* b);
Matrix4* ScaleMatrix(Matrix4* out, float sx, float sy, float sz);
Matrix4* TranslateMatrix(Matrix4* out, float x, float y, float z);
// A positive angle (radians) turns +x towards +y.
Matrix4* RotateZMatrix(Matrix4* out, float angle);
// out may alias a or b.
Vector3* CrossVec3(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* NormalizeVec3(Vector3* out, const Vector3* v);
Matrix4* OrthoMatrixLH(Matrix4* out, float l, float r, float b, float t, float zn, float zf);
Matrix4* LookAtMatrixLH(Matrix4* out, const Vector3* eye, const Vector3* at, const Vector3* up);
