// The records of the multiplayer and video pages: empty until their tables fill them, so
// that every page exists (and keeps its address) from the start.

#include "game/menu/MenuPages.h"

menu_s g_cMultiplayerMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cMultiplayerSetupMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cLocalPlayersMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cHostMenu(160, 40, -1, 14, nullptr, 0, 0);
menu_s g_cVideoMenu(160, 40, -1, 14, nullptr, 0, 0);

QEN_MENU_EMPTY_PAGE(g_cMultiplayerMenu);
QEN_MENU_EMPTY_PAGE(g_cMultiplayerSetupMenu);
QEN_MENU_EMPTY_PAGE(g_cLocalPlayersMenu);
QEN_MENU_EMPTY_PAGE(g_cHostMenu);
QEN_MENU_EMPTY_PAGE(g_cVideoMenu);
