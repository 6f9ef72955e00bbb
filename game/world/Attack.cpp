// Hitscan attacks: traces from an object through the level (following floor and ceiling
// links), the damage, push, skarn sprays and splats of a vector definition on what they
// hit, and the impact effects and sounds by the surface hit.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/math/Matrix.h"
#include "engine/math/Quat.h"
#include "engine/math/Random.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/VectorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/Tables.h"
#include "game/world/ActorFactory.h"
#include "game/world/Collision.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"

namespace {

// A trace spends one pass on each floor or ceiling link it goes through, so this bound ends a
// trace through links that lead back into each other.
constexpr int MAX_TRACE_PASSES = 256;
constexpr uint32_t TRACE_WALL_MASK = WF_HITSCAN;
constexpr uint32_t TRACE_SPRITE_MASK = SPRF_HITSCAN;
constexpr uint16_t WALL_TRIGGER_IMPACT = 0x2;
constexpr uint16_t XTOF_VECTOR = 0x2;
constexpr float SPLAT_LENGTH = 256.0f;

// The surface type of a tile, SURF_NONE for a value outside the impact table.
int SurfaceOfTile(int picnum) {
  const int surface = g_cSurfaceManager.GetSurfaceType(picnum);
  return surface < qenSkarnVectorInfo::SURFACE_TYPES ? surface : 0;
}

// The yaw that lays a wall sprite along the wall's line (0 for a line of no length).
float YawAlongWall(wall_s& wall) {
  const qenLine& line = wall.GetLine();
  if (line.direction.x == 0.0f && line.direction.y == 0.0f) {
    return 0.0f;
  }
  // The arguments are x, then y: a line along positive y gives 0, and one along positive x gives a
  // quarter turn.
  return std::atan2(line.direction.x, line.direction.y);
}

// An effect spawned on a wall as a wall sprite along it; null when none was made.
qenSkarnObject* SpawnWallEffect(int fx, const qenVec3& at, wall_s& wall) {
  qenSkarnObject* effect = ActorFactory()->SpawnFx(fx, at, wall.GetSector());
  if (effect != nullptr) {
    sprite_s* sprite = effect->m_pSpriteOwner;
    // The alignment bits are cleared before the wall alignment is set, so none of the effect's
    // earlier alignment stays mixed in.
    sprite->SetCstat(static_cast<uint16_t>((sprite->cstat & ~SPRF_RMASK) | SPRF_WALL));
    effect->m_yaw = YawAlongWall(wall);
  }
  return effect;
}

// The length check avoids dividing by zero: a vector of no length gives qenVec3(). FireVector
// relies on this for a target that stands still.
qenVec3 Normalised(const qenVec3& v) {
  const float lengthSq = v.Dot(v);
  return lengthSq > 0.0f ? v * Math::InvSqrt(lengthSq) : qenVec3();
}

// The start and end of a trace: the origin moved `side` along the first row of the yaw's
// rotation and `height` up; the end `length` along the direction.
void TraceEnds(const qenSkarnObject& object, const qenVec3& direction, float side, float height, float length,
                      qenVec3& start, qenVec3& end) {
  // The rotation is about the vertical axis only, so `side` shifts the start horizontally however
  // steep the direction is. The direction is used at the length it comes in; one longer than 1
  // reaches further than `length`.
  const qenMatrix rotation(qenQuat(static_cast<float>(object.m_yaw), qenVec3(0.0f, 0.0f, 1.0f)));
  start = object.GetOrigin() + qenVec3(rotation[0], rotation[1], rotation[2]) * side;
  start.z += height;
  end = start + direction * length;
}

}  // namespace

// One trace with the caller's masks that stops at the first hit, a linked floor or ceiling
// included; TraceVector is the one that goes on through links. False without a sprite or a valid
// sector.
bool qenSkarnObject::HitScan(clipInfo& out, const qenVec3& direction, float side, float height, float length,
                             bool masked, uint32_t wallMask, uint32_t spriteMask) {
  sector_s* sector = m_pSpriteOwner != nullptr ? LevelSectorOrNull(m_pSpriteOwner->sectnum) : nullptr;
  if (sector == nullptr) {
    return false;
  }
  qenVec3 start, end;
  TraceEnds(*this, direction, side, height, length, start, end);
  // The guard lives until the function returns, so it covers the trace.
  ownSpriteHidden_t hidden(m_pSpriteOwner);
  return Collision()->HitScan(out, start, end, sector, masked, wallMask, spriteMask);
}

// Repeats the trace from sector to sector: a hit on a linked plane becomes the start of the next
// pass on the other side, and the first other hit ends it. `out` describes the last pass, so its
// points are in the space of the sector the trace ended in, not that of the shooter.
bool qenSkarnObject::TraceVector(clipInfo& out, const qenVec3& direction, float side, float height, float length) {
  sector_s* sector = m_pSpriteOwner != nullptr ? LevelSectorOrNull(m_pSpriteOwner->sectnum) : nullptr;
  if (sector == nullptr) {
    return false;
  }
  qenVec3 start, end;
  TraceEnds(*this, direction, side, height, length, start, end);
  ownSpriteHidden_t hidden(m_pSpriteOwner);
  bool hit = false;
  for (int pass = 0; pass < MAX_TRACE_PASSES; pass++) {
    hit = Collision()->HitScan(out, start, end, sector, true, TRACE_WALL_MASK, TRACE_SPRITE_MASK);
    if (!hit || out.clipResult == CRF_WALL) {
      // A start behind a linked plane has passed it already: the trace goes through.
      uint32_t linked = CRF_NOCOLLISION;
      if (sector->HasFloorLink() && sector->FloorPlane().Distance(start) < 0.0f) {
        linked = CRF_FLOOR;
      } else if (sector->HasCeilingLink() && sector->CeilingPlane().Distance(start) < 0.0f) {
        linked = CRF_CEILING;
      }
      if (linked != CRF_NOCOLLISION) {
        // A hit is made up at the start point itself, replacing a wall hit if there was one, so
        // that the link code below handles it like a plane the trace really met.
        out.Reset();
        out.clipResult = linked;
        out.vInterceptVector = start;
        out.pContactSector = sector;
        out.contactSector = static_cast<int32_t>(sector->index);
        hit = true;
      } else if (!hit) {
        return false;
      }
    }
    // Without a contact sector the link is looked up in the sector the pass started in.
    sector_s* at = out.pContactSector != nullptr ? out.pContactSector : sector;
    const bool throughFloor = out.clipResult == CRF_FLOOR && at->HasFloorLink();
    const bool throughCeiling = out.clipResult == CRF_CEILING && at->HasCeilingLink();
    if (!throughFloor && !throughCeiling) {
      return true;
    }
    // The link target is the number of a sprite on the far side, and the sector that sprite lies
    // in is where the trace goes on.
    const sprite_s* far = qenSkarnLevel::GetSprite(throughFloor ? at->floorLinkTarget : at->ceilingLinkTarget);
    sector_s* next = far != nullptr ? LevelSectorOrNull(far->sectnum) : nullptr;
    // A link that leads nowhere counts as a solid hit on the plane.
    if (next == nullptr) {
      return true;
    }
    // The small step along the direction starts the next pass past the plane instead of on it. It
    // is taken before the link offset moves the point into the other sector's space.
    start = out.vInterceptVector + direction * 1.25f;
    if (throughFloor) {
      at->ApplyFloorLinkOffset(start);
    } else {
      at->ApplyCeilingLinkOffset(start);
    }
    // The end is laid out anew from the new start, so each pass gets the full length again.
    end = start + direction * length;
    sector = next;
  }
  // Reached when the passes run out; `out` then holds the last linked plane met.
  return hit;
}

// Finds what the shot hits, applies the results for that kind of contact, then spawns the impact
// effects and sound of the surface found. Damage, thrust, burning and sprays all come from the
// vector definition; an unknown type only warns.
void qenSkarnObject::FireVector(const qenVec3& direction, float side, float height, int type, float range) {
  const qenSkarnVectorInfo::data_s* vector = VectorInfo().Find(type);
  if (vector == nullptr) {
    qenSkarnDeveloperMessages::Warning("qenSkarnObject::FireVector: Unknown type: %i\n", type);
    return;
  }
  if (m_pSpriteOwner == nullptr) {
    return;
  }
  // Ranges are in steps of 8192 world units: a range of 2 gives 16384. A range of 0 or less falls
  // back to the definition's own distance, and if that is 0 too the shot reaches 65536.
  float length = (range > 0.0f ? range : vector->maxDist) * 8192.0f;
  if (length == 0.0f) {
    length = 65536.0f;
  }
  clipInfo trace;
  if (!TraceVector(trace, direction, side, height, length)) {
    return;
  }
  // Effects are placed a little off the surface along its normal, by a varying amount, so they do
  // not lie exactly in it.
  const qenVec3 impact = trace.vInterceptVector + trace.vContactNormal * Math::RandRange(0.125f, 0.35f);
  const float dx = trace.vInterceptVector.x - m_vOrigin.x;
  const float dy = trace.vInterceptVector.y - m_vOrigin.y;
  int surface = 0;
  // The distance is horizontal and measured from the object's origin, not from the shifted start.
  // At or beyond the length the whole switch is skipped, damage included, but the effects of
  // surface 0 below still play.
  if (std::sqrt(dx * dx + dy * dy) < length) {
    switch (trace.clipResult) {
      case CRF_FLOOR:
        surface = GetFloorSurfaceType();
        break;
      case CRF_CEILING:
        surface = GetCeilingSurfaceType();
        break;
      case CRF_WALL: {
        wall_s* wall = trace.pContactWall;
        if (wall == nullptr) {
          break;
        }
        const bool middle = trace.pContactFace != nullptr && trace.pContactFace->kind == wallFace_s::KIND_MIDDLE;
        // A hit on the middle face takes its surface from the middle tile when there is one, and
        // from the wall's main tile otherwise.
        surface = SurfaceOfTile(middle && wall->overpicnum >= 0 ? wall->overpicnum : wall->picnum);
        const int wallEffect = vector->impacts[surface].wallEffect;
        if (wall->CanHaveDecals() && wallEffect >= 0) {
          SpawnWallEffect(wallEffect, impact, *wall);
        }
        const xwall_s* x = wall->GetXWall();
        // A glass wall breaks only when shot through its middle.
        if (x != nullptr && (x->triggerFlags & WALL_TRIGGER_IMPACT) != 0 && (wall->type != WALL_GLASS || middle)) {
          Trigger().TriggerWall(wall, EV_CMD_VECTOR);
        }
        break;
      }
      case CRF_OBJECT: {
        qenSkarnObject* target = trace.pContactObject;
        if (target == nullptr || target->m_pSpriteOwner == nullptr) {
          break;
        }
        const int32_t targetIndex = static_cast<int32_t>(target->m_pSpriteOwner->index);
        // A value from data may be negative or large: the product is kept in 32 bits.
        const int64_t scaled = static_cast<int64_t>(vector->damageValue) * (vector->reducedDamage != 0 ? 8 : 16);
        const int damage = static_cast<int>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
        const skarnActorInfo_s* info = target->m_pActorInfo;
        if (info != nullptr && info->onVectorDamageCallback >= 0 &&
            Trigger().Callback(targetIndex, vector->damageType, damage, this, info->onVectorDamageCallback) == 1) {
          // A callback result of 1 means it has dealt with the hit: no damage, push, effect or
          // sound follows.
          return;
        }
        target->ApplyDamage(this, vector->damageType, damage);
        const xsprite_s* tx = target->GetXSprite();
        if (tx != nullptr && (tx->triggerFlags & XTOF_VECTOR) != 0) {
          Trigger().TriggerSprite(target, EV_CMD_VECTOR);
        }
        surface = SurfaceOfTile(target->m_pSpriteOwner->picnum);
        if (vector->burnAmount != 0) {
          target->Burn(this, vector->burnAmount);
        }
        if (info != nullptr && (info->flags & ACTOR_MOVEABLE) != 0) {
          // The push is thrust times 4 over the mass: thrust 100 on mass 50 adds a speed of 8. A
          // mass below 1 counts as 1, which also keeps a zero mass from dividing.
          target->AddVelocity(Normalised(direction) * (vector->thrust * 4.0f / std::max(1.0f, info->mass)));
        }
        if (target->m_pSpriteOwner->statnum == STAT_DUDE) {
          for (int i = 0; i < vector->skarnCount; i++) {
            // The chance is halved to the scale of the draw, as in GibInstanceCount: 32768 is
            // compared as 16384.
            if (Random() <= static_cast<uint16_t>(vector->skarnChance / 2)) {
              target->SpawnSkarn(qenVec3());
            }
          }
          const qenSkarnVectorInfo::data_s* splat = nullptr;
          if (vector->skarnSplatVector >= 0 && Random() <= static_cast<uint16_t>(vector->skarnSpatterChance / 2)) {
            // The marks come from a second vector definition. Random() is drawn only when one is
            // named.
            splat = VectorInfo().Find(vector->skarnSplatVector);
          }
          sector_s* targetSector = LevelSectorOrNull(target->m_pSpriteOwner->sectnum);
          if (splat != nullptr && targetSector != nullptr) {
            // The velocity is read after the push above, so a target shoved by this shot sprays
            // the way it was shoved. One at rest has only the jitter for a direction, which gives
            // a shorter trace.
            qenVec3 way = Normalised(target->GetVelocity());
            way.x += Math::RandCFloat() * 0.25f;
            way.y += Math::RandCFloat() * 0.25f;
            way.z += Math::RandCFloat() * 0.25f;
            clipInfo splatTrace;
            bool hit = false;
            {
              // The inner block ends the guard right after the trace. The target has to be out of
              // the way because the trace starts at the impact point on it.
              ownSpriteHidden_t hidden(target->m_pSpriteOwner);
              hit = Collision()->HitScan(splatTrace, impact, impact + way * SPLAT_LENGTH, targetSector, true, 1, 0);
            }
            wall_s* wall = splatTrace.pContactWall;
            if (hit && splatTrace.clipResult == CRF_WALL && wall != nullptr && wall->CanHaveDecals()) {
              // `surface` is that of the target's tile, set above, not that of the wall that gets
              // the mark.
              const qenSkarnVectorInfo::impact_s& entry = splat->impacts[surface];
              // On the scale of the draw 8192 is about a quarter, so effect_1 is the usual mark.
              // If the chosen one is negative no mark is made; the other is not tried.
              const int fx = Random() <= 8192 ? entry.effect_2 : entry.effect_1;
              if (fx >= 0) {
                const qenVec3 at =
                    splatTrace.vInterceptVector + splatTrace.vContactNormal * Math::RandRange(0.125f, 0.35f);
                if (qenSkarnObject* mark = SpawnWallEffect(fx, at, *wall)) {
                  // Each repeat is drawn separately from 8 to 23, so marks differ in size and
                  // proportion.
                  mark->m_pSpriteOwner->xrepeat = static_cast<uint8_t>(8 + (Math::Rand() & 15));
                  mark->m_pSpriteOwner->yrepeat = static_cast<uint8_t>(8 + (Math::Rand() & 15));
                }
              }
            }
          }
        }
        break;
      }
      default:
        break;
    }
  }
  // Every contact kind ends up here unless a callback took the hit. Negative entries mean no
  // effect or no sound, and a surface that was never set uses row 0.
  const qenSkarnVectorInfo::impact_s& entry = vector->impacts[surface];
  sector_s* sector = trace.pContactSector;
  if (entry.effect_1 >= 0) {
    ActorFactory()->SpawnFx(entry.effect_1, impact, sector);
  }
  if (entry.effect_2 >= 0) {
    ActorFactory()->SpawnFx(entry.effect_2, impact, sector);
  }
  if (entry.sfx >= 0) {
    // The sound is placed at the exact contact point, not at the shifted one used for effects.
    PointSoundHook()(trace.vInterceptVector, entry.sfx);
  }
}
