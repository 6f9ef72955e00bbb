/*
 * Runs the kill tally against a hand-built monster and level record, checking the counters, the
 * monster's flag and the printed warnings. The first half is one sequence: the kill is added,
 * added again, taken back, and the total is run down to zero. Each stage starts from the counters
 * and the OBJF_KILL_COUNTED flag left by the one before, so its steps cannot be reordered. The
 * second half feeds in objects the tally must leave alone.
 */
#include "game/world/KillTally.h"

#include <gtest/gtest.h>

#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/world/Object.h"
#include "tests/game/GameTestSupport.h"

namespace {

// A monster of a counted actor kind on the dude list, as sprite 12.
class KillTallyTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    m_sprite.SetDefaults();
    m_sprite.index = 12;
    m_sprite.statnum = qenSkarnLevelInfo::STAT_DUDE;
    m_sprite.extra = -1;
    m_monster.m_pSpriteOwner = &m_sprite;
    m_monster.m_pActorInfo = &m_actor;
  }

  sprite_s m_sprite{};
  skarnActorInfo_s m_actor;
  qenSkarnObject m_monster;
};

TEST_F(KillTallyTest, KillTalliesFilterTheirObjectsAndWarn) {
  qenSkarnLevelInfo info;
  // A total of 1 allows one removal; the next one finds 0 and has to warn.
  info.m_dwTotalKills = 1;
  qenSkarnKillTally::AddAIKill(info, &m_monster);
  qenSkarnKillTally::AddAIKill(info, &m_monster);
  EXPECT_EQ(info.m_dwKills, 1) << "a kill added twice counts once";
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnLevelInfo::AddAIKill: Tried to add kill towards sprite 12 again\n"));
  qenSkarnKillTally::RemoveTotalKillsIfAlive(info, &m_monster);
  EXPECT_EQ(info.m_dwTotalKills, 1) << "a counted kill is no live monster";

  // A monster that comes back alive leaves the kills.
  qenSkarnKillTally::CheckUpdateAIKill(info, &m_monster);
  EXPECT_EQ(info.m_dwKills, 0);
  EXPECT_EQ(m_monster.m_flags & OBJF_KILL_COUNTED, 0);
  // Setting the flag by hand while m_dwKills is 0 makes the two disagree. The call must still
  // clear the flag, and the count must stay at 0 instead of going negative.
  m_monster.m_flags |= OBJF_KILL_COUNTED;
  qenSkarnKillTally::CheckUpdateAIKill(info, &m_monster);
  EXPECT_EQ(info.m_dwKills, 0);
  EXPECT_TRUE(qenGameTest::WasPrinted(
      "qenSkarnLevelInfo::CheckUpdateAIKill: Tried to decrement m_dwKills while at 0 (spritenum: 12)\n"));
  EXPECT_EQ(m_monster.m_flags & OBJF_KILL_COUNTED, 0);

  qenSkarnKillTally::RemoveTotalKillsIfAlive(info, &m_monster);
  qenSkarnKillTally::RemoveTotalKillsIfAlive(info, &m_monster);
  EXPECT_EQ(info.m_dwTotalKills, 0);
  EXPECT_TRUE(qenGameTest::WasPrinted(
      "qenSkarnLevelInfo::RemoveTotalKillsIfAlive: Tried to decrement m_dwTotalKills while at 0 (spritenum: 12)\n"));

  // Objects that never count.
  struct row_t {
    const char* what;
    int32_t statnum;
    uint32_t actorFlags;
    bool player;
    bool actor;
  };
  // Only a non-null pointer is wanted here, so info lends its address; nothing may read a body
  // control through it.
  qenSkarnBodyControl* somePlayer = reinterpret_cast<qenSkarnBodyControl*>(&info);
  const row_t rows[] = {{"not a dude", 4, 0, false, true},
                        {"not counted", 6, ACTOR_NOCOUNTKILL, false, true},
                        {"a player's", 6, 0, true, true},
                        {"no actor definition", 6, 0, false, false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    m_sprite.statnum = row.statnum;
    m_actor.flags = row.actorFlags;
    m_monster.m_pPlayer = row.player ? somePlayer : nullptr;
    m_monster.m_pActorInfo = row.actor ? &m_actor : nullptr;
    // A flag left set would let a row pass merely as an already counted kill.
    m_monster.m_flags = 0;
    qenSkarnKillTally::AddAIKill(info, &m_monster);
    EXPECT_EQ(info.m_dwKills, 0);
    EXPECT_EQ(m_monster.m_flags, 0);
  }
  qenSkarnKillTally::AddAIKill(info, nullptr);
  qenSkarnKillTally::CheckUpdateAIKill(info, nullptr);
  qenSkarnKillTally::RemoveTotalKillsIfAlive(info, nullptr);
}

}  // namespace
