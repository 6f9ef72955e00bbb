/*
 * Checks that ResetWorld empties the event queue and restarts the tic count and event ids, that
 * equal seeds repeat the random draws, and that the authority switch reads back.
 */
#include "game/world/World.h"

#include <gtest/gtest.h>

#include "tests/game/WorldTestSupport.h"

namespace {

class WorldResetTest : public qenGameTest::WorldTest {};

TEST_F(WorldResetTest, ALevelAfterAResetStartsFromNothing) {
  Trigger().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 10);
  SetLevelTics(500);
  ResetWorld();
  EXPECT_TRUE(Trigger().Events().IsEmpty());
  EXPECT_EQ(qenSkarnGame::g_levelTics, 0u);
  // Ids start again at 1, so an id kept from before the reset may name a different event.
  EXPECT_EQ(Trigger().AllocEvent().id, 1);
}

TEST_F(WorldResetTest, SeedsRepeatTheDrawsOfAllThreeGenerators) {
  auto draw = [] {
    std::vector<int> values;
    for (int i = 0; i < 4; i++) {
      values.push_back(Random());
      values.push_back(Math::Rand());
      values.push_back(Math::SysRandRange(0, 1 << 30));
    }
    return values;
  };
  SeedRandom(7, 8, 9);
  const std::vector<int> first = draw();
  SeedRandom(7, 8, 9);
  EXPECT_EQ(draw(), first);
  // One changed seed out of three must be enough to alter the mixed list.
  SeedRandom(7, 8, 10);
  EXPECT_NE(draw(), first);
}

TEST_F(WorldResetTest, AuthoritySwitch) {
  SetAuthority(false);
  EXPECT_FALSE(HasAuthority());
  SetAuthority(true);
  EXPECT_TRUE(HasAuthority());
}

}  // namespace
