#pragma once
// Calls from the level into services of other parts of the game: art tiles, the play
// loop's tic counter, and whether this side is authoritative (HasAuthority: no demo plays
// back, offline or hosting). Tests replace them to steer the calls. Game thread only.

#include <cstdint>


// What the level reads of an art tile.
struct levelArtTile_t {
  int16_t width;
  int16_t height;
  int8_t xOffset;
  int8_t yOffset;
  uint8_t widthBits;   // log2 of the width rounded up (panning steps)
  uint8_t heightBits;
};

struct qenSkarnLevelHooks_t {
  // The art tile of picnum without animation; false when there is none.
  bool (*getArtTile)(int picnum, levelArtTile_t& tile);
  // The play loop's tic counter.
  int32_t (*playLoopTic)();
  // True on the authoritative side: no demo plays back and the game is offline or
  // hosting.
  bool (*isAuthoritative)();
};

qenSkarnLevelHooks_t& LevelHooks();
const qenSkarnLevelHooks_t& DefaultLevelHooks();
