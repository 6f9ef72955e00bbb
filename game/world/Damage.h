#pragma once
// What damage and death reach in other parts of the world: the AI's damage notice and
// death, and the gib spray and respawn scheduling of a dying actor (the player records
// and the achievements above the world are reached through WorldHooks). Every default
// is the real call; they stay entries so that tests of death can record them.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnAI;
class qenSkarnObject;

struct qenSkarnDamageHooks_t {
  void (*aiDamage)(qenSkarnAI* ai, qenSkarnObject* attacker, int damageType, int amount);
  // The AI leaves its current state at its body's death.
  void (*aiDeath)(qenSkarnAI* ai);
  // The flesh of an actor blown apart: its gib parts and four skarn sprays.
  void (*gibBody)(qenSkarnObject* object);
  void (*scheduleRespawn)(qenSkarnObject* object);
};
qenSkarnDamageHooks_t& DamageHooks();
const qenSkarnDamageHooks_t& DefaultDamageHooks();
