#include "engine/math/Quat.h"

#include <cmath>

#include "engine/math/Math.h"
#include "engine/math/Vector.h"

qenQuat::qenQuat(float angle, const qenVec3& axis) {
  const float s = std::sin(angle * 0.5f);
  x = axis.x * s;
  y = axis.y * s;
  z = axis.z * s;
  w = std::cos(angle * 0.5f);
}

qenQuat::qenQuat(float ax, float ay, float az) {
  const float sx = std::sin(ax * 0.5f), cx = std::cos(ax * 0.5f);
  const float sy = std::sin(ay * 0.5f), cy = std::cos(ay * 0.5f);
  const float sz = std::sin(az * 0.5f), cz = std::cos(az * 0.5f);
  x = cy * sx * cz - sy * cx * sz;
  y = sy * cx * cz - cy * sx * sz;
  z = cy * cx * sz - sy * sx * cz;
  w = sy * sx * sz + cy * cx * cz;
  NormalizeExact();
}

float& qenQuat::operator[](int index) {
  QEN_ASSERT(index >= 0 && index < 4);
  return index == 1 ? y : index == 2 ? z : index == 3 ? w : x;
}

float qenQuat::operator[](int index) const {
  QEN_ASSERT(index >= 0 && index < 4);
  return index == 1 ? y : index == 2 ? z : index == 3 ? w : x;
}

qenQuat qenQuat::operator*(const qenQuat& b) const {
  // The product with b applied first, factored into eight multiplications:
  // x = b.w a.x + b.x a.w + b.y a.z - b.z a.y, y = b.w a.y - b.x a.z + b.y a.w + b.z a.x,
  // z = b.w a.z + b.x a.y - b.y a.x + b.z a.w, w = b.w a.w - b.x a.x - b.y a.y - b.z a.z.
  const qenQuat& a = *this;
  const float m1 = (b.w + b.x) * (a.w + a.x);
  const float m2 = (b.z - b.y) * (a.y - a.z);
  const float m3 = (b.w - b.x) * (a.y + a.z);
  const float m4 = (b.y + b.z) * (a.w - a.x);
  const float m5 = (b.x + b.z) * (a.x + a.y);
  const float m6 = (b.x - b.z) * (a.x - a.y);
  const float m7 = (b.w + b.y) * (a.w - a.z);
  const float m8 = (b.w - b.y) * (a.w + a.z);
  return {m1 - (m5 + m6 + m7 + m8) * 0.5f, m3 + (m5 - m6 + m7 - m8) * 0.5f, m4 + (m5 - m6 - m7 + m8) * 0.5f,
          m2 + (-m5 - m6 + m7 + m8) * 0.5f};
}

qenQuat& qenQuat::Normalize() {
  const float f = Math::InvSqrt(LengthSq());
  x *= f;
  y *= f;
  z *= f;
  w *= f;
  return *this;
}

qenQuat& qenQuat::NormalizeExact() {
  const float length = std::sqrt(LengthSq());
  if (length != 0.0f) {
    x /= length;
    y /= length;
    z /= length;
    w /= length;
  }
  return *this;
}
