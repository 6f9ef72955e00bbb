/*
 * Holds the qenVec3 operations that need trigonometry, quaternions, strings or random numbers.
 * Directions become yaw, pitch or a quaternion measured from +y, and the curve and random steps
 * overwrite the vector they are called on.
 */
#include "engine/math/Vector.h"

#include <cmath>

#include "engine/common/Str.h"
#include "engine/math/Matrix.h"
#include "engine/math/Random.h"

float& qenVec3::operator[](int index) {
  QEN_ASSERT(index >= 0 && index < 3);
  return index == 1 ? y : index == 2 ? z : x;
}

float qenVec3::operator[](int index) const {
  QEN_ASSERT(index >= 0 && index < 3);
  return index == 1 ? y : index == 2 ? z : x;
}

qenVec3 qenVec3::operator*(const qenQuat& q) const { return qenMatrix(q).TransformVector(*this); }

qenVec3& qenVec3::operator*=(const qenQuat& q) { return *this = *this * q; }

qenVec3& qenVec3::NormalizeExact() {
  const float length = std::sqrt(UnitSq());
  if (length != 0.0f) {
    *this /= length;
  }
  return *this;
}

// The weights s², 2st and t² add up to 1: t = 0.5 gives 0.25, 0.5 and 0.25.
qenVec3& qenVec3::CubicCurve(const qenVec3& end, float t, const qenVec3& control) {
  const float s = 1.0f - t;
  *this = *this * (s * s) + control * (2.0f * s * t) + end * (t * t);
  return *this;
}

qenVec3& qenVec3::QuadraticCurve(const qenVec3& end, float t, const qenVec3& control1, const qenVec3& control2) {
  const float s = 1.0f - t;
  *this = *this * (s * s * s) + control1 * (3.0f * s * s * t) + control2 * (3.0f * s * t * t) + end * (t * t * t);
  return *this;
}

float qenVec3::ToYaw() const {
  if (x * x + y * y == 0.0f) {
    return 0.0f;
  }
  return std::atan2(x, y);
}

float qenVec3::ToPitch() const {
  const float horizontalSq = x * x + y * y;
  if (horizontalSq == 0.0f) {
    return z > 0.0f ? Math::halfPi : -Math::halfPi;
  }
  return std::atan2(z, Math::Sqrt(horizontalSq));
}

qenQuat qenVec3::ToQuat() const {
  constexpr float kEpsilon = 1e-7f;
  const qenVec3 reference(0.0f, 1.0f, 0.0f);

  qenVec3 v = *this;
  v.NormalizeExact();

  qenVec3 axis = v.Cross(reference);
  // The sine cannot tell an angle from its supplement, so the dot product's sign picks the half.
  // For (0, -1, 0) the cross product is zero, the angle becomes pi, and the axis below comes out
  // as (0, 0, 1). Min keeps rounding from pushing asin out of its domain.
  float angle = std::asin(Math::Min(std::sqrt(axis.UnitSq()), 1.0f));
  if (v.Dot(reference) < 0.0f) {
    angle = Math::pi - angle;
  }
  if (angle < kEpsilon) {
    return quatIdentity;
  }
  if (Math::pi - angle < kEpsilon) {
    // Opposite to the reference: any axis across it does.
    axis = v.Cross(qenVec3(1.0f, 0.0f, 0.0f));
    if (axis.UnitSq() < kEpsilon) {
      axis.Set(0.0f, 1.0f, 0.0f);
    }
  }
  return qenQuat(angle, axis.NormalizeExact());
}

qenStr qenVec3::ToString() const {
  // Room for three "%f" prints of the largest floats.
  char text[192];
  // The largest float prints as at most 47 characters, so three with two spaces and the terminator
  // take 144 bytes.
  qenStr::SNPrintf(text, sizeof(text), "%f %f %f", static_cast<double>(x), static_cast<double>(y),
                   static_cast<double>(z));
  return qenStr(text);
}

qenVec3& qenVec3::Randomize(float f) {
  qenVec3 direction;
  // Separate statements fix the order of the draws, so a seed repeats the same directions;
  // constructor call arguments would leave that order to the compiler.
  direction.z = Math::RandCFloat();
  direction.y = Math::RandCFloat();
  direction.x = Math::RandCFloat();
  direction.Normalize();
  return *this += (direction - *this) * f;
}
