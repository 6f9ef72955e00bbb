// The real game instance on the generated sample episode, in process and headless: key
// events pushed into the platform's input queue go through the instance's input handling
// and the base package's key bindings, the instance's tics run the title screen and the
// menus. Three presses of enter at the title menu start the episode (the credits chosen
// there are TitleCreditsTest's).

#include <gtest/gtest.h>

#include <string>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/Input.h"
#include "game/GameInstance.h"
#include "game/core/GameSettings.h"
#include "game/level/LevelInfo.h"
#include "game/menu/MenuPages.h"
#include "tests/game/gameState/SampleTitleMenu.h"

namespace {

using TitleMenuNewGameTest = qenGameTest::SampleTitleMenuTest;

TEST_F(TitleMenuNewGameTest, EnterThreeTimesAtTheTitleMenuStartsTheFirstEpisode) {
  for (int32_t& scale : qenSkarnGame::g_difficultyScales) {
    scale = 4;
  }
  Cvar_Find("sv_monsterSettings")->SetInt(0);
  OpenTitle();

  const menu_s* expected[] = {&g_cEpisodeMenu, &g_cDifficultyMenu};
  for (const menu_s* page : expected) {
    PressKey(qenKey::ENTER);
    Tics(2);
    ASSERT_EQ(g_pCurrentMenu, page) << (g_pCurrentMenu != nullptr ? g_pCurrentMenu->szTitle : "none");
  }
  ASSERT_EQ(g_nMenuItem, 2);
  EXPECT_STREQ(g_cDifficultyMenu.nItems[2].szLabel, "Lightly Broiled");
  PressKey(qenKey::ENTER);
  for (int tic = 0; tic < 40 && m_machine.m_currentGameState != GAMESTATE_PLAYLOOP; tic++) {
    Tics(1);
  }
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  EXPECT_FALSE(Menu_IsOpen());
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_episode, 1);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_map, 1);
  EXPECT_STREQ(qenSkarnGame::g_pLevelInfo->m_mapFile.c_str(), "SAMPLE1");
  for (int32_t scale : qenSkarnGame::g_difficultyScales) {
    EXPECT_EQ(scale, 2);
  }
  EXPECT_EQ(Cvar_Find("sv_monsterSettings")->GetInt(), 1);
  EXPECT_EQ(qenSkarnGame::g_eGameMode, 0);
}

}  // namespace
