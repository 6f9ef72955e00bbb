#include "game/gameMode/ModePlayerHooks.h"

#include "game/player/Achievements.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"

namespace {

const qenSkarnModePlayerHooks_t s_defaults = {
    // Until the player manager connects players, the first one plays.
    /*IsConnected*/ [](int32_t id) { return id == 0; },
    /*Think*/
    [](int32_t id) {
      if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id))) {
        player->Think();
      }
    },
    /*ResetForNewGame*/ [](int32_t) {},
    /*SetupSpawn*/ [](int32_t) {},
    /*Reset*/ [](int32_t) {},
    /*SetLevelState*/ [](int32_t, int32_t) {},
    /*GetFrags*/ [](int32_t id) -> int32_t { return PlayerMgr()->GetPlayer(static_cast<uint32_t>(id))->m_nFrags; },
    /*SetFrags*/ [](int32_t id, int32_t frags) { PlayerMgr()->GetPlayer(static_cast<uint32_t>(id))->m_nFrags = frags; },
    // In the level: its view follows it at the end of each tic.
    /*SetPlayerActiveInGame*/
    [](int32_t id) { PlayerMgr()->SetPlayerActiveInGame(static_cast<uint32_t>(id)); },
    /*LocalPlayerId*/ []() -> int32_t { return 0; },
    /*OnLevelExit*/
    [](int32_t exit) {
      if (qenSkarnGame::g_pAchievementState != nullptr) {
        qenSkarnGame::g_pAchievementState->OnLevelExit(exit != 0);
      }
    },
};

}  // namespace

qenSkarnModePlayerHooks_t& ModePlayerHooks() {
  static qenSkarnModePlayerHooks_t s_hooks = s_defaults;
  return s_hooks;
}

const qenSkarnModePlayerHooks_t& DefaultModePlayerHooks() { return s_defaults; }
