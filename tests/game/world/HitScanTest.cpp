// The hit scan: the sector flood, planes, walls by their rules and faces, masked walls
// and transparent sprite pixels from hand-computed tables, the three sprite kinds, the
// script forms and their checks.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/resources/ArtTiles.h"
#include "game/world/Collision.h"
#include "tests/game/world/CollisionTestSupport.h"

using namespace qenSkarnLevel;
using qenCollisionTest::CollisionTest;

namespace {

constexpr int GLASS_TILE = 10;
constexpr int CARD_TILE = 11;

class HitScanTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    qenCollisionTest::Tiles()[GLASS_TILE] = {16, 16};
    LoadTiles();
  }

  // Tile picnum (loaded with the table's others), its pixels opaque except those listed
  // as (row, column).
  void MakeTile(int picnum, uint16_t width, uint16_t height, const std::vector<std::pair<int, int>>& clear,
                int8_t xOffset = 0, int8_t yOffset = 0) {
    qenFixtures::testTile_t tile{width, height, xOffset, yOffset, std::string(size_t{width} * height, '\1')};
    for (const auto& [row, column] : clear) {
      tile.pixels[static_cast<size_t>(column) * height + static_cast<size_t>(row)] = static_cast<char>(255);
    }
    qenCollisionTest::Tiles()[picnum] = tile;
    LoadTiles();
  }

  // Two rooms of 128 along x (floors 0, ceilings 64); wall 1 of room 0 is the portal.
  static void BuildTwoRooms() {
    qenFixtures::BuildRoomRow(1024, {{0, -8192}, {0, -8192}});
    PrepareLevel();
  }

  static clipInfo Trace(const qenVec3& start, const qenVec3& end, bool masked = false, uint32_t wallMask = 0xffffffffu,
                        int sector = 0) {
    clipInfo info;
    Collision()->HitScan(info, start, end, &g_nSectors[static_cast<uint32_t>(sector)], masked, wallMask, 0xffffffffu);
    return info;
  }
};

}  // namespace

TEST_F(HitScanTest, FloodsThroughOpeningsAndStopsAtTheFirstWallFloorOrCeiling) {
  BuildTwoRooms();
  clipInfo info = Trace(qenVec3(64, -64, 8), qenVec3(300, -64, 8), false, 0);
  EXPECT_EQ(info.clipResult, CRF_WALL);
  EXPECT_EQ(info.contactWall, 5);
  EXPECT_EQ(info.contactSector, 1);
  EXPECT_FLOAT_EQ(info.fraction, 192.0f / 236.0f);
  EXPECT_FLOAT_EQ(info.vInterceptVector.x, 256.0f);

  info = Trace(qenVec3(64, -64, 8), qenVec3(192, -64, -8));
  EXPECT_EQ(info.clipResult, CRF_FLOOR);
  EXPECT_EQ(info.contactSector, 1);
  EXPECT_EQ(info.vContactNormal, qenVec3(0, 0, 1));
  g_nSectors[0].ceiling.cstat |= SF_PARALLAX;
  info = Trace(qenVec3(64, -64, 8), qenVec3(64, -64, 80));
  EXPECT_EQ(info.clipResult, CRF_CEILING);

  // A miss: fraction 1, nothing hit, yet the last sector walked is named.
  info = Trace(qenVec3(64, -64, 8), qenVec3(160, -64, 8));
  EXPECT_EQ(info.clipResult, CRF_NOCOLLISION);
  EXPECT_EQ(info.fraction, 1.0f);
  EXPECT_EQ(info.contactSector, 1);
  EXPECT_EQ(info.contactWall, -1);
}

TEST_F(HitScanTest, WallMaskBitsBlockUnlessTheOpeningOfANonBlockingWallIsCrossed) {
  const struct {
    uint16_t cstat;
    uint32_t wallMask;
    int contactWall;
  } cases[] = {{0, 0xffffffffu, 5}, {WF_HITSCAN, WF_HITSCAN, 5}, {WF_HITSCAN | WF_BLOCKING, WF_HITSCAN, 1},
               {WF_HITSCAN | WF_BLOCKING, 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cstat);
    BuildTwoRooms();
    g_nWalls[1].cstat = c.cstat;
    const clipInfo info = Trace(qenVec3(64, -64, 8), qenVec3(300, -64, 8), false, c.wallMask);
    EXPECT_EQ(info.contactWall, c.contactWall);
    if (c.contactWall == 1) {
      ASSERT_NE(info.pContactFace, nullptr);
      EXPECT_EQ(info.pContactFace->kind, wallFace_s::KIND_MIDDLE);
    }
  }
}

TEST_F(HitScanTest, MaskedWallRowsAndColumnsFollowPanningFlipsAndOrigin) {
  // The portal of room 0 (from (128, 0) to (128, -128), repeats 8) seen at P; ceilings
  // at 64, floors at 0. Each case's pixel is worked out by hand: row from the height
  // below the reference and the y panning, column from the distance along the wall and
  // the x panning, both wrapped by the tile's size.
  const struct {
    const char* name;
    uint16_t cstat;
    uint8_t xpanning, ypanning;
    uint16_t width;
    float y, z;
    int row, column;
  } cases[] = {
      {"plain", 0, 0, 0, 16, -64, 8, 12, 0},                    // dz 28: row 28 & 15; column 32 & 15
      {"along the wall", 0, 0, 0, 16, -40, 8, 12, 4},           // d 40: column 20 & 15
      {"flipped in x", WF_FLIPX, 0, 0, 16, -40, 8, 12, 12},     // d 88 from the end: column 44 & 15
      {"bottom origin", WF_BOTTOMORG, 0, 0, 16, -64, 8, 4, 0},  // dz 4 from the floor
      {"flipped in y", WF_FLIPY, 0, 0, 16, -64, 8, 4, 0},       // row -28 & 15
      {"y panning", 0, 0, 64, 16, -64, 8, 0, 0},                // 4 + 28
      {"x panning", 0, 3, 0, 16, -64, 8, 12, 3},
      {"width 12", 0, 0, 0, 12, -64, 8, 12, 8},                 // 32 % 12
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildTwoRooms();
    wall_s& wall = g_nWalls[1];
    wall.cstat = static_cast<uint16_t>(WF_MASKED | c.cstat);
    wall.overpicnum = GLASS_TILE;
    wall.xpanning = c.xpanning;
    wall.ypanning = c.ypanning;
    Trace(qenVec3(64, -64, 8), qenVec3(100, -64, 8), true);  // sets the masked flag
    const qenVec3 p(128.0f, c.y, c.z);
    MakeTile(GLASS_TILE, c.width, 16, {{c.row, c.column}});
    EXPECT_TRUE(Collision()->HitMaskedWall(wall, p));
    MakeTile(GLASS_TILE, c.width, 16, {{c.row, (c.column + 1) % c.width}});
    EXPECT_FALSE(Collision()->HitMaskedWall(wall, p));
  }
}

TEST_F(HitScanTest, MaskedTracingSeesThroughTransparentColumnsOnly) {
  // A glass portal whose picture is clear in columns 0 to 7.
  std::vector<std::pair<int, int>> clear;
  for (int row = 0; row < 16; row++) {
    for (int column = 0; column < 8; column++) {
      clear.push_back({row, column});
    }
  }
  const struct {
    bool masked;
    float y;
    int contactWall;
  } cases[] = {{true, -64.0f, 5}, {true, -24.0f, 1}, {false, -64.0f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    BuildTwoRooms();
    MakeTile(GLASS_TILE, 16, 16, clear);
    g_nWalls[1].cstat = WF_MASKED | WF_BLOCKING;
    g_nWalls[1].overpicnum = GLASS_TILE;
    // Across the portal at P.y = c.y, on to room 1's far wall.
    const clipInfo info = Trace(qenVec3(64, c.y, 8), qenVec3(300, c.y, 8), c.masked, WF_MASKED);
    EXPECT_EQ(info.contactWall, c.contactWall);
  }
}

TEST_F(HitScanTest, AMaskedWallAsLongAsTheMapAllowsFindsItsColumn) {
  // Rooms of 2^27 along x: the portal runs from (2^24, 0) to (2^24, -2^24) in world units,
  // its repeat 255. Crossed halfway, the column is 2^22 * 255 * 8 / 2^23 = 1020, 12 of 16:
  // the product before the division is 2^33.
  const struct {
    int clearColumn;
    int contactWall;
  } cases[] = {{12, -1}, {11, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clearColumn);
    qenFixtures::BuildRoomRow(1 << 27, {{0, -8192}, {0, -8192}});
    PrepareLevel();
    std::vector<std::pair<int, int>> clear;
    for (int row = 0; row < 16; row++) {
      clear.push_back({row, c.clearColumn});
    }
    MakeTile(GLASS_TILE, 16, 16, clear);
    wall_s& wall = g_nWalls[1];
    wall.cstat = WF_MASKED | WF_BLOCKING;
    wall.overpicnum = GLASS_TILE;
    wall.xrepeat = 255;
    constexpr float X = 16777216.0f, Y = -8388608.0f;
    const clipInfo info = Trace(qenVec3(X - 64.0f, Y, 8), qenVec3(X + 64.0f, Y, 8), true, WF_MASKED);
    EXPECT_EQ(info.contactWall, c.contactWall);
  }
}

TEST_F(HitScanTest, AWallShorterThanTwoUnitsIsNotSeenThrough) {
  for (int32_t size : {8, 64}) {
    SCOPED_TRACE(size);
    qenFixtures::BuildRoomRow(size, {{0, -8192}, {0, -8192}});
    PrepareLevel();
    MakeTile(GLASS_TILE, 1, 1, {{0, 0}});
    wall_s& wall = g_nWalls[1];
    wall.cstat = WF_MASKED;
    wall.overpicnum = GLASS_TILE;
    Trace(qenVec3(0.5f, -0.5f, 8), qenVec3(0.6f, -0.5f, 8), true);
    const qenVec3 p(XYToQen(size), -XYToQen(size) / 2.0f, 8.0f);
    EXPECT_EQ(Collision()->HitMaskedWall(wall, p), size == 64);
  }
}

TEST_F(HitScanTest, SpritePixelsFromHandWorkedRowsAndColumns) {
  // A 16 x 32 tile at yrepeat 16 (2048 map units tall) and xrepeat 64, centred on the
  // sprite's z at 0 with or without the alignment bit, as its extents place it; P lies
  // `distance` from E2 at height z.
  const struct {
    const char* name;
    uint16_t cstat;
    int8_t xOffset, yOffset;
    float z, distance;
    int row, column;
  } cases[] = {
      {"plain", 0, 0, 0, 4.0f, 2.0f, 8, 1},               // rise 1024 + 512: 32 - 24; o = -1
      {"below the middle", 0, 0, 0, -4.0f, 2.0f, 24, 1},  // rise 1024 - 512
      {"further along", 0, 0, 0, 4.0f, 5.0f, 8, 2},       // o = trunc(-2.5)
      {"origin aligned", SPRF_ORIGINALIGN, 0, 0, 4.0f, 2.0f, 8, 1},
      {"flipped in y", SPRF_FLIPY, 0, 0, 4.0f, 2.0f, 24, 1},
      {"flipped in x", SPRF_FLIPX, 0, 0, 4.0f, 2.0f, 8, 14},
      {"x offset", 0, 3, 0, 4.0f, 5.0f, 8, 5},
      {"y offset", 0, 0, 2, 4.0f, 2.0f, 10, 1},  // bottom 128 higher
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sprite_s sprite{};
    sprite.picnum = CARD_TILE;
    sprite.cstat = c.cstat;
    sprite.xrepeat = 64;
    sprite.yrepeat = 16;
    const qenVec2 e2(0.0f, 0.0f);
    const qenVec3 p(c.distance, 0.0f, c.z);
    MakeTile(CARD_TILE, 16, 32, {{c.row, c.column}}, c.xOffset, c.yOffset);
    EXPECT_TRUE(Collision()->IsSpritePixelTransparent(e2, sprite, p));
    MakeTile(CARD_TILE, 16, 32, {{c.row, (c.column + 1) % 16}}, c.xOffset, c.yOffset);
    EXPECT_FALSE(Collision()->IsSpritePixelTransparent(e2, sprite, p));
  }
  // Without size there is no pixel: not transparent.
  MakeTile(CARD_TILE, 16, 32, {{24, 1}});
  for (auto [xrepeat, yrepeat] : {std::pair<uint8_t, uint8_t>{0, 16}, {64, 0}}) {
    sprite_s sprite{};
    sprite.picnum = CARD_TILE;
    sprite.xrepeat = xrepeat;
    sprite.yrepeat = yrepeat;
    EXPECT_FALSE(Collision()->IsSpritePixelTransparent(qenVec2(), sprite, qenVec3(2.0f, 0.0f, 4.0f)));
  }
}

TEST_F(HitScanTest, SpritesOfTheThreeKinds) {
  BuildTwoRooms();
  // A face card 8 wide and 16 tall at (64, -32), facing whoever shoots.
  qenSkarnObject* card = AddObject(0, qenVec3(64, -32, 8), SPRF_HITSCAN, 8, 0, qenCollisionTest::WIDE_TILE);
  clipInfo info = Trace(qenVec3(64, -64, 8), qenVec3(64, 10, 8));
  EXPECT_EQ(info.clipResult, CRF_OBJECT);
  EXPECT_EQ(info.pContactObject, card);
  EXPECT_FLOAT_EQ(info.vInterceptVector.y, -32.0f);

  // With masked tracing a transparent pixel lets the trace on to the wall behind.
  MakeTile(qenCollisionTest::WIDE_TILE, 256, 32, {});
  {
    std::vector<std::pair<int, int>> all;
    for (int r = 0; r < 32; r++) {
      for (int col = 0; col < 256; col++) {
        all.push_back({r, col});
      }
    }
    MakeTile(qenCollisionTest::WIDE_TILE, 256, 32, all);
  }
  // (Its pixel rows count up from the sprite's z: at 10, row 28 of 32.)
  info = Trace(qenVec3(64, -64, 10), qenVec3(64, 10, 10), true);
  EXPECT_EQ(info.clipResult, CRF_WALL);
  EXPECT_EQ(info.contactWall, 0);

  // Never hit with cstat 0, whatever the mask.
  card->m_pSpriteOwner->cstat = 0;
  EXPECT_EQ(Trace(qenVec3(64, -64, 8), qenVec3(64, 10, 8)).clipResult, CRF_WALL);

  // A wall sprite is met one unit in front of its plane; a one-sided one not from behind.
  card->m_pSpriteOwner->cstat = SPRF_WALL | SPRF_HITSCAN;
  info = Trace(qenVec3(64, -10, 8), qenVec3(64, -60, 8));
  EXPECT_EQ(info.pContactObject, card);
  EXPECT_NEAR(info.vInterceptVector.y, -31.0f, 1e-4f);
  EXPECT_EQ(Trace(qenVec3(64, -64, 8), qenVec3(64, -10, 8)).pContactObject, card);
  card->m_pSpriteOwner->cstat = SPRF_WALL | SPRF_HITSCAN | SPRF_ONESIDED;
  EXPECT_EQ(Trace(qenVec3(64, -64, 8), qenVec3(64, -10, 8)).pContactObject, nullptr);

  // A floor plate at z 4: from above downwards, from below upwards, never sideways.
  card->m_pSpriteOwner->cstat = SPRF_FLOOR | SPRF_HITSCAN;
  card->SetOriginZ(4.0f);
  EXPECT_EQ(Trace(qenVec3(64, -32, 20), qenVec3(64, -32, 1)).vContactNormal, qenVec3(0, 0, 1));
  EXPECT_EQ(Trace(qenVec3(64, -32, 1), qenVec3(64, -32, 20)).vContactNormal, qenVec3(0, 0, -1));
  EXPECT_EQ(Trace(qenVec3(40, -32, 4), qenVec3(90, -32, 4)).pContactObject, nullptr);
}

TEST_F(HitScanTest, ScriptFormsCheckTheirSectorAndObject) {
  BuildTwoRooms();
  clipInfo info;
  EXPECT_FALSE(Collision()->HitScanFromSector(info, qenVec3(64, -64, 8), qenVec3(300, -64, 8), 2, false));
  EXPECT_NE(Warnings().find("qenSkarnCollision::HitScanFromSector: sector 2 is outside the level"), std::string::npos);
  EXPECT_TRUE(Collision()->HitScanFromSector(info, qenVec3(64, -64, 8), qenVec3(300, -64, 8), 0, false));
  EXPECT_FALSE(Collision()->HitScanFromObject(info, nullptr, qenVec3(64, -64, 8), qenVec3(300, -64, 8), false));
  EXPECT_NE(Warnings().find("qenSkarnCollision::HitScanFromObject: no object"), std::string::npos);

  // The shooter's own sprite is never hit and keeps its cstat.
  qenSkarnObject* shooter = AddObject(0, qenVec3(64, -64, 8), SPRF_BLOCKING | SPRF_HITSCAN, 8);
  EXPECT_TRUE(Collision()->HitScanFromObject(info, shooter, qenVec3(64, -80, 8), qenVec3(64, 10, 8), false));
  EXPECT_EQ(info.clipResult, CRF_WALL);
  EXPECT_EQ(shooter->m_pSpriteOwner->cstat, SPRF_BLOCKING | SPRF_HITSCAN);
}
