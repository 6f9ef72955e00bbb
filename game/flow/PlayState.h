#pragma once
// The least of game flow that the world simulation reads before the game-flow issues
// build it: who runs the game logic (no demo playing back, the session offline or
// hosting), the demo store's flags, the game-state machine's current and pending state
// and the game's sixteen difficulty scales (the level's tic counter is the play loop's,
// PlayLoopTics.h). The game-flow
// issues replace them without changing their callers. ResetPlayState puts them back to
// their start values (a new game, tests).
//
// Threading: game thread only.

#include <cstdint>

// The demo store as the game reads it.
struct qenSkarnDemoStore {
  bool bPlaying = false;    // commands come from a demo
  bool bRecording = false;
};
extern qenSkarnDemoStore g_demoStore;

// True where the game logic runs: no demo playback and network state 0 or 4.
bool HasAuthority();

namespace qenSkarnGame {

inline constexpr int NUMSKILLTYPES = 16;

// Game states: 0 none (pending only), 1 title screen, 2 play loop, 3 level load, 4
// intermission.
extern int32_t g_currentGameState;
extern int32_t g_pendingGameState;

// The difficulty scales (2 each by default); "int GetDifficulty(const uint32)" for scripts.
extern int32_t g_difficultyScales[NUMSKILLTYPES];
// Scale n; an index of 16 or more raises a script exception naming the function and the
// index (a warning outside scripts) and gives 0.
int32_t GetDifficulty(uint32_t n);

void ResetPlayState();

}  // namespace qenSkarnGame
