/*
 * Copies the art tile's size, offsets and size bits, narrowing width and height to 16 bits;
 * without a tile the output stays unwritten.
 */
#include "game/level/LevelTile.h"

#include "game/resources/ArtTiles.h"

bool GetLevelArtTile(int picnum, levelArtTile_t& tile) {
  const artTile_t* art = ArtTiles()->GetTile(picnum, true, 0);
  if (!art) {
    return false;
  }
  tile.width = static_cast<int16_t>(art->width);
  tile.height = static_cast<int16_t>(art->height);
  tile.xOffset = art->xOffset;
  tile.yOffset = art->yOffset;
  tile.widthBits = art->widthBits;
  tile.heightBits = art->heightBits;
  return true;
}
