// The main pages' logic: rows that follow the multiplayer situation, the confirmation
// actions, the help screens, and the add-on choice.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/menu/MenuPages.h"
#include "game/resources/QAV.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "tests/game/menu/MenuTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

using namespace qenMenuTest;

// Starts each test with a single active player and resets the player manager before the menu
// fixture is torn down, so player records do not carry over to the next test.
class MainMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    SetPlayers(1);
  }
  void TearDown() override {
    ResetPlayerMgr();
    MenuTest::TearDown();
  }
  // The records in use: player 0 and, for two, player 1.
  static void SetPlayers(int32_t players) {
    PlayerMgr()->GetPlayer(0)->m_bActive = true;
    PlayerMgr()->GetPlayer(1)->m_bActive = players > 1;
  }
  // Opens the main page for the situation and lets its tick follow it.
  menu_s* OpenMain() {
    // Each call starts from closed menus, so the press opens the page that fits the state set just
    // before it. The flag is cleared by hand on both sides of the press because no game instance
    // handles events here.
    Menu_CloseAll();
    g_bMenuJustClosed = false;
    Press("menu_activate");
    g_bMenuJustClosed = false;  // as the game instance does with the next event
    Menu_Tick();
    return g_pCurrentMenu;
  }
  static const menuItem_s& First(const menu_s* page) { return page->nItems[0]; }
  static const menuItem_s& Last(const menu_s* page) {
    // Uses the current count, so it gives the last row the page has now; the page must not be
    // empty.
    return page->nItems[static_cast<uint32_t>(page->ItemCount() - 1)];
  }
};

TEST_F(MainMenuTest, FirstAndLastRowsFollowTheMultiplayerSituation) {
  struct row_t {
    int32_t gameState;
    int session;
    int32_t players;
    menu_s* page;
    menu_s* firstOpens;
    const char* lastLabel;
  };
  // The order matters: the pages are globals that keep their rows between entries, so each entry
  // also tests the change from the one before. The session goes 0, 4, 0, 5, which makes the title
  // page switch to each multiplayer form from the single-player one and back.
  const row_t table[] = {
      // Each page follows the flag from its own tick, when the flag changes.
      {1, 0, 1, &g_cTitleMainMenu, &g_cEpisodeMenu, "Quit"},
      {1, 4, 1, &g_cTitleMainMenu, &g_cMultiplayerSetupMenu, "Disconnect"},
      {1, 0, 1, &g_cTitleMainMenu, &g_cEpisodeMenu, "Quit"},
      {1, 5, 1, &g_cTitleMainMenu, &g_cHostOnlyMenu, "Disconnect"},
      {2, 0, 2, &g_cNetMainMenu, &g_cMultiplayerSetupMenu, "Disconnect"},
      {2, 0, 1, &g_cGameMainMenu, &g_cEpisodeMenu, "Quit"},
      {1, 0, 1, &g_cTitleMainMenu, &g_cEpisodeMenu, "Quit"},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(testing::Message() << row.gameState << " " << row.session << " " << row.players);
    qenSkarnGame::g_currentGameState = row.gameState;
    qenNetwork::SetSessionState(row.session);
    SetPlayers(row.players);
    const menu_s* page = OpenMain();
    ASSERT_EQ(page, row.page);
    EXPECT_EQ(First(page).pSubMenu, row.firstOpens);
    EXPECT_STREQ(Last(page).szLabel, row.lastLabel);
    // The label and the page it opens have to change together: "Quit" leads to the quit question
    // and "Disconnect" to the disconnect one.
    EXPECT_EQ(Last(page).pSubMenu, std::strcmp(row.lastLabel, "Quit") == 0 ? &g_cConfirmQuitMenu : &g_cDisconnectMenu);
  }
  // Coming back from a sub-page runs the entry hook, which follows the situation at once.
  qenNetwork::SetSessionState(4);
  // The page is opened under session 4, then the session changes and the hook is called with no
  // tick between, so only the hook can have changed the first row.
  Open(g_cTitleMainMenu);
  qenNetwork::SetSessionState(5);
  Menu_MainMenuEnter(&g_cTitleMainMenu);
  EXPECT_EQ(First(&g_cTitleMainMenu).pSubMenu, &g_cHostOnlyMenu);
  qenNetwork::SetSessionState(0);
  Menu_MainMenuEnter(&g_cTitleMainMenu);
  EXPECT_STREQ(Last(&g_cTitleMainMenu).szLabel, "Quit");
}

TEST_F(MainMenuTest, QuitIsQueuedWhileTheMenusStayAndLeavingReturnsToTheTitle) {
  qenStr command;
  Open(g_cConfirmQuitMenu);
  Press("menu_up");
  Press("menu_select");
  // Confirming only queues "quit"; the page stays open until something takes the command from the
  // queue.
  EXPECT_EQ(g_pCurrentMenu, &g_cConfirmQuitMenu);
  ASSERT_TRUE(Menu_PopCommand(command));
  EXPECT_STREQ(command.c_str(), "quit");

  // Starting from two local players makes the later count of 1 a real change.
  PlayerMgr()->InitLocalPlayers(2);
  Open(g_cEndGameMenu);
  Press("menu_up");
  Press("menu_select");
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 1);
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 1);
  ASSERT_TRUE(Menu_PopCommand(command));
  EXPECT_STREQ(command.c_str(), "netshutdown");

  // The step above only left state 1 pending, so the test sets it as current before it opens the
  // title page.
  qenSkarnGame::g_currentGameState = 1;
  Open(g_cTitleMainMenu);
  g_nMenuItem = 5;  // "Credits"
  Press("menu_select");
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  ASSERT_TRUE(Menu_PopCommand(command));
  EXPECT_STREQ(command.c_str(), "showcredits");
}

TEST_F(MainMenuTest, HelpStepsOnAnyNavigationAndRemembersItsScreen) {
  // The help page number outlives the menu, so the test sets its own starting point.
  g_nHelpPage = 0;
  Open(g_cHelpMenu);
  for (int32_t screen = 0; screen < 4; screen++) {
    EXPECT_NE(Menu_HelpScreen(screen), nullptr);
  }
  // Down, left and select each step forward by one, from 0 to 3; left does not go back.
  Press("menu_down");
  Press("menu_left");
  Press("menu_select");
  EXPECT_EQ(g_nHelpPage, 3);
  Press("menu_right");
  EXPECT_EQ(g_nHelpPage, 0);  // wraps
  Press("menu_right");
  Menu_Tick();  // no actions: stays
  EXPECT_EQ(g_nHelpPage, 1);
  Press("menu_back");  // leaves without stepping
  EXPECT_EQ(g_nHelpPage, 1);
  // The screens can be had only while the page is open: all four were there during the visit and
  // the first is gone after leaving it.
  EXPECT_EQ(Menu_HelpScreen(0), nullptr);
  Open(g_cHelpMenu);
  EXPECT_EQ(g_nHelpPage, 1);
  Menu_HelpBack(&g_cHelpMenu);
}

TEST(MenuHelpScissorTest, TheCentredFourByThreeRectangle) {
  struct row_t {
    int32_t width, height;
    int32_t rect[4];
  };
  // Each rectangle is x, y, width, height. At 1280x720 the height limits: 720 * 4 / 3 = 960 wide,
  // with (1280 - 960) / 2 = 160 at the left. At 600x800 the width limits: 600 * 3 / 4 = 450 high,
  // with (800 - 450) / 2 = 175 left over on each side. 640x480 already fits.
  const row_t table[] = {{1280, 720, {160, 0, 960, 720}}, {600, 800, {0, 175, 600, 450}}, {640, 480, {0, 0, 640, 480}}};
  for (const row_t& row : table) {
    int32_t rect[4] = {};
    Menu_HelpScissorRect(row.width, row.height, rect);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(rect[i], row.rect[i]) << row.width << "x" << row.height << " " << i;
    }
  }
}

}  // namespace

namespace {

// Points the base path at a temporary folder, so the add-on list holds just what a test puts
// there, and starts from the game path "/", which the tests compare against to see that nothing
// changed. The game path and the path source are globals, so both are put back before the menu
// fixture is torn down.
class AddonMenuTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([] { return qenStr(cvarBasePath.GetString()); });
    m_savedPath = qenSkarnGame::g_gamePath;
    qenSkarnGame::g_gamePath = "/";
  }
  void TearDown() override {
    qenSkarnGame::g_gamePath = m_savedPath;
    SetBasePathSource(nullptr);
    MainMenuTest::TearDown();
  }
  void AddAddon(const char* ini) {
    const std::filesystem::path path = m_base.Path() / ini;
    // fopen does not create folders, so the add-on's own folder has to exist first.
    std::filesystem::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("[Episode1]\n", file);
    std::fclose(file);
  }
  // "Options", "Manage Addons", the add-on's row, then "Continue" or "Cancel".
  void ChooseAddon(int32_t row, const char* answer) {
    // Goes through the real pages, with a tick after each selection for the next page to come up.
    // An answer other than "Continue" picks the second row, "Cancel".
    Open(g_cOptionsMenu);
    SelectRow(5);
    Menu_Tick();
    ASSERT_EQ(g_pCurrentMenu, &g_cAddonMenu);
    SelectRow(row);
    Menu_Tick();
    ASSERT_EQ(g_pCurrentMenu, &g_cAddonConfirmMenu);
    SelectRow(std::strcmp(answer, "Continue") == 0 ? 0 : 1);
    Menu_Tick();
  }
  void SelectRow(int32_t row) {
    // Moves one row per press towards the target from wherever the page opened. The limit of 32
    // ends the loop if the row cannot be reached, and the check below then names the page.
    for (int step = 0; step < 32 && g_nMenuItem != row; step++) {
      Press(g_nMenuItem < row ? "menu_down" : "menu_up");
    }
    ASSERT_EQ(g_nMenuItem, row) << (g_pCurrentMenu != nullptr ? g_pCurrentMenu->szTitle : "no page");
    Press("menu_select");
  }
  static std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (const menuItem_s& item : g_cAddonMenu.nItems) {
      labels.push_back(item.szLabel);
    }
    return labels;
  }

  // Members are destroyed after TearDown, so the folder is still there while the paths that lead
  // to it are being reset.
  qenTest::TempDir m_base;
  qenStr m_savedPath;
};

TEST_F(AddonMenuTest, ContinueSwitchesToTheChosenAddonsFolder) {
  // No add-ons: an empty page.
  Menu_ListAddons(0);
  EXPECT_EQ(g_cAddonMenu.ItemCount(), 0);

  AddAddon("addons/Alpha/alpha.ini");
  // The upper-case extension checks that an add-on is listed whatever the case of its ".ini".
  AddAddon("addons/Beta/beta.INI");
  ChooseAddon(1, "Continue");
  EXPECT_EQ(Labels(), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_EQ(g_pNextMenu, nullptr);
  // The game path becomes the add-on's folder relative to the base path, with a closing slash and
  // without the ini's name.
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "addons/Beta/");
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 11);

  // "Cancel" changes nothing and returns to the list.
  qenSkarnGame::g_pendingGameState = 0;
  // Back to the starting values, so that any change made by "Cancel" would show.
  qenSkarnGame::g_gamePath = "/";
  ChooseAddon(0, "Cancel");
  EXPECT_EQ(g_pCurrentMenu, &g_cAddonMenu);
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "/");
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);
}

TEST_F(AddonMenuTest, AnUnusableChoiceChangesNoGameAndTheMenusClose) {
  // A folder the game path refuses (a drive-like ':'), and a row past a list that shrank.
  AddAddon("addons/C:evil/evil.ini");
  AddAddon("addons/Good/good.ini");
  // "C:evil" sorts before "Good", so row 0 is the folder that gets refused.
  ChooseAddon(0, "Continue");
  ASSERT_EQ(Labels(), (std::vector<std::string>{"C:evil", "Good"}));
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "/");
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);

  // The steps of ChooseAddon are written out here because the list has to shrink between choosing
  // row 1 and answering "Continue".
  Open(g_cOptionsMenu);
  SelectRow(5);
  Menu_Tick();
  SelectRow(1);
  Menu_Tick();
  ASSERT_EQ(g_pCurrentMenu, &g_cAddonConfirmMenu);
  g_cAddonMenu.nLastItem = 2;
  // The stored choice is checked again on confirming: the menus close, but neither the game path
  // nor the pending state changes.
  SelectRow(0);
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "/");
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);
}

}  // namespace
