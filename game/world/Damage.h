#pragma once
// What damage and death reach in other parts: the player record's damage, fatality and
// kill taunt, the AI's damage notice and death, the achievements' kill count, and the
// gib spray and respawn scheduling of a dying actor. Every default is the real call;
// they stay entries so that tests of death can record them.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnAI;
class qenSkarnObject;
class qenSkarnPlayer;

struct qenSkarnDamageHooks_t {
  // The body's damage, after the damage shift, handed to its player record (flags: the
  // host's player flags when a client replays a snapshot, else 0).
  void (*playerDamage)(qenSkarnPlayer* player, qenSkarnObject* attacker, int damageType, int amount,
                       uint32_t flags);
  // A player whose body is at health 0 still takes damage while in a fatality.
  bool (*playerInFatality)(const qenSkarnPlayer* player);
  void (*playKillTaunt)(qenSkarnPlayer* player);
  void (*aiDamage)(qenSkarnAI* ai, qenSkarnObject* attacker, int damageType, int amount);
  // The AI leaves its current state at its body's death.
  void (*aiDeath)(qenSkarnAI* ai);
  void (*countKill)(qenSkarnObject* victim, qenSkarnObject* attacker, int damageType);
  // The flesh of an actor blown apart: its gib parts and four skarn sprays.
  void (*gibBody)(qenSkarnObject* object);
  void (*scheduleRespawn)(qenSkarnObject* object);
};
qenSkarnDamageHooks_t& DamageHooks();
const qenSkarnDamageHooks_t& DefaultDamageHooks();
