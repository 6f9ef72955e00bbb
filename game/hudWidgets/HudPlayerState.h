#pragma once
// What the HUD reads of the player it draws for, all of it on the floors below the HUD:
// the player's view (its 2D set-up over the view rectangle, the chase camera), its
// automap, its weapon slots and inventory entries with their definitions' values, and
// the network session's ping of a player number.
//
// Threading: game thread.

#include <cstdint>

class qenSkarnPlayer;

// A weapon slot as the status bars show it.
struct hudWeaponSlot_t {
  bool bHasAmmo = false;  // the slot refers to an ammunition count
  int32_t count = 0;      // that count
  int32_t maximum = 0;    // the maximum of its ammunition type
  int32_t state = 0;      // 1 raised, 2 lowered, 5 holstered
};

// An inventory entry with its definition's values.
struct hudInventoryEntry_t {
  bool bPortable = false;
  int32_t maxPower = 0;
  int32_t icon = -1;  // tile, below 0 for none
  int32_t amount = 0;
};

// A weapon as the weapon wheel shows it.
struct hudWheelWeapon_t {
  bool bDefined = false;  // its definition exists
  bool bOwned = false;    // the player has it
  int32_t tileIcon = -1;
  float iconOffset = 0.0f;
};

// The player's 2D view over its view rectangle: 320 x 240 units (wider with `wide`), y
// down, and with `stretch` the status-bar scaling (y x 1.2 - 48); nothing for a player
// without a view.
void HudSetup2D(const qenSkarnPlayer* player, bool stretch, bool wide);
// The player's view rectangle: x, y, width, height in window pixels, y counted from the
// bottom; the whole window for a player without a view.
void HudViewRect(const qenSkarnPlayer* player, int32_t rect[4]);
// The chase camera of the player's view is on.
bool HudChaseCamera(const qenSkarnPlayer* player);
// The player's automap is open.
bool HudAutomapOpen(const qenSkarnPlayer* player);
// The player's weapon slots: how many, and slot n (false for one outside them).
int32_t HudWeaponSlotCount(const qenSkarnPlayer* player);
bool HudWeaponSlot(const qenSkarnPlayer* player, int32_t slot, hudWeaponSlot_t& out);
// Weapon n of the player for the weapon wheel (false for one outside its weapons).
bool HudWheelWeapon(const qenSkarnPlayer* player, int32_t weapon, hudWheelWeapon_t& out);
// The player's inventory entries: how many, and entry n (false for one outside them or
// without a definition).
int32_t HudInventoryCount(const qenSkarnPlayer* player);
bool HudInventoryEntry(const qenSkarnPlayer* player, int32_t index, hudInventoryEntry_t& out);
// The ping of a player number in a network game (0 outside one or for a number outside
// the session's players).
int32_t HudPing(int32_t playerNum);
