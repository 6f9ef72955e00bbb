#pragma once
// Every menu page: one global record each, built before main, keeping its address for the
// run. Pages whose rows come from page logic fill them at run time.

#include "game/core/GameSettings.h"
#include "game/menu/Menu.h"

class qenSkarnQAVObject;
class qenCvar;

// Main pages, one per situation of the game.
extern menu_s g_cTitleMainMenu;
extern menu_s g_cGameMainMenuSave;
extern menu_s g_cGameMainMenu;
extern menu_s g_cNetMainMenu;

// Yes/no and notice pages.
extern menu_s g_cConfirmQuitMenu;
extern menu_s g_cDisconnectMenu;
extern menu_s g_cEndGameMenu;
extern menu_s g_cAddonConfirmMenu;
extern menu_s g_cLoadMismatchMenu;
extern menu_s g_cLoadFailedMenu;
extern menu_s g_cHostOnlyMenu;
extern menu_s g_cErrorMenu;

// Save and load slots.
extern menu_s g_cSaveGameMenu;
extern menu_s g_cLoadGameMenu;

// Pages built at run time.
extern menu_s g_cHelpMenu;
extern menu_s g_cAddonMenu;
extern menu_s g_cJoinMenu;
extern menu_s g_cEpisodeMenu;
extern menu_s g_cAllMapsMenu;
extern menu_s g_cUserMapsMenu;

// Options, input and display pages.
extern menu_s g_cOptionsMenu;
extern menu_s g_cInputMenu;
extern menu_s g_cMouseMenu;
extern menu_s g_cGamepadMenu;
extern menu_s g_cBindingsMenu;
extern menu_s g_cResetBindsMenu;
extern menu_s g_cGameplayMenu;
extern menu_s g_cAudioMenu;
extern menu_s g_cDisplayMenu;
extern menu_s g_cDifficultyMenu;
extern menu_s g_cCustomDifficulty;

// Multiplayer pages.
extern menu_s g_cMultiplayerMenu;
extern menu_s g_cMultiplayerSetupMenu;
extern menu_s g_cLocalPlayersMenu;
extern menu_s g_cHostMenu;

// Video.
extern menu_s g_cVideoMenu;

// The Video page: its entry hook, the callbacks of its menu variables, and the index of
// the display mode matching v_width, v_height and v_refresh (0 when none does).
void Menu_VideoEnter(menu_s* page);
void Menu_OnRHIFamilyChanged(qenCvar* cvar);
void Menu_OnVideoModeChanged(qenCvar* cvar);
void Menu_OnFramerateChanged(qenCvar* cvar);
void Menu_OnResolutionChanged(qenCvar* cvar);
void Menu_OnAntialiasingChanged(qenCvar* cvar);
int32_t Menu_FindCurrentDisplayMode();

// Multiplayer pages: split-screen (the "Players" choice back to one; "Continue" leaves
// 1 + menu_localplayers local users), the setup page's "Continue" (mode, then episodes),
// hosting with a privacy, and the join page that follows the lobby browser.
void Menu_SplitscreenEnter(int selected);
void Menu_SplitscreenContinue(int selected);
void Menu_GameSetupContinue(int selected);
void Menu_ListHostPrivacy(int selected);
void Menu_HostGame(int selected);
void Menu_SearchLobbies(int selected);
void Menu_JoinEnter(menu_s* page);
void Menu_JoinTick(menu_s* page, uint32_t actions);
void Menu_JoinBack(menu_s* page);
void Menu_RefreshLobbyList(menu_s* page);
void Menu_SelectLobby(int selected);
// The join page's status lines as notice lines (its draw hook).
void Menu_JoinDraw(menu_s* page);
// The join page's status: up to two lines (null when none), and how many there are.
int32_t Menu_JoinStatusLines(const char*& line1, const char*& line2);

// The menus' own variables.
extern qenCvar cvarMenuDifficultyScales[16];  // menu_difficultyScale1 ... 16
extern qenCvar cvarHudMaxPing;                // hud_maxping, read by the scoreboard
extern qenCvar cvarMenuMultiGameMode;         // menu_multigamemode
extern qenCvar cvarMenuLocalPlayers;          // menu_localplayers

// Remembers the selection on the current page, pushes the page and opens `next` over it
// (the page returns to the same row).
void Menu_OpenOver(menu_s* next);
// Select callbacks shared by the tables.
void Menu_BackSelect(int selected);
// Save and load from a main page: remember the selection, push the page and open the slot
// page, or the host-only notice in a client's network game.
void Menu_OpenSaveGame(int selected);
void Menu_OpenLoadGame(int selected);
// The main pages' logic: the first and last rows follow the multiplayer flag (a network
// session, or several players); either row may be null.
void Menu_UpdateMainMenuItems(menuItem_s* first, menuItem_s* last);
void Menu_MainMenuEnter(menu_s* page);
// Row callbacks of the main and yes/no pages.
void Menu_NewGame(int selected);
void Menu_ShowCredits(int selected);
void Menu_ConfirmQuit(int selected);
void Menu_ConfirmDisconnect(int selected);
void Menu_ConfirmEndGame(int selected);
// New game: the mode to start (0 single player, 1 cooperative, 2 deathmatch, 3 team), the
// chosen episode (1-based, -1 for a map or nothing) and the chosen map (null for none).
extern qenGameModeId_t g_nNewGameMode;
extern int32_t g_nNewGameEpisode;
extern const char* g_szNewGameMap;
// The "Custom Difficulty" rows before the first scale ("Monsters").
constexpr int32_t MENU_START_OF_DIFFICULTY_ITEMS = 1;
void Menu_ListEpisodes();
void Menu_SelectEpisode(int selected);
void Menu_ListAllMaps(int selected);
void Menu_ListUserMaps(int selected);
void Menu_SelectMap(int selected);
// Preset n (0 to 4) for every scale, then start.
void Menu_SelectDifficulty(int selected);
// Rows 1 to 16 of "User Difficulty" take the game's difficulty labels where it has them.
void Menu_LabelCustomDifficulty(int selected);
void Menu_StartCustomDifficulty(int selected);
// Hands the selection to the game flow and closes the menus.
void Menu_StartNewGame();

// Help: four screens (QAV 516, 517, 514, 515); any action but leaving steps to the next.
extern uint8_t g_nHelpPage;
void Menu_HelpEnter(menu_s* page);
void Menu_HelpTick(menu_s* page, uint32_t actions);
void Menu_HelpBack(menu_s* page);
// The current help screen inside the centred 4:3 rectangle of the window.
void Menu_HelpDraw(menu_s* page);
// The two notice lines of the client's "New Game" notice and of the add-on question.
void Menu_DrawHostOnlyNotice(menu_s* page);
void Menu_DrawAddonQuestion(menu_s* page);
// Help screen n's animation, or null while the page is not open.
const qenSkarnQAVObject* Menu_HelpScreen(int32_t screen);
// The centred 4:3 rectangle of a window (x, y, width, height) that help screens draw in.
void Menu_HelpScissorRect(int32_t width, int32_t height, int32_t rect[4]);

// "Manage Addons": the "Choose Game" rows, one per installed add-on, and beside them the
// add-on folders ("addons/" and the INI's folder with its separator).
void Menu_ListAddons(int selected);
const qenArray<qenStr>& Menu_AddonFolders();
// "Continue" on "Game Addon": the add-on chosen on "Choose Game" becomes the game path and
// the game changes (state 11); a folder the game path refuses changes nothing. The menus
// close either way.
void Menu_LoadSelectedAddon(int selected);

// Save and load pages. The slot rows take the save manager's descriptions ("<Empty>") on
// every entry and after every save.
void Menu_ListSaveSlots(menu_s* page);
// A description confirmed on slot row n: saved when the game may be saved, then listed.
void Menu_SaveToSlot(int slot);
// The header check first: a load request (the menus close), the failure page or the
// question page for a save of other game files.
void Menu_LoadFromSlot(int slot);
// "Yes" on the question page: loads the slot chosen on the slot page without a new check.
void Menu_LoadAnyway(int selected);
void Menu_DrawLoadMismatch(menu_s* page);
void Menu_DrawLoadFailed(menu_s* page);
void Menu_SaveDraw(menu_s* page);
void Menu_LoadDraw(menu_s* page);
// The reason the failure page shows (null until a load failed).
extern const char* g_szLoadFailReason;

// "Continue" of "Reset Bindings": the default bindings back, every visible variable kept.
void Menu_ResetBindings(int selected);
