#pragma once
// qenPlane: the points p with normal · p + d = 0, stored as a, b, c (the normal) then d.
// The distance of a point is positive on the side the normal points to.

#include "engine/math/Vector.h"

enum planeSide_t : int { PSIDE_FRONT = 0, PSIDE_BACK = 1, PSIDE_ON = 2 };

class qenPlane {
 public:
  qenVec3 normal;  // a, b, c
  float d = 0.0f;

  constexpr qenPlane() = default;
  constexpr qenPlane(float a, float b, float c, float dist) : normal(a, b, c), d(dist) {}
  // The normal as given (not normalised) through the point.
  qenPlane(const qenVec3& n, const qenVec3& point) : normal(n), d(-n.Dot(point)) {}
  // Through three points: normal (p2 - p1) x (p3 - p2), normalised unless it is zero.
  qenPlane(const qenVec3& p1, const qenVec3& p2, const qenVec3& p3);

  qenVec3& Normal() { return normal; }
  const qenVec3& Normal() const { return normal; }

  float Distance(const qenVec3& p) const { return normal.Dot(p) + d; }
  // PSIDE_FRONT for a positive distance, PSIDE_BACK for a negative one, else PSIDE_ON.
  int PointOnSide(const qenVec3& p) const;
  // Normal only; d takes no part.
  float Dot(const qenVec3& v) const { return normal.Dot(v); }
  float Dot(const qenPlane& o) const { return normal.Dot(o.normal); }
  float ToYaw() const { return normal.ToYaw(); }
  // True when the horizontal view direction (sin yaw, cos yaw) does not point along
  // the normal.
  bool IsFacing(float yaw) const;
  // 0, 1 or 2: the axis of the normal's largest component (the first one on ties).
  int BestAxis() const;
  // Crossing of the segment start -> end from front to back of the plane moved offset
  // along its normal. With stopBehind, a segment wholly behind that moves further back
  // stops at once (fraction 0).
  bool LineIntersect(const qenVec3& start, const qenVec3& end, float& fraction, float offset,
                     bool stopBehind) const;
};
