/*
 * Carries commands to sectors, walls and sprites and switches their on/off state. Direct triggers
 * go through PassTrigger, while messages go through DeliverTriggerMessage or the Message functions
 * and meet the lock test there. Both paths then operate the target, except that a link command
 * makes it follow the sender's busy value. The state setters share TakeState, which refuses a
 * state the record already rests in. An accepted change first cancels the record's pending events,
 * and only then may post a timed return.
 */
#include "game/world/Trigger.h"

#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/ActorFactory.h"
#include "game/world/Busy.h"
#include "game/world/Object.h"
#include "game/world/TriggerRecords.h"

using namespace qenTriggerRecords;

namespace {

// Busy runs from 0, fully off, to this value, fully on.
constexpr int32_t BUSY_ON = 65536;

// The low 16 bits are zero at both ends of the range: 0 and 65536 are at rest, 32768 is halfway.
bool AtRest(int32_t busy) { return (busy & 0xffff) == 0; }

// A locked object hears only the commands that unlock it.
bool BlockedByLock(const xrecord_s& x, int32_t command) {
  return x.bLocked && command != EV_CMD_UNLOCK && command != EV_CMD_TOGGLELOCK;
}

// Trigger entry common to the three kinds: false when nothing is to be operated.
bool PassTrigger(xrecord_s* x, int32_t index, int32_t type) {
  if (!x || x->bLocked || x->bIsTriggered) {
    return false;
  }
  // Marked before the decoupled case, so a one-shot record that only forwards its command is used
  // up as well.
  if (x->b1Shot) {
    x->bIsTriggered = true;
  }
  // A decoupled record passes its command to its channel and is not operated itself, hence false.
  if (x->bDecoupled) {
    if (x->txID != 0) {
      Trigger().SendEvent(index, type, x->txID, x->cmd);
    }
    return false;
  }
  return true;
}

// Callers run this before they post a return, which would otherwise be cancelled along with the
// old events.
void CancelEvents(int32_t index, int32_t type) {
  for (qenSkarnEvent& event : Trigger().Events()) {
    if (!event.bFree && event.index == index && event.type == type) {
      event.bFree = true;
    }
  }
}

void Transmit(const xrecord_s& x, int32_t index, int32_t type, bool state) {
  if (x.txID != 0 && x.cmd != EV_CMD_LINK && (state ? x.bTriggerOn : x.bTriggerOff)) {
    Trigger().SendEvent(index, type, x.txID, x.cmd);
  }
}

// Walls and sprites return to their rest state after their wait time.
void ScheduleReturn(const xrecord_s& x, bool restState, int32_t index, int32_t type, bool state) {
  // Only a change away from rest is timed. With a rest state of off and a wait of 5, switching on
  // posts EV_CMD_OFF with a delay of 5 * 12 = 60; switching off posts nothing.
  if (state != restState && x.waitTime >= 1) {
    Trigger().PostCommand(index, restState ? EV_CMD_ON : EV_CMD_OFF, type, x.waitTime * 12);
  }
}

// Takes the new state; false when the record rests in it already.
bool TakeState(xrecord_s& x, bool state) {
  // Both parts must match. A record with bState true but busy at 30000 is still moving, so a
  // request for on is accepted and sets busy to 65536.
  if (AtRest(x.busy) && x.bState == state) {
    return false;
  }
  x.bState = state;
  x.busy = state ? BUSY_ON : 0;
  return true;
}

void LinkSector(sector_s* sector, xsector_s* x, const qenSkarnEventMessage& message) {
  const int32_t busy = GetObjectBusy(message.index, message.type);
  const int32_t index = static_cast<int32_t>(sector->index);
  // These sector types hand the busy value to their own functions, which take over from here; the
  // others just store it below.
  switch (sector->type) {
    case SECTOR_VERTICAL_DOOR:
      VerticalDoorBusy(index, busy);
      return;
    case SECTOR_SPRITE_LIFT:
      SpriteLiftBusy(index, busy);
      return;
    case SECTOR_SLIDE_MARKED:
    case SECTOR_SLIDE:
      SlideDoorBusy(index, busy);
      return;
    case SECTOR_ROTATE_MARKED:
    case SECTOR_ROTATE:
      RotateDoorBusy(index, busy);
      return;
    default:
      break;
  }
  x->busy = busy;
  // While the sender is between its ends only busy follows. At an end the state is set too, and
  // TakeState drops the call if bState already agrees, so nothing is sent twice.
  if (AtRest(busy)) {
    SetSectorState(sector, busy == BUSY_ON);
  }
}

void LinkSprite(qenSkarnObject* object, xsprite_s* x, const qenSkarnEventMessage& message) {
  sprite_s* sprite = object->m_pSpriteOwner;
  if (sprite->type == 22) {
    // A switch with several positions copies a sprite sender's position and picture.
    if (message.type != EV_PRIORITY_TYPE_SPRITE) {
      return;
    }
    sprite_s* sender = SpriteAt(message.index);
    const xsprite_s* senderX = XSpriteOf(sender);
    if (!senderX) {
      return;
    }
    x->data1 = senderX->data1;
    sprite->picnum = sender->picnum;
    // The switch is on while the position copied from the sender equals its own data2.
    SetSpriteState(object, x->data2 == x->data1);
    return;
  }
  const int32_t busy = GetObjectBusy(message.index, message.type);
  x->busy = busy;
  if (AtRest(busy)) {
    SetSpriteState(object, busy == BUSY_ON);
  }
}

}  // namespace

qenSkarnObject* TriggerSpriteObject(int32_t spriteNumber) {
  sprite_s* sprite = SpriteAt(spriteNumber);
  if (!sprite) {
    return nullptr;
  }
  // The link counts only if it holds in both directions. Otherwise the level's object for this
  // number is taken, and bound to the sprite if it belongs to another.
  if (sprite->object && sprite->object->m_pSpriteOwner == sprite) {
    return sprite->object;
  }
  qenSkarnObject* object = qenSkarnLevel::GetSpriteObject(spriteNumber);
  if (object && object->m_pSpriteOwner != sprite) {
    object->Init(sprite, nullptr);
  }
  return object;
}

// Null comes with a warning, so callers need only stop. The method name serves the message alone.
sprite_s* qenTriggerRecords::MarkerSprite(const char* method, int32_t sector, int32_t marker, bool needXSprite) {
  sprite_s* sprite = SpriteAt(marker);
  if (!sprite || sprite->statnum == STAT_FREE) {
    qenSkarnDeveloperMessages::Warning("%s: Sector %d names marker %d, which is no sprite of the level\n", method,
                                       sector, marker);
    return nullptr;
  }
  if (needXSprite && !XSpriteOf(sprite)) {
    qenSkarnDeveloperMessages::Warning("%s: Marker %d of sector %d has no xsprite\n", method, marker, sector);
    return nullptr;
  }
  return sprite;
}

void qenSkarnTrigger::TriggerSector(sector_s* sector, int32_t command) {
  if (!HasAuthority() || !sector) {
    return;
  }
  // Operated only if PassTrigger agrees, which also spends a one-shot, so it must be called once
  // per trigger.
  if (PassTrigger(XSectorOf(sector), static_cast<int32_t>(sector->index), EV_PRIORITY_TYPE_SECTOR)) {
    OperateSector(sector, command);
  }
}

void qenSkarnTrigger::TriggerWall(wall_s* wall, int32_t command) {
  if (!HasAuthority() || !wall) {
    return;
  }
  if (PassTrigger(XWallOf(wall), static_cast<int32_t>(wall->index), EV_PRIORITY_TYPE_WALL)) {
    OperateWall(wall, command);
  }
}

void qenSkarnTrigger::TriggerSprite(qenSkarnObject* object, int32_t command) {
  sprite_s* sprite = object ? object->m_pSpriteOwner : nullptr;
  if (!sprite) {
    return;
  }
  if (PassTrigger(XSpriteOf(sprite), static_cast<int32_t>(sprite->index), EV_PRIORITY_TYPE_SPRITE)) {
    OperateSprite(object, command);
  }
}

void MessageSector(int32_t index, const qenSkarnEventMessage& message) {
  sector_s* sector = SectorAt(index);
  xsector_s* x = XSectorOf(sector);
  // One test covers a number outside the level and a sector without a record.
  if (!x) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnTrigger::MessageSector: Dropped command %d to sector %d, which is outside the level or has no "
        "xsector\n",
        message.command, index);
    return;
  }
  if (!HasAuthority()) {
    return;
  }
  // Handled ahead of the lock test, so a locked counting sector is still polled. Other sector
  // types ignore the command.
  if (message.command == EV_CMD_COUNT_POLL) {
    if (sector->type == SECTOR_COUNTER) {
      PollCountingSector(sector);
    }
    return;
  }
  if (BlockedByLock(*x, message.command)) {
    return;
  }
  if (message.command == EV_CMD_LINK) {
    LinkSector(sector, x, message);
  } else {
    OperateSector(sector, message.command);
  }
}

void MessageWall(int32_t index, const qenSkarnEventMessage& message) {
  wall_s* wall = WallAt(index);
  xwall_s* x = XWallOf(wall);
  if (!x) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnTrigger::MessageWall: Dropped command %d to wall %d, which is outside the level or has no xwall\n",
        message.command, index);
    return;
  }
  if (!HasAuthority() || BlockedByLock(*x, message.command)) {
    return;
  }
  if (message.command == EV_CMD_LINK) {
    x->busy = GetObjectBusy(message.index, message.type);
    // Busy already holds the sender's value, so SetWallState acts only when the end reached
    // differs from the wall's bState.
    if (AtRest(x->busy)) {
      SetWallState(wall, x->busy == BUSY_ON);
    }
  } else {
    OperateWall(wall, message.command);
  }
}

void qenSkarnTrigger::MessageSprite(int32_t index, const qenSkarnEventMessage& message) {
  sprite_s* sprite = SpriteAt(index);
  if (!sprite) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnTrigger::MessageSprite: Dropped command %d to sprite %d, which is outside the level\n",
        message.command, index);
    return;
  }
  // A message can name a number whose sprite is free by now; it is dropped without a warning.
  if (!HasAuthority() || sprite->statnum == STAT_FREE) {
    return;
  }
  xsprite_s* x = XSpriteOf(sprite);
  if (!x) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnTrigger::MessageSprite: Tried to message sprite %i without a xsprite (statnum is %i)\n", index,
        sprite->statnum);
    return;
  }
  if (BlockedByLock(*x, message.command)) {
    return;
  }
  qenSkarnObject* object = TriggerSpriteObject(index);
  if (message.command == EV_CMD_LINK) {
    LinkSprite(object, x, message);
  } else {
    OperateSprite(object, message.command);
  }
}

void DeliverTriggerMessage(const qenSkarnEventMessage& message) {
  // The message's own index names the receiver here. Other types are ignored.
  switch (message.type) {
    case EV_PRIORITY_TYPE_WALL:
      MessageWall(message.index, message);
      break;
    case EV_PRIORITY_TYPE_SPRITE:
      Trigger().MessageSprite(message.index, message);
      break;
    case EV_PRIORITY_TYPE_SECTOR:
      MessageSector(message.index, message);
      break;
    default:
      break;
  }
}

bool SetSectorState(sector_s* sector, bool state) {
  xsector_s* x = XSectorOf(sector);
  if (!x || !TakeState(*x, state)) {
    return false;
  }
  const int32_t index = static_cast<int32_t>(sector->index);
  // Must precede the PostCommand below, or the new return would be cancelled too. It also drops a
  // return still pending from the previous state.
  CancelEvents(index, EV_PRIORITY_TYPE_SECTOR);
  Transmit(*x, index, EV_PRIORITY_TYPE_SECTOR, state);
  // The stop flags suppress one return and are consumed by it.
  const bool stopped = state ? x->bStoppedOn : x->bStoppedOff;
  if (stopped) {
    // Both flags are cleared, whichever of them stopped the return.
    x->bStoppedOn = x->bStoppedOff = false;
    return true;
  }
  // Sectors have no rest state in this step, so either direction can have its own wait. Switched
  // on with an offToOn wait of 3, the sector gets EV_CMD_OFF after 3 * 12 = 36.
  const xsector_s::busyStep_s& step = state ? x->offToOn : x->onToOff;
  if (step.bWaitTime) {
    Trigger().PostCommand(index, state ? EV_CMD_OFF : EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, step.waitTime * 12);
  }
  return true;
}

namespace {

// Walls and sprites: schedule the return to the rest state, then transmit.
bool SetReturningState(xrecord_s* x, bool restState, int32_t index, int32_t type, bool state) {
  // Walls and sprites differ only in how their record and number are found, so both setters end
  // here. False means no record or no change, and then no event is touched.
  if (!x || !TakeState(*x, state)) {
    return false;
  }
  CancelEvents(index, type);
  ScheduleReturn(*x, restState, index, type, state);
  Transmit(*x, index, type, state);
  return true;
}

}  // namespace

bool SetWallState(wall_s* wall, bool state) {
  xwall_s* x = XWallOf(wall);
  return x && SetReturningState(x, x->bRestState, static_cast<int32_t>(wall->index), EV_PRIORITY_TYPE_WALL, state);
}

bool SetSpriteState(qenSkarnObject* object, bool state) {
  sprite_s* sprite = object ? object->m_pSpriteOwner : nullptr;
  xsprite_s* x = XSpriteOf(sprite);
  return x && SetReturningState(x, x->bRestState, static_cast<int32_t>(sprite->index), EV_PRIORITY_TYPE_SPRITE, state);
}

namespace {

// Null stands for an unknown type as well as a missing record; the two getters below read it as
// off and at rest.
const xrecord_s* RecordOf(int32_t index, int32_t type) {
  switch (type) {
    case EV_PRIORITY_TYPE_WALL:
      return XWallOf(WallAt(index));
    case EV_PRIORITY_TYPE_SPRITE:
      return XSpriteOf(SpriteAt(index));
    case EV_PRIORITY_TYPE_SECTOR:
      return XSectorOf(SectorAt(index));
    default:
      return nullptr;
  }
}

}  // namespace

bool GetObjectState(int32_t index, int32_t type) {
  const xrecord_s* x = RecordOf(index, type);
  return x && x->bState;
}

int32_t GetObjectBusy(int32_t index, int32_t type) {
  const xrecord_s* x = RecordOf(index, type);
  // A link from a sender without a record therefore acts like one that is fully off.
  return x ? x->busy : 0;
}

void OperateWall(wall_s* wall, int32_t command) {
  xwall_s* x = XWallOf(wall);
  // Lock commands end here and do not switch the wall.
  if (!x || ApplyLockCommand(*x, command)) {
    return;
  }
  if (wall->type != WALL_GLASS) {
    SetWallState(wall, SwitchedState(command, x->bState));
    return;
  }
  // EV_CMD_WALLSPECIAL breaks the glass whatever its state; other commands work from the current
  // one.
  const bool state = command == EV_CMD_WALLSPECIAL ? true : SwitchedState(command, x->bState);
  // Glass already in the wanted state stops here, so a broken pane does not burst into pieces
  // again.
  if (!SetWallState(wall, state)) {
    return;
  }
  // Null for a wall with nothing behind it; the mask flags are then left as they are.
  wall_s* other = WallAt(wall->nextwall);
  if (state) {
    // Broken: nothing stops or hits the opening any more.
    wall->cstat &= static_cast<uint16_t>(~(WF_HITSCAN | WF_BLOCKING));
    if (other) {
      wall->cstat &= static_cast<uint16_t>(~WF_MASKED);
      other->cstat &= static_cast<uint16_t>(~(WF_MASKED | WF_BLOCKING | WF_HITSCAN));
    }
    ActorFactory()->GibWall(wall, x);
  } else {
    // Restored glass blocks movement in any case, but stops hitscans only if bit 2 of its trigger
    // flags is set. The other side gets the same choice, so both faces agree.
    const uint16_t solid = WF_BLOCKING | ((x->triggerFlags & 2) ? WF_HITSCAN : 0);
    wall->cstat |= solid;
    if (other) {
      other->cstat |= solid | WF_MASKED;
      wall->cstat |= WF_MASKED;
    }
  }
  wall->dirtyFlags = WDF_ALL;
}
