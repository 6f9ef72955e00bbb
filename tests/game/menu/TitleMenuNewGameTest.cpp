// The real game instance on the generated sample episode, in process and headless: key
// events pushed into the platform's input queue go through the instance's input handling
// and the base package's key bindings, the instance's tics run the title screen and the
// menus. Three presses of enter at the title menu start the episode (the credits chosen
// there are TitleCreditsTest's); with a second player added at the title, "New Game" goes
// through the multiplayer setup page into a cooperative game of two.

#include <gtest/gtest.h>

#include <string>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/Input.h"
#include "game/GameInstance.h"
#include "game/core/GameSettings.h"
#include "game/flow/SaveManager.h"
#include "game/level/LevelInfo.h"
#include "game/menu/MenuPages.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Viewport.h"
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

// The split-screen way in as the README gives it: `addlocalplayer` at the title, then
// "New Game" opens the setup page on its game row (SkarnBath); Left makes it Cooperative,
// Up goes round to "Continue", and Enter three times through it, the episode and the
// difficulty starts the level with a body and a view for each player. Saving is off.
TEST_F(TitleMenuNewGameTest, WithAPlayerAddedAtTheTitleNewGameGoesThroughTheSetupPageIntoACooperativeGame) {
  OpenTitle();
  qenGameTest::Printed().clear();
  Cmd_Execute("addlocalplayer");
  EXPECT_EQ(Warnings(), "Player 1 added\n");
  ASSERT_EQ(PlayerMgr()->GetNumLocalPlayers(), 2);
  Tics(2);

  PressKey(qenKey::ENTER);
  Tics(2);
  ASSERT_EQ(g_pCurrentMenu, &g_cMultiplayerSetupMenu);
  ASSERT_EQ(g_nMenuItem, 0);
  EXPECT_EQ(Cvar_Find("menu_multigamemode")->GetInt(), GAMEMODE_SKARNBATH);
  PressKey(qenKey::LEFT);
  Tics(2);
  EXPECT_EQ(Cvar_Find("menu_multigamemode")->GetInt(), GAMEMODE_COOPERATIVE);
  PressKey(qenKey::UP);
  Tics(2);
  ASSERT_EQ(g_nMenuItem, g_cMultiplayerSetupMenu.ItemCount() - 1);
  EXPECT_STREQ(g_cMultiplayerSetupMenu.nItems[static_cast<uint32_t>(g_nMenuItem)].szLabel, "Continue");
  const menu_s* expected[] = {&g_cEpisodeMenu, &g_cDifficultyMenu};
  for (const menu_s* page : expected) {
    PressKey(qenKey::ENTER);
    Tics(2);
    ASSERT_EQ(g_pCurrentMenu, page) << (g_pCurrentMenu != nullptr ? g_pCurrentMenu->szTitle : "none");
  }
  PressKey(qenKey::ENTER);
  ASSERT_TRUE(TicsUntilState(GAMESTATE_PLAYLOOP, 40)) << Warnings();
  Tics(2);
  EXPECT_EQ(qenSkarnGame::g_eGameMode, GAMEMODE_COOPERATIVE);
  for (uint32_t player = 0; player < 2; player++) {
    SCOPED_TRACE(player);
    const qenSkarnObject* body = PlayerMgr()->GetPlayer(player)->m_pObject;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_pSpriteOwner->x, qenFixtures::SAMPLE_COOP_STARTS[player][0]);
    EXPECT_EQ(body->m_pSpriteOwner->y, qenFixtures::SAMPLE_COOP_STARTS[player][1]);
    const qenSkarnViewport* view = PlayerView(PlayerMgr()->GetPlayer(player));
    ASSERT_NE(view, nullptr);
    EXPECT_FLOAT_EQ(view->GetEye().x, body->GetOrigin().x);
    EXPECT_FLOAT_EQ(view->GetEye().y, body->GetOrigin().y);
  }

  // The in-game menu has no rows to save or load, and a quick save is refused.
  PressKey(qenKey::ESCAPE);
  Tics(2);
  ASSERT_EQ(g_pCurrentMenu, &g_cNetMainMenu);
  for (int32_t row = 0; row < g_cNetMainMenu.ItemCount(); row++) {
    EXPECT_STRNE(g_cNetMainMenu.nItems[static_cast<uint32_t>(row)].szLabel, "Save Game");
    EXPECT_STRNE(g_cNetMainMenu.nItems[static_cast<uint32_t>(row)].szLabel, "Load Game");
  }
  EXPECT_FALSE(SaveManager().CanSave());
}

}  // namespace
