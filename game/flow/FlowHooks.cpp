#include "game/flow/FlowHooks.h"

#include "game/flow/Network.h"
#include "game/flow/SaveManager.h"
#include "game/gameMode/GameMode.h"
#include "game/hudWidgets/Hud.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"

#include "game/menu/Menu.h"

namespace {

const qenSkarnFlowHooks_t s_defaults = {
    /*CreateGameMode*/ [] { qenSkarnGame::CreateGameMode(); },
    /*Menu_InputEvent*/ Menu_InputEvent,
    /*Menu_Tick*/ Menu_Tick,
    /*Menu_Draw*/ Menu_Draw,
    /*HudLocalInit*/ [] { Hud().Init(); },
    /*CreateNetInterface*/ CreateSkarnNetInterface,
    /*SendLevelInfo*/ [](qenSkarnLevelInfo* info, int32_t node) { NetworkMessages().SendLevelInfo(info, node); },
    /*SaveManagerInit*/ [] { SaveManager().Init(); },
    /*BuildLocalCommands*/ [] { PlayerMgr()->BuildLocalCommands(); },
    // The players' views follow them at the end of each tic.
    /*EndTickCommands*/ [] { PlayerMgr()->EndTickCommands(); },
    /*ResetControllerSticks*/ [] {},
    // The manager takes what it reads and leaves the event to the game state as well.
    /*PlayerMgrInputEvent*/
    [](const qenInputEvent_t& event) {
      PlayerMgr()->OnInputEvent(event);
      return false;
    },
    /*InitLocalPlayers*/ [](int32_t count) { PlayerMgr()->InitLocalPlayers(count); },
    // Until the player manager counts them, every local user keeps its options file.
    /*NumLocalUsers*/ []() -> int32_t { return 8; },
    /*NumPlayersInUse*/ []() -> int32_t { return 1; },
    /*IsDemoPlayback*/ [] { return false; },
    /*AddLocalPlayerMessage*/
    [](const char* text) {
      if (qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0)) {
        player->AddMessage(text, false);
      }
    },
    /*SetSynthGain*/ [](float) {},
};

}  // namespace

qenSkarnFlowHooks_t& FlowHooks() {
  static qenSkarnFlowHooks_t s_hooks = s_defaults;
  return s_hooks;
}

const qenSkarnFlowHooks_t& DefaultFlowHooks() { return s_defaults; }
