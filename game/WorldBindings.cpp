// The world's calls into the rooms above it, compiled with their owners: the player
// records and manager (and the players' views), the achievements, the game modes and the network messages.

#include "game/flow/Network.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/player/Achievements.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Viewport.h"
#include "game/world/WorldHooks.h"

namespace {

// The body passed a sector link and moved by dz: the view heights go with it and the view
// follows without a swoop.
void PlayerPassedLink(qenSkarnBodyControl* control, float dz) {
  // Both heights and both spring positions move by the same dz, so each spring keeps its distance
  // from its height. With a height of 10, a spring at 8 and dz 100 they become 110 and 108, still
  // 2 apart; shifting only one of a pair would leave a gap of dz.
  qenSkarnPlayer* player = PlayerOf(control);
  player->m_fViewHeight += dz;
  player->m_fWeaponHeight += dz;
  player->m_viewSpring.position += dz;
  player->m_weaponSpring.position += dz;
  // A player may have no view. Its heights and springs are still moved above, and only the view
  // update is skipped.
  if (qenSkarnViewport* view = PlayerView(player)) {
    view->UpdateFromPlayer(false, qenVec3(0.0f, 0.0f, dz));
  }
}

// A teleporter moved the body by offset: the eye height from the new position, the view
// shifted by the same offset.
void PlayerTeleported(qenSkarnBodyControl* control, const qenVec3& offset) {
  qenSkarnPlayer* player = PlayerOf(control);
  // The eye height is renewed whether or not the player has a view, and before the view update,
  // which must not run against the height of the old place.
  player->UpdateEyeHeight();
  if (qenSkarnViewport* view = PlayerView(player)) {
    view->UpdateFromPlayer(false, offset);
  }
}

void LocalPlayerMessage(const char* text) {
  // The text goes to local user 0 alone; without such a player it is dropped.
  if (qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0)) {
    player->AddMessage(text, false);
  }
}

// Each entry looks up its manager, player or mode when it is called, not when the table is built,
// so the table can be a compile-time constant that holds no pointer to a live object. Designated
// initializers must follow the order of the struct's fields, so a new hook has to be placed
// accordingly.
constexpr qenSkarnWorldHooks_t DEFAULT_HOOKS = {
    .player = [](uint32_t id) -> qenSkarnBodyControl* { return PlayerMgr()->GetPlayer(id); },
    .localPlayer = [](uint32_t localUser) -> qenSkarnBodyControl* {
      return PlayerMgr()->GetLocalPlayer(localUser);
    },
    .localUserActive = [](uint32_t localUser) { return PlayerMgr()->IsLocalUserActive(localUser); },
    .clientPlayerID = [](uint32_t localUser) { return PlayerMgr()->GetClientPlayerID(localUser); },
    .isLocalPlayer =
        [](const qenSkarnBodyControl* player) { return PlayerMgr()->IsLocalPlayer(PlayerOf(player)); },
    .sendsLandingHarm = [](const qenSkarnBodyControl* player) { return PlayerOf(player)->PlaysClientTics(); },
    .passedLink = PlayerPassedLink,
    .playerTeleported = PlayerTeleported,
    .damage = [](qenSkarnBodyControl* player, qenSkarnObject* source, int damageType, int amount,
                 uint32_t flags) { PlayerOf(player)->Damage(source, damageType, amount, flags); },
    .land = [](qenSkarnBodyControl* player, sector_s* sector,
               int impact) { PlayerOf(player)->OnLand(sector, impact); },
    .killTaunt = [](qenSkarnBodyControl* player) { PlayerOf(player)->PlayKillTaunt(); },
    .countKill =
        [](qenSkarnObject* victim, qenSkarnObject* attacker) {
          // The state is tested on every call, because it may be null; the kill then goes
          // uncounted and the caller need not check.
          if (qenSkarnGame::g_pAchievementState != nullptr) {
            qenSkarnGame::g_pAchievementState->OnKill(victim, attacker);
          }
        },
    .levelExit =
        [](bool secretExit) {
          if (qenSkarnGame::g_pAchievementState != nullptr) {
            qenSkarnGame::g_pAchievementState->OnLevelExit(secretExit);
          }
        },
    .unlockAchievement = [](const char* name) { UnlockAchievement(name, 0); },
    .showPlayerMessage = LocalPlayerMessage,
    .dudeKilled =
        [](qenSkarnAI* dead, qenSkarnObject* killer) {
          // The mode is fetched anew for each death, and without one the death is not reported.
          if (qenGameMode* mode = qenSkarnGame::GameMode()) {
            mode->OnDudeKilled(dead, killer);
          }
        },
    .returnTeamFlag = ReturnTeamFlag,
    .sendPlaySound = [](int netId, int soundId,
                        int parameter) { NetworkMessages().SendPlaySound(netId, soundId, parameter); },
    .sendStopSound = [](int netId) { NetworkMessages().SendStopSound(netId); },
    .sendMonsterSound =
        [](int netId, int soundId, int channel, bool stopOthers) {
          NetworkMessages().SendMonsterSound(netId, soundId, channel, stopOthers);
        },
    .sendPlayerDamage = [](uint32_t playerNum,
                           int amount) { NetworkMessages().SendPlayerDamage(playerNum, amount); },
};

}  // namespace

// The live table is a writable copy made on the first call. Code that replaces a hook through this
// reference changes it for every later caller, while DEFAULT_HOOKS keeps the original entries.
qenSkarnWorldHooks_t& WorldHooks() {
  static qenSkarnWorldHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

// Assigning this table to WorldHooks() puts every hook back.
const qenSkarnWorldHooks_t& DefaultWorldHooks() { return DEFAULT_HOOKS; }
