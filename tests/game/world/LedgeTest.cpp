// Walking into a ledge: a body steps up only as high as its clip move lets it walk, for a
// player's body driven by its commands and for a monster's moved by the object pass; a
// lift still carries a body up to a ledge it cannot step onto, and stairs are climbed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

using qenPlayerTest::PlayerBodyTest;

// Map units per world unit, across and up.
constexpr int32_t MAP_XY = 8;
constexpr int32_t MAP_Z = 128;
// The room a body starts in is 256 world units square; the ledge's room lies east of it.
constexpr int32_t ROOM = 256 * MAP_XY;
constexpr int32_t CEILING = -512 * MAP_Z;
constexpr int TICS_PER_SECOND = 60;

enum class ledgeEnd_e { ON_IT, STOPPED, ELSEWHERE };

const char* Name(ledgeEnd_e end) {
  return end == ledgeEnd_e::ON_IT ? "on it" : end == ledgeEnd_e::STOPPED ? "stopped" : "elsewhere";
}

class LedgeTest : public PlayerBodyTest {
 protected:
  static constexpr int DUDE_TYPE = 201;
  static constexpr int SAMPLE_TILE = 302;  // 32 high: a body 64 tall, as the sample's player

  void SetUp() override {
    PlayerBodyTest::SetUp();
    AddTile(0, 64, 64);  // the walls' picture
    AddTile(SAMPLE_TILE, 32, 32);
    LoadActors(std::string(PLAYER_ACTOR) + "Actor 201 { actor.hasgravity 1 actor.dragHeight 32 }\n");
  }

  // A room at floor 0 and east of it a room whose floor is `height` world units higher.
  static void BuildLedge(float height) {
    qenFixtures::LevelBuilder builder;
    builder.AddSector(qenFixtures::SquareLoop(0, 0, ROOM), 0, CEILING);
    builder.AddSector(qenFixtures::SquareLoop(ROOM, 0, ROOM), static_cast<int32_t>(-height * MAP_Z), CEILING);
    builder.Commit();
    qenSkarnLevel::PrepareLevel();
  }

  // A monster standing on the floor at map (x, y), facing east.
  static qenSkarnObject* SpawnDude(int sector, int32_t x, int32_t y, int picnum) {
    sprite_s* sprite = qenFixtures::AddXSprite(sector, x, y, 0, DUDE_TYPE, STAT_DUDE);
    sprite->picnum = static_cast<int16_t>(picnum);
    sprite->cstat |= SPRF_BLOCKING;
    qenSkarnObject* dude = sprite->object;
    dude->Init(sprite, nullptr);
    float top = 0.0f, bottom = 0.0f;
    sprite->GetExtents(top, bottom);
    dude->SetOriginZ(ZToQen(qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)].floor.z) - bottom);
    return dude;
  }

  // One tic of walking east: the player's forward key, or a monster's velocity set anew
  // before the object pass as its AI would.
  void WalkTic(qenSkarnObject* body, bool player) {
    if (player) {
      Tic(B(INPUT_ACTION_FORWARD));
    } else {
      body->SetVelocityXY(1.0f, 0.0f);
      PlayTic();
    }
  }

  static float Bottom(const qenSkarnObject* body) {
    float top = 0.0f, bottom = 0.0f;
    body->m_pSpriteOwner->GetExtents(top, bottom);
    return body->GetOrigin().z + bottom;
  }

  // Walks the body east for a second from 32 world units before a ledge `height` world
  // units high; how it ends, where its bottom ends and the most it rose in one tic.
  ledgeEnd_e WalkIntoLedge(float height, bool player, int tile, float& bottomOut, float& riseOut) {
    BuildLedge(height);
    qenSkarnObject* body = nullptr;
    if (player) {
      // The postures' sequences set the tile each tic: a standing tile twice as high makes
      // a body 64 tall, as the sample's player.
      if (tile == SAMPLE_TILE) {
        AddTile(STAND_TILE, 32, 32);
      }
      body = Spawn(0, ROOM - 32 * MAP_XY, ROOM / 2);
    } else {
      body = SpawnDude(0, ROOM - 32 * MAP_XY, ROOM / 2, tile);
    }
    riseOut = 0.0f;
    for (int tic = 0; tic < TICS_PER_SECOND; tic++) {
      const float before = Bottom(body);
      WalkTic(body, player);
      riseOut = std::max(riseOut, Bottom(body) - before);
    }
    bottomOut = Bottom(body);
    if (tile == SAMPLE_TILE) {
      AddTile(STAND_TILE, 32, 16);
    }
    const int sector = body->m_pSpriteOwner->sectnum;
    if (sector == 1 && bottomOut == height) {
      return ledgeEnd_e::ON_IT;
    }
    if (sector == 0 && bottomOut == 0.0f) {
      return ledgeEnd_e::STOPPED;
    }
    return ledgeEnd_e::ELSEWHERE;
  }
};

TEST_F(LedgeTest, ABodyStepsOntoALedgeOnlyAsHighAsItCanWalk) {
  // A body 32 tall (bottom extent 16) walks onto a step below 12, one 64 tall (the sample's
  // player, bottom extent 32) onto a step below 24: three quarters of the bottom extent.
  // Before, a player's body stood on anything up to its bottom extent less 1.
  const float under12 = 12.0f - 1.0f / 128.0f;  // one map unit below
  const float under24 = 24.0f - 1.0f / 128.0f;
  const struct {
    int tile;
    float bound;
    std::vector<float> heights;
  } bodies[] = {{STAND_TILE, 12.0f, {4, 8, 11, under12, 12, 13, 14, 15, 16, 24, 32, 64, 256}},
                {SAMPLE_TILE, 24.0f, {8, 16, 23, under24, 24, 25, 31, 32, 64}}};
  for (const auto& kind : bodies) {
    for (const bool player : {true, false}) {
      for (const float height : kind.heights) {
        SCOPED_TRACE(testing::Message() << (player ? "player" : "monster") << " body of "
                                        << (kind.tile == STAND_TILE ? 32 : 64) << " into a ledge of " << height);
        float bottom = 0.0f, rise = 0.0f;
        const ledgeEnd_e end = WalkIntoLedge(height, player, kind.tile, bottom, rise);
        const ledgeEnd_e expected = height < kind.bound ? ledgeEnd_e::ON_IT : ledgeEnd_e::STOPPED;
        EXPECT_STREQ(Name(end), Name(expected)) << "bottom at " << bottom;
        EXPECT_LT(rise, kind.bound) << "the most it rose in one tic";
      }
    }
  }
}

TEST_F(LedgeTest, ALiftCarriesABodyUpToALedgeItCannotStepOnto) {
  // A corridor, a lift 64 deep and a room 48 higher beyond it; the lift rises to the room's
  // floor over two seconds when switched on.
  constexpr int32_t LIFT = 64 * MAP_XY;
  constexpr float UPPER = 48.0f;
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, ROOM), 0, CEILING);
  builder.AddSector({{ROOM, 0}, {ROOM + LIFT, 0}, {ROOM + LIFT, ROOM}, {ROOM, ROOM}}, 0, CEILING, 600);
  builder.AddSector({{ROOM + LIFT, 0}, {2 * ROOM + LIFT, 0}, {2 * ROOM + LIFT, ROOM}, {ROOM + LIFT, ROOM}},
                    static_cast<int32_t>(-UPPER * MAP_Z), CEILING);
  builder.Commit();
  xsector_s& lift = qenFixtures::AttachXSector(1);
  lift.offFloorZ = 0;
  lift.onFloorZ = static_cast<int32_t>(-UPPER * MAP_Z);
  lift.offToOn.busyTime = 10;
  lift.offToOn.waveType = 1;
  qenSkarnLevel::PrepareLevel();
  sector_s& liftSector = qenSkarnLevel::g_nSectors[1];

  // From the corridor onto the lift and against the room's edge: held there.
  qenSkarnObject* body = Spawn(0, ROOM - 32 * MAP_XY, ROOM / 2);
  for (int tic = 0; tic < TICS_PER_SECOND; tic++) {
    Tic(B(INPUT_ACTION_FORWARD));
  }
  ASSERT_EQ(body->m_pSpriteOwner->sectnum, 1);
  ASSERT_EQ(Bottom(body), 0.0f);

  // Pressing on while the lift rises: the body rides it and steps off once the room's floor
  // is less than 12 above the lift's.
  OperateSector(&liftSector, EV_CMD_ON);
  float stepped = -1.0f;
  for (int tic = 0; tic < 3 * TICS_PER_SECOND && body->m_pSpriteOwner->sectnum == 1; tic++) {
    SCOPED_TRACE(tic);
    Tic(B(INPUT_ACTION_FORWARD));
    const float liftFloor = ZToQen(liftSector.floor.z);
    EXPECT_GE(Bottom(body), liftFloor);
    EXPECT_LT(Bottom(body) - liftFloor, 12.0f) << "above the lift by no more than a step";
    if (Bottom(body) == UPPER && stepped < 0.0f) {
      stepped = liftFloor;
    }
  }
  EXPECT_EQ(body->m_pSpriteOwner->sectnum, 2);
  EXPECT_EQ(Bottom(body), UPPER);
  EXPECT_GT(stepped, UPPER - 12.0f) << "stepped off at lift height " << stepped;
}

TEST_F(LedgeTest, StairsOfStepsUnderTheBoundAreClimbed) {
  // Steps 16 deep, each `rise` above the last, from a room at floor 0; the body starts 32
  // before the first step and walks east for two seconds.
  for (const float rise : {4.0f, 8.0f, 11.0f}) {
    for (const bool player : {true, false}) {
      SCOPED_TRACE(testing::Message() << (player ? "player" : "monster") << " on steps of " << rise);
      constexpr int STEPS = 5;
      constexpr int32_t DEPTH = 16 * MAP_XY;
      qenFixtures::LevelBuilder builder;
      builder.AddSector(qenFixtures::SquareLoop(0, 0, ROOM), 0, CEILING);
      for (int n = 1; n <= STEPS; n++) {
        const int32_t x0 = ROOM + (n - 1) * DEPTH;
        const int32_t x1 = n == STEPS ? x0 + ROOM : x0 + DEPTH;
        builder.AddSector({{x0, 0}, {x1, 0}, {x1, ROOM}, {x0, ROOM}}, static_cast<int32_t>(-rise * n * MAP_Z),
                          CEILING);
      }
      builder.Commit();
      qenSkarnLevel::PrepareLevel();
      qenSkarnObject* body = player ? Spawn(0, ROOM - 32 * MAP_XY, ROOM / 2)
                                    : SpawnDude(0, ROOM - 32 * MAP_XY, ROOM / 2, STAND_TILE);
      float most = 0.0f;
      for (int tic = 0; tic < 2 * TICS_PER_SECOND; tic++) {
        const float before = Bottom(body);
        WalkTic(body, player);
        most = std::max(most, Bottom(body) - before);
      }
      EXPECT_EQ(body->m_pSpriteOwner->sectnum, STEPS);
      EXPECT_EQ(Bottom(body), rise * STEPS);
      EXPECT_EQ(most, rise) << "one step at a time";
    }
  }
}

}  // namespace
