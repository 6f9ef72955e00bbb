// Per-tic sector effects: lighting waves on shades and palettes, floor, ceiling and wall
// panning with sub-pixel accumulators, the planes' part of continuous up-and-down motion
// (the world carries the objects resting on them), and the re-sloping through alignment
// walls.

#include <cmath>
#include <cstdlib>

#include "engine/common/Assert.h"
#include "engine/platform/Timer.h"
#include "game/core/GameUnits.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/level/LevelTile.h"
#include "game/resources/Tables.h"

namespace qenSkarnLevel {

// The lists hold pointers to the level's xsector and xwall records, so busy, phase and the pan
// fractions are read and written in place. Membership is settled when BuildAnimationLists runs: a
// sector whose amplitude becomes nonzero later joins only at the next rebuild.
qenArray<xsector_s*> g_lightingSectors(64);
qenArray<xsector_s*> g_panningSectors(64);
qenArray<xsector_s*> g_movingXSectors(64);
qenArray<xwall_s*> g_panningWalls(64);

namespace {

// A row spans one wave cycle in 64 steps, indexed by m >> 5, which runs from 0 to 63 for m in
// 0..2047. The last row lists fewer values, and the language fills the rest with zero.
constexpr int8_t FLICKER[5][64] = {
    {0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1,
     0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1},
    {1, 2, 4, 2, 3, 4, 3, 2, 0, 0, 1, 2, 4, 3, 2, 0, 2, 1, 0, 1, 0, 2, 3, 4, 3, 2, 1, 1, 2, 0, 0, 1,
     1, 2, 3, 4, 4, 3, 2, 1, 2, 3, 4, 4, 2, 1, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3, 2},
    {4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 2, 4, 3, 4, 4, 4, 4, 2, 1, 3, 3, 3, 4, 3, 4, 4, 4, 4, 4, 2, 4,
     4, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 1, 0, 1, 0, 1, 0, 1, 0, 2, 3, 4, 4, 4, 4, 4, 4, 4, 3, 4},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 3, 0, 1, 0, 1, 0, 4, 4, 4, 4, 4, 2, 0,
     0, 0, 0, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 4, 3, 2},
    {64, 64, 64, 48, 36, 27, 20, 15, 11, 9, 6, 5, 4, 3, 2, 2, 1, 1, 1, 0},
};

bool g_bLightingClockStarted = false;
int64_t g_lightingClockLast = 0;
int32_t g_lightingClock = 0;

// Converts the whole running time, not a difference, so rounding does not add up: 1000 ms give 120
// ticks, and 30 ms give 3 with the lost part showing up in a later call.
int64_t LightingTicks() {
  return static_cast<int64_t>(static_cast<uint64_t>(qenPlatform::cTimer->GetMilliseconds()) * 120u / 1000u);
}

// The sign test comes first, since the cast would turn -1 into a huge unsigned index. Callers must
// handle null for an index outside the level.
sector_s* SectorAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nSectors.Length() ? &g_nSectors[static_cast<uint32_t>(index)]
                                                                           : nullptr;
}

wall_s* WallAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < g_nWalls.Length() ? &g_nWalls[static_cast<uint32_t>(index)]
                                                                         : nullptr;
}

// Without the clamp the narrowing would wrap: a base shade of 120 plus 10 would come out as -126
// instead of 127.
int8_t ClampShade(int value) { return static_cast<int8_t>(value < -128 ? -128 : (value > 127 ? 127 : value)); }

// Arithmetic right shift by a count kept inside 0..31.
int32_t Shift(int32_t value, int count) { return value >> (count < 0 ? 0 : (count > 31 ? 31 : count)); }

template <typename Fn>
void ForWalls(const sector_s& sector, Fn fn) {
  if (sector.HasValidWalls()) {
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      fn(g_nWalls[static_cast<uint32_t>(w)]);
    }
  }
}

// Maps a cycle position m in 0..2047 to a shade offset. With amp 64, wave 2 falls from 64 at m = 0
// through 32 at 512 to 0 at 1024 and then climbs again, while wave 3 rises from 0 to 63. An
// unlisted wave gives a constant amp.
int WaveOffset(int wave, int m, int amp) {
  const float r = 6.2831855f / 2048.0f;
  switch (wave) {
    case 1:
      return (m >> 10) * amp;
    case 2:
      return (std::abs(128 - (m >> 3)) * amp) >> 7;
    case 3:
      return ((m >> 3) * amp) >> 8;
    case 4:
      return ((255 - (m >> 3)) * amp) >> 8;
    case 5:
      return (TruncToInt(std::cos(static_cast<float>(m) * r) * static_cast<float>(amp)) + amp) >> 1;
    case 6:
      return FLICKER[0][m >> 5] * amp;
    case 7:
    case 8:
    case 9:
      // These rows count in quarters of amp: an entry of 3 with amp 40 gives 120 >> 2 = 30.
      return (FLICKER[wave - 6][m >> 5] * amp) >> 2;
    case 10:
      return (FLICKER[4][m >> 5] * amp) >> 6;
    case 11: {
      const int k = m * 4;
      // One pulse in the first quarter of the cycle, then nothing: at m = 256, k is 1024, the
      // cosine is -1 and the offset reaches amp; from m = 512 on it is 0.
      return k > 2048 ? 0 : (amp - TruncToInt(std::cos(static_cast<float>(k) * r) * static_cast<float>(amp))) >> 1;
    }
    default:
      return amp;
  }
}

void LightSector(sector_s& sector, const xsector_s& x, int32_t clock) {
  // Shades restart from their base values on each call, so the offset below is not added on top of
  // an earlier one.
  sector.ceiling.shade = sector.ceiling.baseShade;
  sector.floor.shade = sector.floor.baseShade;
  ForWalls(sector, [](wall_s& wall) { wall.shade = wall.baseShade; });
  const bool always = (x.phaseFlags & 1) != 0;
  // An idle sector without continuous lighting gets its palettes back too, or the coloured ones
  // would stay after the effect has ended.
  if (!always && x.busy == 0) {
    if (x.bColoredLighting) {
      if (x.phaseFlags & 4) {
        sector.ceiling.pal = sector.ceiling.basePal;
      }
      if (x.phaseFlags & 2) {
        sector.floor.pal = sector.floor.basePal;
      }
      if (x.phaseFlags & 8) {
        ForWalls(sector, [](wall_s& wall) { wall.pal = wall.basePal; });
      }
    }
    sector.lightLevel = 0;
    return;
  }
  int amp = x.lighting.amplitude;
  if (!always) {
    // busy is a fraction of 65536: amplitude 40 at busy 32768 gives 20.
    amp = static_cast<int>((static_cast<int64_t>(amp) * x.busy) >> 16);
  }
  // Only the low 11 bits count, so unsigned overflow of the clock or the product leaves the wave
  // unbroken. Clock 100, phase 0 and freq 30 give 3000 & 2047 = 952.
  const int m = static_cast<int>(
      ((static_cast<uint32_t>(clock) + x.lighting.phase) * static_cast<uint32_t>(x.lighting.freq)) & 2047u);
  const int l = WaveOffset(x.lighting.waveType, m, amp);
  if (x.phaseFlags & 4) {
    sector.ceiling.shade = ClampShade(sector.ceiling.baseShade + l);
    if (x.bColoredLighting) {
      sector.ceiling.pal = x.lighting.ceilPal;
    }
  }
  if (x.phaseFlags & 2) {
    sector.floor.shade = ClampShade(sector.floor.baseShade + l);
    if (x.bColoredLighting) {
      sector.floor.pal = x.lighting.florPal;
    }
  }
  if (x.phaseFlags & 8) {
    ForWalls(sector, [&](wall_s& wall) {
      wall.shade = ClampShade(wall.baseShade + l);
      if (x.bColoredLighting) {
        wall.pal = x.lighting.florPal;
      }
    });
  }
  sector.lightLevel = static_cast<int8_t>(l);
}

// Moves a plane's panning by (dx, sign * dy) with the accumulators' fractions.
void PanPlane(sector_s::planeInfo_s& plane, int32_t dx, int32_t dy, int32_t& xFrac, int32_t& yFrac) {
  // Panning is worked out in 1/256 steps. Panning 10, dx 300 and fraction 20 give 2880, which is
  // stored as 11 with 64 carried over. A sum of -1 becomes panning 255 with fraction 255, so
  // moving backwards wraps cleanly.
  const int32_t X = plane.xpanning * 256 + dx + xFrac;
  const int32_t Y = plane.ypanning * 256 + dy + yFrac;
  xFrac = X & 255;
  yFrac = Y & 255;
  plane.xpanning = static_cast<uint8_t>(X >> 8);
  plane.ypanning = static_cast<uint8_t>(Y >> 8);
}

void PanDelta(int angle, int32_t v, const levelArtTile_t& tile, uint16_t cstat, int32_t& dx, int32_t& dy) {
  const int e = (cstat & SF_EXPAND) ? 1 : 0;
  // More tile bits mean a smaller step, and SF_EXPAND doubles it by taking one bit off the count:
  // a product of 4096 with widthBits 6 gives 32, or 64 when expanded. Shift keeps the count from
  // going negative when widthBits is 0.
  dx = Shift(Shift(Mul30(BCos(angle), v * 4), tile.widthBits - e), 1);
  dy = Shift(Shift(Mul30(BSin(angle), v * 4), tile.heightBits - e), 1);
}

void PanSector(sector_s& sector, xsector_s& x) {
  int angle = x.motionFx.angle + 1024;
  int32_t v = static_cast<int32_t>(x.motionFx.speed) << 10;
  // Flag 1 pans at full speed. Without it the speed follows busy, and ProcessPanning has already
  // left out sectors whose busy is 0.
  if (!(x.panFlags & 1) && x.busy != 0) {
    v = static_cast<int32_t>((static_cast<int64_t>(v) * x.busy) >> 16);
  }
  levelArtTile_t tile{};
  int32_t dx = 0, dy = 0;
  if (x.panFlags & 2) {
    if (!GetLevelArtTile(sector.floor.picnum, tile)) {
      return;  // the ceiling waits for the next tic too
    }
    if (sector.floor.cstat & SF_ALIGN) {
      angle -= 512;
    }
    PanDelta(angle, v, tile, sector.floor.cstat, dx, dy);
    PanPlane(sector.floor, dx, -dy, x.xFloorPan, x.yFloorPan);
  }
  if ((x.panFlags & 4) && GetLevelArtTile(sector.ceiling.picnum, tile)) {
    const int a = (sector.ceiling.cstat & SF_ALIGN) ? angle + 512 : angle;
    PanDelta(a, v, tile, sector.ceiling.cstat, dx, dy);
    PanPlane(sector.ceiling, -dx, -dy, x.xCeilPan, x.yCeilPan);
  }
}

void RebuildFaces(const wall_s& wall) {
  for (int f = wall.faceStart; f < wall.faceEnd; f++) {
    if (f >= 0 && static_cast<uint32_t>(f) < g_wallFaces.Length()) {
      GetWallFace(static_cast<uint32_t>(f))->BuildSurface();
    }
  }
}

void PanWall(wall_s& wall, xwall_s& x) {
  levelArtTile_t tile{};
  if (!GetLevelArtTile(wall.picnum, tile)) {
    return;
  }
  int32_t px = static_cast<int32_t>(x.panX) * 1024;
  int32_t py = static_cast<int32_t>(x.panY) * 1024;
  // A full busy of 65536 has no low bits set and skips the scaling, which would not change the
  // step anyway.
  if (!x.bPanAlways && (x.busy & 0xffff) != 0) {
    px = static_cast<int32_t>((static_cast<int64_t>(px) * x.busy) >> 16);
    py = static_cast<int32_t>((static_cast<int64_t>(py) * x.busy) >> 16);
  }
  // With panX 1 and widthBits 6 the step is 2048 >> 6 = 32, so the wall moves one whole panning
  // unit every eight tics.
  const int32_t X = Shift(px * 2, tile.widthBits) + wall.xpanning * 256 + x.xPanFrac;
  const int32_t Y = Shift(py * 2, tile.heightBits) + wall.ypanning * 256 + x.yPanFrac;
  x.xPanFrac = X & 255;
  x.yPanFrac = Y & 255;
  wall.xpanning = static_cast<uint8_t>(X >> 8);
  wall.ypanning = static_cast<uint8_t>(Y >> 8);
  RebuildFaces(wall);
  const wall_s* next = WallAt(wall.nextwall);
  // The neighbour's faces are rebuilt only when it has WF_BOTTOMSWAP and links back to this wall,
  // so a one-way link does not trigger a rebuild.
  if (next && (next->cstat & WF_BOTTOMSWAP) && next->nextwall == static_cast<int>(wall.index)) {
    RebuildFaces(*next);
  }
}

void AlignSector(sector_s& sector) {
  // The alignment wall must be one of the sector's own walls.
  const int w = sector.wallptr + sector.filler;
  if (!sector.HasValidWalls() || w < sector.wallptr || w >= sector.wallptr + sector.wallnum) {
    return;
  }
  const wall_s& wall = g_nWalls[static_cast<uint32_t>(w)];
  const wall_s* w2 = WallAt(wall.point2);
  const sector_s* next = SectorAt(wall.nextsector);
  if (!w2 || !next) {
    return;
  }
  // The sum is taken in 64 bits because two large coordinates could overflow an int.
  const int mx = static_cast<int>((int64_t{wall.x} + w2->x) / 2);
  const int my = static_cast<int>((int64_t{wall.y} + w2->y) / 2);
  float c = 0.0f, f = 0.0f;
  next->GetCeilingFloorZ(XYToQen(w2->x), -XYToQen(w2->y), &c, &f);
  sector.SetSlopeFromPoint(true, mx, my, TruncToInt(c * -128.0f));
  sector.SetSlopeFromPoint(false, mx, my, TruncToInt(f * -128.0f));
}

}  // namespace

// Advances theta by half the speed, scaled by busy unless flag 1 is set, and returns the plane
// offset for the new angle. With speed 100 and busy 32768 theta grows by 25. At busy 0 it holds
// still, so the planes stay where they are instead of returning to base.
int32_t AdvanceSectorMotion(xsector_s& x) {
  const int half = x.contMotion.speed / 2;
  if (x.motionFlags & 1) {
    x.contMotion.theta = static_cast<uint16_t>(x.contMotion.theta + half);
  } else {
    x.contMotion.theta = static_cast<uint16_t>(x.contMotion.theta + ((static_cast<int64_t>(half) * x.busy) >> 16));
  }
  return Mul30(BSin(x.contMotion.theta), static_cast<int32_t>(x.contMotion.zRange) << 8);
}

// Sets the height from baseZ instead of adding to z, so repeated moves cannot drift. The old
// height is returned so that the caller can tell how far the plane went.
int32_t MoveSectorPlane(sector_s& sector, bool floor, int32_t offset) {
  sector_s::planeInfo_s& plane = floor ? sector.floor : sector.ceiling;
  const int32_t old = plane.z;
  plane.z = plane.baseZ + offset;
  return old;
}

void FinishSectorMotion(sector_s& sector) {
  sector.dirtyFlags |= SDF_ALL_Z_ONLY;
  sector.StartPlaneInterpolation();
  ForWalls(sector, [](wall_s& wall) {
    wall.dirtyFlags = WDF_ALL;
    // Walls on the other side are marked too, because their faces also depend on this sector's
    // heights.
    if (wall_s* next = WallAt(wall.nextwall)) {
      next->dirtyFlags = WDF_ALL;
    }
  });
}

sector_s* MovingSector(const xsector_s& x) { return SectorAt(x.index); }

void AlignSectors() {
  for (sector_s& sector : g_nSectors) {
    // filler is an offset from the sector's first wall and 0 means no alignment, so the first wall
    // itself cannot serve as the alignment wall.
    if (sector.filler != 0) {
      AlignSector(sector);
    }
  }
}

// The first call after a reset returns 0, and later calls add the ticks gone by since the last
// one. Calls within the same tick return the same value.
int32_t LightingClock() {
  const int64_t now = LightingTicks();
  if (!g_bLightingClockStarted) {
    g_lightingClockLast = now;
    g_lightingClock = 0;
    g_bLightingClockStarted = true;
  }
  if (now != g_lightingClockLast) {
    g_lightingClock = static_cast<int32_t>(static_cast<uint32_t>(g_lightingClock) + static_cast<uint32_t>(now - g_lightingClockLast));
    g_lightingClockLast = now;
  }
  return g_lightingClock;
}

void ResetLightingClock() { g_bLightingClockStarted = false; }

// Refills the four lists from the level arrays, which must be loaded first. Clearing beforehand
// keeps a second call from listing a record twice.
void BuildAnimationLists() {
  g_lightingSectors.Clear();
  g_panningSectors.Clear();
  g_movingXSectors.Clear();
  g_panningWalls.Clear();
  for (sector_s& sector : g_nSectors) {
    xsector_s* x = sector.GetXSector();
    if (!x) {
      continue;
    }
    if (x->lighting.amplitude != 0) {
      g_lightingSectors.Append(x);
    }
    if (x->panFlags & 7) {
      g_panningSectors.Append(x);
    }
    if (x->contMotion.speed != 0) {
      g_movingXSectors.Append(x);
    }
  }
  for (wall_s& wall : g_nWalls) {
    xwall_s* x = wall.GetXWall();
    if (x && x->bPanAlways) {
      g_panningWalls.Append(x);
    }
  }
}

void ProcessSectorLighting() {
  // Leaving before the clock is read loses no time, as the next reading adds the whole gap.
  if (!HasAuthority()) {
    return;
  }
  const int32_t clock = LightingClock();
  for (xsector_s* x : g_lightingSectors) {
    sector_s* sector = SectorAt(x->index);
    QEN_ASSERT(sector);
    if (sector) {
      LightSector(*sector, *x, clock);
    }
  }
}

void ProcessPanning() {
  for (xsector_s* x : g_panningSectors) {
    sector_s* sector = SectorAt(x->index);
    if (sector && ((x->panFlags & 1) || x->busy != 0)) {
      PanSector(*sector, *x);
    }
  }
  for (xwall_s* x : g_panningWalls) {
    wall_s* wall = WallAt(x->index);
    if (wall && (x->bPanAlways || x->busy != 0)) {
      PanWall(*wall, *x);
    }
  }
}

}  // namespace qenSkarnLevel
