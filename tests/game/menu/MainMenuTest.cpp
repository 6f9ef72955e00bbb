// The main pages' logic: rows that follow the multiplayer situation, the confirmation
// actions, and the help screens.

#include <gtest/gtest.h>

#include <cstring>

#include "game/flow/FlowHooks.h"
#include "game/menu/MenuPages.h"
#include "game/resources/QAV.h"
#include "tests/game/menu/MenuTestSupport.h"

namespace {

using namespace qenMenuTest;

int32_t s_players = 1;

class MainMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    s_players = 1;
    FlowHooks().NumPlayersInUse = [] { return s_players; };
  }
  // Opens the main page for the situation and lets its tick follow it.
  menu_s* OpenMain() {
    Menu_CloseAll();
    g_bMenuJustClosed = false;
    Press("menu_activate");
    g_bMenuJustClosed = false;  // as the game instance does with the next event
    Menu_Tick();
    return g_pCurrentMenu;
  }
  static const menuItem_s& First(const menu_s* page) { return page->nItems[0]; }
  static const menuItem_s& Last(const menu_s* page) {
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
    s_players = row.players;
    const menu_s* page = OpenMain();
    ASSERT_EQ(page, row.page);
    EXPECT_EQ(First(page).pSubMenu, row.firstOpens);
    EXPECT_STREQ(Last(page).szLabel, row.lastLabel);
    EXPECT_EQ(Last(page).pSubMenu, std::strcmp(row.lastLabel, "Quit") == 0 ? &g_cConfirmQuitMenu : &g_cDisconnectMenu);
  }
  // Coming back from a sub-page runs the entry hook, which follows the situation at once.
  qenNetwork::SetSessionState(4);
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
  EXPECT_EQ(g_pCurrentMenu, &g_cConfirmQuitMenu);
  ASSERT_TRUE(Menu_PopCommand(command));
  EXPECT_STREQ(command.c_str(), "quit");

  static int32_t s_localPlayers = 0;
  FlowHooks().InitLocalPlayers = [](int32_t count) { s_localPlayers = count; };
  Open(g_cEndGameMenu);
  Press("menu_up");
  Press("menu_select");
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 1);
  EXPECT_EQ(s_localPlayers, 1);
  ASSERT_TRUE(Menu_PopCommand(command));
  EXPECT_STREQ(command.c_str(), "netshutdown");

  qenSkarnGame::g_currentGameState = 1;
  Open(g_cTitleMainMenu);
  g_nMenuItem = 5;  // "Credits"
  Press("menu_select");
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  ASSERT_TRUE(Menu_PopCommand(command));
  EXPECT_STREQ(command.c_str(), "showcredits");
}

TEST_F(MainMenuTest, HelpStepsOnAnyNavigationAndRemembersItsScreen) {
  g_nHelpPage = 0;
  Open(g_cHelpMenu);
  for (int32_t screen = 0; screen < 4; screen++) {
    EXPECT_NE(Menu_HelpScreen(screen), nullptr);
  }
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
