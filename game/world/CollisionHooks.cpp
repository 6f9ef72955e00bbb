#include "game/world/CollisionHooks.h"

namespace {

bool NothingBlocks(const qenVec3&, const qenVec3&, sector_s*, sector_s*, uint32_t) { return true; }

constexpr qenSkarnCollisionHooks_t DEFAULT_HOOKS = {NothingBlocks};

}  // namespace

qenSkarnCollisionHooks_t& CollisionHooks() {
  static qenSkarnCollisionHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnCollisionHooks_t& DefaultCollisionHooks() { return DEFAULT_HOOKS; }
