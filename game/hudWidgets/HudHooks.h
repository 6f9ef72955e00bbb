#pragma once
// What the HUD reads of parts of the game built alongside it: the player's view (its 2D
// set-up over the view rectangle, the chase camera), the player's automap, the values of
// its weapon slots and inventory definitions, the team scores, and where a chat line
// goes. Each is one
// named entry; the view's and the automap's owners put their real calls here, and tests
// put recorders.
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

struct qenSkarnHudHooks_t {
  // The player's 2D view over its view rectangle: 320 x 240 units (wider with `wide`),
  // y down, and with `stretch` the status-bar scaling (y x 1.2 - 48).
  void (*setup2D)(qenSkarnPlayer* player, bool stretch, bool wide);
  // The player's view rectangle: x, y, width, height in window pixels, y counted from the
  // bottom.
  void (*viewRect)(qenSkarnPlayer* player, int32_t rect[4]);
  // The chase camera of the player's view is on.
  bool (*chaseCamera)(qenSkarnPlayer* player);
  // The player's automap is open.
  bool (*automapOpen)(qenSkarnPlayer* player);
  // The player's weapon slots: how many, and slot n (false for one outside them).
  int32_t (*weaponSlotCount)(qenSkarnPlayer* player);
  bool (*weaponSlot)(qenSkarnPlayer* player, int32_t slot, hudWeaponSlot_t& out);
  // The player's inventory entries: how many, and entry n (false for one outside them or
  // without a definition).
  int32_t (*inventoryCount)(qenSkarnPlayer* player);
  bool (*inventoryEntry)(qenSkarnPlayer* player, int32_t index, hudInventoryEntry_t& out);
  // The current game mode's team scores and their flash timers, blue then red.
  void (*teamScores)(int32_t scores[2], int32_t timers[2]);
  // Weapon n of the player for the weapon wheel (false for one outside its weapons).
  bool (*wheelWeapon)(qenSkarnPlayer* player, int32_t weapon, hudWheelWeapon_t& out);
  // The ping of a player number in a network game (0 outside one).
  int32_t (*ping)(int32_t playerNum);
  // The chat line's sending: the cheat table (true when the text was a cheat; every call
  // sets g_bChatLineClosed), the social lobby's chat (false without a lobby), and the
  // game's chat message to the host in a network game.
  bool (*tryCheatCode)(const char* text, int32_t playerNum);
  bool (*sendLobbyMessage)(const char* text, uint32_t length);
  void (*sendChatMessage)(int32_t playerNum, const char* text, uint32_t length);
};

qenSkarnHudHooks_t& HudHooks();
const qenSkarnHudHooks_t& DefaultHudHooks();
