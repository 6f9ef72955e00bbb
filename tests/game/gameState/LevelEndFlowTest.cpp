// A map's end in the running game: the kills and secrets the level model counts while the
// map is played are the ones the intermission shows, and the ending the map's INI section
// names is the map the intermission goes on to. The sample level is played twice as the
// two maps of a small episode whose first map ends into the second.

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/Input.h"
#include "game/gameState/Intermission.h"
#include "game/world/EventQueue.h"
#include "game/world/Trigger.h"
#include "tests/game/gameState/SampleGame.h"
#include "game/core/GameSettings.h"

namespace {

class LevelEndFlowTest : public qenGameTest::SampleGameTest {
 protected:
  void SetUp() override {
    SampleGameTest::SetUp();
    m_base.Write("twomaps.ini",
                 "[Episode1]\r\nTitle=Two Maps\r\nMap1=SAMPLE1\r\nMap2=SAMPLE1\r\n"
                 "[SAMPLE1]\r\nTitle=Sample Level\r\nEndingA=2\r\n");
    ASSERT_TRUE(qenSkarnGame::OpenINIFile("twomaps.ini"));
  }
  // Ticks until the machine runs `state` (at most `limit` tics); true when it does.
  bool TicUntil(int32_t state, int limit) {
    for (int tic = 0; tic < limit && m_machine.m_currentGameState != state; tic++) {
      Tic();
    }
    return m_machine.m_currentGameState == state;
  }
  static int32_t LiveMonsters(qenSkarnObject** first) {
    int32_t live = 0;
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      const xsprite_s* x = sprite->GetXSprite();
      if ((sprite->type == 201 || sprite->type == 202) && sprite->statnum == 6 && x != nullptr && x->health > 0) {
        if (live++ == 0 && first != nullptr) {
          *first = sprite->object;
        }
      }
    }
    return live;
  }
};

TEST_F(LevelEndFlowTest, TheIntermissionShowsWhatTheMapCountedAndGoesOnToTheMapItsEndingNames) {
  // The first map of the episode, as the new-game menu starts it.
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  qenSkarnGame::g_bNewGame = true;
  qenSkarnGame::ChangeLevelByNumber(0, 0, false);
  ASSERT_TRUE(TicUntil(GAMESTATE_PLAYLOOP, 20)) << Warnings();
  ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
  // The level model counts into the game's level info.
  EXPECT_EQ(&qenSkarnLevel::LevelInfo(), qenSkarnGame::g_pLevelInfo);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_map, 1);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_endingA, 2);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_dwTotalKills, qenFixtures::SAMPLE_MONSTERS);

  // One monster killed by the player, two secrets in the map and one found, then the switch's
  // normal exit.
  qenSkarnObject* monster = nullptr;
  ASSERT_EQ(LiveMonsters(&monster), qenFixtures::SAMPLE_MONSTERS);
  monster->ApplyDamage(PlayerMgr()->GetPlayer(0)->m_pObject, 0, 16 * 1000);
  ASSERT_EQ(LiveMonsters(nullptr), qenFixtures::SAMPLE_MONSTERS - 1);
  Trigger().SendEvent(0, EV_PRIORITY_TYPE_SECTOR, ETX_SECRET, EV_CMD_SECRET + 2);
  Trigger().SendEvent(0, EV_PRIORITY_TYPE_SECTOR, ETX_SECRET_COUNTER, EV_CMD_SECRET);
  Trigger().SendEvent(0, EV_PRIORITY_TYPE_SPRITE, qenFixtures::SAMPLE_EXIT_CHANNEL, EV_CMD_ON);
  ASSERT_TRUE(TicUntil(GAMESTATE_INTERMISSION, 2)) << Warnings();

  const qenSkarnIntermission::screen_t screen = qenSkarnIntermission::BuildScreen();
  EXPECT_FALSE(screen.bFragScreen);
  EXPECT_EQ(screen.kills, 1);
  EXPECT_EQ(screen.totalKills, qenFixtures::SAMPLE_MONSTERS);
  EXPECT_EQ(screen.secrets, 1);
  EXPECT_EQ(screen.totalSecrets, 2);

  // A key press once the screen may be left: the second map, its counts new.
  for (int tic = 0; tic < qenSkarnIntermission::CONTINUE_TICK; tic++) {
    Tic();
  }
  qenInputEvent_t press;
  press.type = IE_KEY_DOWN;
  press.data[0] = ' ';
  ASSERT_NE(m_machine.GetState(), nullptr);
  EXPECT_TRUE(m_machine.GetState()->ProcessInput(press));
  ASSERT_TRUE(TicUntil(GAMESTATE_PLAYLOOP, 20)) << Warnings();
  ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
  EXPECT_EQ(&qenSkarnLevel::LevelInfo(), qenSkarnGame::g_pLevelInfo);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_episode, 1);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_map, 2);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_dwKills, 0);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_dwTotalKills, qenFixtures::SAMPLE_MONSTERS);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_secrets, 0);
  EXPECT_EQ(LiveMonsters(nullptr), qenFixtures::SAMPLE_MONSTERS);
}

}  // namespace
