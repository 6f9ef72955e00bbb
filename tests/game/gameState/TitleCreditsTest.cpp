// The credits chosen at the title menu of the sample game, through the real game
// instance: the key that chose them is swallowed once the menu closed, and every later
// press reaches the credits, the first one included; back at the title menu, its player's
// last choice there is still selected. The sample level played to its end instead, the
// in-game menu last closed on another row: the title after the credits opens on "New Game",
// and the README's three Enters start a new game again.

#include <gtest/gtest.h>

#include "game/gameState/Credits.h"
#include "game/gameState/Intermission.h"
#include "game/menu/MenuPages.h"
#include "game/world/EventQueue.h"
#include "game/world/Trigger.h"
#include "tests/game/gameState/SampleTitleMenu.h"

namespace {

using TitleCreditsTest = qenGameTest::SampleTitleMenuTest;

TEST_F(TitleCreditsTest, TheFirstPressInTheCreditsActsAndTheKeyThatChoseThemDoesNot) {
  OpenTitle();
  for (int row = 0; row < 5; row++) {
    PressKey(qenKey::DOWN);
    Tics(1);
  }
  ASSERT_STREQ(g_cTitleMainMenu.nItems[static_cast<uint32_t>(g_nMenuItem)].szLabel, "Credits");
  // Enter goes down, the menus act on it and close, then it comes up: the release runs the
  // queued "showcredits" and is the event the closing swallows.
  PressKeyOverTic(qenKey::ENTER);
  EXPECT_FALSE(g_bMenuJustClosed) << "the release was swallowed";
  ASSERT_TRUE(TicsUntilState(GAMESTATE_CREDITS, 3));

  // Presses wait for the animation's fade in from black.
  for (int tic = 0; tic < 100 && qenSkarnCredits::Fade() > 0.0f; tic++) {
    Tics(1);
  }
  ASSERT_EQ(qenSkarnCredits::Fade(), 0.0f);
  ASSERT_NE(qenSkarnCredits::Animation(), nullptr) << "still playing";
  PressKey(qenKey::ESCAPE);
  EXPECT_TRUE(qenSkarnCredits::ExitRequested()) << "the first press acts";
  Tics(1);
  EXPECT_EQ(qenSkarnCredits::Animation(), nullptr) << "the animation was skipped";
  // One more press ends the roll once it has faded in.
  EXPECT_EQ(PressThroughCredits(300), 1);
  ASSERT_EQ(g_pCurrentMenu, &g_cTitleMainMenu);
  EXPECT_STREQ(g_cTitleMainMenu.nItems[static_cast<uint32_t>(g_nMenuItem)].szLabel, "Credits");
  EXPECT_FALSE(g_bMenuMouseMode);
}

TEST_F(TitleCreditsTest, AfterALevelsEndAndTheCreditsTheTitleOpensOnNewGame) {
  const auto startWithThreeEnters = [this] {
    for (int press = 0; press < 3; press++) {
      PressKey(qenKey::ENTER);
      Tics(2);
    }
    return TicsUntilState(GAMESTATE_PLAYLOOP, 40);
  };
  const auto selected = [] {
    return g_pCurrentMenu != nullptr && g_nMenuItem >= 0 && g_nMenuItem < g_pCurrentMenu->ItemCount()
               ? std::string(g_pCurrentMenu->nItems[static_cast<uint32_t>(g_nMenuItem)].szLabel)
               : std::string("none");
  };
  OpenTitle();
  ASSERT_TRUE(startWithThreeEnters()) << Warnings();
  // The in-game menu, opened on the third row as the README has it, closed on "Save Game":
  // the title's row in that place is "Load Game".
  PressKey(qenKey::ESCAPE);
  Tics(2);
  ASSERT_EQ(g_pCurrentMenu, &g_cGameMainMenuSave);
  ASSERT_EQ(selected(), "Options");
  PressKey(qenKey::DOWN);
  Tics(1);
  ASSERT_EQ(selected(), "Save Game");
  PressKey(qenKey::ESCAPE);
  Tics(2);
  ASSERT_FALSE(Menu_IsOpen());
  ASSERT_STREQ(g_cTitleMainMenu.nItems[static_cast<uint32_t>(g_nMenuItem)].szLabel, "Load Game");

  // The exit switch's event ends the level; a key leaves the intermission for the credits.
  Trigger().SendEvent(0, EV_PRIORITY_TYPE_SPRITE, qenFixtures::SAMPLE_EXIT_CHANNEL, EV_CMD_ON);
  ASSERT_TRUE(TicsUntilState(GAMESTATE_INTERMISSION, 4)) << Warnings();
  Tics(qenSkarnIntermission::CONTINUE_TICK);
  PressKey(qenKey::SPACE);
  ASSERT_TRUE(TicsUntilState(GAMESTATE_CREDITS, 4)) << Warnings();
  ASSERT_GE(PressThroughCredits(600), 0);
  Tics(1);
  ASSERT_EQ(g_pCurrentMenu, &g_cTitleMainMenu);
  EXPECT_EQ(selected(), "New Game");

  // The README's keys again: a new game, and its menu on the third row once more.
  ASSERT_TRUE(startWithThreeEnters()) << Warnings();
  PressKey(qenKey::ESCAPE);
  Tics(2);
  EXPECT_EQ(selected(), "Options");
}

}  // namespace
