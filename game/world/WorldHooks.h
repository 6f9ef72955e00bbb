#pragma once
// What the world asks of the rooms above it: the player records' own handling of damage,
// landings and taunts, the views a sector link or a teleporter moves, the player manager,
// the achievements (kill and level-exit counts, unlocks), the local player's messages, the
// game modes' monster deaths and team flags and the network messages. The world knows a
// player only by its control part (BodyControl.h), whose fields it reads and writes
// itself; every entry is compiled with its owner's call at the game's composition root
// (game/WorldBindings.cpp), and tests may replace entries.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"

class qenSkarnAI;
class qenSkarnObject;
class qenSkarnBodyControl;
struct sector_s;

struct qenSkarnWorldHooks_t {
  // The player manager: the record of a player number (null outside the eight), of a
  // local user, whether a local user plays, its player number, and whether a record is
  // a local user's.
  qenSkarnBodyControl* (*player)(uint32_t id);
  qenSkarnBodyControl* (*localPlayer)(uint32_t localUser);
  bool (*localUserActive)(uint32_t localUser);
  uint8_t (*clientPlayerID)(uint32_t localUser);
  bool (*isLocalPlayer)(const qenSkarnBodyControl* player);
  // Whether a client's own machine judges its player's landings and sends the harm (a
  // client that sends its tics); the host judges those of a client that does not.
  bool (*sendsLandingHarm)(const qenSkarnBodyControl* player);

  // A player's body passed a sector link: the view heights move by dz and the view
  // follows. A teleporter moved it by the offset (world units): the eye height and the
  // view follow.
  void (*passedLink)(qenSkarnBodyControl* player, float dz);
  void (*playerTeleported)(qenSkarnBodyControl* player, const qenVec3& offset);
  // The player's own handling of damage, a landing and a kill taunt.
  void (*damage)(qenSkarnBodyControl* player, qenSkarnObject* source, int damageType, int amount,
                 uint32_t flags);
  void (*land)(qenSkarnBodyControl* player, sector_s* sector, int impact);
  void (*killTaunt)(qenSkarnBodyControl* player);

  // Achievements: a kill and a level exit told to the game's achievement state (when
  // there is one).
  void (*countKill)(qenSkarnObject* victim, qenSkarnObject* attacker);
  void (*levelExit)(bool secretExit);
  // An achievement unlocked for local user 0, and a message to the first local player.
  void (*unlockAchievement)(const char* name);
  void (*showPlayerMessage)(const char* text);

  // The live game mode told of a monster's death (its AI record) and its killer (may be
  // null): the cooperative mode counts it as a frag.
  void (*dudeKilled)(qenSkarnAI* dead, qenSkarnObject* killer);
  // The team mode's flag back at its base.
  void (*returnTeamFlag)(qenSkarnObject* flag);

  // Network messages: a sound of an object started and stopped, a sound of a monster's
  // mind (with the channel and flags it played on, its other sounds stopped first when
  // stopOthers), damage to a player.
  void (*sendPlaySound)(int netId, int soundId, int parameter);
  void (*sendStopSound)(int netId);
  void (*sendMonsterSound)(int netId, int soundId, int channel, bool stopOthers);
  void (*sendPlayerDamage)(uint32_t playerNum, int amount);
};

qenSkarnWorldHooks_t& WorldHooks();
const qenSkarnWorldHooks_t& DefaultWorldHooks();
