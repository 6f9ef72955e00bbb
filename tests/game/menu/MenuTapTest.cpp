// Taps beside the menus: keys pressed and released between two tics (as a key sent by a
// program or a quick finger is), through the platform's input queue, the game instance's
// input handling with the base package's key bindings and the engine's action update,
// then the instance's tic, as the main loop runs them. Opening or closing the menus drops
// only the release of a key held across the change; a press right after a tap acts.

#include <gtest/gtest.h>

#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/Action.h"
#include "engine/platform/Input.h"
#include "tests/game/gameState/SampleTitleMenu.h"

namespace {

int32_t s_menuTapTics = 0;
int32_t MenuTapTicCount() { return s_menuTapTics; }

class MenuTapTest : public qenGameTest::SampleTitleMenuTest {
 protected:
  void SetUp() override {
    // The game's actions, as the engine registers them at start, before the package's
    // bindings name them.
    m_registered = Action_GetList().Length() == 0;
    if (m_registered) {
      Action_RegisterGameActions();
    }
    SampleTitleMenuTest::SetUp();
    s_menuTapTics = 0;
    m_previousTics = Action_SetTicCountSource(MenuTapTicCount);
    StartNewGame();
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
    // The monsters are out of the way: nothing but the keys moves the player.
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      const xsprite_s* x = sprite->GetXSprite();
      if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr &&
          x != nullptr && x->health > 0) {
        sprite->object->ApplyDamage(PlayerMgr()->GetPlayer(0)->m_pObject, 0, 16 * 1000);
      }
    }
    Passes(30);
    AddDelegate(GameEvents(), qenMakeDelegate(this, &MenuTapTest::OnInput, "OnProcessInput"));
  }
  void TearDown() override {
    RemoveDelegate(GameEvents(), "OnProcessInput", this);
    Action_SetTicCountSource(m_previousTics);
    SampleTitleMenuTest::TearDown();
    if (m_registered) {
      Action_Reset();
    }
  }

  // One pass of the main loop: the queued events into the instance, the action update,
  // then one tic.
  static void Pass() {
    qenInputEvent_t event;
    while (qenPlatform::cInput->PopEvent(event)) {
      SkarnGameInstance().ProcessInput(event);
    }
    Action_Update();
    SkarnGameInstance().Tick(0);
    s_menuTapTics++;
  }
  static void Passes(int count) {
    for (int i = 0; i < count; i++) {
      Pass();
    }
  }
  static void Queue(int32_t type, int32_t key) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = key;
    ASSERT_TRUE(qenPlatform::cInput->PushEvent(event));
  }
  // A press and its release for the next pass: a press of no length.
  static void Tap(int32_t key) {
    Queue(IE_KEY_DOWN, key);
    Queue(IE_KEY_UP, key);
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
  qenTicCountFn_t m_previousTics = nullptr;
  bool m_registered = false;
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
  // W held through the input queue up to the closed door.
  Queue(IE_KEY_DOWN, 'w');
  qenSkarnObject* body = PlayerMgr()->GetPlayer(0)->m_pObject;
  float lastX = -1.0f;
  int still = 0;
  for (int pass = 0; pass < 3000 && still < 5; pass++) {
    Pass();
    still = body->GetOrigin().x == lastX ? still + 1 : 0;
    lastX = body->GetOrigin().x;
  }
  Queue(IE_KEY_UP, 'w');
  Passes(2);
  ASSERT_GE(still, 5) << "stopped at the closed door";
  const xsector_s& door = *qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_DOOR_SECTOR].GetXSector();
  ASSERT_EQ(door.busy, 0);

  HoldEscape();
  ASSERT_TRUE(MenusOpen());
  Tap(qenKey::ESCAPE);
  Pass();
  ASSERT_FALSE(MenusOpen());
  Tap('e');
  bool opened = false;
  for (int pass = 0; pass < 200 && !opened; pass++) {
    Pass();
    opened = door.busy == 65536;
  }
  EXPECT_TRUE(opened) << "a tap of E right after closing opens the door";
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
