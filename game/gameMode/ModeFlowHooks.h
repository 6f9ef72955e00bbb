#pragma once
// What the game modes ask of the game flow above them: whether the game-state loop runs
// (a mode's level end only asks it for the intermission). The level changes a single
// player's death starts are the flow's one entry below, CommandHooks (player/GameCommands.h).
// Compiled with the flow's calls at the game's composition root
// (game/ModeBindings.cpp); tests may replace them.

struct qenSkarnModeFlowHooks_t {
  bool (*stateLoopExists)();
};

qenSkarnModeFlowHooks_t& ModeFlowHooks();
const qenSkarnModeFlowHooks_t& DefaultModeFlowHooks();
