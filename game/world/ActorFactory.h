#pragma once
// The actor factory: everything that enters the world during play (spawned monsters,
// effects, missiles, thrown things, debris, explosions) is made here. It inserts the
// sprite in the right sector and status list, binds the game object and gives it its
// starting position, angle, velocity and look from the definition tables. No state; one
// instance for the whole run.
//
// Missing definitions, sectors or authority give none (or nothing); nothing is reported.
// Missiles and thrown things are made only with authority, effects and effect debris on
// every machine.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"

class qenSkarnObject;
struct sector_s;
struct sprite_s;
struct wall_s;
struct xwall_s;

class qenSkarnActorFactory {
 public:
  // The script declarations of the slots, in slot order; null for the slots scripts do
  // not see.
  static constexpr int SLOTS = 10;
  static const char* const SCRIPT_DECLARATIONS[SLOTS];

  virtual ~qenSkarnActorFactory() = default;

  // A sprite on the status list at the position (world units), its object bound to it
  // (not initialised). A sector outside the level makes it search the first sector
  // holding the point; none when no sector does (nothing is left behind).
  virtual sprite_s* SpawnSprite(int sector, const qenVec3& position, int status, bool withXSprite) = 0;
  // A sprite of the type in the source sprite's sector, bound to the type's definition.
  virtual qenSkarnObject* SpawnActor(sprite_s* source, const qenVec3& position, int type, int16_t status,
                                     bool withXSprite) = 0;
  // An effect in the numbered sector; none for a number outside the level.
  virtual qenSkarnObject* SpawnFxActor(int fxType, const qenVec3& position, int sector) = 0;
  // An effect; the sector is searched when none is given or it does not hold the point.
  // Beyond 510 effects the oldest live one is posted for removal.
  virtual qenSkarnObject* SpawnFx(int fxType, const qenVec3& position, sector_s* sector) = 0;
  // Scatters the pieces of a gib definition from the object (zero vectors: spread over
  // its sprite and thrown by the definition's speeds).
  virtual void GibObject(qenSkarnObject* object, int gibType) = 0;
  virtual void GibObject(qenSkarnObject* object, int gibType, const qenVec3& position, const qenVec3& velocity) = 0;
  // Shatters a two-sided glass wall into the effects of the xwall's gib definition.
  virtual void GibWall(wall_s* wall, xwall_s* xwall) = 0;
  // A missile from the shooter's muzzle along the direction; none without authority, or
  // when the muzzle is blocked (the missile then hits at once).
  virtual qenSkarnObject* SpawnMissile(qenSkarnObject* shooter, int type, const qenVec3& direction, float side,
                                       float height) = 0;
  // A thing thrown by the thrower at the speed, raised by the slope.
  virtual qenSkarnObject* FireActor(qenSkarnObject* thrower, int type, float side, float height, float speed,
                                    float slope) = 0;
  // Turns the object into the named explosion; an unknown name changes nothing.
  virtual void SpawnExplosion(qenSkarnObject* object, const char* name) = 0;
};

class qenSkarnActorFactoryLocal final : public qenSkarnActorFactory {
 public:
  sprite_s* SpawnSprite(int sector, const qenVec3& position, int status, bool withXSprite) override;
  qenSkarnObject* SpawnActor(sprite_s* source, const qenVec3& position, int type, int16_t status,
                             bool withXSprite) override;
  qenSkarnObject* SpawnFxActor(int fxType, const qenVec3& position, int sector) override;
  qenSkarnObject* SpawnFx(int fxType, const qenVec3& position, sector_s* sector) override;
  void GibObject(qenSkarnObject* object, int gibType) override;
  void GibObject(qenSkarnObject* object, int gibType, const qenVec3& position, const qenVec3& velocity) override;
  void GibWall(wall_s* wall, xwall_s* xwall) override;
  qenSkarnObject* SpawnMissile(qenSkarnObject* shooter, int type, const qenVec3& direction, float side,
                               float height) override;
  qenSkarnObject* FireActor(qenSkarnObject* thrower, int type, float side, float height, float speed,
                            float slope) override;
  void SpawnExplosion(qenSkarnObject* object, const char* name) override;
};

qenSkarnActorFactory* ActorFactory();

// Of n pieces each kept with the chance (out of 65536, compared halved with a draw of the
// game generator): n for a chance above 0xffff or n < 1, else the kept count, 0 as soon
// as it drops below 1.
int GibInstanceCount(int chance, int n);

// A sound at a point of the world: the sound effects' Create3DSound; tests record it.
using qenSkarnPointSoundFn_t = int32_t (*)(const qenVec3& position, int32_t soundId);
qenSkarnPointSoundFn_t& PointSoundHook();
qenSkarnPointSoundFn_t DefaultPointSoundHook();
