// The records of the option, multiplayer and video pages: empty until their tables fill
// them, so that every page exists (and keeps its address) from the start.

#include "game/menu/MenuPages.h"

menu_s g_cOptionsMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cInputMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cMouseMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cGamepadMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cGameplayMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cAudioMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cDisplayMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cDifficultyMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cCustomDifficulty(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cMultiplayerMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cMultiplayerSetupMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cLocalPlayersMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cHostMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cVideoMenu(160, 40, -1, 14, nullptr, 0, 0);

QEN_MENU_EMPTY_PAGE(g_cOptionsMenu);
QEN_MENU_EMPTY_PAGE(g_cInputMenu);
QEN_MENU_EMPTY_PAGE(g_cMouseMenu);
QEN_MENU_EMPTY_PAGE(g_cGamepadMenu);
QEN_MENU_EMPTY_PAGE(g_cGameplayMenu);
QEN_MENU_EMPTY_PAGE(g_cAudioMenu);
QEN_MENU_EMPTY_PAGE(g_cDisplayMenu);
QEN_MENU_EMPTY_PAGE(g_cDifficultyMenu);
QEN_MENU_EMPTY_PAGE(g_cCustomDifficulty);
QEN_MENU_EMPTY_PAGE(g_cMultiplayerMenu);
QEN_MENU_EMPTY_PAGE(g_cMultiplayerSetupMenu);
QEN_MENU_EMPTY_PAGE(g_cLocalPlayersMenu);
QEN_MENU_EMPTY_PAGE(g_cHostMenu);
QEN_MENU_EMPTY_PAGE(g_cVideoMenu);
