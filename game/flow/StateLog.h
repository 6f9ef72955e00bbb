#pragma once
// A developer aid: with g_statelog N above 0, every N tics the log gets one "State:" line
// of the game state and, in play, of the first local player (position, facing, health,
// weapons, the selected powerup), the other players' bodies (place, health, ammunition),
// the kills, the moving sectors and the living monsters, for whoever watches a running
// game from outside (a whole-program test, a bug report). It reads the game and changes
// nothing.

// Called at the end of each game tic.
void StateLog_Tick();
