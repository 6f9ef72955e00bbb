#pragma once
// What the whole game reads of the menus: the open page and whether the menus are enabled
// (a local game does not advance while a page is open; the players' input goes to the
// menus then), and the two-line error notice that waits for the title screen, with the
// lock the menus and the game thread share over them. The pages and what they do are
// game/menu's (Menu.h); this is the state every floor reads and the two calls on it.
//
// Threading: any thread, under Menu_Lock.

#include <mutex>

#include "engine/common/Str.h"

struct menu_s;

// The page shown, null with the menus closed.
extern menu_s* g_pCurrentMenu;
// The game's input-active flag (cleared while the chat line is open and while a saved game
// loads): while clear the menus neither take input nor draw, and an open page pauses no game.
extern bool g_bMenusEnabled;
// The Error page's notice, shown when the title screen next runs.
extern bool g_bMenuErrorPending;
extern qenStr g_szMenuErrorLine1;
extern qenStr g_szMenuErrorLine2;

// The menu lock (recursive: page hooks call back into the framework).
std::recursive_mutex& Menu_Lock();

// True while a page is open and the menus are enabled: a local game does not advance.
bool Menu_IsOpen();
// A two-line notice on the Error page, shown at the title screen (game flow and the game's
// network interface report ended sessions and content failures this way).
void Menu_ShowError(const char* line1, const char* line2);
