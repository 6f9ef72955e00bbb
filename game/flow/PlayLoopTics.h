#pragma once
// The play loop's tic counter: play tics since the level started (reset to 0 at level
// start, one more per play tic). Art-tile animation reads it. The play loop advances it;
// until the play loop exists, nothing does, and tests set it.
//
// Threading: game thread.

#include <cstdint>

namespace qenPlayLoop {

int32_t GetTicCounter();
void SetTicCounter(int32_t tics);

}  // namespace qenPlayLoop
