// The main pages (one per situation of the game), the yes/no and notice pages, the save and
// load slot pages, and the headers of the pages that the page logic fills at run time.

#include "engine/network/Network.h"
#include "game/flow/FlowHooks.h"
#include "game/flow/PlayState.h"
#include "game/menu/MenuPages.h"

namespace {

constexpr int32_t SLOT_COUNT = 10;

// A centred big-font button.
constexpr menuItem_s Button(const char* label, menu_s* subMenu, void (*select)(int)) {
  menuItem_s item;
  item.szLabel = label;
  item.pSubMenu = subMenu;
  item.pfnSelect = select;
  item.nType = MENU_ITEM_ACTION;
  item.bCenter = 1;
  return item;
}

// A centred small-font slot row without label.
constexpr menuItem_s Slot(int32_t type) {
  menuItem_s item;
  item.nType = type;
  item.bCenter = 1;
  item.bSmallFont = 1;
  return item;
}

void QueueQuit(int) { Menu_QueueCommand("quit"); }

// Leaving a network game: shut the session down, back to one player and the title screen.
void LeaveNetworkGame() {
  Menu_QueueCommand("netshutdown");
  FlowHooks().InitLocalPlayers(1);
  qenSkarnGame::g_pendingGameState = 1;
}

void Disconnect(int) {
  LeaveNetworkGame();
  Menu_Back();
}

void EndGame(int) {
  LeaveNetworkGame();
  Menu_CloseAll();
}

void OpenSlotPage(menu_s* slots) {
  menu_s* page = g_pCurrentMenu;
  if (page == nullptr) {
    return;
  }
  page->nLastItem = g_nMenuItem;
  Menu_PushStack();
  g_pNextMenu = qenNetwork::GetSessionState() == 5 ? &g_cHostOnlyMenu : slots;
}

}  // namespace

void Menu_BackSelect(int) { Menu_Back(); }
void Menu_OpenSaveGame(int) { OpenSlotPage(&g_cSaveGameMenu); }
void Menu_OpenLoadGame(int) { OpenSlotPage(&g_cLoadGameMenu); }

// Main pages.
menu_s g_cTitleMainMenu(160, 40, -1, 14, "Skarn", 0, 0);
menu_s g_cGameMainMenuSave(160, 40, -1, 14, "Skarn", 0, 0);
menu_s g_cGameMainMenu(160, 40, -1, 14, "Skarn", 0, 0);
menu_s g_cNetMainMenu(160, 40, -1, 14, "Skarn", 0, 0);

// Yes/no pages open with the second button selected.
menu_s g_cConfirmQuitMenu(160, 70, -1, 14, "Confirm Quit", 1, 0);
menu_s g_cDisconnectMenu(160, 70, -1, 14, "Disconnect", 1, 0);
menu_s g_cEndGameMenu(160, 70, -1, 14, "End Game", 1, 0);
menu_s g_cAddonConfirmMenu(160, 80, -1, 14, "Game Addon", 1, 0);
menu_s g_cLoadMismatchMenu(160, 80, -1, 14, "Load Game", 1, 0);
menu_s g_cLoadFailedMenu(160, 110, -1, 14, "Load Game", 0, 0);

// Slot pages.
menu_s g_cSaveGameMenu(256, 60, -1, 14, "Save Game", 0, 160);
menu_s g_cLoadGameMenu(256, 60, -1, 14, "Load Game", 0, 160);

// Pages without static rows.
menu_s g_cHelpMenu(160, 40, -1, 14, nullptr, 0, 160);
menu_s g_cHostOnlyMenu(160, 80, -1, 14, "New Game", 1, 0);
menu_s g_cErrorMenu(160, 80, -1, 14, "Error", 1, 0);
menu_s g_cAddonMenu(160, 60, -1, 14, "Choose Game", 0, 160);
menu_s g_cJoinMenu(160, 40, -1, 14, nullptr, 0, 160);
menu_s g_cEpisodeMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cAllMapsMenu(160, 40, -1, 14, "All Maps", 0, 0);
menu_s g_cUserMapsMenu(160, 40, -1, 14, "User Maps", 0, 0);

namespace {

const menuItem_s s_titleMain[] = {
    Button("New Game", &g_cEpisodeMenu, nullptr), Button("Multiplayer", &g_cMultiplayerMenu, nullptr),
    Button("Options", &g_cOptionsMenu, nullptr),  Button("Load Game", nullptr, Menu_OpenLoadGame),
    Button("Help", &g_cHelpMenu, nullptr),        Button("Credits", nullptr, nullptr),
    Button("Quit", &g_cConfirmQuitMenu, nullptr),
};
const menuItem_s s_gameMainSave[] = {
    Button("New Game", &g_cEpisodeMenu, nullptr), Button("Multiplayer", &g_cEndGameMenu, nullptr),
    Button("Options", &g_cOptionsMenu, nullptr),  Button("Save Game", nullptr, Menu_OpenSaveGame),
    Button("Load Game", nullptr, Menu_OpenLoadGame), Button("Help", &g_cHelpMenu, nullptr),
    Button("Quit", &g_cConfirmQuitMenu, nullptr),
};
const menuItem_s s_gameMain[] = {
    Button("New Game", &g_cEpisodeMenu, nullptr), Button("Multiplayer", &g_cEndGameMenu, nullptr),
    Button("Options", &g_cOptionsMenu, nullptr),  Button("Load Game", nullptr, Menu_OpenLoadGame),
    Button("Help", &g_cHelpMenu, nullptr),        Button("Quit", &g_cConfirmQuitMenu, nullptr),
};
const menuItem_s s_netMain[] = {
    Button("New Game", &g_cEpisodeMenu, nullptr), Button("Multiplayer", &g_cEndGameMenu, nullptr),
    Button("Options", &g_cOptionsMenu, nullptr),  Button("Help", &g_cHelpMenu, nullptr),
    Button("Quit", &g_cConfirmQuitMenu, nullptr),
};

const menuItem_s s_confirmQuit[] = {Button("Yes", nullptr, QueueQuit), Button("No", nullptr, Menu_BackSelect)};
const menuItem_s s_disconnect[] = {Button("Yes", nullptr, Disconnect), Button("No", nullptr, Menu_BackSelect)};
const menuItem_s s_endGame[] = {Button("Yes", nullptr, EndGame), Button("No", nullptr, Menu_BackSelect)};
const menuItem_s s_addonConfirm[] = {Button("Continue", &g_cEpisodeMenu, nullptr),
                                     Button("Cancel", nullptr, Menu_BackSelect)};
const menuItem_s s_loadMismatch[] = {Button("Yes", &g_cLoadGameMenu, nullptr),
                                     Button("No", nullptr, Menu_BackSelect)};
const menuItem_s s_loadFailed[] = {Button("Back", nullptr, Menu_BackSelect)};

const menuItem_s s_saveSlots[SLOT_COUNT] = {
    Slot(MENU_ITEM_TEXTINPUT), Slot(MENU_ITEM_TEXTINPUT), Slot(MENU_ITEM_TEXTINPUT), Slot(MENU_ITEM_TEXTINPUT),
    Slot(MENU_ITEM_TEXTINPUT), Slot(MENU_ITEM_TEXTINPUT), Slot(MENU_ITEM_TEXTINPUT), Slot(MENU_ITEM_TEXTINPUT),
    Slot(MENU_ITEM_TEXTINPUT), Slot(MENU_ITEM_TEXTINPUT)};
const menuItem_s s_loadSlots[SLOT_COUNT] = {
    Slot(MENU_ITEM_ACTION), Slot(MENU_ITEM_ACTION), Slot(MENU_ITEM_ACTION), Slot(MENU_ITEM_ACTION),
    Slot(MENU_ITEM_ACTION), Slot(MENU_ITEM_ACTION), Slot(MENU_ITEM_ACTION), Slot(MENU_ITEM_ACTION),
    Slot(MENU_ITEM_ACTION), Slot(MENU_ITEM_ACTION)};

}  // namespace

QEN_MENU_PAGE(g_cTitleMainMenu, s_titleMain);
QEN_MENU_PAGE(g_cGameMainMenuSave, s_gameMainSave);
QEN_MENU_PAGE(g_cGameMainMenu, s_gameMain);
QEN_MENU_PAGE(g_cNetMainMenu, s_netMain);
QEN_MENU_PAGE(g_cConfirmQuitMenu, s_confirmQuit);
QEN_MENU_PAGE(g_cDisconnectMenu, s_disconnect);
QEN_MENU_PAGE(g_cEndGameMenu, s_endGame);
QEN_MENU_PAGE(g_cAddonConfirmMenu, s_addonConfirm);
QEN_MENU_PAGE(g_cLoadMismatchMenu, s_loadMismatch);
QEN_MENU_PAGE(g_cLoadFailedMenu, s_loadFailed);
QEN_MENU_PAGE(g_cSaveGameMenu, s_saveSlots);
QEN_MENU_PAGE(g_cLoadGameMenu, s_loadSlots);
QEN_MENU_EMPTY_PAGE(g_cHelpMenu);
QEN_MENU_EMPTY_PAGE(g_cHostOnlyMenu);
QEN_MENU_EMPTY_PAGE(g_cErrorMenu);
QEN_MENU_EMPTY_PAGE(g_cAddonMenu);
QEN_MENU_EMPTY_PAGE(g_cJoinMenu);
QEN_MENU_EMPTY_PAGE(g_cEpisodeMenu);
QEN_MENU_EMPTY_PAGE(g_cAllMapsMenu);
QEN_MENU_EMPTY_PAGE(g_cUserMapsMenu);
