#pragma once
// What the game modes ask of the game flow above them: whether the game-state loop runs
// (a mode's level end only asks it for the intermission), and the level changes a single
// player's death starts. Compiled with the flow's calls at the game's composition root
// (game/ModeBindings.cpp); tests may replace them.

#include <cstdint>

struct qenSkarnModeFlowHooks_t {
  bool (*stateLoopExists)();
  // Episode and map 0-based.
  void (*changeLevelByNumber)(int32_t episode, int32_t map, bool withIntro);
  void (*changeLevelByName)(const char* mapName);
};

qenSkarnModeFlowHooks_t& ModeFlowHooks();
const qenSkarnModeFlowHooks_t& DefaultModeFlowHooks();
