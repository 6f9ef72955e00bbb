#pragma once
// The game's settings that every room reads: the most players a game has, the game
// mode, and the game settings record as far as the level uses it (the player start the
// MAP reader writes and the current difficulty it reads). Game thread only.

#include <cstdint>

namespace qenSkarnGame {

inline constexpr int MAX_PLAYERS = 8;

// The current game type: 0 single player, 1 cooperative, 2 Skarnbath, 3 team deathmatch.
inline int g_eGameMode = 0;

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
