// The single-player and cooperative modes.
#include <algorithm>

#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/LevelInfo.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/ModeFlowHooks.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/core/MenuState.h"
#include "game/player/Player.h"
#include "game/world/AI.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/core/GameSettings.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenGameModeSP, qenGameMode);
// The run-time parent is qenGameMode although the C++ base is qenGameModeWithStarts, which
// declares no run-time class. The parent walk in CreateGameMode therefore goes from this class
// straight to qenGameMode.
QEN_IMPLEMENT_RUNTIME_CLASS(qenGameModeCooperative, qenGameMode);

using qenGameModePlayers::IsConnected;
using qenGameModePlayers::LEVEL_STATE_RESET;
using qenGameModePlayers::Player;
using qenGameModePlayers::ResetForLevel;

namespace {

// Stores just the address of the class record under the mode number, so CreateGameMode can make
// the mode without knowing its type.
const qenGameModeRegistration g_registerSP(GAMEMODE_SINGLEPLAYER, &qenGameModeSP::s_runtimeClass);
const qenGameModeRegistration g_registerCoop(GAMEMODE_COOPERATIVE, &qenGameModeCooperative::s_runtimeClass);

constexpr uint16_t START_TYPE_FIRST_PLAYER = 1;
constexpr uint32_t ACTOR_NO_FRAG = 0x20000;

// The player of local user 0: the single-player mode's player.
int32_t LocalPlayerId() { return PlayerMgr()->GetClientPlayerID(0); }

// The body has a known definition: the fatal game error names what is missing.
void CheckBody(int32_t id, const char* noBody, const char* noDefinition) {
  // Error has to end the call: the test after it reads through body, which is null in the first
  // case.
  const qenSkarnObject* body = Player(id)->m_pObject;
  if (body == nullptr) {
    qenSkarnDeveloperMessages::Error("%s", noBody);
  }
  if (body->m_pActorInfo == nullptr) {
    qenSkarnDeveloperMessages::Error("%s", noDefinition);
  }
}

}  // namespace

// Single player.

void qenGameModeSP::Init() {
  m_flags |= FLAG_SINGLEPLAYER;
  m_name = "Singleplayer";
}

void qenGameModeSP::Tick() {
  if (Menu_IsOpen()) {
    return;  // an open menu page pauses a single-player game
  }
  if (qenSkarnPlayer* player = Player(LocalPlayerId())) {
    qenGameModePlayers::Think(player);
  }
}

void qenGameModeSP::NewGame() {
  qenPlatform::cApp->DPrintf("-----qenGameModeSP::NewGame: Initializing a new game-----\n");
  if (qenSkarnPlayer* player = Player(LocalPlayerId())) {
    player->ResetForNewGame();
  }
}

void qenGameModeSP::PlayerEnteredLevel() {
  const int32_t id = LocalPlayerId();
  CheckBody(id, "qenGameModeSP::PlayerEnteredLevel: No valid player starts found\n",
            "qenGameModeSP::PlayerEnteredLevel: Player object has no valid definition\n");
  Player(id)->SetupSpawn();
}

// Number 0 stands for the local user, whose record number comes from LocalPlayerId; other numbers
// spawn nothing. The scan counts down in 64 bits, so an empty sprite list starts at -1 and goes
// straight to the map's own start.
bool qenGameModeSP::SpawnPlayer(int32_t id) {
  if (id != 0) {
    return false;
  }
  // The first player's start: the highest-numbered start sprite with player number 0.
  for (int64_t i = static_cast<int64_t>(qenSkarnLevel::g_nSprites.Length()) - 1; i >= 0; i--) {
    sprite_s* sprite = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(i)];
    if (sprite == nullptr || !sprite->ValidStat() || sprite->type != START_TYPE_FIRST_PLAYER) {
      continue;
    }
    const xsprite_s* x = sprite->GetXSprite();
    if (x == nullptr) {
      qenSkarnDeveloperMessages::Warning("qenGameModeSP::SpawnPlayer: start sprite %lli has no xsprite\n",
                                         static_cast<long long>(i));
      continue;
    }
    if (x->data1 != 0) {
      continue;
    }
    // The body copies position, angle and xsprite from the start, so the start can be deleted only
    // afterwards. Cooperative starts are kept instead, because m_starts refers to them by index
    // for later respawns.
    CreatePlayerBody(static_cast<int32_t>(i), LocalPlayerId());
    sprite->Delete();
    return true;
  }
  SpawnPlayerAtMapStart(0);
  return true;
}

void qenGameModeSP::OnPlayerLeaveLevel(int32_t id) {
  if (id == 0) {
    ResetForLevel(LocalPlayerId());
  }
}

void qenGameModeSP::ResetPlayer(int32_t id) { OnPlayerLeaveLevel(id); }

void qenGameModeSP::ActivatePlayer(int32_t id) {
  if (id != 0) {
    return;
  }
  if (qenSkarnPlayer* player = Player(LocalPlayerId())) {
    player->m_nPlayerState = LEVEL_STATE_RESET;
  }
  PlayerMgr()->SetPlayerActiveInGame(0);
}

void qenGameModeSP::RespawnPlayer(qenSkarnPlayer* /*player*/) {
  qenSkarnGame::g_bNewGame = true;
  const qenSkarnLevelInfo* info = qenSkarnGame::g_pLevelInfo;
  // Episode and map count from 1 here, with 0 for a level without a number, while the hook counts
  // from 0: episode 2, map 3 is requested as 1, 2. Levels without numbers are loaded by name.
  if (info != nullptr && info->m_episode != 0 && info->m_map != 0) {
    ModeFlowHooks().changeLevelByNumber(info->m_episode - 1, info->m_map - 1, false);
  } else {
    ModeFlowHooks().changeLevelByName(info != nullptr ? info->m_mapFile.c_str() : qenSkarnLevel::g_mapName.c_str());
  }
}

// Cooperative play.

void qenGameModeCooperative::Init() {
  // The base class starts with both single-player bits set, so they have to be cleared here: 0x03
  // & 0xFC gives 0.
  m_flags &= static_cast<uint8_t>(~FLAG_SINGLEPLAYER);
  m_name = "Cooperative";
}

void qenGameModeCooperative::CollectPlayerStarts() { CollectStarts(START_TYPE); }

void qenGameModeWithStarts::ThinkConnectedPlayers() {
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    if (IsConnected(id)) {
      qenGameModePlayers::Think(Player(id));
    }
  }
}

void qenGameModeCooperative::Tick() { ThinkConnectedPlayers(); }

void qenGameModeCooperative::NewGame() {
  qenPlatform::cApp->DPrintf("-----qenGameModeCooperative::NewGame: Initializing a new game-----\n");
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    if (IsConnected(id)) {
      Player(id)->ResetForNewGame();
    }
  }
}

void qenGameModeCooperative::PlayerEnteredLevel() {
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    if (!IsConnected(id)) {
      continue;
    }
    CheckBody(id, "qenGameModeCooperative::PlayerEnteredLevel: Not enough valid player starts in level\n",
              "qenGameModeCooperative::PlayerEnteredLevel: Player object has no valid definition\n");
    Player(id)->SetupSpawn();
    Player(id)->m_nFrags = 0;
  }
}

bool qenGameModeCooperative::SpawnPlayer(int32_t id) {
  if (m_starts.IsEmpty()) {
    SpawnPlayerAtMapStart(static_cast<uint32_t>(id));
    return true;
  }
  // The position in m_starts decides the start, not the start's own data1. Numbers past the end
  // share the last one: with 3 starts, last is 2 and player 5 gets start 2.
  const int32_t last = static_cast<int32_t>(m_starts.Length()) - 1;
  CreatePlayerBody(m_starts[static_cast<uint32_t>(std::clamp(id, 0, last))].sprite, id);
  return true;
}

void qenGameModeCooperative::OnPlayerLeaveLevel(int32_t id) { ResetForLevel(id); }

void qenGameModeCooperative::ResetPlayer(int32_t id) { ResetForLevel(id); }

void qenGameModeCooperative::ActivatePlayer(int32_t id) {
  if (qenSkarnPlayer* player = Player(id)) {
    player->m_nFrags = 0;
    player->m_nPlayerState = LEVEL_STATE_RESET;
  }
  PlayerMgr()->SetPlayerActiveInGame(static_cast<uint32_t>(id));
}

void qenGameModeCooperative::RespawnPlayer(qenSkarnPlayer* player) { RespawnWithNewBody(player, false); }

// Gives the player a new body and then overrides parts of the result. The order matters:
// ResetForNewGame and SetupBody run before the keys and health are written, so whatever they set
// there does not last.
void qenGameModeWithStarts::RespawnWithNewBody(qenSkarnPlayer* player, bool allKeys) {
  if (player == nullptr) {
    return;
  }
  const int32_t id = player->m_nPlayerNum;
  qenSkarnObject* old = player->m_pObject;
  if (HasAuthority() && old != nullptr && old->m_pSpriteOwner != nullptr) {
    // The old body goes when the event fires.
    Trigger().EventQueue().PostCallback(static_cast<int32_t>(old->m_pSpriteOwner->index),
                                        qenGameModeCooperative::OLD_BODY_TICKS, -1);
  }
  // A player who had a body skips ActivatePlayer, which would set the frags to 0. One without a
  // body is entering play and needs that call to be marked active.
  if (old != nullptr) {
    SpawnPlayer(id);
    player->ResetForNewGame();
  } else if (SpawnPlayer(id)) {
    ActivatePlayer(id);
    player->ResetForNewGame();
  }
  // The new body stands as a level start's does.
  if (player->m_pObject != nullptr && player->m_pObject != old) {
    // If no body could be made, m_pObject is still the old one, which must not be set up a second
    // time.
    player->SetupBody();
  }
  if (allKeys) {
    player->m_keys = 0xFF;
  }
  if (player->m_pObject != nullptr) {
    if (xsprite_s* x = player->m_pObject->GetXSprite()) {
      x->health = qenGameModeCooperative::RESPAWN_HEALTH;
    }
  }
}

// Credits a monster kill to a player found from the killer's sprite: by its playerOwner, else
// through the sprite its owner names, else through the sprite itself. With playerOwner -1 and
// owner 12, the player of sprite 12's object gets the frag. A killer that leads to no connected
// player changes nothing.
void qenGameModeCooperative::OnDudeKilled(qenSkarnAI* dead, qenSkarnObject* killer) {
  if (!HasAuthority() || killer == nullptr || dead == nullptr) {
    return;
  }
  const qenSkarnObject* deadObject = dead->m_pObjectOwner;
  // A dead actor whose definition carries this flag earns no frag; one without a definition still
  // counts.
  if (deadObject != nullptr && deadObject->m_pActorInfo != nullptr &&
      (deadObject->m_pActorInfo->flags & ACTOR_NO_FRAG) != 0) {
    return;
  }
  const sprite_s* killerSprite = killer->m_pSpriteOwner;
  if (killerSprite == nullptr) {
    return;
  }
  int32_t credited = -1;
  if (killerSprite->playerOwner >= 0) {
    credited = killerSprite->playerOwner;
  } else {
    const int32_t spriteIndex = killerSprite->owner != -1 ? killerSprite->owner : static_cast<int32_t>(killerSprite->index);
    // The owner comes from sprite data: one outside the array credits nobody.
    if (spriteIndex < 0 || static_cast<uint32_t>(spriteIndex) >= qenSkarnLevel::g_nSprites.Length()) {
      return;
    }
    const sprite_s* owner = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(spriteIndex)];
    const qenSkarnPlayer* player =
        owner != nullptr && owner->object != nullptr ? PlayerOf(owner->object->m_pPlayer) : nullptr;
    if (player == nullptr) {
      return;
    }
    credited = player->m_nPlayerNum;
  }
  // playerOwner was taken without an upper bound, so the range is tested here, and IsConnected
  // makes sure the record exists before its count goes up.
  if (credited < 0 || credited >= qenSkarnGame::MAX_PLAYERS || !IsConnected(credited)) {
    return;
  }
  Player(credited)->m_nFrags++;
}
