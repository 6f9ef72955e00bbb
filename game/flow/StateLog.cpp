#include "game/flow/StateLog.h"

#include <cmath>

#include "engine/common/Str.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"

namespace {

qenCvar cvarStateLog("g_statelog", "0", "Logs a line of the game's state every this many tics (0: off)",
                     CVF_INT, 0.0f, 3600.0f);

int32_t g_stateLogTics = 0;

// World units to map units, rounded.
int MapUnits(float v) { return static_cast<int>(std::lround(v * 8.0f)); }

// The script class of the player's weapon in hand, "none" without one.
const char* WeaponInHand(const qenSkarnPlayer& player) {
  const qenSkarnWeaponObject* weapon = player.CurrentWeapon();
  return weapon != nullptr && weapon->m_pWeaponInfo != nullptr ? weapon->m_pWeaponInfo->scriptClass.c_str() : "none";
}

// Each ammunition count, '/' between them.
void AppendAmmo(qenStr& line, const qenSkarnPlayer& player) {
  for (uint32_t i = 0; i < player.m_ammo.Length(); i++) {
    line += qenStr::Format(i == 0 ? "%d" : "/%d", player.m_ammo[i]);
  }
}

void AppendPlayer(qenStr& line) {
  const qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
  if (player == nullptr || player->m_pObject == nullptr || player->m_pObject->m_pSpriteOwner == nullptr) {
    return;
  }
  const qenSkarnObject* body = player->m_pObject;
  const qenVec3 origin = body->GetOrigin();
  const xsprite_s* x = body->GetXSprite();
  line += qenStr::Format(" sector %d x %d y %d z %d yaw %.4f health %d", body->m_pSpriteOwner->sectnum,
                         MapUnits(origin.x), MapUnits(origin.y), MapUnits(origin.z), body->m_yaw.Value(),
                         x != nullptr ? x->health : -1);
  line += qenStr::Format(" weapon %s", WeaponInHand(*player));
  line += " owned";
  for (uint32_t i = 0; i < player->m_nWeapons.Length(); i++) {
    const qenSkarnWeaponObject& owned = player->m_nWeapons[i];
    if (owned.m_bOwned && owned.m_pWeaponInfo != nullptr) {
      line += qenStr::Format(" %s", owned.m_pWeaponInfo->scriptClass.c_str());
    }
  }
  // The powerup the inventory has selected (-1 none) and whether it runs.
  const int16_t selected = player->m_wSelectedPowerup;
  const bool running = selected >= 0 && static_cast<uint32_t>(selected) < player->m_powerups.Length() &&
                       player->m_powerups[static_cast<uint32_t>(selected)].bActive;
  line += qenStr::Format(" ; powerup %d %d ;", selected, running ? 1 : 0);
  // The rounds as this machine counts them and the weapon's state (its shots): a
  // client's own, until the host's next frame corrects the count, show whether both spent
  // the same.
  line += " ammo ";
  AppendAmmo(line, *player);
  const qenSkarnWeaponObject* weapon = player->CurrentWeapon();
  line += qenStr::Format(" weaponstate %d spent %d ;", weapon != nullptr ? weapon->m_nState : -1,
                         player->m_nRoundsSpent);
}

// The other players with a body (a host's clients among them): place, health, each
// ammunition count, the weapon in hand and the rounds spent, so that a host's log shows
// what its clients' players do.
void AppendOtherPlayers(qenStr& line) {
  const qenSkarnPlayer* local = PlayerMgr()->GetLocalPlayer(0);
  line += " players";
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    const qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
    if (player == nullptr || player == local || player->m_pObject == nullptr) {
      continue;
    }
    const qenVec3 origin = player->m_pObject->GetOrigin();
    const xsprite_s* x = player->m_pObject->GetXSprite();
    line += qenStr::Format(" %d:%d,%d,%d,%d,", id, MapUnits(origin.x), MapUnits(origin.y), MapUnits(origin.z),
                           x != nullptr ? x->health : -1);
    AppendAmmo(line, *player);
    // What it did, as this program saw it: shots, jumps and landings (counts that wrap at 256).
    const actionCounts_s& acts = player->m_actions;
    line += qenStr::Format(",%s,%d,%u,%u,%u", WeaponInHand(*player), player->m_nRoundsSpent, acts.fires, acts.jumps,
                           acts.landings);
  }
  line += " ;";
}

void AppendLevel(qenStr& line) {
  if (qenSkarnGame::g_pLevelInfo != nullptr) {
    line += qenStr::Format(" kills %d %d", qenSkarnGame::g_pLevelInfo->m_dwKills,
                           qenSkarnGame::g_pLevelInfo->m_dwTotalKills);
  }
  // The sectors that move (doors, lifts): how far each has gone, 65536 all the way.
  line += " busy";
  for (const sector_s& sector : qenSkarnLevel::g_nSectors) {
    if (const xsector_s* x = sector.GetXSector()) {
      line += qenStr::Format(" %d:%d", sector.index, x->busy);
    }
  }
  line += " ; dudes";
  for (const sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite == nullptr || sprite->statnum != STAT_DUDE || sprite->object == nullptr ||
        sprite->object->m_pPlayer != nullptr) {
      continue;
    }
    const xsprite_s* x = sprite->GetXSprite();
    if (x == nullptr || x->health <= 0) {
      continue;
    }
    const qenVec3 origin = sprite->object->GetOrigin();
    line += qenStr::Format(" %d:%d,%d,%d,%d", sprite->index, MapUnits(origin.x), MapUnits(origin.y),
                           MapUnits(origin.z), x->health);
  }
}

}  // namespace

void StateLog_Tick() {
  const int32_t every = cvarStateLog.GetInt();
  if (every <= 0 || ++g_stateLogTics < every) {
    return;
  }
  g_stateLogTics = 0;
  qenStr line = qenStr::Format("State: gamestate %d", qenSkarnGame::g_currentGameState);
  if (qenSkarnGame::g_currentGameState == GAMESTATE_PLAYLOOP) {
    AppendPlayer(line);
    AppendOtherPlayers(line);
    AppendLevel(line);
  }
  line += "\n";
  qenPlatform::cApp->Printf("%s", line.c_str());
}
