#include "game/world/CollisionHooks.h"

#include "game/level/Level.h"
#include "game/world/ClipInfo.h"
#include "game/world/Object.h"

namespace {

bool NothingBlocks(const qenVec3&, const qenVec3&, sector_s*, sector_s*, uint32_t) { return true; }

bool FreeMove(clipInfo& out, qenSkarnObject* object, uint32_t, uint32_t) {
  out.Reset();
  object->m_vOrigin += object->m_vVelocity;
  out.vInterceptVector = object->m_vOrigin;
  sprite_s* sprite = object->m_pSpriteOwner;
  if (sprite != nullptr) {
    sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, object->m_vOrigin, false);
    if (found != nullptr && static_cast<int>(found->index) != sprite->sectnum) {
      sprite->ChangeSector(static_cast<int>(found->index));
    }
  }
  return false;
}

void PlaneRange(qenSkarnObject*, sector_s* start, const qenVec3& p, float& out1, float& out2, float& out3,
                float& out4, uint32_t, uint32_t) {
  if (start == nullptr) {
    return;
  }
  float ceilingZ = 0.0f, floorZ = 0.0f;
  start->GetCeilingFloorZ(p.x, p.y, &ceilingZ, &floorZ);
  out1 = out2 = ceilingZ;
  out3 = out4 = floorZ;
}

constexpr qenSkarnCollisionHooks_t DEFAULT_HOOKS = {NothingBlocks, FreeMove, PlaneRange};

}  // namespace

qenSkarnCollisionHooks_t& CollisionHooks() {
  static qenSkarnCollisionHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnCollisionHooks_t& DefaultCollisionHooks() { return DEFAULT_HOOKS; }
