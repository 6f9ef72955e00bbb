#pragma once
// The collision queries the game objects make, each answered by the collision service
// (Collision()) and reached through one hook so that tests can record them.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"

struct clipInfo;
class qenSkarnObject;
struct sector_s;

struct qenSkarnCollisionHooks_t {
  // Whether the viewer sees the target: flags 0x4 let floors block, 0x2 ceilings.
  bool (*lineOfSight)(const qenVec3& target, const qenVec3& viewer, sector_s* targetSector, sector_s* viewerSector,
                      uint32_t flags);
  // Moves the object by its velocity, clipped against the world (its sprite re-linked
  // when the sector changes); fills out; true when the move was cut short.
  bool (*clipMove)(clipInfo& out, qenSkarnObject* object, uint32_t flags, uint32_t wallMask);
  // Floor and ceiling heights around an object standing at p: out1 and out2 ceilings,
  // out3 and out4 floors (the object's and the plane's).
  void (*getZRange)(qenSkarnObject* object, sector_s* start, const qenVec3& p, float& out1, float& out2, float& out3,
                    float& out4, uint32_t wallMask, uint32_t spriteMask);
};
qenSkarnCollisionHooks_t& CollisionHooks();
const qenSkarnCollisionHooks_t& DefaultCollisionHooks();
