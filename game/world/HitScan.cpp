// The hit scan: a segment traced from a sector through the portals it crosses to the
// first floor, ceiling, wall or sprite in its way, seeing through masked walls and face
// sprites where their pictures are transparent when asked to.

#include <cmath>
#include <cstdlib>

#include "engine/common/Assert.h"
#include "engine/math/Angle.h"
#include "game/core/DeveloperMessages.h"
#include "game/resources/ArtTiles.h"
#include "game/world/Collision.h"
#include "game/world/CollisionLocal.h"
#include "game/world/Object.h"

using namespace qenSkarnCollisionLocal;

namespace {

// Bits run row by row, lowest bit of a byte first: bit 10 is bit 2 of byte 1. Both callers read a
// set bit as see-through, so a position outside the picture, such as the negative row Wrap can
// leave, comes back as solid.
bool MaskBit(const artTile_t& tile, int64_t bit) {
  const int64_t size = static_cast<int64_t>(tile.width) * tile.height;
  if (bit < 0 || bit >= size || static_cast<uint64_t>(bit >> 3) >= tile.mask.size()) {
    return false;
  }
  return (tile.mask[static_cast<size_t>(bit >> 3)] >> (bit & 7)) & 1;
}

// A picture coordinate wrapped into its size: by a bit mask when the size divides 65536,
// else by the truncating remainder, which keeps the sign.
int32_t Wrap(int32_t value, int32_t size) { return 65536 % size == 0 ? (value & (size - 1)) : value % size; }

}  // namespace

// A bad sector index leaves `out` unwritten, while a miss inside HitScan still fills it.
bool qenSkarnCollision::HitScanFromSector(clipInfo& out, const qenVec3& start, const qenVec3& end, int sector,
                                          bool masked, uint32_t wallMask, uint32_t spriteMask) {
  sector_s* record = SectorAt(sector);
  if (!record) {
    qenSkarnDeveloperMessages::Warning("qenSkarnCollision::HitScanFromSector: sector %i is outside the level\n",
                                       sector);
    return false;
  }
  return HitScan(out, start, end, record, masked, wallMask, spriteMask);
}

bool qenSkarnCollision::HitScanFromObject(clipInfo& out, qenSkarnObject* object, const qenVec3& start,
                                          const qenVec3& end, bool masked, uint32_t wallMask, uint32_t spriteMask) {
  if (!object || !object->m_pSpriteOwner) {
    qenSkarnDeveloperMessages::Warning("qenSkarnCollision::HitScanFromObject: no object\n");
    return false;
  }
  sector_s* sector = ObjectSector(*object);
  if (!sector) {
    return false;
  }
  // The guard must be a named local so that it lasts until HitScan has returned; a temporary would
  // end before the scan began.
  const ownSpriteHidden_t hidden(object->m_pSpriteOwner);
  return HitScan(out, start, end, sector, masked, wallMask, spriteMask);
}

// Walks the sectors breadth first, keeping the nearest contact so far in m_fFraction, a share of
// the way from start to end. A wall or sprite farther off than that is dropped, so a far sector
// scanned early cannot hide a nearer hit.
bool qenSkarnCollision::HitScan(clipInfo& out, const qenVec3& start, const qenVec3& end, sector_s* sector,
                                bool masked, uint32_t wallMask, uint32_t spriteMask) {
  QEN_ASSERT(sector);
  if (!sector) {
    return false;
  }
  ResetTrace(masked ? static_cast<uint32_t>(CLIPF_MASKED) : 0u);
  m_vStart = start;
  m_vEnd = end;
  m_vIntercept = end;
  m_vDelta = end - start;
  m_wallMask = wallMask;
  m_spriteMask = spriteMask;
  m_sectorStack.Clear();
  m_sectorStack.Push(sector);
  ResizeSectorMask(m_visitedSectors).Clear();
  const qenVec2 from = XY(start), delta = XY(m_vDelta);

  // Marks a sector when it is queued, not when it is scanned, so two portals into one sector do
  // not queue it twice.
  auto flood = [this](sector_s* next) {
    if (next && !m_visitedSectors.Test(static_cast<int>(next->index))) {
      m_visitedSectors.Set(static_cast<int>(next->index));
      m_sectorStack.Push(next);
    }
  };

  // The length is read anew on each pass because flood appends to the list while it is walked.
  for (uint32_t n = 0; n < m_sectorStack.Length(); n++) {
    sector_s& s = *m_sectorStack[n];
    m_pContactSector = &s;
    ClipPlane(s, s.FloorPlane(), CRF_FLOOR);
    ClipPlane(s, s.CeilingPlane(), CRF_CEILING);
    if (s.HasValidWalls()) {
      for (int w = s.wallptr; w < s.wallptr + s.wallnum; w++) {
        wall_s& wall = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)];
        const qenLine& line = wall.GetLine();
        const float d0 = (from - line.start).Dot(line.normal);
        const float den = delta.Dot(line.normal);
        // Only a crossing from the front of the wall to its back counts. With d0 = 30 and den =
        // -120 it lies at t = 0.25.
        if (d0 < 0.0f || (XY(end) - line.start).Dot(line.normal) > 0.0f || !(delta.Dot(line.unitNormal) < 0.0f) ||
            den == 0.0f) {
          continue;
        }
        const float t = -d0 / den;
        if (t < 0.0f || t > 1.0f) {
          continue;
        }
        const qenVec3 point = start + (end - start) * t;
        if (!InSpan(line, XY(point))) {
          continue;
        }
        sector_s* next = SectorAt(wall.nextsector);
        // This comes before the fraction test, so the sector beyond is scanned even when something
        // nearer was already hit: a sprite listed there may be nearer still.
        if (next && next->GetZOfFloorPlane(point) <= point.z && point.z <= next->GetZOfCeilingPlane(point)) {
          flood(next);
        }
        if (!(t < m_fFraction)) {
          continue;
        }
        // True here means the ray goes on through the wall; the second flood does nothing if the
        // sector is already queued.
        if ((m_flags & CLIPF_MASKED) && wall.sectorOwner >= 0 && HitMaskedWall(wall, point)) {
          flood(next);
          continue;
        }
        // A portal lets the ray by only strictly between floor and ceiling; a point exactly on
        // either goes on to the wall hit below. A wall sharing a cstat bit with m_wallMask is not
        // let off here.
        if (next && !(wall.cstat & m_wallMask)) {
          float ceilingZ = 0.0f, floorZ = 0.0f;
          next->GetCeilingFloorZ(point.x, point.y, &ceilingZ, &floorZ);
          if (point.z > floorZ && point.z < ceilingZ) {
            continue;
          }
        }
        m_pContactFace = nullptr;
        for (int f = wall.faceStart; f < wall.faceEnd; f++) {
          wallFace_s* face = qenSkarnLevel::GetWallFace(static_cast<uint32_t>(f));
          if (face && HitFaceQuad(face->corners, face->plane)) {
            m_pContactFace = face;
            break;
          }
        }
        // A middle face stops the ray only on a wall with WF_BLOCKING, even if another bit of
        // m_wallMask brought it this far.
        if (m_pContactFace && m_pContactFace->kind == wallFace_s::KIND_MIDDLE && !(wall.cstat & WF_BLOCKING)) {
          continue;
        }
        m_clipResult = CRF_WALL;
        m_fFraction = t;
        m_pContactWall = &wall;
        m_pContactLine = &line;
        m_vIntercept = point;
        m_vContactNormal = qenVec3(line.unitNormal.x, line.unitNormal.y, 0.0f);
      }
    }
    const int index = static_cast<int>(s.index);
    if (index < qenSkarnLevel::g_sectorSpriteList.ListCount()) {
      for (int i = qenSkarnLevel::g_sectorSpriteList.Head(index); i >= 0;
           i = qenSkarnLevel::g_sectorSpriteList.Next(i)) {
        sprite_s* sprite = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(i)];
        // Sprites come after the sector's walls, and HitSprite accepts an equal fraction where the
        // wall test wants a smaller one, so a sprite exactly level with a wall wins.
        if (sprite->object && (sprite->cstat & m_spriteMask)) {
          HitSprite(*sprite->object);
        }
      }
    }
  }
  FillClipInfo(out);
  return m_fFraction < 1.0f;
}

// Despite the name, true means the ray passes at `point`, and false that the wall is solid there.
bool qenSkarnCollision::HitMaskedWall(wall_s& wall, const qenVec3& point) {
  sector_s* next = SectorAt(wall.nextsector);
  if (!next || wall.overpicnum < 0) {
    return false;
  }
  const artTile_t* tile = ArtTiles()->GetTile(wall.overpicnum, false, 0);
  const bool pArtTile = tile != nullptr;
  QEN_ASSERT(pArtTile);
  if (!pArtTile || tile->width == 0 || tile->height == 0) {
    return false;
  }
  float ceilingZ = 0.0f, floorZ = 0.0f;
  next->GetCeilingFloorZ(point.x, point.y, &ceilingZ, &floorZ);
  // With no pixel to look up, only a wall neither masked nor one-way lets the ray through its
  // opening. A masked wall whose picture has no mask is therefore solid.
  if (!((m_flags & CLIPF_MASKED) && !tile->mask.empty() && (wall.cstat & (WF_MASKED | WF_ONEWAY)))) {
    return point.z >= floorZ && point.z <= ceilingZ && !(wall.cstat & (WF_MASKED | WF_ONEWAY));
  }
  if (point.z < floorZ || point.z > ceilingZ) {
    return false;
  }
  const sector_s* own = SectorAt(wall.sectorOwner);
  if (!own) {
    return false;
  }
  // Sector heights grow downward, 128 to a world unit, so the smaller floor is the higher one and
  // the larger ceiling the lower one: rows are counted from an edge of the opening.
  const int32_t reference = (wall.cstat & WF_BOTTOMORG) ? std::min(own->floor.z, next->floor.z)
                                                          : std::max(own->ceiling.z, next->ceiling.z);
  float dz = std::fabs(-static_cast<float>(reference) / 128.0f - point.z) * 0.5f;
  if (wall.cstat & WF_FLIPY) {
    dz = -dz;
  }
  const int32_t width = tile->width, height = tile->height;
  // A reference at height 100 and a point at 60 give dz = 20, which with a yrepeat of 8 is row 20.
  // A ypanning of 128 on a picture 64 high adds 32.
  int32_t row = static_cast<int32_t>(static_cast<float>(wall.ypanning * height) / 256.0f +
                                     static_cast<float>(wall.yrepeat) * dz * 0.125f);
  const qenLine& line = wall.GetLine();
  const int32_t halfLength = static_cast<int32_t>(0.5f * std::sqrt(line.direction.UnitSq()));
  // A wall shorter than two units has no columns to look up.
  if (halfLength == 0) {
    return false;
  }
  const qenVec2 anchor = (wall.cstat & WF_FLIPX) ? line.end : line.start;
  const float d = std::sqrt(XY(point).DistanceSq(anchor));
  // A wall within the map's bound is up to 2^26.5 units long: the product takes 64 bits,
  // the quotient is at most about twice the repeat times 8.
  const int64_t along = static_cast<int64_t>(static_cast<int32_t>(-0.5f * d)) * wall.xrepeat * 8;
  // The distance enters negated, so subtracting moves the column forward: 64 units along a wall of
  // 128 with an xrepeat of 8 gives -32 * 8 * 8 / 64 = -32, or 32 columns past the panning.
  int32_t column = wall.xpanning - static_cast<int32_t>(along / halfLength);
  column = Wrap(column, width);
  row = Wrap(row, height);
  return MaskBit(*tile, static_cast<int64_t>(row) * width + column);
}

// Tests only whether the segment pierces the quad from front to back; comparing with m_fFraction
// is left to the caller. Corners must run clockwise seen from the side the normal points to, and a
// point exactly on an edge misses.
bool qenSkarnCollision::HitFaceQuad(const qenVec3 (&corners)[4], const qenPlane& plane) const {
  const float d0 = plane.Distance(m_vStart), d1 = plane.Distance(m_vEnd);
  if (!(d1 < d0 && d0 >= 0.0f && d1 <= 0.0f)) {
    return false;
  }
  const float t = d0 / (d0 - d1);
  if (t < 0.0f || t > 1.0f) {
    return false;
  }
  const qenVec3 point = m_vStart + (m_vEnd - m_vStart) * t;
  // Repeated corners are dropped so that a triangle given as four corners works: an edge of no
  // length has a zero cross product, which the edge test would take for a miss.
  qenVec3 kept[4];
  int count = 0;
  for (const qenVec3& corner : corners) {
    bool seen = false;
    for (int i = 0; i < count && !seen; i++) {
      seen = kept[i] == corner;
    }
    if (!seen) {
      kept[count++] = corner;
    }
  }
  if (count < 2) {
    return false;
  }
  for (int i = 0; i < count; i++) {
    const qenVec3 a = kept[i] - point, b = kept[(i + 1) % count] - point;
    if (plane.normal.Dot(a.Cross(b)) >= 0.0f) {
      return false;
    }
  }
  return true;
}

// Trace members are written only in `record`, once all tests of a case have passed, so a rejected
// sprite leaves the best contact as it was.
bool qenSkarnCollision::HitSprite(qenSkarnObject& object) {
  const sprite_s& sprite = *object.m_pSpriteOwner;
  const qenVec3& c = object.GetOrigin();
  float top = 0.0f, bottom = 0.0f;
  sprite.GetExtentsEX(top, bottom);
  auto record = [&](float t, const qenVec3& point, const qenVec3& normal) {
    m_clipResult = CRF_OBJECT;
    m_pContactObject = &object;
    m_vIntercept = point;
    m_vContactNormal = normal;
    m_fFraction = t;
    return true;
  };
  switch (sprite.cstat & SPRF_RMASK) {
    case SPRF_FACE: {
      // The sprite is stood square to the ray's heading. A ray straight up or down gets angle 0
      // and then leaves at den == 0, so it cannot hit a face sprite.
      const float angle = m_vDelta.x == 0.0f && m_vDelta.y == 0.0f ? 0.0f : std::atan2(m_vDelta.x, m_vDelta.y);
      qenVec2 e1, e2;
      SpriteEnds(sprite, c, angle, e1, e2);
      const qenLine line(e2.x, e2.y, e1.x, e1.y);
      if (IsZeroLength(line)) {
        return false;
      }
      const float den = XY(m_vDelta).Dot(line.unitNormal);
      if (den == 0.0f) {
        return false;
      }
      const float t = -((XY(m_vStart) - e2).Dot(line.unitNormal)) / den;
      if (t < 0.0f || t > 1.0f || t > m_fFraction) {
        return false;
      }
      const qenVec3 point = m_vStart + m_vDelta * t;
      if (point.z < c.z + bottom || point.z > c.z + top || !InSpan(line, XY(point))) {
        return false;
      }
      if ((m_flags & CLIPF_MASKED) && IsSpritePixelTransparent(e2, sprite, point)) {
        return false;
      }
      return record(t, point, qenVec3(line.unitNormal.x, line.unitNormal.y, 0.0f));
    }
    case SPRF_WALL: {
      qenVec2 e1, e2;
      SpriteEnds(sprite, c, object.m_yaw, e1, e2);
      const qenLine line(e1.x, e1.y, e2.x, e2.y);
      if (IsZeroLength(line)) {
        return false;
      }
      const bool behind = (XY(m_vStart) - e1).Dot(line.normal) < 0.0f;
      if (behind && (sprite.cstat & SPRF_ONESIDED)) {
        return false;
      }
      // Seen from behind, the sprite is turned half a circle and its corner order reversed, which
      // keeps the winding HitFaceQuad needs.
      const float yaw = behind ? static_cast<float>(qenAngle(object.m_yaw + Math::pi)) : static_cast<float>(object.m_yaw);
      qenVec3 direction;
      AnglesToVectors(&direction, nullptr, nullptr, yaw, 0.0f, 0.0f);
      const float zTop = c.z + top, zBottom = c.z + bottom;
      const qenVec3 t1(e1.x, e1.y, zTop), t2(e2.x, e2.y, zTop), b1(e1.x, e1.y, zBottom), b2(e2.x, e2.y, zBottom);
      const qenVec3 quad[4] = {behind ? t2 : t1, behind ? t1 : t2, behind ? b1 : b2, behind ? b2 : b1};
      // The plane lies one unit in front of the sprite's origin, so a sprite flush on a wall is
      // met before that wall.
      const qenPlane plane(direction.x, direction.y, direction.z, -direction.Dot(c + direction));
      if (!(m_vDelta.Dot(direction) < 0.0f) || !HitFaceQuad(quad, plane)) {
        return false;
      }
      const float d0 = plane.Distance(m_vStart), d1 = plane.Distance(m_vEnd);
      if (!(d1 < d0 && d0 >= 0.0f && d1 <= 0.0f)) {
        return false;
      }
      const float t = d0 / (d0 - d1);
      if (t < 0.0f || t > 1.0f || t > m_fFraction) {
        return false;
      }
      return record(t, m_vStart + (m_vEnd - m_vStart) * t, direction);
    }
    case SPRF_FLOOR: {
      // The normal is turned against the ray, so the sprite can be hit from above and below; a
      // level ray misses.
      const qenVec3 normal(0.0f, 0.0f, m_vDelta.z <= 0.0f ? 1.0f : -1.0f);
      if (!(m_vDelta.Dot(normal) < 0.0f)) {
        return false;
      }
      const qenPlane plane(normal, c);
      const float d0 = plane.Distance(m_vStart), d1 = plane.Distance(m_vEnd);
      if (!(d1 < d0 && d0 >= 0.0f && d1 <= 0.0f)) {
        return false;
      }
      const float t = d0 / (d0 - d1);
      if (t < 0.0f || t > 1.0f || t > m_fFraction) {
        return false;
      }
      const qenVec3 point = m_vStart + (m_vEnd - m_vStart) * t;
      floorRect_t rect;
      if (!FloorSpriteRect(sprite, c, object.m_yaw, rect)) {
        return false;
      }
      // Edge normals point outward, so being past a single edge is a miss, while a point on the
      // edge still hits.
      for (const qenLine& edge : rect.edges) {
        if ((XY(point) - edge.start).Dot(edge.normal) > 0.0f) {
          return false;
        }
      }
      return record(t, point, normal);
    }
    default:
      return false;
  }
}

// Columns are counted from `e2`, so the caller must pass the same end it built the sprite's line
// from. A picture without a mask is solid.
bool qenSkarnCollision::IsSpritePixelTransparent(const qenVec2& e2, const sprite_s& sprite, const qenVec3& point) {
  const artTile_t* tile = ArtTiles()->GetTile(sprite.picnum, false, 0);
  const bool pArtTile = tile != nullptr;
  QEN_ASSERT(pArtTile);
  if (!pArtTile || tile->mask.empty() || tile->width == 0 || tile->height == 0) {
    return false;
  }
  const int64_t width = tile->width, height = tile->height;
  // The drawn height in the sprite's own z units: a yrepeat of 64 and a picture 32 high give 8192,
  // or 64 world units.
  const int64_t h = static_cast<int64_t>(sprite.yrepeat) * height * 4;
  // A sprite drawn without size has no pixel to look up.
  if (h == 0 || sprite.xrepeat == 0) {
    return false;
  }
  // The picture spans the sprite's extents, which are centred on its z whatever the
  // alignment bit says: counting rows from z itself would read the lower half of the
  // picture where the upper half is drawn, and nothing below.
  const int64_t bottom =
      static_cast<int64_t>(sprite.z) + h / 2 - static_cast<int64_t>(sprite.yrepeat) * tile->yOffset * 4;
  // With that height, a sprite z of 0 and no offset, `bottom` is 4096. A point at height 16 then
  // has a rise of 6144 and lands on row 32 - 24 = 8, or on row 24 when flipped.
  const int64_t rise = bottom - static_cast<int64_t>(std::trunc(-128.0f * point.z));
  const int64_t row = (sprite.cstat & SPRF_FLIPY) ? height * rise / h : height - height * rise / h;
  const float distance = std::sqrt(XY(point).DistanceSq(e2));
  const int64_t o = static_cast<int64_t>(std::trunc(-32.0f * distance / static_cast<float>(sprite.xrepeat)));
  // For width 32, row 8, no xOffset and o = -10, the plain bit is 266, column 10; flipped it is
  // 277, the mirrored column 21.
  const int64_t bit = (sprite.cstat & SPRF_FLIPX) ? width * (row + 1) + o - tile->xOffset - 1
                                                  : tile->xOffset + row * width - o;
  return MaskBit(*tile, bit);
}
