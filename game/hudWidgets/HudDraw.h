#pragma once
// How HUD widgets draw art tiles, in the HUD's current 2D space (320 x 240, y down):
// - tile quads: scaled, rotated, shaded and palette-coloured quads whose pixels the tile
//   page shader fetches from the art-tile pages; appended to the vertex pool and drawn
//   together by FlushArtTileQuads;
// - tile pictures: a tile turned once into its own texture and drawn at its pixel size
//   through the 2D batch; the digit drawers use these.
//
// Every drawing step is a render command (recorded on the game thread, or run at once)
// that carries copies of what it draws.
//
// Threading: called on the game thread during the HUD's Draw; the digit tables are used
// only inside render-command bodies.

#include <cstdint>

class qenShader;

// "progs/skarnShaderNoFog": tile quads from the pages.
qenShader& HudTilePageShader();
// "progs/skarnShaderRGBANoFog": tile pictures, fonts and other textures.
qenShader& HudRGBAShader();

// Render-command body: the state every HUD frame starts from (tile shading, palette 0, no
// screen tint, the RGBA program, no culling, alpha blending, 2D depth and stencil, no
// scissor), also restored by widgets that change it.
void ApplyHudDrawState();

// One tile quad into the vertex pool: the tile centred on (x, y) less its picture
// offsets, scaled, then turned by `angle` (radians). `vertexNum` is the batch's running
// vertex number: the quad's first vertex, then 4 more. No quad (and no number taken)
// for a tile without a record or page entry.
void DrawHudTile(int32_t tile, float angle, float x, float y, float scaleX, float scaleY, int8_t shade,
                 int32_t palette, int32_t& vertexNum, bool flipX, bool flipY, bool translucent, float uMax,
                 float vMax);
// Draws the quads added so far: the page shader, the page texture brought up to date,
// the pool flushed, then the RGBA shader bound again.
void FlushArtTileQuads();
// The same without the final RGBA bind.
void FlushArtTileQuadsKeepShader();

// The six digit drawers: the value as "%3d", each digit the picture of tile (first digit
// tile + d) with its top-left corner at (x, y); after every character x advances by the
// width of the first digit tile + 1. Nothing without a record of the first digit tile.
void DrawHealthNumber(int32_t value, float x, float y);
void DrawSmallNumber(int32_t value, float x, float y, uint8_t shade, uint8_t palette);
void DrawPowerupPercent(int32_t value, float x, float y);
void DrawBigAmmoNumber(int32_t value, float x, float y, uint8_t shade);
void DrawInventoryPercent(int32_t value, float x, float y);
void DrawPopupPercent(int32_t value, float x, float y);

// Tests: the digit textures made so far are released (the next draw makes them again).
void ResetHudDigitsForTests();
