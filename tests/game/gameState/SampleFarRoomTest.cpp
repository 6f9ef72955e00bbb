// The sample level's far room met as its README says: W east to the door, E, W on along the
// corridor onto the lift, let go there, and stand at the lift's top: the far room's three
// monsters, which wait deep in the room, come to the player there, the two melee ones into
// reach of their blows and the one that shoots into sight, where the player can fight them
// with the lift's edge at its back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/AI.h"
#include "game/world/Object.h"
#include "tests/fixtures/SampleActors.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/game/gameState/SampleGame.h"

namespace {

constexpr int WALKER = 201, SHOOTER = 202;
constexpr uint32_t Bit(int action) { return 1u << action; }
// Map units to world units across.
constexpr float WORLD = 1.0f / 8.0f;

class SampleFarRoomTest : public qenGameTest::SampleGameTest {
 protected:
  static qenSkarnObject* Body() { return PlayerMgr()->GetPlayer(0)->m_pObject; }
  static float Across(const qenSkarnObject* a, const qenSkarnObject* b) {
    return std::hypot(a->GetOrigin().x - b->GetOrigin().x, a->GetOrigin().y - b->GetOrigin().y);
  }
  // Tics with the buttons held until `done` (at most `limit`); whether it came.
  static bool HoldUntil(uint32_t buttons, int limit, const std::function<bool()>& done) {
    for (int tic = 0; tic < limit; tic++) {
      if (done()) {
        return true;
      }
      Hold(buttons);
      Tic();
    }
    return done();
  }
};

TEST_F(SampleFarRoomTest, TheFarRoomsThreeMonstersComeToAPlayerStandingAtTheLiftsTop) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  Tic();
  qenSkarnPlayer* hero = PlayerMgr()->GetPlayer(0);
  // The first room's monster fought already; the far room's stand deep in their room.
  std::map<qenSkarnObject*, int> far;  // monster, type
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    qenSkarnObject* object = sprite->object;
    if (sprite->statnum != STAT_DUDE || object == nullptr || object->m_pPlayer != nullptr) {
      continue;
    }
    if (object->GetOrigin().x < qenFixtures::SAMPLE_DOOR_WEST_X * WORLD) {
      object->ApplyDamage(Body(), 0, 16 * 1000);
    } else if (object->GetOrigin().x > qenFixtures::SAMPLE_LIFT_EAST_X * WORLD) {
      far[object] = sprite->type;
    }
  }
  ASSERT_EQ(far.size(), 3u);
  ASSERT_EQ(std::count_if(far.begin(), far.end(), [](const auto& m) { return m.second == WALKER; }), 2);
  ASSERT_EQ(std::count_if(far.begin(), far.end(), [](const auto& m) { return m.second == SHOOTER; }), 1);
  // The meeting is what is measured, not the player's wounds.
  hero->m_flags |= PF_GOD;

  // W to the door, E, W on onto the lift; let go on it.
  float lastX = -1.0f;
  int still = 0;
  ASSERT_TRUE(HoldUntil(Bit(INPUT_ACTION_FORWARD), 600, [&] {
    still = Body()->GetOrigin().x == lastX ? still + 1 : 0;
    lastX = Body()->GetOrigin().x;
    return still >= 3;
  })) << "stopped against the door";
  Hold(Bit(INPUT_ACTION_USE));
  Tic();
  ASSERT_TRUE(HoldUntil(Bit(INPUT_ACTION_FORWARD), 900,
                        [] { return Body()->m_pSpriteOwner->sectnum == qenFixtures::SAMPLE_LIFT_SECTOR; }))
      << "onto the lift";
  const float top = -qenFixtures::SAMPLE_FAR_FLOOR_Z / 128.0f;
  float bottom = 0.0f, high = 0.0f;
  Body()->m_pSpriteOwner->GetExtents(high, bottom);
  ASSERT_TRUE(HoldUntil(0, 300, [&] { return Body()->GetOrigin().z + bottom >= top - 0.5f; }))
      << "the lift's top";
  // One step off it east onto the far room's floor: the lift sinks again a few seconds on.
  ASSERT_TRUE(HoldUntil(Bit(INPUT_ACTION_FORWARD), 60,
                        [] { return Body()->m_pSpriteOwner->sectnum == qenFixtures::SAMPLE_FAR_SECTOR; }))
      << "off the lift";
  // Let go: the step's glide ends.
  for (int tic = 0; tic < 40; tic++) {
    Hold(0);
    Tic();
  }
  const qenVec3 stand = Body()->GetOrigin();

  // Standing there: the melee monsters within reach of their blows in five seconds, the one
  // that shoots on the player from inside the room.
  constexpr float REACH = 48.0f;
  std::map<qenSkarnObject*, int> came;  // the tic each melee monster came within reach
  std::map<qenSkarnObject*, float> nearest;
  for (int tic = 0; tic < 300; tic++) {
    Hold(0);
    Tic();
    for (const auto& [monster, type] : far) {
      const float d = Across(monster, Body());
      nearest[monster] = nearest.count(monster) ? std::min(nearest[monster], d) : d;
      if (type == WALKER && d < REACH && !came.count(monster)) {
        came[monster] = tic;
      }
    }
  }
  EXPECT_LT(Body()->GetOrigin().Distance(stand), 1.0f) << "the player stood at the lift's top";
  EXPECT_NEAR(Body()->GetOrigin().z + bottom, top, 0.5f) << "on the far room's floor";
  for (const auto& [monster, type] : far) {
    SCOPED_TRACE(type == WALKER ? "a melee monster" : "the one that shoots");
    ASSERT_NE(monster->m_pAI, nullptr);
    EXPECT_EQ(monster->m_pAI->GetTarget(), Body());
    if (type == WALKER) {
      EXPECT_EQ(came.count(monster), 1u) << "nearest " << nearest[monster];
    } else {
      EXPECT_LT(nearest[monster], 256.0f) << "within the room's first part";
      EXPECT_GT(monster->GetOrigin().x, qenFixtures::SAMPLE_LIFT_EAST_X * WORLD) << "on the far room's floor";
    }
  }
}

}  // namespace
