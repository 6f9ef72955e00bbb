// 600 play tics of the harness level, twice from the same seeds: the same world, bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/gameState/StateHooks.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/resources/Tables.h"
#include "tests/fixtures/PlayLoopLevel.h"
#include "tests/game/WorldTestSupport.h"

namespace {

class PlayLoopDeterminismTest : public qenGameTest::WorldTest {
 protected:
  void TearDown() override {
    qenSkarnLevel::Clear();
    LevelHooks() = DefaultLevelHooks();
    StateHooks() = DefaultStateHooks();
    std::fill(std::begin(g_cCosineLoader.m_cosineTable), std::end(g_cCosineLoader.m_cosineTable), 0);
    WorldTest::TearDown();
  }
  // The state after every 100th tic of a run from the seeds.
  static std::string Run() {
    SeedRandom(4242, 99, 7);
    const qenFixtures::playLoopLevel_t level = qenFixtures::BuildPlayLoopLevel();
    std::string states = qenFixtures::PlayLoopLevelState();
    for (int tic = 1; tic <= 600; tic++) {
      qenFixtures::PlayLoopLevelTic(level);
      if (tic % 100 == 0) {
        states += qenFixtures::PlayLoopLevelState();
      }
    }
    return states;
  }
};

TEST_F(PlayLoopDeterminismTest, TwoRunsFromTheSameSeedsGiveTheSameWorld) {
  const std::string first = Run();
  EXPECT_EQ(qenSkarnGame::g_levelTics, 600u);
  const std::string second = Run();
  ASSERT_EQ(first.size(), second.size());
  EXPECT_TRUE(first == second) << "the runs part at byte "
                               << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
  // Not a still world: the first state differs from the last.
  const std::string start = first.substr(0, first.size() / 7);
  EXPECT_NE(start, first.substr(first.size() - start.size()));
}

}  // namespace
