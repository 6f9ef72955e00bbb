#pragma once
// The level keeps the object pool and the sprites' object pointers, but what an object
// is and does belongs to the world above it: the level reaches it through
// qenSkarnLevelObjectHooks_t, whose entries are compiled with their owners' calls at the
// game's composition root (game/LevelBindings.cpp). What the level would only read of an
// object is read by the world's own code (game/world/SectorSprites, InheritPlayerOwner),
// and a player's body is given to it by the game mode. Game thread only.

class qenSkarnObject;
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
};

qenSkarnLevelObjectHooks_t& LevelObjectHooks();
const qenSkarnLevelObjectHooks_t& DefaultLevelObjectHooks();
