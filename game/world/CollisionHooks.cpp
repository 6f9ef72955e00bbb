/*
 * Passes the game objects' collision queries on to the single collision service through a table of
 * function pointers. Callers go through the table from CollisionHooks(), which starts as a copy of
 * the defaults and can be changed entry by entry. Assigning DefaultCollisionHooks() to it restores
 * the direct route.
 */
#include "game/world/CollisionHooks.h"

#include "game/world/Collision.h"

namespace {

bool LineOfSight(const qenVec3& target, const qenVec3& viewer, sector_s* targetSector, sector_s* viewerSector,
                 uint32_t flags) {
  return Collision()->LineOfSight(target, viewer, targetSector, viewerSector, flags);
}

bool ClipMove(clipInfo& out, qenSkarnObject* object, uint32_t flags, uint32_t wallMask) {
  return Collision()->ClipMove(out, object, flags, wallMask);
}

void GetZRange(qenSkarnObject* object, sector_s* start, const qenVec3& p, float& out1, float& out2, float& out3,
               float& out4, uint32_t wallMask, uint32_t spriteMask) {
  Collision()->GetZRange(object, start, p, out1, out2, out3, out4, wallMask, spriteMask);
}

constexpr qenSkarnCollisionHooks_t DEFAULT_HOOKS = {
    .lineOfSight = LineOfSight,
    .clipMove = ClipMove,
    .getZRange = GetZRange,
};

}  // namespace

qenSkarnCollisionHooks_t& CollisionHooks() {
  static qenSkarnCollisionHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnCollisionHooks_t& DefaultCollisionHooks() { return DEFAULT_HOOKS; }
