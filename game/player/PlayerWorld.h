#pragma once
// What the players' scans ask of the world: the sight test between two points, and the
// walk over the live objects of one status list.

#include <cstdint>

#include "engine/math/Vector.h"
#include "game/level/Level.h"
#include "game/world/AI.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"

// Two points closer than 0.1 (squared distance) in the same sector see each other;
// otherwise the collision's line of sight decides.
inline bool PlayerLineOfSight(const qenVec3& from, const qenVec3& to, sector_s* fromSector, sector_s* toSector) {
  const qenVec3 d = from - to;
  if (fromSector == toSector && d.x * d.x + d.y * d.y + d.z * d.z < 0.1f) {
    return true;
  }
  return Collision()->LineOfSight(from, to, fromSector, toSector, 0);
}

// Visits every object of the list that has a sprite and no pending status change; the
// next entry is read first, so a visit may post changes.
template <typename F>
void ForEachLiveObject(int status, F&& visit) {
  qenSkarnStatusIterator walk(status);
  while (qenSkarnObject* object = walk.Get()) {
    visit(object);
  }
}
