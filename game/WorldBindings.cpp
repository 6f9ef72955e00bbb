// The world's calls into the rooms above it, compiled with their owners: the player
// records and manager (and the players' views), the achievements, the game modes and the network messages.

#include "game/flow/Network.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/player/Achievements.h"
#include "game/player/InputCommand.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Viewport.h"
#include "game/world/WorldHooks.h"

namespace {

void SetFlag(qenSkarnPlayer* player, uint32_t flag, bool on) {
  if (on) {
    player->m_flags |= flag;
  } else {
    player->m_flags &= ~flag;
  }
}

// The body passed a sector link and moved by dz: the view heights go with it and the view
// follows without a swoop.
void PlayerPassedLink(qenSkarnPlayer* player, float dz) {
  player->m_fViewHeight += dz;
  player->m_fWeaponHeight += dz;
  player->m_viewSpring.position += dz;
  player->m_weaponSpring.position += dz;
  if (player->m_pView != nullptr) {
    player->m_pView->UpdateFromPlayer(false, qenVec3(0.0f, 0.0f, dz));
  }
}

// A teleporter moved the body by offset: the eye height from the new position, the view
// shifted by the same offset.
void PlayerTeleported(qenSkarnPlayer* player, const qenVec3& offset) {
  player->UpdateEyeHeight();
  if (player->m_pView != nullptr) {
    player->m_pView->UpdateFromPlayer(false, offset);
  }
}

void LocalPlayerMessage(const char* text) {
  if (qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0)) {
    player->AddMessage(text, false);
  }
}

constexpr qenSkarnWorldHooks_t DEFAULT_HOOKS = {
    .player = [](uint32_t id) { return PlayerMgr()->GetPlayer(id); },
    .localPlayer = [](uint32_t localUser) { return PlayerMgr()->GetLocalPlayer(localUser); },
    .localUserActive = [](uint32_t localUser) { return PlayerMgr()->IsLocalUserActive(localUser); },
    .clientPlayerID = [](uint32_t localUser) { return PlayerMgr()->GetClientPlayerID(localUser); },
    .isLocalPlayer = [](const qenSkarnPlayer* player) { return PlayerMgr()->IsLocalPlayer(player); },
    .body = [](const qenSkarnPlayer* player) { return player->m_pObject; },
    .active = [](const qenSkarnPlayer* player) { return player->m_bActive; },
    .number = [](const qenSkarnPlayer* player) { return player->m_nPlayerNum; },
    .unlinkBody = [](qenSkarnPlayer* player) { player->m_pObject = nullptr; },
    .countTeleport = [](qenSkarnPlayer* player) { player->m_wTeleportCount++; },
    .teleported = [](const qenSkarnPlayer* player) { return player->m_bTeleported; },
    .addShake = [](qenSkarnPlayer* player, float amount) { player->m_fShake += amount; },
    .addQuake = [](qenSkarnPlayer* player, float amount) { player->m_fQuakeMagnitude += amount; },
    .resetIdle = [](qenSkarnPlayer* player) { player->m_nIdleTicks = 0; },
    .flies = [](const qenSkarnPlayer* player) { return (player->m_flags & PF_FLY) != 0; },
    .noClip = [](const qenSkarnPlayer* player) { return (player->m_flags & PF_NOCLIP) != 0; },
    .inFatality = [](const qenSkarnPlayer* player) { return (player->m_flags & PF_FATALITY) != 0; },
    .jumpLatched = [](const qenSkarnPlayer* player) { return (player->m_flags & PF_JUMPHELD) != 0; },
    .latchJump = [](qenSkarnPlayer* player) { player->m_flags |= PF_JUMPHELD; },
    .screaming = [](const qenSkarnPlayer* player) { return (player->m_flags & PF_FALLSCREAM) != 0; },
    .setScreaming = [](qenSkarnPlayer* player, bool screaming) { SetFlag(player, PF_FALLSCREAM, screaming); },
    .jumpPressed =
        [](const qenSkarnPlayer* player) { return (player->m_cmd.buttons & (1u << INPUT_ACTION_JUMP)) != 0; },
    .passedLink = PlayerPassedLink,
    .playerTeleported = PlayerTeleported,
    .damage = [](qenSkarnPlayer* player, qenSkarnObject* source, int damageType, int amount,
                 uint32_t flags) { player->Damage(source, damageType, amount, flags); },
    .land = [](qenSkarnPlayer* player, sector_s* sector, int impact) { player->OnLand(sector, impact); },
    .killTaunt = [](qenSkarnPlayer* player) { player->PlayKillTaunt(); },
    .countKill =
        [](qenSkarnObject* victim, qenSkarnObject* attacker) {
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
          if (qenGameMode* mode = qenSkarnGame::GameMode()) {
            mode->OnDudeKilled(dead, killer);
          }
        },
    .returnTeamFlag = ReturnTeamFlag,
    .sendPlaySound = [](int netId, int soundId,
                        int parameter) { NetworkMessages().SendPlaySound(netId, soundId, parameter); },
    .sendStopSound = [](int netId) { NetworkMessages().SendStopSound(netId); },
    .sendPlayerDamage = [](uint32_t playerNum,
                           int amount) { NetworkMessages().SendPlayerDamage(playerNum, amount); },
};

}  // namespace

qenSkarnWorldHooks_t& WorldHooks() {
  static qenSkarnWorldHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnWorldHooks_t& DefaultWorldHooks() { return DEFAULT_HOOKS; }
