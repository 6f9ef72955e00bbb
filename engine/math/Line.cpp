/*
 * Stores a segment with its direction and normals, then measures points against it by projecting
 * onto the unnormalised direction, so the distance test needs no square root.
 */
#include "engine/math/Line.h"

qenLine::qenLine(float x1, float y1, float x2, float y2)
    : start(x1, y1), end(x2, y2), direction(x2 - x1, y2 - y1), normal(direction.y, -direction.x) {
  unitNormal = normal * Math::InvSqrt(normal.UnitSq());
}

bool qenLine::IsPointInRadius(const qenVec2& point, float radius, float& distance, bool twoSided) const {
  const float radiusSq = radius * radius;
  const float f = (point - start).Dot(direction);
  if (f <= 0.0f) {
    distance = point.DistanceSq(start);
    return radiusSq >= distance;
  }
  const float g = (end - point).Dot(direction);
  if (g <= 0.0f) {
    distance = point.DistanceSq(end);
    return radiusSq >= distance;
  }
  const float den = direction.Dot(direction);
  QEN_ASSERT(den > 0);
  // Here f and g are both positive and add up to den, so they weigh the two ends: for (0, 0) to
  // (10, 0) and point (3, 4), f = 30 and g = 70 give (3, 0), squared distance 16.
  const qenVec2 closest = (start * g + end * f) / den;
  distance = point.DistanceSq(closest);
  // Past either end the function has already returned, so the sign is applied only between the
  // ends.
  if (!twoSided && (point - start).Dot(normal) < 0.0f) {
    distance = -distance;
  }
  return radiusSq >= distance;
}
