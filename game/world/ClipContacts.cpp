// One trace pass of the clipped move: gathering the sectors, planes and objects near the
// move, the tests against sprites and walls, the swept circle shared by both, and the
// push that moves an object standing inside walls back out.

#include <algorithm>
#include <cmath>

#include "engine/math/Math.h"
#include "engine/math/Sphere.h"
#include "game/world/Collision.h"
#include "game/world/CollisionLocal.h"
#include "game/world/Object.h"
#include "game/world/SpriteIndex.h"

using namespace qenSkarnCollisionLocal;

namespace {

// The vertical plane through the wall's line, facing its front.
qenPlane LinePlane(const qenLine& line) {
  return qenPlane(line.unitNormal.x, line.unitNormal.y, 0.0f,
                  -(line.unitNormal.x * line.start.x + line.unitNormal.y * line.start.y));
}

// Ceiling height over a point of the sector, measured in the sector beyond a ceiling
// link when it has one.
float CeilingOver(sector_s& sector, const qenVec3& point) {
  // With a link, the point is moved into the linked sector's coordinates and the ceiling read
  // there; subtracting the z shift brings the height back into this sector's terms. A shift of
  // +1000 and a linked ceiling at 1300 give 300. A link without a linked sector falls back to the
  // sector's own ceiling.
  if (sector.HasCeilingLink()) {
    if (sector_s* linked = sector.GetLinkedSector()) {
      qenVec3 moved = point;
      sector.TranslateThroughLink(moved, false);
      return linked->GetZOfCeilingPlane(moved) - (moved.z - point.z);
    }
  }
  return sector.GetZOfCeilingPlane(point);
}

}  // namespace

// Clips the bare path of the move, without its radius, against one plane. Only a path going from
// the front, or from the plane itself, to the back counts, so leaving a surface is never a hit.
// Distances 30 at the start and -10 at the end give t = 30 / 40 = 0.75. A hit at or beyond
// m_fFraction is dropped, which keeps the earliest contact.
void qenSkarnCollision::ClipPlane(sector_s& sector, const qenPlane& plane, uint32_t result) {
  const float d0 = plane.Distance(m_vStart), d1 = plane.Distance(m_vEnd);
  if (!(d1 < d0 && d0 >= 0.0f && d1 <= 0.0f)) {
    return;
  }
  const float t = d0 / (d0 - d1);
  if (t < 0.0f || t > 1.0f || t >= m_fFraction) {
    return;
  }
  const qenVec3 point = m_vStart + (m_vEnd - m_vStart) * t;
  // The plane has no borders, so the crossing counts only within the sector's own outline.
  if (!sector.Inside(point.x, point.y)) {
    return;
  }
  m_clipResult = result;
  m_vIntercept = point;
  m_vContactNormal = plane.normal;
  m_fFraction = t;
}

// Floods outward from startSector through walls that face the start of the move, clipping floors
// and ceilings on the way, so m_fFraction may already be lowered when it returns. It leaves the
// objects for ClipObjects, and the sectors and the touched mask for ClipWalls. Both startSector
// and m_pObject must be non-null.
void qenSkarnCollision::GatherContacts(sector_s* startSector) {
  m_objectStack.Clear();
  m_sectorStack.Clear();
  m_sectorStack.Push(startSector);
  ResizeSectorMask(m_visitedSectors).Clear();
  ResizeSectorMask(m_touchedSectors).Clear();
  m_visitedSectors.Set(static_cast<int>(startSector->index));
  m_touchedSectors.Set(static_cast<int>(startSector->index));
  const bool withObjects = IsSolidActor(m_pObject);
  const sprite_s* mover = m_pObject->m_pSpriteOwner;

  // The stack grows while it is walked, so the length is read again at each step. The visited mask
  // lets a sector in only once, which ends the loop.
  for (uint32_t n = 0; n < m_sectorStack.Length(); n++) {
    sector_s& sector = *m_sectorStack[n];
    if (m_flags & CLIPF_FLOOR) {
      ClipPlane(sector, sector.FloorPlane(), CRF_FLOOR);
    }
    if ((m_flags & CLIPF_CEILING) && !(sector.ceiling.cstat & SF_PARALLAX)) {
      ClipPlane(sector, sector.CeilingPlane(), CRF_CEILING);
    }
    const int s = static_cast<int>(sector.index);
    if (withObjects && s < qenSkarnLevel::g_sectorSpriteList.ListCount()) {
      // The cheap tests first: a crowded room's every sprite passes through here.
      int count = 0;
      const int32_t* items = qenSkarnLevel::g_sectorSpriteList.Items(s, count);
      // With no sprites loaded the sector's list is treated as empty, so no index from it is
      // followed.
      if (qenSkarnLevel::g_nSprites.IsEmpty()) {
        count = 0;
      }
      sprite_s* const* sprites = count > 0 ? qenSkarnLevel::g_nSprites.Ptr() : nullptr;
      const uint32_t spriteCount = qenSkarnLevel::g_nSprites.Length();
      const int moverOwner = mover->owner;
      // The first tests, the ones the sprite grid's cells stand for: wall and floor sprites
      // test their own shapes later, any other sprite its swept box in x and y.
      auto reaches = [&](int i) {
        // The cast turns a negative index into a huge one, so a single comparison rejects both
        // ends of the range before sprites[i] is read.
        if (static_cast<uint32_t>(i) >= spriteCount || !(sprites[i]->cstat & SPRF_BLOCKING) || i == moverOwner) {
          return false;
        }
        const sprite_s* sprite = sprites[i];
        const qenSkarnObject* object = sprite->object;
        if (!object || object == m_pObject) {
          return false;
        }
        return (sprite->cstat & SPRF_RMASK) == SPRF_WALL || (sprite->cstat & SPRF_RMASK) == SPRF_FLOOR ||
               MoveBoundsOverlapXY(*object, m_searchBounds);
      };
      // A non-null order holds positions in items, not sprite numbers; with null the items are
      // taken as listed. The loop therefore applies reaches itself to whatever it gets.
      const int32_t* order =
          qenSkarnSpriteIndex::VisitOrder(s, items, count, m_searchBounds.mins.x, m_searchBounds.mins.y,
                                          m_searchBounds.maxs.x, m_searchBounds.maxs.y, m_spriteOrder, reaches);
      for (int k = 0; k < count; k++) {
        const int i = order ? items[order[k]] : items[k];
        if (!reaches(i)) {
          continue;
        }
        sprite_s* sprite = sprites[i];
        qenSkarnObject* object = sprite->object;
        // Height is checked here only for sprites that are neither wall nor floor sprites; those
        // two go on the stack whatever their height, and their own clip functions judge it.
        if ((sprite->cstat & SPRF_RMASK) != SPRF_WALL && (sprite->cstat & SPRF_RMASK) != SPRF_FLOOR &&
            !Overlap3(ObjectMoveBounds(*object), m_searchBounds)) {
          continue;
        }
        m_objectStack.Push({object, (object->GetOrigin() - m_vStart).UnitSq()});
      }
    }
    // A sector without valid walls has had its planes and sprites handled by now, but the flood
    // cannot go on through it.
    if (!sector.HasValidWalls()) {
      continue;
    }
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      wall_s& wall = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)];
      sector_s* next = SectorAt(wall.nextsector);
      if (!next) {
        continue;
      }
      const qenLine& line = wall.GetLine();
      // A start behind the wall's line cannot leave through its front, so the flood does not pass
      // here. A start exactly on the line counts as in front.
      if ((XY(m_vStart) - line.start).Dot(line.normal) < 0.0f) {
        continue;
      }
      const int ns = static_cast<int>(next->index);
      // Both the next sector and the wall between must reach the search bounds; a sector that
      // fails here can still be entered later through another wall.
      if (!m_visitedSectors.Test(ns)) {
        if (!OverlapXY(next->GetBounds(), m_searchBounds) || !OverlapXY(wall.GetBounds(), m_searchBounds)) {
          continue;
        }
        m_sectorStack.Push(next);
        m_visitedSectors.Set(ns);
      }
      // Tested even for a sector visited before, since another wall may be the one that meets the
      // move bounds. A touched sector is always a visited one, so ClipWalls finds it on the sector
      // stack.
      if (!m_touchedSectors.Test(ns) && OverlapXY(next->GetBounds(), m_moveBounds) &&
          OverlapXY(wall.GetBounds(), m_moveBounds)) {
        m_touchedSectors.Set(ns);
      }
    }
  }
}

// Runs the candidates farthest first, and the stable sort keeps gathering order among equals. Each
// hit must come earlier than m_fFraction, so nearer objects tested later can still replace a
// farther one.
void qenSkarnCollision::ClipObjects() {
  if (m_objectStack.Length() > 1) {
    std::stable_sort(m_objectStack.begin(), m_objectStack.end(),
                     [](const candidate_t& a, const candidate_t& b) { return a.distanceSq > b.distanceSq; });
  }
  for (const candidate_t& candidate : m_objectStack) {
    qenSkarnObject& object = *candidate.object;
    const sprite_s& sprite = *object.m_pSpriteOwner;
    float top = 0.0f, bottom = 0.0f;
    sprite.GetExtentsEX(top, bottom);
    const float zTop = object.GetOrigin().z + top, zBottom = object.GetOrigin().z + bottom;
    switch (sprite.cstat & SPRF_RMASK) {
      case SPRF_WALL:
        ClipWallSprite(object, zTop, zBottom);
        break;
      case SPRF_FLOOR:
        ClipFloorSprite(object);
        break;
      case SPRF_FACE:
        ClipFaceSprite(object, zTop, zBottom);
        break;
      default:
        break;
    }
  }
}

// Treats the sprite as an upright square and tests only the two sides that face the movement.
// Radii of 32 and 32 give h = 48; moving towards +x, the side at c.x - 48 is the one that can be
// met.
void qenSkarnCollision::ClipFaceSprite(qenSkarnObject& object, float zTop, float zBottom) {
  const qenVec3& c = object.GetOrigin();
  const float h = 0.75f * (m_fRadius + ClipRadius(object.m_pSpriteOwner->clipdist));
  const float sx = m_vDelta.x > 0.0f ? -h : h;
  const float sy = m_vDelta.y > 0.0f ? -h : h;
  // One side of the square: axis 0 is the side x = c.x + sx, axis 1 the side y = c.y + sy.
  auto side = [&](int axis, float s) -> int {  // 1 hit, 0 go on, -1 done with the object
    const float delta = axis == 0 ? m_vDelta.x : m_vDelta.y;
    const float start = axis == 0 ? m_vStart.x : m_vStart.y;
    const float centre = axis == 0 ? c.x : c.y;
    const float den = delta * (2.0f * s);
    if (den == 0.0f) {
      return 0;
    }
    // The factor 2s cancels, leaving (centre + s - start) / delta. With the centre at 100, s =
    // -48, a start at 0 and delta 104, t is 0.5. A negative t, down to -1, means the start is
    // already past the side, and it is accepted as a hit behind the start.
    const float t = -((start - (centre + s)) * (2.0f * s)) / den;
    if (!(t >= -1.0f && t < 1.0f && t < m_fFraction)) {
      return 0;
    }
    const qenVec3 point = m_vStart + (m_vEnd - m_vStart) * t;
    // Missing in height ends the test for this object, so the second side is not tried. Missing
    // sideways, below, returns 0 and lets the other side have its turn.
    if (point.z < zBottom || point.z > zTop) {
      return -1;
    }
    const float across = axis == 0 ? point.y - c.y : point.x - c.x;
    if (std::fabs(across) > h) {
      return 0;
    }
    m_clipResult = CRF_OBJECT;
    m_pContactObject = &object;
    m_vContactNormal = axis == 0 ? qenVec3(s > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f)
                                 : qenVec3(0.0f, s > 0.0f ? 1.0f : -1.0f, 0.0f);
    m_vIntercept = point;
    m_fFraction = t;
    return 1;
  };
  if (side(0, sx) == 0) {
    side(1, sy);
  }
}

// Blocks with an upright plane along the sprite's width. When the sweep finds nothing but the
// start is already too close, the start itself is moved away.
void qenSkarnCollision::ClipWallSprite(qenSkarnObject& object, float zTop, float zBottom) {
  const sprite_s& sprite = *object.m_pSpriteOwner;
  const qenVec3& c = object.GetOrigin();
  qenVec2 a, b;
  SpriteEnds(sprite, c, object.m_yaw, a, b);
  const qenLine line(a.x, a.y, b.x, b.y);
  if (IsZeroLength(line)) {
    return;
  }
  const bool behind = (XY(m_vStart) - line.start).Dot(line.normal) < 0.0f;
  if (behind && (sprite.cstat & SPRF_ONESIDED)) {
    return;
  }
  // From behind, the yaw is turned by half a circle so that the plane's normal faces the side the
  // mover starts on.
  const float yaw = behind ? static_cast<float>(qenAngle(object.m_yaw + Math::pi)) : static_cast<float>(object.m_yaw);
  const qenPlane plane(qenVec3(std::sin(yaw), std::cos(yaw), 0.0f), c);
  qenBBox box;
  box.Clear();
  box.AddPoint(qenVec3(a.x, a.y, 0.0f));
  box.AddPoint(qenVec3(b.x, b.y, 0.0f));
  if (!OverlapXY(box, m_moveBounds)) {
    return;
  }
  if (!(zBottom <= m_vStart.z + m_fTop || zBottom <= m_vEnd.z + m_fTop)) {
    return;
  }
  // A sprite whose top is not above the mover's origin at either end can be passed over if the
  // mover's full height fits below the ceiling. A top at 40 under a ceiling at 200 leaves 160,
  // enough for a height of 144. Without a sector the sprite goes on to the blocking tests.
  if (zTop <= m_vStart.z + 0.01f && zTop <= m_vEnd.z + 0.01f) {
    sector_s* sector = ObjectSector(object);
    if (sector && m_fTop - m_fBottom <= CeilingOver(*sector, c) - zTop) {
      return;
    }
  }
  if (!(zBottom < m_vStart.z + m_fTop)) {
    return;
  }
  if (SweepLine(line, plane, m_fRadius, false)) {
    m_clipResult = CRF_OBJECT;
    m_pContactObject = &object;
    return;
  }
  float distanceSq = 0.0f;
  if (line.IsPointInRadius(XY(m_vStart), m_fRadius, distanceSq, false) &&
      std::fabs(distanceSq) < m_fRadius * m_fRadius) {
    // The start ends 4 units outside the radius: at radius 32 and distance 20 the push is 16,
    // giving 36. The line's normal points to the front, hence the sign for a start behind. Tests
    // that follow use the moved m_vStart.
    const float push = m_fRadius - std::sqrt(std::fabs(distanceSq)) + 4.0f;
    const float sign = behind ? -1.0f : 1.0f;
    m_vStart.x += line.unitNormal.x * push * sign;
    m_vStart.y += line.unitNormal.y * push * sign;
  }
}

// Handles the flat sprite in two ways, by where the mover's height band starts: its edges act as
// walls when the band spans the sprite, otherwise its face stops a move from above or below.
void qenSkarnCollision::ClipFloorSprite(qenSkarnObject& object) {
  const sprite_s& sprite = *object.m_pSpriteOwner;
  const qenVec3& c = object.GetOrigin();
  floorRect_t rect;
  if (!FloorSpriteRect(sprite, c, object.m_yaw, rect) || !OverlapXY(rect.box, m_moveBounds)) {
    return;
  }
  const qenLine (&edges)[4] = rect.edges;
  const bool fullHeight = (m_flags & CLIPF_NOHEIGHT) != 0;
  // Only a quarter of the mover's extent counts as the band, unless CLIPF_NOHEIGHT asks for all of
  // it. With m_fTop at 72 the band reaches 18 above the origin.
  const float bandTop = fullHeight ? m_fTop : m_fTop * 0.25f;
  const float bandBottom = fullHeight ? m_fBottom : m_fBottom * 0.25f;
  const float startTop = m_vStart.z + bandTop, startBottom = m_vStart.z + bandBottom;
  const float endTop = m_vEnd.z + bandTop, endBottom = m_vEnd.z + bandBottom;
  const float z = c.z;
  // The band reaches at least 8 units past the sprite on both sides, so the mover meets its rim.
  // All four edges are swept without stopping, as a later edge may give an earlier contact.
  if (startBottom <= z - 8.0f && startTop >= z + 8.0f) {
    for (const qenLine& edge : edges) {
      if (SweepLine(edge, LinePlane(edge), m_fRadius, true)) {
        m_clipResult = CRF_OBJECT;
        m_pContactObject = &object;
      }
    }
    return;
  }
  qenVec3 normal;
  // Rising into the underside gives a normal pointing down, sinking onto the top one pointing up.
  // With z = 100, a band top going from 100 to 110 is a hit from below. A move that does neither
  // has no contact.
  if (startTop < z + 8.0f && endTop > z) {
    normal.Set(0.0f, 0.0f, -1.0f);
  } else if (startBottom > z - 8.0f && endBottom < z) {
    normal.Set(0.0f, 0.0f, 1.0f);
  } else {
    return;
  }
  const qenPlane plane(normal, c);
  float t = 1.0f;
  if (!plane.LineIntersect(m_vStart, m_vEnd, t, m_fRadius, true) || t >= m_fFraction) {
    return;
  }
  const qenVec3 point = m_vStart + (m_vEnd - m_vStart) * t;
  // The rectangle is widened by the radius: a point farther than that outside one edge has missed
  // the sprite.
  for (const qenLine& edge : edges) {
    if (LinePlane(edge).Distance(point) > m_fRadius) {
      return;
    }
  }
  m_clipResult = CRF_OBJECT;
  m_pContactObject = &object;
  m_vContactNormal = normal;
  m_vIntercept = point;
  m_fFraction = t;
}

// Collects the blocking walls of the touched sectors, then sweeps against them farthest first. It
// relies on the sector stack and touched mask left by GatherContacts, which must have run for the
// same move.
void qenSkarnCollision::ClipWalls() {
  m_wallStack.Clear();
  const qenVec2 start = XY(m_vStart);
  for (sector_s* sectorPtr : m_sectorStack) {
    sector_s& sector = *sectorPtr;
    if (!m_touchedSectors.Test(static_cast<int>(sector.index)) || !sector.HasValidWalls()) {
      continue;
    }
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      wall_s& wall = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)];
      if (!OverlapXY(WidenXY(wall.GetBounds(), 128.0f), m_moveBounds)) {
        continue;
      }
      const qenLine& line = wall.GetLine();
      if ((start - line.start).Dot(line.normal) < 0.0f) {
        continue;
      }
      sector_s* next = SectorAt(wall.nextsector);
      // A wall with a sector beyond and no bit of m_wallMask set blocks only by its step or its
      // lowered ceiling. Walls with no next sector skip this test and always become candidates.
      if (next && !(wall.cstat & m_wallMask)) {
        float cS = 0.0f, fS = 0.0f, cN = 0.0f, fN = 0.0f;
        sector.GetCeilingFloorZ(start.x, start.y, &cS, &fS);
        next->GetCeilingFloorZ(start.x, start.y, &cN, &fN);
        if (fN > fS) {
          fS = DepthLowered(sector, fS);
        }
        fN = DepthLowered(*next, fN);
        // Equal heights on both sides never block. Otherwise a floor at or above the step limit
        // does, as does a ceiling within a quarter of m_fTop above the start: from z = 100 with
        // m_fTop at 72, a ceiling at 118 or lower. Heights are taken at the start point, not at
        // the wall.
        const bool blocks = (fN != fS && fN >= StepLimit(m_vStart.z, m_fBottom)) ||
                            (cN != cS && cN <= m_vStart.z + m_fTop * 0.25f);
        if (!blocks) {
          continue;
        }
      }
      m_wallStack.Push({&wall, (start - line.start).Dot(line.unitNormal)});
    }
  }
  if (m_wallStack.Length() > 1) {
    std::stable_sort(m_wallStack.begin(), m_wallStack.end(),
                     [](const wallCandidate_t& a, const wallCandidate_t& b) { return a.distance > b.distance; });
  }
  for (const wallCandidate_t& candidate : m_wallStack) {
    wall_s& wall = *candidate.wall;
    const qenLine& line = wall.GetLine();
    sector_s* next = SectorAt(wall.nextsector);
    wallFace_s* chosen = nullptr;
    wallFace_s* first = nullptr;
    for (int f = wall.faceStart; f < wall.faceEnd; f++) {
      wallFace_s* face = qenSkarnLevel::GetWallFace(static_cast<uint32_t>(f));
      if (!face) {
        continue;
      }
      first = first ? first : face;
      // The first face that stands in the way at the start's height supplies the plane and the
      // reported contact face. If none does, the wall's first face is used, because the wall was
      // already judged to block.
      const bool qualifies =
          face->kind == wallFace_s::KIND_SOLID ||
          (face->kind == wallFace_s::KIND_LOWER && next &&
           next->GetZOfFloorPlane(m_vStart) >= m_vStart.z + m_fBottom * 0.25f) ||
          (face->kind == wallFace_s::KIND_UPPER && next &&
           next->GetZOfCeilingPlane(m_vStart) <= m_vStart.z + m_fTop * 0.25f);
      if (qualifies) {
        chosen = face;
        break;
      }
    }
    chosen = chosen ? chosen : first;
    // A wall without faces (a level not prepared yet) blocks along its own line.
    const qenPlane plane = chosen ? chosen->plane : LinePlane(line);
    if (SweepLine(line, plane, m_fRadius, false)) {
      m_clipResult = CRF_WALL;
      m_pContactWall = &wall;
      m_pContactLine = &line;
      m_pContactFace = chosen;
    }
  }
}

// Sweeps the mover's circle against one wall or edge. On a hit it sets m_fFraction,
// m_vContactNormal and m_vIntercept; the caller must record what was hit. On a miss it returns
// false.
bool qenSkarnCollision::SweepLine(const qenLine& line, const qenPlane& plane, float radius, bool edgeMode) {
  if (m_fFraction < -1.0f) {
    return false;
  }
  // When neither end of the move lies within the line's span, the contact can only be at a corner,
  // so circles around the two end points are tested instead of the plane. The second is tried only
  // if the first misses.
  if (!InSpan(line, XY(m_vStart)) && !InSpan(line, XY(m_vEnd))) {
    const qenSphere first(radius, qenVec3(line.start.x, line.start.y, 0.0f));
    const qenSphere second(radius, qenVec3(line.end.x, line.end.y, 0.0f));
    if (first.LineIntersect2D(m_vStart.x, m_vStart.y, m_vEnd.x, m_vEnd.y, m_fFraction, &m_vContactNormal) ||
        second.LineIntersect2D(m_vStart.x, m_vStart.y, m_vEnd.x, m_vEnd.y, m_fFraction, &m_vContactNormal)) {
      m_vIntercept = m_vStart + (m_vEnd - m_vStart) * m_fFraction;
      m_bContactWallPoint = true;
      return true;
    }
    return false;
  }
  float t = 1.0f;
  if (plane.LineIntersect(m_vStart, m_vEnd, t, radius, !edgeMode) && t < 1.0f && t < m_fFraction) {
    m_fFraction = t;
    m_vContactNormal = plane.normal;
    m_vIntercept = m_vStart + (m_vEnd - m_vStart) * t;
    return true;
  }
  return false;
}

// Pushes the object out of one wall at a time until no sector on the list gives another push. It
// reuses m_sectorStack and m_visitedSectors, so it must not run between GatherContacts and
// ClipWalls. An object without a sector, or one that passes walls, returns true untouched.
bool qenSkarnCollision::PushOutOfWalls(qenSkarnObject* object) {
  sector_s* startSector = object ? ObjectSector(*object) : nullptr;
  if (!startSector || PassesWalls(object)) {
    return true;
  }
  const sprite_s& sprite = *object->m_pSpriteOwner;
  qenBBox box = ObjectMoveBounds(*object);
  // Kept 0.05 inside floor and ceiling, so that a face which only meets the object at its feet or
  // head does not overlap the box.
  box.maxs.z = std::fmin(box.maxs.z, object->m_fCeilingHeight - 0.05f);
  box.mins.z = std::fmax(box.mins.z, object->m_fFloorHeight + 0.05f);
  qenVec3 p = object->GetOrigin();
  const float r = ClipRadius(sprite.clipdist);
  float top = 0.0f, bottom = 0.0f;
  sprite.GetExtentsEX(top, bottom);
  m_sectorStack.Clear();
  m_sectorStack.Push(startSector);
  ResizeSectorMask(m_visitedSectors).Clear();

  int pushes = 0;
  for (uint32_t n = 0; n < m_sectorStack.Length() && pushes < 129; n++) {
    sector_s& sector = *m_sectorStack[n];
    if (!sector.HasValidWalls()) {
      continue;
    }
    wall_s* best = nullptr;
    // Values are negative by the depth of overlap, and the one nearest zero wins, so the
    // shallowest push is made first. With r = 32, walls at distances 20 and 5 give -12 and -27;
    // the first is chosen and moves the object by 12.
    float bestValue = -1e30f;
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      wall_s& wall = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)];
      sector_s* next = SectorAt(wall.nextsector);
      float nextCeiling = 0.0f, nextFloor = 0.0f;
      if (next) {
        nextCeiling = PlaneZ(next->CeilingPlane(), p.x, p.y);
        nextFloor = PlaneZ(next->FloorPlane(), p.x, p.y);
        if (nextFloor <= p.z && p.z <= nextCeiling) {
          continue;
        }
      }
      const qenLine& line = wall.GetLine();
      for (int f = wall.faceStart; f < wall.faceEnd; f++) {
        const wallFace_s* face = qenSkarnLevel::GetWallFace(static_cast<uint32_t>(f));
        if (!face || (face->flags & wallFace_s::FLAG_EMPTY)) {
          continue;
        }
        if (next) {
          // A lower face pushes only if the floor beyond is more than half of top above the
          // object's bottom: with top at 72, a step of 30 is ignored and one of 40 pushes.
          if (face->kind == wallFace_s::KIND_LOWER && !(p.z + bottom - nextFloor < -top * 0.5f)) {
            continue;
          }
          // An upper face pushes only when the ceiling beyond is more than 56 units below the
          // object's top.
          if (face->kind == wallFace_s::KIND_UPPER && !(nextCeiling - (p.z + top) < -56.0f)) {
            continue;
          }
          // An open middle does not push; it leads to the sector beyond, queued once if it reaches
          // the object's box, so that its walls are checked too.
          if (face->kind == wallFace_s::KIND_MIDDLE && !(wall.cstat & WF_BLOCKING)) {
            const int ns = static_cast<int>(next->index);
            if (!m_visitedSectors.Test(ns) && OverlapXY(next->GetBounds(), box)) {
              m_visitedSectors.Set(ns);
              m_sectorStack.Push(next);
            }
            continue;
          }
        }
        const qenBBox faceBox(qenVec3(face->bounds[0], face->bounds[1], face->bounds[2]),
                              qenVec3(face->bounds[3], face->bounds[4], face->bounds[5]));
        float distanceSq = 0.0f;
        if (!Overlap3(faceBox, box) || IsZeroLength(line) ||
            !line.IsPointInRadius(XY(p), r, distanceSq, true)) {
          continue;
        }
        const float value = (XY(p) - line.start).Dot(line.unitNormal) - r;
        if (value < 0.0f && value > bestValue) {
          best = &wall;
          bestValue = value;
        }
      }
    }
    if (!best) {
      continue;
    }
    const qenLine& line = best->GetLine();
    const qenVec3 before = p;
    // Beside the wall the push follows its normal. Past either end the nearest part is a corner,
    // so the point is moved out of the circles around both ends.
    if (InSpan(line, XY(p))) {
      p.x -= line.unitNormal.x * bestValue;
      p.y -= line.unitNormal.y * bestValue;
    } else {
      qenSphere(r, qenVec3(line.start.x, line.start.y, 0.0f)).PushPointOut2D(p.x, p.y);
      qenSphere(r, qenVec3(line.end.x, line.end.y, 0.0f)).PushPointOut2D(p.x, p.y);
    }
    // The sector is queued again after a real push, since leaving one wall may press the object
    // into another. An unchanged position queues nothing, so the loop cannot repeat a push that
    // has no effect.
    if (!(p == before)) {
      object->SetOrigin(p);
      pushes++;
      m_sectorStack.Push(&sector);
    }
  }
  // Reaching 128 pushes means the object never settled, as when walls push it back and forth. It
  // then keeps the position of the last push.
  return pushes < 128;
}
