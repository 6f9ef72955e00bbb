// The clipped move: radius, the reset record, sliding along walls and creases, steps,
// sprites of the three kinds, stuck movers, vertical moves, slope following, and a
// seeded run of random movers through closed rooms.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/world/Collision.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "tests/game/world/CollisionTestSupport.h"

using namespace qenSkarnLevel;
using qenCollisionTest::CollisionTest;

namespace {

// Two rooms of 128 x 128 units side by side along x, floors at 0, ceilings at 64.
void BuildTwoRooms(int32_t secondFloor = 0, int32_t secondCeiling = -8192) {
  qenFixtures::BuildRoomRow(1024, {{0, -8192}, {secondFloor, secondCeiling}});
  PrepareLevel();
}

}  // namespace

TEST(ClipRadiusTest, GrowsWithTheClipDistance) {
  const struct {
    uint8_t clipdist;
    float radius;
  } cases[] = {{0, 6.4f}, {32, 19.2f}, {8, 9.6f}, {255, 108.4f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clipdist);
    EXPECT_NEAR(ClipRadius(c.clipdist), c.radius, 1e-4f);
  }
}

TEST_F(CollisionTest, ZeroVelocityLeavesAResetRecordAndPushesOnlyPlayersOrTypedSectors) {
  const struct {
    uint16_t spriteType;
    int16_t sectorType;
    bool pushed;
  } cases[] = {{0, 0, false}, {231, 0, true}, {239, 0, true}, {240, 0, false}, {0, 5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spriteType * 1000 + c.sectorType);
    BuildTwoRooms();
    g_nSectors[0].type = c.sectorType;
    // Two units from the wall at y = 0, inside the radius of 9.6.
    qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -2.0f, 8.0f), 0, 8, c.spriteType);
    object->m_fFloorHeight = 0.0f;
    object->m_fCeilingHeight = 64.0f;
    clipInfo info;
    info.fraction = 0.25f;
    info.clipResult = CRF_WALL;
    info.contactSector = 7;
    info.contactWall = 9;
    object->SetVelocity(qenVec3());
    EXPECT_FALSE(Collision()->ClipMove(info, object, CLIPF_FLOOR, 0x3001));
    EXPECT_EQ(info.fraction, 1.0f);
    EXPECT_EQ(info.clipResult, CRF_NOCOLLISION);
    EXPECT_EQ(info.contactSector, -1);
    EXPECT_EQ(info.contactWall, -1);
    EXPECT_EQ(info.pContactObject, nullptr);
    if (c.pushed) {
      EXPECT_NEAR(object->GetOrigin().y, -9.6f, 0.02f);
    } else {
      EXPECT_EQ(object->GetOrigin().y, -2.0f);
    }
  }
}

TEST_F(CollisionTest, FreeMoveCrossesIntoTheNextRoomAndRefreshesHeights) {
  BuildTwoRooms(-512, -6144);
  qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -64.0f, 12.0f));
  const clipInfo info = Move(object, qenVec3(80.0f, 0.0f, 0.0f));
  EXPECT_EQ(info.clipResult, CRF_NOCOLLISION);
  EXPECT_EQ(info.fraction, 1.0f);
  EXPECT_EQ(object->GetOrigin(), qenVec3(144.0f, -64.0f, 12.0f));
  EXPECT_EQ(object->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(object->m_fFloorHeight, 4.0f);
  EXPECT_EQ(object->m_fCeilingHeight, 48.0f);
  EXPECT_EQ(object->GetVelocity(), qenVec3(80.0f, 0.0f, 0.0f));
}

TEST_F(CollisionTest, WallContactKeepsTheFirstPassRecordWhileTheClippedDeltaIsTravelled) {
  BuildTwoRooms();
  qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -64.0f, 8.0f));
  const clipInfo info = Move(object, qenVec3(0.0f, 80.0f, 0.0f));
  // Contact at 57.6 of 80; k = 0.38 keeps 49.6 of the delta, which the second pass
  // travels without a contact. (The wall's unit normal comes from the fast inverse
  // square root, hence the tolerances.)
  const qenVec2 n = g_nWalls[0].GetLine().unitNormal;
  EXPECT_EQ(info.clipResult, CRF_WALL);
  EXPECT_EQ(info.contactWall, 0);
  EXPECT_EQ(info.contactSector, -1);
  EXPECT_NEAR(info.fraction, 0.72f, 2e-3f);
  EXPECT_EQ(info.vContactNormal, qenVec3(n.x, n.y, 0.0f));
  EXPECT_NEAR(object->GetOrigin().y, -14.4f, 0.2f);
  EXPECT_EQ(object->GetVelocity().y, object->GetOrigin().y + 64.0f);
}

TEST_F(CollisionTest, DiagonalMovesSlideAlongWallsAndIntoCorners) {
  BuildTwoRooms();
  const struct {
    qenVec3 velocity;
    float minX, maxY;
  } cases[] = {
      {qenVec3(30.0f, 90.0f, 0.0f), 64.0f, -9.5f},    // along the wall at y = 0
      {qenVec3(-90.0f, 90.0f, 0.0f), 9.5f, -9.5f},    // into the corner at (0, 0)
      {qenVec3(-90.0f, 30.0f, 0.0f), 9.5f, -9.5f},    // along the wall at x = 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.velocity.x);
    qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -64.0f, 8.0f), 0, 8);
    const clipInfo info = Move(object, c.velocity);
    EXPECT_EQ(info.clipResult, CRF_WALL);
    EXPECT_LT(info.fraction, 1.0f);
    EXPECT_GE(object->GetOrigin().x, c.minX);
    EXPECT_LE(object->GetOrigin().y, c.maxY);
    EXPECT_EQ(object->m_pSpriteOwner->sectnum, 0);
    object->m_pSpriteOwner->Delete();
  }
}

TEST_F(CollisionTest, StepsBlockFromAQuarterOfTheBottomExtentWithTheLowerFace) {
  // The mover reaches 8 below its origin at 8 above the floor: a floor of 6 or more
  // ahead blocks; the xsector depth of the next room lowers its floor unless underwater.
  const struct {
    int32_t stepZ;
    int depth;
    bool underwater;
    bool blocked;
  } cases[] = {{-760, 0, false, false}, {-768, 0, false, true}, {-768, 1, false, false}, {-768, 1, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stepZ * 10 + c.depth);
    BuildTwoRooms(c.stepZ, -8192);
    if (c.depth) {
      g_nXSectors.SetLength(2);
      g_nXSectors[1] = xsector_s{};
      g_nXSectors[1].depth = static_cast<uint8_t>(c.depth);
      g_nXSectors[1].bUnderwater = c.underwater;
      g_nSectors[1].extra = 1;
    }
    qenSkarnObject* object = AddObject(0, qenVec3(112.0f, -64.0f, 8.0f), 0, 8);
    const clipInfo info = Move(object, qenVec3(20.0f, 0.0f, 0.0f));
    if (c.blocked) {
      EXPECT_EQ(info.clipResult, CRF_WALL);
      EXPECT_EQ(info.contactWall, 1);
      ASSERT_NE(info.pContactFace, nullptr);
      EXPECT_EQ(info.pContactFace->kind, wallFace_s::KIND_LOWER);
      EXPECT_EQ(object->m_pSpriteOwner->sectnum, 0);
    } else {
      EXPECT_EQ(info.clipResult, CRF_NOCOLLISION);
      EXPECT_EQ(object->m_pSpriteOwner->sectnum, 1);
    }
  }
}

TEST_F(CollisionTest, FaceSpritesAreSquaresTriedOnTheirXSideFirst) {
  BuildTwoRooms();
  qenSkarnObject* post = AddObject(0, qenVec3(64.0f, -32.0f, 8.0f), SPRF_BLOCKING, 8);
  // Half-size 0.75 x (9.6 + 9.6) = 14.4: the y side lies at -46.4.
  qenSkarnObject* mover = AddObject(0, qenVec3(64.0f, -64.0f, 8.0f), 0, 8);
  clipInfo info = Move(mover, qenVec3(0.0f, 40.0f, 0.0f));
  EXPECT_EQ(info.clipResult, CRF_OBJECT);
  EXPECT_EQ(info.pContactObject, post);
  EXPECT_NEAR(info.fraction, 0.44f, 1e-5f);
  EXPECT_EQ(info.vContactNormal, qenVec3(0.0f, -1.0f, 0.0f));
  EXPECT_NEAR(mover->GetOrigin().y, -50.4f, 1e-4f);

  // Diagonal approaches: the x side is tried first and, when it misses the square's
  // span, the y side.
  const struct {
    qenVec3 start;
    float fraction;
    qenVec3 normal;
  } diagonals[] = {{qenVec3(40.0f, -50.0f, 8.0f), 0.48f, qenVec3(-1.0f, 0.0f, 0.0f)},
                   {qenVec3(44.0f, -56.0f, 8.0f), 0.48f, qenVec3(0.0f, -1.0f, 0.0f)}};
  for (const auto& d : diagonals) {
    SCOPED_TRACE(d.start.x);
    mover->SetOrigin(d.start);
    info = Move(mover, qenVec3(20.0f, 20.0f, 0.0f));
    EXPECT_EQ(info.pContactObject, post);
    EXPECT_NEAR(info.fraction, d.fraction, 1e-5f);
    EXPECT_EQ(info.vContactNormal, d.normal);
  }

  // Without SPRF_BLOCKING, or for a semisolid mover, the sprite is no obstacle.
  post->m_pSpriteOwner->cstat = 0;
  mover->SetOrigin(qenVec3(64.0f, -64.0f, 8.0f));
  EXPECT_EQ(Move(mover, qenVec3(0.0f, 40.0f, 0.0f)).clipResult, CRF_NOCOLLISION);
  post->m_pSpriteOwner->cstat = SPRF_BLOCKING;
  mover->m_pActorInfo = &qenCollisionTest::SemisolidActor();
  mover->SetOrigin(qenVec3(64.0f, -64.0f, 8.0f));
  EXPECT_EQ(Move(mover, qenVec3(0.0f, 40.0f, 0.0f)).clipResult, CRF_NOCOLLISION);
}

TEST_F(CollisionTest, WallSpritesBlockFromTheirVisibleSidesAndPushAGrazingMoverClear) {
  const struct {
    uint16_t cstat;
    uint32_t result;
  } cases[] = {{SPRF_BLOCKING | SPRF_WALL, CRF_OBJECT}, {SPRF_BLOCKING | SPRF_WALL | SPRF_ONESIDED, CRF_NOCOLLISION}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cstat);
    BuildTwoRooms();
    // Eight units wide along x at y = -32, facing +y: the mover comes from behind.
    qenSkarnObject* panel = AddObject(0, qenVec3(64.0f, -32.0f, 8.0f), c.cstat, 8, 0, qenCollisionTest::WIDE_TILE);
    qenSkarnObject* mover = AddObject(0, qenVec3(64.0f, -64.0f, 8.0f), 0, 8);
    const clipInfo info = Move(mover, qenVec3(0.0f, 40.0f, 0.0f));
    EXPECT_EQ(info.clipResult, c.result);
    if (c.result == CRF_OBJECT) {
      EXPECT_EQ(info.pContactObject, panel);
      EXPECT_NEAR(info.fraction, 0.56f, 1e-5f);
    }
  }

  // Four units behind the line, moving along it: no swept hit, so the start moves out
  // to the radius plus 4.
  BuildTwoRooms();
  AddObject(0, qenVec3(64.0f, -32.0f, 8.0f), SPRF_BLOCKING | SPRF_WALL, 8, 0, qenCollisionTest::WIDE_TILE);
  qenSkarnObject* mover = AddObject(0, qenVec3(64.0f, -36.0f, 8.0f), 0, 8);
  const clipInfo info = Move(mover, qenVec3(-10.0f, 0.0f, 0.0f));
  EXPECT_EQ(info.clipResult, CRF_NOCOLLISION);
  EXPECT_NEAR(mover->GetOrigin().x, 54.0f, 1e-4f);
  EXPECT_NEAR(mover->GetOrigin().y, -45.6f, 0.05f);
}

TEST_F(CollisionTest, FloorSpritesAreLandedOnFromAboveOnlyWhenTheMoveCrossesThem) {
  BuildTwoRooms();
  // An 8 x 16 plate at z 4.
  qenSkarnObject* plate =
      AddObject(0, qenVec3(64.0f, -64.0f, 4.0f), SPRF_BLOCKING | SPRF_FLOOR, 8, 0, qenCollisionTest::WIDE_TILE);
  qenSkarnObject* mover = AddObject(0, qenVec3(64.0f, -64.0f, 20.0f), 0, 8);
  clipInfo info = Move(mover, qenVec3(0.0f, 0.0f, -15.0f));
  EXPECT_EQ(info.clipResult, CRF_OBJECT);
  EXPECT_EQ(info.pContactObject, plate);
  EXPECT_EQ(info.vContactNormal, qenVec3(0.0f, 0.0f, 1.0f));
  // Met 9.6 above the plate. A vertical move never slides: the object travels the
  // fraction of its once-clipped delta.
  const float t = 6.4f / 15.0f;
  EXPECT_NEAR(info.fraction, t, 1e-5f);
  EXPECT_NEAR(mover->GetOrigin().z, 20.0f + (-15.0f + 15.0f * (1.1f - t)) * t, 1e-4f);

  mover->SetOrigin(qenVec3(64.0f, -64.0f, 30.0f));
  info = Move(mover, qenVec3(0.0f, 0.0f, -10.0f));
  EXPECT_EQ(info.clipResult, CRF_NOCOLLISION);
  EXPECT_EQ(mover->GetOrigin().z, 20.0f);
}

TEST_F(CollisionTest, AVerticalMoveStopsAtTheFloorByTheFractionOfItsOncelippedDelta) {
  BuildTwoRooms();
  qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -64.0f, 10.0f), 0, 8);
  const clipInfo info = Move(object, qenVec3(0.0f, 0.0f, -20.0f), CLIPF_FLOOR | CLIPF_CEILING | CLIPF_NOHEIGHT);
  EXPECT_EQ(info.clipResult, CRF_FLOOR);
  EXPECT_EQ(info.fraction, 0.5f);
  // k = 0.6 keeps -8 of the delta, of which the fraction is travelled.
  EXPECT_EQ(object->GetVelocity(), qenVec3(0.0f, 0.0f, -8.0f));
  EXPECT_EQ(object->GetOrigin().z, 6.0f);
}

TEST_F(CollisionTest, AWedgedMoverIsReportedStuck) {
  // A corridor one unit wide: every push out of one wall lands behind the other.
  qenFixtures::LevelBuilder builder;
  builder.AddSector({{0, 0}, {256, 0}, {256, 8}, {0, 8}}, 0, -8192);
  builder.Commit();
  PrepareLevel();
  qenSkarnObject* object = AddObject(0, qenVec3(16.0f, -0.5f, 8.0f), 0, 8, 231);
  object->m_fCeilingHeight = 64.0f;
  const clipInfo info = Move(object, qenVec3());
  EXPECT_EQ(info.clipResult, CRF_STUCK);
  EXPECT_TRUE(std::isfinite(object->GetOrigin().y));
  // Players without clipping or flying are never held by walls.
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(1);
  ASSERT_NE(player, nullptr);
  const uint32_t savedFlags = player->m_flags;
  object->m_pPlayer = player;
  const struct {
    uint32_t flags;
    EnumClipResult result;
  } cases[] = {{0, CRF_STUCK}, {PF_NOCLIP, CRF_NOCOLLISION}, {PF_FLY, CRF_NOCOLLISION}, {PF_GOD, CRF_STUCK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    player->m_flags = c.flags;
    object->SetOrigin(qenVec3(16.0f, -0.5f, 8.0f));
    EXPECT_EQ(Move(object, qenVec3()).clipResult, c.result);
    if (c.result == CRF_NOCOLLISION) {
      EXPECT_EQ(object->GetOrigin().y, -0.5f);
    }
  }
  player->m_flags = savedFlags;
  object->m_pPlayer = nullptr;
}

TEST_F(CollisionTest, SlopeFollowingRemovesGapGrowthUpToSixteen) {
  const struct {
    float speed;
    bool follows;
  } cases[] = {{10.0f, true}, {200.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    // A wide room whose floor falls away along +y.
    qenFixtures::LevelBuilder builder;
    builder.AddSector(qenFixtures::SquareLoop(0, 0, 4096), 0, -65536);
    builder.Commit();
    g_nSectors[0].floor.slope = 2048;
    g_nSectors[0].floor.cstat |= SF_SLOPED;
    PrepareLevel();
    qenSkarnObject* object = AddObject(0, qenVec3(256.0f, -16.0f, 0.0f), 0, 8);
    const float floorBefore = g_nSectors[0].GetZOfFloorPlane(object->GetOrigin());
    object->SetOriginZ(floorBefore + 8.0f);
    const float gapBefore = object->GetOrigin().z - 8.0f - floorBefore;
    Move(object, qenVec3(0.0f, -c.speed, 0.0f), CLIPF_FLOOR | CLIPF_FOLLOWSLOPE);
    const float gapAfter = object->GetOrigin().z - 8.0f - g_nSectors[0].GetZOfFloorPlane(object->GetOrigin());
    if (c.follows) {
      EXPECT_NEAR(gapAfter, gapBefore, 1e-3f);
    } else {
      EXPECT_GT(gapAfter, 16.0f);
    }
  }
}

// A move without slides that its contact tests let through (here the wall's face planes
// are moved out of its way) still stops where its centre crosses a candidate wall's line.
TEST_F(CollisionTest, AOnePassMoveFallsBackToTheWallLines) {
  const qenPlatform::developerQueryFn_t savedQuery = qenPlatform::SetDeveloperQuery([] { return true; });
  const struct {
    const char* name;
    bool facesAside;
    float fraction;
    float travelled;
    bool printed;
  } cases[] = {
      {"faces in place", false, 0.72f, 49.6f * 0.72f, false},
      {"faces out of the way", true, 0.8f, 64.0f, true},
  };
  const std::string line = "Collision failed, but line intersect test passed on wall 0\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildTwoRooms();
    const qenVec3 start(64.0f, -64.0f, 8.0f);
    if (c.facesAside) {
      for (int f = g_nWalls[0].faceStart; f < g_nWalls[0].faceEnd; f++) {
        qenPlane& plane = GetWallFace(static_cast<uint32_t>(f))->plane;
        plane.d += plane.Distance(start) >= 0.0f ? 1000.0f : -1000.0f;
      }
    }
    qenGameTest::Printed().clear();
    qenSkarnObject* object = AddObject(0, start);
    const clipInfo info = Move(object, qenVec3(0.0f, 80.0f, 0.0f), CLIPF_FLOOR | CLIPF_CEILING | CLIPF_NOSLIDE);
    EXPECT_EQ(info.clipResult, CRF_WALL);
    EXPECT_EQ(info.contactWall, 0);
    EXPECT_NEAR(info.fraction, c.fraction, 2e-3f);
    EXPECT_EQ(qenGameTest::WasPrinted(line), c.printed);
    // One pass: the object travels the fraction of the delta clipped once (by k = 0.38 of
    // its part against the wall when there was a contact).
    EXPECT_NEAR(object->GetOrigin().y, -64.0f + c.travelled, 0.2f);
    EXPECT_EQ(object->GetOrigin().x, 64.0f);
    if (c.printed) {
      // The normal runs from the wall's start point to the intercept, level.
      const qenVec2 from = g_nWalls[0].GetLine().start;
      const float dx = info.vInterceptVector.x - from.x, dy = info.vInterceptVector.y - from.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      EXPECT_NEAR(info.vContactNormal.x, dx / length, 2e-3f);  // the fast inverse square root
      EXPECT_NEAR(info.vContactNormal.y, dy / length, 2e-3f);
      EXPECT_EQ(info.vContactNormal.z, 0.0f);
      EXPECT_NEAR(info.vInterceptVector.y, 0.0f, 1e-4f);
    }
  }
  qenPlatform::SetDeveloperQuery(savedQuery);
}

// A start sector with a floor (ceiling) link lets the move pass its floor (ceiling)
// plane: the room across the link takes over.
TEST_F(CollisionTest, LinksDropTheirPlaneTests) {
  const struct {
    const char* name;
    int sector;
    qenVec3 start;
    float dz;
    EnumClipResult result;
    float fraction;
    float endZ;  // a stopped move travels the fraction of its delta clipped once (k = 0.5)
  } cases[] = {
      {"down through the floor link", 0, qenVec3(4.0f, -4.0f, 16.0f), -40.0f, CRF_NOCOLLISION, 1.0f, -24.0f},
      {"up to the unlinked ceiling", 0, qenVec3(4.0f, -4.0f, 16.0f), 80.0f, CRF_CEILING, 0.6f, 40.0f},
      {"down to the unlinked floor", 1, qenVec3(132.0f, -4.0f, -8.0f), -40.0f, CRF_FLOOR, 0.6f, -20.0f},
      {"up through the ceiling link", 1, qenVec3(132.0f, -4.0f, -8.0f), 40.0f, CRF_NOCOLLISION, 1.0f, 32.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenFixtures::BuildLinkPair();
    PrepareLevel();
    ASSERT_TRUE(g_nSectors[0].HasFloorLink());
    ASSERT_FALSE(g_nSectors[0].HasCeilingLink());
    ASSERT_TRUE(g_nSectors[1].HasCeilingLink());
    ASSERT_FALSE(g_nSectors[1].HasFloorLink());
    qenSkarnObject* object = AddObject(c.sector, c.start);
    const clipInfo info =
        Move(object, qenVec3(0.0f, 0.0f, c.dz), CLIPF_FLOOR | CLIPF_CEILING | CLIPF_NOHEIGHT);
    EXPECT_EQ(info.clipResult, c.result);
    EXPECT_NEAR(info.fraction, c.fraction, 1e-5f);
    EXPECT_NEAR(object->GetOrigin().z, c.endZ, 1e-4f);
  }
}

TEST_F(CollisionTest, ThreeOpposingNormalsStopTheMoverDead) {
  // A sharp wedge of two walls over a flat floor: the mover, falling towards its tip,
  // meets both walls and the floor, and the crease of two of them runs into the third.
  qenFixtures::LevelBuilder builder;
  builder.AddSector({{0, 0}, {1024, 0}, {0, 400}}, 0, -8192);
  builder.Commit();
  PrepareLevel();
  const qenVec3 start(49.543457f, -15.8054504f, 7.08374023f);
  qenSkarnObject* object = AddObject(0, start, 0, 8);
  const clipInfo info =
      Move(object, qenVec3(-41.0588379f, -7.63440037f, -22.1960449f), CLIPF_FLOOR | CLIPF_NOHEIGHT);
  EXPECT_EQ(info.clipResult, CRF_WALL);
  EXPECT_LT(info.fraction, 1.0f);
  EXPECT_EQ(object->GetVelocity(), qenVec3());
  EXPECT_EQ(object->GetOrigin(), start);
}

TEST_F(CollisionTest, RandomMoversStayInsideTheRoomsAndRepeatBitForBit) {
  auto run = []() {
    // A closed 3 x 3 grid of rooms of 64 units, one raised floor, one low ceiling, a few
    // blocking sprites, and six movers of different sizes pushed about at random.
    qenFixtures::BuildRoomGrid(3, 3, 512);
    g_nSectors[4].floor.z = -512;
    g_nSectors[2].ceiling.z = -4096;
    PrepareLevel();
    AddObject(1, qenVec3(96.0f, -32.0f, 8.0f), SPRF_BLOCKING, 16);
    AddObject(3, qenVec3(32.0f, -96.0f, 8.0f), SPRF_BLOCKING, 4);
    AddObject(7, qenVec3(96.0f, -160.0f, 8.0f), SPRF_BLOCKING | SPRF_WALL, 8, 0, qenCollisionTest::WIDE_TILE);
    std::vector<qenSkarnObject*> movers;
    const uint8_t clipdists[] = {0, 4, 8, 16, 32, 8};
    for (int i = 0; i < 6; i++) {
      const int sector = (i * 4) % 9;
      const qenVec3 at(static_cast<float>(sector % 3) * 64.0f + 32.0f, -(static_cast<float>(sector / 3) * 64.0f + 20.0f),
                       12.0f);
      movers.push_back(AddObject(sector, at, SPRF_BLOCKING, clipdists[i], i == 5 ? 231 : 0));
    }
    uint32_t seed = 7;
    auto next = [&seed](float range) {
      seed = seed * 1103515245u + 12345u;
      return (static_cast<float>((seed >> 16) & 0x7fff) / 16384.0f - 1.0f) * range;
    };
    std::vector<uint32_t> trace;
    int walls = 0, sectorChanges = 0;
    auto record = [&trace](float f) {
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof(bits));
      trace.push_back(bits);
    };
    for (int tic = 0; tic < 1500; tic++) {
      for (qenSkarnObject* mover : movers) {
        const int sectorBefore = mover->m_pSpriteOwner->sectnum;
        const clipInfo info = Move(mover, qenVec3(next(12.0f), next(12.0f), next(2.0f)));
        const qenVec3& o = mover->GetOrigin();
        if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z) ||
            !FindSectorAtPoint(nullptr, o, false)) {
          ADD_FAILURE() << "tic " << tic << ": mover " << mover->m_pSpriteOwner->index << " at " << o.x << ", "
                        << o.y << ", " << o.z;
          return trace;
        }
        walls += info.clipResult == CRF_WALL;
        sectorChanges += mover->m_pSpriteOwner->sectnum != sectorBefore;
        record(o.x);
        record(o.y);
        record(o.z);
        record(info.fraction);
        trace.push_back(info.clipResult);
        trace.push_back(static_cast<uint32_t>(info.contactWall));
      }
    }
    // The run is worth something only when the movers meet walls and cross rooms.
    EXPECT_GT(walls, 100);
    EXPECT_GT(sectorChanges, 20);
    return trace;
  };
  const std::vector<uint32_t> first = run();
  const std::vector<uint32_t> second = run();
  EXPECT_EQ(first.size(), 1500u * 6u * 6u);
  EXPECT_TRUE(first == second);
}

// The three queries the objects make, on one step between two rooms.
TEST_F(CollisionTest, AStepStopsAMoveBoundsTheRangeAndHidesALowPoint) {
  BuildTwoRooms(-512, -6144);  // the second room: floor 4, ceiling 48
  qenSkarnCollision* collision = Collision();

  // A move into the wall at y = 0 stops short of it instead of passing through.
  qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -64.0f, 8.0f));
  object->SetVelocity(qenVec3(0.0f, 80.0f, 0.0f));
  clipInfo info;
  collision->ClipMove(info, object, CLIPF_FLOOR | CLIPF_CEILING, 0x3001);
  EXPECT_EQ(info.clipResult, CRF_WALL);
  EXPECT_LT(object->GetOrigin().y, 0.0f);

  // The range of a footprint over the step takes the higher floor and the lower ceiling.
  float ceilingZ = 0.0f, ceilingLimit = 0.0f, floorZ = 0.0f, floorLimit = 0.0f;
  collision->GetZRange(object, &g_nSectors[0], qenVec3(127.5f, -64.0f, 8.0f), ceilingZ, ceilingLimit, floorZ, floorLimit,
                  0x3001, 1);
  EXPECT_EQ(floorZ, 0.0f);
  EXPECT_EQ(floorLimit, 4.0f);
  EXPECT_EQ(ceilingZ, 64.0f);
  EXPECT_EQ(ceilingLimit, 48.0f);

  // The step's face hides a point low in the second room from a viewer low in the first
  // (the line crosses the shared wall at 3.5, below the floor of 4); a higher one is seen.
  const qenVec3 viewer(64.0f, -64.0f, 1.0f);
  EXPECT_FALSE(collision->LineOfSight(qenVec3(192.0f, -64.0f, 6.0f), viewer, &g_nSectors[1], &g_nSectors[0], 0));
  EXPECT_TRUE(collision->LineOfSight(qenVec3(192.0f, -64.0f, 30.0f), viewer, &g_nSectors[1], &g_nSectors[0], 0));
}
