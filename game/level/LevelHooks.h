#pragma once
// The level keeps the object pool and the sprites' object pointers, but what an object
// is and does belongs to the world above it, and the players above that: the level
// reaches them through qenSkarnLevelObjectHooks_t, whose entries are compiled with their
// owners' calls at the game's composition root (game/LevelBindings.cpp). Game thread only.

#include <cstdint>

class qenSkarnObject;
class qenSkarnPlayer;
struct sprite_s;

struct qenSkarnLevelObjectHooks_t {
  // A new object for the pool, and one destroyed (a network id it still holds reported
  // and given back first).
  qenSkarnObject* (*newObject)();
  void (*destroyObject)(qenSkarnObject* object);
  // The object of a sprite made ready for it (Init without an owner); true when the
  // sprite's type has an actor definition.
  bool (*initObject)(qenSkarnObject* object, sprite_s* sprite);
  // A deleted sprite's object lets go of its AI record (the level's kill tally loses it
  // while it lives) and of its network id.
  void (*releaseObject)(qenSkarnObject* object);
  // Every AI record back to the free list (before the level's objects go).
  void (*freeAllAI)();
  // A sprite's shape bits, clip distance or object changed: the sprite grid files it again.
  void (*movedSprite)(int sprite);
  // An item of that type dropped where the object is.
  void (*dropItem)(qenSkarnObject* object, int type);
  // The player record of id (null outside the eight), and a body given to it.
  qenSkarnPlayer* (*playerRecord)(uint32_t id);
  void (*linkPlayerBody)(qenSkarnPlayer* player, qenSkarnObject* body);
};

qenSkarnLevelObjectHooks_t& LevelObjectHooks();
const qenSkarnLevelObjectHooks_t& DefaultLevelObjectHooks();
