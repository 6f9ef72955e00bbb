#pragma once
// The game's settings that every room reads: the most players a game has, the game
// mode, the variables of multiplayer games, and the game settings record as far as the
// level uses it (the player start the MAP reader writes and the current difficulty it
// reads). Game thread only.

#include <cstdint>

class qenCvar;

// The variables of multiplayer games (sv_maxplayers, sv_timeLimit, sv_fragLimit,
// sv_keepkeys, sv_monsterSettings, sv_weaponsOptions, sv_itemOptions, sv_friendlyfire).
extern qenCvar cvarSvMaxPlayers;
extern qenCvar cvarSvTimeLimit;
extern qenCvar cvarSvFragLimit;
extern qenCvar cvarSvKeepKeys;
extern qenCvar cvarSvMonsterSettings;
extern qenCvar cvarSvWeaponsOptions;
extern qenCvar cvarSvItemOptions;
extern qenCvar cvarSvFriendlyFire;

constexpr int QEN_NUM_GAME_MODES = 4;

// The game types: the values of qenSkarnGame::g_eGameMode, the saves and the network.
enum qenGameModeId_t : int32_t {
  GAMEMODE_SINGLEPLAYER = 0,
  GAMEMODE_COOPERATIVE = 1,
  GAMEMODE_SKARNBATH = 2,
  GAMEMODE_TEAM = 3,
};

namespace qenSkarnGame {

inline constexpr int MAX_PLAYERS = 8;

// The current game type. Saves and the network carry it as a plain number, converted at
// their edges; a number outside the table is kept (CreateGameMode refuses it).
inline qenGameModeId_t g_eGameMode = GAMEMODE_SINGLEPLAYER;

struct gameSettings_t {
  int32_t playerStartX = 0;
  int32_t playerStartY = 0;
  int32_t playerStartZ = 0;
  int32_t playerStartAngle = 0;
  int32_t playerStartSector = 0;
  int32_t difficulty = 0;  // 0-based
};

inline gameSettings_t g_gameSettings;

}  // namespace qenSkarnGame
