/*
 * Turns art tiles into 2D HUD geometry along two paths. DrawHudTile computes four corners at once
 * and queues them for the shared vertex pool, where they wait until FlushQuads draws the batch;
 * the caller's running vertex number ties the indices to the pool. The digit drawers go round the
 * pool: each digit is a command of its own that makes its texture on first use and draws it with
 * the RGBA shader.
 */
#include "game/hudWidgets/HudDraw.h"

#include <cmath>
#include <cstdio>

#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"
#include "game/resources/ArtTiles.h"
#include "game/core/VertexPool.h"

qenShader& HudTilePageShader() {
  static qenShader s_shader("progs/skarnShaderNoFog");
  return s_shader;
}

qenShader& HudRGBAShader() {
  static qenShader s_shader("progs/skarnShaderRGBANoFog");
  return s_shader;
}

void DrawHudTile(int32_t tileNum, float angle, float x, float y, float scaleX, float scaleY, int8_t shade,
                 int32_t palette, int32_t& vertexNum, bool flipX, bool flipY, bool translucent, float uMax,
                 float vMax) {
  // A number no sheet holds would fall back to tile 0: that is no record here.
  const artTile_t* still = ArtTiles()->GetTile(tileNum, true, 0);
  if (still == nullptr || still->picnum != tileNum) {
    return;
  }
  artTile_t* tile = nullptr;
  const tilePageEntry_t entry = ArtTiles()->GetTileTexture(tileNum, false, &tile, 0);
  if (tile == nullptr || entry.block == nullptr) {
    return;
  }
  const float w = static_cast<float>(tile->width);
  const float h = static_cast<float>(tile->height);
  const float halfW = w / 2.0f;
  const float halfH = h / 2.0f;
  // An odd size has its centre on a half pixel, and adding the fraction back puts the edges on
  // whole units at scale 1. A width of 5 gives halfW 2.5 and fracX 0.5, so with x 100 and no
  // offset the centre is 100.5 and the sides lie at 98 and 103.
  const float fracX = halfW - std::floor(halfW);
  const float fracY = halfH - std::floor(halfH);
  const float centreX = x + scaleX * (fracX - static_cast<float>(tile->xOffset));
  const float centreY = y + scaleY * (fracY - static_cast<float>(tile->yOffset));
  // With y pointing down, the negated angle makes a positive one turn the tile counterclockwise on
  // screen. The turn is about the shifted centre, so the picture offsets themselves are not
  // rotated.
  const float c = std::cos(-angle);
  const float s = std::sin(-angle);

  qenSkarnPoolVertex corner{};
  // Moves the signed shade from -128..127 into a byte: -128 becomes 0 and 0 becomes 128.
  corner.color[0] = static_cast<uint8_t>(shade + 128);
  corner.color[1] = translucent ? 64 : 255;
  corner.color[2] = static_cast<uint8_t>(palette);
  corner.color[3] = 0;
  corner.tile[0] = static_cast<int32_t>(static_cast<uint32_t>(entry.offset));
  // Width goes in the high 16 bits and height in the low ones, so 64 x 32 becomes 0x00400020.
  corner.tile[1] = static_cast<int32_t>((entry.width << 16) | entry.height);
  corner.tile[2] = static_cast<int32_t>((static_cast<uint32_t>(tile->width) << 16) | tile->height);

  // A flip swaps only the texture coordinates; the corners and the picture offsets stay as they
  // are.
  const float uLeft = flipX ? uMax : 0.0f;
  const float uRight = flipX ? 0.0f : uMax;
  const float vTop = flipY ? vMax : 0.0f;
  const float vBottom = flipY ? 0.0f : vMax;
  // Top-left, top-right, bottom-right, bottom-left.
  const float cx[4] = {-halfW, w - halfW, w - halfW, -halfW};
  const float cy[4] = {-halfH, -halfH, h - halfH, h - halfH};
  const float us[4] = {uLeft, uRight, uRight, uLeft};
  const float vs[4] = {vTop, vTop, vBottom, vBottom};
  qenSkarnPoolVertex quad[4];
  for (int k = 0; k < 4; k++) {
    quad[k] = corner;
    const float ox = scaleX * cx[k];
    const float oy = scaleY * cy[k];
    quad[k].x = centreX + ox * c - oy * s;
    quad[k].y = centreY + ox * s + oy * c;
    quad[k].z = 0.0f;
    quad[k].u = us[k];
    quad[k].v = vs[k];
  }
  // The number is taken now but the vertices are added when the command runs, so the indices hold
  // only if quads enter the pool in the order their numbers were given out. The early returns come
  // before this point and leave no gap.
  const uint32_t base = static_cast<uint32_t>(vertexNum);
  vertexNum += 4;
  EnqueueRenderCommand([q0 = quad[0], q1 = quad[1], q2 = quad[2], q3 = quad[3], base] {
    qenSkarnVertexPoolLocal& pool = VertexPool();
    pool.AddVertex(q0);
    pool.AddVertex(q1);
    pool.AddVertex(q2);
    pool.AddVertex(q3);
    pool.AddTriangle(base + 0, base + 1, base + 3);
    pool.AddTriangle(base + 3, base + 1, base + 2);
  });
}

namespace {

// The page shader and the updated page texture must be in place before Flush, which draws with
// them.
void FlushQuads(bool bindRGBA) {
  EnqueueRenderCommand([bindRGBA] {
    HudTilePageShader().Bind();
    qenRHI::cState->SetTextureUnit(0);
    ArtTiles()->GetRenderVirtualVRAM().UpdateTexture();
    VertexPool().Flush();
    if (bindRGBA) {
      HudRGBAShader().Bind();
    }
  });
}

// The textures of ten digit tiles, made on first use and kept for the run.
struct digitTable_t {
  qenSkarnArtTileRenderResource* entries[10] = {};
};

// Two pairs of drawers share a first tile (2230 and 2250) but keep separate textures.
struct digitTables_t {
  digitTable_t health, small, powerup, bigAmmo, inventory, popup;
  digitTable_t* All(int n) {
    digitTable_t* tables[6] = {&health, &small, &powerup, &bigAmmo, &inventory, &popup};
    return tables[n];
  }
};

digitTables_t& DigitTables() {
  static digitTables_t s_tables;
  return s_tables;
}

// Render-command body: the tile's own texture at its pixel size, colour (shade, 255,
// palette, 255) for the RGBA program.
void DrawTilePicture(qenSkarnArtTileRenderResource*& slot, int32_t tile, float x, float y, uint8_t shade,
                     uint8_t palette) {
  // The tile number counts only while the slot is empty; later calls draw the texture already
  // there. A table must therefore be used with one first tile only.
  if (slot == nullptr) {
    qenSkarnArtTileRenderResource::AssignRef(slot, new qenSkarnArtTileRenderResource(tile));
    slot->InitResource();
  }
  HudRGBAShader().Bind();
  qenRHI::cState->SetTextureUnit(0);
  slot->Draw(x, y, qenColor_t{shade, 255, palette, 255}, 0.0f, 0.0f, false);
}

void DrawDigits(digitTable_t& table, int32_t firstTile, int32_t value, float x, float y, uint8_t shade,
                uint8_t palette) {
  const artTile_t* first = ArtTiles()->GetTile(firstTile, true, 0);
  if (first == nullptr || first->picnum != firstTile) {
    return;
  }
  const float advance = static_cast<float>(first->width) + 1.0f;
  char text[16];
  // Padding keeps short values right-aligned: with a first digit 8 wide, 7 at x 100 becomes two
  // spaces and a digit drawn at 118. A longer value runs on to the right, and the longest int32_t,
  // 11 characters, fits the buffer.
  std::snprintf(text, sizeof(text), "%3d", value);
  for (const char* p = text; *p != '\0'; p++, x += advance) {
    if (*p < '0' || *p > '9') {
      // Spaces and a minus sign draw nothing, but the loop step still advances x.
      continue;
    }
    const int32_t digit = *p - '0';
    // The table may be captured by reference because it is a function static and outlives the
    // command.
    EnqueueRenderCommand([&table, digit, tile = firstTile + digit, x, y, shade, palette] {
      DrawTilePicture(table.entries[digit], tile, x, y, shade, palette);
    });
  }
}

}  // namespace

void FlushArtTileQuads() { FlushQuads(true); }
void FlushArtTileQuadsKeepShader() { FlushQuads(false); }

void DrawHealthNumber(int32_t value, float x, float y) { DrawDigits(DigitTables().health, 2190, value, x, y, 0, 0); }
void DrawSmallNumber(int32_t value, float x, float y, uint8_t shade, uint8_t palette) {
  DrawDigits(DigitTables().small, 2230, value, x, y, shade, palette);
}
void DrawPowerupPercent(int32_t value, float x, float y) {
  DrawDigits(DigitTables().powerup, 2230, value, x, y, 0, 0);
}
void DrawBigAmmoNumber(int32_t value, float x, float y, uint8_t shade) {
  DrawDigits(DigitTables().bigAmmo, 2240, value, x, y, shade, 0);
}
void DrawInventoryPercent(int32_t value, float x, float y) {
  DrawDigits(DigitTables().inventory, 2250, value, x, y, 0, 0);
}
void DrawPopupPercent(int32_t value, float x, float y) { DrawDigits(DigitTables().popup, 2250, value, x, y, 0, 0); }

void ResetHudDigitsForTests() {
  // The bound must match the length of the array in All, which does not check n.
  for (int n = 0; n < 6; n++) {
    for (qenSkarnArtTileRenderResource*& entry : DigitTables().All(n)->entries) {
      qenSkarnArtTileRenderResource::ReleaseRef(entry);
    }
  }
}
