#pragma once
// The players' sight test between two points: two points closer than 0.1 (squared
// distance) in the same sector see each other; otherwise the collision's line of sight.

#include "engine/math/Vector.h"
#include "game/world/CollisionHooks.h"

inline bool PlayerLineOfSight(const qenVec3& from, const qenVec3& to, sector_s* fromSector, sector_s* toSector) {
  const qenVec3 d = from - to;
  if (fromSector == toSector && d.x * d.x + d.y * d.y + d.z * d.z < 0.1f) {
    return true;
  }
  return CollisionHooks().lineOfSight(from, to, fromSector, toSector, 0);
}
