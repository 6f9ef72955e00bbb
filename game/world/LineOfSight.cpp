// The sight test: a walk from the viewer's sector through the portals the sight line
// crosses, failing on solid and one-way walls and on openings it passes above or below.

#include <cmath>

#include "game/core/DeveloperMessages.h"
#include "game/world/Collision.h"
#include "game/world/CollisionLocal.h"

using namespace qenSkarnCollisionLocal;

// Answers whether one point can see another. CanSee turns the sector numbers into records, failing
// with a warning on a bad one, and settles nearly coincident points by comparing sectors. The rest
// goes to LineOfSight, which queues sectors reached through walls and stops at the first obstacle.
// Its working state lives in members of the collision object, so each run overwrites the trace
// data left there before.
bool qenSkarnCollision::CanSee(const qenVec3& target, const qenVec3& viewer, int targetSector, int viewerSector,
                               uint32_t flags) {
  sector_s* viewerRecord = SectorAt(viewerSector);
  if (!viewerRecord) {
    qenSkarnDeveloperMessages::Warning("qenSkarnCollision::CanSee: viewer sector %i is outside the level\n",
                                       viewerSector);
    return false;
  }
  sector_s* targetRecord = SectorAt(targetSector);
  if (!targetRecord) {
    qenSkarnDeveloperMessages::Warning("qenSkarnCollision::CanSee: target sector %i is outside the level\n",
                                       targetSector);
    return false;
  }
  if ((target - viewer).UnitSq() <= 0.1f) {
    return targetSector == viewerSector;
  }
  return LineOfSight(target, viewer, targetRecord, viewerRecord, flags);
}

// m_sectorStack is read as a queue while it grows. A portal's sector is marked visited before it
// is pushed, so no portal adds it twice and the walk ends. If nothing blocks the line, the answer
// is whether the target's sector was queued.
bool qenSkarnCollision::LineOfSight(const qenVec3& target, const qenVec3& viewer, sector_s* targetSector,
                                    sector_s* viewerSector, uint32_t flags) {
  if (!targetSector || !viewerSector) {
    return false;
  }
  ResetTrace(0);
  m_vStart = viewer;
  m_vEnd = target;
  m_vDelta = target - viewer;
  m_sectorStack.Clear();
  m_sectorStack.Push(viewerSector);
  ResizeSectorMask(m_visitedSectors).Clear();
  const qenVec2 from = XY(viewer), to = XY(target), delta = XY(m_vDelta);

  // The line meets the plane going through it from its front, inside the sector.
  auto meetsPlane = [&](sector_s& sector, const qenPlane& plane) {
    const float d0 = plane.Distance(viewer), d1 = plane.Distance(target);
    // Requiring d1 < d0 keeps the divisor above 0. With d0 = 3 and d1 = -1, t is 3 / 4 = 0.75 of
    // the way to the target.
    if (!(d0 >= 0.0f && d1 <= 0.0f && d1 < d0)) {
      return false;
    }
    const float t = d0 / (d0 - d1);
    if (t < 0.0f || t > 1.0f) {
      return false;
    }
    const qenVec3 point = viewer + m_vDelta * t;
    return sector.Inside(point.x, point.y);
  };

  for (uint32_t n = 0; n < m_sectorStack.Length(); n++) {
    sector_s& sector = *m_sectorStack[n];
    // Meeting the floor ends the test: seen if this is the target's own sector, blocked in any
    // other.
    if ((flags & CLIPF_FLOOR) && meetsPlane(sector, sector.FloorPlane())) {
      return &sector == targetSector;
    }
    if ((flags & CLIPF_CEILING) && meetsPlane(sector, sector.CeilingPlane())) {
      return &sector == targetSector;
    }
    if (!sector.HasValidWalls()) {
      continue;
    }
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      wall_s& wall = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)];
      const qenLine& line = wall.GetLine();
      const float den = delta.Dot(line.normal);
      if (!(den < 0.0f)) {
        continue;
      }
      sector_s* next = SectorAt(wall.nextsector);
      const float dv = (from - line.start).Dot(line.normal);
      const float dt = (to - line.start).Dot(line.normal);
      // The line does not pass this wall from front to back. A viewer within 4 units of it still
      // gets the neighbour queued, so standing on a sector border does not cut the walk short.
      if (dv <= 0.0f || dt >= 0.0f) {
        float distanceSq = 0.0f;
        if (next && !m_visitedSectors.Test(static_cast<int>(next->index)) && !IsZeroLength(line) &&
            line.IsPointInRadius(from, 4.0f, distanceSq, true)) {
          m_visitedSectors.Set(static_cast<int>(next->index));
          m_sectorStack.Push(next);
        }
        continue;
      }
      // den equals dt - dv, so dv = 6 and dt = -2 give 6 / 8 = 0.75.
      const float t = -dv / den;
      if (t < 0.0f || t > 1.0f) {
        continue;
      }
      const qenVec3 point = viewer + m_vDelta * t;
      if (!InSpan(line, XY(point))) {
        continue;
      }
      if (!next || (wall.cstat & WF_ONEWAY)) {
        return false;
      }
      if (m_visitedSectors.Test(static_cast<int>(next->index))) {
        continue;
      }
      if (point.z > sector.GetZOfCeilingPlane(point) || point.z < sector.GetZOfFloorPlane(point)) {
        return false;
      }
      if (point.z >= next->GetZOfFloorPlane(point) && point.z <= next->GetZOfCeilingPlane(point)) {
        m_visitedSectors.Set(static_cast<int>(next->index));
        // Missing the neighbour's opening blocks the view unless the target lies on the wall's
        // plane itself, within 0.001.
        m_sectorStack.Push(next);
      } else if (!(std::fabs((to - line.start).Dot(line.unitNormal)) <= 0.001f)) {
        return false;
      }
    }
  }
  for (sector_s* sector : m_sectorStack) {
    if (sector == targetSector) {
      return true;
    }
  }
  return false;
}
