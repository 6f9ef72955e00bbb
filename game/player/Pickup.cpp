// Items touched by players, and items dropped by dying actors and scripts.

#include <cstdlib>

#include "engine/framework/interface/Cvar.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/AmmoInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Player.h"
#include "game/player/PlayerWorld.h"
#include "game/world/ActorFactory.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"

namespace {

constexpr uint16_t XTOF_PICKUP = 0x8;
constexpr int PICKUP_KEY = 5;
constexpr int32_t PICKUP_REACH = 47;  // map units / 16

enum pickupClass_e : int32_t {
  PICKUP_AMMO = 1,
  PICKUP_HEALTH = 2,
  PICKUP_ARMOR = 3,
  PICKUP_WEAPON = 4,
  PICKUP_KEYCARD = PICKUP_KEY,
  PICKUP_POWERUP = 6,
  PICKUP_WEAPON_ALWAYS = 7,
};

// A missing cvar counts as off.
bool PermanentWeapons() {
  const qenCvar* cvar = Cvar_Find("sv_weaponsOptions");
  return cvar != nullptr && cvar->GetInt() == 1;
}

// The item's key bit for the player; false for a key type outside 1..8 (never given).
bool KeyBit(const qenSkarnObject& item, int32_t type, uint8_t& bit) {
  // Type 1 gives bit 0x01 and type 8 gives 0x80; a higher type would be shifted out of the byte
  // and a lower one would shift by a negative count.
  if (type < 1 || type > 8) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnPlayer::PickUp: sprite %i has key type %i outside 1 to 8\n",
        item.m_pSpriteOwner ? static_cast<int>(item.m_pSpriteOwner->index) : -1, type);
    return false;
  }
  bit = static_cast<uint8_t>(1u << (type - 1));
  return true;
}

}  // namespace

// Each pickup class tries to give its content and reports through `taken`. When nothing was given
// the item stays untouched, with no message, sound or trigger, so it can be tried again later.
void qenSkarnPlayer::PickUp(qenSkarnObject* item) {
  qenSkarnPlayer* player = this;
  sprite_s* sprite = item != nullptr ? item->m_pSpriteOwner : nullptr;
  if (sprite == nullptr) {
    return;
  }
  // Team flags go out before the actor info is looked at, so they need no pickup definition.
  if (qenSkarnGame::g_eGameMode == GAMEMODE_TEAM && sprite->type >= 145 && sprite->type <= 148) {
    PlayerModeHooks().touchFlag(item, player);
    return;
  }
  const skarnActorInfo_s* info = item->m_pActorInfo;
  if (info == nullptr || info->pickup.pickupClass == -1 ||
      (info->pickup.multiplayerOnly && qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER)) {
    return;
  }
  const skarnPickupInfo_s& pickup = info->pickup;
  xsprite_s* x = item->GetXSprite();
  bool taken = false;
  switch (pickup.pickupClass) {
    case PICKUP_AMMO:
      taken = player->AddAmmo(AmmoInfo().Find(pickup.ammoDefinition), pickup.ammoAmount);
      break;
    case PICKUP_HEALTH:
      taken = player->m_pObject != nullptr && player->m_pObject->Heal(pickup.healthAmount, pickup.healthMax);
      break;
    case PICKUP_ARMOR:
      taken = player->GiveArmor(pickup.armorGiveSlot, pickup.armorMaxSlot);
      break;
    case PICKUP_WEAPON:
      // Outside single-player, a weapon that stays in place is refused to a player who owns it, so
      // it cannot be touched again and again for its ammo. In the other cases it is given like
      // PICKUP_WEAPON_ALWAYS.
      if (qenSkarnGame::g_eGameMode != GAMEMODE_SINGLEPLAYER &&
          (PermanentWeapons() || (x && x->respawnType == 3)) && player->HasWeapon(pickup.weaponDefinition)) {
        break;
      }
      [[fallthrough]];
    case PICKUP_WEAPON_ALWAYS:
      taken = player->GiveWeapon(pickup.weaponDefinition, pickup.weaponGiveAmmo);
      break;
    case PICKUP_KEYCARD: {
      uint8_t bit = 0;
      // A key already held is not taken, which leaves the item in place for another player.
      if (KeyBit(*item, pickup.keyType, bit) && (player->m_keys & bit) == 0) {
        player->m_keys |= bit;
        taken = true;
      }
      break;
    }
    case PICKUP_POWERUP:
      taken = player->GivePowerup(pickup.powerupType, pickup.powerupAddPower);
      break;
    default:
      break;
  }
  if (!taken) {
    return;
  }
  player->AddMessage(pickup.pickupMessage.c_str());
  // The trigger and the sounds come before the item is scheduled, hidden or destroyed below,
  // because they still use it.
  if (x != nullptr && (x->triggerFlags & XTOF_PICKUP)) {
    Trigger().TriggerSprite(item, EV_CMD_PICKUP);
  }
  if (pickup.pickupSound >= 0) {
    item->PlaySFX(pickup.pickupSound);
  }
  player->m_wPickupFlash = 30;
  PlayerFlowHooks().sendMessage(static_cast<uint32_t>(player->m_nPlayerNum), pickup.pickupMessage.c_str(),
                                false);
  if (pickup.pickupSound >= 0) {
    PlayerFlowHooks().sendPlayerSound(player, pickup.pickupSound, item->m_netID);
  }
  if (item->ScheduleRespawn()) {
    return;
  }
  // An item flagged for respawn is only hidden, so its object remains; any other is given up.
  if (item->m_flags & AF_RESPAWN) {
    sprite->cstat |= SPRF_INVISIBLE;
  } else {
    item->PostDestroy();
  }
}

void DropItemOnFloor(qenSkarnObject* object, int type) {
  sprite_s* source = object ? object->m_pSpriteOwner : nullptr;
  skarnActorInfo_s* info = ActorInfoDef().GetInfo(type);
  if (source == nullptr || object->GetXSprite() == nullptr || info == nullptr) {
    return;
  }
  // Turns the sprite's map position into world units, with y changing sign: (800, 1600) becomes
  // (100, -200). The height is the floor under the dropping object, not the object's own height.
  const qenVec3 floor(static_cast<float>(source->x) / 8.0f, static_cast<float>(source->y) / -8.0f,
                      object->m_fFloorHeight);
  sprite_s* sprite = ActorFactory()->SpawnSprite(source->sectnum, floor, STAT_PICKUP, false);
  if (sprite == nullptr) {
    return;
  }
  sprite->cstat &= static_cast<uint16_t>(~(SPRF_BLOCKING | SPRF_HITSCAN));
  sprite->type = static_cast<int16_t>(type);
  xsprite_s* x = nullptr;
  // Only types 100 to 199 get an extra record. Its respawn type is 3 while Init runs and becomes 1
  // at the end for everything but keys, which keep 3. If no record can be allocated the item is
  // still dropped.
  if (type >= 100 && type <= 199) {
    x = qenSkarnLevel::AllocXSprite(sprite->index);
    if (x != nullptr) {
      x->respawnType = 3;
    }
  }
  qenSkarnObject* item = qenSkarnLevel::GetSpriteObject(static_cast<int>(sprite->index));
  if (item == nullptr) {
    return;
  }
  item->Init(sprite, info);
  item->Postpone(STAT_PICKUP);
  float top = 0.0f, bottom = 0.0f;
  item->GetSpriteExtents(top, bottom);
  // The extents are relative to the origin, so an item whose lower edge is below the floor is
  // raised by the difference: floor 0, origin 0 and bottom -10 put the origin at 10.
  if (item->GetOrigin().z + bottom < item->m_fFloorHeight) {
    item->SetOriginZ(item->m_fFloorHeight - bottom);
    item->UpdateSprite();
  }
  if (x != nullptr && info->pickup.pickupClass != PICKUP_KEY) {
    x->respawnType = 1;
  }
}

// Tests every live pickup against the body, from the cheapest check to the dearest: a box, the
// vertical gap, the flat distance and last the line of sight. What passes them all goes to PickUp,
// which may still refuse it.
void qenSkarnPlayer::CheckPickups() {
  qenSkarnObject* body = m_pObject;
  const sprite_s* own = body ? body->m_pSpriteOwner : nullptr;
  if (own == nullptr) {
    return;
  }
  float extentTop = 0.0f, extentBottom = 0.0f;
  body->GetSpriteExtents(extentTop, extentBottom);
  // Sprite z grows downwards at 128 per world unit, hence the negative factor: an upper extent of
  // 40 gives a top 5120 below own->z in number, that is, higher up.
  const int32_t top = own->z + TruncToInt(extentTop * -128.0f);
  const int32_t bottom = own->z + TruncToInt(extentBottom * -128.0f);
  sector_s* bodySector = body->GetSector();
  ForEachLiveObject(STAT_PICKUP, [&](qenSkarnObject* item) {
    const sprite_s& s = *item->m_pSpriteOwner;
    // The difference is widened to 64 bits so that far apart positions cannot overflow. After the
    // shift an offset of 767 map units gives 47 and passes, while 768 gives 48 and fails.
    const int64_t a = std::llabs(static_cast<int64_t>(s.x) - own->x) >> 4;
    const int64_t b = std::llabs(static_cast<int64_t>(s.y) - own->y) >> 4;
    if (a > PICKUP_REACH || b > PICKUP_REACH) {
      return;
    }
    // Stays 0 while the item's origin lies between the body's top and bottom; otherwise it is the
    // gap to the nearer edge. Gaps up to 8191, just under 64 world units, pass the test below.
    int64_t d = 0;
    if (s.z < top) {
      d = static_cast<int64_t>(top) - s.z;
    } else if (s.z > bottom) {
      d = static_cast<int64_t>(s.z) - bottom;
    }
    if ((d >> 8) > 31) {
      return;
    }
    // Approximates the flat distance without a square root, as the longer side plus three eighths
    // of the shorter. Sides 40 and 20 give 40 + 7 = 47 and pass; 40 and 24 give 49 and fail,
    // although both are inside the box.
    if ((a >= b ? a + ((b * 3) >> 3) : b + ((a * 3) >> 3)) > PICKUP_REACH) {
      return;
    }
    float itemTop = 0.0f, itemBottom = 0.0f;
    item->GetSpriteExtents(itemTop, itemBottom);
    const qenVec3& o = item->GetOrigin();
    sector_s* itemSector = item->GetSector();
    const qenVec3 points[] = {o, qenVec3(o.x, o.y, o.z + itemTop), qenVec3(o.x, o.y, o.z + itemBottom)};
    for (const qenVec3& point : points) {
      // One visible point of the origin, top and bottom is enough, so an item partly hidden by a
      // ledge can still be taken. The return ends the work on this item, so it is picked up at
      // most once per check.
      if (PlayerLineOfSight(point, body->GetOrigin(), itemSector, bodySector)) {
        PickUp(item);
        return;
      }
    }
  });
}
