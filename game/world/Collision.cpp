// The collision service itself: construction, the result record and the clipped move
// (slide passes, the final move and the relink of the sprite).

#include "game/world/Collision.h"

#include <algorithm>
#include <cmath>

#include "engine/common/Assert.h"
#include "engine/math/Math.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/world/BodyControl.h"
#include "game/definitions/ActorInfo.h"
#include "game/world/CollisionLocal.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"

using namespace qenSkarnCollisionLocal;

namespace {

// Gap between the object's bottom and the floor plane of its sprite's sector.
float FloorGap(const qenSkarnObject& object, sector_s& sector) {
  // The bottom extent is negative below the origin, so it is added: origin 100, bottom -40 and a
  // floor plane at 55 give a gap of 5. ClipMove compares this gap before and after a move over a
  // slope.
  float top = 0.0f, bottom = 0.0f;
  object.m_pSpriteOwner->GetExtents(top, bottom);
  return object.GetOrigin().z + bottom - sector.GetZOfFloorPlane(object.GetOrigin());
}

// SlideMove uses this so that a broken contact normal never puts a NaN or infinite delta into an
// origin or velocity.
bool IsFinite(const qenVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool qenSkarnCollisionLocal::IsSolidActor(const qenSkarnObject* object) {
  return object && object->m_pActorInfo && !(object->m_pActorInfo->flags & ACTOR_SEMISOLID);
}

bool qenSkarnCollisionLocal::PassesWalls(const qenSkarnObject* object) {
  return object && object->m_pPlayer && (object->m_pPlayer->m_flags & (PF_NOCLIP | PF_FLY)) != 0;
}

qenSkarnCollision::qenSkarnCollision()
    : m_sectorStack(128), m_wallStack(128), m_objectStack(128) {
  m_moveBounds.Clear();
  m_searchBounds.Clear();
}

qenSkarnCollision* Collision() {
  static qenSkarnCollision s_collision;
  return &s_collision;
}

// Clears what a trace finds, not what it is asked: start, end, delta, extents, radius and masks
// keep their old values until the query sets them. A field left out here would carry a contact
// over from the previous query.
void qenSkarnCollision::ResetTrace(uint32_t flags) {
  m_fFraction = 1.0f;
  m_clipResult = CRF_NOCOLLISION;
  m_pObject = m_pContactObject = m_pSteppedObject = m_pUndersideObject = nullptr;
  m_pContactSector = nullptr;
  m_pContactLine = nullptr;
  m_pContactWall = nullptr;
  m_pContactFace = nullptr;
  m_bContactWallPoint = false;
  m_vContactNormal.Clear();
  m_flags = flags;
}

void qenSkarnCollision::FillClipInfo(clipInfo& out) const {
  out.pContactObject = m_pContactObject;
  out.pSteppedObject = m_pSteppedObject;
  out.pUndersideObject = m_pUndersideObject;
  out.pContactSector = m_pContactSector;
  out.contactSector = m_pContactSector ? static_cast<int32_t>(m_pContactSector->index) : -1;
  out.pContactLine = m_pContactLine;
  out.pContactWall = m_pContactWall;
  out.contactWall = m_pContactWall ? static_cast<int32_t>(m_pContactWall->index) : -1;
  out.pContactFace = m_pContactFace;
  out.vInterceptVector = m_vIntercept;
  out.vContactNormal = m_vContactNormal;
  out.vMoveDelta = m_vDelta;
  out.fraction = m_fFraction;
  out.clipResult = m_clipResult;
  out.bContactWallPoint = m_bContactWallPoint;
}

// The order matters: SlideMove only works out the delta, FinishMove places and relinks the sprite,
// and GetZRange then needs the new position and sector.
bool qenSkarnCollision::ClipMove(clipInfo& out, qenSkarnObject* object, uint32_t flags, uint32_t wallMask) {
  sprite_s* sprite = object ? object->m_pSpriteOwner : nullptr;
  QEN_ASSERT(sprite && sprite->sectnum >= 0);
  sector_s* startSector = sprite ? ObjectSector(*object) : nullptr;
  if (!startSector) {
    return false;
  }
  float oldGap = 0.0f;
  // The gap is measured before the object moves. On a flat floor the flag is dropped, which also
  // switches off the correction at the end.
  if (flags & CLIPF_FOLLOWSLOPE) {
    if (startSector->floor.slope != 0) {
      oldGap = FloorGap(*object, *startSector);
    } else {
      flags &= ~CLIPF_FOLLOWSLOPE;
    }
  }
  ResetTrace(flags);
  m_vIntercept = object->GetOrigin();
  m_pObject = object;
  // A linked floor or ceiling drops its flag from m_flags for this move, whatever the caller asked
  // for.
  if (startSector->HasFloorLink()) {
    m_flags &= ~CLIPF_FLOOR;
  }
  if (startSector->HasCeilingLink()) {
    m_flags &= ~CLIPF_CEILING;
  }
  // Without height the mover is clipped as if it were flat at its origin.
  if (m_flags & CLIPF_NOHEIGHT) {
    m_fTop = m_fBottom = 0.0f;
  } else {
    sprite->GetExtentsEX(m_fTop, m_fBottom);
  }
  // A clip distance of 32 gives (128 * 0.125 + 8) / 1.25 = 19.2 units, and 0 still gives 6.4.
  m_fRadius = ClipRadius(sprite->clipdist);
  m_vDelta = object->GetVelocity();
  m_vStart = object->GetOrigin();
  m_vEnd = m_vStart + m_vDelta;
  m_wallMask = wallMask;
  m_spriteMask = 1;
  // The intercept starts at the full end point, so the record filled next already describes an
  // unhindered move and holds for the early return below.
  m_vIntercept = m_vEnd;
  FillClipInfo(out);

  // An object at rest is pushed out of walls only if it is a player type or its sector has a type.
  // The result is false even when it is stuck, so a caller has to read clipResult to notice.
  if (m_vDelta.x == 0.0f && m_vDelta.y == 0.0f && m_vDelta.z == 0.0f) {
    if ((IsPlayerType(*sprite) || startSector->type != 0) && !PushOutOfWalls(object)) {
      out.clipResult = CRF_STUCK;
    }
    return false;
  }
  // A purely vertical move has nothing to slide along: it gets one clip pass, stops at the contact
  // and skips the push out of walls below.
  if (m_vDelta.x == 0.0f && m_vDelta.y == 0.0f) {
    m_flags |= CLIPF_NOSLIDE;
  }

  SlideMove(startSector);
  FinishMove();
  float ceilingZ = 0.0f, floorZ = 0.0f;
  // The sector is fetched again because FinishMove may have relinked the sprite. Only the two
  // limits are kept, in the object's own heights.
  if (sector_s* sector = ObjectSector(*object)) {
    GetZRange(object, sector, object->GetOrigin(), ceilingZ, object->m_fCeilingHeight, floorZ,
              object->m_fFloorHeight, m_wallMask, m_spriteMask);
  }
  FillClipInfo(out);

  // The stuck result goes into the record only. m_clipResult keeps what the trace found, which the
  // slope test below still reads.
  if (!(m_flags & CLIPF_NOSLIDE) && !PushOutOfWalls(object)) {
    out.clipResult = CRF_STUCK;
  }

  // Keeps an object on a slope that falls away under it. A gap of 2 that became 7 lowers the
  // object by 5, while growth above 16 counts as a drop and is left alone. The sector must be the
  // same, since both gaps are measured against its floor.
  if (object->GetVelocity().z <= 0.0f && (m_flags & CLIPF_FOLLOWSLOPE) &&
      sprite->sectnum == static_cast<int>(startSector->index) && m_clipResult == CRF_NOCOLLISION) {
    const float growth = FloorGap(*object, *startSector) - oldGap;
    if (growth > 0.0f && growth <= 16.0f) {
      object->SetOriginZ(object->GetOrigin().z - growth);
    }
  }
  return m_fFraction < 1.0f;
}

// Makes up to three passes, each clipping the whole current delta again from the unchanged
// m_vStart. A hit bends the delta and the next pass tests the result; the object itself is not
// moved here.
void qenSkarnCollision::SlideMove(sector_s* startSector) {
  m_wallStack.Clear();
  m_objectStack.Clear();
  qenVec3 normals[3];
  int count = 0;
  for (int pass = 0; pass < 3; pass++) {
    const float previous = m_fFraction;
    m_fFraction = 1.0f;
    m_vEnd = m_vStart + m_vDelta;
    m_vIntercept = m_vEnd;
    m_moveBounds = ObjectMoveBounds(*m_pObject);
    m_searchBounds = WidenXY(m_moveBounds, 128.0f);
    GatherContacts(startSector);
    ClipObjects();
    ClipWalls();
    // A pass without a hit accepts the delta. If an earlier pass did hit, its fraction is put
    // back, because 1 would tell ClipMove's caller that the move was not cut short.
    if (m_fFraction >= 1.0f) {
      if (m_clipResult != CRF_NOCOLLISION) {
        m_fFraction = previous;
      }
      return;
    }
    if (count < 3) {
      normals[count++] = m_vContactNormal;
    }
    qenVec3 v = m_vDelta;
    // k is the part of the move still to go plus a tenth. At fraction 0.25 it is 0.85, so a speed
    // of 10 straight into a wall drops to 1.5; at fraction 0 it is 1.1 and the speed becomes -1,
    // which backs the mover off.
    const float k = (1.0f - m_fFraction) + 0.1f;
    int j = -1;
    // Takes the earliest recorded surface the delta still runs into. If there is none, the delta
    // stays as it is.
    for (int i = 0; i < count && j < 0; i++) {
      if (v.Dot(normals[i]) < 0.0f) {
        j = i;
      }
    }
    if (j >= 0) {
      v = v - normals[j] * v.Dot(normals[j]) * k;
      for (int m = 0; m < count; m++) {
        if (m == j || v.Dot(normals[m]) >= 0.0f) {
          continue;
        }
        v = v - normals[m] * v.Dot(normals[m]) * k;
        // Bending away from the second surface may turn the delta back into the first. Only then
        // is it confined to the line where the two meet.
        if (v.Dot(normals[j]) >= 0.0f) {
          continue;
        }
        // The cross product runs along both surfaces. For two upright walls it is vertical, so in
        // a corner only the vertical speed survives.
        qenVec3 crease = normals[j].Cross(normals[m]);
        const float lengthSq = crease.UnitSq();
        // Parallel or zero normals have no crease to follow: the move stops.
        if (!(lengthSq > 0.0f) || !std::isfinite(lengthSq)) {
          m_vDelta.Clear();
          return;
        }
        crease *= Math::InvSqrt(lengthSq);
        v = crease * crease.Dot(v);
        // A third surface that blocks the crease leaves no free direction, so the move ends with a
        // zero delta.
        for (int q = 0; q < count; q++) {
          if (q != j && q != m && v.Dot(normals[q]) < 0.0f) {
            m_vDelta.Clear();
            return;
          }
        }
      }
      m_vDelta = IsFinite(v) ? v : qenVec3();
    }
    // Without sliding, the first hit ends the loop and FinishMove scales the move by its fraction.
    if (m_flags & CLIPF_NOSLIDE) {
      return;
    }
  }
}

void qenSkarnCollision::FinishMove() {
  qenSkarnObject& object = *m_pObject;
  // A sliding move applies its delta in full, as the passes have already bent it. A move without
  // sliding is cut by the fraction instead.
  if (!(m_flags & CLIPF_NOSLIDE)) {
    object.SetOrigin(m_vStart + m_vDelta);
  } else {
    // A second check for moves that slid past the clip tests: the path is intersected as a plain
    // line, without radius, with the walls gathered by the last pass.
    if (m_fFraction >= 1.0f) {
      const qenVec2 start = XY(m_vStart), end = XY(m_vEnd), delta = XY(m_vDelta);
      for (const wallCandidate_t& candidate : m_wallStack) {
        wall_s& wall = *candidate.wall;
        const qenLine& line = wall.GetLine();
        if (!InSpan(line, end)) {
          continue;
        }
        // Zero means that the path runs parallel to the wall. It has no crossing, and the division
        // below would fail.
        const float d = delta.Dot(line.normal);
        if (d == 0.0f) {
          continue;
        }
        // Distance to the wall over the speed towards it: 6 units in front with -10 along the
        // normal gives 0.6. Comparing with m_fFraction keeps the nearest crossing.
        const float t = -((start - line.start).Dot(line.normal)) / d;
        if (t < 0.0f || t > 1.0f || t >= m_fFraction) {
          continue;
        }
        m_fFraction = t;
        m_vIntercept = m_vStart + (m_vEnd - m_vStart) * t;
        m_vContactNormal = qenVec3(m_vIntercept.x - line.start.x, m_vIntercept.y - line.start.y, 0.0f);
        if (m_vContactNormal.UnitSq() > 0.0f) {
          m_vContactNormal.Normalize();
        }
        m_pContactLine = &line;
        m_pContactWall = &wall;
        // A wall with an empty face range has no face to report.
        m_pContactFace = wall.faceStart < wall.faceEnd ? qenSkarnLevel::GetWallFace(static_cast<uint32_t>(wall.faceStart))
                                                       : nullptr;
        m_clipResult = CRF_WALL;
        qenPlatform::cApp->DPrintf("Collision failed, but line intersect test passed on wall %i\n",
                                   static_cast<int>(wall.index));
      }
    }
    object.SetOrigin(m_vStart + m_vDelta * m_fFraction);
  }
  // The bent delta becomes the velocity, so the next move carries on along the surface instead of
  // into it again.
  object.SetVelocity(m_vDelta);

  sprite_s* sprite = object.m_pSpriteOwner;
  sector_s* current = ObjectSector(object);
  sector_s* found = nullptr;
  // The sectors this move touched are tried first; the level-wide search runs only when none of
  // them holds the new origin.
  for (sector_s* sector : m_sectorStack) {
    if (m_touchedSectors.Test(static_cast<int>(sector->index)) &&
        sector->Inside(object.GetOrigin().x, object.GetOrigin().y)) {
      found = sector;
      break;
    }
  }
  if (!found) {
    found = qenSkarnLevel::FindSectorAtPoint(current, object.GetOrigin(), false);
  }
  // The sprite leaves its old sector before it enters the new one. When no sector is found it
  // stays linked where it was.
  if (found && found != current) {
    sprite->RemoveFromSector();
    sprite->InsertIntoSector(static_cast<int>(found->index));
  }
}
