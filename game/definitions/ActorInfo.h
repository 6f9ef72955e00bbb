#pragma once
// Actor definitions: one record per simulated sprite type (pickups 100-199, dudes
// 200-299, missiles 300-399, things 400-499, and others) from the "Actor" blocks under
// "defs/actors/", the block id being the type. A record says how the actor moves and
// takes damage, which script callbacks run on its events, its sequences and sounds, its
// sprite template and sprite effects, and one block of settings per role (missile,
// pickup, player body, monster AI).
//
// Every load starts each record it reads from the defaults, then applies the type's
// blocks in reading order: a present key sets its field, lists append, and gravity, air
// drag, friction and the three sprite effects are reset before each block so the last
// block decides. Health and flee health are then scaled to 1/16 points. Records are made
// on first load and rewritten in place, so game objects keep valid pointers across a
// reload; a type whose blocks are gone keeps its last values.
//
// Threading: loads run in game flow's start and reload steps; lookups on the game thread.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "game/definitions/SpriteEffectInfo.h"
#include "game/level/Level.h"
#include "game/resources/ReloadableResource.h"

// Bits of skarnActorInfo_s::flags, in key order.
enum EnumActorFlags : uint32_t {
  ACTOR_NODAMAGE = 0x1,
  ACTOR_SEMISOLID = 0x2,
  ACTOR_INVOKETOUCH = 0x4,
  ACTOR_CANTOUCH = 0x8,
  ACTOR_INVOKEPROXIMITY = 0x10,
  ACTOR_TOUCHBURN = 0x20,
  ACTOR_DAMAGEDBYEXPLOSIONS = 0x40,
  ACTOR_MOVEABLE = 0x80,
  ACTOR_HASGRAVITY = 0x100,
  ACTOR_FALLING = 0x200,
  ACTOR_PLAYERREACTION = 0x400,
  ACTOR_WALLBOUNCEDAMAGE = 0x800,
  ACTOR_COLLIDESKYCEILING = 0x1000,
  ACTOR_NODEATHEVENT = 0x2000,
  ACTOR_CANBEAUTOAIMED = 0x4000,
  ACTOR_DISLIKED = 0x8000,
  ACTOR_CANNOTBESTOMPEDON = 0x10000,
  ACTOR_NOCOUNTKILL = 0x20000,
  ACTOR_MAINTAINVELOCITY = 0x40000,
  ACTOR_PROCESSONTICKPERFRAME = 0x80000,
  ACTOR_FORCESHADOW = 0x100000,
  ACTOR_NOFACEMOVEMENT = 0x200000,
  ACTOR_NODROPITEMS = 0x400000,
  ACTOR_NODROPKEYS = 0x800000,
};

struct skarnMissileInfo_s {
  float angleOfs = 0.0f;
  float velocity = 0.0f;
  int32_t sfx = -1;
  int32_t impactSeq = -1;
  int32_t impactCallback = -1;
  bool noRemoval = false;
  bool brightVis = false;
  bool floorFaceShooter = false;
  qenStr explosionDef;
  int32_t impactSfx = -1;
  int32_t splashDamage = 0;
  int32_t damageType = 0;
  float damageAmount = 0.0f;
  int32_t damageFactor = 10;
  int32_t burnTime = 0;
  int32_t burnCallback = -1;
  int32_t gibFxObject = -1;
  int32_t gibFxWall = -1;
  int32_t fxWall = -1;
  int32_t gibFxSector = -1;
};

struct skarnPickupInfo_s {
  int32_t pickupClass = -1;
  int16_t pickupSound = -1;
  bool bSpins = false;
  bool multiplayerOnly = false;
  qenStr pickupMessage;
  int32_t ammoDefinition = 0;
  int32_t ammoAmount = 1;
  qenArray<int16_t> armorGiveSlot;
  qenArray<int16_t> armorMaxSlot;
  int32_t healthAmount = 10;
  int32_t healthMax = 100;
  int32_t weaponDefinition = 0;
  int32_t weaponGiveAmmo = 0;
  int32_t keyType = 0;
  int32_t powerupType = 0;
  int32_t powerupAddPower = 0;
};

struct skarnPosture_s {
  float frontSpeed = 0.0f;
  float backSpeed = 0.0f;
  float sideSpeed = 0.0f;
  float bobSpeed = 0.0f;
  float bobSpeedRun = 0.0f;
  float bobH = 0.0f;
  float bobV = 0.0f;
  float swayH = 0.0f;
  float swayV = 0.0f;
  float viewHeight = 0.0f;
  float weaponHeight = 0.0f;
  int32_t muzzleOffset = 0;
};

struct skarnPlayerInfo_s {
  static constexpr int SURFACE_TYPES = 15;
  enum posture_e { POSTURE_STANDING, POSTURE_CROUCHING, POSTURE_SWIMMING, POSTURES };

  int16_t landSFX[SURFACE_TYPES] = {};  // by surface type
  int16_t jumpSFX = -1;
  qenArray<int16_t> explodeTauntSFX;
  float useDistance = 128.0f;
  int16_t crouchSeq = -1;
  int16_t runningSeq = -1;
  int16_t swimmingSeq = -1;
  int16_t standSeq = -1;
  int32_t landImpact = 240;
  float jumpHeight = 0.0f;
  float deathFallVelocity = 0.0f;
  float swimAcentVelocity = 0.5f;
  qenArray<qenArray<int16_t>> armorProtection;  // one list per armour slot
  int32_t fatalityCallback = -1;
  int32_t enterFatalityCallback = -1;
  skarnPosture_s postures[POSTURES];
};

struct skarnAIInfo_s {
  int32_t activateCallback = -1;
  int32_t frontSpeed = 0;  // 16.16 fixed point
  int32_t sideSpeed = 0;
  int32_t backSpeed = 0;
  int32_t turnSpeed = 0;
  int32_t hearDist = 0;
  int32_t seeDist = 0;
  int32_t periphery = 0;
  int32_t meleeDist = 0;
  int32_t fleeHealth = 0;  // 1/16 points once loaded
  int32_t hinderDamage = 0;
  int32_t changeTarget = 0;
  int32_t changeTargetKin = 0;
  int32_t alertChance = 32768;
  bool bIgnoreHeights = false;
  bool bIgnoreLiquids = false;
  bool bIgnoreCrushers = false;
  bool bIgnoreDepths = false;
  bool bIgnoreUnderwater = false;
  bool bStayInWater = false;
  bool bCheckClipRadius = false;
  bool bTargetDisliked = false;
  qenStr spawnState;  // AI state names, resolved when used
  qenStr recoilState;
  qenStr deathState;
  qenStr shockState;
  qenStr alertFindState;
  qenArray<int16_t> recoilSfx;
  float maxDropOffHeight = 64.0f;
};

struct skarnActorInfo_s {
  static constexpr int DAMAGE_TYPES = 8;
  enum effect_e { EFFECT_NORMAL, EFFECT_CEILING, EFFECT_FLOOR, EFFECTS };

  // The defaults every load starts a record from (the sprite template as SetDefaults
  // leaves it).
  skarnActorInfo_s();

  int32_t id = 0;
  int32_t seqCallback = -1;
  int32_t spawnCallback = -1;
  int32_t contactCallback = -1;
  int32_t hitGroundCallback = -1;
  int32_t hitCeilingCallback = -1;
  int32_t hitUndersideObjectCallback = -1;
  int32_t hitSteppedObjectCallback = -1;
  int32_t commandCallback = -1;
  int32_t touchObjectCallback = -1;
  int32_t onTickCallback = -1;
  int32_t onDeathCallback = -1;
  int32_t burnCallback = -1;
  int32_t explodeCallback = -1;
  int32_t onDamageCallback = -1;
  int32_t onRespawnCallback = -1;
  int32_t onVectorDamageCallback = -1;
  int16_t spawnSeq = -1;
  bool lockout = false;
  int16_t deathSeq = -1;
  qenArray<int16_t> deathSfx;
  float friction = 0.1640625f;
  float gravity = 0.888885498046875f;  // the single-precision value 0x3F638E00
  float airDrag = 0.001953125f;
  // A tic's drag takes 8/15 of the air drag of a body's speed: at 1.875 the whole speed,
  // beyond it the speed turns back each tic (from 3.75 on it grows without end), and below
  // 0 it grows each tic. The host's fall between a client's places divides by what the
  // drag leaves of a start speed, which only [0, 1.875] keeps finite; a definition's value
  // is held to it.
  static constexpr float MAX_AIR_DRAG = 1.875f;
  float mass = 1200.0f;
  float bounceFactor = 0.0f;
  int32_t bounceDamage = 0;
  float dragHeight = 256.0f;
  // Read as a 16-bit number of points and kept in 32 bits, so that the scaling to 1/16
  // points cannot wrap a large health into a negative one.
  int32_t health = 100;
  int16_t bounceSFX = -1;
  int32_t damageShift[DAMAGE_TYPES] = {256, 256, 256, 256, 256, 256, 256, 256};
  qenArray<int16_t> gibParts;
  int32_t eyeHeight = 3;
  int32_t aimHeight = 0;
  int16_t skarnFx = -1;
  int32_t skarnFxCallback = -1;
  int32_t enterWaterCallback = -1;
  int32_t exitWaterCallback = -1;
  int16_t maxBurn = 1200;
  uint32_t flags = 0;  // EnumActorFlags
  sprite_s sprite;     // the template ApplySpriteDefaults copies into bound sprites
  int16_t respawnTime = 160;
  qenSkarnSpriteEffectInfo::data_s* spriteEffects[EFFECTS] = {};
  skarnMissileInfo_s missile;
  skarnPickupInfo_s pickup;
  skarnPlayerInfo_s player;
  skarnAIInfo_s ai;
};

class qenSkarnActorInfoDef final : public qenSkarnReloadableResource {
 public:
  using actorMap_t = qenTMap<skarnActorInfo_s, int32_t>;

  qenSkarnActorInfoDef();
  ~qenSkarnActorInfoDef() override;

  // Loads the sprite-effect table, then the "Actor" blocks.
  void OnGameStart() override;

  // The record of an actor type, or null.
  skarnActorInfo_s* GetInfo(int32_t type) const;
  // Copies the template into the sprite: the tile when the template's is 0 or more, the
  // cstat bits ORed in, shade, palette and clip distance, and each repeat when non-zero.
  static void ApplySpriteDefaults(const skarnActorInfo_s& info, sprite_s& sprite);

  // Empties the table (tests).
  void Clear();
  const actorMap_t& GetMap() const { return m_actors; }

 private:
  actorMap_t m_actors;
};

extern qenSkarnActorInfoDef g_actorInfoDef;
qenSkarnActorInfoDef& ActorInfoDef();
