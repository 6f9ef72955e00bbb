#pragma once
// What the world asks of the rooms above it: the player records whose bodies it moves,
// damages and teleports (and their views), the player manager, the achievements' kill
// and level-exit counts, the game modes' monster deaths and team flags and the network
// messages. The world knows a player
// only by pointer; every entry is compiled with its owner's call at the game's
// composition root (game/WorldBindings.cpp), and tests may replace entries.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"

class qenSkarnAI;
class qenSkarnObject;
class qenSkarnPlayer;
struct sector_s;

struct qenSkarnWorldHooks_t {
  // The player manager: the record of a player number (null outside the eight), of a
  // local user, whether a local user plays, its player number, and whether a record is
  // a local user's.
  qenSkarnPlayer* (*player)(uint32_t id);
  qenSkarnPlayer* (*localPlayer)(uint32_t localUser);
  bool (*localUserActive)(uint32_t localUser);
  uint8_t (*clientPlayerID)(uint32_t localUser);
  bool (*isLocalPlayer)(const qenSkarnPlayer* player);

  // A player record: its body (null without one), whether it is in the game, its number.
  qenSkarnObject* (*body)(const qenSkarnPlayer* player);
  bool (*active)(const qenSkarnPlayer* player);
  int32_t (*number)(const qenSkarnPlayer* player);
  // The body leaves the record (a player who left the game).
  void (*unlinkBody)(qenSkarnPlayer* player);
  // The level moved the body: the count raised; and whether this tic's frame moved it.
  void (*countTeleport)(qenSkarnPlayer* player);
  bool (*teleported)(const qenSkarnPlayer* player);
  // Shaking and quaking of the view, added to; the idle count cleared.
  void (*addShake)(qenSkarnPlayer* player, float amount);
  void (*addQuake)(qenSkarnPlayer* player, float amount);
  void (*resetIdle)(qenSkarnPlayer* player);
  // Flying, no-clip, the kneeling state, the jump held through a sector link and the
  // falling scream.
  bool (*flies)(const qenSkarnPlayer* player);
  bool (*noClip)(const qenSkarnPlayer* player);
  bool (*inFatality)(const qenSkarnPlayer* player);
  bool (*jumpLatched)(const qenSkarnPlayer* player);
  void (*latchJump)(qenSkarnPlayer* player);
  bool (*screaming)(const qenSkarnPlayer* player);
  void (*setScreaming)(qenSkarnPlayer* player, bool screaming);
  // The jump button of this tic's command.
  bool (*jumpPressed)(const qenSkarnPlayer* player);
  // A player's body passed a sector link: the view heights move by dz and the view
  // follows. A teleporter moved it by the offset (world units): the eye height and the
  // view follow.
  void (*passedLink)(qenSkarnPlayer* player, float dz);
  void (*playerTeleported)(qenSkarnPlayer* player, const qenVec3& offset);
  // The player's own handling of damage, a landing and a kill taunt.
  void (*damage)(qenSkarnPlayer* player, qenSkarnObject* source, int damageType, int amount, uint32_t flags);
  void (*land)(qenSkarnPlayer* player, sector_s* sector, int impact);
  void (*killTaunt)(qenSkarnPlayer* player);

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

  // Network messages: a sound of an object started and stopped, damage to a player.
  void (*sendPlaySound)(int netId, int soundId, int parameter);
  void (*sendStopSound)(int netId);
  void (*sendPlayerDamage)(uint32_t playerNum, int amount);
};

qenSkarnWorldHooks_t& WorldHooks();
const qenSkarnWorldHooks_t& DefaultWorldHooks();
