/*
 * Finds where a sweep first touches the sphere by projecting the centre onto the segment's line
 * and stepping back to the surface. The 2D sweep runs the 3D one at z = 0, while the push-out
 * works on x and y alone.
 */
#include "engine/math/Sphere.h"

bool qenSphere::LineIntersect(const qenVec3& start, const qenVec3& end, float& fInOutFrac, qenVec3* normal) const {
  QEN_ASSERT(fInOutFrac >= -1 && fInOutFrac <= 1);
  const qenVec3 dir = end - start;
  const qenVec3 toCentre = origin - start;
  if (dir.Dot(toCentre) < 0.0f) {
    return false;
  }
  const float length = dir.Unit();
  if (length == 0.0f) {
    return false;
  }
  const qenVec3 unitDir = dir / length;
  float u = toCentre.Dot(unitDir);
  const qenVec3 perpendicular = toCentre - unitDir * u;
  const float k = radius * radius - perpendicular.UnitSq();
  if (k < 0.0f) {
    return false;
  }
  // With the centre 5 along a segment of length 10 and radius 1, a central hit gives (5 - 1) / 10,
  // about 0.4.
  u = (u - Math::Sqrt(k)) / length;
  if (u > 1.0f || u >= fInOutFrac) {
    return false;
  }
  if (normal) {
    *normal = start + dir * u - origin;
    normal->Normalize();
  }
  fInOutFrac = u;
  return true;
}

bool qenSphere::LineIntersect2D(float startX, float startY, float endX, float endY, float& fInOutFrac,
                                qenVec3* normal) const {
  if (!LineIntersect(qenVec3(startX, startY, 0.0f), qenVec3(endX, endY, 0.0f), fInOutFrac, normal)) {
    return false;
  }
  // A centre off z = 0 tilts the normal; dropping z shortens it, hence the second normalisation.
  if (normal && normal->z != 0.0f) {
    normal->z = 0.0f;
    normal->Normalize();
  }
  return true;
}

void qenSphere::PushPointOut2D(float& x, float& y) const {
  const qenVec2 away(x - origin.x, y - origin.y);
  const float distanceSq = away.UnitSq();
  if (distanceSq >= radius * radius || distanceSq == 0.0f) {
    return;
  }
  const float invDistance = Math::InvSqrt(distanceSq);
  const float distance = distanceSq * invDistance;
  // Radius 2 and a point 1 from the centre: it moves out by 1.
  const qenVec2 moved = away * invDistance * (radius - distance);
  x += moved.x;
  y += moved.y;
}
