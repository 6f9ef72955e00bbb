#pragma once
// What weapons, inventory and pickups reach in other parts: the player's HUD messages and
// weapon wheel, powerups, the network messages of a pickup, respawn scheduling, the actor
// factory's sprite spawn and the team mode's flags. Each is one named entry whose default
// is the real call; tests record them.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"

class qenSkarnObject;
class qenSkarnPlayer;
struct sprite_s;

struct qenSkarnInventoryHooks_t {
  // A HUD message for the player.
  void (*addMessage)(qenSkarnPlayer* player, const char* text);
  // The weapon-selection widget restarts its slide (forward: towards higher ids).
  void (*weaponSelectSlide)(qenSkarnPlayer* player, bool forward);
  // Gives powerup power; true when taken.
  bool (*givePowerup)(qenSkarnPlayer* player, int32_t type, int32_t power);
  // Pickup message and sound to the network.
  void (*sendPlayerMessage)(int32_t playerID, const char* text, bool flag);
  void (*sendPlayerSound)(qenSkarnPlayer* player, int32_t sound, int32_t netID);
  // The respawn decision of a taken item: true when it stays or waits as a marker.
  bool (*scheduleRespawn)(qenSkarnObject* item);
  // A new sprite of the status list at a world position in (or, without one, found for)
  // a sector; null when no sector holds the point.
  sprite_s* (*spawnSprite)(int32_t sector, const qenVec3& position, int32_t status);
  // A team flag (types 145-148) touched in the team mode.
  void (*touchFlag)(qenSkarnObject* flag, qenSkarnPlayer* player);
};
qenSkarnInventoryHooks_t& InventoryHooks();
const qenSkarnInventoryHooks_t& DefaultInventoryHooks();
