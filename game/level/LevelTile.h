#pragma once
// What the level reads of an art tile: its size, offsets and size bits, without
// animation. Game thread only.

#include <cstdint>

struct levelArtTile_t {
  int16_t width;
  int16_t height;
  int8_t xOffset;
  int8_t yOffset;
  uint8_t widthBits;   // log2 of the width rounded up (panning steps)
  uint8_t heightBits;
};

// The art tile of picnum without animation; false when there is none.
bool GetLevelArtTile(int picnum, levelArtTile_t& tile);
