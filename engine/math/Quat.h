#pragma once
// qenQuat: a rotation as (x, y, z, w). Vectors are rotated as rows, v' = v · M(q)
// (qenMatrix(const qenQuat&)), and the product a * b is the rotation that applies b
// first and then a. A positive angle about +z turns (0, 1, 0) toward (1, 0, 0), the
// sense in which yaw grows. Plain value type.

#include "engine/common/Assert.h"

class qenVec3;

class qenQuat {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  // The identity.
  constexpr qenQuat() = default;
  constexpr qenQuat(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}
  // (axis · sin(angle / 2), cos(angle / 2)); the axis is used as given, so callers pass
  // unit axes.
  qenQuat(float angle, const qenVec3& axis);
  // From rotations about x, y and z (radians), normalised.
  qenQuat(float ax, float ay, float az);

  // Component 0..3 as x, y, z, w.
  float& operator[](int index);
  float operator[](int index) const;

  bool operator==(const qenQuat&) const = default;

  qenQuat operator+(const qenQuat& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  qenQuat operator-(const qenQuat& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  // Applies b first, then this.
  qenQuat operator*(const qenQuat& b) const;

  float LengthSq() const { return x * x + y * y + z * z + w * w; }
  // All four components times the fast inverse square root of the squared length.
  qenQuat& Normalize();
  // Divides by the exact length; a zero quaternion stays as it is.
  qenQuat& NormalizeExact();
};

// The identity rotation (0, 0, 0, 1).
inline constexpr qenQuat quatIdentity{};
