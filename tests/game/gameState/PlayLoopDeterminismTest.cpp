// 600 play tics of the harness level, twice from the same seeds: the same world, record
// for record, on every tic, with the monsters hunting and biting the player on the way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "game/world/AIStates.h"
#include "game/world/Object.h"
#include "tests/fixtures/PlayLoopLevel.h"
#include "tests/game/WorldTestSupport.h"

namespace {

using qenFixtures::playLoopRecords_t;

// What one run did: its records after every tic, and what the monsters were seen doing.
struct run_t {
  std::vector<playLoopRecords_t> tics;
  std::vector<std::set<std::string>> states;  // per monster, every state it was in
  std::vector<int> bites;                      // per monster, bite states entered
  std::vector<float> travelled;                // per monster, the length of its path
  std::vector<bool> targeted;                  // per monster, had the body as its target
  float bodyTravelled = 0.0f;                  // the player's body, the length of its path
  int bodyHealth = 0;
};

class PlayLoopDeterminismTest : public qenGameTest::WorldTest {
 protected:
  void TearDown() override {
    qenFixtures::ClearPlayLoopLevel();
    std::fill(std::begin(g_cCosineLoader.m_cosineTable), std::end(g_cCosineLoader.m_cosineTable), 0);
    std::fill(std::begin(g_cCosineLoader.m_atanTable), std::end(g_cCosineLoader.m_atanTable), int16_t{0});
    WorldTest::TearDown();
  }

  static std::string StateOf(const qenSkarnAI* ai) {
    return ai->m_pState != nullptr ? ai->m_pState->name.c_str() : "none";
  }

  static run_t Run() {
    SeedRandom(4242, 99, 7);
    const qenFixtures::playLoopLevel_t level = qenFixtures::BuildPlayLoopLevel(qenGameTest::BaseFolder());
    run_t run;
    std::vector<qenVec3> last;
    for (const qenSkarnAI* ai : level.monsters) {
      last.push_back(ai->Owner()->GetOrigin());
      run.states.push_back({StateOf(ai)});
    }
    run.travelled.assign(level.monsters.size(), 0.0f);
    run.bites.assign(level.monsters.size(), 0);
    run.targeted.assign(level.monsters.size(), false);
    qenVec3 body = level.body->GetOrigin();
    for (int tic = 1; tic <= 600; tic++) {
      std::vector<std::string> before;
      for (const qenSkarnAI* ai : level.monsters) {
        before.push_back(StateOf(ai));
      }
      qenFixtures::PlayLoopLevelTic(level);
      for (size_t n = 0; n < level.monsters.size(); n++) {
        const std::string now = StateOf(level.monsters[n]);
        run.states[n].insert(now);
        run.bites[n] += now == qenFixtures::PLAY_LOOP_BITE_STATE && before[n] != now ? 1 : 0;
        run.targeted[n] = run.targeted[n] || level.monsters[n]->GetTarget() == level.body;
        const qenVec3 d = level.monsters[n]->Owner()->GetOrigin() - last[n];
        run.travelled[n] += std::sqrt(d.x * d.x + d.y * d.y);
        last[n] = level.monsters[n]->Owner()->GetOrigin();
      }
      const qenVec3 step = level.body->GetOrigin() - body;
      run.bodyTravelled += std::sqrt(step.x * step.x + step.y * step.y);
      body = level.body->GetOrigin();
      run.tics.push_back(qenFixtures::PlayLoopLevelRecords(level));
    }
    run.bodyHealth = level.body->GetXSprite()->health;
    qenFixtures::ClearPlayLoopLevel();
    return run;
  }

  // The first tic whose records differ, with which record, or "" when none do.
  static std::string FirstDifference(const run_t& a, const run_t& b) {
    for (size_t tic = 0; tic < a.tics.size() && tic < b.tics.size(); tic++) {
      const playLoopRecords_t& x = a.tics[tic];
      const playLoopRecords_t& y = b.tics[tic];
      const std::string at = "tic " + std::to_string(tic + 1) + ": ";
      if (x.levelTics != y.levelTics || x.seed != y.seed) {
        return at + "level tics or generator seed";
      }
      if (x.sectors.size() != y.sectors.size() || x.sprites.size() != y.sprites.size()) {
        return at + "record counts";
      }
      for (size_t n = 0; n < x.sectors.size(); n++) {
        if (x.sectors[n] != y.sectors[n]) {
          return at + "sector " + std::to_string(n);
        }
      }
      for (size_t n = 0; n < x.sprites.size(); n++) {
        if (x.sprites[n] != y.sprites[n]) {
          return at + "sprite " + std::to_string(n);
        }
      }
      if (x.player != y.player) {
        return at + "player";
      }
    }
    return a.tics.size() == b.tics.size() ? "" : "tic counts";
  }
};

TEST_F(PlayLoopDeterminismTest, TwoRunsFromTheSameSeedsGiveTheSameRecordsOnEveryTic) {
  const run_t first = Run();
  const run_t second = Run();
  ASSERT_EQ(first.tics.size(), 600u);
  EXPECT_EQ(first.tics.back().levelTics, 600u);
  EXPECT_EQ(FirstDifference(first, second), "");
  ASSERT_FALSE(first.tics.front().player.empty());
  EXPECT_NE(first.tics.front().player, first.tics.back().player) << "the player's record changed";
  EXPECT_NE(first.tics.front().sectors[1], first.tics[300].sectors[1]) << "the door moved";
}

// The player walks its circles; the monsters of its room find it, chase it and bite it,
// handing between their two states; the far room's monster never learns of it and stays
// where it fell.
TEST_F(PlayLoopDeterminismTest, TheRoomsMonstersHuntAndBiteThePlayer) {
  const run_t run = Run();
  EXPECT_GT(run.bodyTravelled, 128.0f);
  ASSERT_EQ(run.states.size(), 3u);
  for (size_t n = 0; n < 2; n++) {
    SCOPED_TRACE("monster " + std::to_string(n));
    EXPECT_TRUE(run.states[n].count(qenFixtures::PLAY_LOOP_HUNT_STATE));
    EXPECT_GE(run.bites[n], 2) << "bit more than once, so it went back to the hunt between";
    EXPECT_GT(run.travelled[n], 128.0f) << "walked more than the room's width";
    EXPECT_TRUE(run.targeted[n]);
  }
  EXPECT_EQ(run.states[2], std::set<std::string>{qenFixtures::PLAY_LOOP_HUNT_STATE});
  EXPECT_EQ(run.bites[2], 0);
  EXPECT_FALSE(run.targeted[2]);
  const int bites = run.bites[0] + run.bites[1];
  EXPECT_EQ(run.bodyHealth, qenFixtures::PLAY_LOOP_BODY_HEALTH - bites * qenFixtures::PLAY_LOOP_BITE_DAMAGE);
}

}  // namespace
