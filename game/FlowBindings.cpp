// The game flow's calls into the rooms around it (the game modes, the menus, the
// network messages, the save manager and the player manager), compiled with their owners.

#include "game/flow/FlowHooks.h"

#include "game/flow/Network.h"
#include "game/core/PlayState.h"
#include "game/flow/SaveManager.h"
#include "game/gameMode/GameMode.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Midi.h"

#include "game/menu/Menu.h"

namespace {

const qenSkarnFlowHooks_t s_defaults = {
    .CreateGameMode = [] { qenSkarnGame::CreateGameMode(); },
    .Menu_InputEvent = Menu_InputEvent,
    .Menu_Tick = Menu_Tick,
    .Menu_Draw = Menu_Draw,
    .SendLevelInfo = [](qenSkarnLevelInfo* info,
                        int32_t node) { NetworkMessages().SendLevelInfo(info, node); },
    .SaveManagerInit = [] { SaveManager().Init(); },
    .BuildLocalCommands = [] { PlayerMgr()->BuildLocalCommands(); },
    // The players' views follow them at the end of each tic.
    .EndTickCommands = [] { PlayerMgr()->EndTickCommands(); },
    // The sticks are sampled again each frame: what they held last frame is gone.
    .ResetControllerSticks = [] { PlayerMgr()->ClearGamepadAxes(); },
    // The manager takes what it reads and leaves the event to the game state as well.
    .PlayerMgrInputEvent =
        [](const qenInputEvent_t& event) {
          PlayerMgr()->OnInputEvent(event);
          return false;
        },
    .NumLocalUsers = []() -> int32_t { return PlayerMgr()->GetNumLocalPlayers(); },
    .NumPlayersInUse = []() -> int32_t { return PlayerMgr()->GetNumPlayers(); },
    .AddLocalPlayerMessage =
        [](const char* text) {
          if (qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0)) {
            player->AddMessage(text, false);
          }
        },
    .SetSynthGain = Midi_SetGain,
};

}  // namespace

qenSkarnFlowHooks_t& FlowHooks() {
  static qenSkarnFlowHooks_t s_hooks = s_defaults;
  return s_hooks;
}

const qenSkarnFlowHooks_t& DefaultFlowHooks() { return s_defaults; }
