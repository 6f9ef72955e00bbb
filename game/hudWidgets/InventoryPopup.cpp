/*
 * Draws the row of portable inventory items that pops up while the player browses, and the column
 * of running powerups, which appears whether or not the popup is open. Update turns the buttons of
 * the player's command into a remaining time. Draw reads that time, walks the inventory by index
 * and passes each portable entry to DrawCell. Both parts use the same test for a showable entry,
 * so portability alone decides where one appears.
 */
#include <algorithm>
#include <cmath>

#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/player/Player.h"
#include "game/resources/ArtTiles.h"

namespace {

constexpr uint32_t kInventoryLeft = 0x2000;
constexpr uint32_t kInventoryRight = 0x4000;
constexpr uint32_t kInventoryUse = 0x8000;
constexpr float kPopupSeconds = 6.0f;
constexpr float kEdge = 0.999f;

// An entry with a definition, an icon and something left; portable ones are popup items.
bool Shown(qenSkarnPlayer* player, int32_t index, hudInventoryEntry_t& entry) {
  return HudInventoryEntry(player, index, entry) && entry.icon >= 0 && entry.amount > 0;
}

// Render-command body: a box of a texture in one colour through the 2D batch.
void Box(qenTextureRenderResource* texture, float x, float y, float width, float height, qenColor_t color) {
  if (texture != nullptr) {
    texture->Draw(x, y, color, width, height);
  }
}

}  // namespace

void qenSkarnHudInventoryPopup::Update() {
  // One call takes off a sixtieth of a second, so the full 6 seconds last about 360 calls.
  m_fPopupTime = std::max(m_fPopupTime - 1.0f / 60.0f, 0.0f);
  const uint32_t buttons = m_pPlayer->m_cmd.buttons;
  // Browsing is tested first, so a command holding both a browse button and use keeps the popup
  // open.
  if ((buttons & (kInventoryLeft | kInventoryRight)) != 0) {
    m_fPopupTime = kPopupSeconds;
  } else if ((buttons & kInventoryUse) != 0) {
    m_fPopupTime = 0.0f;
  }
}

void qenSkarnHudInventoryPopup::DrawCell(int32_t index, const hudInventoryEntry_t& entry, float x, float y) {
  const bool selected = index == m_pPlayer->m_wSelectedPowerup;
  EnqueueRenderCommand([x, y, selected] {
    qenRHI::cShaders->BindDefaultShader();
    Box(qenTextures::Black(), x, y, 18.0f, 28.0f, qenColor_t{255, 255, 255, 255});
    // The red box is painted over the black one and sticks out one unit to the left, right and
    // bottom, leaving the top 8 rows black.
    if (selected) {
      Box(qenTextures::White(), x - 1.0f, y + 8.0f, 20.0f, 21.0f, qenColor_t{255, 0, 0, 255});
    }
  });
  DrawPopupPercent(InventoryPercent(entry), x + 2.0f, y + 1.0f);
  int32_t n = 0;
  DrawHudTile(entry.icon, 0.0f, x + 9.0f, y + 18.0f, 1.0f, 1.0f, 0, 0, n, false, false, false, kEdge, kEdge);
  FlushArtTileQuadsKeepShader();
}

void qenSkarnHudInventoryPopup::Draw() {
  const int32_t count = HudInventoryCount(m_pPlayer);
  hudInventoryEntry_t entry;
  if (m_fPopupTime > 0.0f && m_pPlayer->m_wSelectedPowerup >= 0) {
    // The items are counted before any is placed, because the start of the row depends on their
    // number.
    int32_t items = 0;
    for (int32_t j = 0; j < count; j++) {
      items += Shown(m_pPlayer, j, entry) && entry.bPortable ? 1 : 0;
    }
    // The first item in list order lies rightmost, cells 19 apart.
    int32_t k = 0;
    for (int32_t j = 0; j < count && items > 0; j++) {
      if (Shown(m_pPlayer, j, entry) && entry.bPortable) {
        // Three items give x 161, 142 and 123; a single one stands at 143.
        const float x = std::ceil(static_cast<float>(items - 1) * 18.0f * 0.5f + 143.0f - 19.0f * static_cast<float>(k));
        DrawCell(j, entry, x, 167.0f);
        k++;
      }
    }
  }
  // The running powerups down the right-hand side.
  float y = 80.0f;
  for (int32_t j = 0; j < count; j++) {
    if (!Shown(m_pPlayer, j, entry) || entry.bPortable) {
      continue;
    }
    DrawPowerupPercent(InventoryPercent(entry), 280.0f + 24.0f, y + 1.0f);
    const artTile_t* icon = ArtTiles()->GetTile(entry.icon, true, 0);
    // The icon is drawn at half scale, so its vertical offset is halved too.
    const float yo = icon != nullptr && icon->picnum == entry.icon ? static_cast<float>(icon->yOffset) : 0.0f;
    int32_t n = 0;
    DrawHudTile(entry.icon, 0.0f, 280.0f + 9.0f, y + yo * 0.5f, 0.5f, 0.5f, 0, 0, n, false, false, false, kEdge,
                kEdge);
    FlushArtTileQuadsKeepShader();
    y += 24.0f;
  }
}
