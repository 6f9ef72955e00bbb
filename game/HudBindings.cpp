// The HUD's calls into the rooms around it, compiled with their owners: the player records,
// their views and weapons, the team mode's scores, the network session and the chat line.

#include "game/hudWidgets/HudHooks.h"

#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/PlatformApp.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/flow/Network.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/player/GameCommands.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"
#include "game/view/Viewport.h"
#include "game/core/GameSettings.h"

namespace {

// The player's weapon object of an id, or null for one outside its weapons.
const qenSkarnWeaponObject* WeaponOf(const qenSkarnPlayer* player, int32_t weapon) {
  if (player == nullptr || weapon < 0 || static_cast<uint32_t>(weapon) >= player->m_nWeapons.Length()) {
    return nullptr;
  }
  return &player->m_nWeapons[static_cast<uint32_t>(weapon)];
}

// The player's view for its 2D set-up, rectangle and chase camera (the whole window while
// a player has none), its automap, weapons and inventory, the team mode's scores and the
// network session's ping list.
const qenSkarnHudHooks_t s_defaults = {
    .setup2D =
        [](qenSkarnPlayer* player, bool stretch, bool wide) {
          if (player != nullptr && player->m_pView != nullptr) {
            qenSkarnViewport::Setup2D(player->m_pView->GetRect(), stretch, wide);
          }
        },
    .viewRect =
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
    .chaseCamera =
        [](qenSkarnPlayer* player) {
          return player != nullptr && player->m_pView != nullptr && player->m_pView->m_bChaseCamera;
        },
    .automapOpen = [](qenSkarnPlayer* player) { return ViewportHooks().automapActive(player); },
    .weaponSlotCount =
        [](qenSkarnPlayer* player) { return static_cast<int32_t>(player->m_nWeapons.Length()); },
    // The weapon's state and its ammunition count with the ammunition type's maximum.
    .weaponSlot =
        [](qenSkarnPlayer* player, int32_t slot, hudWeaponSlot_t& out) {
          const qenSkarnWeaponObject* weapon = WeaponOf(player, slot);
          if (weapon == nullptr) {
            return false;
          }
          out = hudWeaponSlot_t();
          out.bHasAmmo = weapon->m_pAmmoCount != nullptr && weapon->m_pAmmoInfo != nullptr;
          out.count = weapon->AmmoCount();
          out.maximum = weapon->m_pAmmoInfo != nullptr ? weapon->m_pAmmoInfo->max : 0;
          out.state = weapon->m_nState;
          return true;
        },
    .inventoryCount =
        [](qenSkarnPlayer* player) { return static_cast<int32_t>(player->m_powerups.Length()); },
    // The slot's power with its definition's portability, maximum and icon.
    .inventoryEntry =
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
    .teamScores = GetTeamScores,
    // The weapon's definition (its icon) and whether the player owns it.
    .wheelWeapon =
        [](qenSkarnPlayer* player, int32_t id, hudWheelWeapon_t& out) {
          const qenSkarnWeaponObject* weapon = WeaponOf(player, id);
          if (weapon == nullptr) {
            return false;
          }
          out = hudWheelWeapon_t();
          out.bDefined = weapon->m_pWeaponInfo != nullptr;
          out.bOwned = weapon->m_bOwned;
          if (weapon->m_pWeaponInfo != nullptr) {
            out.tileIcon = weapon->m_pWeaponInfo->tileIcon;
            out.iconOffset = weapon->m_pWeaponInfo->iconOffset;
          }
          return true;
        },
    // The session's ping list by player number (zeros outside a network game).
    .ping = [](int32_t playerNum) -> int32_t {
      if (playerNum < 0 || playerNum >= qenNetworkSession::MAX_PLAYERS) {
        return 0;
      }
      return qenNetwork::Session().GetPingTable()[playerNum];
    },
    // The widget's player number is the cheat table's local user (0 in a single-player
    // game, the only game where cheats work).
    .tryCheatCode = [](const char* text, int32_t playerNum) { return TryCheatCode(text, playerNum); },
    .sendLobbyMessage =
        [](const char* text, uint32_t length) {
          return qen::cSocialLobby != nullptr && qen::cSocialLobby->SendLobbyMessage(text, length);
        },
    .sendChatMessage =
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
