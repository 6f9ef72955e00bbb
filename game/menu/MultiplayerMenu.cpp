// The multiplayer pages ("Multiplayer", "Local Players", the host page, the game settings
// page and "Join Game"): their tables, the two hidden variables that hold the chosen mode
// and local player count, split-screen set-up, hosting on the lobby service and joining a
// lobby from the browser's list. The server settings are the game's own variables.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/common/Dict.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "game/player/PlayerMgr.h"
#include "game/menu/MenuPages.h"

namespace {

// Takes the player from the "Multiplayer" page into split-screen play, a hosted session or someone
// else's lobby. Constant tables give four pages their rows, and a row's select callback prepares
// what comes next. On the split-screen path the player count is reset, then turned into local
// users, and the chosen mode goes to g_nNewGameMode before the episode list is built. The host
// page is rebuilt from s_privacy, which Menu_HostGame later reads by row index. The join page has
// no table: its tick hook polls the lobby browser and rebuilds the rows when the list changes.
const char* const s_privacyLabels[] = {"Public", "Friends", "Invisible", "Private"};
qenArray<int32_t> s_privacy;
// Owns the text of the join rows. A menuItem_s holds only a pointer to its label, so these strings
// must live as long as the page shows them.
std::vector<std::string> s_lobbyLines;
std::vector<menuItem_s> s_lobbyItems;


// A left-aligned big-font value row; the limit sliders print whole numbers.
template <uint32_t N>
constexpr menuItem_s Value(const char* label, int32_t type, const char* cvar, const char* const (&values)[N]) {
  // Lists and toggles take their choices from the table; a slider takes its step from it, as
  // s_step5 shows, and so needs the other path.
  if (type != MENU_ITEM_SLIDER) {
    return Menu_Choices(label, type, cvar, values, 0);
  }
  menuItem_s item = Menu_ValueRow(label, type, cvar, values, 0, 0);
  item.nSliderDisplay = MENU_SLIDER_INTEGER;
  return item;
}

// Choice tables are flat pairs of shown text and stored value. Here the stored value is the number
// of extra players: showing "4" stores 3, and Menu_SplitscreenContinue adds the 1 back.
const char* const s_players[] = {"1", "0", "2", "1", "3", "2", "4", "3", "5", "4", "6", "5", "7", "6", "8", "7"};
const char* const s_maxPlayers[] = {"0", "0", "1", "1", "2", "2", "3", "3", "4", "4",
                                    "5", "5", "6", "6", "7", "7", "8", "8"};
// The stored values are cast straight to qenGameModeId_t, so they must keep to the numbering of
// the game modes.
const char* const s_gameModes[] = {"Single Player", "0", "Cooperative", "1", "SkarnBath", "2", "Team", "3"};
const char* const s_monsters[] = {"None", "0", "Bring 'em on", "1", "Respawn", "2"};
const char* const s_weapons[] = {"None", "0", "Are Permanent", "1", "Respawn", "2", "Respawn with Markers", "3"};
const char* const s_items[] = {"None", "0", "Respawn", "1", "Respawn with Markers", "2"};
const char* const s_step5[] = {"5.0"};

// Only the addresses of the target pages are taken here, which is valid although their records are
// constructed further down.
const menuItem_s s_multiplayer[] = {
    Menu_Button("Splitscreen", &g_cLocalPlayersMenu, Menu_SplitscreenEnter),
    Menu_Button("Host Game", &g_cHostMenu, Menu_ListHostPrivacy),
    Menu_Button("Join Game", &g_cJoinMenu, Menu_SearchLobbies),
};

const menuItem_s s_localPlayers[] = {
    Value("Players", MENU_ITEM_LIST, "menu_localplayers", s_players),
    Menu_Button("Continue", &g_cMultiplayerSetupMenu, Menu_SplitscreenContinue, 0, 56),
};

// Just the fixed row 0. Menu_ListHostPrivacy puts the privacy rows after it, and the minus one in
// Menu_HostGame counts on there being a single row ahead of them.
const menuItem_s s_host[] = {
    Value("Max Players", MENU_ITEM_LIST, "sv_maxplayers", s_maxPlayers),
};

// The setup page's nine big-font rows lie 2 apart rather than 6 and start just below the
// title bar, so that all of them, "Continue" too, fit above y 160, where the status bar
// begins in play and the menus' background lays its band over it: none is scrolled to.
constexpr int32_t SETUP_ROW_GAP = 2;
constexpr menuItem_s SetupRow(menuItem_s item) {
  item.nGap = SETUP_ROW_GAP;
  return item;
}

const menuItem_s s_setup[] = {
    SetupRow(Value("Game", MENU_ITEM_LIST, "menu_multigamemode", s_gameModes)),
    SetupRow(Value("Monsters", MENU_ITEM_LIST, "sv_monsterSettings", s_monsters)),
    SetupRow(Value("Weapons", MENU_ITEM_LIST, "sv_weaponsOptions", s_weapons)),
    SetupRow(Value("Items", MENU_ITEM_LIST, "sv_itemOptions", s_items)),
    SetupRow(Value("Time Limit", MENU_ITEM_SLIDER, "sv_timeLimit", s_step5)),
    SetupRow(Value("Frag Limit", MENU_ITEM_SLIDER, "sv_fragLimit", s_step5)),
    SetupRow(Value("Keep Keys on Respawn", MENU_ITEM_TOGGLE, "sv_keepkeys", g_szMenuOffOn)),
    SetupRow(Value("Friendly Fire", MENU_ITEM_TOGGLE, "sv_friendlyfire", g_szMenuOffOn)),
    SetupRow(Menu_Button("Continue", &g_cEpisodeMenu, Menu_GameSetupContinue, 0, 56)),
};

}  // namespace

qenCvar cvarMenuMultiGameMode("menu_multigamemode", "2", "Multiplayer game mode", CVF_INT | CVF_HIDDEN, 1.0f, 4.0f,
                              true);
// Players beyond the first: 0 to 7 stands for 1 to 8 local users, the same span as s_players.
qenCvar cvarMenuLocalPlayers("menu_localplayers", "0", "Multiplayer game mode", CVF_INT | CVF_HIDDEN, 0.0f, 7.0f,
                             true);

void Menu_SplitscreenEnter(int) { cvarMenuLocalPlayers.Set("0"); }

void Menu_SplitscreenContinue(int) { PlayerMgr()->InitLocalPlayers(1 + cvarMenuLocalPlayers.GetInt()); }

void Menu_GameSetupContinue(int) {
  // The variable's limit is 4, one past the last game mode: the new game's mode indexes
  // the game-mode objects.
  const int32_t mode = std::clamp(cvarMenuMultiGameMode.GetInt(), 0, QEN_NUM_GAME_MODES - 1);
  // Must be set before the list is built: Menu_ListEpisodes reads the mode to leave out
  // SkarnBath-only episodes and to add "All Maps" outside single player.
  g_nNewGameMode = static_cast<qenGameModeId_t>(mode);
  Menu_ListEpisodes();
}

void Menu_ListHostPrivacy(int) {
  s_privacy.Clear();
  if (qen::cSocialLobby != nullptr) {
    qen::cSocialLobby->GetPrivacyTypes(s_privacy);
  }
  // Without a lobby service, or when it names no types, value 0 remains, so the page still offers
  // "Public".
  if (s_privacy.IsEmpty()) {
    s_privacy.Append(0);
  }
  std::vector<menuItem_s> rows;
  // Only row 0 is carried over from the page, so privacy rows of an earlier visit are dropped
  // instead of piling up.
  if (g_cHostMenu.ItemCount() > 0) {
    rows.push_back(g_cHostMenu.nItems[0]);
  }
  for (uint32_t i = 0; i < s_privacy.Length(); i++) {
    const int32_t privacy = s_privacy[i];
    // A value the service invents has no label of ours: it is not offered.
    if (privacy < 0 || privacy > 3) {
      continue;
    }
    rows.push_back(Menu_Button(s_privacyLabels[privacy], nullptr, Menu_HostGame));
  }
  g_cHostMenu.SetItems(rows.data(), static_cast<uint32_t>(rows.size()));
}

void Menu_HostGame(int index) {
  // Row 0 is "Max Players", so row 1 reads entry 0. Choosing row 0 gives -1 and is turned away
  // below.
  const int32_t entry = index - 1;
  if (entry < 0 || static_cast<uint32_t>(entry) >= s_privacy.Length()) {
    return;
  }
  qenNetwork::Session().SpawnManagedServer(s_privacy[static_cast<uint32_t>(entry)]);
  Menu_CloseAll();
}

void Menu_SearchLobbies(int) {
  if (qen::cSocialLobbyMgr != nullptr) {
    qen::cSocialLobbyMgr->refresh(false, 0);
  }
}

void Menu_JoinEnter(menu_s* page) {
  page->nX = 160;
  page->nY = 40;
  page->nTitleX = -1;
  page->nTitleY = 14;
  page->szTitle = "Join Game";
}

void Menu_JoinTick(menu_s* page, uint32_t) {
  if (qen::cSocialLobbyMgr != nullptr) {
    Menu_RefreshLobbyList(page);
  }
}

void Menu_JoinBack(menu_s*) {}

void Menu_RefreshLobbyList(menu_s* page) {
  qenSocialLobbyMgr* browser = qen::cSocialLobbyMgr;
  if (browser == nullptr) {
    return;
  }
  const uint32_t count = browser->GetNumLobbies();
  // Runs on every tick, so the rows are rebuilt only for a different count or a flagged change.
  // With three rows, three lobbies and no flag, nothing happens.
  if (static_cast<int32_t>(count) == page->ItemCount() && !browser->HasListChanged()) {
    return;
  }
  browser->ClearListChanged();
  // Grows but never shrinks. Growing may move the strings that the page's present labels point to;
  // SetItems below replaces those rows before the function returns.
  if (s_lobbyLines.size() < count) {
    s_lobbyLines.resize(count);
  }
  s_lobbyItems.clear();
  for (uint32_t i = 0; i < count; i++) {
    const qenSocialLobbyInfo& lobby = browser->GetLobby(i);
    const qenStr name = browser->GetLobbyName(i);
    std::string line = std::string(name.c_str()) + " (" + std::to_string(lobby.m_nPlayers) + "/" +
                       std::to_string(lobby.m_nMaxPlayers) + ")";
    qenSharedPtr<qenDict> data = browser->GetLobbyData(i);
    qenStr level;
    qenStr gameMode;
    qenStr addon;
    // The tail needs both level and mode; if either is missing, the add-on is left out too. In
    // full, a lobby "Foo" with 2 of 8 players reads "Foo (2/8) - Bar - Team - E1M1" for add-on
    // Bar.
    if (data != nullptr && data->GetString("level", level) && data->GetString("gamemode", gameMode)) {
      if (data->GetString("addon", addon) && addon.Length() > 0) {
        line += std::string(" - ") + addon.c_str();
      }
      line += std::string(" - ") + gameMode.c_str() + " - " + level.c_str();
    }
    s_lobbyLines[i] = line;
    // One row per lobby in browser order, since Menu_SelectLobby uses the row index as the lobby
    // index. The label is set in the loop below, once all the texts are in place.
    menuItem_s item = Menu_Button(nullptr, nullptr, Menu_SelectLobby, 1);
    s_lobbyItems.push_back(item);
  }
  for (uint32_t i = 0; i < count; i++) {
    s_lobbyItems[i].szLabel = s_lobbyLines[i].c_str();
  }
  page->SetItems(s_lobbyItems.empty() ? nullptr : s_lobbyItems.data(), static_cast<uint32_t>(s_lobbyItems.size()));
}

void Menu_SelectLobby(int index) {
  qenSocialLobbyMgr* browser = qen::cSocialLobbyMgr;
  // Checked against the browser's present count, not the page's rows, because the list may have
  // changed since they were built.
  if (browser == nullptr || index < 0 || static_cast<uint32_t>(index) >= browser->GetNumLobbies()) {
    return;
  }
  // A shared pointer of its own keeps the connection data alive through the call, whatever becomes
  // of the browser's entry.
  qenSharedPtr<qenNetConnectInfo> target = browser->GetLobby(static_cast<uint32_t>(index)).m_pConnectInfo;
  qenNetwork::Session().ConnectToLobby(target);
  Menu_CloseAll();
}

int32_t Menu_JoinStatusLines(const char*& line1, const char*& line2) {
  line1 = nullptr;
  line2 = nullptr;
  qenSocialLobbyMgr* browser = qen::cSocialLobbyMgr;
  const int32_t state = browser != nullptr ? browser->GetState() : 0;
  // A missing browser counts as idle. The null test comes first, so the later branches may use the
  // pointer.
  if (browser == nullptr || state == qenSocialLobbyMgr::STATE_IDLE) {
    line1 = "No lobby service available";
    line2 = "for the current platform";
    return 2;
  }
  if (state == qenSocialLobbyMgr::STATE_SEARCHING) {
    line1 = "Searching for lobbies";
  } else if (state == qenSocialLobbyMgr::STATE_LISTED) {
    // Once lobbies are listed there is no status line and the result is 0, which leaves the page
    // to its rows.
    line1 = browser->GetNumLobbies() == 0 ? "No results" : nullptr;
  } else {
    line1 = "Failed to retrieve results";
  }
  return line1 != nullptr ? 1 : 0;
}

void Menu_JoinDraw(menu_s*) {
  const char* line1 = nullptr;
  const char* line2 = nullptr;
  if (Menu_JoinStatusLines(line1, line2) > 0) {
    Menu_DrawNoticeLines(line1, line2);
  }
}

menu_s g_cMultiplayerMenu(160, 60, -1, 14, "Multiplayer", 0, 0);
menu_s g_cLocalPlayersMenu(104, 40, -1, 14, "Local Players", 0, 304);
menu_s g_cHostMenu(160, 40, -1, 14, "Multiplayer", 0, 160);
menu_s g_cMultiplayerSetupMenu(104, 32, -1, 14, "Multiplayer", 0, 304);

QEN_MENU_PAGE(g_cMultiplayerMenu, s_multiplayer);
QEN_MENU_PAGE(g_cLocalPlayersMenu, s_localPlayers);
QEN_MENU_PAGE(g_cHostMenu, s_host);
QEN_MENU_PAGE(g_cMultiplayerSetupMenu, s_setup);

// The title is null here and comes from Menu_JoinEnter; the rows come from Menu_JoinTick.
menu_s g_cJoinMenu(160, 40, -1, 14, nullptr, 0, 160, Menu_JoinEnter, Menu_JoinDraw, Menu_JoinTick, Menu_JoinBack);
QEN_MENU_EMPTY_PAGE(g_cJoinMenu);
