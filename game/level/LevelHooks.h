#pragma once
// Calls from the level into services of other parts of the game: art tiles, the play
// loop's tic counter, and whether this side is authoritative (HasAuthority: no demo plays
// back, offline or hosting). Tests replace them to steer the calls. Game thread only.
//
// The level keeps the object pool and the sprites' object pointers, but what an object
// is and does belongs to the world above it, and the players above that: the level
// reaches them through qenSkarnLevelObjectHooks_t, whose entries are compiled with their
// owners' calls at the game's composition root (game/LevelBindings.cpp).

#include <cstdint>

class qenSkarnObject;
class qenSkarnPlayer;
struct skarnActorInfo_s;
struct sprite_s;


// What the level reads of an art tile.
struct levelArtTile_t {
  int16_t width;
  int16_t height;
  int8_t xOffset;
  int8_t yOffset;
  uint8_t widthBits;   // log2 of the width rounded up (panning steps)
  uint8_t heightBits;
};

struct qenSkarnLevelHooks_t {
  // The art tile of picnum without animation; false when there is none.
  bool (*getArtTile)(int picnum, levelArtTile_t& tile);
  // The play loop's tic counter.
  int32_t (*playLoopTic)();
  // True on the authoritative side: no demo plays back and the game is offline or
  // hosting.
  bool (*isAuthoritative)();
};

qenSkarnLevelHooks_t& LevelHooks();
const qenSkarnLevelHooks_t& DefaultLevelHooks();

struct qenSkarnLevelObjectHooks_t {
  // A new object for the pool, and one destroyed (a network id it still holds reported
  // and given back first).
  qenSkarnObject* (*newObject)();
  void (*destroyObject)(qenSkarnObject* object);
  // The object of a sprite made ready for it (Init without an owner).
  void (*initObject)(qenSkarnObject* object, sprite_s* sprite);
  // A deleted sprite's object lets go of its AI record (the level's kill tally loses it
  // while it lives) and of its network id.
  void (*releaseObject)(qenSkarnObject* object);
  // Every AI record back to the free list (before the level's objects go).
  void (*freeAllAI)();
  // What the level reads and changes of an object.
  sprite_s* (*spriteOwner)(const qenSkarnObject* object);
  const skarnActorInfo_s* (*actorInfo)(const qenSkarnObject* object);
  qenSkarnPlayer* (*player)(const qenSkarnObject* object);
  int32_t (*playerNumber)(const qenSkarnPlayer* player);
  float (*originZ)(const qenSkarnObject* object);
  void (*setOriginZ)(qenSkarnObject* object, float z);
  bool (*isPost)(const qenSkarnObject* object);      // a status change or deletion is pending
  bool (*isSwimming)(const qenSkarnObject* object);
  void (*setFalling)(qenSkarnObject* object);
  // The level information's marks: its kill was counted, and never to be taken off.
  bool (*killCounted)(const qenSkarnObject* object);
  void (*setKillCounted)(qenSkarnObject* object, bool counted);
  bool (*killExempt)(const qenSkarnObject* object);
  // An item of that type dropped where the object is.
  void (*dropItem)(qenSkarnObject* object, int type);
  // The object's sounds stopped, then sound id started (sent to the clients too).
  void (*restartSound)(qenSkarnObject* object, int soundId);
  // The player record of id (null outside the eight), and a body given to it.
  qenSkarnPlayer* (*playerRecord)(uint32_t id);
  void (*linkPlayerBody)(qenSkarnPlayer* player, qenSkarnObject* body);
  // The version of the save being read: its three parts, and the combined number.
  uint32_t (*saveVersion)(int32_t& major, int32_t& minor, int32_t& build);
};

qenSkarnLevelObjectHooks_t& LevelObjectHooks();
const qenSkarnLevelObjectHooks_t& DefaultLevelObjectHooks();
