#pragma once
// The classic screens of the game states: art tiles and art-font texts laid out on a
// 320 x 200 canvas and shown on the 320 x 240 virtual screen stretched by 1.2 in y. The
// title screen draws one tile; the loading screens draw a background and a banner tile
// with texts, either into a 426 x 240 render target that is then drawn over the screen
// (level change, intermission) or straight onto the screen (saved-game load, add-on
// change).
//
// A tile missing from the data (an add-on or a partial classic set) is not drawn and
// named once in a developer warning; without palette 0's texture no classic screen is
// drawn (one warning). The states go on either way.
//
// Threading: the builders run on the game thread; the draws record render commands that
// hold copies of everything they draw.

#include <cstdint>
#include <vector>

#include "engine/common/Str.h"
#include "game/core/VertexPool.h"

class qenFont;

class qenSkarnClassicScreen {
 public:
  // One quad of art-tile vertices: top-left, top-right, bottom-left, bottom-right.
  struct quad_t {
    qenSkarnPoolVertex v[4] = {};
    bool bValid = false;
  };
  // Two tiles: the background at the origin at its size and the banner centred on x 160
  // (its half width halved as an integer) at y 10.
  struct backdrop_t {
    quad_t quads[2];
  };
  struct text_t {
    qenStr text;
    int32_t font = 0;  // the art font's first tile: 4192 or 4384
    float x = 0.0f, y = 0.0f;
    bool bShadow = false;
    bool bCentered = true;   // false: x is the left edge
    int32_t fontNumber = 0;  // an art font by its number (ArtTileFont); 0: the plain one of `font`
    float scale = 0.0f;      // 0: the font's own scale
  };

  // The quad of a tile with its top-left corner at (x, y), its own size; not valid (with
  // the one warning) when the tile is missing. width and height (may be null) get the
  // tile's size, 0 when missing.
  static quad_t TileQuad(int32_t picnum, float x, float y, int32_t* width = nullptr, int32_t* height = nullptr);
  static backdrop_t Backdrop(int32_t background, int32_t banner);

  // The title picture: tile 2046's quad drawn with the title's 2D state.
  static void DrawTitle(const quad_t& quad);
  // The loading screen through the 426 x 240 target.
  static void DrawTargetVariant(const backdrop_t& backdrop, const std::vector<text_t>& texts);
  // The loading screen straight onto the screen.
  static void DrawDirectVariant(const backdrop_t& backdrop, const std::vector<text_t>& texts);

  // The art font a text is drawn in (null while not built).
  static qenFont* TextFont(const text_t& text);

  // Tests: every tile may be warned about again.
  static void ResetWarningsForTests();
};
