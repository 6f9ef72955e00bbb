/*
 * Builds the default hook table from captureless lambdas that forward to the player manager, the
 * player records and the achievement state. ModePlayerHooks() hands out a changeable copy of it,
 * while DefaultModePlayerHooks() gives the untouched original, from which a replaced entry can be
 * restored. The entries that use a record check it for null first, so a bad number changes
 * nothing.
 */
#include "game/gameMode/ModePlayerHooks.h"

#include "game/core/GameSettings.h"

#include "game/player/Achievements.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"

namespace {

constexpr int32_t LEVEL_STATE_RESET = 1;

// The record of player id; null (with the manager's warning) outside 0-7.
qenSkarnPlayer* Player(int32_t id) { return PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); }

// Designated initialisers have to follow the order in which the struct declares its members, so a
// new hook goes at the same place in both.
const qenSkarnModePlayerHooks_t s_defaults = {
    // A player is connected while its record is in use (a local user or a network peer).
    .IsConnected =
        [](int32_t id) {
          // The range is tested before the manager is asked, so id -1 or MAX_PLAYERS reads as not
          // connected without a warning.
          const qenSkarnPlayer* player = id >= 0 && id < qenSkarnGame::MAX_PLAYERS ? Player(id) : nullptr;
          return player != nullptr && player->m_bActive;
        },
    .Think =
        [](int32_t id) {
          if (qenSkarnPlayer* player = Player(id)) {
            player->Think();
          }
        },
    .ResetForNewGame =
        [](int32_t id) {
          if (qenSkarnPlayer* player = Player(id)) {
            player->ResetForNewGame();
          }
        },
    .SetupSpawn =
        [](int32_t id) {
          if (qenSkarnPlayer* player = Player(id)) {
            player->SetupSpawn();
          }
        },
    .Reset =
        [](int32_t id) {
          if (qenSkarnPlayer* player = Player(id)) {
            player->Reset();
            // Set after Reset(), so nothing Reset() writes to the record can replace this state.
            player->m_nPlayerState = LEVEL_STATE_RESET;
          }
        },
    .SetLevelState =
        [](int32_t id, int32_t state) {
          if (qenSkarnPlayer* player = Player(id)) {
            player->m_nPlayerState = state;
          }
        },
    .GetFrags = [](int32_t id) -> int32_t {
      const qenSkarnPlayer* player = Player(id);
      return player != nullptr ? player->m_nFrags : 0;
    },
    .SetFrags =
        [](int32_t id, int32_t frags) {
          if (qenSkarnPlayer* player = Player(id)) {
            player->m_nFrags = frags;
          }
        },
    // In the level: its view follows it at the end of each tic.
    .SetPlayerActiveInGame =
        [](int32_t id) { PlayerMgr()->SetPlayerActiveInGame(static_cast<uint32_t>(id)); },
    .LocalPlayerId = []() -> int32_t { return PlayerMgr()->GetClientPlayerID(0); },
    .OnLevelExit =
        [](int32_t exit) {
          // With no achievement state the exit goes unreported.
          if (qenSkarnGame::g_pAchievementState != nullptr) {
            qenSkarnGame::g_pAchievementState->OnLevelExit(exit != 0);
          }
        },
};

}  // namespace

qenSkarnModePlayerHooks_t& ModePlayerHooks() {
  // Copied from the defaults on the first call only; a replaced entry stays until someone writes
  // it back.
  static qenSkarnModePlayerHooks_t s_hooks = s_defaults;
  return s_hooks;
}

const qenSkarnModePlayerHooks_t& DefaultModePlayerHooks() { return s_defaults; }
