#pragma once
// qenAngle: an angle in radians kept in [-pi, pi]. Every arithmetic result is wrapped;
// copying one angle into another is not. Also the conversion of view angles (yaw,
// pitch, roll) to direction vectors.

#include "engine/math/Vector.h"

class qenAngle {
 public:
  constexpr qenAngle() = default;
  qenAngle(float radians) : m_fValue(Wrap(radians)) {}  // NOLINT: angles mix freely with floats

  qenAngle& operator=(float radians) { m_fValue = Wrap(radians); return *this; }
  operator float() const { return m_fValue; }
  float Value() const { return m_fValue; }
  // The value exactly as given, unwrapped: for restoring a stored angle bit for bit.
  static qenAngle Unwrapped(float radians) {
    qenAngle angle;
    angle.m_fValue = radians;
    return angle;
  }

  // The sum or difference is wrapped, never the float operand on its own.
  qenAngle operator+(float f) const { return qenAngle(m_fValue + f); }
  qenAngle operator+(const qenAngle& o) const { return qenAngle(m_fValue + o.m_fValue); }
  qenAngle operator-(float f) const { return qenAngle(m_fValue - f); }
  qenAngle operator-(const qenAngle& o) const { return qenAngle(m_fValue - o.m_fValue); }
  qenAngle operator-() const { return qenAngle(-m_fValue); }
  qenAngle& operator+=(float f) { return *this = m_fValue + f; }
  qenAngle& operator+=(const qenAngle& o) { return *this = m_fValue + o.m_fValue; }
  qenAngle& operator-=(float f) { return *this = m_fValue - f; }
  qenAngle& operator-=(const qenAngle& o) { return *this = m_fValue - o.m_fValue; }

  // The signed shortest turn from other to this, in [-pi, pi].
  float Diff(float other) const { return Wrap(m_fValue - Wrap(other)); }
  float Diff(const qenAngle& other) const { return Diff(other.m_fValue); }
  // From this angle toward target by the fraction t along the shorter way, wrapped.
  float Interpolate(float target, float t) const;

  // Adds 2pi while below -pi, subtracts 2pi while above pi. Values too large for that
  // to finish (and infinities) are first reduced with a remainder; NaN stays NaN.
  static float Wrap(float radians);

 private:
  float m_fValue = 0.0f;
};

// Direction vectors of view angles in radians. Each output is written only when given:
// forward = (cos p sin y, cos p cos y, -sin p); up (the second output) = right x forward;
// right = (sin r sin p sin y + cos r cos y, sin r sin p cos y - cos r sin y, sin r cos p).
void AnglesToVectors(qenVec3* forward, qenVec3* up, qenVec3* right, float yaw, float pitch, float roll);
