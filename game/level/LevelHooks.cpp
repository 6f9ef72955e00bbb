/*
 * Supplies the table of calls through which the level asks for art tiles, the play loop's tic and
 * authority: one shared, writable copy that starts out equal to the constant defaults, which stay
 * at hand for putting an entry back.
 */
#include "game/level/LevelHooks.h"

#include "game/core/PlayState.h"
#include "game/resources/ArtTiles.h"

namespace {

bool TileFromArt(int picnum, levelArtTile_t& tile) {
  const artTile_t* art = ArtTiles()->GetTile(picnum, true, 0);
  // On false the caller's tile is untouched, so the result must be tested first.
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

int32_t PlayLoopTic() { return static_cast<int32_t>(qenSkarnGame::g_levelTics); }

// No demo plays back and the game is offline or hosting.
bool Authoritative() { return HasAuthority(); }

constexpr qenSkarnLevelHooks_t DEFAULT_HOOKS = {
    .getArtTile = TileFromArt,
    .playLoopTic = PlayLoopTic,
    .isAuthoritative = Authoritative,
};

}  // namespace

qenSkarnLevelHooks_t& LevelHooks() {
  static qenSkarnLevelHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnLevelHooks_t& DefaultLevelHooks() { return DEFAULT_HOOKS; }
