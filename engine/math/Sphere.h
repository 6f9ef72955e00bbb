#pragma once
// qenSphere: a radius and a centre, with the sweep of a segment against it.

#include "engine/math/Vector.h"

class qenSphere {
 public:
  float radius = 0.0f;
  qenVec3 origin;

  constexpr qenSphere() = default;
  constexpr qenSphere(float r, const qenVec3& centre) : radius(r), origin(centre) {}

  // First contact of start -> end with the sphere when it comes before fInOutFrac (in
  // [-1, 1]); then fInOutFrac becomes that fraction (negative when the start is inside)
  // and normal, when given, the unit normal at the contact.
  bool LineIntersect(const qenVec3& start, const qenVec3& end, float& fInOutFrac, qenVec3* normal) const;
  // The same with both ends at z = 0; the normal is flattened to the xy plane.
  bool LineIntersect2D(float startX, float startY, float endX, float endY, float& fInOutFrac,
                       qenVec3* normal) const;
  // Moves a point inside the circle around the centre's x and y onto that circle, away
  // from the centre; a point exactly at the centre stays.
  void PushPointOut2D(float& x, float& y) const;
};
