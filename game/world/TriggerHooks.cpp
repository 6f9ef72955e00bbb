/*
 * Binds the hook table to the trigger code: each default entry looks up Trigger() when called and
 * forwards its arguments unchanged. TriggerHooks() returns one writable table, copied from the
 * constant defaults on the first call, so a caller that replaced entries can restore them by
 * assigning DefaultTriggerHooks() to it.
 */
#include "game/world/TriggerHooks.h"

#include "game/world/EventQueue.h"

namespace {

// The trigger code answers every entry.
void TriggerSectorNow(sector_s* sector, int command) { Trigger().TriggerSector(sector, command); }
void TriggerWallNow(wall_s* wall, int command) { Trigger().TriggerWall(wall, command); }
void TriggerSpriteNow(qenSkarnObject* object, int command) { Trigger().TriggerSprite(object, command); }
void OperateSpriteNow(qenSkarnObject* object, int command) { Trigger().OperateSprite(object, command); }
void SendEventNow(int index, int type, int channel, int command) { Trigger().SendEvent(index, type, channel, command); }

constexpr qenSkarnTriggerHooks_t DEFAULT_HOOKS = {
    .triggerSector = TriggerSectorNow,
    .triggerWall = TriggerWallNow,
    .triggerSprite = TriggerSpriteNow,
    .operateSprite = OperateSpriteNow,
    .sendEvent = SendEventNow,
};

}  // namespace

qenSkarnTriggerHooks_t& TriggerHooks() {
  static qenSkarnTriggerHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnTriggerHooks_t& DefaultTriggerHooks() { return DEFAULT_HOOKS; }
