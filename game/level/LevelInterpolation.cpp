/*
 * Smooths moving walls and sector planes between tics by pairing each with an interpolant of the
 * same index. Starting one sets two flag bits, hands out a pointer to the blended values and lists
 * the index as moving; stopping undoes all of that and marks the geometry for a full rebuild. Each
 * round clears the moved bits, lets the movers call Start again, and then stops whatever was not
 * renewed. While a drawnGeometryScope_t lives, DrawsInterpolatedGeometry is true. The sizing and
 * freeing of the sprite, xsprite and object arrays is here too.
 */
#include "game/level/LevelInterpolation.h"

#include "engine/common/Assert.h"
#include "game/core/GameUnits.h"
#include "game/level/LevelHooks.h"

using namespace qenSkarnLevel;

namespace qenSkarnLevel {
levelInterpolants_t<wallInterpolant_t> g_wallInterpolants;
levelInterpolants_t<planeInterpolant_t> g_ceilingInterpolants;
levelInterpolants_t<planeInterpolant_t> g_floorInterpolants;
}  // namespace qenSkarnLevel

// Blends in whole steps, 128ths for z and 4096ths for the slope; other fields come from previous.
// At fraction 0.5 a z going from 100 to 300 gives 100 + ((200 * 64) >> 7) = 200. The shift rounds
// down, so a difference of -1 at 0.5 already gives -1.
sector_s::planeInfo_s qenInterpolateValue(const sector_s::planeInfo_s& previous, const sector_s::planeInfo_s& live,
                                          float fraction) {
  sector_s::planeInfo_s result = previous;
  // Subtracting as unsigned lets the difference wrap where signed overflow would be undefined; 64
  // bits then leave room for the multiplication.
  const int64_t zDelta = static_cast<int32_t>(static_cast<uint32_t>(live.z) - static_cast<uint32_t>(previous.z));
  const int64_t slopeDelta =
      static_cast<int32_t>(static_cast<uint32_t>(live.slope) - static_cast<uint32_t>(previous.slope));
  result.z = static_cast<int32_t>(previous.z + ((zDelta * TruncToInt(fraction * 128.0f)) >> 7));
  result.slope = static_cast<int32_t>(previous.slope + ((slopeDelta * TruncToInt(fraction * 4096.0f)) >> 12));
  return result;
}

void qenInterpolant<sector_s::planeInfo_s>::Interpolate(float fraction) {
  if (!m_pRefValue) {
    return;
  }
  const sector_s::planeInfo_s blended = qenInterpolateValue(m_previous, *m_pRefValue, fraction);
  m_interpolated.z = blended.z;
  m_interpolated.slope = blended.slope;
}

namespace {

// Gives null for a negative or too large index, so links such as nextwall can be passed in
// unchecked.
wall_s* WallAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nWalls.Length() ? &g_nWalls[static_cast<uint32_t>(index)]
                                                                         : nullptr;
}

sector_s* SectorAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nSectors.Length() ? &g_nSectors[static_cast<uint32_t>(index)]
                                                                           : nullptr;
}

// Corners, faces and bounds: what a wall's heights or points feed.
constexpr uint8_t WDF_MOVING = WDF_GEOMETRY | WDF_BOUNDS;

void FlagWallGeometry(int w) {
  if (wall_s* wall = WallAt(w)) {
    wall->dirtyFlags |= WDF_MOVING;
    if (wall_s* other = WallAt(wall->nextwall)) {
      other->dirtyFlags |= WDF_MOVING;
    }
  }
}

bool g_bDrawnGeometry = false;

template <typename Fn>
void ForSectorWalls(const sector_s& sector, Fn fn) {
  if (sector.HasValidWalls()) {
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      fn(w);
    }
  }
}

// Stops every listed entry whose moved bit is clear, from the front again after each
// stop (a stop removes its entry).
template <typename Fn>
void StopIdle(qenArray<int>& list, Fn isIdleStop) {
  uint32_t i = 0;
  while (i < list.Length()) {
    if (isIdleStop(list[i])) {
      i = 0;
    } else {
      i++;
    }
  }
}

// Growing appends one new record per missing slot, so going from 10 to 13 calls make three times
// and leaves the first ten in place.
template <typename T>
void ResizeRecords(qenArray<T*>& array, uint32_t length, T* (*make)()) {
  if (length <= array.Length()) {
    array.Resize(length);
    array.SetLength(length);
    return;
  }
  while (array.Length() < length) {
    array.Append(make());
  }
}

}  // namespace

void wall_s::StartInterpolation() {
  // Already running: only the moved bit is renewed, which keeps StopIdleInterpolations from ending
  // it. Going on would list the wall twice.
  if (flags & LEVEL_FLAG_INTERPOLATING) {
    flags |= LEVEL_FLAG_MOVED;
    return;
  }
  wallInterpolant_t* interpolant = g_wallInterpolants.Get(static_cast<int>(index));
  if (!interpolant) {
    return;
  }
  // The corners are brought up to date before the interpolant takes them as its starting point.
  GetVertices();
  interpolant->Start(&corners);
  flags |= LEVEL_FLAG_INTERPOLATING | LEVEL_FLAG_MOVED;
  interpolatedPoints = interpolant->Points();
  g_movingWalls.Append(static_cast<int>(index));
}

void wall_s::StopInterpolation() {
  if (!(flags & LEVEL_FLAG_INTERPOLATING)) {
    return;
  }
  if (wallInterpolant_t* interpolant = g_wallInterpolants.Get(static_cast<int>(index))) {
    interpolant->Unlink();
  }
  flags &= ~(LEVEL_FLAG_INTERPOLATING | LEVEL_FLAG_MOVED);
  interpolatedPoints = nullptr;
  if (!g_movingWalls.IsEmpty()) {
    g_movingWalls.Remove(static_cast<int>(index));
  }
  // What was derived from blended points no longer matches the live ones, so the wall and its
  // owning sector rebuild everything.
  dirtyFlags = WDF_ALL;
  if (sector_s* sector = SectorAt(sectorOwner)) {
    sector->dirtyFlags = SDF_ALL;
  }
}

void wall_s::ResetRuntimeData() {
  visibility = 0;
  line = qenLine();
  length = 0.0f;
  for (qenVec3& corner : corners) {
    corner = qenVec3();
  }
  bounds.Clear();
}

void sector_s::StartPlaneInterpolation() {
  if (flags & LEVEL_FLAG_INTERPOLATING) {
    flags |= LEVEL_FLAG_MOVED;
    return;
  }
  planeInterpolant_t* c = g_ceilingInterpolants.Get(static_cast<int>(index));
  planeInterpolant_t* f = g_floorInterpolants.Get(static_cast<int>(index));
  // Both planes start or neither does, because one flag on the sector stands for the pair.
  if (!c || !f) {
    return;
  }
  c->Start(&ceiling);
  f->Start(&floor);
  flags |= LEVEL_FLAG_INTERPOLATING | LEVEL_FLAG_MOVED;
  interpolatedCeiling = c->Value();
  interpolatedFloor = f->Value();
  g_movingSectors.Append(static_cast<int>(index));
}

void sector_s::StopPlaneInterpolation() {
  if (!(flags & LEVEL_FLAG_INTERPOLATING)) {
    return;
  }
  if (planeInterpolant_t* c = g_ceilingInterpolants.Get(static_cast<int>(index))) {
    c->Unlink();
  }
  if (planeInterpolant_t* f = g_floorInterpolants.Get(static_cast<int>(index))) {
    f->Unlink();
  }
  flags &= ~(LEVEL_FLAG_INTERPOLATING | LEVEL_FLAG_MOVED);
  interpolatedCeiling = interpolatedFloor = nullptr;
  if (!g_movingSectors.IsEmpty()) {
    g_movingSectors.Remove(static_cast<int>(index));
  }
  dirtyFlags = SDF_ALL;
  // The walls of this sector and those across from them depend on its plane heights, so they are
  // rebuilt as well.
  ForSectorWalls(*this, [](int w) {
    wall_s& wall = g_nWalls[static_cast<uint32_t>(w)];
    wall.dirtyFlags = WDF_ALL;
    if (wall_s* other = WallAt(wall.nextwall)) {
      other->dirtyFlags = WDF_ALL;
    }
  });
}

namespace qenSkarnLevel {

// Belongs before a tic's movement: a wall or sector whose Start is not called between this and
// StopIdleInterpolations is stopped there.
void ClearMovedFlags() {
  for (int w : g_movingWalls) {
    if (wall_s* wall = WallAt(w)) {
      wall->flags &= ~LEVEL_FLAG_MOVED;
    }
  }
  for (int s : g_movingSectors) {
    if (sector_s* sector = SectorAt(s)) {
      sector->flags &= ~LEVEL_FLAG_MOVED;
    }
  }
}

void StopIdleInterpolations() {
  StopIdle(g_movingWalls, [](int w) {
    wall_s* wall = WallAt(w);
    if (!wall) {
      // With no wall there are no flags to test, so the index is removed directly; returning true
      // tells StopIdle that the list got shorter.
      g_movingWalls.Remove(w);
      return true;
    }
    if (wall->flags & LEVEL_FLAG_MOVED) {
      return false;
    }
    wall->StopInterpolation();
    return true;
  });
  StopIdle(g_movingSectors, [](int s) {
    sector_s* sector = SectorAt(s);
    if (!sector) {
      g_movingSectors.Remove(s);
      return true;
    }
    if (sector->flags & LEVEL_FLAG_MOVED) {
      return false;
    }
    sector->StopPlaneInterpolation();
    return true;
  });
  // The corners the wall interpolants blend toward, as this tic left them.
  for (int w : g_movingWalls) {
    if (wall_s* wall = WallAt(w)) {
      wall->GetVertices();
    }
  }
}

void MarkInterpolatedDirty() {
  for (int w : g_movingWalls) {
    if (wall_s* wall = WallAt(w)) {
      wall->dirtyFlags |= WDF_MOVING;
      if (sector_s* sector = SectorAt(wall->sectorOwner)) {
        sector->dirtyFlags |= SDF_ALL_Z_ONLY | SDF_MESH_ANY;
      }
    }
  }
  for (int s : g_movingSectors) {
    sector_s* sector = SectorAt(s);
    if (!sector) {
      continue;
    }
    sector->dirtyFlags |= SDF_ALL_Z_ONLY;
    ForSectorWalls(*sector, [](int w) {
      FlagWallGeometry(w);
      // A neighbour's walls border the moving planes too, so all of them are flagged, not just the
      // shared one.
      if (const sector_s* next = SectorAt(g_nWalls[static_cast<uint32_t>(w)].nextsector)) {
        ForSectorWalls(*next, FlagWallGeometry);
      }
    });
  }
}

drawnGeometryScope_t::drawnGeometryScope_t() {
  MarkInterpolatedDirty();
  g_bDrawnGeometry = true;
}

// Marking again after the flag drops keeps geometry built from blended values from lasting into
// live use. Scopes must not nest, as the inner one's end would clear the flag for the outer.
drawnGeometryScope_t::~drawnGeometryScope_t() {
  g_bDrawnGeometry = false;
  MarkInterpolatedDirty();
}

bool DrawsInterpolatedGeometry() { return g_bDrawnGeometry; }

// Interpolants are found by wall or sector index, so this has to follow a change in either array's
// length.
void RebuildInterpolants() {
  g_wallInterpolants.Rebuild(g_nWalls.Length());
  g_ceilingInterpolants.Rebuild(g_nSectors.Length());
  g_floorInterpolants.Rebuild(g_nSectors.Length());
}

void FreeInterpolants() {
  g_wallInterpolants.Free();
  g_ceilingInterpolants.Free();
  g_floorInterpolants.Free();
  g_movingWalls.Clear();
  g_movingSectors.Clear();
}

void ResizeSprites(uint32_t length) {
  ResizeRecords<sprite_s>(g_nSprites, length, [] { return new sprite_s(); });
}

void ResizeXSprites(uint32_t length) {
  ResizeRecords<xsprite_s>(g_nXSprites, length, [] { return new xsprite_s(); });
}

void ResizeObjectPool(uint32_t length) {
  ResizeRecords<qenSkarnObject>(g_nObjects, length, [] { return LevelObjectHooks().newObject(); });
}

void FreeAllObjects() {
  for (qenSkarnObject*& object : g_nObjects) {
    if (!object) {
      continue;
    }
    LevelObjectHooks().destroyObject(object);
    // The slot is emptied but the pool keeps its length, so a second call finds nothing to
    // destroy.
    object = nullptr;
  }
}

}  // namespace qenSkarnLevel
