#pragma once
// The collision queries the game objects make, each reached through one hook until the
// collision service answers them. Tests record them.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"

struct sector_s;

struct qenSkarnCollisionHooks_t {
  // Whether the viewer sees the target: flags 0x4 let floors block, 0x2 ceilings.
  // Stand-in: nothing blocks.
  bool (*lineOfSight)(const qenVec3& target, const qenVec3& viewer, sector_s* targetSector, sector_s* viewerSector,
                      uint32_t flags);
};
qenSkarnCollisionHooks_t& CollisionHooks();
const qenSkarnCollisionHooks_t& DefaultCollisionHooks();
