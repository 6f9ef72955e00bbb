#pragma once
// qenMatrix: 4 x 4 floats in rows; element 4r + c is row r, column c. Points are row
// vectors multiplied on the left (p' = p · M), a translation lives in elements 12 to 14,
// and A * B applies A first, then B. Plain value type.

#include "engine/math/Quat.h"
#include "engine/math/Vector.h"

class qenMatrix {
 public:
  float m[16];

  // The identity.
  qenMatrix();
  explicit qenMatrix(const float (&elements)[16]);
  // A rotation about axis 0 (x), 1 (y) or 2 (z); any other axis gives the identity.
  // About z, (1, 0, 0) turns toward (0, 1, 0).
  qenMatrix(float angle, int axis);
  // M(q); translation zero, element 15 one.
  explicit qenMatrix(const qenQuat& q);

  float& operator[](int index);
  float operator[](int index) const;
  bool operator==(const qenMatrix& o) const;

  // In place M = M · (rotation about that axis).
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);

  qenMatrix operator*(const qenMatrix& o) const;
  qenMatrix& operator*=(const qenMatrix& o);
  // Product of two affine matrices: 3 x 3 blocks multiplied, this translation carried
  // through the other's block and the other's translation added; last column (0, 0, 0, 1).
  qenMatrix AffineMultiply(const qenMatrix& o) const;
  // Transpose when there is no translation (a pure rotation); otherwise the affine
  // inverse through the 3 x 3 determinant, or a copy when that block is singular.
  qenMatrix Inverse() const;
  qenMatrix Transpose() const;

  // p · M with p = (x, y, z, 1), the fourth column ignored.
  qenVec3 TransformPoint(const qenVec3& p) const;
  // v · M with v = (x, y, z, 0).
  qenVec3 TransformVector(const qenVec3& v) const;

  // The quaternion of a rotation matrix: every component is the negation of the
  // textbook one, the same rotation.
  qenQuat ToQuat() const;

  // Projection looking along -z with depth mapped to [-1, 1]; fovY in degrees. A
  // negative aspect mirrors the picture left to right.
  static qenMatrix Perspective(float aspect, float fovY, float zNear, float zFar);
  static qenMatrix Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
};
