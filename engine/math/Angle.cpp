#include "engine/math/Angle.h"

#include <cmath>

float qenAngle::Wrap(float radians) {
  // Beyond this the loops below would take long or, once 2pi is under half a unit in
  // the last place, never end.
  if (std::fabs(radians) > 65536.0f) {
    radians = std::fmod(radians, Math::twoPi);
  }
  while (radians < -Math::pi) {
    radians += Math::twoPi;
  }
  while (radians > Math::pi) {
    radians -= Math::twoPi;
  }
  return radians;
}

float qenAngle::Interpolate(float target, float t) const {
  target = Wrap(target);
  const float a = m_fValue;
  // Go through ±pi when that way is shorter.
  if (a > target) {
    if (a - target > Math::pi) {
      target += Math::twoPi;
    }
  } else if (target - a > Math::pi) {
    target -= Math::twoPi;
  }
  return Wrap(a + (target - a) * t);
}

void AnglesToVectors(qenVec3* forward, qenVec3* up, qenVec3* right, float yaw, float pitch, float roll) {
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  const float sp = std::sin(pitch), cp = std::cos(pitch);
  const float sr = std::sin(roll), cr = std::cos(roll);
  const qenVec3 f(cp * sy, cp * cy, -sp);
  const qenVec3 r(sr * sp * sy + cr * cy, sr * sp * cy - cr * sy, sr * cp);
  if (forward) {
    *forward = f;
  }
  if (up) {
    *up = r.Cross(f);
  }
  if (right) {
    *right = r;
  }
}
