// The game modes' call into the game flow above them, compiled with its owner: the
// game-state loop.

#include "game/flow/GameStateLoop.h"
#include "game/gameMode/ModeFlowHooks.h"

namespace {

constexpr qenSkarnModeFlowHooks_t DEFAULT_FLOW_HOOKS = {
    .stateLoopExists = [] { return qenSkarnGame::g_pGameStateLoop != nullptr; },
};

}  // namespace

qenSkarnModeFlowHooks_t& ModeFlowHooks() {
  static qenSkarnModeFlowHooks_t s_hooks = DEFAULT_FLOW_HOOKS;
  return s_hooks;
}

const qenSkarnModeFlowHooks_t& DefaultModeFlowHooks() { return DEFAULT_FLOW_HOOKS; }
