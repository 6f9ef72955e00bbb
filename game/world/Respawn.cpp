// Respawn of taken items, weapons and (with the monster setting) killed monsters in
// multiplayer games. The object stays bound while it waits, hidden or shown as a marker
// on the inactive list, and the event queue's respawn callback brings it back.
#include "engine/framework/interface/Cvar.h"
#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/level/Level.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"

namespace {

constexpr int PICKUP_WEAPON = 4;
constexpr int PICKUP_KEY = 5;
// Respawn types of an xsprite.
constexpr int RESPAWN_NEVER = 1;
constexpr int RESPAWN_STAYS = 3;
// Settings of the server variables.
constexpr int MONSTERS_RESPAWN = 2;
constexpr int WEAPONS_NONE = 0;
constexpr int WEAPONS_PERMANENT = 1;
constexpr int WEAPONS_MARKERS = 3;
constexpr int ITEMS_NONE = 0;
constexpr int ITEMS_MARKERS = 2;

// Event-queue delay units (clock ticks) per unit of respawn time.
constexpr int32_t DELAY_UNIT = 12;

}  // namespace

// The result is the wait in units of DELAY_UNIT ticks, 0 for an object that stays where it is, or
// -1 for one that does not come back. The tests run in order and the first match decides.
int qenSkarnObject::GetRespawnTime() const {
  const xsprite_s* x = m_pSpriteOwner != nullptr ? GetXSprite() : nullptr;
  if (x == nullptr || m_pActorInfo == nullptr) {
    return -1;
  }
  const skarnActorInfo_s& info = *m_pActorInfo;
  // This test comes before the single-player one, so with the monster setting an object with AI
  // gets its time in that mode too.
  if (m_pAI != nullptr && cvarSvMonsterSettings.GetInt() == MONSTERS_RESPAWN) {
    return info.respawnTime;
  }
  if (qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER) {
    return -1;
  }
  if (info.pickup.pickupClass == PICKUP_KEY) {
    return 0;
  }
  if (info.pickup.pickupClass == PICKUP_WEAPON) {
    const int weapons = cvarSvWeaponsOptions.GetInt();
    // The two reasons to stay are tested before the two refusals. A RESPAWN_NEVER weapon still
    // yields 0 under WEAPONS_PERMANENT, and a RESPAWN_STAYS weapon yields 0 even under
    // WEAPONS_NONE.
    if (weapons == WEAPONS_PERMANENT || x->respawnType == RESPAWN_STAYS) {
      return 0;
    }
    if (weapons == WEAPONS_NONE || x->respawnType == RESPAWN_NEVER) {
      return -1;
    }
    return info.respawnTime;
  }
  if (m_pSpriteOwner->statnum != STAT_PICKUP || cvarSvItemOptions.GetInt() == ITEMS_NONE ||
      x->respawnType == RESPAWN_NEVER) {
    return -1;
  }
  return x->respawnType == RESPAWN_STAYS ? 0 : info.respawnTime;
}

// True means the object stays, shows a marker or was waiting already. False stands both for no
// respawn and for a wait without a marker; AF_RESPAWN tells those two apart.
bool qenSkarnObject::ScheduleRespawn() {
  xsprite_s* x = m_pSpriteOwner != nullptr ? GetXSprite() : nullptr;
  if (!HasAuthority() || x == nullptr || m_pActorInfo == nullptr) {
    return false;
  }
  // A second pass during the wait would queue another callback and overwrite the saved cstat with
  // one already stripped of its collision bits.
  if ((m_flags & AF_RESPAWN) != 0) {
    return true;
  }
  int32_t time = GetRespawnTime();
  if (time <= 0) {
    return time == 0;
  }
  sprite_s* sprite = m_pSpriteOwner;
  x->respawnDelay = time;
  // Type and list are saved before Postpone moves the sprite to another list. The type is taken
  // from zvel, not from sprite->type.
  m_respawnType = static_cast<uint16_t>(sprite->zvel);
  m_respawnStat = sprite->statnum;
  // Stage 3 is the last wait, so without a marker the first callback already restores the object.
  x->eRespawnStatus = XSRS_DELAY_STAGE3;
  bool marker = false;
  if (m_pAI == nullptr) {
    const bool markerMode =
        (m_pActorInfo->pickup.pickupClass == PICKUP_WEAPON && cvarSvWeaponsOptions.GetInt() == WEAPONS_MARKERS) ||
        (sprite->statnum == STAT_PICKUP && cvarSvItemOptions.GetInt() == ITEMS_MARKERS);
    if (markerMode && sprite->statnum != STAT_THING) {
      // respawnDelay keeps the full time, from which Respawn takes the later shares. A time of 80
      // gives waits of 50, 20 and 10 units, or 600, 240 and 120 ticks. Shares round down: 30 gives
      // 18, 7 and 3.
      x->eRespawnStatus = XSRS_DELAY_STAGE1;
      marker = true;
      // The first of the three waits: 5/8 of the time, then 2/8 and 1/8 (Respawn).
      time = time * 5 >> 3;
    }
    Postpone(STAT_INACTIVE);
  }
  // sprite->flags holds the complete cstat during the wait and must not be reused until Respawn
  // has written it back.
  sprite->flags = sprite->cstat;
  sprite->cstat = static_cast<uint16_t>(sprite->cstat & ~(SPRF_BLOCKING | SPRF_HITSCAN));
  m_flags |= AF_RESPAWN;
  Trigger().PostCallback(static_cast<int32_t>(sprite->index), time * DELAY_UNIT, EV_CALLBACK_RESPAWN);
  return marker;
}

// Runs once per queued callback: the first two marker stages only queue the next wait, and stage 3
// restores the object.
void qenSkarnObject::Respawn() {
  xsprite_s* x = m_pSpriteOwner != nullptr ? GetXSprite() : nullptr;
  if (x == nullptr || m_pActorInfo == nullptr) {
    return;
  }
  sprite_s* sprite = m_pSpriteOwner;
  const int32_t index = static_cast<int32_t>(sprite->index);
  if (sprite->statnum != STAT_THING && sprite->statnum != STAT_INACTIVE) {
    qenSkarnDeveloperMessages::Warning("qenSkarnObject::Respawn: Sprite %d is not on Respawn or Thing list\n", index);
  }
  if ((m_flags & AF_RESPAWN) == 0) {
    qenSkarnDeveloperMessages::Warning("qenSkarnObject::Respawn: Sprite %d does not have the respawn attribute\n",
                                       index);
  }
  switch (x->eRespawnStatus) {
    case XSRS_DELAY_STAGE1:
      x->eRespawnStatus = XSRS_DELAY_STAGE2;
      Trigger().PostCallback(index, ((x->respawnDelay * 16384) >> 16) * DELAY_UNIT, EV_CALLBACK_RESPAWN);
      return;
    case XSRS_DELAY_STAGE2:
      x->eRespawnStatus = XSRS_DELAY_STAGE3;
      Trigger().PostCallback(index, ((x->respawnDelay * 8192) >> 16) * DELAY_UNIT, EV_CALLBACK_RESPAWN);
      return;
    case XSRS_DELAY_STAGE3:
      break;
    default:
      qenSkarnDeveloperMessages::Warning("qenSkarnObject::Respawn: Unexpected respawnPending value = %d\n",
                                         static_cast<int>(x->eRespawnStatus));
      return;
  }
  sprite->ChangeStat(m_respawnStat);
  sprite->owner = -1;
  // With AF_RESPAWN cleared, ScheduleRespawn can queue the object again the next time it is taken
  // or killed.
  m_flags = static_cast<uint16_t>(m_flags & ~(AF_RESPAWN | AF_DEAD));
  SetVelocity(qenVec3());
  x->bIsTriggered = false;
  x->burnTime = 0;
  sprite->SetCstat(sprite->flags);
  sprite->flags = 0;
  // Bound again with the type it was spawned with, even when a script changed it since.
  sprite->type = m_respawnType;
  // Without a definition for the saved type there is nothing to bind, so the object is destroyed
  // instead.
  skarnActorInfo_s* info = ActorInfoDef().GetInfo(sprite->type);
  if (info == nullptr) {
    PostDestroy();
    return;
  }
  sprite->x = sprite->baseX;
  sprite->y = sprite->baseY;
  sprite->z = sprite->baseZ;
  sprite->ang = sprite->baseAng;
  Init(sprite, info);
  // The sprite may have ended its last life in another sector, so the sector is looked up again
  // from the restored origin, starting at the old sectnum.
  sector_s* sector = qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, m_vOrigin, true);
  if (sector != nullptr && static_cast<int>(sector->index) != sprite->sectnum) {
    sprite->ChangeSector(static_cast<int>(sector->index));
  }
  if (info->onRespawnCallback >= 0) {
    Trigger().Callback(index, info->onRespawnCallback);
  }
}
