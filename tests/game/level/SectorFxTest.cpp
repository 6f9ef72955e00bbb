#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/Timer.h"
#include "game/level/Level.h"
#include "game/level/LevelInterpolation.h"
#include "game/resources/Tables.h"
#include "game/world/Object.h"
#include "game/world/SectorMotion.h"
#include "tests/game/level/LevelTestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenLevelTest::LevelTest;
using qenLevelTest::Tiles;

namespace {

// A millisecond clock the test moves.
class ManualTimer : public qenPlatformTimer {
 public:
  int32_t Init() override { return 0; }
  void Sleep(uint32_t) override {}
  int64_t GetMilliseconds() override { return ms; }
  double GetSeconds() override { return static_cast<double>(ms) / 1000.0; }
  uint64_t GetPerformanceCounter() override { return static_cast<uint64_t>(ms); }
  uint64_t GetPerformanceFrequency() override { return 1000; }
  double CounterToMilliseconds(uint64_t count) override { return static_cast<double>(count); }
  int64_t ms = 5000;
};

class SectorFxTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    m_previousTimer = qenPlatform::cTimer;
    qenPlatform::cTimer = &m_timer;
    ResetLightingClock();
    for (int i = 0; i < 2048; i++) {
      g_cCosineLoader.m_cosineTable[i] =
          static_cast<int32_t>(std::cos(static_cast<double>(i) * 3.14159265358979323846 / 1024.0) * 1073741824.0);
    }
  }
  void TearDown() override {
    qenPlatform::cTimer = m_previousTimer;
    LevelTest::TearDown();
  }

  // A portal pair whose sector 0 has xsector 1.
  static xsector_s& BuildWithXSector() {
    qenFixtures::BuildPortalPair();
    g_nXSectors.SetLength(2);
    g_nSectors[0].extra = 1;
    g_nXSectors[1].index = 0;
    PrepareLevel();
    return g_nXSectors[1];
  }

  ManualTimer m_timer;
  qenPlatformTimer* m_previousTimer = nullptr;
};

}  // namespace

TEST_F(SectorFxTest, AnimationListsInSectorAndWallOrder) {
  LevelBuilder builder;
  for (int i = 0; i < 4; i++) {
    builder.AddSector(qenFixtures::SquareLoop(i * 64, 0, 64), 0, -8192);
  }
  builder.Commit();
  g_nXSectors.SetLength(4);
  g_nXWalls.SetLength(3);
  g_nSectors[3].extra = 1;
  g_nSectors[1].extra = 2;
  g_nSectors[2].extra = 3;
  g_nXSectors[1].lighting.amplitude = 4;
  g_nXSectors[1].contMotion.speed = 9;
  g_nXSectors[2].lighting.amplitude = -1;
  g_nXSectors[2].panFlags = 8;  // no pan bit of the three
  g_nXSectors[3].panFlags = 4;
  g_nWalls[9].extra = 1;
  g_nWalls[2].extra = 2;
  g_nXWalls[1].bPanAlways = g_nXWalls[2].bPanAlways = true;
  BuildAnimationLists();
  EXPECT_EQ(g_lightingSectors.Length(), 2u);
  EXPECT_EQ(g_lightingSectors[0], &g_nXSectors[2]);  // sector 1 first
  EXPECT_EQ(g_lightingSectors[1], &g_nXSectors[1]);
  ASSERT_EQ(g_panningSectors.Length(), 1u);
  EXPECT_EQ(g_panningSectors[0], &g_nXSectors[3]);
  ASSERT_EQ(g_movingXSectors.Length(), 1u);
  ASSERT_EQ(g_panningWalls.Length(), 2u);
  EXPECT_EQ(g_panningWalls[0], &g_nXWalls[2]);
}

TEST_F(SectorFxTest, LightingWaves) {
  xsector_s& x = BuildWithXSector();
  sector_s& sector = g_nSectors[0];
  x.phaseFlags = 1 | 2 | 4 | 8;
  x.lighting.freq = 8;
  x.lighting.amplitude = 1;
  BuildAnimationLists();
  const struct {
    uint8_t wave;
    int8_t amp;
    uint8_t phase;  // m = phase * 8 on a clock at 0
    uint16_t phaseFlags;
    int32_t busy;
    int8_t baseShade;
    int expect;
  } cases[] = {
      {1, 20, 127, 15, 0, 0, 0},      {1, 20, 128, 15, 0, 0, 20},   {1, 20, 128, 14, 32768, 0, 10},
      {2, 20, 128, 15, 0, 0, 0},      {2, 20, 0, 15, 0, 0, 20},     {1, 20, 128, 15, 0, 120, 127},
      {1, -20, 128, 15, 0, -120, -128}, {0, 7, 3, 15, 0, 0, 7},     {10, 64, 0, 15, 0, 0, 64},
      {6, 5, 16, 15, 0, 0, 5},        {11, 20, 0, 15, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "wave " << int(c.wave) << " phase " << int(c.phase));
    x.lighting.waveType = c.wave;
    x.lighting.amplitude = c.amp;
    x.lighting.phase = c.phase;
    x.phaseFlags = c.phaseFlags;
    x.busy = c.busy;
    sector.floor.baseShade = sector.ceiling.baseShade = c.baseShade;
    for (wall_s& wall : g_nWalls) {
      wall.baseShade = c.baseShade;
    }
    ProcessSectorLighting();
    EXPECT_EQ(sector.floor.shade, c.expect);
    EXPECT_EQ(sector.ceiling.shade, c.expect);
    EXPECT_EQ(g_nWalls[0].shade, c.expect);
    EXPECT_EQ(g_nWalls[4].shade, 0);  // sector 1 is not lit
  }
}

TEST_F(SectorFxTest, LightTurnedOffRestoresShadesAndPalettes) {
  xsector_s& x = BuildWithXSector();
  sector_s& sector = g_nSectors[0];
  x.lighting = {1, 20, 8, 128, 3, 4};
  x.phaseFlags = 2 | 4 | 8;
  x.bColoredLighting = true;
  x.busy = 65536;
  sector.floor.basePal = 9;
  g_nWalls[1].basePal = 11;
  BuildAnimationLists();
  ProcessSectorLighting();
  EXPECT_EQ(sector.floor.shade, 20);
  EXPECT_EQ(sector.floor.pal, 4);
  EXPECT_EQ(sector.ceiling.pal, 3);
  EXPECT_EQ(g_nWalls[1].pal, 4);
  EXPECT_EQ(sector.lightLevel, 20);
  x.busy = 0;
  ProcessSectorLighting();
  EXPECT_EQ(sector.floor.shade, 0);
  EXPECT_EQ(sector.floor.pal, 9);
  EXPECT_EQ(g_nWalls[1].pal, 11);
  EXPECT_EQ(sector.lightLevel, 0);
}

TEST_F(SectorFxTest, LightingClockCountsTicksFromItsFirstReading) {
  EXPECT_EQ(LightingClock(), 0);
  m_timer.ms += 1000;
  EXPECT_EQ(LightingClock(), 120);
  m_timer.ms += 25;  // 3 ticks of 120 Hz
  EXPECT_EQ(LightingClock(), 123);
}

TEST_F(SectorFxTest, LightingEntryOutsideTheLevelIsSkipped) {
  xsector_s& x = BuildWithXSector();
  x.lighting.amplitude = 5;
  x.phaseFlags = 1 | 2;
  BuildAnimationLists();
  x.index = 40;
  qenTest::AssertionCapture capture;
  ProcessSectorLighting();
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(g_nSectors[0].floor.shade, 0);
}

TEST_F(SectorFxTest, PanningWithFractionAccumulators) {
  xsector_s& x = BuildWithXSector();
  sector_s& sector = g_nSectors[0];
  // The planes' picture is tile 1: a number no sheet holds (tile 0 among them) has none.
  Tiles()[1] = {64, 64};
  LoadTiles();
  sector.floor.picnum = sector.ceiling.picnum = 1;
  x.panFlags = 1 | 2 | 4;
  x.motionFx.speed = 1;  // angle 0 + 1024: straight along -x
  BuildAnimationLists();
  ProcessPanning();
  // dx = (Mul30(-2^30, 4096) >> 6) >> 1 = -32.
  EXPECT_EQ(x.xFloorPan, 224);
  EXPECT_EQ(sector.floor.xpanning, 255);
  EXPECT_EQ(x.xCeilPan, 32);
  EXPECT_EQ(sector.ceiling.xpanning, 0);
  ProcessPanning();
  EXPECT_EQ(x.xFloorPan, 192);
  EXPECT_EQ(sector.floor.xpanning, 255);
  EXPECT_EQ(x.xCeilPan, 64);

  // A floor without a tile leaves the ceiling alone in that tic too.
  sector.floor.picnum = 5;
  ProcessPanning();
  EXPECT_EQ(x.xCeilPan, 64);
  // Panning runs on every side.
  BecomeClient();
  sector.floor.picnum = 1;
  ProcessPanning();
  EXPECT_EQ(x.xCeilPan, 96);
}

TEST_F(SectorFxTest, WallPanningMovesTheWallAndRebuildsItsFaces) {
  qenFixtures::BuildSquare();
  g_nXWalls.SetLength(2);
  g_nWalls[0].extra = 1;
  g_nXWalls[1].index = 0;
  g_nXWalls[1].bPanAlways = true;
  g_nXWalls[1].panX = 3;
  Tiles()[0] = {64, 64, 0, 0};
  LoadTiles();
  PrepareLevel();
  BuildAnimationLists();
  GetWallFace(0);
  const float u0 = g_wallFaces[0].uv[0][0];
  ProcessPanning();
  // (3 << 10) * 2 >> 6 = 96 of 256.
  EXPECT_EQ(g_nXWalls[1].xPanFrac, 96);
  EXPECT_EQ(g_nWalls[0].xpanning, 0);
  ProcessPanning();
  ProcessPanning();
  EXPECT_EQ(g_nWalls[0].xpanning, 1);
  EXPECT_EQ(g_nXWalls[1].xPanFrac, 32);
  EXPECT_FLOAT_EQ(g_wallFaces[0].uv[0][0], u0 + 1.0f / 64.0f);
}

TEST_F(SectorFxTest, MotionMovesPlanesFromBaseAndCarriesObjects) {
  xsector_s& x = BuildWithXSector();
  sector_s& sector = g_nSectors[0];
  x.motionFlags = 1 | 2 | 4;
  x.contMotion = {4, 0, 1024};  // theta 0 + 512: sine 1
  sprite_s* rider = LevelBuilder::AddSprite(0, 8, 8, 0);
  rider->cstat = SPRF_MOVEFLOOR;
  GetSpriteObject(0)->Init(rider, nullptr);
  BuildAnimationLists();
  ProcessSectorMotion();
  EXPECT_EQ(x.contMotion.theta, 512);
  // offset = Mul30(2^30, 4 << 8) = 1024 map units; g = -8 world units.
  EXPECT_EQ(sector.floor.z, 1024);
  EXPECT_EQ(sector.ceiling.z, -8192 + 1024);
  EXPECT_TRUE(sector.IsInterpolating());
  EXPECT_EQ(sector.dirtyFlags & SDF_ALL_Z_ONLY, SDF_ALL_Z_ONLY);
  // Carried as a mover (-8), then as a face sprite standing on the old floor (-8).
  EXPECT_EQ(rider->object->GetOrigin().z, -16.0f);

  // busy 0 without the always bit: theta stays, the planes are written again.
  x.motionFlags = 2;
  sector.floor.z = 0;
  ProcessSectorMotion();
  EXPECT_EQ(x.contMotion.theta, 512);
  EXPECT_EQ(sector.floor.z, 1024);

  BecomeClient();
  sector.floor.z = 0;
  ProcessSectorMotion();
  EXPECT_EQ(sector.floor.z, 0);
}

TEST_F(SectorFxTest, AlignmentWallReslopesThroughTheNextSector) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  sector_s& sector = g_nSectors[0];
  // Sector 0's wall 1 runs from (64, 0) to (64, 64) into sector 1 (floor 1024, ceiling -4096).
  const struct {
    int8_t filler;
    bool sloped;
  } cases[] = {{1, true}, {2, false}, {5, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.filler));
    sector.floor.slope = sector.ceiling.slope = 0;
    sector.floor.cstat = sector.ceiling.cstat = 0;
    sector.filler = c.filler;
    ProcessSectorMotion();
    EXPECT_EQ(sector.floor.slope != 0, c.sloped);
    EXPECT_EQ(sector.ceiling.slope != 0, c.sloped);
  }
  sector.filler = 1;
  ProcessSectorMotion();
  // c = 32 * 64 - 64 * 0 = 2048 at (64, 32); len 64; slope = ((1024 - 0) << 8) * 64 / 2048.
  EXPECT_EQ(sector.floor.slope, 8192);
  EXPECT_EQ(sector.ceiling.slope, ((-4096 + 8192) * 256) * 64 / 2048);
}

// Walls and planes at the map's bounds: a ceiling 2^28 above the next sector's, a floor
// 2^28 below it and a first wall 2^28 long give products of 2^64 before the division.
TEST_F(SectorFxTest, AlignmentAtTheMapBoundsKeepsTheQuotientsLow32Bits) {
  constexpr int32_t B = MAX_WALL_COORDINATE;
  LevelBuilder builder;
  // Sector 0's wall 2 runs from (B, -B) to (0, 0) into sector 1; its first wall runs from
  // (-B, 0) to (-B + 1, -B).
  builder.AddSector({{-B, 0}, {-B + 1, -B}, {B, -B}, {0, 0}}, MAX_MAP_HEIGHT, -MAX_MAP_HEIGHT);
  builder.AddSector({{0, 0}, {B, -B}, {B, 0}}, 1024, -4096);
  builder.Commit();
  PrepareLevel();
  ASSERT_EQ(g_nWalls[2].nextsector, 1);
  sector_s& sector = g_nSectors[0];
  sector.filler = 2;
  ProcessSectorMotion();
  // At the wall's middle (2^27, -2^27) the cross product with the first wall wraps to
  // -2^27 and the first wall is 2^28 long: (2^28 - 4096) * 256 * 2^28 / -2^27 and
  // (1024 - 2^28) * 256 * 2^28 / -2^27, kept to their low 32 bits.
  EXPECT_EQ(sector.ceiling.slope, 2097152);
  EXPECT_EQ(sector.floor.slope, -524288);
  EXPECT_TRUE(sector.ceiling.cstat & SF_SLOPED);
  EXPECT_TRUE(sector.floor.cstat & SF_SLOPED);

  // A script or a moving sector may carry the alignment wall's points beyond the bound:
  // the middle (2^31 - 2, 2^31 - 2) needs 33 bits before the halving, and its difference
  // from the first wall's start too; the cross product wraps to 1610612734.
  g_nWalls[2].x = g_nWalls[2].y = INT32_MAX;
  g_nWalls[3].x = g_nWalls[3].y = INT32_MAX - 1;
  ProcessSectorMotion();
  EXPECT_EQ(sector.ceiling.slope, -1431830514);
  EXPECT_EQ(sector.floor.slope, 1431699442);
}
