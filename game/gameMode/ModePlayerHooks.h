#pragma once
// What the game modes need of the player records and the player manager, one entry each so
// that tests can record the modes' calls. The defaults call the real records and manager;
// a player number outside 0-7 reaches no record (the manager warns) and is never connected.

#include <cstdint>

struct qenSkarnModePlayerHooks_t {
  // Player records (by player number).
  bool (*IsConnected)(int32_t id);
  void (*Think)(int32_t id);
  void (*ResetForNewGame)(int32_t id);
  void (*SetupSpawn)(int32_t id);
  // `qenSkarnPlayer::Reset`, then the level state 1 (reset).
  void (*Reset)(int32_t id);
  void (*SetLevelState)(int32_t id, int32_t state);
  int32_t (*GetFrags)(int32_t id);
  void (*SetFrags)(int32_t id, int32_t frags);
  // The player manager.
  void (*SetPlayerActiveInGame)(int32_t id);
  int32_t (*LocalPlayerId)();  // the record of local user 0
  // The achievement state hears of a level exit (0: the normal one).
  void (*OnLevelExit)(int32_t exit);
};

qenSkarnModePlayerHooks_t& ModePlayerHooks();
const qenSkarnModePlayerHooks_t& DefaultModePlayerHooks();
