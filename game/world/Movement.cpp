// Movement of things and dudes per tic: drag and wind, conveyors, the clipped move,
// gravity and buoyancy, landings and ceilings, friction, contacts and sector damage, and
// the passage through water links.
#include <algorithm>
#include <bit>
#include <cmath>

#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "game/world/BodyControl.h"
#include "game/world/Collision.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/SectorSprites.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"
#include "game/core/GameSettings.h"
#include "game/world/WorldHooks.h"

namespace {

constexpr float TWO_PI = 6.28318531f;
constexpr float DEFAULT_DRAG = 0.001953125f;
constexpr float UNDERWATER_DRAG = 0.08203125f;
constexpr float BUOYANCY = 1.2222137f;
constexpr int SOUND_FALL_SCREAM = 719;
constexpr int SOUND_LAVA = 352;
constexpr int SURF_LAVA = 14;
constexpr int DAMAGE_TYPE_PUMMEL = 0;
constexpr int DAMAGE_TYPE_FIRE = 1;
constexpr int DAMAGE_TYPE_HITSCAN = 2;
constexpr uint16_t XTOF_PUSH = 0x1;
constexpr uint16_t XTOF_IMPACT = 0x4;
constexpr uint16_t XTOF_TOUCH = 0x10;
constexpr uint16_t XTOF_PROXIMITY = 0x40;
constexpr uint32_t CLIPF_THING = 0x40;
constexpr uint32_t WALLMASK_THING = 1;
constexpr uint32_t WALLMASK_DUDE = 0x3001;
constexpr float CLIPPED_STEP = 256.0f;  // the longest step to a client's place that is clipped

// x * (1 / sqrt(x)) with the one-step approximation of the inverse square root.
float FastLength(float squared) {
  const uint32_t bits = 0x5f375a86u - (std::bit_cast<uint32_t>(squared) >> 1);
  float y = std::bit_cast<float>(bits);
  y = y * (1.5f - 0.5f * squared * y * y);
  return y * squared;
}

bool IsWallOrFloorSprite(const sprite_s& sprite) { return (sprite.cstat & (SPRF_WALL | SPRF_FLOOR)) != 0; }

int32_t Elasticity(const skarnActorInfo_s* info) { return info != nullptr ? TruncToInt(info->bounceFactor) : 0; }

// The share of its speed a drag takes from a moving object each tic.
float DragShare(float drag) { return drag * 0.5f * 1.0666667f; }

// How far a tic's gravity g lowers a dude: in the 16.16 fixed point of its origin, half of
// it shifted to the map's height units (four times the speed it takes).
float GravityDrop(float g) {
  const int32_t half = TruncToInt(g * 65536.0f) / 2;
  return static_cast<float>(half >> 6) / 256.0f;
}

bool LiveMissile(const qenSkarnObject& object) {
  return object.m_pSpriteOwner != nullptr && object.m_pSpriteOwner->statnum == STAT_MISSILE &&
         !(object.m_flags & AF_POST);
}

// The pushes a lockout dude may make: nothing locked, keyed or already moving.
bool Pushable(const xrecord_s& x) { return x.key == 0 && !x.bDudeLockout && !x.bState && x.busy == 0; }

int MarkerType(int sprite) {
  const sprite_s* marker = sprite >= 0 && static_cast<uint32_t>(sprite) < qenSkarnLevel::g_nSprites.Length()
                               ? qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)]
                               : nullptr;
  return marker != nullptr ? marker->type : -1;
}

// A sector linked to water below or above: its dudes float as in deep water.
bool LinksToWater(const sector_s& sector) {
  const int floorMarker = sector.HasFloorLink() ? MarkerType(sector.floorLinkSprite) : -1;
  const int ceilingMarker = sector.HasCeilingLink() ? MarkerType(sector.ceilingLinkSprite) : -1;
  return floorMarker == 9 || floorMarker == 13 || ceilingMarker == 10 || ceilingMarker == 14;
}

// The sector the floor (or ceiling) link of the sector leads to, or -1.
int LinkedSectorOf(const sector_s& sector, bool floor) {
  if (!(floor ? sector.HasFloorLink() : sector.HasCeilingLink())) {
    return -1;
  }
  const int target = floor ? sector.floorLinkTarget : sector.ceilingLinkTarget;
  const sprite_s* marker = static_cast<uint32_t>(target) < qenSkarnLevel::g_nSprites.Length()
                               ? qenSkarnLevel::g_nSprites[static_cast<uint32_t>(target)]
                               : nullptr;
  return marker != nullptr ? marker->sectnum : -1;
}

// A place in the sector moved back to the near side of the floor or ceiling link the body
// passed to reach it, with the sector there. Linked sectors lie apart on the map: of the
// place itself and the place moved back through either link, the one nearest the body is
// the side it came from (the place itself when it passed no link).
qenVec3 NearSideOfLink(const sector_s& sector, const qenVec3& place, const qenVec3& body, int& sectorOut) {
  qenVec3 nearest = place;
  sectorOut = static_cast<int>(sector.index);
  for (const bool floor : {false, true}) {
    qenVec3 back = place;
    int from = -1;
    if (MoveThroughSectorLink(sector, floor, back, from) &&
        body.DistanceSq(back) < body.DistanceSq(nearest)) {
      nearest = back;
      sectorOut = from;
    }
  }
  return nearest;
}

}  // namespace

void qenSkarnObject::ApplyDrag(float drag) {
  sprite_s* sprite = m_pSpriteOwner;
  if (sprite == nullptr || IsWallOrFloorSprite(*sprite)) {
    return;
  }
  float wx = 0.0f, wy = 0.0f;
  const sector_s* sector = LevelSectorOrNull(sprite->sectnum);
  const xsector_s* x = sector != nullptr ? sector->GetXSector() : nullptr;
  if (x != nullptr && ((x->motionFx.windVel != 0 && x->bAlwaysWindy) || x->busy != 0)) {
    float s = static_cast<float>(x->motionFx.windVel) * 4096.0f / 65536.0f;
    if (!x->bAlwaysWindy) {
      s = s * static_cast<float>(x->busy) / 65536.0f;
    }
    const float a = static_cast<float>((x->motionFx.windAngle + 512) & 2047) * TWO_PI / 2048.0f;
    wx = std::sin(a) * s;
    wy = std::cos(a) * s;
  }
  const float k = DragShare(drag);
  SetVelocityXY(m_vVelocity.x + (wx - m_vVelocity.x) * k, m_vVelocity.y + (wy - m_vVelocity.y) * k);
  SetVelocityZ(m_vVelocity.z - m_vVelocity.z * k);
  if (m_pAI != nullptr) {
    m_pAI->m_vMoveDir[0] += (wx - m_pAI->m_vMoveDir[0]) * k;
    m_pAI->m_vMoveDir[1] += (wy - m_pAI->m_vMoveDir[1]) * k;
  }
}

void qenSkarnObject::ApplyConveyor(sector_s* sector, xsector_s* x) {
  if (sector == nullptr || x == nullptr || !OnGround(true)) {
    return;
  }
  int64_t c = 0;
  const bool always = (x->panFlags & 1) != 0;
  if (always || x->bState || x->busy != 0) {
    c = static_cast<int64_t>(x->motionFx.speed & 255) * 512;
    if (!always && x->busy != 0) {
      c = (c * x->busy) >> 16;
    }
  }
  int a = x->motionFx.angle;
  if ((sector->floor.cstat & SF_ALIGN) && sector->wallptr >= 0 &&
      static_cast<uint32_t>(sector->wallptr) < qenSkarnLevel::g_nWalls.Length()) {
    a += qenSkarnLevel::g_nWalls[static_cast<uint32_t>(sector->wallptr)].GetAngle() + 512;
  }
  a &= 2047;
  const int32_t* table = g_cCosineLoader.m_cosineTable;
  SetVelocityXY(m_vVelocity.x + static_cast<float>((c * table[a]) >> 30) / 65536.0f * 0.5f,
                m_vVelocity.y - static_cast<float>((c * table[(a - 512) & 2047]) >> 30) / 65536.0f * 0.5f);
}

void qenSkarnObject::PlayBounceSound() {
  if (m_pActorInfo != nullptr && m_pActorInfo->bounceSFX >= 0 && m_gameTicks >= m_nextBounceSound) {
    PlaySFX(m_pActorInfo->bounceSFX);
    m_nextBounceSound = m_gameTicks + 15;
  }
}

// The object is the source of its own sector damage: its entry rate-limits the floor's
// harm, and a player killed so dies by its own hand.
void qenSkarnObject::ApplySectorDamage() {
  sector_s* sector = m_pSpriteOwner != nullptr ? LevelSectorOrNull(m_pSpriteOwner->sectnum) : nullptr;
  if (sector == nullptr) {
    return;
  }
  const xsector_s* x = sector->GetXSector();
  if (x != nullptr && (sector->type == 618 || x->damageType != 0)) {
    const int type = sector->type == 618 ? std::min<int>(x->damageType, 7)
                                         : std::min(std::max(x->damageType - 1, 0), 7);
    const int32_t d = x->data1 != 0 ? x->data1 : 1000;
    DamageAccumulated(m_sectorDamage, this, d * 4 / 120 * 16, type);
  }
  if (GetFloorSurfaceType() == SURF_LAVA) {
    DamageAccumulated(m_sectorDamage, this, 16, DAMAGE_TYPE_FIRE);
    PlaySFX(SOUND_LAVA, 5, 2);
  }
}

bool qenSkarnObject::CheckSectorLinks() { return PassSectorLinkFrom(m_vOrigin); }

bool qenSkarnObject::PassSectorLinkFrom(const qenVec3& from) {
  sprite_s* sprite = m_pSpriteOwner;
  const sector_s* sector = sprite != nullptr ? LevelSectorOrNull(sprite->sectnum) : nullptr;
  if (sector == nullptr || (!sector->HasFloorLink() && !sector->HasCeilingLink())) {
    return false;
  }
  qenVec3 point = from;
  int newSector = -1, markerType = 0;
  if (!CheckSectorLink(*sector, point, newSector, markerType)) {
    return false;
  }
  const float dz = point.z - from.z;
  if (markerType == 9 || markerType == 13) {
    SetSwimming(false);
  } else if (markerType == 10 || markerType == 14) {
    SetSwimming(true);
    if (sprite->type == 211) {
      WorldHooks().unlockAchievement("ACH_DROWN_HELLHOUND");
    }
  }
  if (newSector >= 0 && newSector != sprite->sectnum) {
    sprite->ChangeSector(newSector);
  }
  SetOrigin(point);
  if (m_pPlayer != nullptr) {
    WorldHooks().passedLink(m_pPlayer, dz);
    if ((markerType == 9 || markerType == 13) && m_pPlayer->JumpPressed() &&
        !(m_pPlayer->m_flags & PF_JUMPHELD)) {
      SetVelocityZ(6.6666565f);
      m_pPlayer->m_flags |= PF_JUMPHELD;
    }
  }
  return true;
}

bool qenSkarnObject::UpdateUnderwater() {
  sector_s* sector = m_pSpriteOwner != nullptr ? LevelSectorOrNull(m_pSpriteOwner->sectnum) : nullptr;
  const xsector_s* x = sector != nullptr ? sector->GetXSector() : nullptr;
  if (x == nullptr) {
    return false;
  }
  bool underwater = x->bUnderwater;
  if (sector->HasFloorLink() || sector->HasCeilingLink()) {
    const int link = sector->GetUnderwaterLinkType();
    underwater = link == 1 || link == 3;
  }
  const bool swimming = (m_flags & AF_SWIMMING) != 0;
  if (underwater == swimming) {
    return false;
  }
  SetSwimming(underwater);
  return true;
}

void qenSkarnObject::SetSwimming(bool swimming) {
  int32_t callback = -1;
  if (swimming) {
    m_flags |= AF_SWIMMING;
    if (xsprite_s* x = GetXSprite()) {
      x->burnTime = 0;
    }
    callback = m_pActorInfo != nullptr ? m_pActorInfo->enterWaterCallback : -1;
  } else {
    m_flags = static_cast<uint16_t>(m_flags & ~AF_SWIMMING);
    callback = m_pActorInfo != nullptr ? m_pActorInfo->exitWaterCallback : -1;
  }
  if (callback >= 0) {
    Trigger().Callback(SpriteNumber(), callback);
  }
}

void qenSkarnObject::ProcessThing() {
  const skarnActorInfo_s* info = m_pActorInfo;
  if (info != nullptr && !(info->flags & ACTOR_MOVEABLE)) {
    return;
  }
  sprite_s* sprite = m_pSpriteOwner;
  sector_s* sector = GetSector();
  if (sector == nullptr) {
    return;
  }
  if (xsector_s* xs = sector->GetXSector(); xs != nullptr && OnGround(true)) {
    ApplyConveyor(sector, xs);
  }
  ApplyDrag(info != nullptr ? info->airDrag : DEFAULT_DRAG);
  const qenVec3 v = m_vVelocity;
  if (info != nullptr && (m_gameTicks & 15) == 0) {
    m_flags |= AF_FALLING;
  }
  if (!OnGround()) {
    m_flags |= AF_FALLING;
  }
  const float speedSquared = m_vVelocity.x * m_vVelocity.x + m_vVelocity.y * m_vVelocity.y + m_vVelocity.z * m_vVelocity.z;
  if (!(m_flags & AF_FALLING) && speedSquared < 0.01f && sector->ceiling.fVelocity == 0.0f &&
      sector->floor.fVelocity == 0.0f) {
    return;
  }

  if (m_vVelocity.x != 0.0f || m_vVelocity.y != 0.0f || m_vVelocity.z != 0.0f) {
    m_clipInfo.Reset();
    Collision()->ClipMove(m_clipInfo, this, CLIPF_THING, WALLMASK_THING);
    if (info != nullptr && (info->flags & ACTOR_MAINTAINVELOCITY)) {
      SetVelocityXY(v.x, v.y);
    }
    if (m_clipInfo.clipResult == CRF_WALL) {
      const wallFace_s* face = m_clipInfo.pContactFace;
      if ((m_clipInfo.fraction == 0.0f || m_clipInfo.fraction == 1.0f) && face != nullptr &&
          (face->kind == wallFace_s::KIND_LOWER || face->kind == wallFace_s::KIND_UPPER)) {
        m_clipInfo.clipResult = CRF_NOCOLLISION;
        SetVelocity(v);
      } else if (m_clipInfo.pContactWall != nullptr) {
        PlayBounceSound();
        float vx = m_vVelocity.x, vy = m_vVelocity.y;
        m_clipInfo.pContactWall->ReflectVector(vx, vy, Elasticity(info));
        SetVelocityXY(vx, vy);
        if (info != nullptr && (info->flags & ACTOR_WALLBOUNCEDAMAGE)) {
          OnDamage(this, DAMAGE_TYPE_PUMMEL, 80);
        }
      }
    }
    sector = LevelSectorOrNull(sprite->sectnum);
  } else if (!sector->Inside(m_vOrigin.x, m_vOrigin.y)) {
    if (sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, m_vOrigin, true)) {
      sprite->ChangeSector(static_cast<int>(found->index));
      sector = found;
    }
  }
  if (sector == nullptr) {
    return;
  }

  float top = 0.0f, bottom = 0.0f;
  sprite->GetExtents(top, bottom);
  if ((m_flags & AF_GRAVITY) && info != nullptr && m_vOrigin.z + bottom > m_fFloorHeight) {
    SetOriginZ(m_vOrigin.z - info->gravity * 2.0f);
    SetVelocityZ(m_vVelocity.z - info->gravity * 0.5f);
  }
  CheckSectorLinks();
  sector = LevelSectorOrNull(sprite->sectnum);
  if (sector == nullptr) {
    return;
  }
  float out1 = m_fCeilingHeight, out2 = m_fCeilingHeight, out3 = m_fFloorHeight, out4 = m_fFloorHeight;
  Collision()->GetZRange(this, sector, m_vOrigin, out1, out2, out3, out4, 1, 1);
  m_fCeilingHeight = out1;
  m_fFloorHeight = out3;

  const float h = m_vOrigin.z + bottom - m_fFloorHeight;
  if (h > 0.0f) {
    m_clipInfo.pSteppedObject = nullptr;
    if (m_flags & AF_GRAVITY) {
      m_flags |= AF_FALLING;
    }
  } else {
    ApplySectorDamage();
    SetOriginZ(m_vOrigin.z - h);
    const float floorVelocity = sector->floor.fVelocity;
    if (m_vVelocity.z + floorVelocity >= 0.0f) {
      if (std::fabs(m_vVelocity.z) < 0.00001f && std::fabs(m_vOrigin.z + bottom - m_fFloorHeight) <= 0.1f) {
        m_flags = static_cast<uint16_t>(m_flags & ~AF_FALLING);
        m_clipInfo.clipResult = CRF_FLOOR;
      }
    } else {
      m_flags |= AF_FALLING;
      m_clipInfo.clipResult = CRF_FLOOR;
      const float before = m_vVelocity.z;
      int impactSpeed = 0;
      qenVec3 reflected;
      sector->FloorReflectVector(reflected, m_vVelocity, Elasticity(info), impactSpeed);
      SetVelocity(reflected);
      const int32_t impact = static_cast<int32_t>((static_cast<int64_t>(impactSpeed) * impactSpeed) >> 30);
      const int32_t damage = impact - (info != nullptr ? info->bounceDamage : 0);
      if (damage > 0 && (m_pPlayer != nullptr || HasAuthority())) {
        TakeImpact(damage);
      }
      PlayBounceSound();
      if (info != nullptr && info->hitGroundCallback >= 0) {
        Trigger().Callback(SpriteNumber(), impact, info->hitGroundCallback);
      }
      if (floorVelocity == 0.0f && std::fabs(before) <= 0.5f) {
        SetVelocityZ(0.0f);
        m_flags = static_cast<uint16_t>(m_flags & ~AF_FALLING);
        SetOriginZ(m_fFloorHeight - bottom);
      }
    }
  }

  const bool parallaxCeiling = (sector->ceiling.cstat & SF_PARALLAX) != 0;
  if (info != nullptr && (!parallaxCeiling || (info->flags & ACTOR_COLLIDESKYCEILING))) {
    const float d = m_vOrigin.z + top - m_fCeilingHeight;
    if (d > 0.0f) {
      SetOriginZ(m_vOrigin.z - d);
      if (m_vVelocity.z > 0.0f) {
        SetVelocityXY(m_vVelocity.x * info->friction, m_vVelocity.y * info->friction);
        SetVelocityZ(-(info->friction * 0.5f * m_vVelocity.z));
        if (info->hitCeilingCallback >= 0) {
          Trigger().Callback(SpriteNumber(), info->hitCeilingCallback);
        }
      }
    } else if (d < 0.0f) {
      m_clipInfo.pUndersideObject = nullptr;
    }
  } else if (qenSkarnObject* stepped = m_clipInfo.pSteppedObject;
             stepped != nullptr && stepped->m_pSpriteOwner != nullptr && !IsWallOrFloorSprite(*stepped->m_pSpriteOwner)) {
    SetVelocityXY(m_vVelocity.x + (m_vOrigin.x - stepped->GetOrigin().x) * 4.0f * 0.5f / 16384.0f,
                  m_vVelocity.y + (m_vOrigin.y - stepped->GetOrigin().y) * 4.0f * 0.5f / 16384.0f);
  }

  if (h <= 0.0f && info != nullptr) {
    const float squared = m_vVelocity.x * m_vVelocity.x + m_vVelocity.y * m_vVelocity.y;
    if (squared > 0.0f) {
      const float s = FastLength(squared);
      if (s > 0.0f) {
        const float f = std::min(s, info->friction) / s * 0.5f;
        SetVelocityXY(m_vVelocity.x - m_vVelocity.x * f, m_vVelocity.y - m_vVelocity.y * f);
      }
    }
  }
  if (info != nullptr && !(info->flags & ACTOR_NOFACEMOVEMENT) &&
      (m_vVelocity.x != 0.0f || m_vVelocity.y != 0.0f)) {
    m_yaw = std::atan2(m_vVelocity.x, m_vVelocity.y);
  }
  if (m_clipInfo.clipResult != CRF_NOCOLLISION) {
    const xsprite_s* x = GetXSprite();
    if (x != nullptr && (x->triggerFlags & XTOF_IMPACT)) {
      Trigger().TriggerSprite(this, 0);
    }
    if (m_clipInfo.clipResult == CRF_OBJECT &&
        (m_clipInfo.pContactObject != nullptr || m_clipInfo.pSteppedObject != nullptr)) {
      OnContact();
    }
  }
}

void qenSkarnObject::ProcessDude() {
  Think();
  sector_s* sector = GetSector();
  if (sector == nullptr) {
    return;
  }
  if (PlacedElsewhere()) {
    // Moved only to where another machine had it: a client's places (its tics play them
    // in the player's think) or the host's frames.
    return;
  }
  const skarnActorInfo_s* info = m_pActorInfo;
  xsector_s* xs = sector->GetXSector();
  if (xs != nullptr && OnGround(true)) {
    ApplyConveyor(sector, xs);
  }
  ApplyDrag(xs != nullptr && xs->bUnderwater ? UNDERWATER_DRAG : (info != nullptr ? info->airDrag : DEFAULT_DRAG));
  qenSkarnBodyControl* player = m_pPlayer;
  if (player != nullptr && (player->m_flags & PF_FLY)) {
    return;
  }

  sprite_s* sprite = m_pSpriteOwner;
  const int startSector = sprite->sectnum;
  MoveDude(*sector, info, player != nullptr, m_vVelocity);
  TriggerSectorCrossing(startSector, player != nullptr);
  sector = LevelSectorOrNull(sprite->sectnum);
  if (sector == nullptr) {
    return;
  }

  const bool underwater = MovesUnderwater(sector);
  float top = 0.0f, bottom = 0.0f;
  sprite->GetExtents(top, bottom);
  ApplyDudeGravity(*sector, info, underwater, top, bottom);
  if (player != nullptr && info != nullptr) {
    UpdateFallScream(*info, *player);
  }

  CheckSectorLinks();
  sector = LevelSectorOrNull(sprite->sectnum);
  if (sector == nullptr) {
    return;
  }
  SettleHeights(*sector, info, underwater, top, bottom, m_vVelocity.z);
  ApplyDudeFriction(info, underwater, bottom);
}

// The tic's move along the step, which becomes the dude's velocity (its own move goes its
// velocity): a still dude only finds its sector again; a no-clip player passes through
// walls; every other dude is clipped, pushes what a lockout dude may push, bounces off
// walls and touches the object it ran into.
void qenSkarnObject::MoveDude(sector_s& sector, const skarnActorInfo_s* info, bool isPlayer,
                              const qenVec3& step) {
  sprite_s* sprite = m_pSpriteOwner;
  // The clip moves the body by its velocity, and slides it. The body's own move passes its
  // velocity, which files nothing again in the sprite grid.
  if (!(step == m_vVelocity)) {
    SetVelocity(step);
  }
  m_clipInfo.Reset();
  const bool still = m_vVelocity.x == 0.0f && m_vVelocity.y == 0.0f && m_vVelocity.z == 0.0f &&
                     sector.floor.fVelocity == 0.0f && sector.ceiling.fVelocity == 0.0f;
  if (still) {
    if (!sector.Inside(m_vOrigin.x, m_vOrigin.y)) {
      if (sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, m_vOrigin, true)) {
        sprite->ChangeSector(static_cast<int>(found->index));
      }
    }
    return;
  }
  const qenVec3 v = m_vVelocity;
  if (isPlayer && (m_pPlayer->m_flags & PF_NOCLIP)) {
    AddOrigin(m_vVelocity);
    if (sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, m_vOrigin, false)) {
      if (static_cast<int>(found->index) != sprite->sectnum) {
        sprite->ChangeSector(static_cast<int>(found->index));
      }
    }
  } else {
    Collision()->ClipMove(m_clipInfo, this, CLIPF_FOLLOWSLOPE, WALLMASK_DUDE);
    if (info != nullptr && (info->flags & ACTOR_MAINTAINVELOCITY)) {
      SetVelocityXY(v.x, v.y);
    }
  }
  const bool pusher = info != nullptr && info->lockout && !isPlayer;
  if (m_clipInfo.clipResult == CRF_WALL && m_clipInfo.pContactWall != nullptr) {
    wall_s* wall = m_clipInfo.pContactWall;
    if (pusher) {
      const xwall_s* xw = wall->GetXWall();
      if (xw != nullptr && (xw->triggerFlags & 1) && Pushable(*xw)) {
        Trigger().TriggerWall(wall, 50);
      }
      sector_s* behind = LevelSectorOrNull(wall->nextsector);
      const xsector_s* xb = behind != nullptr ? behind->GetXSector() : nullptr;
      if (xb != nullptr && (xb->triggerFlags & 0x20) && Pushable(*xb)) {
        Trigger().TriggerSector(behind, 40);
      }
    }
    if (!isPlayer || (info != nullptr && info->bounceFactor > 0.0f)) {
      float vx = m_vVelocity.x, vy = m_vVelocity.y;
      wall->ReflectVector(vx, vy, Elasticity(info));
      SetVelocityXY(vx, vy);
    }
  }
  if (qenSkarnObject* contact = m_clipInfo.pContactObject) {
    if (LiveMissile(*contact)) {
      contact->OnMissileImpact();
    }
    xsprite_s* cx = contact->GetXSprite();
    if (cx != nullptr && (cx->triggerFlags & XTOF_TOUCH) && !cx->bState && !cx->bIsTriggered) {
      Trigger().TriggerSprite(contact, 33);
    }
    if (pusher && cx != nullptr && (cx->triggerFlags & XTOF_PUSH) && Pushable(*cx)) {
      Trigger().TriggerSprite(contact, 30);
    }
    OnTouchObject(contact);
  }
}

// Whether a dude moves as under water: in an underwater sector, save a dead monster's
// body, which sinks as through air.
bool qenSkarnObject::MovesUnderwater(const sector_s* sector) const {
  const xsector_s* xs = sector != nullptr ? sector->GetXSector() : nullptr;
  const xsprite_s* own = GetXSprite();
  const bool deadMonster = m_pPlayer == nullptr && own != nullptr && own->health < 1;
  return xs != nullptr && xs->bUnderwater && !deadMonster;
}

// The move took the dude into another sector: the enter and leave triggers of the two
// sectors, which a dude lockout keeps from monsters.
void qenSkarnObject::TriggerSectorCrossing(int startSector, bool isPlayer) {
  if (m_pSpriteOwner->sectnum == startSector) {
    return;
  }
  sector_s* entered = LevelSectorOrNull(m_pSpriteOwner->sectnum);
  sector_s* left = LevelSectorOrNull(startSector);
  const xsector_s* xe = entered != nullptr ? entered->GetXSector() : nullptr;
  const xsector_s* xl = left != nullptr ? left->GetXSector() : nullptr;
  if (xe != nullptr && (xe->triggerFlags & 8) && (isPlayer || !xe->bDudeLockout)) {
    Trigger().TriggerSector(entered, 42);
  }
  if (xl != nullptr && (xl->triggerFlags & 0x10) && (isPlayer || !xl->bDudeLockout)) {
    Trigger().TriggerSector(left, 43);
  }
}

// Gravity on a dude above its floor, less the buoyancy of deep water (a link to water
// below or above counts as deep); none under water or resting on the floor.
void qenSkarnObject::ApplyDudeGravity(sector_s& sector, const skarnActorInfo_s* info, bool underwater,
                                      float top, float bottom) {
  if (!((m_flags & AF_GRAVITY) && m_vOrigin.z + bottom - m_fFloorHeight >= 1.0f / 128.0f)) {
    return;
  }
  const xsector_s* xs = sector.GetXSector();
  const bool deep = (xs != nullptr && xs->depth != 0) || LinksToWater(sector);
  float g = info != nullptr ? info->gravity : 0.0f;
  const float b = m_vOrigin.z + bottom;
  const float t = m_vOrigin.z + top;
  // A sprite without tile has no height: the buoyancy would divide by 0.
  const bool tall = t - b != 0.0f;
  if (deep) {
    const float floorZ = sector.GetZOfFloorPlane(m_vOrigin);
    const float ceilingZ = sector.GetZOfCeilingPlane(m_vOrigin);
    if (!underwater) {
      if (b <= floorZ && tall) {
        g -= (floorZ - b) * BUOYANCY / (t - b);
      }
    } else if (t <= ceilingZ) {
      g = 0.0f;
    } else if (tall) {
      g -= (ceilingZ - b) * BUOYANCY / (t - b);
    }
  } else if (underwater || b <= m_fFloorHeight) {
    g = 0.0f;
  }
  if (g != 0.0f) {
    SetOriginZ(m_vOrigin.z - GravityDrop(g));
    SetVelocityZ(m_vVelocity.z - g * 0.5f);
  }
}

bool qenSkarnObject::FallsFreely() const { return FallsFreelyTo(-1); }

bool qenSkarnObject::FallsFreelyTo(int to) const {
  const int here = m_pSpriteOwner != nullptr ? m_pSpriteOwner->sectnum : -1;
  const sector_s* sector = LevelSectorOrNull(here);
  const xsector_s* xs = sector != nullptr ? sector->GetXSector() : nullptr;
  if (m_pActorInfo == nullptr || sector == nullptr || !(m_flags & AF_GRAVITY) || !(m_flags & AF_FALLING) ||
      (m_flags & AF_SWIMMING) || (xs != nullptr && (xs->bUnderwater || xs->depth != 0))) {
    return false;
  }
  // Gravity in a linked sector is the actor's own but where the link leads to water; a fall
  // that passes the link goes on elsewhere.
  return !PassesLinkTo(to) && !LinksToWater(*sector);
}

bool qenSkarnObject::PassesLinkTo(int to) const {
  const int here = m_pSpriteOwner != nullptr ? m_pSpriteOwner->sectnum : -1;
  const sector_s* sector = LevelSectorOrNull(here);
  if (sector == nullptr || (!sector->HasFloorLink() && !sector->HasCeilingLink())) {
    return false;
  }
  // A place in no known sector may lie past the link.
  if (LevelSectorOrNull(to) == nullptr) {
    return true;
  }
  return to != here && (to == LinkedSectorOf(*sector, true) || to == LinkedSectorOf(*sector, false));
}

qenSkarnObject::fall_s qenSkarnObject::FallOneTic(const fall_s& from) const {
  if (from.landed || m_pActorInfo == nullptr || m_pSpriteOwner == nullptr) {
    return from;
  }
  const float g = m_pActorInfo->gravity;
  float top = 0.0f, bottom = 0.0f;
  m_pSpriteOwner->GetExtents(top, bottom);
  // ProcessDude's order: the drag, the step, then gravity while the bottom is above the
  // floor its last settle found; the settle lands a bottom less than a unit above it.
  fall_s fall;
  fall.speed = from.speed - from.speed * DragShare(m_pActorInfo->airDrag);
  fall.z = from.z + fall.speed;
  if (fall.z + bottom - m_fFloorHeight >= 1.0f / 128.0f) {
    fall.z -= GravityDrop(g);
    fall.speed -= g * 0.5f;
  }
  if (TruncToInt(fall.z + bottom - m_fFloorHeight) < 1) {
    fall.z = m_fFloorHeight - bottom;
    fall.landed = true;
  }
  return fall;
}

float qenSkarnObject::SpeedAfterFall(float dz, int tics) const {
  if (m_pActorInfo == nullptr || tics < 1) {
    return dz;
  }
  // A fall is its speed at the start, which the drag wears each tic, and the fall from
  // rest: over n tics the height gained is the start's speed times `reach` plus `drop`,
  // and the speed at the end that speed times `kept` plus `gathered`.
  const float k = DragShare(m_pActorInfo->airDrag);
  const float g = m_pActorInfo->gravity;
  float kept = 1.0f, reach = 0.0f, gathered = 0.0f, drop = 0.0f;
  for (int t = 0; t < tics; t++) {
    kept -= kept * k;
    gathered -= gathered * k;
    reach += kept;
    drop += gathered - GravityDrop(g);
    gathered -= g * 0.5f;
  }
  // A drag at its bound takes the whole speed each tic: no start speed shows in the steps
  // (reach and kept are 0) and the end speed is the fall from rest alone.
  const float start = reach != 0.0f ? (dz - drop) / reach : 0.0f;
  return start * kept + gathered;
}

// A player's body screams once when it falls faster than its actor's deadly speed, and
// stops on the ground.
void qenSkarnObject::UpdateFallScream(const skarnActorInfo_s& info, qenSkarnBodyControl& player) {
  if (OnGround()) {
    player.m_flags &= ~PF_FALLSCREAM;
    StopSFX(SOUND_FALL_SCREAM);
  } else if (m_vVelocity.z < -info.player.deathFallVelocity && !(player.m_flags & PF_FALLSCREAM)) {
    player.m_flags |= PF_FALLSCREAM;
    PlaySFX(SOUND_FALL_SCREAM);
  }
}

// The body settled at its place, coming down at vertical speed cameDown, after its own move
// or at a client's place: the floor and ceiling in reach; the body settles on the floor
// (landing when it came down) and stays under the ceiling where no link (or an object
// across one) lets it pass, and the xsprite keeps its distance to the floor. True when it
// rests on its floor.
bool qenSkarnObject::SettleHeights(sector_s& sector, const skarnActorInfo_s* info, bool underwater, float top,
                                   float bottom, float cameDown) {
  if (cameDown != m_vVelocity.z) {
    SetVelocityZ(cameDown);
  }
  float ceilingZ = m_fCeilingHeight, ceilingLimit = m_fCeilingHeight;
  float floorZ = m_fFloorHeight, floorLimit = m_fFloorHeight;
  Collision()->GetZRange(this, &sector, m_vOrigin, ceilingZ, ceilingLimit, floorZ, floorLimit, WALLMASK_DUDE,
                         1);
  m_fCeilingHeight = ceilingLimit;
  m_fFloorHeight = floorLimit;
  bool resting = false;
  if (!sector.HasFloorLink() || m_clipInfo.pSteppedObject != nullptr) {
    resting = SettleOnFloor(sector, info, underwater, bottom, floorZ < floorLimit);
  }
  if (!sector.HasCeilingLink() || m_clipInfo.pUndersideObject != nullptr) {
    StopAtCeiling(sector, top);
  }
  if (xsprite_s* x = GetXSprite()) {
    x->distToFloor = TruncToInt((m_vOrigin.z + bottom - m_fFloorHeight) * 0.5f * 128.0f) >> 8;
  }
  return resting;
}

// The bottom at or below the floor: lifted onto it (a body rising onto a step the
// footprint reaches, out of water, keeps rising), the impact of a landing taken as damage
// and told to the landing, and the falling state kept; a body above its floor falls.
// stepUnder: the footprint reaches a floor above the one at the body's centre. True when
// the body rests on the floor.
bool qenSkarnObject::SettleOnFloor(sector_s& sector, const skarnActorInfo_s* info, bool underwater,
                                   float bottom, bool stepUnder) {
  const float h = m_vOrigin.z + bottom - m_fFloorHeight;
  if (TruncToInt(h) >= 1) {
    if (m_flags & AF_GRAVITY) {
      m_flags |= AF_FALLING;
    }
    return false;
  }
  SetOriginZ(m_vOrigin.z - h);
  if (TruncToInt(h) < 0 && m_vVelocity.z > 0.0f && stepUnder && !underwater) {
    SetVelocityZ(m_vVelocity.z + 0.5f);
  }
  const float r = m_vVelocity.z - sector.floor.fVelocity;
  if (r < 0.0f && m_vVelocity.z < 0.0f) {
    TakeLanding(sector, info, r);
    // Kept at its falling speed (r), a body on a still floor would land again on every
    // later tic and take the impact each time: once down it rests on the floor.
    SetVelocityZ(0.0f);
    m_flags = static_cast<uint16_t>(m_flags & ~AF_FALLING);
  } else if (!(r >= 0.0f && m_vVelocity.z != 0.0f)) {
    m_flags = static_cast<uint16_t>(m_flags & ~AF_FALLING);
  }
  return true;
}

// A landing at vertical speed r against the floor: its impact as damage, and told to the
// landing (the player's landing sound and contacts).
void qenSkarnObject::TakeLanding(sector_s& sector, const skarnActorInfo_s* info, float r) {
  sector_s* landed = m_clipInfo.pContactSector != nullptr ? m_clipInfo.pContactSector : &sector;
  int impactSpeed = 0;
  qenVec3 reflected;
  landed->FloorReflectVector(reflected, qenVec3(m_vVelocity.x, m_vVelocity.y, r), Elasticity(info), impactSpeed);
  const int32_t impact = static_cast<int32_t>((static_cast<int64_t>(impactSpeed) * impactSpeed) >> 30);
  const int32_t damage = impact - (info != nullptr ? info->bounceDamage : 0);
  if (damage > 0) {
    if (m_pPlayer != nullptr && HasAuthority() && !WorldHooks().isLocalPlayer(m_pPlayer) &&
        !WorldHooks().sendsLandingHarm(m_pPlayer)) {
      // A client that sends no word of its landings (one that sends no tics): the host
      // judges them itself, from its own movement of the body.
      OnDamage(this, DAMAGE_TYPE_PUMMEL, damage);
    } else {
      TakeImpact(damage);
    }
  }
  OnLand(landed, impact);
}

// A player's impact hurts on the player's own machine, which tells its host: a client's
// body lands in the client's own world, at the speed it really fell, and the host takes
// the harm from the client's word once, not again from its own copy of the body.
void qenSkarnObject::TakeImpact(int32_t damage) {
  if (m_pPlayer == nullptr) {
    OnDamage(this, DAMAGE_TYPE_PUMMEL, damage);
  } else if (WorldHooks().isLocalPlayer(m_pPlayer)) {
    OnDamage(this, DAMAGE_TYPE_PUMMEL, damage);
    WorldHooks().sendPlayerDamage(static_cast<uint32_t>(m_pPlayer->m_nPlayerNum), damage);
  }
}

void qenSkarnObject::MoveDudeTo(const qenVec3& origin, int sectorIndex, int tics, float cameDown) {
  sprite_s* sprite = m_pSpriteOwner;
  sector_s* sector = GetSector();
  sector_s* target = LevelSectorOrNull(sectorIndex);
  if (sector == nullptr || target == nullptr) {
    return;
  }
  if (!target->Inside(origin.x, origin.y)) {
    // The client's sector is a hint: the host finds the one the place lies in.
    if (sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(sectorIndex, origin, true)) {
      target = found;
    }
  }
  const skarnActorInfo_s* info = m_pActorInfo;
  qenSkarnBodyControl* player = m_pPlayer;
  const bool isPlayer = player != nullptr;
  const int startSector = sprite->sectnum;
  const int targetSector = static_cast<int>(target->index);
  // The speed of one of the client's tics, as its body's own move had it: a place whose
  // datagram the link lost leaves a step of several tics. The host takes no harm from it;
  // it is what its contacts push with, the fall scream's, and where the host's own
  // movement starts from when one of its moves takes the body over. A landing is judged
  // by the speed the caller says the body came down with.
  const qenVec3 velocity = (origin - m_vOrigin) / static_cast<float>(std::max(tics, 1));

  // The body's own steps along the way there. A place in a sector the body passed into
  // through a floor or ceiling link: the way goes to where the body met the link, and the
  // link takes it on, as the body's own move passes a link after its clip.
  int waySector = targetSector;
  const qenVec3 way =
      targetSector != startSector ? NearSideOfLink(*target, origin, m_vOrigin, waySector) : origin;
  // The clipped move meets what the body's own move would meet and fires the enter and
  // leave events of the sectors it crosses. A leap longer than any tic's move (a client's
  // word alone) meets nothing on the way: its clip would sweep half the map; it crosses
  // into its sector at once.
  const qenVec3 step = way - m_vOrigin;
  if (step.x * step.x + step.y * step.y + step.z * step.z <= CLIPPED_STEP * CLIPPED_STEP) {
    MoveDude(*sector, info, isPlayer, step);
  } else {
    m_clipInfo.Reset();
  }
  TriggerSectorCrossing(startSector, isPlayer);
  if (sprite->sectnum != waySector && LevelSectorOrNull(waySector) != nullptr) {
    const int clipped = sprite->sectnum;
    sprite->ChangeSector(waySector);
    TriggerSectorCrossing(clipped, isPlayer);
  }
  const bool underwater = MovesUnderwater(GetSector());
  if (waySector != targetSector) {
    PassSectorLinkFrom(way);
  }
  if (sprite->sectnum != targetSector) {
    sprite->ChangeSector(targetSector);
  }

  // At the client's place, settled as the body's own move settles it and judged by the
  // speed it came down with.
  SetOrigin(origin);
  SetVelocity(velocity);
  float top = 0.0f, bottom = 0.0f;
  sprite->GetExtents(top, bottom);
  if (isPlayer && info != nullptr) {
    UpdateFallScream(*info, *player);
  }
  const bool resting = SettleHeights(*target, info, underwater, top, bottom, cameDown);
  // The settle lifts a body onto its floor (or under its ceiling) to land it there; the
  // place stays the client's. A body resting on its floor keeps no vertical speed, as its
  // own move leaves it, so a crouch or a rounding that lowers a resting body is no fall.
  SetOrigin(origin);
  SetVelocity(qenVec3(velocity.x, velocity.y, resting ? 0.0f : velocity.z));
  UpdateSprite();
}

// The top above the ceiling: pushed down, and a falling body rising into the ceiling
// plane bounces back at an eighth of its speed.
void qenSkarnObject::StopAtCeiling(sector_s& sector, float top) {
  const float d = m_vOrigin.z + top - m_fCeilingHeight;
  if (TruncToInt(d) <= 0) {
    return;
  }
  SetOriginZ(m_vOrigin.z - d);
  const qenVec3& n = sector.CeilingPlane().normal;
  if (m_vVelocity.z > 0.0f && (m_flags & AF_FALLING) &&
      n.x * m_vVelocity.x + n.y * m_vVelocity.y + n.z * m_vVelocity.z < 0.0f) {
    SetVelocityZ(m_vVelocity.z * -0.125f);
  }
}

// A dude standing on another object slides off it; one near its floor out of water
// slows by its actor's friction, the AI's move direction with it.
void qenSkarnObject::ApplyDudeFriction(const skarnActorInfo_s* info, bool underwater, float bottom) {
  float* moveDir = m_pAI != nullptr ? m_pAI->m_vMoveDir : nullptr;
  const bool aiMoves = moveDir != nullptr && (moveDir[0] != 0.0f || moveDir[1] != 0.0f);
  if (m_vVelocity.x == 0.0f && m_vVelocity.y == 0.0f && !aiMoves) {
    return;
  }
  qenSkarnObject* stepped = m_clipInfo.pSteppedObject;
  if (stepped != nullptr && !(stepped->m_flags & AF_POST) && stepped->m_pSpriteOwner != nullptr &&
      !IsWallOrFloorSprite(*stepped->m_pSpriteOwner)) {
    const float px =
        static_cast<float>(TruncToInt((m_vOrigin.x - stepped->GetOrigin().x) * 8.0f)) / 65536.0f * 0.5f;
    const float py =
        static_cast<float>(TruncToInt((m_vOrigin.y - stepped->GetOrigin().y) * 8.0f)) / 65536.0f * 0.5f;
    SetVelocityXY(m_vVelocity.x + px, m_vVelocity.y + py);
    if (moveDir != nullptr) {
      moveDir[0] += px;
      moveDir[1] += py;
    }
    return;
  }
  if (underwater || info == nullptr) {
    return;
  }
  const float u = (m_vOrigin.z + bottom - m_fFloorHeight) * 0.5f;
  if (!(u < info->dragHeight)) {
    return;
  }
  const float f =
      u == 0.0f || info->dragHeight == 0.0f ? info->friction : info->friction * (1.0f - u / info->dragHeight);
  SetVelocityXY(m_vVelocity.x - m_vVelocity.x * (f * 0.5f), m_vVelocity.y - m_vVelocity.y * (f * 0.5f));
  if (moveDir != nullptr) {
    moveDir[0] -= moveDir[0] * (f * 0.5f);
    moveDir[1] -= moveDir[1] * (f * 0.5f);
    if (moveDir[0] * moveDir[0] + moveDir[1] * moveDir[1] < 0.01f) {
      moveDir[0] = moveDir[1] = 0.0f;
    }
  }
  if (m_vVelocity.x * m_vVelocity.x + m_vVelocity.y * m_vVelocity.y < 0.01f) {
    SetVelocityXY(0.0f, 0.0f);
  }
}

void qenSkarnObject::ProcessContacts() {
  const skarnActorInfo_s* info = m_pActorInfo;
  const int number = SpriteNumber();
  qenSkarnObject* under = m_clipInfo.pUndersideObject;
  const int underStatus = under != nullptr && under->m_pSpriteOwner != nullptr ? under->m_pSpriteOwner->statnum : -1;
  if (under != nullptr && (underStatus == STAT_THING || underStatus == STAT_DUDE)) {
    if (m_vVelocity.x != 0.0f || m_vVelocity.y != 0.0f || m_vVelocity.z != 0.0f) {
      under->SetVelocityXY(
          under->GetVelocity().x +
              static_cast<float>(TruncToInt((m_vOrigin.x - under->GetOrigin().x) * 8.0f)) / 65536.0f,
          under->GetVelocity().y +
              static_cast<float>(TruncToInt((m_vOrigin.y - under->GetOrigin().y) * 8.0f)) / 65536.0f);
      if (under->m_flags & AF_GRAVITY) {
        under->m_flags |= AF_FALLING;
      }
    }
    if (info != nullptr && info->hitUndersideObjectCallback >= 0) {
      Trigger().Callback(number, under, info->hitUndersideObjectCallback);
    }
  } else if (m_clipInfo.pContactObject != nullptr) {
    OnContact();
  } else if (qenSkarnObject* stepped = m_clipInfo.pSteppedObject) {
    if (info != nullptr && info->hitSteppedObjectCallback >= 0) {
      Trigger().Callback(number, stepped, info->hitSteppedObjectCallback);
    }
    if (stepped->m_pActorInfo != nullptr) {
      stepped->OnTouchObject(this);
    }
    const sprite_s* steppedSprite = stepped->m_pSpriteOwner;
    if (m_pPlayer != nullptr && steppedSprite != nullptr && steppedSprite->statnum == STAT_DUDE &&
        stepped->m_pActorInfo != nullptr && !(stepped->m_pActorInfo->flags & ACTOR_CANNOTBESTOMPEDON)) {
      float top = 0.0f, bottom = 0.0f, otherTop = 0.0f, otherBottom = 0.0f;
      m_pSpriteOwner->GetExtents(top, bottom);
      steppedSprite->GetExtents(otherTop, otherBottom);
      if (stepped->GetOrigin().z + otherTop >= m_vOrigin.z + bottom) {
        stepped->DamageAccumulated(stepped->m_accumulativeDamage, this, 8, DAMAGE_TYPE_HITSCAN);
      }
    }
  }
  if (OnGround(true)) {
    ApplySectorDamage();
  }
  const xsprite_s* x = GetXSprite();
  if (x != nullptr && (x->triggerFlags & XTOF_PROXIMITY)) {
    sector_s* sector = GetSector();
    for (uint32_t i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
      const qenSkarnObject* body = WorldHooks().player(i)->m_pObject;
      const xsprite_s* bx = body != nullptr ? body->GetXSprite() : nullptr;
      if (bx != nullptr && bx->health > 0 && body->m_pSpriteOwner != nullptr &&
          CheckProximity(body->GetOrigin(), m_proximityRange, sector)) {
        Trigger().TriggerSprite(this, 35);
        break;
      }
    }
  }
}
