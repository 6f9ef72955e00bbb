#pragma once
// What the whole game reads of game flow: who runs the game logic (no demo playing
// back, the session offline or hosting), the game's demo object and its flags, the
// game-state machine's current and pending state (by id), the game's sixteen difficulty scales, and the
// level's play tics with the new-game, cheats-used and frozen-logic flags beside them.
// ResetPlayState puts them back to their start values (a new game, tests).
//
// Threading: game thread only.

#include <cstdint>

class qenNetBuffer;
class qenNetDemo;

// The game's demo object (made on first use; the network session appends the routed
// commands while it records). What goes into it is game/flow/Demo.h's.
qenNetDemo& NetDemo();
// The recording's command store: the commands routed to it since its last record. A
// playback queues the records it runs apart (game/flow/Demo.cpp).
qenNetBuffer& DemoCommandStore();

// A flag of the game's demo object read as a bool. Raising
// it without a file is for tests of the code that reads it; dropping it closes the file.
class qenSkarnDemoFlag {
 public:
  enum which_e : uint8_t { PLAYING, RECORDING };
  explicit constexpr qenSkarnDemoFlag(which_e which) : m_which(which) {}
  qenSkarnDemoFlag(const qenSkarnDemoFlag&) = delete;
  operator bool() const;
  qenSkarnDemoFlag& operator=(bool on);
  qenSkarnDemoFlag& operator=(const qenSkarnDemoFlag&) = delete;

 private:
  which_e m_which;
};

// The demo object's flags as the game reads them.
struct qenSkarnDemoStore {
  qenSkarnDemoFlag bPlaying{qenSkarnDemoFlag::PLAYING};  // commands come from a demo
  qenSkarnDemoFlag bRecording{qenSkarnDemoFlag::RECORDING};
  constexpr qenSkarnDemoStore() = default;
  // Assigning a fresh store ends playback and recording.
  qenSkarnDemoStore& operator=(const qenSkarnDemoStore&);
};
extern qenSkarnDemoStore g_demoStore;

// True where the game logic runs: no demo playback and network state 0 (offline) or 4
// (hosting).
bool HasAuthority();
// True on a client of a network game (not in demo playback): the host's frames place the
// world's bodies and monsters, which move only when a frame moves them.
bool FramesPlaceBodies();

// The game states' ids (the states are game/gameState's).
constexpr int QEN_NUM_GAME_STATES = 12;

enum qenGameStateId_t : int32_t {
  GAMESTATE_NONE = 0,
  GAMESTATE_TITLESCREEN = 1,
  GAMESTATE_PLAYLOOP = 2,
  GAMESTATE_CHANGELEVEL = 3,
  GAMESTATE_INTERMISSION = 4,
  GAMESTATE_LOADGAME = 5,
  GAMESTATE_CREDITS = 8,
  GAMESTATE_INTROMOVIE = 9,
  GAMESTATE_OUTROMOVIE = 10,
  GAMESTATE_CHANGEGAME = 11,
};

// The version of the save being written or read: the block readers of every floor compare
// (major << 16) | (minor << 8) | build with their thresholds. The program's own (the
// version it writes) until a save is read, so that blocks written and read outside a save
// use the current layouts; the save manager sets it.
struct qenSkarnSaveVersion {
  // The version written into saves: 1.9.10.
  static constexpr int32_t CURRENT_MAJOR = 1;
  static constexpr int32_t CURRENT_MINOR = 9;
  static constexpr int32_t CURRENT_BUILD = 10;
  int32_t major = CURRENT_MAJOR;
  int32_t minor = CURRENT_MINOR;
  int32_t build = CURRENT_BUILD;
  uint32_t Combined() const {
    return static_cast<uint32_t>(major) << 16 | static_cast<uint32_t>(minor) << 8 | static_cast<uint32_t>(build);
  }
};

namespace qenSkarnGame {

inline constexpr int NUMSKILLTYPES = 16;

extern qenSkarnSaveVersion g_saveVersion;

// The current and the requested game state (qenGameStateId_t; 0 none, pending only).
extern int32_t g_currentGameState;
extern int32_t g_pendingGameState;

// The difficulty scales (2 each by default); "int GetDifficulty(const uint32)" for scripts.
extern int32_t g_difficultyScales[NUMSKILLTYPES];
// Scale n; an index of 16 or more raises a script exception naming the function and the
// index (a warning outside scripts) and gives 0.
int32_t GetDifficulty(uint32_t n);

// Play tics since the level started: 0 at a fresh level start (a restored save brings its
// own), one more after every play tic in which the world ran unfrozen. AI, achievements,
// tile animation and the object pass's tile stamps read it.
extern uint32_t g_levelTics;
// The next level start begins a new game (the game mode's NewGame runs then).
extern bool g_bNewGame;
// A cheat or the map command was used; at a new game it decides whether achievements
// stay enabled. A new game from the menus clears it.
extern bool g_bCheatsUsed;
// The level being changed to was asked for by the map command: its game is marked as
// cheated once the level loads, so that a map that is refused marks no game. Any other
// level change drops it.
extern bool g_bMapCommandLevel;
// Freezes the game logic (only local user 0's body moves); toggled by freezeobjects.
extern bool g_bFreezeObjects;

// The one place that disables achievements for the running game: while the social
// manager's cheats bit is clear, prints "Cheats have been enabled. All achievements will
// be disabled.\n" as a console warning and sets the bit. Later calls print nothing.
void SetCheatsUsed();

void ResetPlayState();

}  // namespace qenSkarnGame
