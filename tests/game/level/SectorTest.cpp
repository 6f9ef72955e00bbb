/*
 * Checks the questions a sector answers about its own geometry: whether a point is inside, how
 * high floor and ceiling are, which planes and bounds it has, and where its links lead. The levels
 * are tiny, so expected values can be worked out by hand; 8 map units make one world unit in x and
 * y, 128 make one in z, and y and z change sign. Sectors are globals and their planes are computed
 * on demand, so several tests set or clear dirty flags, or rebuild the level, before asking again.
 */
#include <gtest/gtest.h>

#include "game/level/Level.h"
#include "game/world/Object.h"
#include "tests/game/level/LevelTestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenLevelTest::LevelTest;

TEST_F(LevelTest, SectorInsideBySignBits) {
  qenFixtures::BuildSquare();  // world x 0..8, y 0..-8
  const sector_s& sector = g_nSectors[0];
  // The two edge rows make the test half open: x = 0 is outside and x = 8 inside, so squares side
  // by side do not both claim a point on their shared edge.
  const struct {
    float x, y;
    bool inside;
  } cases[] = {{4, -4, true}, {9, -4, false}, {-1, -4, false}, {4, 1, false},
               // On an edge the differences are +0.0, not negative: the left edge adds
               // nothing (outside), on the right edge the left wall lies wholly left.
               {0, -4, false}, {8, -4, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(sector.Inside(c.x, c.y), c.inside) << c.x << ", " << c.y;
  }
}

TEST_F(LevelTest, SectorHeightsFollowSlopesAndInterpolatedPlanes) {
  qenFixtures::BuildSlope(4096);
  sector_s& sector = g_nSectors[0];
  // With slope 4096 the floor height equals y. The last row lies outside the sector and still
  // follows the plane, so the height is not clipped to the walls.
  const struct {
    float x, y, floor;
  } cases[] = {{4, 0, 0}, {4, -1, -1}, {4, -3.5f, -3.5f}, {0, -8, -8}, {4, 2, 2}};
  for (const auto& c : cases) {
    float ceilingZ = 0, floorZ = 0;
    sector.GetCeilingFloorZ(c.x, c.y, &ceilingZ, &floorZ);
    EXPECT_FLOAT_EQ(floorZ, c.floor) << c.y;
    EXPECT_EQ(ceilingZ, 64.0f);
  }
  // Either output may be null.
  sector.GetCeilingFloorZ(1, 1, nullptr, nullptr);
  sector_s::planeInfo_s ceiling = sector.ceiling, floor = sector.floor;
  // As world heights these are 1024 / 128 = 8 for the ceiling and -256 / 128 = -2 for the floor.
  // Slope 8192 is twice as steep, so at y = -1 the floor drops 2 more, to -4.
  ceiling.z = -1024;
  floor.z = 256;
  floor.slope = 8192;
  sector.interpolatedCeiling = &ceiling;
  sector.interpolatedFloor = &floor;
  sector.flags |= LEVEL_FLAG_INTERPOLATING;
  float ceilingZ = 0, floorZ = 0;
  sector.GetCeilingFloorZ(4, -1, &ceilingZ, &floorZ);
  EXPECT_EQ(ceilingZ, 64.0f) << "a tic reads the live planes";
  {
    const drawnGeometryScope_t drawn;
    sector.GetCeilingFloorZ(4, -1, &ceilingZ, &floorZ);
  }
  EXPECT_EQ(ceilingZ, 8.0f);
  EXPECT_FLOAT_EQ(floorZ, -2.0f - 2.0f);
  sector.flags = 0;
  // The planes are locals of this test while the sector is global, so the pointers must not
  // outlive it.
  sector.interpolatedCeiling = sector.interpolatedFloor = nullptr;
}

TEST_F(LevelTest, SectorPlanesBoundsAndZOnPlane) {
  qenFixtures::BuildSlope(4096);
  sector_s& sector = g_nSectors[0];
  const qenPlane& floor = sector.FloorPlane();
  // Asking for the plane computes it and clears its dirty bit.
  EXPECT_FALSE(sector.dirtyFlags & SDF_FLOORPLANE);
  // The floor z = y has the normal (0, -1, 1) / sqrt(2).
  EXPECT_NEAR(floor.normal.y, -0.70710677f, 1e-6f);
  EXPECT_NEAR(floor.normal.z, 0.70710677f, 1e-6f);
  // The point's own z of 99 plays no part; only x and y choose the height.
  EXPECT_FLOAT_EQ(sector.GetZOfFloorPlane(qenVec3(3, -5, 99)), -5.0f);
  EXPECT_FLOAT_EQ(sector.GetZOfCeilingPlane(qenVec3(3, -5, 99)), 64.0f);
  EXPECT_EQ(sector.CeilingPlane().normal.z, -1.0f);
  const qenBBox& box = sector.GetBounds();
  EXPECT_EQ(box.mins.x, 0.0f);
  EXPECT_EQ(box.maxs.x, 8.0f);
  // The lowest corner of the slope, at y = -8.
  EXPECT_FLOAT_EQ(box.mins.z, -8.0f);
  EXPECT_EQ(box.maxs.z, 64.0f);

  // All walls collinear with the first: the flat plane stays, and a broken point2 chain
  // does not hold the walk.
  qenFixtures::BuildSlope(4096);
  // Wall 1 now leads to itself, so a walk that waits to get back to wall 0 would never end.
  g_nWalls[1].point2 = 1;
  g_nWalls[1].x = 32;
  g_nWalls[1].y = 0;
  EXPECT_EQ(g_nSectors[0].FloorPlane().normal.z, 1.0f);
}

TEST_F(LevelTest, SectorFloorBounceOnAFlatFloor) {
  qenFixtures::BuildSquare();
  int remainder = 0;
  qenVec3 out;
  // The bounce factor is 16.16 fixed point, so 32768 is one half. The remainder is the speed lost
  // in the bounce in the same format: 65536 is 1.0.
  g_nSectors[0].FloorReflectVector(out, qenVec3(0.5f, 0.25f, -2.0f), 32768, remainder);
  EXPECT_EQ(out.x, 0.5f);
  EXPECT_EQ(out.y, 0.25f);
  EXPECT_EQ(out.z, 1.0f);     // half of the speed comes back
  EXPECT_EQ(remainder, 65536);  // (65536 - e) * Z >> 16 with Z = 131072
}

TEST_F(LevelTest, SectorSetSlopeFromPoint) {
  qenFixtures::BuildPortalPair();
  sector_s& sector = g_nSectors[0];
  // Building leaves flags of its own, and the checks below compare for equality.
  sector.dirtyFlags = 0;
  g_nSectors[1].dirtyFlags = 0;
  sector.SetSlopeFromPoint(false, 32, 64, 1024);
  // c = 64 * 64; len = 64; slope = (1024 << 8) * 64 / 4096.
  EXPECT_EQ(sector.floor.slope, 4096);
  EXPECT_TRUE(sector.floor.cstat & SF_SLOPED);
  EXPECT_EQ(sector.dirtyFlags, SDF_ALL_Z_ONLY);
  // The neighbour across the portal is marked too, since its shared wall depends on this floor's
  // height.
  EXPECT_EQ(g_nSectors[1].dirtyFlags, SDF_ALL_Z_ONLY);
  sector.SetSlopeFromPoint(false, 32, 64, 0);
  EXPECT_EQ(sector.floor.slope, 0);
  EXPECT_FALSE(sector.floor.cstat & SF_SLOPED);
  // Here c is 0 and the slope would be divided by it, so the call has to leave the plane alone.
  sector.SetSlopeFromPoint(true, 32, 0, 5000);  // on the first wall's line: nothing
  EXPECT_EQ(sector.ceiling.slope, 0);
}

TEST_F(LevelTest, SectorLinkedSectorsAndThePictureTest) {
  qenFixtures::BuildLinkPair();
  PrepareLevel();
  sector_s& sector = g_nSectors[0];
  EXPECT_EQ(sector.GetLinkedSector(), &g_nSectors[1]);
  EXPECT_EQ(sector.GetLinkedPortalSector(), nullptr);
  qenVec3 q(0, 0, 0);
  sector.ceiling.picnum = 504;
  // With true, the link counts only if its picture passes the test. The 504 on the ceiling does
  // not help; the floor needs it, as the last check shows.
  sector.TranslateThroughLink(q, true);
  EXPECT_EQ(q, qenVec3(0, 0, 0));
  sector.TranslateThroughLink(q, false);
  EXPECT_EQ(q, qenVec3(128, -1, 16));
  sector.floor.picnum = 504;
  EXPECT_EQ(sector.GetLinkedPortalSector(), &g_nSectors[1]);
}

TEST_F(LevelTest, SectorUnderwaterLinkTypeFloodsToTheSurface) {
  // A row of three rooms; the last has a ceiling link of type 14.
  LevelBuilder builder;
  for (int i = 0; i < 3; i++) {
    // Each room starts where the previous one ends, so the three share walls. The fourth, at 1024,
    // is reachable only through the link.
    builder.AddSector(qenFixtures::SquareLoop(i * 64, 0, 64), 0, -8192);
  }
  builder.AddSector(qenFixtures::SquareLoop(1024, 0, 64), 0, -8192);
  builder.Commit();
  sprite_s* marker = LevelBuilder::AddSprite(2, 160, 32, -8192, 14);
  sprite_s* target = LevelBuilder::AddSprite(3, 1056, 32, 0, 13);
  // The equal data1 pairs the two sprites, and it must be set before PrepareLevel resolves the
  // links.
  AllocXSprite(marker->index)->data1 = 3;
  AllocXSprite(target->index)->data1 = 3;
  PrepareLevel();
  ASSERT_TRUE(g_nSectors[2].HasCeilingLink());
  // Record 0 stands for no xsector, so two records are needed to give room 0 a real one.
  g_nXSectors.SetLength(2);
  g_nSectors[0].extra = 1;
  EXPECT_EQ(g_nSectors[0].GetUnderwaterLinkType(), 0);
  g_nXSectors[1].bUnderwater = true;
  // The water flag is on room 0 and the link on room 2, so the search has to pass through room 1.
  EXPECT_EQ(g_nSectors[0].GetUnderwaterLinkType(), 3);
  EXPECT_EQ(g_nSectors[2].GetUnderwaterLinkType(), 3);
  // The result follows the marker's type at the time of the call: 14 gives 3 and 10 gives 1.
  marker->type = 10;
  EXPECT_EQ(g_nSectors[0].GetUnderwaterLinkType(), 1);
  // An extra of 0 means no xsector, even though record 0 exists.
  g_nXSectors[0].bUnderwater = true;
  g_nSectors[0].extra = 0;
  EXPECT_EQ(g_nSectors[0].GetUnderwaterLinkType(), 0);
}
