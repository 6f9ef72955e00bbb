#pragma once
// qenLine: a 2D segment with its direction and normals, for point-distance tests. The
// normal (direction y, -direction x) points to the segment's front side.

#include "engine/math/Vector.h"

class qenLine {
 public:
  qenVec2 start;
  qenVec2 end;
  qenVec2 direction;   // end - start
  qenVec2 normal;      // (direction.y, -direction.x)
  qenVec2 unitNormal;  // normal by the fast inverse square root

  constexpr qenLine() = default;
  qenLine(float x1, float y1, float x2, float y2);

  // Whether the point lies within radius of the segment; distance receives the squared
  // distance to the nearest point. Unless twoSided, a point behind the segment gets a
  // negative distance and always counts as within reach.
  bool IsPointInRadius(const qenVec2& point, float radius, float& distance, bool twoSided) const;
};
