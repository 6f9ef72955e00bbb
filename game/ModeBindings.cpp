// The game modes' calls into the game flow above them, compiled with their owners: the
// game-state loop, the level changes and the network messages.

#include "game/flow/GameStateLoop.h"
#include "game/flow/Network.h"
#include "game/gameMode/ModeFlowHooks.h"
#include "game/gameMode/MultiplayerModes.h"

namespace {

const qenSkarnModeNetHooks_t s_netDefaults = {
    .sendPlaySound = [](int32_t soundId,
                        int32_t volume) { NetworkMessages().SendPlaySound(-1, soundId, volume); },
};

constexpr qenSkarnModeFlowHooks_t DEFAULT_FLOW_HOOKS = {
    .stateLoopExists = [] { return qenSkarnGame::g_pGameStateLoop != nullptr; },
};

}  // namespace

qenSkarnModeNetHooks_t& ModeNetHooks() {
  static qenSkarnModeNetHooks_t s_hooks = s_netDefaults;
  return s_hooks;
}

const qenSkarnModeNetHooks_t& DefaultModeNetHooks() { return s_netDefaults; }

qenSkarnModeFlowHooks_t& ModeFlowHooks() {
  static qenSkarnModeFlowHooks_t s_hooks = DEFAULT_FLOW_HOOKS;
  return s_hooks;
}

const qenSkarnModeFlowHooks_t& DefaultModeFlowHooks() { return DEFAULT_FLOW_HOOKS; }
