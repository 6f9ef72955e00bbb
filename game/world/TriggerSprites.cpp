// What a command does to a sprite: lock commands, monsters waking, actor command
// callbacks and the sprite types with a behaviour of their own (switches, the monster
// spawner, the earthquake, sound emitters).

#include <cstdint>

#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "engine/framework/interface/Cvar.h"
#include "game/level/Level.h"
#include "game/world/SFX.h"
#include "game/world/AI.h"
#include "game/world/ActorFactory.h"
#include "game/world/BodyControl.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "game/world/TriggerRecords.h"
#include "game/world/WorldHooks.h"

using namespace qenTriggerRecords;

namespace {

enum EnumOperatedSpriteType : uint16_t {
  SPRITE_MONSTER_SPAWNER = 18,
  SPRITE_EARTHQUAKE = 19,
  SPRITE_TOGGLE_SWITCH = 20,
  SPRITE_RETURNING_SWITCH = 21,
  SPRITE_POSITION_SWITCH = 22,
  SPRITE_SOUND_EMITTER = 710,
  SPRITE_PLAYER_SOUND = 711,
};

constexpr uint16_t SPRF_ORIGINALIGN_BIT = 0x80;
// The 3D sound call's channel and flags for the player's sound sprite.
constexpr int PLAYER_SOUND_CHANNEL = 60;
constexpr int PLAYER_SOUND_FLAGS = 9;

// Callback number 0 is valid; a negative one means none.
bool HasCommandCallback(const qenSkarnObject* object) {
  return object->m_pActorInfo != nullptr && object->m_pActorInfo->commandCallback >= 0;
}

// A monster with no health or with AF_DEAD set fails this, and OperateSprite then treats it like
// other sprites.
bool IsLivingMonster(const qenSkarnObject* object, const sprite_s* sprite, const xsprite_s* x) {
  return object->m_pAI != nullptr && sprite->statnum == STAT_DUDE && x->health != 0 && (object->m_flags & AF_DEAD) == 0;
}

// Needs an object with an AI record, which IsLivingMonster has checked. On, push and touch
// activate the monster even when its state is already on.
void OperateMonster(qenSkarnObject* object, const xsprite_s* x, int32_t command) {
  switch (command) {
    case EV_CMD_OFF:
      SetSpriteState(object, false);
      break;
    case EV_CMD_ON:
    case EV_CMD_PUSH:
    case EV_CMD_TOUCH:
      if (!x->bState) {
        SetSpriteState(object, true);
      }
      object->m_pAI->Activate();
      break;
    case EV_CMD_PROXIMITY:
      // Once the state is on, repeated proximity commands do not activate the monster again.
      if (!x->bState) {
        SetSpriteState(object, true);
        object->m_pAI->Activate();
      }
      break;
    default:
      break;
  }
}

void OperateSwitch(qenSkarnObject* object, sprite_s* sprite, xsprite_s* x, int32_t command) {
  bool state = command == EV_CMD_ON;
  if (command != EV_CMD_OFF && command != EV_CMD_ON) {
    // A toggle switch flips its current state, while a returning switch goes to the opposite of
    // its rest state, however often it is operated.
    state = sprite->type == SPRITE_TOGGLE_SWITCH ? !x->bState : !x->bRestState;
  }
  // No change of state means no sound and no new picture.
  if (!SetSpriteState(object, state)) {
    return;
  }
  object->PlaySFX(state ? x->data1 : x->data2, -1, 0);
  // Data4 is the off picture and the next number the on picture: 100 shows 100 for off and 101 for
  // on.
  sprite->picnum = static_cast<int16_t>(x->data4 + (state ? 1 : 0));
}

// Data1 holds the position, data2 the one that switches on, data3 the number of positions and
// data4 the sound. The picture moves in step with the position, so it wraps too: with four
// positions, going forward from 3 gives 0 and lowers picnum by 3, and going back from 0 gives 3
// and raises it by 3.
void OperatePositionSwitch(qenSkarnObject* object, sprite_s* sprite, xsprite_s* x, int32_t command) {
  const int32_t count = x->data3;
  int32_t position = x->data1;
  int32_t picnum = sprite->picnum;
  if (command == EV_CMD_OFF) {
    position--;
    picnum--;
    if (position < 0) {
      position += count;
      picnum += count;
    }
  } else {
    position++;
    picnum++;
    if (position >= count) {
      position -= count;
      picnum -= count;
    }
  }
  x->data1 = static_cast<uint16_t>(position);
  sprite->picnum = static_cast<int16_t>(picnum);
  // Only a link command is passed on, so switches joined by a channel turn together, while an
  // ordinary command turns this one alone.
  if (command == EV_CMD_LINK && x->txID != 0) {
    Trigger().SendEvent(static_cast<int32_t>(sprite->index), EV_PRIORITY_TYPE_SPRITE, x->txID, EV_CMD_LINK);
  }
  object->PlaySFX(x->data4, 0, 0);
  // Stepping past data2 switches the sprite off again.
  SetSpriteState(object, position == x->data2);
}

void OperateSpawner(qenSkarnObject* object, sprite_s* sprite, const xsprite_s* x) {
  // Only actor types 200 to 299 are spawned. This comes before the authority check, so a spawner
  // with nothing to do gives no warning on a client.
  if (x->data1 < 200 || x->data1 > 299 || cvarSvMonsterSettings.GetInt(-1) == 0) {
    return;
  }
  if (!HasAuthority()) {
    qenSkarnDeveloperMessages::Warning("qenSkarnTrigger::OperateSprite: Attempt to spawn STAT_DUDE on client!\n");
    return;
  }
  qenSkarnObject* spawned =
      ActorFactory()->SpawnActor(sprite, object->GetOrigin(), x->data1, STAT_DUDE, true);
  if (spawned == nullptr) {
    return;
  }
  spawned->m_yaw = object->m_yaw;
  spawned->m_flags |= AF_RESECTOR;
  if (spawned->m_pSpriteOwner != nullptr && spawned->m_pSpriteOwner->statnum == STAT_DUDE) {
    spawned->m_pSpriteOwner->cstat |= SPRF_ORIGINALIGN_BIT;
  }
}

// Each active player with a body gets a shake that fades with the square of the distance, added to
// what is already there, so quakes add up.
void OperateEarthquake(qenSkarnObject* object, const sprite_s* sprite, xsprite_s* x) {
  x->bIsTriggered = true;
  x->bTriggerOn = false;
  SetSpriteState(object, true);
  for (uint32_t id = 0; id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS); id++) {
    qenSkarnBodyControl* player = WorldHooks().player(id);
    const qenSkarnObject* bodyObject = player->m_pObject;
    const sprite_s* body = bodyObject != nullptr ? bodyObject->m_pSpriteOwner : nullptr;
    if (!player->m_bActive || body == nullptr) {
      continue;
    }
    // Squares of map distances overflow 32 bits across a large level.
    const int64_t dx = (static_cast<int64_t>(sprite->x) - body->x) >> 4;
    const int64_t dy = (static_cast<int64_t>(sprite->y) - body->y) >> 4;
    const int64_t dz = (static_cast<int64_t>(sprite->z) - body->z) >> 8;
    const int64_t strength = static_cast<int64_t>(x->data1) * 65536;
    // The constant keeps the divisor above zero and limits the shake at the centre: data1 of 16
    // gives 1048576 / 262144 = 4 there, and 2 at 8192 map units along x, where dx is 512. The
    // division is on integers, so a far player gets 0.
    player->m_fQuakeMagnitude += static_cast<float>(strength / (dx * dx + dy * dy + dz * dz + 262144));
  }
}

void OperateSoundEmitter(qenSkarnObject* object, xsprite_s* x, int32_t command) {
  if (command == EV_CMD_OFF) {
    if (SetSpriteState(object, false)) {
      object->StopSFX(-1);
    }
  } else if (command == EV_CMD_ON) {
    SetSpriteState(object, true);
  } else {
    SetSpriteState(object, !x->bState);
    // SetSpriteState has run by now, so this reads the new state: the sound stops when the toggle
    // went to off.
    if (!x->bState) {
      object->StopSFX(-1);
    }
  }
}

// Heard from the body of local user 0, and only while it has health; playing it also restarts the
// idle count.
void PlayPlayerSound(const xsprite_s* x) {
  qenSkarnBodyControl* player = WorldHooks().localPlayer(0);
  qenSkarnObject* body = player != nullptr ? player->m_pObject : nullptr;
  const xsprite_s* bodyX = body != nullptr ? XSpriteOf(body->m_pSpriteOwner) : nullptr;
  if (bodyX == nullptr || bodyX->health <= 0) {
    return;
  }
  player->m_nIdleTicks = 0;
  SFX()->Play3DSound(body, x->data1, PLAYER_SOUND_CHANNEL, PLAYER_SOUND_FLAGS);
}

}  // namespace

// The order decides who handles a command. Lock commands end here without reaching OnCommand. A
// living monster is woken or put off first, even if it has a command callback; for other sprites a
// callback replaces the behaviour of the type. Past the lock check, each path calls OnCommand
// once, after the state has been changed.
void qenSkarnTrigger::OperateSprite(qenSkarnObject* object, int32_t command) {
  sprite_s* sprite = object != nullptr ? object->m_pSpriteOwner : nullptr;
  if (sprite == nullptr) {
    return;
  }
  xsprite_s* x = XSpriteOf(sprite);
  // With no xsprite there is no lock or state to change, so the object alone hears the command.
  if (x == nullptr) {
    object->OnCommand(command);
    return;
  }
  if (ApplyLockCommand(*x, command)) {
    return;
  }
  if (IsLivingMonster(object, sprite, x)) {
    OperateMonster(object, x, command);
    object->OnCommand(command);
    return;
  }
  if (HasCommandCallback(object)) {
    object->OnCommand(command);
    return;
  }
  switch (sprite->type) {
    case SPRITE_TOGGLE_SWITCH:
    case SPRITE_RETURNING_SWITCH:
      OperateSwitch(object, sprite, x, command);
      break;
    case SPRITE_POSITION_SWITCH:
      OperatePositionSwitch(object, sprite, x, command);
      break;
    case SPRITE_MONSTER_SPAWNER:
      OperateSpawner(object, sprite, x);
      break;
    case SPRITE_EARTHQUAKE:
      OperateEarthquake(object, sprite, x);
      break;
    case SPRITE_SOUND_EMITTER:
      OperateSoundEmitter(object, x, command);
      break;
    case SPRITE_PLAYER_SOUND:
      PlayPlayerSound(x);
      break;
    default:
      SetSpriteState(object, SwitchedState(command, x->bState));
      break;
  }
  object->OnCommand(command);
}
