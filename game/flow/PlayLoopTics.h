#pragma once
// The play loop's tic counter: play tics since the level started (reset to 0 at level
// start, one more per play tic). Art-tile animation reads it. The play loop advances it;
// until the play loop is built, nothing does, and tests set it. It belongs to the play
// loop's state class (qenPlayLoop::GetTicCounter, SetTicCounter).
//
// Threading: game thread.

#include "game/gameState/PlayLoop.h"
