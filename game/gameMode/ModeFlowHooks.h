#pragma once
// What the game modes ask of the game flow above them: whether the game-state loop runs
// (a mode's level end only asks it for the intermission), the level change a single
// player's death starts, and the network message of a sound without a source object (the
// team flags'). Compiled with the flow's calls at the game's composition root
// (game/ModeBindings.cpp); tests may replace them.

#include <cstdint>

struct qenSkarnModeFlowHooks_t {
  bool (*stateLoopExists)();
  void (*changeLevelByName)(const char* mapName);
  // Episode and map 0-based.
  void (*changeLevelByNumber)(int32_t episode, int32_t map, bool withIntro);
  void (*sendPlaySound)(int netId, int soundId, int parameter);
};

qenSkarnModeFlowHooks_t& ModeFlowHooks();
const qenSkarnModeFlowHooks_t& DefaultModeFlowHooks();
