/*
 * Reads a player's view, weapons, powerups and ping into plain values for the HUD to draw. The
 * view functions go through PlayerView and cope with a player without one, while the slot
 * functions check the index, reset the output record and then fill it. When a slot function
 * returns false, the output is left untouched.
 */
#include "game/hudWidgets/HudPlayerState.h"

#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"
#include "game/view/Automap.h"
#include "game/view/Viewport.h"

namespace {

// The player's weapon object of an id, or null for one outside its weapons.
const qenSkarnWeaponObject* WeaponOf(const qenSkarnPlayer* player, int32_t weapon) {
  // The null test must come first, since the length is read from the player. The result points
  // into the player's own array, so use it before that array changes.
  if (player == nullptr || weapon < 0 || static_cast<uint32_t>(weapon) >= player->m_nWeapons.Length()) {
    return nullptr;
  }
  return &player->m_nWeapons[static_cast<uint32_t>(weapon)];
}

}  // namespace

void HudSetup2D(const qenSkarnPlayer* player, bool stretch, bool wide) {
  if (const qenSkarnViewport* view = PlayerView(player)) {
    qenSkarnViewport::Setup2D(view->GetRect(), stretch, wide);
  }
}

// All four values are written on either path, so the caller need not prepare rect.
void HudViewRect(const qenSkarnPlayer* player, int32_t rect[4]) {
  if (const qenSkarnViewport* view = PlayerView(player)) {
    for (int i = 0; i < 4; i++) {
      rect[i] = view->GetRect()[i];
    }
    return;
  }
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = qenPlatform::cApp->GetWindowWidth();
  rect[3] = qenPlatform::cApp->GetWindowHeight();
}

bool HudChaseCamera(const qenSkarnPlayer* player) {
  const qenSkarnViewport* view = PlayerView(player);
  return view != nullptr && view->m_bChaseCamera;
}

bool HudAutomapOpen(const qenSkarnPlayer* player) { return PlayerAutomapActive(player); }

// Unlike the view functions, this one needs a player that is not null.
int32_t HudWeaponSlotCount(const qenSkarnPlayer* player) { return static_cast<int32_t>(player->m_nWeapons.Length()); }

// The weapon's state and its ammunition count with the ammunition type's maximum.
bool HudWeaponSlot(const qenSkarnPlayer* player, int32_t slot, hudWeaponSlot_t& out) {
  const qenSkarnWeaponObject* weapon = WeaponOf(player, slot);
  if (weapon == nullptr) {
    return false;
  }
  out = hudWeaponSlot_t();
  // Both the count and the type's info are needed here, while the maximum depends on the info
  // alone. A weapon with a count but no info reports false and a maximum of 0.
  out.bHasAmmo = weapon->m_pAmmoCount != nullptr && weapon->m_pAmmoInfo != nullptr;
  out.count = weapon->AmmoCount();
  out.maximum = weapon->m_pAmmoInfo != nullptr ? weapon->m_pAmmoInfo->max : 0;
  out.state = weapon->m_nState;
  return true;
}

// The weapon's definition (its icon) and whether the player owns it.
bool HudWheelWeapon(const qenSkarnPlayer* player, int32_t id, hudWheelWeapon_t& out) {
  const qenSkarnWeaponObject* weapon = WeaponOf(player, id);
  if (weapon == nullptr) {
    return false;
  }
  out = hudWheelWeapon_t();
  out.bDefined = weapon->m_pWeaponInfo != nullptr;
  out.bOwned = weapon->m_bOwned;
  // A weapon without a definition still returns true, with tileIcon left at -1 and iconOffset at
  // 0, so callers tell the cases apart by bDefined.
  if (weapon->m_pWeaponInfo != nullptr) {
    out.tileIcon = weapon->m_pWeaponInfo->tileIcon;
    out.iconOffset = weapon->m_pWeaponInfo->iconOffset;
  }
  return true;
}

int32_t HudInventoryCount(const qenSkarnPlayer* player) { return static_cast<int32_t>(player->m_powerups.Length()); }

// The slot's power with its definition's portability, maximum and icon.
bool HudInventoryEntry(const qenSkarnPlayer* player, int32_t index, hudInventoryEntry_t& out) {
  // The index is checked before the entry is read: with 3 powerups, 0 to 2 pass and 3 stops here.
  // An entry whose power is 0 still counts as found.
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
}

// The session's ping list by player number (zeros outside a network game).
int32_t HudPing(int32_t playerNum) {
  // The number indexes the ping table directly, so the range test has to come before the lookup.
  if (playerNum < 0 || playerNum >= qenNetworkSession::MAX_PLAYERS) {
    return 0;
  }
  return qenNetwork::Session().GetPingTable()[playerNum];
}
