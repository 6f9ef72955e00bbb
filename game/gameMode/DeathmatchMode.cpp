// Deathmatch: random starts, frags and the frag and time limits.
#include "engine/framework/Cvar.h"
#include "engine/platform/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/gameMode/ModePlayerHooks.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/resources/SFX.h"
#include "game/world/Object.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenGameModeSB, qenGameMode);

namespace {

const qenGameModeRegistration g_registerSB(GAMEMODE_SKARNBATH, &qenGameModeSB::s_runtimeClass);

constexpr int32_t LEVEL_STATE_RESET = 1;

qenSkarnPlayer* Player(int32_t id) { return PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); }

}  // namespace


void qenGameModeSB::Init() {
  m_flags &= static_cast<uint8_t>(~FLAG_SINGLEPLAYER);
  m_name = "Skarnbath";
}

void qenGameModeSB::CollectPlayerStarts() { CollectStarts(START_TYPE); }

void qenGameModeSB::CheckTimeLimit() {
  const int64_t minutes = cvarSvTimeLimit.GetInt();
  if (!HasAuthority() || minutes <= 0) {
    return;
  }
  if (static_cast<int64_t>(qenSkarnGame::g_levelTics) >= minutes * TICS_PER_MINUTE) {
    qenSkarnGame::EndLevelFromMode();
  }
}

void qenGameModeSB::Tick() {
  ThinkConnectedPlayers();
  CheckTimeLimit();
}

void qenGameModeSB::ResetConnectedPlayers() {
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    if (ModePlayerHooks().IsConnected(id)) {
      ModePlayerHooks().ResetForNewGame(id);
      Player(id)->m_keys = ALL_KEYS;
    }
  }
}

void qenGameModeSB::NewGame() {
  qenPlatform::cApp->DPrintf("-----qenGameModeSB::NewGame: Initializing a new game-----\n");
  ResetConnectedPlayers();
}

void qenGameModeSB::EnterLevel(const char* noStarts, const char* noDefinition) {
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    if (!ModePlayerHooks().IsConnected(id)) {
      continue;
    }
    const qenSkarnObject* body = Player(id)->m_pObject;
    if (body == nullptr) {
      qenSkarnDeveloperMessages::Error("%s", noStarts);
    }
    if (body->m_pActorInfo == nullptr) {
      qenSkarnDeveloperMessages::Error("%s", noDefinition);
    }
    ModePlayerHooks().SetupSpawn(id);
    Player(id)->m_keys = ALL_KEYS;
  }
}

void qenGameModeSB::PlayerEnteredLevel() {
  EnterLevel("qenGameModeSB::PlayerEnteredLevel: Not enough valid player starts in level\n",
             "qenGameModeSB::PlayerEnteredLevel: Player object has no valid definition\n");
}

bool qenGameModeSB::SpawnPlayer(int32_t id) {
  if (m_starts.IsEmpty()) {
    qenSkarnLevel::SpawnPlayerSprite(static_cast<uint32_t>(id));
    return true;
  }
  // One draw of the game generator; a start can be taken again, also in a row.
  const uint32_t pick = static_cast<uint32_t>(Random()) % m_starts.Length();
  CreatePlayerBody(m_starts[pick].sprite, id);
  return true;
}

void qenGameModeSB::OnPlayerLeaveLevel(int32_t id) { ModePlayerHooks().Reset(id); }

void qenGameModeSB::ResetPlayer(int32_t id) { ModePlayerHooks().Reset(id); }

void qenGameModeSB::ActivatePlayer(int32_t id) {
  ModePlayerHooks().SetFrags(id, 0);
  ModePlayerHooks().SetLevelState(id, LEVEL_STATE_RESET);
  ModePlayerHooks().SetPlayerActiveInGame(id);
}

void qenGameModeSB::RespawnPlayer(qenSkarnPlayer* player) { RespawnWithNewBody(player, true); }

void qenGameModeSB::OnFrag(qenSkarnPlayer* victim) {
  if (!HasAuthority() || victim == nullptr) {
    return;
  }
  // The killer's number comes from the player record, which a peer or a save may fill:
  // one outside the players counts as no killer.
  const int32_t killer = victim->m_nFraggerPlayer;
  if (killer >= 0 && killer < qenSkarnGame::MAX_PLAYERS && Player(killer) != victim) {
    const int32_t frags = ModePlayerHooks().GetFrags(killer) + 1;
    ModePlayerHooks().SetFrags(killer, frags);
    const int32_t limit = cvarSvFragLimit.GetInt();
    if (limit >= 1 && frags >= limit) {
      qenSkarnGame::EndLevelFromMode();
    }
    return;
  }
  ModePlayerHooks().SetFrags(victim->m_nPlayerNum, ModePlayerHooks().GetFrags(victim->m_nPlayerNum) - 1);
}
