// The credits chosen at the title menu of the sample game, through the real game
// instance: the key that chose them is swallowed once the menu closed, and every later
// press reaches the credits, the first one included; back at the title menu, its player's
// last choice there is still selected.

#include <gtest/gtest.h>

#include "game/gameState/Credits.h"
#include "game/menu/MenuPages.h"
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

}  // namespace
