// The "Bindings" page's key capture driven by input events and menu ticks, the key names
// it shows, and "Reset Bindings".

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/framework/Action.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/ConfigFile.h"
#include "game/menu/MenuPages.h"
#include "tests/game/menu/MenuTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

using namespace qenMenuTest;

// The reset test sets this to 5 while its default.cfg holds a seta line of 7, so reading 5
// afterwards shows that the file's variables were not applied. 3, 5 and 7 all lie within the 0 to
// 10 range, so the limits cannot explain a result.
qenCvar cvarArchived("menutest_archived", "3", "menu test archived variable", CVF_INT | CVF_ARCHIVE, 0.0f, 10.0f);

constexpr int32_t ROW_JUMP = 5;

// Key bindings are global, so they are cleared both before and after each test. Escape is then
// bound to menu_activate, because the refusal test needs a key that runs the menu's own command.
class BindingsTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    Key_Shutdown();
    Key_Bind(qenKey::ESCAPE, "menu_activate", 0);
    Open(g_cBindingsMenu);
  }
  void TearDown() override {
    Key_Shutdown();
    MenuTest::TearDown();
  }

  // Selects a row and ticks until capture listens.
  void StartCapture(int32_t row) {
    // The row is set directly, so these tests do not depend on navigation through the long list.
    g_nMenuItem = row;
    Press("menu_select");
    ASSERT_TRUE(g_bBindCapture);
    // The select itself starts the capture but no key is accepted yet: listening is still off
    // before each of the five ticks and on after the fifth.
    for (int i = 0; i < 5; i++) {
      EXPECT_FALSE(Menu_KeyCaptureListening());
      Menu_Tick();
    }
    ASSERT_TRUE(Menu_KeyCaptureListening());
  }
  // Ticks through the delay after a capture: nine idle ticks, the tenth runs.
  void SettleAfterCapture() {
    // g_nBindDelay starts at 10 after a capture. Each press would move the selection if it were
    // acted on, so a selection still on ROW_JUMP shows that all nine were ignored.
    for (int i = 0; i < 9; i++) {
      Press("menu_down");
    }
    EXPECT_EQ(g_nMenuItem, ROW_JUMP);
    // Drops what the ignored presses left pending, so the next tick that acts does not move off
    // the row.
    g_nMenuActions.store(0);
  }
};

TEST_F(BindingsTest, ThePageListsTheCommandsInItsOrder) {
  ASSERT_EQ(g_cBindingsMenu.ItemCount(), 49);
  EXPECT_EQ(g_cBindingsMenu.nX + g_cBindingsMenu.nValueX, 208);
  // Labels and commands are numbered differently: row 22 reads "Weapon 7" but runs "weapon 9",
  // while row 25 runs "weapon 7". Neither can be derived from the other.
  const menuItem_s& weapon7 = g_cBindingsMenu.nItems[22];
  EXPECT_STREQ(weapon7.szLabel, "Weapon 7");
  EXPECT_STREQ(weapon7.szDataString, "weapon 9");
  EXPECT_STREQ(g_cBindingsMenu.nItems[25].szDataString, "weapon 7");
  EXPECT_STREQ(g_cBindingsMenu.nItems[48].szLabel, "Take Screenshot");
  for (const menuItem_s& row : g_cBindingsMenu.nItems) {
    EXPECT_EQ(row.nType, MENU_ITEM_BINDING);
    EXPECT_EQ(row.bSmallFont, 1);
  }
}

TEST_F(BindingsTest, AKeyIsBoundThenUnboundAndKeepsItsOtherBindings) {
  // The key starts with another command, so the test can tell adding or removing one binding from
  // replacing all of them.
  Key_Bind('k', "forward", 0);
  StartCapture(ROW_JUMP);
  EXPECT_TRUE(Key('k'));
  EXPECT_FALSE(g_bBindCapture);
  EXPECT_EQ(g_nBindDelay, 10);
  EXPECT_TRUE(Key_IsBoundTo('k', "jump", 0));
  EXPECT_TRUE(Key_IsBoundTo('k', "forward", 0));
  EXPECT_STREQ(Menu_BindingNames("jump").c_str(), "k");
  SettleAfterCapture();

  // Capturing a key that already runs the row's command takes that command off the key, and
  // "forward" must survive this too.
  StartCapture(ROW_JUMP);
  EXPECT_TRUE(Key('k'));
  EXPECT_FALSE(Key_IsBoundTo('k', "jump", 0));
  EXPECT_TRUE(Key_IsBoundTo('k', "forward", 0));
  EXPECT_STREQ(Menu_BindingNames("jump").c_str(), "");
}

TEST_F(BindingsTest, TheMenuKeyIsRefusedAndCancelsAtTheNextTick) {
  StartCapture(ROW_JUMP);
  // False means that the capture did not take the event, and the capture stays on until a tick
  // handles the activation.
  EXPECT_FALSE(Key(qenKey::ESCAPE));
  EXPECT_TRUE(g_bBindCapture);
  Command("menu_activate");  // what the key's own binding runs
  EXPECT_FALSE(Key('k'));    // activate pending: capture does not take events
  Menu_Tick();
  EXPECT_FALSE(g_bBindCapture);
  EXPECT_EQ(g_szBindCommand, nullptr);
  EXPECT_FALSE(Key_IsBoundTo('k', "jump", 0));
  EXPECT_FALSE(Key_IsBoundTo(qenKey::ESCAPE, "jump", 0));
  EXPECT_EQ(g_pCurrentMenu, &g_cBindingsMenu);  // the cancelling tick does nothing else
}

TEST_F(BindingsTest, MouseAndControllerButtonsAreTakenAndShownShort) {
  StartCapture(ROW_JUMP);
  EXPECT_TRUE(Key(qenMouseButton::WHEEL_DOWN, IE_MOUSE_DOWN));
  SettleAfterCapture();
  StartCapture(ROW_JUMP);
  // The refused release leaves the capture listening, which is why the gamepad press below needs
  // no new StartCapture.
  EXPECT_FALSE(Key(qenMouseButton::WHEEL_DOWN, IE_MOUSE_UP));  // only presses
  EXPECT_TRUE(Key(15, IE_GAMEPAD_DOWN));
  EXPECT_STREQ(Menu_BindingNames("jump").c_str(), "MW_Down, L_Trig");
  Key_Bind(QEN_KEY_GAMEPAD_BASE + 0, "jump", 0);
  Key_Bind(QEN_KEY_GAMEPAD_BASE + 4, "jump", 0);
  Key_Bind(qenKey::KP_ENTER, "jump", 0);
  // The order is not that of binding: NP_Enter was bound last and comes first, and gamepad buttons
  // 0, 4 and 15 follow by number.
  EXPECT_STREQ(Menu_BindingNames("jump").c_str(), "NP_Enter, MW_Down, GP_A, Back, L_Trig");
}

TEST_F(BindingsTest, AnActionRowShowsOnlyTheActionsKeys) {
  // The action list is global, so the test notes whether it was filled and puts it back in that
  // state at the end.
  const bool registered = !Action_GetList().IsEmpty();
  Action_Reset();
  Key_Bind('p', "jump", 0);  // plain text: no action of that name yet
  Action_RegisterGameActions();
  Key_Bind('j', "jump", 0);
  // 'p' was bound before the action existed and 'j' after it. Once "jump" is an action, only the
  // key bound to the action itself is listed.
  EXPECT_STREQ(Menu_BindingNames("jump").c_str(), "j");
  EXPECT_STREQ(Menu_BindingNames("weapon 9").c_str(), "");
  Key_Bind('9', "weapon 9", 0);
  EXPECT_STREQ(Menu_BindingNames("weapon 9").c_str(), "9");
  Action_Reset();
  if (registered) {
    Action_RegisterGameActions();
  }
}

TEST_F(BindingsTest, ResetBindingsRestoresTheDefaultsAndKeepsTheVariables) {
  qenTest::TempDir base;
  cvarBasePath.Set(base.Str().c_str());
  {
    std::FILE* file = std::fopen((base.Path() / "default.cfg").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // One bind line and one variable line: the reset has to apply the first and leave the second
    // alone.
    std::fputs("bind w \"forward\"\r\nseta menutest_archived \"7\"\r\n", file);
    std::fclose(file);
  }
  Key_Bind('q', "jump", 0);
  cvarArchived.SetInt(5);
  Open(g_cResetBindsMenu);
  EXPECT_EQ(g_nMenuItem, 1);  // "Cancel"
  Press("menu_up");
  Press("menu_select");
  EXPECT_FALSE(Key_IsBoundTo('q', "jump", 0));
  EXPECT_TRUE(Key_IsBoundTo('w', "forward", 0));
  EXPECT_EQ(cvarArchived.GetInt(), 5);

  // Without the file the bindings stay removed and the variables keep their values.
  std::filesystem::remove(base.Path() / "default.cfg");
  // Gives the second reset a binding to remove; 'w' from the first reset has to go as well.
  Key_Bind('q', "jump", 0);
  Open(g_cResetBindsMenu);
  Press("menu_up");
  Press("menu_select");
  EXPECT_FALSE(Key_IsBoundTo('q', "jump", 0));
  EXPECT_FALSE(Key_IsBoundTo('w', "forward", 0));
  EXPECT_EQ(cvarArchived.GetInt(), 5);
}

}  // namespace

TEST_F(BindingsTest, TheDefaultBindingsGiveTheAutomapAKey) {
  // The base package's defaults, restored through the page as a player would.
  const char* root = std::getenv("QEN_TEST_SOURCE_DIR");
  // Without the environment variable, the source tree is taken to be the current directory.
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/base/default.cfg", std::ios::binary);
  std::stringstream defaults;
  defaults << in.rdbuf();
  // A file that could not be opened also reads as empty, so this stops the test here instead of at
  // a puzzling missing key later.
  ASSERT_FALSE(defaults.str().empty());
  qenTest::TempDir base;
  cvarBasePath.Set(base.Str().c_str());
  {
    // The enclosing braces close the stream, so the whole text is written before the reset reads
    // it.
    std::ofstream out(base.Path() / "default.cfg", std::ios::binary);
    out << defaults.str();
  }
  Open(g_cResetBindsMenu);
  Press("menu_up");
  Press("menu_select");
  const menuItem_s* row = nullptr;
  // The row is found by its label, so the test holds if rows are reordered.
  for (const menuItem_s& item : g_cBindingsMenu.nItems) {
    if (std::string(item.szLabel) == "Toggle Automap") {
      row = &item;
    }
  }
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(Menu_BindingNames(row->szDataString).c_str(), "tab");
  EXPECT_TRUE(Key_IsBoundTo(qenKey::TAB, "automap", 0));
}
