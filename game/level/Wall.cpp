// What the level computes from walls: angle and normal, the cached line, corners and
// bounds (rebuilt through the dirty bits), moving a shared point, reflection, decals and
// the texture coordinates of wall faces.

#include <cmath>

#include "engine/common/Assert.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/LevelTile.h"
#include "game/resources/Tables.h"

using namespace qenSkarnLevel;

namespace {

// The wall's point2, or the wall itself when point2 leaves the array.
const wall_s& Point2Of(const wall_s& wall) {
  // The fallback makes a wall of no length, so the angle, normal and line methods need no null
  // test.
  const int p = wall.point2;
  if (p >= 0 && static_cast<uint32_t>(p) < g_nWalls.Length()) {
    return g_nWalls[static_cast<uint32_t>(p)];
  }
  return wall;
}

wall_s* WallAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nWalls.Length() ? &g_nWalls[static_cast<uint32_t>(index)]
                                                                         : nullptr;
}

sector_s* SectorAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nSectors.Length() ? &g_nSectors[static_cast<uint32_t>(index)]
                                                                           : nullptr;
}

// Moves the wall's start to (x, y), marks it and starts its interpolation.
void MovePoint(wall_s& wall, int32_t x, int32_t y) {
  wall.x = x;
  wall.y = y;
  wall.dirtyFlags = WDF_ALL;
  wall.StartInterpolation();
  if (sector_s* sector = SectorAt(wall.sectorOwner)) {
    sector->dirtyFlags = SDF_ALL;
  }
}

// For a wall that ends at a moved point: its own x and y stay, but its line and corners change.
void Touch(wall_s& wall) {
  wall.dirtyFlags = WDF_ALL;
  wall.StartInterpolation();
}


}  // namespace

sector_s* wall_s::GetSector() const { return SectorAt(sectorOwner); }

xwall_s* wall_s::GetXWall() const {
  // Here 0 also means none, unlike a sprite's extra, where 0 is a valid number.
  if (extra < 1) {
    return nullptr;
  }
  const bool inside = extra < MAX_XWALLS && static_cast<uint32_t>(extra) < g_nXWalls.Length();
  QEN_ASSERT(inside);
  return inside ? &g_nXWalls[static_cast<uint32_t>(extra)] : nullptr;
}

// The differences are taken in 64 bits: the map's points are held to its bound, but a
// script or a moving sector may carry a point beyond it.
int32_t wall_s::GetAngle() const {
  const wall_s& p2 = Point2Of(*this);
  return BAtan2Wide(int64_t{p2.x} - x, int64_t{p2.y} - y);
}

void wall_s::GetNormal(int32_t& nx, int32_t& ny) const {
  const wall_s& p2 = Point2Of(*this);
  // The wall's direction turned a quarter, scaled so that 65536 is 1. From (0, 0) to (1024, 0), a
  // is 0, b and len are 64, and the normal is (0, 65536). A wall of no length gives (0, 0), with
  // len raised to 1 to avoid dividing by zero.
  const int64_t a = (int64_t{y} - p2.y) >> 4;
  const int64_t b = (int64_t{p2.x} - x) >> 4;
  int64_t len = static_cast<int64_t>(std::sqrt(static_cast<float>(a * a + b * b)));
  if (len < 1) {
    len = 1;
  }
  nx = static_cast<int32_t>((a * 65536) / len);
  ny = static_cast<int32_t>((b * 65536) / len);
}

float wall_s::UpdateLine() {
  const wall_s& p2 = Point2Of(*this);
  line = qenLine(XYToQen(x), -XYToQen(y), XYToQen(p2.x), -XYToQen(p2.y));
  length = std::sqrt(line.direction.x * line.direction.x + line.direction.y * line.direction.y);
  return length;
}

// The length member is refreshed together with the line, so read it only after this call, as
// BuildSurface does.
const qenLine& wall_s::GetLine() {
  if (dirtyFlags & WDF_LINE) {
    UpdateLine();
    dirtyFlags = static_cast<uint8_t>(dirtyFlags & ~WDF_LINE);
  }
  return line;
}

// Corners run top start, top end, bottom end, bottom start. The live corners are rebuilt when
// dirty and on each call while the wall or its sector interpolates; without a sector their heights
// are 0. The pointer leads to a member that later calls overwrite.
const qenVec3* wall_s::GetVertices() {
  const sector_s* sector = GetSector();
  const bool planesMove = sector && sector->IsInterpolating();
  const bool pointsMove = IsInterpolating();
  const qenLine& l = GetLine();
  if ((dirtyFlags & WDF_VERTICES) || pointsMove || planesMove) {
    float cz[2] = {0.0f, 0.0f}, fz[2] = {0.0f, 0.0f};
    if (sector) {
      sector->GetLiveCeilingFloorZ(l.start.x, l.start.y, &cz[0], &fz[0]);
      sector->GetLiveCeilingFloorZ(l.end.x, l.end.y, &cz[1], &fz[1]);
    }
    corners[0] = qenVec3(l.start.x, l.start.y, cz[0]);
    corners[1] = qenVec3(l.end.x, l.end.y, cz[1]);
    corners[2] = qenVec3(l.end.x, l.end.y, fz[1]);
    corners[3] = qenVec3(l.start.x, l.start.y, fz[0]);
    dirtyFlags = static_cast<uint8_t>(dirtyFlags & ~WDF_VERTICES);
  }
  if (!(pointsMove || planesMove) || !DrawsInterpolatedGeometry()) {
    return corners.Ptr();
  }
  // A view: the interpolated points, with the heights of the interpolated planes.
  const qenVec3* from = pointsMove ? interpolatedPoints : corners.Ptr();
  for (int i = 0; i < 4; i++) {
    drawnCorners[i] = from[i];
  }
  if (planesMove) {
    sector->GetCeilingFloorZ(l.start.x, l.start.y, &drawnCorners[0].z, &drawnCorners[3].z);
    sector->GetCeilingFloorZ(l.end.x, l.end.y, &drawnCorners[1].z, &drawnCorners[2].z);
  }
  return drawnCorners.Ptr();
}

const qenBBox& wall_s::GetBounds() {
  if (dirtyFlags & WDF_BOUNDS) {
    // AddPoint only widens the box, so the old extent must go first.
    bounds.Clear();
    const qenVec3* points = GetVertices();
    for (int i = 0; i < 4; i++) {
      bounds.AddPoint(points[i]);
    }
    dirtyFlags = static_cast<uint8_t>(dirtyFlags & ~WDF_BOUNDS);
  }
  return bounds;
}

wall_s* wall_s::LastWall() const {
  const int self = static_cast<int>(index);
  // Mostly the wall before in the array is the one sought. For walls 4 to 7 forming a loop, wall 5
  // finds 4 at once, while wall 4 walks 5, 6, 7 and returns 7. The step limit ends the walk in a
  // loop that never comes back.
  wall_s* before = WallAt(self - 1);
  if (before && before->point2 == self) {
    return before;
  }
  const int count = static_cast<int>(g_nWalls.Length());
  const wall_s* w = this;
  for (int steps = 0; steps < count; steps++) {
    wall_s* next = WallAt(w->point2);
    if (!next) {
      break;
    }
    if (next->point2 == self) {
      return next;
    }
    w = next;
  }
  // No wall of the loop ends here: the wall before it, or the wall itself for wall 0.
  return before ? before : WallAt(self);
}

// Moves every wall start reached around the shared point. A neighbour runs the opposite way, so
// nextwall ends at the point and its point2 starts there. If that circle closes, the work is done.
// If it meets a wall without a neighbour, the second loop starts again from this wall and goes
// round the other way through LastWall.
void wall_s::MoveWallPoint(int32_t newX, int32_t newY) {
  x = newX;
  y = newY;
  Touch(*this);
  int budget = static_cast<int>(g_nWalls.Length());
  wall_s* current = this;
  while (wall_s* nw = WallAt(current->nextwall)) {
    Touch(*nw);
    wall_s* p = WallAt(nw->point2);
    if (!p) {
      return;
    }
    MovePoint(*p, newX, newY);
    // One budget covers both loops, so damaged links cannot keep them running.
    budget--;
    if (p == this || budget <= 0) {
      return;
    }
    current = p;
  }
  current = this;
  for (;;) {
    wall_s* lw = current->LastWall();
    if (!lw) {
      return;
    }
    Touch(*lw);
    // lw ends at the point, so its neighbour starts there.
    wall_s* nw = WallAt(lw->nextwall);
    if (!nw) {
      return;
    }
    MovePoint(*nw, newX, newY);
    budget--;
    if (nw == this || budget < 1) {
      return;
    }
    current = nw;
  }
}

bool wall_s::RadiusInRange(float px, float py, float radius) {
  // The point must be in the line's units, with y negated against the map's.
  float distance = 0.0f;
  return GetLine().IsPointInRadius(qenVec2(px, py), radius, distance, false);
}

float wall_s::ReflectVector(float& vx, float& vy, int32_t elasticity) {
  // Works in 16.16 fixed point with y turned to the map's direction, to match GetNormal; newY
  // below turns it back. An elasticity of 0 takes away about the speed along the normal, 65536
  // about twice that.
  const int64_t X = TruncToInt(vx * 65536.0f);
  const int64_t Y = TruncToInt(vy * -65536.0f);
  int32_t nx = 0, ny = 0;
  GetNormal(nx, ny);
  const int64_t e = elasticity;
  const int64_t dot = static_cast<int32_t>((X * nx + Y * ny) >> 16);
  const int64_t k = ((e + 65536) * dot + 0x20000000) >> 16;
  const int64_t newX = X - ((k * nx) >> 16);
  const int64_t newY = ((k * ny) >> 16) - Y;
  vx = static_cast<float>(newX) / 65536.0f;
  vy = static_cast<float>(newY) / 65536.0f;
  return static_cast<float>(((65536 - e) * dot + 0x20000000) >> 16) / 65536.0f;
}

bool wall_s::CanHaveDecals() const {
  if ((cstat & WF_MOVEMASK) || (type >= 500 && type <= 512)) {
    return false;
  }
  const sector_s* next = nextsector >= 0 ? SectorAt(nextsector) : nullptr;
  return !(next && next->type >= 600 && next->type <= 620);
}

int16_t wall_s::GetFacePicnum(const wallFace_s& face) const {
  // BuildSurface takes the panning from the neighbour under the same condition; the two must stay
  // in step.
  const wall_s* next = WallAt(nextwall);
  if (face.kind == wallFace_s::KIND_LOWER && (cstat & WF_BOTTOMSWAP) && next) {
    return next->picnum;
  }
  if (face.kind == wallFace_s::KIND_MIDDLE && (cstat & (WF_MASKED | WF_ONEWAY))) {
    return overpicnum;
  }
  return picnum;
}

bool wall_s::HasVisibleLinkedPlane() const {
  sector_s* sector = GetSector();
  // Only the sector's first wall can answer true, so a sector is reported at most once.
  if (!sector || static_cast<int>(index) != sector->wallptr) {
    return false;
  }
  if (sector->ceiling.picnum == 504 && sector->HasCeilingLink()) {
    return sector->CeilingPlane().BestAxis() != 2;
  }
  if (sector->floor.picnum == 504 && sector->HasFloorLink()) {
    return sector->FloorPlane().BestAxis() != 2;
  }
  return false;
}

// Expects corners filled in the order of GetVertices and trims them in place while computing uv.
// Without a wall or sector nothing is touched.
void wallFace_s::BuildSurface() {
  wall_s* w = WallAt(wall);
  sector_s* S = w ? w->GetSector() : nullptr;
  if (!w || !S) {
    return;
  }
  const sector_s* N = otherSector >= 0 ? SectorAt(otherSector) : nullptr;
  // These are the planes' base heights, without slope; step 6 corrects each corner. With no other
  // sector, the neighbour's heights equal the sector's own.
  const float cz = ZToQen(S->CeilingShown().z);
  const float fz = ZToQen(S->FloorShown().z);
  const float ncz = N ? ZToQen(N->CeilingShown().z) : cz;
  const float nfz = N ? ZToQen(N->FloorShown().z) : fz;
  qenVec3* c = corners;

  // 1. Trim against the sector's own linked or parallaxed planes.
  if (kind == KIND_LOWER && (S->HasCeilingLink() || (S->ceiling.cstat & SF_PARALLAX))) {
    for (int i = 0; i < 2; i++) {
      // Corners 0 and 3 share the wall's start, 1 and 2 its end. A corner moves only if the plane
      // passes strictly between the two, so the face cannot turn over.
      const int top = i, bottom = 3 - i;
      const float z = S->GetZOfCeilingPlane(c[top]);
      if (z < c[top].z && z > c[bottom].z) {
        c[top].z = z;
      }
    }
  }
  if (kind == KIND_UPPER && (S->HasFloorLink() || (S->floor.cstat & SF_PARALLAX))) {
    for (int i = 0; i < 2; i++) {
      const int bottom = 3 - i, top = i;
      const float z = S->GetZOfFloorPlane(c[bottom]);
      if (z > c[bottom].z && z < c[top].z) {
        c[bottom].z = z;
      }
    }
  }

  // 2. The picture; a face whose picture has no tile keeps zero coordinates.
  for (auto& pair : uv) {
    pair[0] = pair[1] = 0.0f;
  }
  levelArtTile_t tile;
  const bool pArtTile = GetLevelArtTile(w->GetFacePicnum(*this), tile);
  QEN_ASSERT(pArtTile);
  if (!pArtTile) {
    return;
  }
  const float W = tile.width > 0 ? static_cast<float>(tile.width) : 1.0f;
  // P is the height raised to a power of two, 96 becoming 128. With yrepeat 8, Z is then 128 and a
  // drop of 64 units is 0.25 in v. A yrepeat of 0 makes every dz 0.
  int P = 1;
  while (P < tile.height) {
    P <<= 1;
  }
  const float Z = w->yrepeat ? (8.0f / static_cast<float>(w->yrepeat)) * static_cast<float>(P) : 0.0f;
  auto dz = [Z](float d) { return Z != 0.0f ? (d / Z) * 0.5f : 0.0f; };

  // 3. Panning and bottom alignment.
  const wall_s* next = WallAt(w->nextwall);
  const wall_s& pan = (kind == KIND_LOWER && (w->cstat & WF_BOTTOMSWAP) && next) ? *next : *w;
  const float xpan = pan.xpanning;
  const bool org = (pan.cstat & WF_BOTTOMORG) != 0;
  const float vOff = static_cast<float>(pan.ypanning) / 256.0f;

  // 4. v at the top and the bottom.
  float vt = 0.0f, vb = 0.0f;
  const bool oneway = (w->cstat & WF_ONEWAY) != 0;
  bool keepEnds = false;
  if (kind == KIND_LOWER) {
    // With WF_BOTTOMORG the picture hangs from the sector's ceiling: for Z 128, ceiling 256,
    // neighbour's floor 64 and floor 0, v runs from 0.75 to 1 instead of 0 to 0.25.
    vt = org ? dz(cz - nfz) : 0.0f;
    vb = vt + dz(nfz - fz);
  } else if (kind == KIND_UPPER) {
    // Either way v is a whole 1 at one edge: the ceiling with the flag, the neighbour's ceiling
    // without it.
    if (w->cstat & WF_BOTTOMORG) {
      vt = 1.0f;
      vb = 1.0f + dz(cz - ncz);
    } else {
      vb = 1.0f;
      vt = 1.0f - dz(cz - ncz);
    }
  } else if (kind == KIND_SOLID) {
    if (org) {
      vb = 1.0f;
      vt = 1.0f - dz(cz - fz);
    } else {
      vt = 0.0f;
      vb = dz(cz - fz);
    }
  } else if (!org) {
    vb = dz(cz - fz);
    if (ncz < cz) {
      // The start goes negative by the height the neighbour's ceiling hangs lower, so v reaches 0
      // exactly at that ceiling.
      vt = dz(ncz - cz);
      vb += vt;
    }
  } else if (oneway) {
    vt = 0.0f;
    vb = dz(cz - fz);
  } else {
    // Measured on the real corners, so step 6 must not correct for slope again.
    const float top = c[0].z > c[1].z ? c[0].z : c[1].z;
    const float bottom = c[2].z < c[3].z ? c[2].z : c[3].z;
    vb = 1.0f;
    vt = 1.0f - dz(top - bottom);
    keepEnds = true;
  }

  // 5. u along the wall.
  const float length = (w->GetLine(), w->length);
  // With xrepeat 8 and a tile 64 wide, u spans 64 / 64 = 1 picture, whatever the wall's length.
  const float xrepeat8 = static_cast<float>(w->xrepeat) * 8.0f;
  float u0 = (length != 0.0f ? xrepeat8 / length : 0.0f) + xpan;
  u0 /= W;
  float u1 = u0 + xrepeat8 / W;
  if (w->cstat & WF_FLIPX) {
    const float t = u0;
    u0 = u1;
    u1 = t;
  }
  const float G = (128.0f / W) * 0.004f;
  u0 -= G - 0.0001f;
  u1 -= G - 0.0002f;
  uv[0][0] = uv[3][0] = u0;
  uv[1][0] = uv[2][0] = u1;

  // 6. v per corner.
  float T = cz, B = fz;
  if (kind == KIND_LOWER) {
    T = nfz;
  } else if (kind == KIND_UPPER) {
    B = ncz;
  }
  if (keepEnds) {
    uv[0][1] = uv[1][1] = vt;
    uv[2][1] = uv[3][1] = vb;
  } else {
    // v grows downwards, so a corner above the base height gets a smaller v and the picture stays
    // level on a sloped edge.
    uv[0][1] = vt + dz(T - c[0].z);
    uv[1][1] = vt + dz(T - c[1].z);
    uv[2][1] = vb - dz(c[2].z - B);
    uv[3][1] = vb - dz(c[3].z - B);
  }
  for (auto& pair : uv) {
    // Panning is added before the sign change, so a flip reverses it too.
    pair[1] += vOff;
    if (w->cstat & WF_FLIPY) {
      pair[1] = -pair[1];
    }
  }

  // 8. Clip to the sector's flat planes.
  if (kind == KIND_MIDDLE) {
    return;
  }
  // Pulls corner `to` back to where the plane cuts the edge and moves uv by the same fraction, so
  // the picture is cut, not squeezed: at t 0.75, a v running from 0 to 1 ends at 0.75.
  auto clip = [this](const qenPlane& plane, int from, int to) {
    float t = 1.0f;
    if (plane.LineIntersect(corners[from], corners[to], t, 0.0f, false) && t < 1.0f) {
      corners[to] = corners[from] + (corners[to] - corners[from]) * t;
      uv[to][0] = uv[from][0] + (uv[to][0] - uv[from][0]) * t;
      uv[to][1] = uv[from][1] + (uv[to][1] - uv[from][1]) * t;
    }
  };
  if (S->floor.slope == 0 && c[2].z == c[3].z) {
    const qenPlane plane = S->FloorPlane();
    clip(plane, 0, 3);
    clip(plane, 1, 2);
  }
  // This pass starts from the bottom corners the floor pass may have just moved.
  if (S->ceiling.slope == 0 && c[0].z == c[1].z) {
    const qenPlane plane = S->CeilingPlane();
    clip(plane, 3, 0);
    clip(plane, 2, 1);
  }
}
