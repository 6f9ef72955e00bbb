// The use action: a trace along the player's view to what is within reach, which is
// pushed (sectors, walls, sprites with a use trigger) or shoved (a monster), and the lock
// and key test that can refuse it.

#include <cstdlib>

#include "game/definitions/ActorInfo.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/SFX.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Tables.h"
#include "game/world/Collision.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"

namespace {

constexpr int SOUND_LOCKED = 3062;
constexpr int SOUND_NEEDS_KEY = 3063;
constexpr uint16_t TRIGGERED_BY_USE = 0x1;
constexpr uint16_t TRIGGERED_THROUGH_WALLS = 0x20;

// The upper 16 bits of an entry of the sine table, signed.
int64_t SineHigh(int angle) { return static_cast<int64_t>(BSin(angle) >> 16); }

// What the use may trigger on a sector: its extra record when it is triggered by use.
const xsector_s* UsableXSector(const sector_s* sector, uint16_t flag) {
  const xsector_s* x = sector != nullptr ? sector->GetXSector() : nullptr;
  return x != nullptr && (x->triggerFlags & flag) ? x : nullptr;
}

}  // namespace

void qenSkarnPlayer::Use() {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  sprite_s* own = body->m_pSpriteOwner;
  sector_s* bodySector = LevelSectorOrNull(own->sectnum);
  if (bodySector == nullptr) {
    return;
  }
  const float useDistance = body->m_pActorInfo != nullptr ? body->m_pActorInfo->player.useDistance : 128.0f;
  const float yaw = body->m_yaw.Value();
  qenVec3 start = body->GetOrigin();
  start.z += m_fAimHeight;
  const qenVec3 direction(std::sin(yaw), std::cos(yaw), -m_fHorizon / 128.0f);
  const qenVec3 end = start + direction * (useDistance * 16.0f);

  // The trace must not stop at the player's own sprite.
  clipInfo hit;
  bool found = false;
  {
    const ownSpriteHidden_t hidden(own);
    found = Collision()->HitScan(hit, start, end, bodySector, false, 64, 4096);
  }

  const int dx = TruncToInt((hit.vInterceptVector.x - start.x) * 8.0f);
  const int dy = TruncToInt((hit.vInterceptVector.y - start.y) * -8.0f);
  const int dist = Dist(dx, dy) >> 4;

  uint32_t kind = hit.clipResult;
  sector_s* sector = hit.pContactSector;
  if (!found) {
    kind = end.z < start.z ? CRF_CEILING : CRF_FLOOR;
    sector = qenSkarnLevel::FindSectorAtPoint(bodySector, start, false);
  }

  // A sector pushed by the hit itself is not pushed again below: a second push would
  // restart a door's motion or flip a switch sector back.
  const sector_s* pushed = nullptr;
  if (dist < static_cast<int>(useDistance * 0.5f)) {
    if (kind == CRF_FLOOR || kind == CRF_CEILING) {
      if (sector == nullptr) {
        return;
      }
      if (const xsector_s* x = UsableXSector(sector, TRIGGERED_BY_USE)) {
        if (CheckLocked(x->bLocked, x->key)) {
          return;
        }
        Trigger().TriggerSector(sector, EV_CMD_PUSH);
        pushed = sector;
      }
    } else if (kind == CRF_WALL && hit.pContactWall != nullptr) {
      wall_s* wall = hit.pContactWall;
      const xwall_s* xw = wall->GetXWall();
      if (xw != nullptr && (xw->triggerFlags & TRIGGERED_BY_USE)) {
        if (CheckLocked(xw->bLocked, xw->key)) {
          return;
        }
        Trigger().TriggerWall(wall, EV_CMD_PUSH);
      } else if (sector_s* next = LevelSectorOrNull(wall->nextsector)) {
        if (const xsector_s* x = UsableXSector(next, TRIGGERED_THROUGH_WALLS)) {
          if (CheckLocked(x->bLocked, x->key)) {
            return;
          }
          Trigger().TriggerSector(next, EV_CMD_PUSH);
        }
      }
    } else if (kind == CRF_OBJECT && hit.pContactObject != nullptr && hit.pContactObject->m_pSpriteOwner != nullptr) {
      qenSkarnObject* object = hit.pContactObject;
      sprite_s* sprite = object->m_pSpriteOwner;
      const xsprite_s* xs = object->GetXSprite();
      if (xs != nullptr && (xs->triggerFlags & TRIGGERED_BY_USE)) {
        if (xs->bLocked && xs->lockMessage != 0) {
          ShowLevelMessage(xs->lockMessage);
        }
        if (CheckLocked(false, xs->key)) {
          return;
        }
        sprite->owner = static_cast<int16_t>(own->index);
        InheritPlayerOwner(*sprite, body);
        Trigger().TriggerSprite(object, EV_CMD_PUSH);
        sprite->owner = -1;
        sprite->playerOwner = -1;
      } else if (sprite->statnum == STAT_DUDE && object->m_pActorInfo != nullptr &&
                 object->m_pActorInfo->mass > 0.0f) {
        // A mass between 0 and 1 truncates to 0: such a dude is not pushed.
        const int mass = static_cast<int>(object->m_pActorInfo->mass);
        if (mass > 0) {
          const int64_t m = 214748160 / mass;
          const int A = own->ang;
          const int64_t lift = TruncToInt((m_fViewHeight - object->GetOrigin().z) * -128.0f);
          qenVec3 v = object->GetVelocity();
          v.x += static_cast<float>((SineHigh(A) * m) >> 16) / 65536.0f * 0.5f;
          v.y += -static_cast<float>((SineHigh(A - 512) * m) >> 16) / 65536.0f * 0.5f;
          v.z += static_cast<float>((lift * m) >> 16) / 65536.0f * 0.5f;
          object->SetVelocity(v);
        }
      }
    }
  }

  if (sector != nullptr && sector != pushed) {
    if (const xsector_s* x = UsableXSector(sector, TRIGGERED_BY_USE)) {
      if (!CheckLocked(x->bLocked, x->key)) {
        Trigger().TriggerSector(sector, EV_CMD_PUSH);
      }
    }
  }
}

bool qenSkarnPlayer::CheckLocked(bool locked, int key) {
  const char* message;
  int sound;
  if (locked) {
    message = "It's locked";
    sound = SOUND_LOCKED;
  } else if (key < 1 || (key <= 8 && (m_keys & (1u << (key - 1))))) {
    return false;
  } else {
    // Only keys 1 to 8 can be held.
    message = "That requires a key.";
    sound = SOUND_NEEDS_KEY;
  }
  AddMessage(message);
  if (m_pObject != nullptr) {
    SFX()->Play3DSound(m_pObject, sound, 60, 1);
  }
  return true;
}
