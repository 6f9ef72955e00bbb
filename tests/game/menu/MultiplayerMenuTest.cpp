// The multiplayer pages' logic: split-screen set-up, the host page's privacy rows and the
// join page following a lobby browser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/Dict.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "engine/network/Network.h"
#include "game/menu/MenuPages.h"
#include "game/player/PlayerMgr.h"
#include "tests/game/menu/MenuTestSupport.h"

namespace {

using namespace qenMenuTest;

// A lobby browser whose list the test writes.
class FakeBrowser final : public qenSocialLobbyMgr {
 public:
  // Only counts the request and enters the searching state; results arrive when the test calls
  // Add.
  void refresh(bool, int32_t) override {
    refreshes++;
    m_nState = STATE_SEARCHING;
  }
  // Appends a lobby and ends the search, as listed results would. The changed flag stays
  // untouched, so the page can notice a new lobby only by the list's length.
  void Add(const char* name, int32_t players, int32_t maxPlayers,
           std::vector<std::pair<const char*, const char*>> data) {
    qenSocialLobbyInfo& lobby = m_lobbies.AppendNew();
    lobby.m_name = name;
    lobby.m_nPlayers = players;
    lobby.m_nMaxPlayers = maxPlayers;
    lobby.m_pLobbyData = qenMakeShared<qenDict>();
    for (const auto& [key, value] : data) {
      lobby.m_pLobbyData->Add(key, value);
    }
    m_nState = STATE_LISTED;
  }
  // Changes neither the list's length nor the changed flag, which lets a test show that the page
  // keeps its old row until FlagChanged. The index must be that of a lobby already added.
  void Rename(uint32_t index, const char* name) { m_lobbies[index].m_name = name; }
  void SetState(int32_t state) { m_nState = state; }
  void FlagChanged() { m_bListChanged = true; }
  void Clear() { m_lobbies.Clear(); }
  int refreshes = 0;
};

// Offers privacy types 1 and 3, which the host page lists as "Friends" and "Private".
class PrivacyLobby final : public qenSocialLobby {
 public:
  bool GetPrivacyTypes(qenArray<int32_t>& out) const override {
    out.Append(1);
    out.Append(3);
    return true;
  }
};

class MultiplayerMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    m_savedBrowser = qen::cSocialLobbyMgr;
    m_savedLobby = qen::cSocialLobby;
    // Each test starts without any social service and installs its own fake where it needs one.
    qen::cSocialLobbyMgr = nullptr;
    qen::cSocialLobby = nullptr;
  }
  void TearDown() override {
    // The fakes are locals of the test bodies and are gone by now, so the saved pointers go back
    // before the base fixture resets the menus.
    qen::cSocialLobbyMgr = m_savedBrowser;
    qen::cSocialLobby = m_savedLobby;
    MenuTest::TearDown();
  }
  static std::vector<std::string> Labels(const menu_s& page) {
    std::vector<std::string> labels;
    for (const menuItem_s& item : page.nItems) {
      // A std::string can't be built from null, so a row without a label counts as empty.
      labels.emplace_back(item.szLabel != nullptr ? item.szLabel : "");
    }
    return labels;
  }
  qenSocialLobbyMgr* m_savedBrowser = nullptr;
  qenSocialLobby* m_savedLobby = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(MultiplayerMenuTest, SplitscreenStartsAtOnePlayerAndContinueSetsTheCount) {
  PlayerMgr()->InitLocalPlayers(1);
  // A leftover value that opening the page must replace. The variable counts from 0, so 0 reads
  // "1" and two steps right give 2, which reads "3" and sets three local players.
  cvarMenuLocalPlayers.SetInt(5);
  Open(g_cMultiplayerMenu);
  Press("menu_select");  // "Splitscreen"
  // The new page is expected after two ticks, the one inside Press and this one.
  Menu_Tick();
  ASSERT_EQ(g_pCurrentMenu, &g_cLocalPlayersMenu);
  EXPECT_EQ(cvarMenuLocalPlayers.GetInt(), 0);  // "1"
  Press("menu_right");
  Press("menu_right");  // "3"
  Press("menu_down");
  Press("menu_select");  // "Continue"
  Menu_Tick();
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 3);
  EXPECT_EQ(g_pCurrentMenu, &g_cMultiplayerSetupMenu);
  // The player manager is shared by the process, so the count goes back to one for later tests.
  PlayerMgr()->InitLocalPlayers(1);
}

TEST_F(MultiplayerMenuTest, TheHostPageOffersTheServicesPrivacies) {
  Menu_ListHostPrivacy(0);
  EXPECT_EQ(Labels(g_cHostMenu), (Strings{"Max Players", "Public"}));
  PrivacyLobby lobby;
  qen::cSocialLobby = &lobby;
  Menu_ListHostPrivacy(0);
  EXPECT_EQ(Labels(g_cHostMenu), (Strings{"Max Players", "Friends", "Private"}));
  Menu_ListHostPrivacy(0);  // rebuilt, not appended
  // "Max Players" and two privacies; appending on the second call would have made five.
  EXPECT_EQ(g_cHostMenu.ItemCount(), 3);
}

// Walks the join page from no service through a search, a filled list and a renamed lobby to a
// failed service.
TEST_F(MultiplayerMenuTest, TheJoinPageFollowsTheLobbyBrowser) {
  const char* line1 = nullptr;
  const char* line2 = nullptr;
  EXPECT_EQ(Menu_JoinStatusLines(line1, line2), 2);
  EXPECT_STREQ(line1, "No lobby service available");
  EXPECT_STREQ(line2, "for the current platform");

  FakeBrowser browser;
  qen::cSocialLobbyMgr = &browser;
  Open(g_cMultiplayerMenu);
  Press("menu_down");
  Press("menu_down");
  Press("menu_select");  // "Join Game": a search starts
  Menu_Tick();
  ASSERT_EQ(g_pCurrentMenu, &g_cJoinMenu);
  EXPECT_STREQ(g_cJoinMenu.szTitle, "Join Game");
  // Exactly one search, although two ticks have run since the row was selected.
  EXPECT_EQ(browser.refreshes, 1);
  EXPECT_EQ(Menu_JoinStatusLines(line1, line2), 1);
  EXPECT_STREQ(line1, "Searching for lobbies");

  browser.Add("Alpha", 1, 4, {{"level", "E1M1"}, {"addon", "Big"}});  // no game mode
  browser.Add("Beta", 2, 8, {{"level", "E1M2"}, {"gamemode", "Team"}, {"addon", ""}});
  browser.Add("Gamma", 3, 8, {{"level", "E2M1"}, {"gamemode", "Cooperative"}, {"addon", "Big"}});
  Menu_Tick();
  // A row is the name and player count, then add-on, mode and level joined by " - ". Without a
  // game mode the rest is dropped, as for Alpha, whose level and add-on are set; an empty add-on
  // is left out, as for Beta.
  EXPECT_EQ(Labels(g_cJoinMenu), (Strings{"Alpha (1/4)", "Beta (2/8) - Team - E1M2",
                                          "Gamma (3/8) - Big - Cooperative - E2M1"}));
  EXPECT_EQ(Menu_JoinStatusLines(line1, line2), 0);

  // Same length: redrawn only when the browser flags a change.
  browser.Rename(0, "Delta");
  Menu_Tick();
  EXPECT_EQ(Labels(g_cJoinMenu)[0], "Alpha (1/4)");
  browser.FlagChanged();
  Menu_Tick();
  EXPECT_EQ(Labels(g_cJoinMenu)[0], "Delta (1/4)");

  // The three lobbies are still in the list, so the failed state takes precedence over having
  // rows.
  browser.SetState(qenSocialLobbyMgr::STATE_NOT_SIGNED_IN);
  EXPECT_EQ(Menu_JoinStatusLines(line1, line2), 1);
  EXPECT_STREQ(line1, "Failed to retrieve results");
}

}  // namespace

namespace {

TEST_F(MultiplayerMenuTest, TheSetupPageStartsNoModePastTheLastGameMode) {
  Open(g_cMultiplayerSetupMenu);
  cvarMenuMultiGameMode.SetInt(1);  // "Cooperative"
  Press("menu_left");               // the variable's lowest value
  // At the lowest value a step left stays put instead of wrapping to the last mode.
  EXPECT_EQ(cvarMenuMultiGameMode.GetInt(), 1);

  struct row_t {
    int value;
    int32_t mode;
  } rows[] = {{1, 1}, {3, 3}, {4, 3}};
  for (const row_t& row : rows) {
    cvarMenuMultiGameMode.SetInt(row.value);
    // No row expects -1, so a Continue that left the mode unset would fail here.
    g_nNewGameMode = static_cast<qenGameModeId_t>(-1);
    Menu_GameSetupContinue(0);
    // Value 4 lies past the last mode and is held at 3, while 1 and 3 pass through unchanged.
    EXPECT_EQ(g_nNewGameMode, row.mode) << row.value;
  }
  g_nNewGameMode = GAMEMODE_SINGLEPLAYER;
}

// The browser's list stays empty throughout, which is why the listed state reports "No results"
// here but no lines once lobbies exist. An idle browser reads the same as having none.
TEST_F(MultiplayerMenuTest, JoinStatusLinesFollowTheBrowsersState) {
  FakeBrowser browser;
  qen::cSocialLobbyMgr = &browser;
  struct row_t {
    int32_t state;
    int32_t lines;
    const char* line1;
  } rows[] = {
      {qenSocialLobbyMgr::STATE_IDLE, 2, "No lobby service available"},
      {qenSocialLobbyMgr::STATE_SEARCHING, 1, "Searching for lobbies"},
      {qenSocialLobbyMgr::STATE_LISTED, 1, "No results"},
      {qenSocialLobbyMgr::STATE_FAILED, 1, "Failed to retrieve results"},
      {qenSocialLobbyMgr::STATE_NOT_SIGNED_IN, 1, "Failed to retrieve results"},
  };
  for (const row_t& row : rows) {
    browser.SetState(row.state);
    // Cleared for each row, so a line that was not written can't pass with the previous row's
    // text.
    const char* line1 = nullptr;
    const char* line2 = nullptr;
    EXPECT_EQ(Menu_JoinStatusLines(line1, line2), row.lines) << row.state;
    EXPECT_STREQ(line1, row.line1) << row.state;
  }
}

// The join rows come from the last tick; the browser's list may have shrunk since.
TEST_F(MultiplayerMenuTest, ALobbyRowPastTheBrowsersListJoinsNothing) {
  FakeBrowser browser;
  qen::cSocialLobbyMgr = &browser;
  browser.Add("Alpha", 1, 4, {});
  browser.Add("Beta", 1, 4, {});
  Open(g_cJoinMenu);
  Menu_Tick();
  ASSERT_EQ(g_cJoinMenu.ItemCount(), 2);
  // The page was filled from two lobbies; the browser now has one, so index 1 no longer names a
  // lobby.
  browser.Clear();
  browser.Add("Alpha", 1, 4, {});
  Press("menu_down");
  Press("menu_select");  // "Beta", gone
  EXPECT_EQ(g_pCurrentMenu, &g_cJoinMenu);
  // Still the state the fixture set, so no session was begun.
  EXPECT_EQ(qenNetwork::GetSessionState(), 0);
  // No row carries -1, so the handler is called directly to check the lower bound as well.
  Menu_SelectLobby(-1);
  EXPECT_EQ(g_pCurrentMenu, &g_cJoinMenu);
}

}  // namespace
