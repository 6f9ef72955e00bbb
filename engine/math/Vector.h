#pragma once
// qenVec2 and qenVec3: plain float vectors. World axes: z points up; yaw 0 faces +y
// and grows toward +x; a positive pitch looks down. Lengths and normalisation use the
// fast inverse square root of Math.h, which game logic depends on bit for bit.

#include "engine/common/Assert.h"
#include "engine/math/Math.h"
#include "engine/math/Quat.h"

class qenStr;

class qenVec2 {
 public:
  float x = 0.0f;
  float y = 0.0f;

  constexpr qenVec2() = default;
  constexpr qenVec2(float vx, float vy) : x(vx), y(vy) {}

  void Set(float vx, float vy) { x = vx, y = vy; }
  void Clear() { x = y = 0.0f; }

  qenVec2 operator+(const qenVec2& o) const { return {x + o.x, y + o.y}; }
  qenVec2 operator-(const qenVec2& o) const { return {x - o.x, y - o.y}; }
  qenVec2 operator-() const { return {-x, -y}; }
  qenVec2 operator*(float f) const { return {x * f, y * f}; }
  qenVec2 operator/(float f) const { return {x / f, y / f}; }
  qenVec2& operator+=(const qenVec2& o) { x += o.x, y += o.y; return *this; }
  qenVec2& operator-=(const qenVec2& o) { x -= o.x, y -= o.y; return *this; }
  qenVec2& operator*=(float f) { x *= f, y *= f; return *this; }
  bool operator==(const qenVec2&) const = default;

  float Dot(const qenVec2& o) const { return x * o.x + y * o.y; }
  float UnitSq() const { return x * x + y * y; }
  float Unit() const { return Math::Sqrt(UnitSq()); }
  float DistanceSq(const qenVec2& o) const { return (o - *this).UnitSq(); }
};

class qenVec3 {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr qenVec3() = default;
  constexpr qenVec3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

  void Set(float vx, float vy, float vz) { x = vx, y = vy, z = vz; }
  void Clear() { x = y = z = 0.0f; }

  // Component 0, 1 or 2; a bad index is reported and gives x.
  float& operator[](int index);
  float operator[](int index) const;

  qenVec3 operator+(const qenVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  qenVec3 operator-(const qenVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  qenVec3 operator-() const { return {-x, -y, -z}; }
  qenVec3& operator+=(const qenVec3& o) { x += o.x, y += o.y, z += o.z; return *this; }
  qenVec3& operator-=(const qenVec3& o) { x -= o.x, y -= o.y, z -= o.z; return *this; }
  qenVec3 operator*(float f) const { return {x * f, y * f, z * f}; }
  qenVec3& operator*=(float f) { x *= f, y *= f, z *= f; return *this; }
  qenVec3 operator/(float f) const { return {x / f, y / f, z / f}; }
  qenVec3& operator/=(float f) { x /= f, y /= f, z /= f; return *this; }
  qenVec3 operator*(const qenVec3& o) const { return {x * o.x, y * o.y, z * o.z}; }
  qenVec3& operator*=(const qenVec3& o) { x *= o.x, y *= o.y, z *= o.z; return *this; }
  qenVec3 operator/(const qenVec3& o) const { return {x / o.x, y / o.y, z / o.z}; }
  qenVec3& operator/=(const qenVec3& o) { x /= o.x, y /= o.y, z /= o.z; return *this; }
  bool operator==(const qenVec3&) const = default;

  // Rotation by a quaternion: v · M(q). Rotating by a, then by b, equals rotating by b * a.
  qenVec3 operator*(const qenQuat& q) const;
  qenVec3& operator*=(const qenQuat& q);

  float Dot(const qenVec3& o) const { return x * o.x + y * o.y + z * o.z; }
  qenVec3 Cross(const qenVec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float UnitSq() const { return x * x + y * y + z * z; }
  // Length by the fast square root.
  float Unit() const { return Math::Sqrt(UnitSq()); }
  // In place, by the fast inverse square root; a zero vector stays zero.
  qenVec3& Normalize() { return *this *= Math::InvSqrt(UnitSq()); }
  // Divides by the exact length; a zero vector stays zero.
  qenVec3& NormalizeExact();
  float DistanceSq(const qenVec3& o) const { return (o - *this).UnitSq(); }
  float Distance(const qenVec3& o) const { return Math::Sqrt(DistanceSq(o)); }

  // this + (other - this) · t: Lerp changes this vector, Lerped returns a new one.
  qenVec3& Lerp(const qenVec3& other, float t) { return *this = Lerped(other, t); }
  qenVec3 Lerped(const qenVec3& other, float t) const { return *this + (other - *this) * t; }
  // In place: removes f times the part along the normal.
  qenVec3& Project(const qenVec3& normal, float f) { return *this -= normal * (Dot(normal) * f); }
  // In place: f = 1 mirrors at the plane of the normal.
  qenVec3& Reflect(const qenVec3& normal, float f) { return *this -= normal * ((f + 1.0f) * Dot(normal)); }
  // In place, the quadratic Bézier from this to end through one control point.
  qenVec3& CubicCurve(const qenVec3& end, float t, const qenVec3& control);
  // In place, the cubic Bézier from this to end through two control points.
  qenVec3& QuadraticCurve(const qenVec3& end, float t, const qenVec3& control1, const qenVec3& control2);

  // atan2(x, y); 0 for a vertical or zero vector.
  float ToYaw() const;
  // Upward vectors give positive values; a vertical vector gives ±pi/2 (-pi/2 for zero).
  float ToPitch() const;
  // The shortest rotation that turns (0, 1, 0) into this vector's direction.
  qenQuat ToQuat() const;
  qenQuat ToQuaternion() const { return ToQuat(); }

  // "%f %f %f".
  qenStr ToString() const;

  // Moves this vector by f toward a random unit direction; always draws three numbers
  // from the engine generator (z first, then y, then x).
  qenVec3& Randomize(float f);
};

inline qenVec2 operator*(float f, const qenVec2& v) { return v * f; }
inline qenVec3 operator*(float f, const qenVec3& v) { return v * f; }

namespace Math {
inline constexpr qenVec3 vecZero{0.0f, 0.0f, 0.0f};
}  // namespace Math
