// The multiplayer pages as tables ("Multiplayer", "Local Players", the host page and the
// game settings page) with the two hidden variables that hold the chosen mode and local
// player count. The server settings are the game's own variables.

#include "engine/framework/Cvar.h"
#include "game/menu/MenuPages.h"

namespace {

constexpr menuItem_s Button(const char* label, menu_s* subMenu, int32_t offsetX = 0) {
  menuItem_s item;
  item.szLabel = label;
  item.pSubMenu = subMenu;
  item.bCenter = 1;
  item.nOffsetX = offsetX;
  return item;
}

// A left-aligned big-font value row.
template <uint32_t N>
constexpr menuItem_s Value(const char* label, int32_t type, const char* cvar, const char* const (&values)[N]) {
  menuItem_s item;
  item.szLabel = label;
  item.nType = type;
  item.szDataString = cvar;
  item.pszValues = values;
  item.nNumValues = type == MENU_ITEM_SLIDER ? 0 : N;
  item.nOffsetX = -96;
  if (type == MENU_ITEM_SLIDER) {
    item.nSliderDisplay = MENU_SLIDER_INTEGER;
  }
  return item;
}

const char* const s_players[] = {"1", "0", "2", "1", "3", "2", "4", "3", "5", "4", "6", "5", "7", "6", "8", "7"};
const char* const s_maxPlayers[] = {"0", "0", "1", "1", "2", "2", "3", "3", "4", "4",
                                    "5", "5", "6", "6", "7", "7", "8", "8"};
const char* const s_gameModes[] = {"Single Player", "0", "Cooperative", "1", "SkarnBath", "2", "Team", "3"};
const char* const s_monsters[] = {"None", "0", "Bring 'em on", "1", "Respawn", "2"};
const char* const s_weapons[] = {"None", "0", "Are Permanent", "1", "Respawn", "2", "Respawn with Markers", "3"};
const char* const s_items[] = {"None", "0", "Respawn", "1", "Respawn with Markers", "2"};
const char* const s_step5[] = {"5.0"};

const menuItem_s s_multiplayer[] = {
    Button("Splitscreen", &g_cLocalPlayersMenu),
    Button("Host Game", &g_cHostMenu),
    Button("Join Game", &g_cJoinMenu),
};

const menuItem_s s_localPlayers[] = {
    Value("Players", MENU_ITEM_LIST, "menu_localplayers", s_players),
    Button("Continue", &g_cMultiplayerSetupMenu, 56),
};

const menuItem_s s_host[] = {
    Value("Max Players", MENU_ITEM_LIST, "sv_maxplayers", s_maxPlayers),
};

const menuItem_s s_setup[] = {
    Value("Game", MENU_ITEM_LIST, "menu_multigamemode", s_gameModes),
    Value("Monsters", MENU_ITEM_LIST, "sv_monsterSettings", s_monsters),
    Value("Weapons", MENU_ITEM_LIST, "sv_weaponsOptions", s_weapons),
    Value("Items", MENU_ITEM_LIST, "sv_itemOptions", s_items),
    Value("Time Limit", MENU_ITEM_SLIDER, "sv_timeLimit", s_step5),
    Value("Frag Limit", MENU_ITEM_SLIDER, "sv_fragLimit", s_step5),
    Value("Keep Keys on Respawn", MENU_ITEM_TOGGLE, "sv_keepkeys", g_szMenuOffOn),
    Value("Friendly Fire", MENU_ITEM_TOGGLE, "sv_friendlyfire", g_szMenuOffOn),
    Button("Continue", &g_cEpisodeMenu, 56),
};

}  // namespace

qenCvar cvarMenuMultiGameMode("menu_multigamemode", "2", "Multiplayer game mode", CVF_INT | CVF_HIDDEN, 1.0f, 4.0f,
                              true);
qenCvar cvarMenuLocalPlayers("menu_localplayers", "0", "Multiplayer game mode", CVF_INT | CVF_HIDDEN, 0.0f, 7.0f,
                             true);

menu_s g_cMultiplayerMenu(160, 60, -1, 14, "Multiplayer", 0, 0);
menu_s g_cLocalPlayersMenu(104, 40, -1, 14, "Local Players", 0, 304);
menu_s g_cHostMenu(160, 40, -1, 14, "Multiplayer", 0, 160);
menu_s g_cMultiplayerSetupMenu(104, 40, -1, 14, "Multiplayer", 0, 304);

QEN_MENU_PAGE(g_cMultiplayerMenu, s_multiplayer);
QEN_MENU_PAGE(g_cLocalPlayersMenu, s_localPlayers);
QEN_MENU_PAGE(g_cHostMenu, s_host);
QEN_MENU_PAGE(g_cMultiplayerSetupMenu, s_setup);
