// The game modes' calls into the game flow above them, compiled with their owners: the
// game-state loop, the level change and the network messages.

#include "game/flow/GameStateLoop.h"
#include "game/flow/Network.h"
#include "game/gameMode/ModeFlowHooks.h"

namespace {

constexpr qenSkarnModeFlowHooks_t DEFAULT_FLOW_HOOKS = {
    .stateLoopExists = [] { return qenSkarnGame::g_pGameStateLoop != nullptr; },
    .changeLevelByName = qenSkarnGame::ChangeLevelByName,
    .changeLevelByNumber = qenSkarnGame::ChangeLevelByNumber,
    .sendPlaySound = [](int netId, int soundId,
                        int parameter) { NetworkMessages().SendPlaySound(netId, soundId, parameter); },
};

}  // namespace

qenSkarnModeFlowHooks_t& ModeFlowHooks() {
  static qenSkarnModeFlowHooks_t s_hooks = DEFAULT_FLOW_HOOKS;
  return s_hooks;
}

const qenSkarnModeFlowHooks_t& DefaultModeFlowHooks() { return DEFAULT_FLOW_HOOKS; }
