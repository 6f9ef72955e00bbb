#pragma once
// What the level reads of an art tile: its size, offsets and size bits, without
// animation. Game thread only.

#include <cstdint>

struct levelArtTile_t {
  int16_t width;
  int16_t height;
  int8_t xOffset;
  int8_t yOffset;
  uint8_t widthBits;   // as the art tile has them: the largest b in 1..15 with 2^b <= width
  uint8_t heightBits;  // the same of the height
};

// The art tile of picnum without animation; false when there is none.
bool GetLevelArtTile(int picnum, levelArtTile_t& tile);
