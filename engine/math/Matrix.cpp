/*
 * Builds, combines, inverts and applies 4 x 4 transforms for row vectors, and converts them to and
 * from quaternions. Rotations fill the upper 3 x 3 block and translation the bottom row, so
 * composing reads left to right. AffineMultiply, Inverse's affine path and the two Transform
 * methods take the last column to be (0, 0, 0, 1) and do not read it. A Perspective matrix breaks
 * that assumption, so it has to be combined with operator*, which carries all four columns.
 */
#include "engine/math/Matrix.h"

#include <cmath>

namespace {

// m[r][c] of a row-major 4 x 4 block.
inline float& At(float* m, int r, int c) { return m[4 * r + c]; }
inline float At(const float* m, int r, int c) { return m[4 * r + c]; }

}  // namespace

qenMatrix::qenMatrix() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

qenMatrix::qenMatrix(const float (&elements)[16]) {
  for (int i = 0; i < 16; i++) {
    m[i] = elements[i];
  }
}

// Starts from the identity, so each case writes just the four elements of the plane being turned.
// RotateX, RotateY and RotateZ turn in the same sense as these matrices.
qenMatrix::qenMatrix(float angle, int axis) : qenMatrix() {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  switch (axis) {
    case 0:
      m[5] = c, m[6] = s;
      m[9] = -s, m[10] = c;
      break;
    case 1:
      m[0] = c, m[2] = -s;
      m[8] = s, m[10] = c;
      break;
    case 2:
      m[0] = c, m[1] = s;
      m[4] = -s, m[5] = c;
      break;
    default:
      break;
  }
}

// A positive angle turns the opposite way to qenMatrix(angle, axis): about z, row 0 becomes (cos,
// -sin, 0) here but (cos, sin, 0) there. The diagonal uses ww rather than 1, so a quaternion that
// is not of unit length scales the block by its squared length.
qenMatrix::qenMatrix(const qenQuat& q) {
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
  const float xy = 2.0f * q.x * q.y, xz = 2.0f * q.x * q.z, yz = 2.0f * q.y * q.z;
  const float wx = 2.0f * q.w * q.x, wy = 2.0f * q.w * q.y, wz = 2.0f * q.w * q.z;
  const float rows[16] = {ww + xx - yy - zz, xy - wz,           xz + wy,           0.0f,
                          xy + wz,           ww - xx + yy - zz, yz - wx,           0.0f,
                          xz - wy,           yz + wx,           ww - xx - yy + zz, 0.0f,
                          0.0f,              0.0f,              0.0f,              1.0f};
  for (int i = 0; i < 16; i++) {
    m[i] = rows[i];
  }
}

float& qenMatrix::operator[](int index) {
  QEN_ASSERT(index >= 0 && index < 16);
  // An index out of range falls back to element 0, so the access stays inside the array.
  return m[index >= 0 && index < 16 ? index : 0];
}

float qenMatrix::operator[](int index) const {
  QEN_ASSERT(index >= 0 && index < 16);
  return m[index >= 0 && index < 16 ? index : 0];
}

// Exact comparison without a tolerance: 0 equals -0, and a matrix holding a NaN does not even
// equal itself.
bool qenMatrix::operator==(const qenMatrix& o) const {
  for (int i = 0; i < 16; i++) {
    if (m[i] != o.m[i]) {
      return false;
    }
  }
  return true;
}

void qenMatrix::RotateX(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 4; r++) {
    // Both old values are read before either is overwritten. The loop includes row 3, so an
    // existing translation is turned along with the axes.
    const float y = At(m, r, 1), z = At(m, r, 2);
    At(m, r, 1) = y * c - z * s;
    At(m, r, 2) = y * s + z * c;
  }
}

void qenMatrix::RotateY(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 4; r++) {
    const float x = At(m, r, 0), z = At(m, r, 2);
    At(m, r, 0) = x * c + z * s;
    At(m, r, 2) = z * c - x * s;
  }
}

void qenMatrix::RotateZ(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 4; r++) {
    const float x = At(m, r, 0), y = At(m, r, 1);
    At(m, r, 0) = x * c - y * s;
    At(m, r, 1) = x * s + y * c;
  }
}

qenMatrix qenMatrix::operator*(const qenMatrix& o) const {
  const float* a = m;
  const float* b = o.m;
  // The product goes into a separate matrix because every output element needs the unmodified
  // inputs; this is also what lets operator*= pass *this as an operand.
  qenMatrix r;
  float* out = r.m;
#define QEN_MATRIX_ROW(i)                                                                  \
  out[i + 0] = a[i + 0] * b[0] + a[i + 1] * b[4] + a[i + 2] * b[8] + a[i + 3] * b[12];  \
  out[i + 1] = a[i + 0] * b[1] + a[i + 1] * b[5] + a[i + 2] * b[9] + a[i + 3] * b[13];  \
  out[i + 2] = a[i + 0] * b[2] + a[i + 1] * b[6] + a[i + 2] * b[10] + a[i + 3] * b[14]; \
  out[i + 3] = a[i + 0] * b[3] + a[i + 1] * b[7] + a[i + 2] * b[11] + a[i + 3] * b[15];
  QEN_MATRIX_ROW(0)
  QEN_MATRIX_ROW(4)
  QEN_MATRIX_ROW(8)
  QEN_MATRIX_ROW(12)
#undef QEN_MATRIX_ROW
  return r;
}

qenMatrix& qenMatrix::operator*=(const qenMatrix& o) { return *this = *this * o; }

qenMatrix qenMatrix::AffineMultiply(const qenMatrix& o) const {
  qenMatrix r;
  for (int row = 0; row < 4; row++) {
    for (int c = 0; c < 3; c++) {
      float v = At(m, row, 0) * At(o.m, 0, c) + At(m, row, 1) * At(o.m, 1, c) + At(m, row, 2) * At(o.m, 2, c);
      // Only the bottom row has an implied 1 in its fourth column, so only it picks up the other
      // matrix's translation.
      if (row == 3) {
        v += At(o.m, 3, c);
      }
      At(r.m, row, c) = v;
    }
    At(r.m, row, 3) = row == 3 ? 1.0f : 0.0f;
  }
  return r;
}

qenMatrix qenMatrix::Transpose() const {
  qenMatrix r;
  for (int row = 0; row < 4; row++) {
    for (int c = 0; c < 4; c++) {
      At(r.m, row, c) = At(m, c, row);
    }
  }
  return r;
}

qenMatrix qenMatrix::Inverse() const {
  if (m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f) {
    return Transpose();
  }
  // Cofactors of the upper 3 x 3 block.
  const float c00 = m[5] * m[10] - m[6] * m[9];
  const float c01 = m[6] * m[8] - m[4] * m[10];
  const float c02 = m[4] * m[9] - m[5] * m[8];
  // Expansion along the first row; the same three cofactors become the first column of the
  // inverse.
  const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // The caller gets no sign of failure, just the unchanged matrix.
  if (det == 0.0f) {
    return *this;
  }
  const float inv = 1.0f / det;
  qenMatrix r;
  r.m[0] = c00 * inv;
  r.m[1] = (m[2] * m[9] - m[1] * m[10]) * inv;
  r.m[2] = (m[1] * m[6] - m[2] * m[5]) * inv;
  r.m[3] = 0.0f;
  r.m[4] = c01 * inv;
  r.m[5] = (m[0] * m[10] - m[2] * m[8]) * inv;
  r.m[6] = (m[2] * m[4] - m[0] * m[6]) * inv;
  r.m[7] = 0.0f;
  r.m[8] = c02 * inv;
  r.m[9] = (m[1] * m[8] - m[0] * m[9]) * inv;
  r.m[10] = (m[0] * m[5] - m[1] * m[4]) * inv;
  r.m[11] = 0.0f;
  for (int c = 0; c < 3; c++) {
    // The new translation is the old one negated and carried through the inverted block. With a
    // scale of 2 and translation (5, 0, 0) it is -2.5: x = 1 maps to 7, and 7 * 0.5 - 2.5 is 1
    // again.
    r.m[12 + c] = -(m[12] * At(r.m, 0, c) + m[13] * At(r.m, 1, c) + m[14] * At(r.m, 2, c));
  }
  r.m[15] = 1.0f;
  return r;
}

// There is no division by a fourth component, so the result is complete for affine and Ortho
// matrices but not for Perspective ones.
qenVec3 qenMatrix::TransformPoint(const qenVec3& p) const {
  return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
          p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

qenVec3 qenMatrix::TransformVector(const qenVec3& v) const {
  return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
          v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

qenQuat qenMatrix::ToQuat() const {
  qenQuat q;
  const float t = At(m, 0, 0) + At(m, 1, 1) + At(m, 2, 2);
  if (t > 0.0f) {
    // For a rotation, t + 1 is 4w². Every component is multiplied by the same s, so the error of
    // the fast inverse square root is only a common scale, which NormalizeExact removes. The
    // identity has t = 3 and gives (0, 0, 0, -1).
    const float s = -0.5f * Math::InvSqrt(t + 1.0f);
    q.x = (At(m, 2, 1) - At(m, 1, 2)) * s;
    q.y = (At(m, 0, 2) - At(m, 2, 0)) * s;
    q.z = (At(m, 1, 0) - At(m, 0, 1)) * s;
    q.w = (t + 1.0f) * s;
  } else {
    int i = At(m, 1, 1) > At(m, 0, 0) ? 1 : 0;
    if (At(m, 2, 2) > At(m, i, i)) {
      i = 2;
    }
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    // h is four times the square of component i. Taking the largest diagonal element keeps it at 1
    // or more for a rotation, well away from a division by nearly zero. A half turn about z has
    // diagonal (-1, -1, 1), so i = 2, h = 4 and the result is (0, 0, -1, 0).
    const float h = At(m, i, i) - At(m, j, j) - At(m, k, k) + 1.0f;
    const float s = -0.5f * Math::InvSqrt(h);
    q[i] = h * s;
    q[j] = (At(m, i, j) + At(m, j, i)) * s;
    q[k] = (At(m, k, i) + At(m, i, k)) * s;
    q.w = (At(m, k, j) - At(m, j, k)) * s;
  }
  return q.NormalizeExact();
}

qenMatrix qenMatrix::Perspective(float aspect, float fovY, float zNear, float zFar) {
  // Half the height of the view at the near plane; dividing by 360 halves the angle and converts
  // it to radians in one step. At 90 degrees e equals zNear and element 5 is 1.
  const float e = zNear * std::tan(fovY * Math::pi / 360.0f);
  qenMatrix r;
  for (float& v : r.m) {
    v = 0.0f;
  }
  r.m[0] = zNear / (e * aspect);
  r.m[5] = zNear / e;
  r.m[10] = -(zFar + zNear) / (zFar - zNear);
  // Element 11 puts -z into the fourth component, the later divisor. With near 1 and far 3,
  // elements 10 and 14 are -2 and -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1. Equal
  // planes would divide by zero.
  r.m[11] = -1.0f;
  r.m[14] = -(2.0f * zFar * zNear) / (zFar - zNear);
  return r;
}

qenMatrix qenMatrix::Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
  qenMatrix r;
  for (float& v : r.m) {
    v = 0.0f;
  }
  r.m[0] = 2.0f / (right - left);
  r.m[5] = 2.0f / (top - bottom);
  r.m[10] = -2.0f / (zFar - zNear);
  // Shifts the scaled range to be centred on 0: with left 0 and right 640, x = 0 maps to -1 and x
  // = 640 to 2 - 1 = 1. Swapping two bounds flips that axis; equal ones divide by zero.
  r.m[12] = -(left + right) / (right - left);
  r.m[13] = -(bottom + top) / (top - bottom);
  r.m[14] = -(zNear + zFar) / (zFar - zNear);
  r.m[15] = 1.0f;
  return r;
}
