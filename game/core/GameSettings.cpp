/*
 * Defines the console variables that set the rules of a multiplayer game, each with its name,
 * default value as text, help text, type flags and numeric bounds. Nothing here reads them; other
 * code reaches them through the header's extern declarations.
 */
#include "game/core/GameSettings.h"

#include "engine/framework/interface/Cvar.h"

// The variables of multiplayer games.
qenCvar cvarSvMaxPlayers("sv_maxplayers", "8", "Maximum allowed players in multiplayer game", CVF_INT, 1.0f, 8.0f,
                         true);
// The time limit, the frag limit and the key rule carry CVF_ARCHIVE as well as their type; the
// other variables here do not.
qenCvar cvarSvTimeLimit("sv_timeLimit", "10", "Sets multiplayer time limit (in minutes)", CVF_INT | CVF_ARCHIVE, 0.0f,
                        100.0f, true);
qenCvar cvarSvFragLimit("sv_fragLimit", "25", "Sets multiplayer frag limit", CVF_INT | CVF_ARCHIVE, 0.0f, 100.0f,
                        true);
qenCvar cvarSvKeepKeys("sv_keepkeys", "1", "If players keep keys on respawn in multiplayer", CVF_BOOL | CVF_ARCHIVE,
                       0.0f, 1.0f);
qenCvar cvarSvMonsterSettings("sv_monsterSettings", "1",
                              "Multiplayer monster settings (0 = none, 1 = present, 2 = respawn)", CVF_INT, 0.0f,
                              3.0f, true);
qenCvar cvarSvWeaponsOptions(
    "sv_weaponsOptions", "1",
    "Multiplayer weapons option (0 = none, 1 = permanent, 2 = respawn, 3 = respawn w/ markers)", CVF_INT, 0.0f, 4.0f,
    true);
qenCvar cvarSvItemOptions("sv_itemOptions", "1",
                          "Multiplayer items option, (0 = none, 1 = respawn, 2 = respawn w/ markers)", CVF_INT, 0.0f,
                          3.0f, true);
// Off by default, unlike the key rule above.
qenCvar cvarSvFriendlyFire("sv_friendlyfire", "0", "Enable friendly fire in team modes", CVF_BOOL, 0.0f, 1.0f);
