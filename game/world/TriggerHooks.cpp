#include "game/world/TriggerHooks.h"

namespace {

void NoSector(sector_s*, int) {}
void NoWall(wall_s*, int) {}
void NoSprite(qenSkarnObject*, int) {}
void NoSend(int, int, int, int) {}
void NoBusy() {}

constexpr qenSkarnTriggerHooks_t DEFAULT_HOOKS = {NoSector, NoWall, NoSprite, NoSprite, NoSend, NoBusy};

}  // namespace

qenSkarnTriggerHooks_t& TriggerHooks() {
  static qenSkarnTriggerHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnTriggerHooks_t& DefaultTriggerHooks() { return DEFAULT_HOOKS; }
