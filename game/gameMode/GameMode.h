#pragma once
// Game modes: the rules that differ between single player, cooperative play, deathmatch
// and team play. The game keeps one live mode object, of the class g_gameModeObjects
// names under qenSkarnGame::g_eGameMode; CreateGameMode makes (or keeps) it at start-up,
// at every game-state change and after a save load, so a new mode number takes effect
// only then. The play loop, the player and object code, the network snapshot and the
// saves call its operations; nothing else calls into a mode.
//
// Threading: the thread that runs the tics (and console commands between frames); no
// locks.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/framework/RuntimeClass.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"

class qenArchive;
class qenCvar;
class qenSkarnPlayer;
class qenSkarnObject;
class qenNetBuffer;
class qenSkarnAI;

// The player records the modes act on: the record of player id (null, with the player
// manager's warning, outside 0-7); whether it is in use (a local user or a network peer;
// never outside 0-7); its reset on leaving a level (level state 1); and its tic: the
// player's automap (it reads the body and takes the movement buttons while the map
// scrolls), then the player's think.
namespace qenGameModePlayers {
inline constexpr int32_t LEVEL_STATE_RESET = 1;
qenSkarnPlayer* Player(int32_t id);
bool IsConnected(int32_t id);
void ResetForLevel(int32_t id);
void Think(qenSkarnPlayer* player);
}  // namespace qenGameModePlayers

// A start of the multiplayer modes: the start sprite and its xsprite index.
struct qenPlayerStart_t {
  int32_t sprite;
  int32_t xsprite;
};

// The base mode: every operation empty, every query false. The operations no caller uses
// keep their places so that the order is the one the saves and the modes share.
class qenGameMode : public qenObject {
  QEN_DECLARE_RUNTIME_CLASS(qenGameMode)
 public:
  static constexpr uint8_t FLAG_SINGLEPLAYER = 0x03;

  virtual void Init() {}
  virtual void CollectPlayerStarts() {}
  virtual void Unused0() {}
  virtual void Tick() {}
  virtual void Unused1() {}
  virtual void NewGame() {}
  virtual void PlayerEnteredLevel() {}
  virtual bool SpawnPlayer(int32_t /*id*/) { return false; }
  virtual void OnPlayerLeaveLevel(int32_t /*id*/) {}
  virtual void Unused2() {}
  virtual void RespawnPlayer(qenSkarnPlayer* /*player*/) {}
  virtual void OnFrag(qenSkarnPlayer* /*dead*/) {}
  virtual void OnDudeKilled(qenSkarnAI* /*dead*/, qenSkarnObject* /*killer*/) {}
  virtual void Unused3() {}
  virtual void Unused4() {}
  virtual void Unused5() {}
  virtual void ActivatePlayer(int32_t /*id*/) {}
  virtual void ResetPlayer(int32_t /*id*/) {}
  virtual void Unused6() {}
  virtual void Unused7() {}
  virtual void Unused8() {}
  virtual bool UnusedQuery0() { return false; }
  virtual bool IsPlayerInputFrozen() { return false; }
  virtual void Unused9() {}
  virtual void Unused10() {}
  virtual void Unused11() {}
  virtual bool UnusedQuery1() { return false; }
  virtual void Unused12() {}
  virtual void WriteSnapshot(qenNetBuffer& /*buffer*/) {}
  virtual void ReadSnapshot(qenNetBuffer& /*buffer*/) {}

  uint8_t m_flags = FLAG_SINGLEPLAYER;
  const char* m_name = nullptr;
  // Set by Deserialize when the saved blocks were damaged (the save is refused).
  bool m_bLoadDamaged = false;
};

// Id -> run-time class of the mode (constant-initialised, filled before main by each
// mode's source file; 2 and 3 stay empty until their modes exist).
extern constinit qenRuntimeClass* g_gameModeObjects[QEN_NUM_GAME_MODES];

struct qenGameModeRegistration {
  qenGameModeRegistration(int32_t id, qenRuntimeClass* cls);
};


namespace qenSkarnGame {
// The live mode (null before the first CreateGameMode).
qenGameMode* GameMode();
// Makes the live object match g_eGameMode: kept when its class (or a parent) is the
// selected one, otherwise replaced and its Init run. A number outside 0-3 or an empty
// entry keeps the live object, with the developer warning
// "qenSkarnGame::CreateGameMode: no game mode %i".
void CreateGameMode();
// A save's mode object becomes the live one (its Init is not run); the previous one is
// destroyed as CreateGameMode does.
void ReplaceGameMode(qenGameMode* mode);
// Tests and shutdown: the live object destroyed.
void DestroyGameMode();

// The level end the limits ask for: the next map is the level's "EndingA" exit, and the
// intermission (state 4) is requested once, with the achievement state told of the exit.
void EndLevelFromMode();
}  // namespace qenSkarnGame

// The multiplayer modes' start list: sprites of the mode's start type in sprite-number
// order, rebuilt at every level start and carried by a save (one block: a nested archive
// with a nested archive of {sprite, xsprite} per start).
class qenGameModeWithStarts : public qenGameMode {
 public:
  void Serialize(qenArchive& archive) override;
  void Deserialize(qenArchive& archive) override;
  const qenArray<qenPlayerStart_t>& GetStarts() const { return m_starts; }

 protected:
  // A start without an xsprite is left out with a developer warning.
  void CollectStarts(int32_t type);
  // The respawn of the multiplayer modes: the old body is left to its destroy event (host
  // only), a new body comes from SpawnPlayer, the player is reset for a new game and the
  // body set up as at a level start, then (with allKeys) every key, then full health.
  void RespawnWithNewBody(qenSkarnPlayer* player, bool allKeys);
  // Think for every connected player in player-number order.
  static void ThinkConnectedPlayers();
  qenArray<qenPlayerStart_t> m_starts{64};
};

// The player body at a start sprite: a new sprite of type 231 with a copy of the start's
// position, angle and xsprite, bound to a game object that becomes the player's. A start
// without an xsprite gives no body (null) with a developer warning; a start in no sector
// puts the body at the map's own player start instead, with a developer warning.
qenSkarnObject* CreatePlayerBody(int32_t startSprite, int32_t playerId);
// The player record of the id given a body at the map's own player start (the game
// settings'); an id outside the eight records spawns nothing (the manager warns): null.
qenSkarnPlayer* SpawnPlayerAtMapStart(uint32_t playerId);

// Single player (mode 0): the first player's start, death restarts the level.
class qenGameModeSP : public qenGameMode {
  QEN_DECLARE_RUNTIME_CLASS(qenGameModeSP)
 public:
  void Init() override;
  void Tick() override;
  void NewGame() override;
  void PlayerEnteredLevel() override;
  bool SpawnPlayer(int32_t id) override;
  void OnPlayerLeaveLevel(int32_t id) override;
  void RespawnPlayer(qenSkarnPlayer* player) override;
  void ActivatePlayer(int32_t id) override;
  void ResetPlayer(int32_t id) override;
};

// Cooperative play (mode 1): a start per player number, respawn in place, monster kills
// counted as frags.
class qenGameModeCooperative : public qenGameModeWithStarts {
  QEN_DECLARE_RUNTIME_CLASS(qenGameModeCooperative)
 public:
  static constexpr int32_t START_TYPE = 1;
  static constexpr int32_t RESPAWN_HEALTH = 1600;
  static constexpr int32_t OLD_BODY_TICKS = 3600;

  void Init() override;
  void CollectPlayerStarts() override;
  void Tick() override;
  void NewGame() override;
  void PlayerEnteredLevel() override;
  bool SpawnPlayer(int32_t id) override;
  void OnPlayerLeaveLevel(int32_t id) override;
  void RespawnPlayer(qenSkarnPlayer* player) override;
  void OnDudeKilled(qenSkarnAI* dead, qenSkarnObject* killer) override;
  void ActivatePlayer(int32_t id) override;
  void ResetPlayer(int32_t id) override;
};
