// What a command does to a sector: lock and stop flags, doors and lifts set moving
// through the busy list, paths from marker to marker, teleporters, step rotation and the
// counting sector's poll.

#include <algorithm>
#include <vector>

#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/BodyControl.h"
#include "game/world/Busy.h"
#include "game/world/Object.h"
#include "game/world/SectorSprites.h"
#include "game/world/Trigger.h"
#include "game/world/TriggerRecords.h"
#include "game/world/WorldHooks.h"

using namespace qenTriggerRecords;

namespace {

// Busy runs from 0, fully off, to 65536, fully on.
constexpr int32_t BUSY_ON = 65536;
constexpr int TELEPORT_SOUND = 201;
constexpr int32_t DAMAGE_TYPE_EXPLODE = 3;
constexpr int32_t COUNT_POLL_DELAY = 5;

// The speed is the share of the busy range covered per step: a busyTime of 10 gives 65536 / 120 =
// 546, and OffSpeed gives -546. A busyTime of 0 would divide by zero, so the divisor is held to at
// least 1, which covers the whole range in one step.
int32_t OnSpeed(const xsector_s& x) { return BUSY_ON / std::max(1, x.offToOn.busyTime * 12); }
int32_t OffSpeed(const xsector_s& x) { return -BUSY_ON / std::max(1, x.onToOff.busyTime * 12); }

// Doors, lifts and the other sectors that move through the busy list.
void OperateMoving(sector_s* sector, xsector_s* x, int32_t command, busyFunction_t function) {
  const int32_t index = static_cast<int32_t>(sector->index);
  switch (command) {
    case EV_CMD_OFF:
      // A sector already at the commanded end gets no busy entry and no sound; one partway there
      // is still sent on.
      if (x->busy == 0) {
        return;
      }
      AddBusy(index, OffSpeed(*x), function);
      PlaySectorSoundSprites(*sector, true, -1);
      return;
    case EV_CMD_ON:
      if (x->busy == BUSY_ON) {
        return;
      }
      AddBusy(index, OnSpeed(*x), function);
      PlaySectorSoundSprites(*sector, false, -1);
      return;
    default:
      break;
  }
  // Commands other than off and on toggle. The low 16 bits are zero at both ends, 0 and 65536, so
  // a remainder, as with 32768, means the sector is between them.
  if ((x->busy & 0xffff) != 0) {
    // A toggle while moving turns the motion round only when the sector allows it.
    if (x->bInterruptable) {
      ReverseBusy(index, function);
      x->bState = !x->bState;
    }
    return;
  }
  // At rest, a set bState sends the sector off and a clear one sends it on. The same flag tells
  // the sound call the direction, true for off as in the branches above.
  AddBusy(index, x->bState ? OffSpeed(*x) : OnSpeed(*x), function);
  PlaySectorSoundSprites(*sector, x->bState, -1);
}

// Busy is put at the opposite end before the entry is added, so each on or off command runs the
// full range even when a turn is under way. Other commands leave the sector alone.
void OperateStepRotation(sector_s* sector, xsector_s* x, int32_t command) {
  const int32_t index = static_cast<int32_t>(sector->index);
  if (command == EV_CMD_ON) {
    x->busy = 0;
    x->bState = false;
    AddBusy(index, OnSpeed(*x), StepRotateBusy);
  } else if (command == EV_CMD_OFF) {
    x->busy = BUSY_ON;
    x->bState = true;
    AddBusy(index, OffSpeed(*x), StepRotateBusy);
  } else {
    return;
  }
  PlaySectorSoundSprites(*sector, false, -1);
}

// The object counts only when sprite and object point at each other, so a one-sided link reads as
// no object. A non-null result therefore has a non-null m_pSpriteOwner.
qenSkarnObject* BoundObject(int32_t sprite) {
  sprite_s* record = SpriteAt(sprite);
  return record && record->object && record->object->m_pSpriteOwner == record ? record->object : nullptr;
}

bool AnotherDudeIn(int32_t sector, int32_t self) {
  bool found = false;
  ForSectorSprites(sector, [&](int i) {
    if (i != self && SpriteAt(i)->statnum == TRIGGER_STAT_DUDE) {
      found = true;
    }
  });
  return found;
}

}  // namespace

void OperateSector(sector_s* sector, int32_t command) {
  xsector_s* x = XSectorOf(sector);
  if (!x) {
    return;
  }
  // Flag commands return here whatever the sector's type, so they start no motion.
  switch (command) {
    case EV_CMD_LOCK:
      x->bLocked = true;
      return;
    case EV_CMD_UNLOCK:
      x->bLocked = false;
      return;
    case EV_CMD_TOGGLELOCK:
      x->bLocked = !x->bLocked;
      return;
    case EV_CMD_STOPOFF:
      x->bStoppedOff = true;
      return;
    case EV_CMD_STOPON:
      x->bStoppedOn = true;
      return;
    case EV_CMD_STOPNEXT:
      x->bStoppedOn = x->bStoppedOff = true;
      return;
    default:
      break;
  }
  switch (sector->type) {
    // The command is not handed on, so even EV_CMD_OFF teleports.
    case SECTOR_TELEPORTER:
      OperateTeleporter(sector);
      return;
    case SECTOR_PATH:
      OperatePath(sector, command);
      return;
    case SECTOR_STEP_ROTATE:
      OperateStepRotation(sector, x, command);
      return;
    case SECTOR_VERTICAL_DOOR:
      OperateMoving(sector, x, command, VerticalDoorBusy);
      return;
    case SECTOR_SPRITE_LIFT:
      OperateMoving(sector, x, command, SpriteLiftBusy);
      return;
    case SECTOR_SLIDE_MARKED:
    case SECTOR_SLIDE:
      OperateMoving(sector, x, command, SlideDoorBusy);
      return;
    case SECTOR_ROTATE_MARKED:
    case SECTOR_ROTATE:
      OperateMoving(sector, x, command, RotateDoorBusy);
      return;
    default:
      break;
  }
  // One nonzero busy time is enough to move through the busy list; a side left at zero then
  // travels in a single step.
  if (x->offToOn.busyTime != 0 || x->onToOff.busyTime != 0) {
    OperateMoving(sector, x, command, GenericSectorBusy);
    return;
  }
  const bool state = command == EV_CMD_OFF ? false : command == EV_CMD_ON ? true : !x->bState;
  SetSectorState(sector, state);
}

// The sector goes from marker1 to the path marker whose data1 equals marker1's data2. Commands
// other than on only refresh marker2 and the two floor heights.
void OperatePath(sector_s* sector, int32_t command) {
  xsector_s* x = XSectorOf(sector);
  if (!x) {
    return;
  }
  const int32_t index = static_cast<int32_t>(sector->index);
  const sprite_s* m1 = MarkerSprite("qenSkarnTrigger::OperatePath", index, x->marker1, true);
  if (!m1) {
    return;
  }
  const xsprite_s* m1x = XSpriteOf(m1);
  const sprite_s* next = nullptr;
  ForStatusSprites(TRIGGER_STAT_PATHMARKERS, [&](int i) {
    const sprite_s* sprite = SpriteAt(i);
    const xsprite_s* xs = XSpriteOf(sprite);
    // The walk cannot be cut short, so the test on next keeps the first match in list order when
    // several markers share an id.
    if (!next && sprite->type == SPRITE_PATH_MARKER && xs && xs->data1 == m1x->data2 &&
        !(sprite->object && sprite->object->IsPost())) {
      next = sprite;
    }
  });
  if (!next) {
    qenSkarnDeveloperMessages::Warning("OperatePath: Unable to find path marker with id %i\n", m1x->data2);
    return;
  }
  // The floor travels from the height of the marker left to that of the marker reached,
  // which are held to the planes' bound as a map's own moving heights are.
  for (const sprite_s* marker : {m1, next}) {
    // Both heights are checked before a field is written, so a refused path leaves the sector as
    // it was.
    if (!HeightFitsTheMap(marker->z)) {
      qenSkarnDeveloperMessages::Warning(
          "qenSkarnTrigger::OperatePath: Marker %d of sector %d lies at height %d, beyond the bound of %d\n",
          static_cast<int>(marker->index), index, marker->z, MAX_MAP_HEIGHT);
      return;
    }
  }
  x->marker2 = static_cast<int16_t>(next->index);
  x->onFloorZ = next->z;
  x->offFloorZ = m1->z;
  if (command != EV_CMD_ON) {
    return;
  }
  x->busy = 0;
  x->bState = false;
  // The speed comes from the marker being left, not from the sector, so each leg has its own: a
  // busyTime of 5 gives 65536 / 60 = 1092.
  AddBusy(index, BUSY_ON / std::max(1, m1x->busyTime * 12), PathBusy);
  if (m1x->data3 != 0) {
    PlaySectorSoundSprites(*sector, false, -1);
  }
}

void OperateTeleporter(sector_s* sector) {
  xsector_s* x = XSectorOf(sector);
  if (!x) {
    return;
  }
  const int32_t index = static_cast<int32_t>(sector->index);
  // No xsprite is asked for, since only the marker's type, place, angle and sector are read.
  const sprite_s* marker = MarkerSprite("qenSkarnTrigger::OperateTeleporter", index, x->marker1, false);
  if (!marker) {
    return;
  }
  if (marker->type != SPRITE_TELEPORT_MARKER) {
    qenSkarnDeveloperMessages::Warning("OperateTeleporter: Sprite marker is not a teleport marker type\n");
    return;
  }
  const sector_s* destination = SectorAt(marker->sectnum);
  qenSkarnObject* markerObject = TriggerSpriteObject(static_cast<int32_t>(marker->index));
  if (!destination || !markerObject) {
    return;
  }
  // The dudes standing in the teleporter now; those that arrive are not sent on again.
  std::vector<int32_t> dudes;
  ForSectorSprites(index, [&](int i) {
    if (SpriteAt(i)->statnum == TRIGGER_STAT_DUDE && BoundObject(i)) {
      dudes.push_back(i);
    }
  });
  for (int32_t i : dudes) {
    qenSkarnObject* q = BoundObject(i);
    // Checked again because the damage dealt for an earlier traveller may have unbound or moved
    // this one.
    if (!q || q->m_pSpriteOwner->sectnum != index) {
      continue;
    }
    sprite_s* sprite = q->m_pSpriteOwner;
    // A monster stays while another dude is in the sector, so two monsters alone there both stay;
    // a player goes regardless.
    if (!q->m_pPlayer && AnotherDudeIn(sprite->sectnum, i)) {
      continue;
    }
    if (HasAuthority()) {
      // Whatever shares the teleporter with the traveller is crushed.
      ForSectorSprites(sprite->sectnum, [&](int j) {
        qenSkarnObject* victim = BoundObject(j);
        if (!victim || j == i) {
          return;
        }
        const int16_t status = victim->m_pSpriteOwner->statnum;
        if (status == TRIGGER_STAT_THING) {
          victim->ApplyDamage(q, DAMAGE_TYPE_EXPLODE, 8000);
        } else if (status == TRIGGER_STAT_DUDE) {
          victim->ApplyDamage(q, DAMAGE_TYPE_EXPLODE, 4000);
        }
      });
    }
    const qenVec3 from = q->GetOrigin();
    q->SetOriginXY(XYToQen(marker->x), -XYToQen(marker->y));
    // The marker's height is not used: the body keeps its height above the floor. Map z falls as
    // height rises, so a destination floor 12800 lower in z lifts the body by 100.
    q->SetOriginZ(q->GetOrigin().z + static_cast<float>(sector->floor.z - destination->floor.z) / 128.0f);
    q->m_yaw = OrientAngleToQenLevel(marker->ang);
    sprite->ChangeSector(marker->sectnum);
    q->SetVelocity(qenVec3());
    q->UpdateSprite();
    // Reset follows the new origin, so that the jump is not interpolated as a movement.
    q->m_originInterpolant.Reset();
    destination->GetCeilingFloorZ(q->GetOrigin().x, q->GetOrigin().y, &q->m_fCeilingHeight,
                                  &q->m_fFloorHeight);
    markerObject->PlaySFX(TELEPORT_SOUND);
    if (q->m_pPlayer) {
      q->m_pPlayer->CountForcedMove();
      WorldHooks().playerTeleported(q->m_pPlayer, q->GetOrigin() - from);
    }
  }
}

// Here offToOn.waitTime is the number of sprites of type data1 to wait for. With 3, a count of two
// posts another poll, and a count of three switches the sector on.
void qenTriggerRecords::PollCountingSector(sector_s* sector) {
  xsector_s* x = XSectorOf(sector);
  if (!x || x->data1 == 0 || x->offToOn.waitTime == 0) {
    return;
  }
  const int32_t index = static_cast<int32_t>(sector->index);
  int32_t count = 0;
  ForSectorSprites(index, [&](int i) {
    if (SpriteAt(i)->type == x->data1) {
      count++;
    }
  });
  if (count < x->offToOn.waitTime) {
    Trigger().PostCommand(index, EV_CMD_COUNT_POLL, EV_PRIORITY_TYPE_SECTOR, COUNT_POLL_DELAY);
    return;
  }
  // Zeroing the target makes this happen once, as later polls return at the check above.
  x->offToOn.waitTime = 0;
  Trigger().TriggerSector(sector, EV_CMD_ON);
}

// ResetWorld calls this so that no channel or motion outlives its level.
void ClearTriggerLists() {
  g_rxBucketList.Clear();
  g_rxBucketStart.Clear();
  g_busyList.Clear();
}
