#pragma once
// What weapons, inventory and pickups reach on the floors above them: the weapon wheel of
// the HUD, the network messages of a pickup and the team mode's flags, bound at the game's
// composition root.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnObject;
class qenSkarnPlayer;

struct qenSkarnInventoryHooks_t {
  // The weapon-selection widget restarts its slide (forward: towards higher ids).
  void (*weaponSelectSlide)(qenSkarnPlayer* player, bool forward);
  // Pickup message and sound to the network.
  void (*sendPlayerMessage)(int32_t playerID, const char* text, bool flag);
  void (*sendPlayerSound)(qenSkarnPlayer* player, int32_t sound, int32_t netID);
  // A team flag (types 145-148) touched in the team mode.
  void (*touchFlag)(qenSkarnObject* flag, qenSkarnPlayer* player);
};
qenSkarnInventoryHooks_t& InventoryHooks();
const qenSkarnInventoryHooks_t& DefaultInventoryHooks();
