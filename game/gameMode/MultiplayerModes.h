#pragma once
// The multiplayer modes: deathmatch (mode 2, "Skarnbath") and team play with capture the
// flag (mode 3, "Team"). Both place players at random deathmatch starts with all keys and
// end the level at the frag or time limit; team play keeps one score per team and moves
// the two flags between their bases and their carriers.
//
// The flag sounds play here and go out to the clients as the network's play-sound command
// without a source object, through ModeNetHooks().
//
// Threading: the thread that runs the tics; no locks.

#include <cstdint>

#include "game/gameMode/GameMode.h"

class qenSkarnObject;
class qenSkarnPlayer;

// The sounds of the team flags, sent to the clients.
struct qenSkarnModeNetHooks_t {
  // The play-sound command without a source object, to every client.
  void (*sendPlaySound)(int32_t soundId, int32_t volume);
};
qenSkarnModeNetHooks_t& ModeNetHooks();
const qenSkarnModeNetHooks_t& DefaultModeNetHooks();

// Deathmatch: a random start per spawn, a frag per kill, one less per suicide.
class qenGameModeSB : public qenGameModeWithStarts {
  QEN_DECLARE_RUNTIME_CLASS(qenGameModeSB)
 public:
  static constexpr int32_t START_TYPE = 2;
  static constexpr uint8_t ALL_KEYS = 0xFF;
  static constexpr int32_t RESPAWN_HEALTH = 1600;
  static constexpr int32_t TICS_PER_MINUTE = 60 * 60;

  void Init() override;
  void CollectPlayerStarts() override;
  void Tick() override;
  void NewGame() override;
  void PlayerEnteredLevel() override;
  bool SpawnPlayer(int32_t id) override;
  void OnPlayerLeaveLevel(int32_t id) override;
  void RespawnPlayer(qenSkarnPlayer* player) override;
  void OnFrag(qenSkarnPlayer* victim) override;
  void ActivatePlayer(int32_t id) override;
  void ResetPlayer(int32_t id) override;

 protected:
  // The level end once the level has run sv_timeLimit minutes (host only).
  static void CheckTimeLimit();
  // Every connected player reset for a new game, with all keys.
  static void ResetConnectedPlayers();
  // The fatal errors name the mode through its texts.
  static void EnterLevel(const char* noStarts, const char* noDefinition);
};

// Team play and capture the flag. Numbers 0, 2, 4, 6 play blue (team 0), the odd ones
// red (team 1). The C++ class reuses the deathmatch rules; its runtime class stands
// beside it under qenGameMode, so neither mode number keeps the other's object.
class qenGameModeTeam : public qenGameModeSB {
  QEN_DECLARE_RUNTIME_CLASS(qenGameModeTeam)
 public:
  enum team_t : int32_t { TEAM_BLUE = 0, TEAM_RED = 1 };
  // The player's state flags while carrying a flag. The player record's names for these
  // bits read the other way round: PF_REDFLAG (0x10000) is set while the blue flag is
  // carried, and the display sprite it brings up (palette 10) is the blue flag.
  static constexpr uint32_t CARRIES_BLUE = 0x10000;
  static constexpr uint32_t CARRIES_RED = 0x20000;
  // Sprite types: the bases with their flags, and the flags dropped by a death.
  static constexpr int32_t BLUE_BASE = 145;
  static constexpr int32_t RED_BASE = 146;
  static constexpr int32_t DROPPED_BLUE = 147;
  static constexpr int32_t DROPPED_RED = 148;
  // The receive channels of the bases.
  static constexpr int32_t BLUE_BASE_CHANNEL = 80;
  static constexpr int32_t RED_BASE_CHANNEL = 81;
  static constexpr int32_t FLASH_TICKS = 240;
  static constexpr int32_t CAPTURE_SCORE = 10;
  static constexpr int16_t PICKUP_FLASH = 30;
  static constexpr int32_t FLAG_RETURN_TICKS = 1800;
  static constexpr int16_t DROPPED_FLAG_PICTURE = 3558;
  static constexpr int32_t DROPPED_FLAG_SOUND_PICKUP = 775;
  // Flag sounds.
  static constexpr int32_t SOUND_BLUE_CAPTURED = 8000;
  static constexpr int32_t SOUND_RED_CAPTURED = 8001;
  static constexpr int32_t SOUND_RED_RETURNED = 8002;
  static constexpr int32_t SOUND_BLUE_RETURNED = 8003;
  static constexpr int32_t SOUND_RED_DROPPED = 8004;
  static constexpr int32_t SOUND_BLUE_DROPPED = 8005;
  static constexpr int32_t SOUND_RED_STOLEN = 8006;
  static constexpr int32_t SOUND_BLUE_STOLEN = 8007;

  void Init() override;
  void CollectPlayerStarts() override;
  void Tick() override;
  void NewGame() override;
  void PlayerEnteredLevel() override;
  void OnPlayerLeaveLevel(int32_t id) override;
  void OnFrag(qenSkarnPlayer* victim) override;
  void WriteSnapshot(qenNetBuffer& buffer) override;
  void ReadSnapshot(qenNetBuffer& buffer) override;
  void Serialize(qenArchive& archive) override;
  void Deserialize(qenArchive& archive) override;

  // The player's frags and the team's score rise by amount; a flash restarts the team's
  // timer; a team at sv_fragLimit ends the level. A team outside 0 and 1 scores nothing.
  void AddTeamScore(qenSkarnPlayer* player, int32_t amount, bool flash);
  // A player touched a base or a dropped flag (the pickup code, team play only).
  void TouchFlag(qenSkarnObject* flag, qenSkarnPlayer* player);
  // The victim's flag of the team falls where its body lies.
  void DropFlag(qenSkarnPlayer* victim, int32_t team);
  // A dropped flag left lying goes back to its base (the event queue's callback -3).
  void ReturnFlag(qenSkarnObject* flag);
  static void PlayFlagSound(int32_t soundId);

  int32_t m_teamScores[2] = {};
  int32_t m_scoreFlashTimers[2] = {};

 private:
  void ResetScores();
  // A carrier who left: each flag he held goes home as ReturnFlag sends it.
  void ReturnCarriedFlags(qenSkarnPlayer* player);
  static void ReturnFlagHome(int32_t team);
};

// The live mode when it is team play, else null.
qenGameModeTeam* TeamGameMode();
// The entries the event queue, the pickups, the HUD and the network's scores command reach
// team play through; each does nothing (or reads zeros) while another mode is live or for a
// team outside 0 and 1.
void ReturnTeamFlag(qenSkarnObject* flag);
void TouchTeamFlag(qenSkarnObject* flag, qenSkarnPlayer* player);
void GetTeamScores(int32_t scores[2], int32_t timers[2]);
int32_t TeamScore(int32_t team);
void SetTeamScore(int32_t team, int32_t score);
