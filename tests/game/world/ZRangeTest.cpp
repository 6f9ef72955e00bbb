// The floor and ceiling range: neighbours by footprint, the one-unit margins, sky and
// deep sectors, sprites stood on, links, and the script form's checks.

#include <gtest/gtest.h>

#include "game/world/Collision.h"
#include "tests/game/world/CollisionTestSupport.h"

using namespace qenSkarnLevel;
using qenCollisionTest::CollisionTest;

namespace {

struct range_t {
  float ceiling = 0.0f, ceilingLimit = 0.0f, floor = 0.0f, floorLimit = 0.0f;
};

range_t RangeOf(qenSkarnObject* object, uint32_t spriteMask = 0xffffffffu) {
  range_t r;
  Collision()->GetZRange(object, &g_nSectors[static_cast<uint32_t>(object->m_pSpriteOwner->sectnum)],
                         object->GetOrigin(), r.ceiling, r.ceilingLimit, r.floor, r.floorLimit, 0x3001,
                         spriteMask);
  return r;
}

}  // namespace

TEST_F(CollisionTest, NeighboursCountByFootprintAndMargins) {
  // Room 0 (floor 0, ceiling 64) beside room 1 whose floor and ceiling vary; the mover's
  // origin is 8 above room 0's floor. Footprint radius: 4 for clipdist 8, 10.4 for a
  // player type. A neighbour's floor counts when it is at least 1 below the origin and
  // below the step the clip move lets the mover walk up (a quarter of its bottom extent
  // below the origin): 6 for the mover 16 tall, 7.5 for one 4 tall.
  const struct {
    const char* name;
    int32_t floorZ, ceilingZ;
    uint16_t floorStat;
    float fromWall;
    uint16_t type;
    float floorLimit, ceilingLimit;
    uint8_t yrepeat = 16;
  } cases[] = {
      {"ledge within reach", -512, -6144, 0, 3.0f, 0, 4.0f, 48.0f},
      {"out of reach", -512, -6144, 0, 7.0f, 0, 0.0f, 64.0f},
      {"player reaches 6.4 further", -512, -6144, 0, 7.0f, 231, 4.0f, 48.0f},
      {"a step under the clip move's counts", -767, -8192, 0, 3.0f, 0, 767.0f / 128.0f, 64.0f},
      {"a step the clip move stops at does not", -768, -8192, 0, 3.0f, 0, 0.0f, 64.0f},
      {"nor for a player reaching further", -768, -8192, 0, 7.0f, 231, 0.0f, 64.0f},
      {"floor one below the origin counts", -896, -8192, 0, 3.0f, 0, 7.0f, 64.0f, 4},
      {"floor less than one below does not", -928, -8192, 0, 3.0f, 0, 0.0f, 64.0f, 4},
      {"sky never limits", -512, -8192, SF_PARALLAX, 3.0f, 0, 0.0f, 64.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenFixtures::BuildRoomRow(1024, {{0, -8192}, {c.floorZ, c.ceilingZ}});
    g_nSectors[1].floor.cstat = c.floorStat;
    PrepareLevel();
    qenSkarnObject* object = AddObject(0, qenVec3(128.0f - c.fromWall, -64.0f, 8.0f), 0, 8, c.type);
    object->m_pSpriteOwner->yrepeat = c.yrepeat;
    const range_t r = RangeOf(object);
    EXPECT_EQ(r.floor, 0.0f);
    EXPECT_EQ(r.ceiling, 64.0f);
    EXPECT_EQ(r.floorLimit, c.floorLimit);
    EXPECT_EQ(r.ceilingLimit, c.ceilingLimit);
  }
}

TEST_F(CollisionTest, AClipMoveNamesTheSectorThatLimitedTheRange) {
  qenFixtures::BuildRoomRow(1024, {{0, -8192}, {-512, -8192}});
  PrepareLevel();
  qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -64.0f, 8.0f), 0, 8);
  EXPECT_EQ(Move(object, qenVec3(1.0f, 0.0f, 0.0f)).contactSector, -1);
  object->SetOriginXY(120.0f, object->GetOrigin().y);
  EXPECT_EQ(Move(object, qenVec3(5.0f, 0.0f, 0.0f)).contactSector, 1);
  EXPECT_EQ(object->m_fFloorHeight, 4.0f);
}

TEST_F(CollisionTest, DeepSectorsLowerTheFloorUnlessUnderwater) {
  for (bool underwater : {false, true}) {
    SCOPED_TRACE(underwater);
    qenFixtures::BuildRoomRow(1024, {{0, -8192}});
    g_nXSectors.SetLength(2);
    g_nXSectors[1] = xsector_s{};
    g_nXSectors[1].depth = 2;
    g_nXSectors[1].bUnderwater = underwater;
    g_nSectors[0].extra = 1;
    PrepareLevel();
    qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -64.0f, 8.0f), 0, 8);
    const range_t r = RangeOf(object);
    EXPECT_EQ(r.floor, underwater ? 0.0f : -16.0f);
    EXPECT_EQ(r.floorLimit, r.floor);
  }
}

TEST_F(CollisionTest, SpritesAreStoodOnAndUnderByKind) {
  const struct {
    const char* name;
    uint16_t cstat;
    int16_t picnum;
    float spriteZ, moverZ;
    bool stands;
    float floorLimit;
  } cases[] = {
      // A face sprite reaching 8 above its origin, its top at the mover's origin.
      {"face sprite top at the origin", SPRF_BLOCKING, qenCollisionTest::MOVER_TILE, 0.0f, 8.0f, true, 8.0f},
      {"face sprite top above the origin", SPRF_BLOCKING, qenCollisionTest::MOVER_TILE, 1.0f, 8.0f, false, 0.0f},
      // A plate at 4, seen from above.
      {"floor sprite", SPRF_FLOOR, qenCollisionTest::WIDE_TILE, 4.0f, 20.0f, true, 4.0f},
      {"one-sided floor sprite from its face", SPRF_FLOOR | SPRF_ONESIDED, qenCollisionTest::WIDE_TILE, 4.0f, 20.0f,
       true, 4.0f},
      {"one-sided floor sprite from its back", SPRF_FLOOR | SPRF_ONESIDED | SPRF_FLIPY, qenCollisionTest::WIDE_TILE,
       4.0f, 20.0f, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenFixtures::BuildRoomRow(1024, {{0, -8192}});
    PrepareLevel();
    qenSkarnObject* sprite = AddObject(0, qenVec3(64.0f, -64.0f, c.spriteZ), c.cstat, 8, 0, c.picnum);
    qenSkarnObject* mover = AddObject(0, qenVec3(64.0f, -64.0f, c.moverZ), 0, 8);
    const range_t r = RangeOf(mover);
    EXPECT_EQ(r.floorLimit, c.floorLimit);
    EXPECT_EQ(Collision()->m_pSteppedObject, c.stands ? sprite : nullptr);
    if ((c.cstat & SPRF_FLOOR) && c.stands) {
      EXPECT_EQ(r.floor, 4.0f);
    }
  }
}

TEST_F(CollisionTest, StandingOnAWallSpriteNeedsRoomForTheMoversHeight) {
  // The mover is 16 tall. In a room from -100 to -40 a wall sprite topping out at -50
  // leaves only 10 above it: no place to stand, however low the ceiling lies in
  // absolute terms.
  const struct {
    int32_t floorZ, ceilingZ;
    float spriteZ, moverZ, floorLimit;
  } cases[] = {{0, -8192, -6.0f, 8.0f, 2.0f}, {12800, 5120, -58.0f, -48.0f, -100.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.floorZ);
    qenFixtures::BuildRoomRow(1024, {{c.floorZ, c.ceilingZ}});
    PrepareLevel();
    AddObject(0, qenVec3(64.0f, -64.0f, c.spriteZ), SPRF_WALL, 8, 0, qenCollisionTest::WIDE_TILE);
    qenSkarnObject* mover = AddObject(0, qenVec3(64.0f, -64.0f, c.moverZ), 0, 8);
    EXPECT_EQ(RangeOf(mover).floorLimit, c.floorLimit);
  }
}

TEST_F(CollisionTest, FloorsThroughALinkAreTakenAsTheyCome) {
  // Room 0 (floor 8) links its floor to room 1 (floor -32). The far marker's height
  // decides the shift; at 5120 below the near one the linked floor meets room 0's own
  // floor exactly and stays 8.
  const struct {
    int32_t targetZ;
    float floor;
  } cases[] = {{-2048, -40.0f}, {4096, 8.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targetZ);
    qenFixtures::BuildLinkPair();
    g_nSectors[0].floor.z = -1024;
    g_nSprites[0]->z = -1024;
    g_nSprites[1]->z = c.targetZ;
    PrepareLevel();
    ASSERT_TRUE(g_nSectors[0].HasFloorLink());
    qenSkarnObject* object = AddObject(0, qenVec3(4.0f, -4.0f, 16.0f), 0, 0);
    const range_t r = RangeOf(object);
    EXPECT_EQ(r.floor, c.floor);
    EXPECT_EQ(r.floorLimit, c.floor);
  }
}

TEST_F(CollisionTest, TheScriptFormRefusesSectorsOutsideTheLevel) {
  qenFixtures::BuildRoomRow(1024, {{0, -8192}});
  PrepareLevel();
  qenSkarnObject* object = AddObject(0, qenVec3(64.0f, -64.0f, 8.0f), 0, 8);
  for (int sector : {-1, 1, 5000}) {
    SCOPED_TRACE(sector);
    float out[4] = {11.0f, 12.0f, 13.0f, 14.0f};
    Collision()->GetZRangeInSector(object, sector, object->GetOrigin(), out[0], out[1], out[2], out[3]);
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[3], 14.0f);
  }
  EXPECT_NE(Warnings().find("qenSkarnCollision::GetZRangeInSector: sector 5000 is outside the level"),
            std::string::npos);
  float out[4] = {};
  Collision()->GetZRangeInSector(object, 0, object->GetOrigin(), out[0], out[1], out[2], out[3]);
  EXPECT_EQ(out[1], 64.0f);
  EXPECT_EQ(out[3], 0.0f);
}
