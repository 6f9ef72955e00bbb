/*
 * Binds a game object to a map sprite and keeps the two in step: the object holds a float origin
 * and yaw with y and z flipped against the sprite's integer units. Init and InitFx bind, then take
 * position from the sprite, find its sector and heights, and apply a definition or effect record.
 * Afterwards the object's origin leads and UpdateSprite writes it back. Callback numbers in the
 * definition route commands, contacts, landings and sequence events to the trigger system. A
 * derived role says who places the body, so it has to be worked out again when its inputs change.
 */
#include "game/core/PlayState.h"
#include "game/world/Object.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/math/Bounds.h"
#include "engine/math/Random.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/SFX.h"
#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "game/world/BodyControl.h"
#include "game/world/Collision.h"
#include "game/world/ShownPlaces.h"
#include "game/world/EventQueue.h"
#include "game/world/WorldHooks.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.28318531f;
constexpr uint16_t XTOF_PUSH = 1;

// Both ends count. The range lies inside the 200 to 299 dudes of StatusOfActorType, so Init has to
// exclude it to tell monsters from player bodies.
bool IsPlayerType(int type) { return type >= 231 && type <= 239; }

// The yaw of a map angle: a quarter turn ahead, in [-pi, pi].
float YawOfMapAngle(int angle) {
  // Angle 0 gives 512 units, which is pi/2; angle 1536 gives 2048, which the mask turns into 0.
  // The mask also folds negative angles into one turn.
  return qenAngle::Wrap(static_cast<float>((angle + 512) & 2047) * TWO_PI / 2048.0f);
}

// The map angle of a yaw, by truncation toward zero. A yaw made from a map angle can
// miss that angle's quotient by a few units in the last place, and truncation then
// lands one unit off (on either side, as the sign flips the direction): a quotient that
// close to a whole number is that number.
int MapAngleOfYaw(float yaw) {
  const float q = yaw * 2048.0f / TWO_PI;
  const float nearest = std::nearbyint(q);
  const int units = std::fabs(q - nearest) < 0.00390625f ? TruncToInt(nearest) : TruncToInt(q);
  // Takes the quarter turn off again. The subtraction is unsigned so that negative units wrap: a
  // yaw of -pi/2 is -512 units, less 512 is -1024, and the mask leaves 1024.
  return static_cast<int>((static_cast<uint32_t>(units) - 512u) & 2047u);
}

// The floor and ceiling of a sector bracket z at (x, y).
bool Brackets(const sector_s& sector, float x, float y, float z) {
  float ceilingZ = 0.0f, floorZ = 0.0f;
  sector.GetCeilingFloorZ(x, y, &ceilingZ, &floorZ);
  return floorZ <= z && z <= ceilingZ;
}

// The first sector, in index order, whose outline holds (x, y) and whose planes bracket z.
int FirstSectorAt(const qenVec3& p) {
  // The height test matters where outlines overlap in x and y: without it a point could land in a
  // sector above or below its own. Sectors without valid walls are passed over before their
  // outline is tested.
  for (uint32_t i = 0; i < qenSkarnLevel::g_nSectors.Length(); i++) {
    const sector_s& sector = qenSkarnLevel::g_nSectors[i];
    if (sector.HasValidWalls() && sector.Inside(p.x, p.y) && Brackets(sector, p.x, p.y, p.z)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}


// Boxes that merely touch overlap, since each comparison accepts equality.
bool Overlaps(const qenBBox& a, const qenBBox& b) {
  return a.mins.x <= b.maxs.x && b.mins.x <= a.maxs.x && a.mins.y <= b.maxs.y && b.mins.y <= a.maxs.y &&
         a.mins.z <= b.maxs.z && b.mins.z <= a.maxs.z;
}



}  // namespace

// The hundreds of the type number choose the status: 231 is a dude, 305 a missile, and 50 or 500
// falls through to decoration.
int16_t StatusOfActorType(int type) {
  if (type >= 100 && type < 200) {
    return STAT_PICKUP;
  }
  if (type >= 200 && type < 300) {
    return STAT_DUDE;
  }
  if (type >= 300 && type < 400) {
    return STAT_MISSILE;
  }
  if (type >= 400 && type < 500) {
    return STAT_THING;
  }
  return STAT_DECORATION;
}

// The negative test comes first because the cast would turn -1 into a huge unsigned index. The
// pointer refers to the level's own element, so writes through it change the level.
sector_s* LevelSectorOrNull(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < qenSkarnLevel::g_nSectors.Length()
             ? &qenSkarnLevel::g_nSectors[static_cast<uint32_t>(index)]
             : nullptr;
}

// Ownership passes down a chain: a player's body gives its player number, while another object
// hands on the number its own sprite carries. A shot from player 2 marks what it spawns with 2 as
// well. No source, no sprite or a negative number all become -1.
void InheritPlayerOwner(sprite_s& sprite, const qenSkarnObject* source) {
  if (source == nullptr) {
    sprite.playerOwner = -1;
  } else if (const qenSkarnBodyControl* player = source->m_pPlayer) {
    sprite.playerOwner = player->m_nPlayerNum;
  } else {
    const sprite_s* owner = source->m_pSpriteOwner;
    const int32_t from = owner != nullptr ? owner->playerOwner : -1;
    sprite.playerOwner = from < 0 ? -1 : from;
  }
}

// Returns a reference to the one shared hook, so assigning through it changes DropItem for every
// object. DefaultDropItemHook gives the value needed to put the initial behaviour back.
qenSkarnDropItemFn_t& DropItemHook() {
  static qenSkarnDropItemFn_t s_hook = DropItemOnFloor;
  return s_hook;
}
qenSkarnDropItemFn_t DefaultDropItemHook() { return DropItemOnFloor; }

qenSkarnObject::qenSkarnObject() : m_originInterpolant(&m_vOrigin) {}

// With no sprite bound the number is -1, and that is also what the callbacks below would be given.
int qenSkarnObject::SpriteNumber() const {
  return m_pSpriteOwner != nullptr ? static_cast<int>(m_pSpriteOwner->index) : -1;
}

// Wipes what an earlier binding left on the object. The caller sets m_pSpriteOwner first, because
// UpdateRole reads it. m_netID is left alone, so Init can claim the same number again.
void qenSkarnObject::ClearForBinding() {
  m_fCeilingHeight = m_fFloorHeight = 0.0f;
  m_pPlayer = nullptr;
  UpdateRole();
  m_gameTicks = m_nextTickCallback = m_nextBounceSound = 0;
  m_accumulativeDamage.SetLength(0);
  m_sectorDamage.SetLength(0);
  m_flags = 0;
  m_pFxInfo = nullptr;
  m_pExpInfo = nullptr;
  // A record still held goes back for reuse rather than being lost.
  if (m_pAI != nullptr) {
    // Both links are cut before the record is pushed, so a record waiting for reuse does not point
    // at this object or its old definition.
    m_pAI->m_pObjectOwner = nullptr;
    m_pAI->m_pAIInfo = nullptr;
    PushFreeAI(m_pAI);
    m_pAI = nullptr;
  }
  SetVelocity(qenVec3());
  m_burning = 0;
  std::fill(std::begin(m_bonusDamageShift), std::end(m_bonusDamageShift), 0);
  m_seqCallback = -1;
  m_clipInfo.Reset();
}

// Map units are an eighth of a world unit across and a 128th in height. A sprite at x 80, y 80, z
// -1280 gives the origin (10, -10, 10). UpdateSprite uses the inverse factors, so the two must
// change together.
void qenSkarnObject::SetPositionFromSprite() {
  const sprite_s& s = *m_pSpriteOwner;
  SetOrigin(qenVec3(static_cast<float>(s.x) * 0.125f, static_cast<float>(s.y) * -0.125f,
                    static_cast<float>(s.z) * -0.0078125f));
  m_yaw = YawOfMapAngle(s.ang);
  // The origin has been placed, not moved, so the interpolation starts again from here.
  m_originInterpolant.Reset();
}

// GetSector can assign a sector from m_vOrigin, so the origin must be set before this runs. With
// no sector the old heights stay.
void qenSkarnObject::RefreshHeights() {
  if (sector_s* sector = GetSector()) {
    sector->GetCeilingFloorZ(m_vOrigin.x, m_vOrigin.y, &m_fCeilingHeight, &m_fFloorHeight);
  }
}

// Needs both a sprite and a definition, as neither is tested here. Health goes back to the
// definition's full value, so damage already taken is forgotten.
void qenSkarnObject::ApplyDefinitionToSprite() {
  sprite_s& s = *m_pSpriteOwner;
  qenSkarnActorInfoDef::ApplySpriteDefaults(*m_pActorInfo, s);
  m_seqCallback = m_pActorInfo->seqCallback;
  if (xsprite_s* x = GetXSprite()) {
    x->health = m_pActorInfo->health;
    if (x->triggerFlags & XTOF_PUSH) {
      s.cstat |= SPRF_HITSCAN;
    }
  }
}

// Binds an actor. The order carries meaning: clear, network number, position, heights, definition,
// then AI, and the spawn callback near the end so that it finds health and flags in place. Returns
// null for a null sprite or a type without a definition; in the latter case the object is already
// bound and positioned.
sprite_s* qenSkarnObject::Init(sprite_s* sprite, skarnActorInfo_s* info) {
  QEN_ASSERT(sprite);
  if (sprite == nullptr) {
    return nullptr;
  }
  m_pSpriteOwner = sprite;
  ClearForBinding();
  // Keeps the type the sprite had at binding; ChangeType and ChangeDefinition write type but leave
  // this copy alone.
  sprite->zvel = static_cast<int16_t>(sprite->type);
  m_fRandomAngle = qenAngle::Wrap(Math::SysRandFloat() * TWO_PI - PI);
  m_seqState = skarnSeqState_s();
  qenNetworkObjectPool& pool = NetworkObjectPool();
  // A number already present, such as one given before the call, is claimed as it is. Only a
  // machine with authority makes up a new one.
  if (m_netID >= 0) {
    pool.AssignNetIDForce(this, m_netID);
  } else if (HasAuthority()) {
    pool.NetObjAssignID(this);
  }
  m_netID = GetNetID();
  // ClearForBinding derived the role before the number was settled. A dude placed by the host's
  // frames needs m_netID of 0 or more, so the role is derived again.
  UpdateRole();
  SetPositionFromSprite();
  RefreshHeights();
  // The flag moves from the sprite to the object: it is cleared there and set here.
  if (sprite->flags & AF_MAPFLAG15) {
    sprite->flags = static_cast<uint16_t>(sprite->flags & ~AF_MAPFLAG15);
    m_flags |= AF_MAPFLAG15;
  }

  // A definition passed in takes precedence over the table entry for the sprite's type.
  m_pActorInfo = info != nullptr ? info : ActorInfoDef().GetInfo(sprite->type);
  if (m_pActorInfo == nullptr) {
    return nullptr;
  }
  const skarnActorInfo_s& actor = *m_pActorInfo;
  qenSkarnActorInfoDef::ApplySpriteDefaults(actor, *sprite);
  const bool monster = sprite->statnum == STAT_DUDE && !IsPlayerType(sprite->type);
  // Set after the definition's defaults, so these bits hold whatever the defaults left in cstat.
  if (monster) {
    sprite->cstat |= SPRF_BLOCKING | SPRF_HITSCAN | SPRF_MAPALWAYS;
  }
  if (actor.spawnSeq >= 0) {
    PlaySEQ(actor.spawnSeq);
  }
  if (xsprite_s* x = GetXSprite()) {
    x->health = actor.health;
    if (x->triggerFlags & XTOF_PUSH) {
      sprite->cstat |= SPRF_HITSCAN;
    }
  }
  if (sector_s* sector = LevelSectorOrNull(sprite->sectnum)) {
    const xsector_s* x = sector->GetXSector();
    if (x != nullptr && x->bUnderwater) {
      m_flags |= AF_SWIMMING;
    }
  }
  if (actor.flags & ACTOR_HASGRAVITY) {
    m_flags |= AF_GRAVITY | AF_FALLING;
  }
  if (actor.flags & ACTOR_CANBEAUTOAIMED) {
    m_flags |= AF_AUTOTARGET;
  }
  m_seqCallback = actor.seqCallback;
  if (monster) {
    m_pAI = CreateAI(this);
  }
  if (actor.spawnCallback >= 0) {
    Trigger().Callback(SpriteNumber(), actor.spawnCallback);
  }
  // Tested last, when the spawn sequence and callback have had their chance to set a picture. A
  // dude still without one gets picture 0, as a negative number cannot serve as an index.
  if (sprite->statnum == STAT_DUDE && sprite->picnum < 0) {
    sprite->picnum = 0;
  }
  return sprite;
}

// Binds a visual effect instead of an actor. m_pActorInfo becomes null, so the definition
// callbacks such as OnContact and OnCommand do nothing for it, and no network number is requested.
void qenSkarnObject::InitFx(sprite_s* sprite, const qenSkarnFxInfo::data_s* fx) {
  QEN_ASSERT(sprite && fx);
  if (sprite == nullptr || fx == nullptr) {
    return;
  }
  m_pSpriteOwner = sprite;
  ClearForBinding();
  m_seqState = skarnSeqState_s();
  SetPositionFromSprite();
  m_pActorInfo = nullptr;
  m_pFxInfo = fx;
  sprite->SetCstat(fx->sprite.cstat);
  sprite->picnum = fx->sprite.picnum;
  sprite->shade = fx->sprite.shade;
  sprite->pal = fx->sprite.pal;
  sprite->xrepeat = fx->sprite.xrepeat;
  sprite->yrepeat = fx->sprite.yrepeat;
  if ((fx->flags & qenSkarnFxInfo::RANDOM_FLIP_X) && Random() <= 16384) {
    sprite->cstat |= SPRF_FLIPX;
  }
  if ((fx->flags & qenSkarnFxInfo::RANDOM_FLIP_Y) && Random() <= 16384) {
    sprite->cstat |= SPRF_FLIPY;
  }
  // The sign flips because height grows upward here, as in SetPositionFromSprite.
  SetVelocityZ(fx->velocity_z * -0.5f);
  RefreshHeights();
  m_flags |= AF_FALLING;
  if (fx->sprite.picnum >= 0) {
    float top = 0.0f, bottom = 0.0f;
    sprite->GetExtents(top, bottom);
    // An effect whose lower edge lies under the floor is raised by a quarter of the depth: 8 units
    // under moves it up by 2. It needs the floor height that RefreshHeights has just stored.
    const float below = m_fFloorHeight - (m_vOrigin.z + bottom);
    if (below > 0.0f) {
      SetOriginZ(m_vOrigin.z + below * 0.25f);
    }
  }
  // Sequence 0 counts as none here, whereas Init plays a spawnSeq of 0.
  if (fx->seq > 0) {
    PlaySEQ(fx->seq);
  }
  if (fx->randomBurnOut > 0) {
    const int32_t n = fx->randomBurnOut;
    const int32_t half = n / 2;
    const int64_t random = Random();
    // Spreads the lifetime around n. With n at 100, a draw of 0 gives 50, 16384 gives 100 and
    // 32767 gives 149. The product is taken in 64 bits so that a large n cannot overflow it.
    const int32_t time = static_cast<int32_t>(static_cast<int64_t>(n) - half + ((random * half) >> 14));
    // A time of 0 or less destroys the effect at once.
    Trigger().PostCallback(SpriteNumber(), time, EV_CALLBACK_DESTROY);
  }
  m_seqCallback = fx->seqCallback;
}

// Not a plain getter: a sprite with a negative sector number is given one, and the result is
// stored through ChangeSector so later calls skip the search. It tries the sector holding the
// origin, then the first whose bounds meet the move box, then sector 0 with a warning. A null
// result is possible and callers test for it.
sector_s* qenSkarnObject::GetSector() {
  QEN_ASSERT(m_pSpriteOwner);
  sprite_s* sprite = m_pSpriteOwner;
  if (sprite == nullptr) {
    return nullptr;
  }
  if (sprite->sectnum < 0) {
    int found = FirstSectorAt(m_vOrigin);
    if (found < 0) {
      const qenBBox box = GetMoveBounds();
      for (uint32_t i = 0; i < qenSkarnLevel::g_nSectors.Length() && found < 0; i++) {
        sector_s& sector = qenSkarnLevel::g_nSectors[i];
        if (sector.HasValidWalls() && Overlaps(box, sector.GetBounds())) {
          found = static_cast<int>(i);
        }
      }
    }
    if (found < 0) {
      qenSkarnDeveloperMessages::Warning(
          "qenSkarnObject::GetSector: Could not find a valid sector for sprite %i (type %i)\n", SpriteNumber(),
          static_cast<int>(sprite->type));
      // A level without sectors has no sector 0 either: the sprite stays without one.
      if (qenSkarnLevel::g_nSectors.Length() > 0) {
        found = 0;
      }
    }
    if (found >= 0) {
      sprite->ChangeSector(found);
    }
  }
  return LevelSectorOrNull(sprite->sectnum);
}

// Writes the origin back in map units, truncating toward zero: x 1.3 becomes 10, which reads back
// as 1.25. The float origin therefore stays the precise one. Unlike GetSector, this leaves the
// sprite without a sector when none holds the origin.
void qenSkarnObject::UpdateSprite() {
  sprite_s* s = m_pSpriteOwner;
  QEN_ASSERT(s);
  if (s == nullptr) {
    return;
  }
  s->x = TruncToInt(m_vOrigin.x * 8.0f);
  s->y = TruncToInt(m_vOrigin.y * -8.0f);
  s->z = TruncToInt(m_vOrigin.z * -128.0f);
  s->ang = static_cast<int16_t>(MapAngleOfYaw(m_yaw));
  if (s->sectnum == -1) {
    const int found = FirstSectorAt(m_vOrigin);
    if (found >= 0) {
      s->ChangeSector(found);
    }
  }
}

// Checks the same scaled sizes that UpdateSprite converts to integers; the limit itself still
// fits, in both directions.
bool qenSkarnObject::OriginFitsTheMap(const qenVec3& origin) {
  // A comparison with NaN is false: a position that is not a number does not fit.
  auto fits = [](float mapUnits) { return std::fabs(mapUnits) <= MAX_MAP_COORDINATE; };
  return fits(origin.x * 8.0f) && fits(origin.y * 8.0f) && fits(origin.z * 128.0f);
}

// The box covers the body both where it is and one velocity step on. With x 10, velocity 4 and
// clipdist 2 it runs from 8 to 16. Without a sprite it shrinks to the path of the origin alone.
qenBBox qenSkarnObject::GetMoveBounds() const {
  float top = 0.0f, bottom = 0.0f;
  const float clip = m_pSpriteOwner != nullptr ? static_cast<float>(m_pSpriteOwner->clipdist) : 0.0f;
  if (m_pSpriteOwner != nullptr) {
    m_pSpriteOwner->GetExtents(top, bottom);
  }
  const qenVec3& o = m_vOrigin;
  const qenVec3& v = m_vVelocity;
  qenBBox box;
  box.mins.x = std::min(o.x, o.x + v.x) - clip;
  box.maxs.x = std::max(o.x, o.x + v.x) + clip;
  box.mins.y = std::min(o.y, o.y + v.y) - clip;
  box.maxs.y = std::max(o.y, o.y + v.y) + clip;
  box.mins.z = std::min(o.z + bottom, o.z + bottom + v.z);
  box.maxs.z = std::max(o.z + top, o.z + top + v.z);
  return box;
}

// Both results are gaps, negative when the body pokes through the plane. With z 10, bottom -4 and
// the floor at 3, belowFloor is 3. The sector number is read directly, so asking never assigns a
// sector; without a sector both gaps are 0.
void qenSkarnObject::GetFloorCeilingClearance(float& belowFloor, float& belowCeiling) {
  belowFloor = belowCeiling = 0.0f;
  sector_s* sector = m_pSpriteOwner != nullptr ? LevelSectorOrNull(m_pSpriteOwner->sectnum) : nullptr;
  if (sector == nullptr) {
    return;
  }
  float top = 0.0f, bottom = 0.0f;
  m_pSpriteOwner->GetExtents(top, bottom);
  belowFloor = m_vOrigin.z + bottom - sector->GetZOfFloorPlane(m_vOrigin);
  belowCeiling = sector->GetZOfCeilingPlane(m_vOrigin) - (m_vOrigin.z + top);
}

void qenSkarnObject::DropItem(int type) { DropItemHook()(this, type); }

void qenSkarnObject::PlaySFX(int soundId, int channel, int flags) {
  m_soundChannel = SFX()->Play3DSound(this, soundId, channel, flags);
}

void qenSkarnObject::StopSFX(int soundId, int channel) { SFX()->Kill3DSound(this, soundId, channel); }

// Only the authority starts the sound. It plays it locally and then sends it by network number; an
// object without a number is heard on this machine only, since there is nothing to name it by.
void qenSkarnObject::NetPlaySFX(int soundId) {
  if (!HasAuthority()) {
    return;
  }
  PlaySFX(soundId);
  if (m_netID >= 0) {
    WorldHooks().sendPlaySound(m_netID, soundId, 0);
  }
}

void qenSkarnObject::NetStopAllSFX() {
  if (!HasAuthority()) {
    return;
  }
  StopSFX(-1, -1);
  if (m_netID >= 0) {
    WorldHooks().sendStopSound(m_netID);
  }
}

// A negative number means no sequence and leaves the current one running; KillSEQ is the way to
// stop it.
void qenSkarnObject::PlaySEQ(int seqID) {
  if (seqID >= 0) {
    qenSkarnSEQ::Start(this, m_seqState, seqID);
  }
}

void qenSkarnObject::KillSEQ() {
  m_seqState.pSeq = nullptr;
  m_seqState.frameTimer = 0;
  m_seqState.bPlaying = false;
}

// Sequence numbers here count from the definition's spawnSeq: with a spawnSeq of 4000, asking for
// 5 tests sequence 4005. Without a definition the answer is false.
bool qenSkarnObject::IsRelativeSEQPlaying(int seqID) const {
  return m_pActorInfo != nullptr && IsSEQPlaying(seqID + m_pActorInfo->spawnSeq);
}

bool qenSkarnObject::IsCurrentRelativeSEQ(int seqID) const {
  return m_pActorInfo != nullptr && IsCurrentSEQ(seqID + m_pActorInfo->spawnSeq);
}

xsprite_s* qenSkarnObject::GetXSprite() const {
  return m_pSpriteOwner != nullptr ? m_pSpriteOwner->GetXSprite() : nullptr;
}

void qenSkarnObject::GetSpriteExtents(float& top, float& bottom) const {
  top = bottom = 0.0f;
  if (m_pSpriteOwner != nullptr) {
    m_pSpriteOwner->GetExtents(top, bottom);
  }
}

void qenSkarnObject::GetSpriteDimentions(int& width, int& height) const {
  width = height = 0;
  if (m_pSpriteOwner != nullptr) {
    m_pSpriteOwner->GetDimentions(width, height);
  }
}

void qenSkarnObject::GetSpriteWidthExtent(float& o1, float& o2, float& o3, float& o4) const {
  o1 = o2 = o3 = o4 = 0.0f;
  if (m_pSpriteOwner != nullptr) {
    m_pSpriteOwner->GetWidthExtent(m_yaw, o1, o2, o3, o4);
  }
}

int qenSkarnObject::GetFloorSurfaceType() {
  const sector_s* sector = m_pSpriteOwner != nullptr ? LevelSectorOrNull(m_pSpriteOwner->sectnum) : nullptr;
  return sector != nullptr ? g_cSurfaceManager.GetSurfaceType(sector->floor.picnum) : 0;
}

int qenSkarnObject::GetCeilingSurfaceType() {
  const sector_s* sector = m_pSpriteOwner != nullptr ? LevelSectorOrNull(m_pSpriteOwner->sectnum) : nullptr;
  return sector != nullptr ? g_cSurfaceManager.GetSurfaceType(sector->ceiling.picnum) : 0;
}

int qenSkarnObject::GetSpriteSurfaceType() const {
  if (m_pSpriteOwner == nullptr || m_pSpriteOwner->picnum < 0) {
    return 0;
  }
  return g_cSurfaceManager.GetSurfaceType(m_pSpriteOwner->picnum);
}

namespace {
// Whether the host's frames placed the bodies when every role was last derived.
bool s_rolesFramesPlace = false;
}  // namespace

// Derives the role afresh from the sprite, the player link, the player's dead flag, the network
// number and whether frames place bodies on this machine. It is stored, not computed on reading,
// so a change to one of those needs another call.
void qenSkarnObject::UpdateRole() {
  const bodyRole_e before = m_role;
  // The player whose body this is now; a body a player left is a body like any other.
  const qenSkarnBodyControl* player = m_pPlayer != nullptr && m_pPlayer->m_pObject == this ? m_pPlayer : nullptr;
  const bool alive = player != nullptr && (player->m_flags & PF_DEAD) == 0;
  if (m_pSpriteOwner == nullptr) {
    m_role = bodyRole_e::SIMULATED;
  } else if (FramesPlaceBodies()) {
    // A client predicts its own live body; the frames place every dude they brought, its
    // own dead body included (the host pushes, throws and lifts a corpse).
    const bool framed = m_pSpriteOwner->statnum == STAT_DUDE && m_netID >= 0;
    m_role = alive && WorldHooks().isLocalPlayer(player) ? bodyRole_e::PREDICTED
             : framed                                    ? bodyRole_e::HOST_FRAMES
                                                         : bodyRole_e::SIMULATED;
  } else {
    // A host places a client's live body where the client had it while the client's
    // newest place has seen every move the host made of it; the rest it simulates.
    m_role = alive && player->m_bClientPlaces ? bodyRole_e::CLIENT_PLACES : bodyRole_e::SIMULATED;
  }
  if (before == bodyRole_e::PREDICTED && m_role == bodyRole_e::HOST_FRAMES && player != nullptr) {
    // The client's own body just died: the frames take it from where the client had it,
    // so the dead player's view slides to the host's place rather than hopping there.
    ShownPlaces().Keep(*this, m_vOrigin, static_cast<int16_t>(m_pSpriteOwner->sectnum), m_yaw.Value());
  }
}

void qenSkarnObject::UpdateRoles() {
  // Recorded before the loop so that UpdateRolesIfMachineChanged compares against the state these
  // roles were derived from.
  s_rolesFramesPlace = FramesPlaceBodies();
  for (qenSkarnObject* object : qenSkarnLevel::g_nObjects) {
    if (object != nullptr) {
      object->UpdateRole();
    }
  }
}

// Cheap enough to ask often: the walk over all objects happens only when the answer of
// FramesPlaceBodies has flipped since the last full update.
void qenSkarnObject::UpdateRolesIfMachineChanged() {
  if (FramesPlaceBodies() != s_rolesFramesPlace) {
    UpdateRoles();
  }
}

// Chooses between the sloped plane under the origin and the stored m_fFloorHeight, which is only
// as fresh as its last update. Without a sector the stored height is used in either case.
bool qenSkarnObject::OnGround(bool floorPlane) {
  if (m_pSpriteOwner == nullptr) {
    return false;
  }
  float top = 0.0f, bottom = 0.0f;
  m_pSpriteOwner->GetExtents(top, bottom);
  sector_s* sector = LevelSectorOrNull(m_pSpriteOwner->sectnum);
  const float planeVelocity = sector != nullptr ? sector->floor.fVelocity : 0.0f;
  const float floor = floorPlane && sector != nullptr ? sector->GetZOfFloorPlane(m_vOrigin) : m_fFloorHeight;
  // Only upward speed relative to the floor counts. Feet 0.3 above the floor at rest are grounded;
  // rising at 1 makes 1.3 and they are not. On a lift rising at 1, a body rising at 1 has relative
  // speed 0 and stays grounded. The clamp keeps a fast fall from cancelling the height and
  // grounding a body still in the air.
  return std::max(m_vVelocity.z - planeVelocity, 0.0f) + (m_vOrigin.z + bottom) - floor <= 0.5f;
}

qenVec3 qenSkarnObject::GetEyeOrigin() const {
  qenVec3 eye = m_vOrigin;
  if (m_pActorInfo != nullptr && m_pSpriteOwner != nullptr) {
    // A taller sprite raises the eye in proportion: yrepeat 64 and eyeHeight 10 give 2560 / 128,
    // or 20 units. The division is in floats, so fractions survive. GetAimOrigin does the same
    // with aimHeight.
    eye.z += static_cast<float>(m_pSpriteOwner->yrepeat * 4 * m_pActorInfo->eyeHeight) / 128.0f;
  }
  return eye;
}

qenVec3 qenSkarnObject::GetAimOrigin() const {
  qenVec3 aim = m_vOrigin;
  if (m_pActorInfo != nullptr && m_pSpriteOwner != nullptr) {
    aim.z += static_cast<float>(m_pSpriteOwner->yrepeat * 4 * m_pActorInfo->aimHeight) / 128.0f;
  }
  return aim;
}

// A cylinder test followed by a line of sight test, cheapest checks first. A null sector answers
// true before distance is looked at, so callers must pass a sector if they want a real test.
bool qenSkarnObject::CheckProximity(const qenVec3& position, int range, sector_s* sector, int zRange) {
  if (sector == nullptr) {
    return true;
  }
  // Widened to 64 bits so that the difference of two far coordinates cannot overflow.
  const int64_t dx = std::llabs(static_cast<int64_t>(TruncToInt(m_vOrigin.x * 8.0f)) - TruncToInt(position.x * 8.0f));
  const int64_t dy = std::llabs(static_cast<int64_t>(TruncToInt(m_vOrigin.y * 8.0f)) - TruncToInt(position.y * 8.0f));
  const int64_t dz =
      std::llabs(static_cast<int64_t>(TruncToInt(position.z * 128.0f)) - TruncToInt(m_vOrigin.z * 128.0f));
  const int64_t ax = dx >> 4;
  const int64_t ay = dy >> 4;
  // One range unit is two world units on every axis: 100 units apart is 800 >> 4, or 50, across,
  // and 12800 >> 8, also 50, in height. A zRange of 0 means the height uses range too.
  if (ax >= range || ay >= range || (dz >> 8) >= (zRange != 0 ? zRange : range)) {
    return false;
  }
  // Estimates the flat distance without a square root, as the longer side plus three eighths of
  // the shorter. For 40 and 30 it gives 40 + 11 = 51, where the true distance is 50. A distance
  // equal to range is already outside.
  if (std::max(ax, ay) + ((std::min(ax, ay) * 3) >> 3) >= range) {
    return false;
  }
  sector_s* own = GetSector();
  const qenVec3 d = m_vOrigin - position;
  // Points that practically coincide in one sector see each other, so no trace is made.
  if (own == sector && d.x * d.x + d.y * d.y + d.z * d.z < 0.1f) {
    return true;
  }
  float top = 0.0f, bottom = 0.0f;
  GetSpriteExtents(top, bottom);
  // Origin, top and bottom are tried in turn and one clear line is enough, so a body half behind
  // cover still counts as near.
  const qenVec3 targets[] = {m_vOrigin, qenVec3(m_vOrigin.x, m_vOrigin.y, m_vOrigin.z + top),
                             qenVec3(m_vOrigin.x, m_vOrigin.y, m_vOrigin.z + bottom)};
  for (const qenVec3& target : targets) {
    if (Collision()->LineOfSight(target, position, own, sector, 0)) {
      return true;
    }
  }
  return false;
}

bool qenSkarnObject::CheckProximity(const qenVec3& position, int range, int sector, int zRange) {
  // A sector number outside the level is no sector.
  return CheckProximity(position, range, LevelSectorOrNull(sector), zRange);
}

// Swaps the type and definition and moves the sprite to the matching status list, but leaves
// health, appearance, sequence callback and AI as they were. ChangeType is the fuller change. An
// unknown type is still stored, and the definition is then null.
void qenSkarnObject::ChangeDefinition(int type) {
  if (m_pSpriteOwner == nullptr) {
    return;
  }
  m_pSpriteOwner->type = static_cast<uint16_t>(type);
  m_pActorInfo = ActorInfoDef().GetInfo(type);
  if (m_pActorInfo == nullptr) {
    return;
  }
  m_pSpriteOwner->ChangeStat(StatusOfActorType(type));
}

// Rebuilds the actor in place: defaults, full health, sequence callback, AI and a cleared trigger
// state. It does not move the sprite to another status list itself, and it starts an existing AI
// record again without creating one.
void qenSkarnObject::ChangeType(int type) {
  if (m_pSpriteOwner == nullptr) {
    return;
  }
  m_pSpriteOwner->type = static_cast<uint16_t>(type);
  m_pActorInfo = ActorInfoDef().GetInfo(type);
  if (m_pActorInfo == nullptr) {
    return;
  }
  ApplyDefinitionToSprite();
  if (m_pAI != nullptr) {
    m_pAI->Init(this);
  }
  if (xsprite_s* x = GetXSprite()) {
    x->bState = false;
    x->stateTimer = 0;
  }
}

void qenSkarnObject::SetBonusDamageShift(int damageType, int shift) {
  // The damage type comes from a script.
  if (damageType < 0 || damageType >= DAMAGE_TYPES) {
    qenSkarnDeveloperMessages::Warning("qenSkarnObject::SetBonusDamageShift: Damage type %d is out of range\n",
                                       damageType);
    return;
  }
  m_bonusDamageShift[damageType] = shift;
}

// Called with a value from the running sequence. The callback number is -1 after ClearForBinding
// until a definition or effect supplies one, and such a call is reported and dropped.
void qenSkarnObject::OnSeqTrigger(int value) {
  if (m_seqCallback < 0) {
    qenSkarnDeveloperMessages::Warning("qenSkarnObject::OnSeqTrigger: Unknown callback being called with %i\n", value);
    return;
  }
  Trigger().Callback(SpriteNumber(), value, m_seqCallback);
}

// An object waiting to respawn takes no commands, even though its definition is still bound.
void qenSkarnObject::OnCommand(int command) {
  if ((m_flags & AF_RESPAWN) || m_pActorInfo == nullptr || m_pActorInfo->commandCallback < 0) {
    return;
  }
  Trigger().Callback(SpriteNumber(), command, m_pActorInfo->commandCallback);
}

// The other object comes from m_clipInfo, not from a parameter, so the clip information of the
// move must be filled in before this call.
void qenSkarnObject::OnContact() {
  if (m_pActorInfo != nullptr && m_pActorInfo->contactCallback >= 0) {
    Trigger().Callback(SpriteNumber(), m_clipInfo.pContactObject, m_pActorInfo->contactCallback);
  }
}

// A player's body can get both reactions: the player hook runs first, then the definition's
// callback, which receives the impact but not the sector.
void qenSkarnObject::OnLand(sector_s* sector, int impact) {
  if (m_pPlayer != nullptr) {
    WorldHooks().land(m_pPlayer, sector, impact);
  }
  if (m_pActorInfo != nullptr && m_pActorInfo->hitGroundCallback >= 0) {
    Trigger().Callback(SpriteNumber(), impact, m_pActorInfo->hitGroundCallback);
  }
}

void qenSkarnObject::OnTouchObject(qenSkarnObject* other) {
  if (m_pActorInfo != nullptr && m_pActorInfo->touchObjectCallback >= 0) {
    Trigger().Callback(SpriteNumber(), other, m_pActorInfo->touchObjectCallback);
  }
}

namespace qenSkarnObjectMath {

// The leading :: is essential: without it the name would find this very function and call itself
// for ever.
int Mul8(int a, int b) { return ::Mul8(a, b); }
int Mul15(int a, int b) { return ::Mul15(a, b); }
int Mul16(int a, int b) { return ::Mul16(a, b); }

int Div8(int a, int b) {
  // A zero divisor is reported here but not replaced: the call still goes on, and the global
  // function decides the result. Div18 and MulDiv follow the same pattern.
  if (b == 0) {
    qenSkarnDeveloperMessages::Warning("Div8: Division by zero (%d / 0)\n", a);
  }
  return ::Div8(a, b);
}

int Div18(int a, int b) {
  if (b == 0) {
    qenSkarnDeveloperMessages::Warning("Div18: Division by zero (%d / 0)\n", a);
  }
  return ::Div18(a, b);
}

// Reads 15 fraction bits, so 16384 gives 0.5 and 32768 gives 1.
float FixedToFloat15(int a) { return static_cast<float>(a) / 32768.0f; }

int MulDiv(int a, int b, int c) {
  if (c == 0) {
    qenSkarnDeveloperMessages::Warning("MulDiv: Division by zero (%d * %d / 0)\n", a, b);
  }
  return ::MulDiv(a, b, c);
}

}  // namespace qenSkarnObjectMath
