#pragma once
// Calls from the level into services that other parts of the game provide. Each entry
// starts as a stand-in and is replaced by its owner when that part exists; tests replace
// them to record or steer the calls. Game thread only.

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
  // The art tile of picnum without animation; false when there is none. Stand-in: none.
  bool (*getArtTile)(int picnum, levelArtTile_t& tile);
  // The play loop's tic counter. Stand-in: 0.
  int32_t (*playLoopTic)();
  // True on the authoritative side: no demo plays back and the game is not a network
  // client. Stand-in: true.
  bool (*isAuthoritative)();
};

qenSkarnLevelHooks_t& LevelHooks();
const qenSkarnLevelHooks_t& DefaultLevelHooks();
