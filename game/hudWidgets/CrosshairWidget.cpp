/*
 * Draws the crosshair tile centred in the view, unless the automap or the chase camera is on.
 */
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/resources/ArtTiles.h"

namespace {
constexpr int32_t kCrosshairTile = 2319;
}  // namespace

void qenSkarnHudCrosshairWidget::Draw() {
  if (HudAutomapOpen(m_pPlayer) || HudChaseCamera(m_pPlayer)) {
    return;
  }
  const artTile_t* tile = ArtTiles()->GetTile(kCrosshairTile, true, 0);
  // A tile carrying another number is refused, so no substitute picture appears as the crosshair.
  if (tile == nullptr || tile->picnum != kCrosshairTile) {
    return;
  }
  // Half the height puts the middle at 120: a 16-high tile gives 112.01, or 136.01 without the
  // status bar.
  float y = 120.0f - static_cast<float>(tile->height) * 0.5f + 0.01f;
  // Without the status bar the view reaches lower, and so does its centre.
  if (Hud().IsStatusBarHidden()) {
    y += 24.0f;
  }
  int32_t vertexNum = 0;
  DrawHudTile(kCrosshairTile, 0.0f, 160.0f, y, 1.0f, 1.0f, 0, 0, vertexNum, false, false, false, 0.999f, 0.999f);
  FlushArtTileQuads();
}
