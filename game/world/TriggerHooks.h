#pragma once
// The trigger operations the game objects start: touching, pushing and entering what
// has an extra record, the sprite operation and channel sends of proximity things, and
// the busy list's step of a tic. Each entry calls the trigger code (Trigger.h); tests
// record them instead.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnObject;
struct sector_s;
struct wall_s;

struct qenSkarnTriggerHooks_t {
  void (*triggerSector)(sector_s* sector, int command);
  void (*triggerWall)(wall_s* wall, int command);
  void (*triggerSprite)(qenSkarnObject* object, int command);
  void (*operateSprite)(qenSkarnObject* object, int command);
  void (*sendEvent)(int sourceIndex, int sourceType, int channel, int command);
};
qenSkarnTriggerHooks_t& TriggerHooks();
const qenSkarnTriggerHooks_t& DefaultTriggerHooks();
