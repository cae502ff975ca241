#include "math/matrix.h"

#include <cmath>
#include <cstring>

namespace {

void SetIdentity(Matrix4* out) {
  std::memset(out, 0, sizeof *out);
  for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
}

float Dot(const Vector3& a, const Vector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

Matrix4* MulMatrix(Matrix4* out, const Matrix4* a, const Matrix4* b) {
  if (out == a && out == b) {
    // Squaring in place: b is copied aside so the rows of a can be
    // overwritten one by one without disturbing what is still to be read.
    const Matrix4 copy = *b;
    return MulMatrix(out, a, &copy);
  }
  if (out == b) {
    // Each column of the result depends only on the same column of b, so
    // the work goes column by column from a copy of that column.
    for (int j = 0; j < 4; ++j) {
      float column[4];
      for (int k = 0; k < 4; ++k) column[k] = b->m[k][j];
      for (int i = 0; i < 4; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += a->m[i][k] * column[k];
        out->m[i][j] = sum;
      }
    }
    return out;
  }
  // Here out may still be a: each row of the result depends only on the same
  // row of a, which is read into a temporary before it is overwritten.
  for (int i = 0; i < 4; ++i) {
    float row[4];
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a->m[i][k] * b->m[k][j];
      row[j] = sum;
    }
    std::memcpy(out->m[i], row, sizeof row);
  }
  return out;
}

Matrix4* ScaleMatrix(Matrix4* out, float sx, float sy, float sz) {
  SetIdentity(out);
  out->m[0][0] = sx;
  out->m[1][1] = sy;
  out->m[2][2] = sz;
  return out;
}

Matrix4* TranslateMatrix(Matrix4* out, float x, float y, float z) {
  SetIdentity(out);
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = z;
  return out;
}

Matrix4* RotateZMatrix(Matrix4* out, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  SetIdentity(out);
  out->m[0][0] = c;
  out->m[0][1] = s;
  out->m[1][0] = -s;
  out->m[1][1] = c;
  return out;
}

Vector3* CrossVec3(Vector3* out, const Vector3* a, const Vector3* b) {
  const Vector3 r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                     a->x * b->y - a->y * b->x};
  *out = r;
  return out;
}

Vector3* NormalizeVec3(Vector3* out, const Vector3* v) {
  const float q = Dot(*v, *v);
  const float nearUnit = 1e-5f;
  const float tiny = 1e-10f;
  if (q - 1.0f >= -nearUnit && q - 1.0f <= nearUnit) {
    // Already unit length: copied unchanged, so repeated normalising never
    // drifts a vector.
    if (out != v) *out = *v;
  } else if (q > tiny) {
    const float inv = 1.0f / std::sqrt(q);
    *out = {v->x * inv, v->y * inv, v->z * inv};
  } else {
    *out = {0.0f, 0.0f, 0.0f};
  }
  return out;
}

Matrix4* OrthoMatrixLH(Matrix4* out, float l, float r, float b, float t, float zn, float zf) {
  const float w = 1.0f / (r - l);
  const float h = 1.0f / (t - b);
  const float d = 1.0f / (zf - zn);
  std::memset(out, 0, sizeof *out);
  out->m[0][0] = 2.0f * w;
  out->m[1][1] = 2.0f * h;
  out->m[2][2] = d;
  out->m[3][0] = -(l + r) * w;
  out->m[3][1] = -(b + t) * h;
  out->m[3][2] = -zn * d;
  out->m[3][3] = 1.0f;
  return out;
}

Matrix4* LookAtMatrixLH(Matrix4* out, const Vector3* eye, const Vector3* at, const Vector3* up) {
  Vector3 z = {at->x - eye->x, at->y - eye->y, at->z - eye->z};
  NormalizeVec3(&z, &z);
  Vector3 x;
  CrossVec3(&x, up, &z);
  NormalizeVec3(&x, &x);
  Vector3 y;
  CrossVec3(&y, &z, &x);
  const Vector3 axes[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    out->m[0][c] = axes[c].x;
    out->m[1][c] = axes[c].y;
    out->m[2][c] = axes[c].z;
    out->m[3][c] = -Dot(axes[c], *eye);
  }
  out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
  out->m[3][3] = 1.0f;
  return out;
}
