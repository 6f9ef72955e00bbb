#pragma once
// What the definition tables ask of the rooms above them: the player records that size
// their ammo, powerup and weapon tables when the definitions load. The entries are compiled with their owners' calls
// at the game's composition root (game/DefinitionBindings.cpp); tests may replace them.
// Game thread only.

#include <cstdint>

class qenPlayerPowerups;

struct qenSkarnDefinitionHooks_t {
  // After a load of the table: every player's ammo counts (count, all 0), powerups (one
  // per id up to highest, each with its definition, none active) and weapon slots (count).
  void (*ammoLoaded)(int32_t count);
  void (*powerupsLoaded)(const qenPlayerPowerups& table, int32_t highest);
  void (*weaponsLoaded)(int32_t count);
};

qenSkarnDefinitionHooks_t& DefinitionHooks();
const qenSkarnDefinitionHooks_t& DefaultDefinitionHooks();
