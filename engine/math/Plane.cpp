/*
 * Builds planes and classifies points, view directions and segments against them, using exact
 * comparisons with no tolerance.
 */
#include "engine/math/Plane.h"

#include <cmath>

qenPlane::qenPlane(const qenVec3& p1, const qenVec3& p2, const qenVec3& p3) {
  normal = (p2 - p1).Cross(p3 - p2).NormalizeExact();
  // If the points give a zero normal, d is zero too and every finite point counts as PSIDE_ON.
  d = -normal.Dot(p1);
}

int qenPlane::PointOnSide(const qenVec3& p) const {
  const float distance = Distance(p);
  if (distance > 0.0f) {
    return PSIDE_FRONT;
  }
  if (distance < 0.0f) {
    return PSIDE_BACK;
  }
  return PSIDE_ON;
}

bool qenPlane::IsFacing(float yaw) const { return -(std::cos(yaw) * normal.y + std::sin(yaw) * normal.x) >= 0.0f; }

int qenPlane::BestAxis() const {
  const float a = std::fabs(normal.x), b = std::fabs(normal.y), c = std::fabs(normal.z);
  if (a >= b && a >= c) {
    return 0;
  }
  if (b >= a && b >= c) {
    return 1;
  }
  return 2;
}

bool qenPlane::LineIntersect(const qenVec3& start, const qenVec3& end, float& fraction, float offset,
                             bool stopBehind) const {
  fraction = 1.0f;
  // Subtracting offset moves the plane along its normal: with normal (0, 0, 1), d = 0 and offset
  // 16, a segment from z = 48 to z = 0 has distances 32 and -16, so fraction is 32 / 48.
  const float movedD = d - offset;
  const float ds = normal.Dot(start) + movedD;
  const float de = normal.Dot(end) + movedD;
  if (stopBehind && ds <= 0.0f && de <= 0.0f && normal.Dot(end - start) < 0.0f) {
    fraction = 0.0f;
    return true;
  }
  // Requiring ds > de rejects parallel segments and keeps the divisor below positive; the negated
  // form also rejects NaN.
  if (!(ds > de && ds >= 0.0f && de <= 0.0f)) {
    return false;
  }
  fraction = ds / (ds - de);
  return fraction >= 0.0f && fraction <= 1.0f;
}
