/*
 * Checks how moving sectors and walls are blended between their previous and live values. Arming a
 * sector or wall links interpolants into the global qen::cInterpolantManager and enters it in a
 * moving list; a tic that does not mark it moved again lets StopIdleInterpolations take it out.
 * The tests also follow the dirty flags this sets, and the record arrays and object pool whose
 * interpolants and network ids must be released with them. Level tests need BuildPortalPair and
 * then PrepareLevel before they touch sectors or walls.
 */
#include "game/level/LevelInterpolation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "tests/game/level/LevelTestSupport.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

using namespace qenSkarnLevel;
using qenLevelTest::LevelTest;

namespace {

// A network object standing in for whatever holds an id in the pool.
class NetObject : public qenNetworkObject {};

}  // namespace

// Start takes the live plane as the previous value, and the loop never saves again, so every case
// blends from z 0 and slope 0.
TEST(LevelInterpolantTest, PlaneBlendsHeightAndSlopeInIntegers) {
  sector_s::planeInfo_s live{};
  planeInterpolant_t interpolant;
  EXPECT_FALSE(interpolant.IsLinked());
  live.z = 0;
  live.slope = 0;
  live.picnum = 7;
  interpolant.Start(&live);
  EXPECT_TRUE(interpolant.IsLinked());
  // Results round down, not toward zero: 3 at 0.5 is 1.5 and gives 1, -3 gives -2, and a slope of
  // -4097 gives -2049.
  const struct {
    int32_t z, slope;
    float fraction;
    int32_t expectZ, expectSlope;
  } cases[] = {{3, 0, 0.5f, 1, 0},     {-3, 0, 0.5f, -2, 0},     {100, 4096, 0.0f, 0, 0},
               {100, 4096, 1.0f, 100, 4096}, {0, -4097, 0.5f, 0, -2049}, {1000, 0, 0.25f, 250, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.z << " " << c.fraction);
    live.z = c.z;
    live.slope = c.slope;
    // Changes the live picnum after Start; the result must keep the 7 taken there.
    live.picnum = 9;
    interpolant.Interpolate(c.fraction);
    EXPECT_EQ(interpolant.Get().z, c.expectZ);
    EXPECT_EQ(interpolant.Get().slope, c.expectSlope);
    EXPECT_EQ(interpolant.Get().picnum, 7);  // only z and slope blend
  }
  interpolant.Unlink();
  EXPECT_FALSE(interpolant.IsLinked());
  // Unlinking twice must be harmless.
  interpolant.Unlink();
}

TEST(LevelInterpolantTest, WallPointsBlendTwelveFloatsAndNeedALiveValue) {
  qenFixedArray<qenVec3, 4> live;
  for (uint32_t i = 0; i < 4; i++) {
    live[i] = qenVec3(static_cast<float>(i), 0.0f, -2.0f);
  }
  wallInterpolant_t interpolant;
  {
    // Before Start there is no live value to copy from, so both calls assert on m_pRefValue. The
    // capture collects the assertions and lets the test go on.
    qenTest::AssertionCapture capture;
    interpolant.SavePrevious();
    interpolant.Reset();
    EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"m_pRefValue", "m_pRefValue"}));
  }
  // Counts are compared with this starting value, as the manager is global and may already hold
  // others.
  const uint32_t before = qen::cInterpolantManager->GetNumInterpolants();
  interpolant.Start(&live);
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before + 1);
  for (uint32_t i = 0; i < 4; i++) {
    live[i] = qenVec3(static_cast<float>(i) + 4.0f, 8.0f, 2.0f);
  }
  interpolant.Interpolate(0.25f);
  // A quarter of the way for point 3: x from 3 to 7 gives 4, y from 0 to 8 gives 2, z from -2 to 2
  // gives -1.
  EXPECT_EQ(interpolant.Points()[3], qenVec3(4.0f, 2.0f, -1.0f));
  interpolant.SavePrevious();
  // SavePrevious made the live points the starting ones, so fraction 0 now yields them in full.
  interpolant.Interpolate(0.0f);
  EXPECT_EQ(interpolant.Points()[0], qenVec3(4.0f, 8.0f, 2.0f));
  // Both the interpolant and its points live on this stack, so the manager must let go of them
  // before the test returns.
  interpolant.Unlink();
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before);
}

TEST_F(LevelTest, ArmingTwiceInATicOnlyMarksItMoved) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  sector_s& sector = g_nSectors[0];
  const uint32_t linked = qen::cInterpolantManager->GetNumInterpolants();
  sector.StartPlaneInterpolation();
  // One interpolant for the floor and one for the ceiling.
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), linked + 2);
  EXPECT_TRUE(sector.IsInterpolating());
  // Stands for the start of a new tic: the moved mark goes, but the sector stays armed.
  ClearMovedFlags();
  EXPECT_FALSE(sector.flags & LEVEL_FLAG_MOVED);
  // Arming again sets the mark and nothing else; a second list entry or link would have the same
  // planes handled twice.
  sector.StartPlaneInterpolation();
  EXPECT_TRUE(sector.flags & LEVEL_FLAG_MOVED);
  EXPECT_EQ(g_movingSectors.Length(), 1u);
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), linked + 2);
  // A view reads the interpolated planes while they run; a tic reads the live ones.
  sector.interpolatedFloor->z = -1024;
  float floorZ = 0.0f;
  sector.GetCeilingFloorZ(4, -4, nullptr, &floorZ);
  EXPECT_EQ(floorZ, ZToQen(sector.floor.z));
  {
    // Interpolated planes are read just while this object lives. Its end switches back to the live
    // ones, which the call after the block checks.
    const drawnGeometryScope_t drawn;
    sector.GetCeilingFloorZ(4, -4, nullptr, &floorZ);
    // The planted z of -1024 is 8 units up: the sign flips and 128 z steps make one unit.
    EXPECT_EQ(floorZ, 8.0f);
  }
  sector.GetCeilingFloorZ(4, -4, nullptr, &floorZ);
  EXPECT_EQ(floorZ, ZToQen(sector.floor.z));
}

TEST_F(LevelTest, WithInterpolationOffFramesShowLiveValues) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  sector_s& sector = g_nSectors[0];
  sector.StartPlaneInterpolation();
  const int32_t before = sector.floor.z;
  // Fixes the old height as the previous value, so a blend could land anywhere up to before + 4096
  // and the exact live value shows that blending was skipped.
  qen::cInterpolantManager->SaveAllPrevious();
  sector.floor.z = before + 4096;
  Cvar_Set("cl_interpolation", "0");
  qen::cInterpolantManager->Update();
  EXPECT_EQ(sector.interpolatedFloor->z, before + 4096);
  // The cvar is global, and later tests expect blending.
  Cvar_Set("cl_interpolation", "1");
}

TEST_F(LevelTest, IdleInterpolationsStopAtTheEndOfTheTic) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  for (int w : {0, 1, 2}) {
    g_nWalls[static_cast<uint32_t>(w)].StartInterpolation();
  }
  g_nSectors[0].StartPlaneInterpolation();
  // Drops the marks that arming set; without this everything would count as moved and nothing
  // would stop.
  ClearMovedFlags();
  g_nWalls[2].StartInterpolation();  // only wall 2 moves this tic
  // Cleared so that the wall flags checked below come from StopIdleInterpolations.
  for (wall_s& wall : g_nWalls) {
    wall.dirtyFlags = 0;
  }
  g_nSectors[1].dirtyFlags = 0;
  StopIdleInterpolations();
  EXPECT_EQ(g_movingWalls.Length(), 1u);
  EXPECT_EQ(g_movingWalls[0], 2);
  EXPECT_TRUE(g_movingSectors.IsEmpty());
  EXPECT_FALSE(g_nWalls[0].flags & LEVEL_FLAG_INTERPOLATING);
  // The pointer must go with the flag, or readers would keep using a blended copy that is no
  // longer updated.
  EXPECT_EQ(g_nWalls[0].interpolatedPoints, nullptr);
  // A stopped sector jumps from its last blended state to the live one, so everything derived from
  // it has to be rebuilt.
  EXPECT_EQ(g_nSectors[0].dirtyFlags, SDF_ALL);
  EXPECT_EQ(g_nSectors[0].interpolatedFloor, nullptr);
  // Every wall of the stopped sector and the wall across its portal are fully dirty, but
  // for the line and corners of wall 2, still moving, which the tic's end takes afresh.
  for (int w = 0; w < 4; w++) {
    EXPECT_EQ(g_nWalls[static_cast<uint32_t>(w)].dirtyFlags, w == 2 ? WDF_ALL & ~(WDF_LINE | WDF_VERTICES) : WDF_ALL) << w;
  }
  EXPECT_EQ(g_nWalls[static_cast<uint32_t>(g_nWalls[1].nextwall)].dirtyFlags, WDF_ALL);
  // A neighbour's wall that is not on the portal stays untouched.
  EXPECT_EQ(g_nWalls[4].dirtyFlags, 0);
}

TEST_F(LevelTest, MarkInterpolatedDirtyFlagsMovingGeometry) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  g_nWalls[0].StartInterpolation();
  g_nSectors[1].StartPlaneInterpolation();
  for (wall_s& wall : g_nWalls) {
    wall.dirtyFlags = 0;
  }
  g_nSectors[0].dirtyFlags = g_nSectors[1].dirtyFlags = 0;
  MarkInterpolatedDirty();
  // Sector 0 owns the moving wall, so its mesh is marked besides the heights. In sector 1 just the
  // planes move, and the height bits are enough.
  EXPECT_EQ(g_nSectors[0].dirtyFlags, SDF_ALL_Z_ONLY | SDF_MESH_ANY);
  EXPECT_EQ(g_nSectors[1].dirtyFlags, SDF_ALL_Z_ONLY);
  // Sector 1's walls and, through its portal, every wall of sector 0: corners, faces and
  // bounds.
  for (const wall_s& wall : g_nWalls) {
    EXPECT_EQ(wall.dirtyFlags, WDF_GEOMETRY | WDF_BOUNDS) << wall.index;
  }
}

TEST_F(LevelTest, RebuildingInterpolantsUnlinksArmedOnes) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  const uint32_t before = qen::cInterpolantManager->GetNumInterpolants();
  g_nWalls[3].MoveWallPoint(0, 8);
  g_nSectors[0].StartPlaneInterpolation();
  EXPECT_GT(qen::cInterpolantManager->GetNumInterpolants(), before);
  RebuildInterpolants();
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before);
  // Nothing is asserted here: both passes walk the manager's list, and a link left behind by the
  // rebuild would be followed now.
  qen::cInterpolantManager->SaveAllPrevious();
  qen::cInterpolantManager->Update();
}

TEST_F(LevelTest, RecordArraysGrowWithFreshRecords) {
  ResizeSprites(100);
  ASSERT_EQ(g_nSprites.Length(), 100u);
  // Capacity grows in steps of 64: 100 records get room for 128, and 3 get room for 64.
  EXPECT_EQ(g_nSprites.Size(), 128u);
  // The array holds pointers, and each slot needs a record of its own.
  EXPECT_NE(g_nSprites[0], g_nSprites[99]);
  EXPECT_EQ(g_nSprites[42]->picnum, 0);
  EXPECT_EQ(g_nSprites[42]->object, nullptr);
  ResizeXSprites(3);
  EXPECT_EQ(g_nXSprites.Length(), 3u);
  EXPECT_EQ(g_nXSprites.Size(), 64u);
  ResizeObjectPool(5);
  EXPECT_NE(g_nObjects[4], nullptr);

  qenArray<int> list(64);
  for (int v : {4, 8, 15}) {
    list.Append(v);
  }
  // Removing a value that is absent returns false and leaves the list alone; removing 8 closes the
  // gap, so 15 moves to index 1.
  EXPECT_FALSE(list.Remove(16));
  EXPECT_EQ(list.Length(), 3u);
  EXPECT_TRUE(list.Remove(8));
  EXPECT_EQ(list[1], 15);

  wall_s wall{};
  wall.length = 3.0f;
  wall.corners[2] = qenVec3(1, 2, 3);
  wall.ResetRuntimeData();
  EXPECT_EQ(wall.corners[2], qenVec3());
  // The reset box is inside out, with huge mins and tiny maxs, so the first point added to it sets
  // both ends.
  EXPECT_EQ(wall.bounds.mins.x, 1e30f);
  EXPECT_EQ(wall.bounds.maxs.z, -1e30f);
}

TEST_F(LevelTest, FreeAllObjectsReportsAndReleasesSetIds) {
  qenTest::ScopedWarningApp app;
  NetworkObjectPool().ResetForTest();
  NetObject held;
  const int id = NetworkObjectPool().NetObjAssignID(&held);
  ASSERT_GE(id, 0);
  ResizeObjectPool(3);
  // The object borrows the id under which the pool knows held, so freeing the object must clear
  // that entry and set held's own id to -1.
  g_nObjects[0]->m_netID = static_cast<int16_t>(id);
  g_nObjects[2]->m_netID = 500;  // past the pool: names no entry
  FreeAllObjects();
  // Object 1 was given no id and causes no warning. The id 500 is reported too, although the pool
  // has nothing to release for it.
  EXPECT_EQ(app.warnings, (std::vector<std::string>{"qenNetworkID: Deleting object with set network ID: " +
                                                        std::to_string(id) + "\n",
                                                    "qenNetworkID: Deleting object with set network ID: 500\n"}));
  EXPECT_EQ(held.GetNetID(), -1);
  EXPECT_EQ(NetworkObjectPool().GetObjectByNetID(id), nullptr);
  EXPECT_EQ(g_nObjects[0], nullptr);
  NetworkObjectPool().ResetForTest();
}

TEST_F(LevelTest, FreeingObjectsUnlinksTheirPositionInterpolants) {
  const uint32_t before = qen::cInterpolantManager->GetNumInterpolants();
  ResizeObjectPool(4);
  for (qenSkarnObject* object : g_nObjects) {
    ASSERT_NE(object, nullptr);
    // Passes the interpolant's own reference value back in, which links it without changing what
    // it follows.
    object->m_originInterpolant.Start(object->m_originInterpolant.GetRefValue());
  }
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before + 4);
  FreeAllObjects();
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before);
  // The manager's passes never reach a freed object (ASan would report it).
  qen::cInterpolantManager->SaveAllPrevious();
  qen::cInterpolantManager->Update();
}
