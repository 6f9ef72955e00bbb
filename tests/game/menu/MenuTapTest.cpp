// Taps beside the menus: keys pressed and released between two tics (as a key sent by a
// program or a quick finger is), through the platform's input queue, the game instance's
// input handling with the base package's key bindings and the engine's action update,
// then the instance's tic, as the main loop runs them. Opening or closing the menus drops
// only the release of a key held across the change; a press right after a tap acts.

#include <gtest/gtest.h>

#include <vector>

#include "engine/common/Delegate.h"
#include "tests/game/gameState/SampleKeys.h"

namespace {

class MenuTapTest : public qenGameTest::SampleKeysTest {
 protected:
  void SetUp() override {
    SampleKeysTest::SetUp();
    StartPlaying();
    if (HasFatalFailure()) {
      return;
    }
    AddDelegate(GameEvents(), qenMakeDelegate(this, &MenuTapTest::OnInput, "OnProcessInput"));
  }
  void TearDown() override {
    RemoveDelegate(GameEvents(), "OnProcessInput", this);
    SampleKeysTest::TearDown();
  }

  // Escape held over a few passes (the menus change while it is down), then let go.
  static void HoldEscape() {
    Queue(IE_KEY_DOWN, qenKey::ESCAPE);
    Passes(3);
    Queue(IE_KEY_UP, qenKey::ESCAPE);
    Pass();
  }
  static bool MenusOpen() { return g_pCurrentMenu != nullptr; }

  // The key events that reached the game past the menus, as "down 27" or "up 27".
  void OnInput(void* event) {
    const qenInputEvent_t& e = *static_cast<const qenInputEvent_t*>(event);
    if (e.type == IE_KEY_DOWN || e.type == IE_KEY_UP) {
      m_reached.push_back((e.type == IE_KEY_DOWN ? "down " : "up ") + std::to_string(e.data[0]));
    }
  }

  std::vector<std::string> m_reached;
};

TEST_F(MenuTapTest, EightTapsOfEscapeToggleTheMenusEightTimes) {
  ASSERT_FALSE(MenusOpen());
  for (int tap = 1; tap <= 8; tap++) {
    SCOPED_TRACE(tap);
    Tap(qenKey::ESCAPE);
    Passes(48);  // 0.8 s
    EXPECT_EQ(MenusOpen(), tap % 2 == 1);
  }
  EXPECT_EQ(m_reached.size(), 16u) << "every press and release went on to the bindings";
  EXPECT_FALSE(g_bMenuJustClosed);
}

TEST_F(MenuTapTest, ReturnTappedRightAfterTheMenusOpenActs) {
  Tap(qenKey::ESCAPE);
  Pass();
  menu_s* main = Menu_GetMainMenu();
  ASSERT_EQ(g_pCurrentMenu, main);
  ASSERT_STREQ(main->nItems[static_cast<uint32_t>(g_nMenuItem)].szLabel, "New Game");
  Tap(qenKey::ENTER);
  Passes(2);
  // Its page follows (which one depends on the page's rows for the situation).
  EXPECT_TRUE(MenusOpen());
  EXPECT_NE(g_pCurrentMenu, main) << "New Game leads on";
  EXPECT_EQ(g_pCurrentMenu->pPrevMenu, main);
}

TEST_F(MenuTapTest, ATapOfUseRightAfterTheMenusCloseOpensTheDoor) {
  ASSERT_TRUE(WalkUntilStopped()) << "stopped at the closed door";
  ASSERT_EQ(Door().busy, 0);

  HoldEscape();
  ASSERT_TRUE(MenusOpen());
  Tap(qenKey::ESCAPE);
  Pass();
  ASSERT_FALSE(MenusOpen());
  Tap('e');
  EXPECT_TRUE(PassUntilTheDoorOpens()) << "a tap of E right after closing opens the door";
}

TEST_F(MenuTapTest, TheReleaseOfAKeyHeldAcrossTheChangeIsDroppedAndTheMenuTickWaitsForIt) {
  const std::string escapeDown = "down " + std::to_string(qenKey::ESCAPE);
  Queue(IE_KEY_DOWN, qenKey::ESCAPE);
  Passes(3);
  ASSERT_TRUE(MenusOpen());
  EXPECT_TRUE(g_bMenuJustClosed);
  const int32_t ticks = g_nMenuTicks;
  Pass();
  EXPECT_EQ(g_nMenuTicks, ticks) << "the menu tick idles while the key is down";
  Queue(IE_KEY_UP, qenKey::ESCAPE);
  Pass();
  EXPECT_FALSE(g_bMenuJustClosed);
  EXPECT_GT(g_nMenuTicks, ticks);
  EXPECT_EQ(m_reached, (std::vector<std::string>{escapeDown})) << "the release went nowhere";

  // Held across the close, and its release never comes (the window lost the keyboard): the
  // next press ends the wait and acts.
  m_reached.clear();
  Queue(IE_KEY_DOWN, qenKey::ESCAPE);
  Passes(3);
  ASSERT_FALSE(MenusOpen());
  ASSERT_TRUE(g_bMenuJustClosed);
  Tap(qenKey::ESCAPE);
  Pass();
  EXPECT_FALSE(g_bMenuJustClosed);
  EXPECT_TRUE(MenusOpen());
  EXPECT_EQ(m_reached.size(), 3u);
}

}  // namespace
