// The main pages (one per situation of the game), the yes/no and notice pages, the save and
// load slot pages, and the headers of the pages that the page logic fills at run time.

#include <memory>

#include "engine/network/Network.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/player/PlayerMgr.h"
#include "game/core/PlayState.h"
#include "game/menu/MenuPages.h"
#include "game/resources/QAV.h"

namespace {

// The slot arrays below spell out ten entries. Raising this number alone would add rows that never
// went through Slot() and so lack its type and handler.
constexpr int32_t SLOT_COUNT = 10;

// A centred small-font slot row without label (the listing gives it one).
constexpr menuItem_s Slot(int32_t type, void (*select)(int)) {
  menuItem_s item;
  item.nType = type;
  item.pfnSelect = select;
  item.bCenter = 1;
  item.bSmallFont = 1;
  return item;
}

// Leaving a network or split-screen game: shut the session down, back to one player and
// the title screen.
void LeaveNetworkGame() {
  // Queued, not run here: Menu_InputEvent executes it later, before it takes the menu lock. The
  // player reset and the state change below are requested at once.
  Menu_QueueCommand("netshutdown");
  PlayerMgr()->InitLocalPlayers(1);
  qenSkarnGame::g_pendingGameState = 1;
}

// Each main page keeps its own remembered multiplayer flag.
template <int PAGE>
void MainMenuTick(menu_s* page, uint32_t) {
  // PAGE serves just to give each instantiation its own static. With one shared flag, the first
  // page to notice a change would hide it from the others.
  static bool s_multiplayer = false;
  const bool multiplayer = Menu_IsMultiplayer();
  // Menu_Tick opens a main page without calling its enter handler, so this comparison is what
  // relabels the rows then. The flag starts false, matching the static rows, which end in "Quit".
  if (multiplayer == s_multiplayer) {
    return;
  }
  s_multiplayer = multiplayer;
  Menu_MainMenuEnter(page);
}

constexpr int32_t HELP_SCREENS = 4;
// Indexed by help page, not sorted: page 0 plays 516 and page 2 plays 514.
constexpr int32_t s_helpQAVs[HELP_SCREENS] = {516, 517, 514, 515};
std::shared_ptr<qenSkarnQAVObject> s_helpScreens[HELP_SCREENS];

}  // namespace

// Requests a page on top of the current one. The change itself happens in the next Menu_Tick that
// reaches its pending-page step; with no page open nothing happens.
void Menu_OpenOver(menu_s* next) {
  menu_s* page = g_pCurrentMenu;
  if (page == nullptr) {
    return;
  }
  // Saved before leaving, because EnterPage restores the selection from nLastItem when Menu_Back
  // returns here.
  page->nLastItem = g_nMenuItem;
  Menu_PushStack();
  g_pNextMenu = next;
}

// Not reset on entering or leaving, so the help page reopens on the screen shown last.
uint8_t g_nHelpPage = 0;

void Menu_BackSelect(int) { Menu_Back(); }

void Menu_UpdateMainMenuItems(menuItem_s* first, menuItem_s* last) {
  const bool multiplayer = Menu_IsMultiplayer();
  if (first != nullptr) {
    if (!multiplayer) {
      first->pSubMenu = &g_cEpisodeMenu;
    } else {
      const int state = qenNetwork::GetSessionState();
      // Session states 0 and 4 lead to the setup page, others such as 5 to the host-only notice.
      // State 0 gets this far when more than one local player makes the game multiplayer.
      first->pSubMenu = state != 0 && state != 4 ? &g_cHostOnlyMenu : &g_cMultiplayerSetupMenu;
    }
  }
  if (last != nullptr) {
    // Label and target change together, so the row cannot read "Disconnect" while it leads to the
    // quit question.
    last->szLabel = multiplayer ? "Disconnect" : "Quit";
    last->pSubMenu = multiplayer ? &g_cDisconnectMenu : &g_cConfirmQuitMenu;
  }
}

void Menu_MainMenuEnter(menu_s* page) {
  // Without this test, ItemCount() - 1 would be -1 and turn into a huge unsigned index.
  if (page->ItemCount() == 0) {
    return;
  }
  Menu_UpdateMainMenuItems(&page->nItems[0], &page->nItems[static_cast<uint32_t>(page->ItemCount() - 1)]);
}

// The row also names g_cEpisodeMenu as its target. ActOnItem requests that page and then calls
// this, so the listing runs before the page is entered on a later tick.
void Menu_NewGame(int) {
  g_nNewGameMode = GAMEMODE_SINGLEPLAYER;
  Menu_ListEpisodes();
}

void Menu_ShowCredits(int) {
  Menu_QueueCommand("showcredits");
  // Closing drops pages and action bits but not the command queue, so the command queued above
  // still runs.
  Menu_CloseAll();
}

void Menu_ConfirmQuit(int) { Menu_QueueCommand("quit"); }

void Menu_ConfirmDisconnect(int) {
  LeaveNetworkGame();
  Menu_Back();
}

void Menu_ConfirmEndGame(int) {
  LeaveNetworkGame();
  Menu_CloseAll();
}

// Computes a centred 4:3 rectangle as x, y, width, height. For 1920x1080 the width is 1080 * 4/3 =
// 1440 and x is (1920 - 1440) / 2 = 240; for 1080x1920 the height is 810 and y is 555.
void Menu_HelpScissorRect(int32_t width, int32_t height, int32_t rect[4]) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (width > height) {
    rect[0] = static_cast<int32_t>((w - h * 1.3333334f) * 0.5f);
    rect[1] = 0;
    rect[2] = static_cast<int32_t>(h * 1.3333334f);
    rect[3] = height;
  } else {
    rect[0] = 0;
    rect[1] = static_cast<int32_t>((h - w / 1.3333334f) * 0.5f);
    rect[2] = width;
    rect[3] = static_cast<int32_t>(w / 1.3333334f);
  }
}

void Menu_HelpEnter(menu_s*) {
  for (int32_t i = 0; i < HELP_SCREENS; i++) {
    s_helpScreens[i] = std::make_shared<qenSkarnQAVObject>();
    s_helpScreens[i]->PlayQAV(s_helpQAVs[i]);
  }
}

void Menu_HelpTick(menu_s*, uint32_t actions) {
  // These bits leave the page or report a button release, so they must not also turn the page.
  constexpr uint32_t LEAVING = MENU_ACTION_BACK | MENU_ACTION_ACTIVATE | MENU_ACTION_RELEASE;
  if (actions != 0 && (actions & LEAVING) == 0) {
    // The mask wraps 3 to 0 and relies on HELP_SCREENS being 4; another count needs a different
    // wrap.
    g_nHelpPage = static_cast<uint8_t>((g_nHelpPage + 1) & 3);
  }
  for (const std::shared_ptr<qenSkarnQAVObject>& screen : s_helpScreens) {
    // Menu_Tick handles Back before it calls the page's tick handler, so Menu_HelpBack may have
    // emptied the screens moments ago in the same tick.
    if (screen != nullptr) {
      screen->Tick();
    }
  }
}

void Menu_HelpBack(menu_s*) {
  for (std::shared_ptr<qenSkarnQAVObject>& screen : s_helpScreens) {
    screen.reset();
  }
}

void Menu_HelpDraw(menu_s*) {
  int32_t rect[4] = {};
  Menu_HelpScissorRect(qenPlatform::cApp->GetWindowWidth(), qenPlatform::cApp->GetWindowHeight(), rect);
  Menu_DrawScissor(rect);
  Menu_DrawQAV(s_helpScreens[g_nHelpPage & 3].get(), 0.0f);
}

void Menu_DrawHostOnlyNotice(menu_s*) { Menu_DrawNoticeLines("Only the host can save, load,", "or start a new game"); }

void Menu_DrawAddonQuestion(menu_s*) { Menu_DrawNoticeLines("Do you want to load", "this game addon?"); }

// Returns null for an index outside 0 to 3 and also while the help page is not loaded.
const qenSkarnQAVObject* Menu_HelpScreen(int32_t screen) {
  return screen >= 0 && screen < HELP_SCREENS ? s_helpScreens[screen].get() : nullptr;
}
// A client's network game shows the host-only notice instead of the slots.
void Menu_OpenSaveGame(int) {
  Menu_OpenOver(qenNetwork::GetSessionState() == 5 ? &g_cHostOnlyMenu : &g_cSaveGameMenu);
}
void Menu_OpenLoadGame(int) {
  Menu_OpenOver(qenNetwork::GetSessionState() == 5 ? &g_cHostOnlyMenu : &g_cLoadGameMenu);
}

// Main pages.
menu_s g_cTitleMainMenu(160, 40, -1, 14, "Skarn", 0, 0, Menu_MainMenuEnter, nullptr, MainMenuTick<0>);
menu_s g_cGameMainMenuSave(160, 40, -1, 14, "Skarn", 0, 0, Menu_MainMenuEnter, nullptr, MainMenuTick<1>);
menu_s g_cGameMainMenu(160, 40, -1, 14, "Skarn", 0, 0, Menu_MainMenuEnter, nullptr, MainMenuTick<2>);
menu_s g_cNetMainMenu(160, 40, -1, 14, "Skarn", 0, 0, Menu_MainMenuEnter, nullptr, MainMenuTick<3>);

// Yes/no pages open with the second button selected.
menu_s g_cConfirmQuitMenu(160, 70, -1, 14, "Confirm Quit", 1, 0);
menu_s g_cDisconnectMenu(160, 70, -1, 14, "Disconnect", 1, 0);
menu_s g_cEndGameMenu(160, 70, -1, 14, "End Game", 1, 0);
menu_s g_cAddonConfirmMenu(160, 80, -1, 14, "Game Addon", 1, 0, nullptr, Menu_DrawAddonQuestion);
menu_s g_cLoadMismatchMenu(160, 80, -1, 14, "Load Game", 1, 0, nullptr, Menu_DrawLoadMismatch);
menu_s g_cLoadFailedMenu(160, 110, -1, 14, "Load Game", 0, 0, nullptr, Menu_DrawLoadFailed);

// Slot pages.
menu_s g_cSaveGameMenu(256, 60, -1, 14, "Save Game", 0, 160, Menu_ListSaveSlots, Menu_SaveDraw);
menu_s g_cLoadGameMenu(256, 60, -1, 14, "Load Game", 0, 160, Menu_ListSaveSlots, Menu_LoadDraw);

// Pages without static rows.
menu_s g_cHelpMenu(160, 40, -1, 14, nullptr, 0, 160, Menu_HelpEnter, Menu_HelpDraw, Menu_HelpTick, Menu_HelpBack);
menu_s g_cHostOnlyMenu(160, 80, -1, 14, "New Game", 1, 0, nullptr, Menu_DrawHostOnlyNotice);
menu_s g_cErrorMenu(160, 80, -1, 14, "Error", 1, 0, nullptr, Menu_DrawErrorText);
menu_s g_cAddonMenu(160, 60, -1, 14, "Choose Game", 0, 160);
menu_s g_cEpisodeMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cAllMapsMenu(160, 40, -1, 14, "All Maps", 0, 0);
menu_s g_cUserMapsMenu(160, 40, -1, 14, "User Maps", 0, 0);

namespace {

// In the four main arrays "New Game" must stay first and "Quit" last: Menu_UpdateMainMenuItems
// rewrites the targets of the first and last rows by position.
const menuItem_s s_titleMain[] = {
    Menu_Button("New Game", &g_cEpisodeMenu, Menu_NewGame), Menu_Button("Multiplayer", &g_cMultiplayerMenu, nullptr),
    Menu_Button("Options", &g_cOptionsMenu, nullptr),  Menu_Button("Load Game", nullptr, Menu_OpenLoadGame),
    Menu_Button("Help", &g_cHelpMenu, nullptr),        Menu_Button("Credits", nullptr, Menu_ShowCredits),
    Menu_Button("Quit", &g_cConfirmQuitMenu, nullptr),
};
const menuItem_s s_gameMainSave[] = {
    Menu_Button("New Game", &g_cEpisodeMenu, Menu_NewGame), Menu_Button("Multiplayer", &g_cEndGameMenu, nullptr),
    Menu_Button("Options", &g_cOptionsMenu, nullptr),  Menu_Button("Save Game", nullptr, Menu_OpenSaveGame),
    Menu_Button("Load Game", nullptr, Menu_OpenLoadGame), Menu_Button("Help", &g_cHelpMenu, nullptr),
    Menu_Button("Quit", &g_cConfirmQuitMenu, nullptr),
};
const menuItem_s s_gameMain[] = {
    Menu_Button("New Game", &g_cEpisodeMenu, Menu_NewGame), Menu_Button("Multiplayer", &g_cEndGameMenu, nullptr),
    Menu_Button("Options", &g_cOptionsMenu, nullptr),  Menu_Button("Load Game", nullptr, Menu_OpenLoadGame),
    Menu_Button("Help", &g_cHelpMenu, nullptr),        Menu_Button("Quit", &g_cConfirmQuitMenu, nullptr),
};
const menuItem_s s_netMain[] = {
    Menu_Button("New Game", &g_cEpisodeMenu, Menu_NewGame), Menu_Button("Multiplayer", &g_cEndGameMenu, nullptr),
    Menu_Button("Options", &g_cOptionsMenu, nullptr),  Menu_Button("Help", &g_cHelpMenu, nullptr),
    Menu_Button("Quit", &g_cConfirmQuitMenu, nullptr),
};

const menuItem_s s_confirmQuit[] = {Menu_Button("Yes", nullptr, Menu_ConfirmQuit), Menu_Button("No", nullptr, Menu_BackSelect)};
const menuItem_s s_disconnect[] = {Menu_Button("Yes", nullptr, Menu_ConfirmDisconnect), Menu_Button("No", nullptr, Menu_BackSelect)};
const menuItem_s s_endGame[] = {Menu_Button("Yes", nullptr, Menu_ConfirmEndGame), Menu_Button("No", nullptr, Menu_BackSelect)};
// "Continue" has both a target and a handler. ActOnItem requests the episode page first; the
// Menu_CloseAll at the end of Menu_LoadSelectedAddon then cancels that request.
const menuItem_s s_addonConfirm[] = {Menu_Button("Continue", &g_cEpisodeMenu, Menu_LoadSelectedAddon),
                                     Menu_Button("Cancel", nullptr, Menu_BackSelect)};
const menuItem_s s_loadMismatch[] = {Menu_Button("Yes", &g_cLoadGameMenu, Menu_LoadAnyway),
                                     Menu_Button("No", nullptr, Menu_BackSelect)};
const menuItem_s s_loadFailed[] = {Menu_Button("Back", nullptr, Menu_BackSelect)};

// A text row does not call its handler on select. Selecting starts the text entry, and
// Menu_InputEvent calls the handler on Enter; a load slot calls its handler straight away.
constexpr menuItem_s SAVE_SLOT = Slot(MENU_ITEM_TEXTINPUT, Menu_SaveToSlot);
constexpr menuItem_s LOAD_SLOT = Slot(MENU_ITEM_ACTION, Menu_LoadFromSlot);
const menuItem_s s_saveSlots[SLOT_COUNT] = {SAVE_SLOT, SAVE_SLOT, SAVE_SLOT, SAVE_SLOT, SAVE_SLOT,
                                            SAVE_SLOT, SAVE_SLOT, SAVE_SLOT, SAVE_SLOT, SAVE_SLOT};
const menuItem_s s_loadSlots[SLOT_COUNT] = {LOAD_SLOT, LOAD_SLOT, LOAD_SLOT, LOAD_SLOT, LOAD_SLOT,
                                            LOAD_SLOT, LOAD_SLOT, LOAD_SLOT, LOAD_SLOT, LOAD_SLOT};

}  // namespace

// Registration stays below the pages and row arrays: static objects of one source file are
// initialised in the order they are written, and the rows go into a page that must already be
// constructed.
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
QEN_MENU_EMPTY_PAGE(g_cEpisodeMenu);
QEN_MENU_EMPTY_PAGE(g_cAllMapsMenu);
QEN_MENU_EMPTY_PAGE(g_cUserMapsMenu);
