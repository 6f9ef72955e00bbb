#pragma once
// The game-state machine. The game is always in one state (game/gameState); anything
// asks for another by writing its id into m_pendingGameState (0: none asked), and Change
// switches at the start of the next tic in a fixed order, with "OnGameStateStop" before
// and "OnStateChange" after. A state that fails with qenException sends the game back to
// the title screen. The game instance owns the one loop (g_pGameStateLoop).
//
// Threading: Change and TickState run on the thread that runs the tics; requests are
// plain writes made between frames (no lock).

#include <cstdint>

#include "game/core/PlayState.h"
#include "game/level/LevelInfo.h"
#include "game/flow/GameState.h"

class qenSkarnLevelInfo;
class qenStatGroup;
class qenStatSimpleCounter;

class qenSkarnGameStateLoop {
 public:
  // Current and pending id 0 with the state-0 object, whose Init has run.
  qenSkarnGameStateLoop();
  // Releases the current object without stopping it (Stop is the instance's).
  ~qenSkarnGameStateLoop();
  qenSkarnGameStateLoop(const qenSkarnGameStateLoop&) = delete;
  qenSkarnGameStateLoop& operator=(const qenSkarnGameStateLoop&) = delete;

  // Makes the state m_pendingGameState names current (the old object released) and runs
  // its Init. An id outside 0-11 or an empty entry creates the title screen instead, with
  // a developer warning.
  void CreatePending();
  // Once per tic: the network node commands, the "Current Game State" counter, and the
  // switch when one is pending. True when it switched.
  bool Change();
  // Once per tic when Change did not switch: the current state's Tick.
  void TickState();

  qenGameState* GetState() const { return m_pState; }

  // Tests that other parts make on the machine.
  bool IsSettledInTitleOrPlay() const;
  bool IsBusy() const;
  bool AcceptsCommands() const;
  bool IsInLevel() const;

  // The ids live in the game's globals that the simulation reads.
  int32_t& m_currentGameState = qenSkarnGame::g_currentGameState;
  int32_t& m_pendingGameState = qenSkarnGame::g_pendingGameState;

 private:
  qenGameState* m_pState = nullptr;
};

namespace qenSkarnGame {
// The one machine: made by the instance's Init, destroyed by its Stop.
extern qenSkarnGameStateLoop* g_pGameStateLoop;

// Asks for a state (overwrites an earlier request of the tic); nothing without a loop.
void RequestGameState(int32_t id);

// Asks for a level change to the map of that file name (state 3): the achievement state
// zeroed, the level information built from the episode INI (name lower-cased, A-Z only)
// and sent to the clients of a hosted game.
void ChangeLevelByName(const char* mapName);
// The same for a map of an episode (both 0-based). With an intro, outside a network game,
// the intro movie state comes first (state 9), which goes on to the level change.
void ChangeLevelByNumber(int32_t episode, int32_t map, bool withIntro);

// The stat group "SkarnEX Game" ("skarn.game") and its "Current Game State" counter.
qenStatGroup* GameStatGroup();
qenStatSimpleCounter& CurrentGameStateStat();
}  // namespace qenSkarnGame
