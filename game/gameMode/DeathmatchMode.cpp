// Deathmatch: random starts, frags and the frag and time limits.
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/world/SFX.h"
#include "game/world/Object.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenGameModeSB, qenGameMode);

namespace {

const qenGameModeRegistration g_registerSB(GAMEMODE_SKARNBATH, &qenGameModeSB::s_runtimeClass);

}  // namespace

using qenGameModePlayers::IsConnected;
using qenGameModePlayers::LEVEL_STATE_RESET;
using qenGameModePlayers::Player;
using qenGameModePlayers::ResetForLevel;


void qenGameModeSB::Init() {
  m_flags &= static_cast<uint8_t>(~FLAG_SINGLEPLAYER);
  m_name = "Skarnbath";
}

void qenGameModeSB::CollectPlayerStarts() { CollectStarts(START_TYPE); }

void qenGameModeSB::CheckTimeLimit() {
  // A limit of 0 or less switches the check off. Minutes are widened to 64 bits so that a large
  // limit times TICS_PER_MINUTE does not overflow a 32-bit product.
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
    if (IsConnected(id)) {
      Player(id)->ResetForNewGame();
      // Written after the reset, so the player holds every key whatever the reset leaves in
      // m_keys.
      Player(id)->m_keys = ALL_KEYS;
    }
  }
}

void qenGameModeSB::NewGame() {
  qenPlatform::cApp->DPrintf("-----qenGameModeSB::NewGame: Initializing a new game-----\n");
  ResetConnectedPlayers();
}

// Completes level entry for the connected players in number order. The first one without a body or
// definition raises the error with the caller's text, and the reads after each Error rely on it
// not returning.
void qenGameModeSB::EnterLevel(const char* noStarts, const char* noDefinition) {
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    if (!IsConnected(id)) {
      continue;
    }
    const qenSkarnObject* body = Player(id)->m_pObject;
    if (body == nullptr) {
      qenSkarnDeveloperMessages::Error("%s", noStarts);
    }
    if (body->m_pActorInfo == nullptr) {
      qenSkarnDeveloperMessages::Error("%s", noDefinition);
    }
    Player(id)->SetupSpawn();
    Player(id)->m_keys = ALL_KEYS;
  }
}

void qenGameModeSB::PlayerEnteredLevel() {
  EnterLevel("qenGameModeSB::PlayerEnteredLevel: Not enough valid player starts in level\n",
             "qenGameModeSB::PlayerEnteredLevel: Player object has no valid definition\n");
}

bool qenGameModeSB::SpawnPlayer(int32_t id) {
  // An empty list has to be handled first, since the pick below divides by its length. With 5
  // starts a draw of 12 gives start 2, and the unsigned cast keeps a negative draw in range too.
  if (m_starts.IsEmpty()) {
    SpawnPlayerAtMapStart(static_cast<uint32_t>(id));
    return true;
  }
  // One draw of the game generator; a start can be taken again, also in a row.
  const uint32_t pick = static_cast<uint32_t>(Random()) % m_starts.Length();
  CreatePlayerBody(m_starts[pick].sprite, id);
  return true;
}

void qenGameModeSB::OnPlayerLeaveLevel(int32_t id) { ResetForLevel(id); }

void qenGameModeSB::ResetPlayer(int32_t id) { ResetForLevel(id); }

void qenGameModeSB::ActivatePlayer(int32_t id) {
  if (qenSkarnPlayer* player = Player(id)) {
    player->m_nFrags = 0;
    player->m_nPlayerState = LEVEL_STATE_RESET;
  }
  PlayerMgr()->SetPlayerActiveInGame(static_cast<uint32_t>(id));
}

// Passing true gives the respawned player every key again, as EnterLevel does at level start.
void qenGameModeSB::RespawnPlayer(qenSkarnPlayer* player) { RespawnWithNewBody(player, true); }

// Scores one death, with authority only. A kill by another player adds one to the killer; a death
// without a valid killer, or by the victim's own hand, takes one from the victim.
void qenGameModeSB::OnFrag(qenSkarnPlayer* victim) {
  if (!HasAuthority() || victim == nullptr) {
    return;
  }
  // The killer's number comes from the player record, which a peer or a save may fill:
  // one outside the players counts as no killer.
  const int32_t killer = victim->m_nFraggerPlayer;
  if (killer >= 0 && killer < qenSkarnGame::MAX_PLAYERS && Player(killer) != victim) {
    const int32_t frags = ++Player(killer)->m_nFrags;
    const int32_t limit = cvarSvFragLimit.GetInt();
    // The count is compared after the increment, so a limit of 10 ends the level on the tenth
    // frag; >= also catches a limit lowered below the count during play. A limit of 0 or less
    // never ends the level.
    if (limit >= 1 && frags >= limit) {
      qenSkarnGame::EndLevelFromMode();
    }
    return;
  }
  if (qenSkarnPlayer* self = Player(victim->m_nPlayerNum)) {
    self->m_nFrags--;
  }
}
