// The geometry the game asks of a sector: point inside, heights with slopes, planes and
// bounds (rebuilt through the dirty bits), the floor bounce, re-sloping, the links to
// the sector drawn above or below and the underwater search.

#include <cmath>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/Tables.h"

using namespace qenSkarnLevel;

namespace {

uint32_t SignBit(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits >> 31;
}

// Like SectorAt and SpriteAt below, turns a number stored in the map into a pointer, or null when
// it lies outside the array, so -1 for "none" needs no separate test by the caller.
wall_s* WallAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nWalls.Length() ? &g_nWalls[static_cast<uint32_t>(index)]
                                                                         : nullptr;
}

sector_s* SectorAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nSectors.Length() ? &g_nSectors[static_cast<uint32_t>(index)]
                                                                           : nullptr;
}

sprite_s* SpriteAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nSprites.Length() ? g_nSprites[static_cast<uint32_t>(index)]
                                                                           : nullptr;
}

// The first wall of the sector and its end point's wall, or false when either is missing.
bool FirstWall(const sector_s& sector, wall_s*& first, wall_s*& second) {
  if (!sector.HasValidWalls()) {
    return false;
  }
  first = WallAt(sector.wallptr);
  second = first ? WallAt(first->point2) : nullptr;
  return first && second;
}

void ApplyLinkOffset(qenVec3& p, int spriteIndex, int targetIndex) {
  const sprite_s* sprite = SpriteAt(spriteIndex);
  const sprite_s* target = SpriteAt(targetIndex);
  // If either sprite is missing the point stays where it is; the caller is not told.
  if (!sprite || !target) {
    return;
  }
  MoveThroughLink(p, *sprite, *target);
  // Map z grows downward in steps of 1/128, hence the reversed difference: a target 1280 map units
  // further down lowers the point by 10.
  p.z += static_cast<float>(sprite->z - target->z) / 128.0f;
}

// Only marker types 10 and 14 count here. A ceiling link through any other marker yields 0, the
// same as having no link.
int CeilingLinkKind(const sector_s& sector) {
  if (!sector.HasCeilingLink()) {
    return 0;
  }
  const sprite_s* sprite = SpriteAt(sector.ceilingLinkSprite);
  if (sprite && sprite->type == 10) {
    return 1;
  }
  if (sprite && sprite->type == 14) {
    return 3;
  }
  return 0;
}

}  // namespace

void qenSkarnLevel::MoveThroughLink(qenVec3& p, const sprite_s& marker, const sprite_s& target) {
  // Map x and y are eighths of a unit and y runs the other way: a target 80 further along both
  // axes moves the point by +10 in x and -10 in y.
  p.x += static_cast<float>(target.x - marker.x) / 8.0f;
  p.y -= static_cast<float>(target.y - marker.y) / 8.0f;
}

void sector_s::InitRuntime() {
  // The windows of the game view's flood start from the window's size.
  const float windowWidth = qenPlatform::cApp ? static_cast<float>(qenPlatform::cApp->GetWindowWidth()) : 0.0f;
  const float windowHeight = qenPlatform::cApp ? static_cast<float>(qenPlatform::cApp->GetWindowHeight()) : 0.0f;
  for (screenRect_s& r : screenRects) {
    // The rectangle starts inside out, with huge minimums and tiny maximums, so it is empty and
    // the first point merged into it sets all four sides.
    r.rect[0] = r.rect[1] = 1e30f;
    r.rect[2] = r.rect[3] = -1e30f;
    r.width = windowWidth;
    r.height = windowHeight;
  }
  viewBlock[0] = viewBlock[1] = viewBlock[2] = 0.0f;
  viewCount = 0;
  bViewVisited = false;
  bSeen = false;
  ceilingLinkStamp = floorLinkStamp = -1;
  floorPlane = qenPlane();
  ceilingPlane = qenPlane();
  bounds.Clear();
  flags = 0;
  lightLevel = 0;
  // -1 lies outside every array, so SpriteAt gives null for a link that has not been set.
  floorLinkSprite = floorLinkTarget = ceilingLinkSprite = ceilingLinkTarget = -1;
  interpolatedCeiling = interpolatedFloor = nullptr;
}

bool sector_s::HasValidWalls() const {
  // The sign tests come before the casts, since a negative number would turn into a huge unsigned
  // one. Two non-negative ints cannot wrap the unsigned sum.
  return wallnum >= 1 && wallptr >= 0 && static_cast<uint32_t>(wallptr) + static_cast<uint32_t>(wallnum) <= g_nWalls.Length();
}

// Even-odd test: counts the walls crossed by a ray from the point towards negative x; an odd count
// means inside. It works from sign bits alone and needs no division.
bool sector_s::Inside(float x, float y) const {
  if (!HasValidWalls()) {
    return false;
  }
  uint32_t count = 0;
  for (int w = wallptr; w < wallptr + wallnum; w++) {
    const qenLine& line = g_nWalls[static_cast<uint32_t>(w)].GetLine();
    const float y1 = line.start.y - y, y2 = line.end.y - y;
    // Both ends on the same side of the ray means no crossing. An end exactly level with the point
    // counts as not negative, so a corner shared by two walls is not counted twice when the ray
    // passes through it.
    if (SignBit(y1) == SignBit(y2)) {
      continue;
    }
    const float x1 = line.start.x - x, x2 = line.end.x - x;
    if (SignBit(x1) == SignBit(x2)) {
      count += SignBit(x1);
    } else {
      // The wall spans the point in both axes, so the cross product decides on which side it
      // crosses the ray. With the point at the origin, (-3,-1) to (1,1) gives -2 and counts, as it
      // crosses at x = -1; (-1,-1) to (3,1) gives +2 and does not.
      count += SignBit(x1 * y2 - x2 * y1) ^ SignBit(y2);
    }
  }
  return (count & 1) != 0;
}

namespace {

// Ceiling and floor height at (x, y) of the given plane records; the slopes' presence comes
// from the live records.
void HeightsAt(const sector_s& sector, const sector_s::planeInfo_s& c, const sector_s::planeInfo_s& f, float x,
               float y, float* ceilingZ, float* floorZ) {
  if (!ceilingZ && !floorZ) {
    return;
  }
  float cz = ZToQen(c.z), fz = ZToQen(f.z);
  const bool floorSloped = (sector.floor.cstat & SF_SLOPED) != 0;
  const bool ceilingSloped = (sector.ceiling.cstat & SF_SLOPED) != 0;
  wall_s *first = nullptr, *second = nullptr;
  if ((floorSloped || ceilingSloped) && FirstWall(sector, first, second)) {
    const float x1 = XYToQen(first->x), y1 = -XYToQen(first->y);
    const float dx = XYToQen(second->x) - x1, dy = -XYToQen(second->y) - y1;
    // d / len is the signed distance of the point from the line of the first wall, which is the
    // hinge of both slopes. A slope of 4096 means one unit of height per unit of distance, so 2048
    // at distance 10 changes the height by 5.
    const float d = (x - x1) * dy - (y - y1) * dx;
    // Zero means the point lies on the hinge, where the slope adds nothing. A first wall of no
    // length also gives zero, so the division by len is never reached with len at 0.
    if (d != 0.0f) {
      const float len = std::sqrt(dx * dx + dy * dy);
      if (floorSloped) {
        fz -= static_cast<float>(f.slope) * d / len * (1.0f / 4096.0f);
      }
      if (ceilingSloped) {
        cz -= static_cast<float>(c.slope) * d / len * (1.0f / 4096.0f);
      }
    }
  }
  if (ceilingZ) {
    *ceilingZ = cz;
  }
  if (floorZ) {
    *floorZ = fz;
  }
}

}  // namespace

const sector_s::planeInfo_s& sector_s::CeilingShown() const {
  return IsInterpolating() && DrawsInterpolatedGeometry() ? *interpolatedCeiling : ceiling;
}

const sector_s::planeInfo_s& sector_s::FloorShown() const {
  return IsInterpolating() && DrawsInterpolatedGeometry() ? *interpolatedFloor : floor;
}

void sector_s::GetCeilingFloorZ(float x, float y, float* ceilingZ, float* floorZ) const {
  HeightsAt(*this, CeilingShown(), FloorShown(), x, y, ceilingZ, floorZ);
}

// Uses the sector's own records whatever CeilingShown and FloorShown would pick, so the result
// does not shift while interpolated geometry is shown.
void sector_s::GetLiveCeilingFloorZ(float x, float y, float* ceilingZ, float* floorZ) const {
  HeightsAt(*this, ceiling, floor, x, y, ceilingZ, floorZ);
}

namespace {

// The sector's floor or ceiling plane from its first wall: flat through the first wall's
// corner, or, for a sloped plane, through the first wall and the first wall of its loop
// that is not parallel to it (flat when every wall is; the walk ends after the level's
// wall count on a broken chain).
qenPlane BuildPlane(const sector_s& sector, bool ceiling) {
  wall_s *q = nullptr, *unused = nullptr;
  if (!FirstWall(sector, q, unused)) {
    return qenPlane(0.0f, 0.0f, ceiling ? -1.0f : 1.0f, 0.0f);
  }
  // Planes satisfy normal · p + d = 0, so with the ceiling normal pointing down d is the height
  // itself, while for a floor it is the negated height: a ceiling at 100 gets 100, a floor at 20
  // gets -20.
  const qenPlane flat = ceiling ? qenPlane(0.0f, 0.0f, -1.0f, q->GetVertices()[1].z)
                                : qenPlane(0.0f, 0.0f, 1.0f, -q->GetVertices()[2].z);
  const sector_s::planeInfo_s& plane = ceiling ? sector.ceiling : sector.floor;
  if (!(plane.cstat & SF_SLOPED) || plane.slope == 0) {
    return flat;
  }
  const int count = static_cast<int>(g_nWalls.Length());
  const qenVec2 qn = q->GetLine().normal;
  wall_s* p = WallAt(q->point2);
  for (int steps = 0; p && p != q && steps < count; steps++, p = WallAt(p->point2)) {
    const qenVec2 pn = p->GetLine().normal;
    // The cross product of the two normals is zero for parallel walls. A wall in line with the
    // first would leave both edges below on one line and give no plane.
    if (qn.y * pn.x - pn.y * qn.x == 0.0f) {
      continue;
    }
    const qenVec3* qc = q->GetVertices();
    const qenVec3* pc = p->GetVertices();
    const qenVec3 a = ceiling ? pc[1] - qc[1] : pc[2] - qc[2];
    const qenVec3 b = ceiling ? qc[1] - qc[0] : qc[3] - qc[2];
    const qenVec3 anchor = ceiling ? qc[0] : qc[3];
    qenVec3 n = b.Cross(a);
    // The sign of the cross product depends on how the walls run, so it is turned here to make
    // ceilings face down and floors face up.
    if (ceiling ? n.z > 0.0f : n.z < 0.0f) {
      n = -n;
    }
    const float len = std::sqrt(n.UnitSq());
    if (len != 0.0f) {
      n /= len;
    }
    return qenPlane(n.x, n.y, n.z, -n.Dot(anchor));
  }
  return flat;
}

}  // namespace

qenPlane& sector_s::FloorPlane() {
  // The plane is rebuilt only on demand. Code that changes the floor's height, slope or first wall
  // has to set SDF_FLOORPLANE, or the old plane keeps being returned; CeilingPlane works the same
  // way with its own bit.
  if (dirtyFlags & SDF_FLOORPLANE) {
    dirtyFlags = static_cast<uint8_t>(dirtyFlags & ~SDF_FLOORPLANE);
    floorPlane = BuildPlane(*this, false);
  }
  return floorPlane;
}

qenPlane& sector_s::CeilingPlane() {
  if (dirtyFlags & SDF_CEILINGPLANE) {
    dirtyFlags = static_cast<uint8_t>(dirtyFlags & ~SDF_CEILINGPLANE);
    ceilingPlane = BuildPlane(*this, true);
  }
  return ceilingPlane;
}

float sector_s::GetZOfFloorPlane(const qenVec3& p) {
  const qenVec3 n = FloorPlane().normal;
  wall_s *q = nullptr, *unused = nullptr;
  // A vertical plane or a sector without usable walls gives 0, which the caller cannot tell from a
  // real height of 0.
  if (n.z == 0.0f || !FirstWall(*this, q, unused)) {
    return 0.0f;
  }
  const qenVec3 c = q->GetVertices()[2];
  // Solves the plane equation for z from a known floor corner; p.z plays no part. With normal
  // (0.6, 0, 0.8), the corner at (0, 0, 10) and p.x = 4, this is (-2.4 + 8) / 0.8 = 7.
  return ((c.y - p.y) * n.y + (c.x - p.x) * n.x + n.z * c.z) / n.z;
}

float sector_s::GetZOfCeilingPlane(const qenVec3& p) {
  const qenVec3 n = CeilingPlane().normal;
  wall_s *q = nullptr, *unused = nullptr;
  if (n.z == 0.0f || !FirstWall(*this, q, unused)) {
    return 0.0f;
  }
  // Vertex 0 is the corner to which BuildPlane anchors a sloped ceiling.
  const qenVec3 c = q->GetVertices()[0];
  return ((c.y - p.y) * n.y + (c.x - p.x) * n.x + n.z * c.z) / n.z;
}

const qenBBox& sector_s::GetBounds() {
  if (dirtyFlags & SDF_BOUNDS) {
    // Without valid walls the box stays cleared, and the bit is dropped all the same, so it is not
    // tried again until SDF_BOUNDS is set.
    bounds.Clear();
    if (HasValidWalls()) {
      for (int w = wallptr; w < wallptr + wallnum; w++) {
        const qenVec3* points = g_nWalls[static_cast<uint32_t>(w)].GetVertices();
        for (int i = 0; i < 4; i++) {
          // The four points of a wall take in its floor and ceiling corners. Sloped planes are
          // highest and lowest at corners, so the box covers them too.
          bounds.AddPoint(points[i]);
        }
      }
    }
    dirtyFlags = static_cast<uint8_t>(dirtyFlags & ~SDF_BOUNDS);
  }
  return bounds;
}

qenSkarnSectorMesh& sector_s::GetMesh() {
  if (!(dirtyFlags & SDF_MESH_ANY)) {
    return mesh;
  }
  if (dirtyFlags & SDF_MESH) {
    if (HasValidWalls()) {
      for (int w = wallptr; w < wallptr + wallnum; w++) {
        wall_s& wall = g_nWalls[static_cast<uint32_t>(w)];
        // Each wall is marked and asked for its vertices first, so that they are current by the
        // time CreateSectorPolygon runs.
        wall.dirtyFlags |= WDF_GEOMETRY;
        wall.GetVertices();
      }
    }
    // A full rebuild takes precedence over a change of heights alone, and either way all mesh bits
    // are cleared below. With no floor vertices there are no heights to update.
    mesh.CreateSectorPolygon(this);
  } else if (!mesh.m_floorVertices.IsEmpty()) {
    mesh.UpdateHeights(this);
  }
  dirtyFlags = static_cast<uint8_t>(dirtyFlags & ~SDF_MESH_ANY);
  return mesh;
}

qenVec3& sector_s::FloorReflectVector(qenVec3& out, const qenVec3& velocity, int elasticity,
                                      int& remainder) const {
  // The work is done in 16.16 fixed point along the map's axes, where y and z run opposite to the
  // engine's; the last step turns them back.
  int64_t X = TruncToInt(velocity.x * 65536.0f);
  int64_t Y = TruncToInt(velocity.y * -65536.0f);
  int64_t Z = TruncToInt(velocity.z * -65536.0f);
  const int64_t e = elasticity;
  wall_s *first = nullptr, *second = nullptr;
  if (floor.slope != 0 && FirstWall(*this, first, second)) {
    const int a = BAtan2Wide(int64_t{second->x} - first->x, int64_t{second->y} - first->y);
    // The shift by 4 turns a slope of 4096 into 65536, which is 1.0 in 16.16. Dividing by t, the
    // length of (65536, m), then gives a normal of unit length.
    const int m = static_cast<int>(static_cast<uint32_t>(floor.slope) << 4);
    const int64_t t = Dist(65536, m);
    const int64_t s = t != 0 ? (static_cast<int64_t>(m) * 65536) / t : 0;
    const int64_t nx = Mul30(static_cast<int>(s), BCos(a + 512));
    const int64_t ny = Mul30(static_cast<int>(s), BCos(a));
    const int64_t nz = t != 0 ? static_cast<int32_t>(-(int64_t{1} << 32) / t) : 0;
    const int64_t dot = static_cast<int32_t>(((nx * X) >> 16) + ((nz * Z) >> 16) + ((ny * Y) >> 16));
    // `dot` is the speed along the normal. Elasticity 65536 takes it away twice, which mirrors the
    // velocity; 0 takes it away once, which leaves only the motion along the slope.
    const int64_t w = static_cast<int32_t>((dot * (e + 65536)) >> 16);
    remainder = static_cast<int32_t>(((65536 - e) * dot) >> 16);
    X = static_cast<int32_t>(X - ((nx * w) >> 16));
    Y = static_cast<int32_t>(Y - ((ny * w) >> 16));
    Z = static_cast<int32_t>(Z - ((nz * w) >> 16));
  } else {
    // `remainder` receives the part of the impact speed that the bounce loses. For Z = 2.0 and
    // elasticity 32768 it is 1.0, and Z becomes -1.0.
    remainder = static_cast<int32_t>(((65536 - e) * Z) >> 16);
    Z = static_cast<int32_t>(remainder - Z);
  }
  out = qenVec3(static_cast<float>(X) / 65536.0f, static_cast<float>(-Y) / 65536.0f,
                static_cast<float>(-Z) / 65536.0f);
  return out;
}

// Tilts the plane about the sector's first wall until it passes through the given point, all in
// map units. A point in line with that wall cannot define a slope, and the sector is left
// unchanged.
void sector_s::SetSlopeFromPoint(bool onCeiling, int x, int y, int z) {
  wall_s *first = nullptr, *second = nullptr;
  if (!FirstWall(*this, first, second)) {
    return;
  }
  const int x1 = first->x, y1 = first->y, x2 = second->x, y2 = second->y;
  // The cross product keeps its low 32 bits; the differences wrap with it, so a point a
  // script or a moving sector carried beyond the map's bound gives the same bits.
  const auto u = [](int v) { return static_cast<uint32_t>(v); };
  const int32_t c = static_cast<int32_t>((u(y) - u(y1)) * (u(x2) - u(x1)) - (u(x) - u(x1)) * (u(y2) - u(y1)));
  if (c == 0) {
    return;
  }
  const float dx = XYToQen(x2) - XYToQen(x1), dy = XYToQen(y2) - XYToQen(y1);
  // The length is brought back to map units, so c / len is the point's distance from the wall.
  // With a wall 80 long, a point 80 away (c = 6400) and a height gap of 1280, the slope is 1280 *
  // 256 * 80 / 6400 = 4096.
  const int64_t len = TruncToInt(8.0f * std::sqrt(dx * dx + dy * dy));
  planeInfo_s& plane = onCeiling ? ceiling : floor;
  // A 33-bit height gap times 256 times a 31-bit length takes up to 72 bits; the slope
  // keeps the quotient's low 32 bits, as it did while the product fitted 64.
  const __int128 slope = (static_cast<__int128>(z) - plane.z) * 256 * len / c;
  plane.slope = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned __int128>(slope)));
  // The flag follows the result, since HeightsAt and BuildPlane ignore the slope without it.
  plane.cstat = static_cast<uint16_t>(slope != 0 ? (plane.cstat | SF_SLOPED) : (plane.cstat & ~SF_SLOPED));
  dirtyFlags |= SDF_ALL_Z_ONLY;
  for (int w = wallptr; w < wallptr + wallnum; w++) {
    // Sectors across the shared walls are marked as well, so that what they derive from heights is
    // rebuilt. SectorAt drops walls that have no neighbour.
    if (sector_s* next = SectorAt(g_nWalls[static_cast<uint32_t>(w)].nextsector)) {
      next->dirtyFlags |= SDF_ALL_Z_ONLY;
    }
  }
}

void sector_s::ApplyFloorLinkOffset(qenVec3& p) const {
  if (HasFloorLink()) {
    ApplyLinkOffset(p, floorLinkSprite, floorLinkTarget);
  }
}

void sector_s::ApplyCeilingLinkOffset(qenVec3& p) const {
  if (HasCeilingLink()) {
    ApplyLinkOffset(p, ceilingLinkSprite, ceilingLinkTarget);
  }
}

void sector_s::TranslateThroughLink(qenVec3& p, bool pictureTest) const {
  // At most one link is applied and the floor comes first. With pictureTest, a floor link whose
  // picture is not 504 is passed over and the ceiling link gets its turn.
  if (HasFloorLink() && (!pictureTest || floor.picnum == 504)) {
    ApplyFloorLinkOffset(p);
  } else if (HasCeilingLink() && (!pictureTest || ceiling.picnum == 504)) {
    ApplyCeilingLinkOffset(p);
  }
}

sector_s* sector_s::GetLinkedSector() const {
  // When the sector has a floor link, only that one is followed: if its target is missing the
  // result is null, even with a ceiling link present.
  const sprite_s* target = HasFloorLink() ? SpriteAt(floorLinkTarget) : (HasCeilingLink() ? SpriteAt(ceilingLinkTarget) : nullptr);
  return target ? SectorAt(target->sectnum) : nullptr;
}

sector_s* sector_s::GetLinkedPortalSector() const {
  const sprite_s* target = nullptr;
  // Chooses the link the same way as TranslateThroughLink with pictureTest set, so the moved point
  // and the sector returned here belong to the same link.
  if (HasFloorLink() && floor.picnum == 504) {
    target = SpriteAt(floorLinkTarget);
  } else if (HasCeilingLink() && ceiling.picnum == 504) {
    target = SpriteAt(ceilingLinkTarget);
  }
  return target ? SectorAt(target->sectnum) : nullptr;
}

// Returns the kind of the sector's own ceiling link if it has one; otherwise an underwater sector
// searches outward through its neighbours and takes the first kind found. 0 means none.
int sector_s::GetUnderwaterLinkType() const {
  if (const int kind = CeilingLinkKind(*this)) {
    return kind;
  }
  const xsector_s* x = GetXSector();
  if (!x || !x->bUnderwater) {
    return 0;
  }
  // The mask and list are static so their memory is reused between calls, which also means the
  // search must not be entered again while it runs.
  static sectorMask_s s_mask;
  static qenStack<const sector_s*> s_stack(128);
  ResizeSectorMask(s_mask).Clear();
  s_stack.Clear();
  s_stack.Push(this);
  // The list is read from the front while new sectors are added at the end, so nearer sectors are
  // examined first. The mask keeps neighbours from being queued repeatedly, which ends the search
  // in a level with loops.
  for (uint32_t n = 0; n < s_stack.Length(); n++) {
    const sector_s* sector = s_stack[n];
    if (!sector->HasValidWalls()) {
      continue;
    }
    for (int w = sector->wallptr; w < sector->wallptr + sector->wallnum; w++) {
      const int next = g_nWalls[static_cast<uint32_t>(w)].nextsector;
      const sector_s* other = SectorAt(next);
      if (!other || s_mask.Test(next)) {
        continue;
      }
      if (const int kind = CeilingLinkKind(*other)) {
        return kind;
      }
      s_mask.Set(next);
      s_stack.Push(other);
    }
  }
  return 0;
}

xsector_s* sector_s::GetXSector() const {
  // Record 0 is never handed out: an extra of 0 or less means the sector has no xsector.
  if (extra < 1) {
    return nullptr;
  }
  const bool inside = extra < MAX_XSECTORS && static_cast<uint32_t>(extra) < g_nXSectors.Length();
  // A number beyond the array trips the assertion; if execution goes on, the caller gets null as
  // if there were no record.
  QEN_ASSERT(inside);
  return inside ? &g_nXSectors[static_cast<uint32_t>(extra)] : nullptr;
}
