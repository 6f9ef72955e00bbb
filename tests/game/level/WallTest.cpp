#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/level/Level.h"
#include "tests/game/level/LevelTestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenLevelTest::LevelTest;
using qenLevelTest::Tiles;

namespace {

// Four squares of 64 around the inner vertex (64, 64).
void BuildFourRooms() {
  LevelBuilder builder;
  for (int y : {0, 64}) {
    for (int x : {0, 64}) {
      builder.AddSector(qenFixtures::SquareLoop(x, y, 64), 0, -8192);
    }
  }
  builder.Commit();
}

std::vector<int> WallsStartingAt(int32_t x, int32_t y) {
  std::vector<int> walls;
  for (const wall_s& wall : g_nWalls) {
    if (wall.x == x && wall.y == y) {
      walls.push_back(static_cast<int>(wall.index));
    }
  }
  return walls;
}

}  // namespace

TEST_F(LevelTest, WallLineNormalAndAngle) {
  qenFixtures::BuildSquare();
  wall_s& wall = g_nWalls[0];  // (0, 0) to (64, 0)
  const qenLine& line = wall.GetLine();
  EXPECT_EQ(line.start.x, 0.0f);
  EXPECT_EQ(line.end.x, 8.0f);
  EXPECT_EQ(line.end.y, 0.0f);
  EXPECT_EQ(wall.length, 8.0f);
  EXPECT_NEAR(line.unitNormal.x, 0.0f, 1e-6f);
  EXPECT_NEAR(line.unitNormal.y, -1.0f, 2e-3f);  // one refinement step of the estimate
  EXPECT_FALSE(wall.dirtyFlags & WDF_LINE);
  int32_t nx = 1, ny = 1;
  wall.GetNormal(nx, ny);
  EXPECT_EQ(nx, 0);
  EXPECT_EQ(ny, 65536);
  EXPECT_EQ(wall.GetAngle(), 0);
  // A wall shorter than 16 map units in both axes divides by 1.
  g_nWalls[1].x = 8;
  g_nWalls[1].y = 0;
  wall.GetNormal(nx, ny);
  EXPECT_EQ(nx, 0);
  EXPECT_EQ(ny, 0);
}

// The map's points are held to its bound, but a script's wall.x or a moving sector may
// carry them beyond it: the differences take 33 bits.
TEST_F(LevelTest, WallAngleAndNormalBetweenPointsAtTheInt32Limits) {
  const struct {
    int32_t x, y, x2, y2;
    int32_t angle, nx, ny;
  } cases[] = {
      {-INT32_MAX, 0, INT32_MAX, 0, 0, 0, 65535},
      {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 1280, 46340, -46340},
      {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 1792, 46340, 46340},
      {0, INT32_MIN, 0, INT32_MAX, 512, -65536, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") to (" << c.x2 << ", " << c.y2 << ")");
    qenFixtures::BuildSquare();
    wall_s& wall = g_nWalls[0];
    wall.x = c.x;
    wall.y = c.y;
    g_nWalls[1].x = c.x2;
    g_nWalls[1].y = c.y2;
    EXPECT_EQ(wall.GetAngle(), c.angle);
    int32_t nx = 0, ny = 0;
    wall.GetNormal(nx, ny);
    EXPECT_EQ(nx, c.nx);
    EXPECT_EQ(ny, c.ny);
  }
}

TEST_F(LevelTest, WallVerticesAndBoundsFollowTheSector) {
  qenFixtures::BuildSlope(4096);
  wall_s& far = g_nWalls[2];  // (64, 64) to (0, 64): 8 world units from the first wall
  const qenVec3* corners = far.GetVertices();
  EXPECT_EQ(corners[0].z, 64.0f);
  EXPECT_FLOAT_EQ(corners[3].z, -8.0f);
  const qenBBox& box = far.GetBounds();
  EXPECT_FLOAT_EQ(box.mins.z, -8.0f);
  EXPECT_EQ(box.maxs.z, 64.0f);
  EXPECT_EQ(box.maxs.x, 8.0f);
}

TEST_F(LevelTest, LastWallNeverGivesAWallOutsideTheArray) {
  qenFixtures::BuildPillarLoop();
  EXPECT_EQ(g_nWalls[1].LastWall(), &g_nWalls[0]);
  EXPECT_EQ(g_nWalls[0].LastWall(), &g_nWalls[3]);
  EXPECT_EQ(g_nWalls[4].LastWall(), &g_nWalls[7]);
  // Nothing points back to wall 0: the wall itself, not index -1.
  g_nWalls[3].point2 = 1;
  EXPECT_EQ(g_nWalls[0].LastWall(), &g_nWalls[0]);
  // Broken chains end; the wall before is the answer.
  g_nWalls[5].point2 = 5;
  EXPECT_EQ(g_nWalls[6].LastWall(), &g_nWalls[5]);
  g_nWalls[5].point2 = 999;
  EXPECT_EQ(g_nWalls[6].LastWall(), &g_nWalls[5]);
}

TEST_F(LevelTest, MoveWallPointAroundAnInnerVertexMovesAllFour) {
  BuildFourRooms();
  PrepareLevel();
  const std::vector<int> atVertex = WallsStartingAt(64, 64);
  ASSERT_EQ(atVertex.size(), 4u);
  for (sector_s& sector : g_nSectors) {
    sector.dirtyFlags = 0;
  }
  for (wall_s& wall : g_nWalls) {
    wall.dirtyFlags = 0;
  }
  g_nWalls[static_cast<uint32_t>(atVertex[0])].MoveWallPoint(70, 60);
  EXPECT_EQ(WallsStartingAt(70, 60), atVertex);
  // Arming the interpolation already read the new corners.
  for (int w : atVertex) {
    EXPECT_EQ(g_nWalls[static_cast<uint32_t>(w)].corners[0].x, 70.0f / 8.0f) << w;
    EXPECT_EQ(g_nWalls[static_cast<uint32_t>(w)].corners[0].y, -60.0f / 8.0f) << w;
  }
  for (const sector_s& sector : g_nSectors) {
    EXPECT_EQ(sector.dirtyFlags, SDF_ALL) << sector.index;
  }
  for (int w : atVertex) {
    EXPECT_TRUE(g_movingWalls.Contains(w)) << w;
  }
}

TEST_F(LevelTest, MoveWallPointOnTheOuterBoundaryWalksBothWays) {
  BuildFourRooms();
  // (64, 0) is on the map's edge: two walls start there (sectors 0 and 1).
  const std::vector<int> atVertex = WallsStartingAt(64, 0);
  ASSERT_EQ(atVertex.size(), 2u);
  for (int first : atVertex) {
    SCOPED_TRACE(first);
    BuildFourRooms();
    g_nWalls[static_cast<uint32_t>(first)].MoveWallPoint(64, -8);
    EXPECT_EQ(WallsStartingAt(64, -8), atVertex);
  }
  // A loop of nextwall links that never returns ends after the wall count.
  BuildFourRooms();
  for (wall_s& wall : g_nWalls) {
    wall.nextwall = static_cast<int16_t>(wall.index);
  }
  g_nWalls[0].MoveWallPoint(1, 1);
  EXPECT_EQ(g_nWalls[0].x, 1);
}

TEST_F(LevelTest, WallRadiusAndReflection) {
  qenFixtures::BuildSquare();
  wall_s& wall = g_nWalls[0];
  EXPECT_TRUE(wall.RadiusInRange(4.0f, -1.0f, 1.5f));
  EXPECT_FALSE(wall.RadiusInRange(4.0f, -3.0f, 1.5f));
  const struct {
    int32_t e;
    float vy, result;
  } cases[] = {
      // Towards the wall at 1 unit per tick (world y up is map y down).
      {65536, -0.875f, 0.125f},
      {0, 0.125f, -0.875f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.e);
    float vx = 0.5f, vy = 1.0f;
    const float result = wall.ReflectVector(vx, vy, c.e);
    EXPECT_EQ(vx, 0.5f);  // the tangential part stays
    EXPECT_EQ(vy, c.vy);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(LevelTest, WallDecalsAndFacePictures) {
  qenFixtures::BuildPortalPair();
  wall_s& wall = g_nWalls[1];
  EXPECT_TRUE(wall.CanHaveDecals());
  const struct {
    uint16_t cstat, type;
    int16_t nextType;
    bool decals;
  } cases[] = {{0x4000, 0, 0, false}, {0x8000, 0, 0, false}, {0, 500, 0, false}, {0, 513, 0, true},
               {0, 0, 600, false},    {0, 0, 621, true}};
  for (const auto& c : cases) {
    wall.cstat = c.cstat;
    wall.type = c.type;
    g_nSectors[1].type = c.nextType;
    EXPECT_EQ(wall.CanHaveDecals(), c.decals) << c.cstat << " " << c.type << " " << c.nextType;
  }
  wall.cstat = 0;
  wall.picnum = 1;
  wall.overpicnum = 2;
  g_nWalls[static_cast<uint32_t>(wall.nextwall)].picnum = 3;
  wallFace_s lower{}, middle{};
  lower.kind = wallFace_s::KIND_LOWER;
  middle.kind = wallFace_s::KIND_MIDDLE;
  EXPECT_EQ(wall.GetFacePicnum(lower), 1);
  EXPECT_EQ(wall.GetFacePicnum(middle), 1);
  wall.cstat = WF_BOTTOMSWAP | WF_MASKED;
  EXPECT_EQ(wall.GetFacePicnum(lower), 3);
  EXPECT_EQ(wall.GetFacePicnum(middle), 2);
}

TEST_F(LevelTest, BuildSurfaceTextureCoordinates) {
  qenFixtures::BuildSquare();
  Tiles()[0] = {64, 64, 0, 0};
  LoadTiles();
  PrepareLevel();
  wallFace_s* face = GetWallFace(0);
  // Z = 8 / 8 * 64 = 64; wall height 64: v runs 0 to 0.5 on a one-sided wall.
  EXPECT_FLOAT_EQ(face->uv[0][1], 0.0f);
  EXPECT_FLOAT_EQ(face->uv[3][1], 0.5f);
  // u0 = (8 * 8 / 8) / 64 minus G - 0.0001, u1 = u0 + 1 minus G - 0.0002; G = 0.008.
  EXPECT_FLOAT_EQ(face->uv[0][0], 0.125f - 0.0079f);
  EXPECT_FLOAT_EQ(face->uv[1][0], 1.125f - 0.0078f);
  g_nWalls[0].cstat = WF_FLIPY;
  g_nWalls[0].dirtyFlags |= WDF_FACE_N;
  EXPECT_FLOAT_EQ(GetWallFace(0)->uv[3][1], -0.5f);
}

TEST_F(LevelTest, BuildSurfaceLowerFaceOfABottomSwapTakesTheNextWall) {
  qenFixtures::BuildPortalPair();
  Tiles()[0] = {64, 64, 0, 0};
  Tiles()[9] = {32, 64, 0, 0};
  LoadTiles();
  PrepareLevel();
  // Sector 1 is the higher floor seen from sector 1's side: its wall back to sector 0
  // has a lower face 8 units high.
  wall_s& back = g_nWalls[static_cast<uint32_t>(g_nWalls[1].nextwall)];
  back.cstat = WF_BOTTOMSWAP;
  g_nWalls[1].picnum = 9;
  g_nWalls[1].xpanning = 32;
  back.dirtyFlags = WDF_ALL;
  wallFace_s* lower = GetWallFace(static_cast<uint32_t>(back.faceStart));
  ASSERT_EQ(lower->kind, wallFace_s::KIND_LOWER);
  EXPECT_FALSE(lower->flags & wallFace_s::FLAG_EMPTY);
  // The next wall's 32-wide picture and its panning: u0 = (8 + 32) / 32 - (0.016 - 0.0001).
  EXPECT_FLOAT_EQ(lower->uv[0][0], 1.25f - 0.0159f);
}

TEST_F(LevelTest, BuildSurfaceWithoutTileOrWithZeroSizesStaysFinite) {
  qenFixtures::BuildSquare();
  PrepareLevel();
  {
    qenTest::AssertionCapture capture;
    wallFace_s* face = GetWallFace(0);
    EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"pArtTile"});
    for (const auto& pair : face->uv) {
      EXPECT_EQ(pair[0], 0.0f);
      EXPECT_EQ(pair[1], 0.0f);
    }
  }
  const struct {
    int16_t width, height;
    uint8_t yrepeat;
  } cases[] = {{0, 64, 8}, {64, 0, 8}, {64, 64, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " y" << int(c.yrepeat));
    Tiles()[0] = {static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height)};
    LoadTiles();
    g_nWalls[0].yrepeat = c.yrepeat;
    g_nWalls[0].dirtyFlags |= WDF_FACE_N;
    wallFace_s* face = GetWallFace(0);
    for (const auto& pair : face->uv) {
      EXPECT_TRUE(std::isfinite(pair[0]));
      EXPECT_TRUE(std::isfinite(pair[1]));
    }
  }
}

TEST_F(LevelTest, HasVisibleLinkedPlaneOnlyForTheFirstWallOfASteepLinkedPlane) {
  qenFixtures::BuildLinkPair();
  PrepareLevel();
  sector_s& sector = g_nSectors[0];
  sector.floor.picnum = 504;
  EXPECT_FALSE(g_nWalls[0].HasVisibleLinkedPlane());  // a flat floor: z dominates
  sector.floorPlane = qenPlane(0.9f, 0.1f, 0.2f, 0.0f);
  sector.dirtyFlags = static_cast<uint8_t>(sector.dirtyFlags & ~SDF_FLOORPLANE);
  EXPECT_TRUE(g_nWalls[0].HasVisibleLinkedPlane());
  EXPECT_FALSE(g_nWalls[1].HasVisibleLinkedPlane());
  g_nWalls[0].sectorOwner = -1;
  EXPECT_FALSE(g_nWalls[0].HasVisibleLinkedPlane());
}
