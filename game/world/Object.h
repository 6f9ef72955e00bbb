#pragma once
// The game object of one sprite: what the sprite record cannot carry (a float position
// and velocity in world units, the actor definition, animation and sound state, the
// last collision, damage bookkeeping, the player and AI records, the network id). The
// sprite record stays the authority for the map position, tile, status list and sector;
// UpdateSprite copies the object back after every move.
//
// The level's pool owns one object per sprite number for the level's life (a plain
// record, no virtual calls). An object is bound by Init or InitFx.
//
// The SEQ player, the actor AI, the sounds and the level, beside and below it, are called
// directly. What lies above the world is reached through hooks: the player records and
// the network messages of its sounds through WorldHooks (game/world/WorldHooks.h, bound
// at the game's composition root), the pickups' item drop through DropItemHook below.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/framework/Interpolation.h"
#include "engine/math/Angle.h"
#include "engine/math/Vector.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/definitions/FxInfo.h"
#include "game/world/SEQ.h"
#include "game/world/ClipInfo.h"
#include "game/world/StatusList.h"

class qenSkarnAI;
class qenArchive;
class qenBufferStream;
class qenNetBufferBase;

struct sprite_s;
struct sector_s;
struct xsprite_s;
struct xsector_s;
struct skarnActorInfo_s;
class qenSkarnBodyControl;
class qenSkarnAI;
class qenSkarnObject;
class qenBBox;
class qenBitDeltaBuffer;
struct skarnExpInfo_s;

namespace qenSkarnSpriteIndex {
void Moved(const qenSkarnObject* object);
void Loosen(const qenSkarnObject* object);
}

// Who moves a body on this machine: its own simulation here (every body on a host, in
// single player and in demo playback; every object on a client that no frame placed); a
// client's own live body, which the client predicts; a body the host's frames place on a
// client (every other body and monster, the client's own dead body included); on a host, a
// client's live body while the client places it. Derived in one place (UpdateRole) from the
// facts that own it, whenever one of them changes; read by the frame reader, the object
// pass, the player's move and the host's play of a client's tics; never saved.
enum class bodyRole_e : uint8_t { SIMULATED, PREDICTED, HOST_FRAMES, CLIENT_PLACES };

// Bits of the object's flags word.
enum EnumInputSkarnObjectFlags : uint16_t {
  AF_NONE = 0,
  AF_CONCUSS = 0x1,
  AF_GRAVITY = 0x2,
  AF_FALLING = 0x4,
  AF_AUTOTARGET = 0x8,
  AF_RESPAWN = 0x10,
  AF_POST = 0x20,  // a status change or deletion is pending
  AF_SWIMMING = 0x40,
  AF_SMOKEEFFECT = 0x100,
  AF_NOBURN = 0x200,
  AF_DEAD = 0x400,
  AF_INVISIBLE = 0x800,
  AF_NOTARGET = 0x1000,
  AF_DISABLEALLEFFECTS = 0x2000,
  AF_RESECTOR = 0x4000,   // the next Think finds the sprite's sector from the position
  AF_MAPFLAG15 = 0x8000,  // bit 15 of the map sprite's flags, moved here at binding

  // The names the level information uses.
  OBJF_FALLING = AF_FALLING,
  OBJF_POST = AF_POST,
  OBJF_SWIMMING = AF_SWIMMING,
  OBJF_KILL_COUNTED = 0x80,  // its kill was counted by the level information
  OBJF_KILL_EXEMPT = AF_DEAD,  // never taken off the kill tallies
};

// Contact damage taken from other objects, or damage taken from sectors.
struct skarnDamageEntry_s {
  int32_t attacker;   // sprite number
  int32_t amount;     // 1/16 points
  int32_t remaining;
  int32_t damageType;
};

// The item drop of the pickups, kept as a hook so that tests of dying actors can record
// drops; by default DropItemOnFloor (game/player/Pickup.cpp).
using qenSkarnDropItemFn_t = void (*)(qenSkarnObject* object, int type);
void DropItemOnFloor(qenSkarnObject* object, int type);
qenSkarnDropItemFn_t& DropItemHook();
qenSkarnDropItemFn_t DefaultDropItemHook();

class qenSkarnObject : public qenNetworkObject {
 public:
  static constexpr int DAMAGE_TYPES = 8;

  qenSkarnObject();
  ~qenSkarnObject() = default;
  qenSkarnObject(const qenSkarnObject&) = delete;
  qenSkarnObject& operator=(const qenSkarnObject&) = delete;

  // Binds the object to the sprite and an actor definition (the given one, else the one
  // of the sprite's type) and resets its state from the sprite. Returns the sprite, or
  // null when there is no definition (the object stays bound but inert).
  sprite_s* Init(sprite_s* sprite, skarnActorInfo_s* info);
  // Binds an effect object to its effect definition.
  void InitFx(sprite_s* sprite, const qenSkarnFxInfo::data_s* fx);
  // The sprite's sector, finding one first when the sprite has none; null when no
  // sector takes it.
  sector_s* GetSector();
  // Writes the position and the angle back into the sprite.
  void UpdateSprite();
  // The largest map coordinate an origin may reach (x and y times 8, z times 128, as
  // UpdateSprite converts them): 2^28, an eighth of the 32-bit range, so that the game's
  // 32-bit sums of a sprite's coordinate with an extent, a reach or another coordinate
  // cannot overflow.
  static constexpr float MAX_MAP_COORDINATE = 268435456.0f;
  // Whether the origin is finite and within MAX_MAP_COORDINATE on every axis.
  static bool OriginFitsTheMap(const qenVec3& origin);
  // The box the sprite sweeps with its velocity, widened by its clip distance.
  qenBBox GetMoveBounds() const;
  // Distance of the bottom below the floor plane, and of the ceiling plane above the top.
  void GetFloorCeilingClearance(float& belowFloor, float& belowCeiling);

  // Spawns an item of the type on the floor at the object's position.
  void DropItem(int type);

  // Removal and status changes: posted ones apply after the tic (ProcessStatusChanges);
  // Destroy removes at once, where no list is being walked.
  void Postpone(int status);
  void PostDestroy();
  void Destroy();
  // Frees every queued event of this sprite.
  void RemoveFromEventQueue();
  // A player who has left loses the link to this body, and the body to it.
  void UnlinkLeavingPlayer();

  // Per-tic processing (the object pass) and movement.
  void Think();
  void ProcessEffect();
  void ProcessAttached();
  void ProcessThing();
  void ProcessDude();
  // Who moves the body on this machine (bodyRole_e).
  bodyRole_e Role() const { return m_role; }
  // The role derived again from the facts that own it: the machine (a client, or a host,
  // single player or demo playback), the player whose body it is and whether this machine
  // plays that player, whether the player is alive, and on a host whether the client's
  // newest place has seen the host's last forced move of the body. Called wherever one of
  // them changes; nothing else writes the role.
  void UpdateRole();
  // Every body's role again: a level start, a load, the machine changed (a session begun
  // or ended, a demo started) since the roles were last derived.
  static void UpdateRoles();
  static void UpdateRolesIfMachineChanged();
  // A body another machine places (the host's frames, or on a host a client's places). The
  // object pass neither moves, drops, lands nor steers it (its think, animation, contacts
  // and burning still run); it goes only where the places or frames put it.
  bool PlacedElsewhere() const {
    return m_role == bodyRole_e::HOST_FRAMES || m_role == bodyRole_e::CLIENT_PLACES;
  }
  // On a host, a body its client moves itself: the body goes to the place the client had
  // it in (origin, sector) `tics` tics after the place it is at, meeting on the way what
  // its own move would (touches, contacts, the enter and leave events of the sectors its
  // clipped way crosses, none for a floor or ceiling link) and settling there as its own
  // move settles it (landing once when it came down); its velocity becomes the step there
  // over those tics.
  // cameDown: the vertical speed the body comes down with at the place, which a landing
  // there is judged by (the client's own fall, where the host knows it; else the body's
  // velocity).
  void MoveDudeTo(const qenVec3& origin, int sector, int tics, float cameDown);
  // The body's own fall as its move has it each tic, for a host that knows a client's body
  // only at the places the client sent: the height and vertical speed at a tic, and
  // whether the fall has reached the floor (where it then stays).
  struct fall_s {
    float z = 0.0f;
    float speed = 0.0f;
    bool landed = false;
  };
  // In the air by the actor's gravity alone: out of water and away from sector links.
  bool FallsFreely() const;
  // The same for a fall to a place in sector `to`: in a sector with a floor or ceiling link
  // too, when the fall passes no link and no link leads to water.
  bool FallsFreelyTo(int to) const;
  // Whether a move from the body's sector to a place in sector `to` passes a floor or
  // ceiling link: `to` is where one leads, or no known sector.
  bool PassesLinkTo(int to) const;
  // The fall one tic on from `from`, over the floor the body's last settle found.
  fall_s FallOneTic(const fall_s& from) const;
  // The vertical speed a fall leaves that went dz over `tics` tics in the air, each tic as
  // FallOneTic has it.
  float SpeedAfterFall(float dz, int tics) const;
  void ProcessContacts();
  void ApplyDrag(float drag);
  void ApplyConveyor(sector_s* sector, xsector_s* xsector);
  void PlayBounceSound();
  void ApplySectorDamage();
  // Passage through a floor or ceiling link; true when the object passed one.
  bool CheckSectorLinks();
  // The swimming state from the sector; true when it changed.
  bool UpdateUnderwater();

  // Sounds. Networked ones run on the authoritative side only and tell the clients when
  // the object has a network id.
  void PlaySFX(int soundId, int channel = 0, int flags = 0);
  void StopSFX(int soundId = -1, int channel = -1);
  void NetPlaySFX(int soundId);
  void NetStopAllSFX();

  // Sequences.
  void PlaySEQ(int seqID);
  void KillSEQ();
  bool IsSEQPlaying(int seqID) const { return seqID == m_seqState.seqID && m_seqState.bPlaying; }
  bool IsRelativeSEQPlaying(int seqID) const;
  bool IsCurrentSEQ(int seqID) const { return seqID == m_seqState.seqID; }
  bool IsCurrentRelativeSEQ(int seqID) const;
  int GetSEQ() const { return m_seqState.seqID; }

  // Sprite queries; each answers for a bound object.
  xsprite_s* GetXSprite() const;
  void GetSpriteExtents(float& top, float& bottom) const;
  void GetSpriteDimentions(int& width, int& height) const;
  void GetSpriteWidthExtent(float& o1, float& o2, float& o3, float& o4) const;
  int GetFloorSurfaceType();
  int GetCeilingSurfaceType();
  int GetSpriteSurfaceType() const;
  // On the ground: max(velocity z - floor plane velocity, 0) + bottom - floor <= 0.5,
  // the floor being floorHeight or the floor plane under the object.
  bool OnGround(bool floorPlane = false);
  qenVec3 GetEyeOrigin() const;
  qenVec3 GetAimOrigin() const;
  // Whether the position lies within range (map units / 16) and zRange (0: range) of the
  // object and sees it.
  bool CheckProximity(const qenVec3& position, int range, sector_s* sector, int zRange = 0);
  bool CheckProximity(const qenVec3& position, int range, int sector, int zRange = 0);
  // New type and the status list of its range.
  void ChangeDefinition(int type);
  // New type on the same status list.
  void ChangeType(int type);

  // Actor callbacks, through the event queue with the sprite first.
  void OnSeqTrigger(int value);
  void OnCommand(int command);
  void OnContact();
  void OnLand(sector_s* sector, int impact);
  void OnTouchObject(qenSkarnObject* other);

  // The accessors the scripts see on "skarnObject".
  bool IsPost() const { return (m_flags & AF_POST) != 0; }
  bool IsSwimming() const { return (m_flags & AF_SWIMMING) != 0; }
  bool IsFalling() const { return (m_flags & AF_FALLING) != 0; }
  bool IsGravity() const { return (m_flags & AF_GRAVITY) != 0; }
  bool IsConcuss() const { return (m_flags & AF_CONCUSS) != 0; }
  bool IsAutoTargeted() const { return (m_flags & AF_AUTOTARGET) != 0; }
  bool IsRespawn() const { return (m_flags & AF_RESPAWN) != 0; }
  // The writable position and velocity the scripts bind as "Origin()" and "Velocity()": the
  // sprite grid scans the object until the pass ends. C++ code uses the setters below.
  qenVec3& ScriptOrigin() {
    qenSkarnSpriteIndex::Loosen(this);
    return m_vOrigin;
  }
  qenAngle& Yaw() { return m_yaw; }
  qenAngle& Pitch() { return m_pitch; }
  qenVec3& ScriptVelocity() {
    qenSkarnSpriteIndex::Loosen(this);
    return m_vVelocity;
  }
  sprite_s* SpriteOwner() const { return m_pSpriteOwner; }
  float FloorHeight() const { return m_fFloorHeight; }
  float CeilingHeight() const { return m_fCeilingHeight; }
  uint16_t& Flags() { return m_flags; }
  int& SeqCallback() { return m_seqCallback; }
  int16_t& ProximityRange() { return m_proximityRange; }
  uint32_t GameTicks() const { return m_gameTicks; }
  clipInfo& ClipInfo() { return m_clipInfo; }
  qenSkarnBodyControl* PlayerObj() const { return m_pPlayer; }
  qenSkarnAI* AIObject() { return m_pAI; }
  const qenSkarnAI* AIObject() const { return m_pAI; }
  void SetBonusDamageShift(int damageType, int shift);

  // Damage, burning and healing (Damage.cpp). Amounts are in 1/16 points, Heal's in
  // whole points.
  void ApplyDamage(qenSkarnObject* attacker, int damageType, int amount);
  void DamageAccumulated(qenArray<skarnDamageEntry_s>& entries, qenSkarnObject* attacker, int amount, int damageType);
  int GetDamageShift(int damageType) const;
  void Burn(qenSkarnObject* source, int time);
  void ProcessBurn();
  bool Heal(int amount, int maximum);
  void OnDamage(qenSkarnObject* attacker, int damageType, int amount);
  // Health to 0, then the death.
  void Kill(qenSkarnObject* attacker, int damageType, int overkill);
  void Die(qenSkarnObject* attacker, int damageType, int overkill);
  void PlayDeathSequence(int damageType);
  // One skarn spray of the actor's spray type from origin + offset.
  void SpawnSkarn(const qenVec3& offset);

  // Respawn (Respawn.cpp). GetRespawnTime: -1 never, 0 stays where it is, else the time.
  // ScheduleRespawn hides the object (or shows it as a marker) until the event queue's
  // respawn callback brings it back; true when it waits as a marker or stays.
  int GetRespawnTime() const;
  bool ScheduleRespawn();
  void Respawn();

  // Missiles (Missile.cpp): the flight of a tic, and the impact on what the last clipped
  // move (the object's clip info) hit.
  void ProcessMissile();
  void OnMissileImpact();

  // Explosions (Explosion.cpp). Radii are map units / 16.
  void ProcessExplosion();
  // Push and push damage of an explosion on this object.
  void ApplyExplosionPush(qenSkarnObject* explosion, int impulse);
  // One-off radius damage from this object: base + falloff (scaled by distance) to the
  // dudes and things around, and burning.
  void Explode(int radius, int damageType, int falloff, int base, int16_t burnTime, bool hurtThings, bool hurtDudes,
               bool hurtSource, int burnCallback);
  void Shockwave(int radius, int damageType, int base);

  // The save record (ObjectSave.cpp): the current layout, and the older block form (the
  // archive's next block, read by the version of the save being loaded). A damaged record
  // is reported ("qenSkarnObject::<method>: damaged <what>"), the level is cleared, and
  // false returned; this object is gone then.
  void WriteArchive(qenBufferStream& out) const;
  bool ReadArchive(qenBufferStream& in);
  bool ReadArchiveLegacy(qenArchive& archive);

  // Network snapshot entry (ObjectSnapshot.cpp): 41 big-endian bytes. The frame passes
  // flags: bit 1 the object has an xsprite (without it the last 9 bytes are zeros), bit 2
  // its bState. A reader consumes the whole entry even when it refuses it (a sector or
  // status list out of range) or the object has no sprite.
  static constexpr int SNAPSHOT_SIZE = 41;
  // An entry as the frame gives it: the frame's decoder reads every entry of a frame (and
  // checks it) before any is applied.
  struct snapshotEntry_s {
    qenVec3 origin;
    int16_t sector = 0;
    int16_t status = 0;
    float yaw = 0.0f;
    uint16_t flags = 0;
    int16_t tileOrSeq = 0;
    uint8_t palette = 0;
    uint16_t cstat = 0;
    uint8_t xrepeat = 0, yrepeat = 0;
    int8_t xoffset = 0, yoffset = 0;
    uint8_t explosion = 0;
    int32_t health = 0;
    uint8_t damageType = 0;
    int16_t attacker = -1;
    int16_t rxID = 0;
  };
  static snapshotEntry_s DecodeSnapshotEntry(qenNetBufferBase& msg);
  void WriteSnapshot(qenBitDeltaBuffer& msg, int flags);
  // Decodes the entry and applies it; nothing of a cut entry.
  void ReadSnapshot(qenBitDeltaBuffer& msg, int flags);
  void ApplySnapshotEntry(const snapshotEntry_s& e, int flags);
  // Creates the sprite (and xsprite with flags bit 1) and binds its object; null for sector
  // -1 or refused data.
  static qenSkarnObject* ReadSnapshotSpawn(qenBitDeltaBuffer& msg, int type, int flags);
  static qenSkarnObject* SpawnFromSnapshot(const snapshotEntry_s& e, int type, int flags);
  // On a client, the place ShownPlaces shows a body the frames place at: its step there is
  // its velocity, its heights are those of the place; a jump is not blended by drawing.
  void ShowPlace(const qenVec3& origin, int16_t sector, float yaw, bool jump);
  // A health drop in the last entry played as damage from its attacker, then the health set.
  void ApplySnapshotHealth();

  // Hitscan attacks (Attack.cpp). Traces start at the origin moved `side` along the yaw's
  // first rotation row and `height` up, with the object's own sprite left out.
  // FireVector: the attack of a vector definition along the direction (range 0: the
  // definition's). TraceVector follows floor and ceiling links; HitScan is one trace.
  void FireVector(const qenVec3& direction, float side, float height, int type, float range = 0.0f);
  bool TraceVector(clipInfo& out, const qenVec3& direction, float side, float height, float length);
  bool HitScan(clipInfo& out, const qenVec3& direction, float side, float height, float length, bool masked,
               uint32_t wallMask = 0xffffffffu, uint32_t spriteMask = 0xffffffffu);

  // Position and velocity in world units. Every write goes through SetOrigin or SetVelocity
  // (the others are shorthands for them), which file the sprite again in the sprite grid.
  const qenVec3& GetOrigin() const { return m_vOrigin; }
  const qenVec3& GetVelocity() const { return m_vVelocity; }
  void SetOrigin(const qenVec3& origin) {
    m_vOrigin = origin;
    qenSkarnSpriteIndex::Moved(this);
  }
  void SetVelocity(const qenVec3& velocity) {
    m_vVelocity = velocity;
    qenSkarnSpriteIndex::Moved(this);
  }
  void AddOrigin(const qenVec3& delta) { SetOrigin(m_vOrigin + delta); }
  void AddVelocity(const qenVec3& delta) { SetVelocity(m_vVelocity + delta); }
  // One or two axes, the others kept as they are (bit for bit: no zero is added to them).
  void SetOriginXY(float x, float y) { SetOrigin(qenVec3(x, y, m_vOrigin.z)); }
  void SetOriginZ(float z) { SetOrigin(qenVec3(m_vOrigin.x, m_vOrigin.y, z)); }
  void SetVelocityXY(float x, float y) { SetVelocity(qenVec3(x, y, m_vVelocity.z)); }
  void SetVelocityZ(float z) { SetVelocity(qenVec3(m_vVelocity.x, m_vVelocity.y, z)); }

  qenAngle m_yaw;
  qenAngle m_pitch;
  sprite_s* m_pSpriteOwner = nullptr;
  float m_fFloorHeight = 0.0f;
  float m_fCeilingHeight = 0.0f;
  skarnActorInfo_s* m_pActorInfo = nullptr;  // null for effects and types without one
  skarnSeqState_s m_seqState;
  int m_soundChannel = -1;
  uint16_t m_flags = 0;  // EnumInputSkarnObjectFlags
  float m_fSortDistance = 0.0f;  // collision scratch: squared distance from a trace start
  // The control part of the player whose body this is (BodyControl.h); null for objects
  // that are no player's.
  qenSkarnBodyControl* m_pPlayer = nullptr;
  int16_t m_proximityRange = 96;        // map units / 16
  uint32_t m_gameTicks = 0;             // Think calls since binding
  uint32_t m_nextTickCallback = 0;
  int32_t m_scratchValue = 0;
  qenVec3 m_vScratchVector;
  const qenSkarnFxInfo::data_s* m_pFxInfo = nullptr;
  const skarnExpInfo_s* m_pExpInfo = nullptr;
  uint32_t m_nextBounceSound = 0;
  clipInfo m_clipInfo;
  int m_seqCallback = -1;  // negative when none
  qenSkarnAI* m_pAI = nullptr;
  float m_fRandomAngle = 0.0f;
  qenArray<skarnDamageEntry_s> m_accumulativeDamage{8};
  qenArray<skarnDamageEntry_s> m_sectorDamage{8};
  uint8_t m_burning = 0;
  int16_t m_respawnStat = 0;
  uint16_t m_respawnType = 0;
  qenInterpolant<qenVec3> m_originInterpolant;
  int32_t m_bonusDamageShift[DAMAGE_TYPES] = {};
  int16_t m_netID = -1;  // negative when none
  int16_t m_lastPicnum = -1;
  int32_t m_lastDamageType = 0;
  qenSkarnObject* m_pLastAttacker = nullptr;
  int32_t m_snapshotAttacker = -1;
  int32_t m_snapshotHealth = 0;

 private:
  qenVec3 m_vOrigin;
  qenVec3 m_vVelocity;
  bodyRole_e m_role = bodyRole_e::SIMULATED;

  int SpriteNumber() const;
  void ClearForBinding();
  void SetPositionFromSprite();
  void RefreshHeights();
  void ApplyDefinitionToSprite();
  // Into or out of the water: the flag, the burn time and the actor's water callback.
  void SetSwimming(bool swimming);
  // The steps of ProcessDude after drag, in their order (Movement.cpp): the clipped move
  // with its wall and contact triggers, the sector enter and leave triggers, gravity and
  // buoyancy, a player's fall scream, the floor and the ceiling (after the sector
  // links), friction. MoveDudeTo runs the move, the crossing, the link and the settle with
  // the step to a client's place and the speed the body came down with.
  void MoveDude(sector_s& sector, const skarnActorInfo_s* info, bool isPlayer, const qenVec3& step);
  void TriggerSectorCrossing(int startSector, bool isPlayer);
  bool MovesUnderwater(const sector_s* sector) const;
  // CheckSectorLinks from a point in the body's sector.
  bool PassSectorLinkFrom(const qenVec3& from);
  void ApplyDudeGravity(sector_s& sector, const skarnActorInfo_s* info, bool underwater, float top,
                        float bottom);
  void UpdateFallScream(const skarnActorInfo_s& info, qenSkarnBodyControl& player);
  bool SettleHeights(sector_s& sector, const skarnActorInfo_s* info, bool underwater, float top, float bottom,
                     float cameDown);
  bool SettleOnFloor(sector_s& sector, const skarnActorInfo_s* info, bool underwater, float bottom,
                     bool stepUnder);
  void TakeLanding(sector_s& sector, const skarnActorInfo_s* info, float r);
  void TakeImpact(int32_t damage);
  void StopAtCeiling(sector_s& sector, float top);
  void ApplyDudeFriction(const skarnActorInfo_s* info, bool underwater, float bottom);
};

// The fixed-point functions the scripts call: 64-bit products; a quotient beyond 32
// bits keeps its low 32 bits, and a divisor of 0 gives 0 with a developer warning.
namespace qenSkarnObjectMath {
int Mul8(int a, int b);
int Mul15(int a, int b);
int Mul16(int a, int b);
int Div8(int a, int b);
int Div18(int a, int b);
float FixedToFloat15(int a);
// a * b / c in 64 bits, truncated toward zero.
int MulDiv(int a, int b, int c);
}  // namespace qenSkarnObjectMath

// The status list of an actor type's range (pickups, dudes, missiles, things), else
// decorations.
int16_t StatusOfActorType(int type);

// The sector record of an index, or null outside the level.
sector_s* LevelSectorOrNull(int index);

// The sprite takes the player number of what set it going (its playerOwner): the source's
// player's, else the one the source's own sprite carries; -1 without a source or a player.
void InheritPlayerOwner(sprite_s& sprite, const qenSkarnObject* source);
