#pragma once
// What the definition tables ask of the rooms above them: the player records that size
// their ammo, powerup and weapon tables when the definitions load, and the objects whose
// effect sprites a drawn sprite shows. The entries are compiled with their owners' calls
// at the game's composition root (game/DefinitionBindings.cpp); tests may replace them.
// Game thread only.

#include <cstdint>

#include "engine/common/Stack.h"
#include "engine/math/Vector.h"

class qenPlayerPowerups;
class qenSkarnObject;
struct sector_s;
struct skarnActorInfo_s;
struct sprite_s;

struct qenSkarnDefinitionHooks_t {
  // After a load of the table: every player's ammo counts (count, all 0), powerups (one
  // per id up to highest, each with its definition, none active) and weapon slots (count).
  void (*ammoLoaded)(int32_t count);
  void (*powerupsLoaded)(const qenPlayerPowerups& table, int32_t highest);
  void (*weaponsLoaded)(int32_t count);
  // What the effect sprites read of a drawn sprite's object.
  bool (*effectsDisabled)(const qenSkarnObject* object);
  bool (*smokes)(const qenSkarnObject* object);
  const skarnActorInfo_s* (*actorInfo)(const qenSkarnObject* object);
  const qenVec3& (*velocity)(const qenSkarnObject* object);
  // The effect sprites of the object's player (nothing when it is no player's body).
  void (*addPlayerEffects)(qenSkarnObject* object, const qenVec3& position, qenStack<sprite_s>& stack,
                           sprite_s& source, sector_s* sector);
};

qenSkarnDefinitionHooks_t& DefinitionHooks();
const qenSkarnDefinitionHooks_t& DefaultDefinitionHooks();
