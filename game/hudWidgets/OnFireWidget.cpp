/*
 * Lays a row of nine animated flames across the lower part of the view while the player's object
 * burns. Draw takes the burn time from the object's sprite record, the frame from the engine's tic
 * count and the placement from a fixed table, then flushes the flames as one batch. It keeps no
 * state between calls.
 */
#include "engine/framework/root/Engine.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/resources/ArtTiles.h"
#include "game/world/Object.h"

namespace {

struct flame_t {
  int32_t scale;  // 16.16
  float x;
  float y;
  uint32_t frameOffset;
  uint32_t rateDivisor;
};

constexpr flame_t kFlames[9] = {
    {118784, 10, 220, 2, 4}, {110592, 40, 220, 6, 3}, {81920, 85, 220, 0, 4},
    {69632, 120, 220, 8, 4}, {61440, 160, 220, 5, 3}, {73728, 200, 220, 3, 4},
    {77824, 235, 220, 7, 4}, {110592, 275, 220, 9, 4}, {122880, 310, 220, 4, 3},
};

constexpr int32_t kFlameTile = 2101;
// A table scale of 118784 is drawn at 1.8125 from here on; at a burn time of 300 it is 197 * 300 =
// 59100, about 0.9.
constexpr int32_t kFullBurn = 600;

}  // namespace

void qenSkarnHudOnFireWidget::Draw() {
  if (m_pPlayer == nullptr || m_pPlayer->m_pObject == nullptr) {
    return;
  }
  const xsprite_s* xsprite = m_pPlayer->m_pObject->GetXSprite();
  if (xsprite == nullptr || xsprite->burnTime <= 0) {
    return;
  }
  const artTile_t* first = ArtTiles()->GetTile(kFlameTile, true, 0);
  if (first == nullptr || first->picnum != kFlameTile) {
    return;
  }
  const int32_t burn = xsprite->burnTime;
  // The added one counts the first tile and keeps the remainder below from dividing by 0 when
  // animFrames is 0.
  const uint32_t frames = static_cast<uint32_t>(first->animFrames) + 1;
  const uint32_t tics = static_cast<uint32_t>(qen::EngineLocal().m_nTicCount);
  const bool statusBar = !Hud().IsStatusBarHidden();
  int32_t vertexNum = 0;
  for (const flame_t& flame : kFlames) {
    // The flames grow over the first 600 tics of burning.
    const int32_t scale = burn < kFullBurn ? (flame.scale / kFullBurn) * burn : flame.scale;
    // With 8 frames, tic 100, divisor 4 and offset 2 give (25 + 2) % 8 = 3, so tile 2104.
    const int32_t tile = kFlameTile + static_cast<int32_t>((tics / flame.rateDivisor + flame.frameOffset) % frames);
    const float y = flame.y + 36.0f - (statusBar ? 8.0f : 0.0f);
    const float s = static_cast<float>(scale) / 65536.0f;
    DrawHudTile(tile, 0.0f, flame.x, y, s, s, 0, 0, vertexNum, false, false, false, 0.999f, 0.999f);
  }
  FlushArtTileQuads();
}
