#include "game/hudWidgets/HudHooks.h"

#include "engine/platform/PlatformApp.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/flow/Network.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/player/GameCommands.h"
#include "game/player/Player.h"
#include "game/view/Viewport.h"

namespace {

// The player's view for its 2D set-up, rectangle and chase camera (the whole window while
// a player has none); until their owners exist: the view's automap entry, no ammunition,
// no definition values, no team scores.
const qenSkarnHudHooks_t s_defaults = {
    /*setup2D*/
    [](qenSkarnPlayer* player, bool stretch, bool wide) {
      if (player != nullptr && player->m_pView != nullptr) {
        qenSkarnViewport::Setup2D(player->m_pView->GetRect(), stretch, wide);
      }
    },
    /*viewRect*/
    [](qenSkarnPlayer* player, int32_t rect[4]) {
      if (player != nullptr && player->m_pView != nullptr) {
        for (int i = 0; i < 4; i++) {
          rect[i] = player->m_pView->GetRect()[i];
        }
        return;
      }
      rect[0] = 0;
      rect[1] = 0;
      rect[2] = qenPlatform::cApp->GetWindowWidth();
      rect[3] = qenPlatform::cApp->GetWindowHeight();
    },
    /*chaseCamera*/
    [](qenSkarnPlayer* player) { return player != nullptr && player->m_pView != nullptr && player->m_pView->m_bChaseCamera; },
    // The view's entry for the automap until the automap exists.
    /*automapOpen*/ [](qenSkarnPlayer* player) { return ViewportHooks().automapActive(player); },
    /*weaponSlotCount*/
    [](qenSkarnPlayer* player) { return static_cast<int32_t>(player->m_nWeapons.Length()); },
    // The weapon records carry no ammunition yet.
    /*weaponSlot*/ [](qenSkarnPlayer*, int32_t, hudWeaponSlot_t&) { return false; },
    /*inventoryCount*/
    [](qenSkarnPlayer* player) { return static_cast<int32_t>(player->m_powerups.Length()); },
    // The slot's power with its definition's portability, maximum and icon.
    /*inventoryEntry*/
    [](qenSkarnPlayer* player, int32_t index, hudInventoryEntry_t& out) {
      if (index < 0 || static_cast<uint32_t>(index) >= player->m_powerups.Length() ||
          player->m_powerups[static_cast<uint32_t>(index)].pInfo == nullptr) {
        return false;
      }
      const playerPowerup_s& entry = player->m_powerups[static_cast<uint32_t>(index)];
      out = hudInventoryEntry_t();
      out.bPortable = entry.pInfo->isPortable;
      out.maxPower = entry.pInfo->maxPower;
      out.icon = entry.pInfo->inventoryIcon;
      out.amount = entry.power;
      return true;
    },
    /*teamScores*/ GetTeamScores,
    // No weapon definitions yet.
    /*wheelWeapon*/ [](qenSkarnPlayer*, int32_t, hudWheelWeapon_t&) { return false; },
    // The network layer's ping list comes with the network sessions.
    /*ping*/ [](int32_t) { return 0; },
    // The widget's player number is the cheat table's local user (0 in a single-player
    // game, the only game where cheats work).
    /*tryCheatCode*/ [](const char* text, int32_t playerNum) { return TryCheatCode(text, playerNum); },
    /*sendLobbyMessage*/
    [](const char* text, uint32_t length) {
      return qen::cSocialLobby != nullptr && qen::cSocialLobby->SendLobbyMessage(text, length);
    },
    /*sendChatMessage*/
    [](int32_t playerNum, const char* text, uint32_t length) {
      NetworkMessages().SendChatMessage(static_cast<uint32_t>(playerNum), text, length);
    },
};

}  // namespace

qenSkarnHudHooks_t& HudHooks() {
  static qenSkarnHudHooks_t s_hooks = s_defaults;
  return s_hooks;
}

const qenSkarnHudHooks_t& DefaultHudHooks() { return s_defaults; }
