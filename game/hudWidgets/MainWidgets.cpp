/*
 * Draws two HUD layouts, a full status bar and a simpler pair of corner panels, from the player's
 * health, keys, armour, ammunition and selected item. The base class turns game values into shown
 * ones and draws the parts both layouts share. Tiles collect in a batch until a flush, with n
 * passed by reference through the calls between two flushes. Both Draw methods lay down the panels
 * first and put the ammunition and armour numbers on after flushing them.
 */
#include <algorithm>
#include <cmath>

#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rhi/RHI.h"
#include "game/core/GameSettings.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtTiles.h"
#include "game/world/Object.h"

namespace {

constexpr float kEdge = 0.999f;

// The record of a tile a widget sizes itself by; null when no sheet holds it.
const artTile_t* TileRecord(int32_t picnum) {
  const artTile_t* tile = ArtTiles()->GetTile(picnum, true, 0);
  // The record handed back can belong to another tile, so its number is compared before its size
  // is used.
  return tile != nullptr && tile->picnum == picnum ? tile : nullptr;
}

void Tile(int32_t picnum, float x, float y, int8_t shade, int32_t palette, int32_t& n) {
  DrawHudTile(picnum, 0.0f, x, y, 1.0f, 1.0f, shade, palette, n, false, false, false, kEdge, kEdge);
}

// The 2D space of the HUD target, or one shifted over a side margin.
void SetTargetSpace(float left, int32_t viewportX) {
  EnqueueRenderCommand([left, viewportX] {
    qenRenderUtils::SetOrthoProjection(left, 0.0f, left + 320.0f, 240.0f);
    qenRHI::cState->SetViewport(viewportX, 0, 320, 240);
  });
}

}  // namespace

// Large capacities are shown in bigger units. A maximum up to 999 shows the count itself, one up
// to 9999 a tenth of it, and from 10000 the divisor climbs from 20 in tens until the maximum
// divided by it is below 1000. A maximum of 25000 passes 20 (1250) and stops at 30 (833), so a
// count of 100 shows as 4.
int32_t ShownAmmo(int32_t count, int32_t maximum) {
  int32_t divisor = 10;
  if (maximum >= 10000) {
    divisor += 10;
    while (maximum / divisor / 1000 > 0) {
      divisor += 10;
    }
  }
  if (maximum > 999) {
    // Rounding up keeps a small remaining count from showing as 0.
    return static_cast<int32_t>(std::ceil(static_cast<float>(count) / static_cast<float>(divisor)));
  }
  return count;
}

qenSkarnHudMainWidgetBase::qenSkarnHudMainWidgetBase(int32_t styleMask, qenSkarnPlayer* player)
    : qenSkarnHudInterchangeable(styleMask), m_pPlayer(player) {}

int32_t qenSkarnHudMainWidgetBase::TeamPalette() const {
  if (qenSkarnGame::g_eGameMode != GAMEMODE_TEAM) {
    return 0;
  }
  return m_pPlayer->m_nTeam == 0 ? 10 : 2;
}

int32_t qenSkarnHudMainWidgetBase::ShownHealth() const {
  const xsprite_s* xsprite = m_pPlayer->m_pObject != nullptr ? m_pPlayer->m_pObject->GetXSprite() : nullptr;
  const int32_t health = xsprite != nullptr ? xsprite->health : 0;
  if (health <= 0) {
    return 0;
  }
  // Health is held in sixteenths: 1600 shows as 100, and 1 to 15 show as 1, so that 0 appears only
  // when no health is left.
  return health >> 4 > 0 ? health >> 4 : 1;
}

// Key i is bit i of m_keys and tile 2220 + i. The panel form makes two rows of three; the other
// puts even keys in a column at x 73 and odd ones at 246. A key the player lacks is still drawn,
// with shade 40 and palette 5.
void qenSkarnHudMainWidgetBase::DrawKeys(bool panel, int32_t& n) {
  for (int32_t i = 0; i < 6; i++) {
    const bool held = (m_pPlayer->m_keys & (1u << i)) != 0;
    float x = 0.0f;
    float y = 0.0f;
    if (panel) {
      x = static_cast<float>((i % 3) * 13 + 76);
      y = 221.0f + (i < 3 ? 0.0f : 11.0f);
    } else {
      x = (i & 1) != 0 ? 246.0f : 73.0f;
      y = static_cast<float>(211 + 11 * (i >> 1));
    }
    Tile(2220 + i, x, y, held ? 0 : 40, held ? 0 : 5, n);
  }
}

void qenSkarnHudMainWidgetBase::DrawArmorBars(float offsetX, float offsetY, int32_t& n) {
  static constexpr int32_t kTile[3] = {2, 0, 1};
  static constexpr float kY[3] = {226.0f, 218.0f, 234.0f};
  for (uint32_t i = 0; i < 3 && i < m_pPlayer->m_armor.Length(); i++) {
    const int32_t value = m_pPlayer->m_armor[i];
    const artTile_t* sizing = TileRecord(2207 + static_cast<int32_t>(i));
    if (value <= 0 || sizing == nullptr) {
      continue;
    }
    // A value of 3200 fills the bar, and anything above is cut to full width.
    const float f = std::min(static_cast<float>(value) / 3200.0f, 1.0f);
    // The centre moves left by half the width the bar loses: a value of 1600 with a width of 40
    // gives f 0.5 and moves x by 10.
    const float x = offsetX + 54.0f - static_cast<float>(sizing->width) * (1.0f - f) * 0.5f;
    DrawHudTile(2207 + kTile[i], 0.0f, x, offsetY + kY[i], f, 1.0f, 0, 0, n, false, false, false, f, kEdge);
  }
}

void qenSkarnHudMainWidgetBase::DrawArmorNumbers(float offsetX, float offsetY) {
  static constexpr float kY[3] = {224.0f, 216.0f, 232.0f};
  for (uint32_t i = 0; i < 3 && i < m_pPlayer->m_armor.Length(); i++) {
    const int32_t value = m_pPlayer->m_armor[i];
    if (value > 0) {
      DrawSmallNumber(value >> 4, offsetX + 49.0f, offsetY + kY[i], 0, 0);
    }
  }
}

void qenSkarnHudMainWidgetBase::DrawCurrentAmmo(float x, float y) {
  hudWeaponSlot_t slot;
  if (!HudWeaponSlot(m_pPlayer, m_pPlayer->m_wCurrentWeapon, slot) || !slot.bHasAmmo) {
    return;
  }
  // Raised, lowered or holstered: the weapon is not in the hand.
  if (slot.state == 1 || slot.state == 2 || slot.state == 5) {
    return;
  }
  DrawBigAmmoNumber(ShownAmmo(slot.count, slot.maximum), x, y, 0);
}

void qenSkarnHudMainWidgetBase::DrawWeaponAmmo(int32_t index, float x, float y) {
  hudWeaponSlot_t slot;
  if (index >= HudWeaponSlotCount(m_pPlayer) || !HudWeaponSlot(m_pPlayer, index, slot) ||
      !slot.bHasAmmo) {
    return;
  }
  const uint8_t shade = index == m_pPlayer->m_wCurrentWeapon ? 0 : 160;
  DrawSmallNumber(ShownAmmo(slot.count, slot.maximum), x, y, shade, 10);
}

// The entry is an output as well, and the callers read it only after a true answer. A negative
// index, meaning no selection, is turned down before the lookup.
bool qenSkarnHudMainWidgetBase::ShownItem(int32_t index, hudInventoryEntry_t& entry) const {
  return index >= 0 && HudInventoryEntry(m_pPlayer, index, entry) && entry.bPortable && entry.icon >= 0 &&
         entry.amount > 0;
}

void qenSkarnHudMainWidgetBase::DrawSelectedItemIcon(int32_t index, float x, float y, int32_t& n) {
  hudInventoryEntry_t entry;
  if (ShownItem(index, entry)) {
    Tile(entry.icon, x, y, 0, 0, n);
  }
}

void qenSkarnHudMainWidgetBase::DrawSelectedItemPercent(int32_t index, float x, float y) {
  hudInventoryEntry_t entry;
  if (ShownItem(index, entry)) {
    DrawInventoryPercent(InventoryPercent(entry), x, y);
  }
}

int32_t InventoryPercent(const hudInventoryEntry_t& entry) {
  // A power without a maximum shows 0 rather than dividing by it.
  if (entry.maxPower == 0) {
    return 0;
  }
  // The product is widened to 64 bits because an amount above 21474836 times 100 would overflow
  // 32. An amount of 50 out of 200 gives 25, and 1 out of 200 gives 0.
  const int32_t percent = static_cast<int32_t>(static_cast<int64_t>(entry.amount) * 100 / entry.maxPower);
  return std::clamp(percent, 0, 100);
}

void qenSkarnHudMainBarWidget::Draw() {
  if (PlayerMgr()->GetNumLocalPlayers() > 1 || (Hud().GetStyle() & HUDSTYLE_NORMAL) == 0) {
    return;
  }
  const int32_t tint = TeamPalette();
  int32_t n = 0;
  if (const artTile_t* bar = TileRecord(2200)) {
    const float h = static_cast<float>(bar->height);
    // Tiles are placed by their centre, so this rests the bar's bottom edge on row 240.
    Tile(2200, static_cast<float>(bar->width >> 1), 240.0f - h + h * 0.5f, 16, tint, n);
  }
  Tile(2202, 118.0f, 225.0f, 40, 0, n);
  Tile(2202, 201.0f, 225.0f, 40, 0, n);
  FlushArtTileQuadsKeepShader();

  // The margin pieces reach into the target's 53 columns on either side.
  n = 0;
  if (const artTile_t* left = TileRecord(2516)) {
    Tile(2516, static_cast<float>(-(left->width >> 1)), static_cast<float>(240 - (left->height >> 1)), 16, tint, n);
  }
  // The space has to be recorded before the flush that draws in it. All three spaces put x at
  // target column x + 53: here -53 lands on 0, and in the right-hand one 373 lands on 426, so the
  // margin pieces line up with the bar.
  SetTargetSpace(-53.0f, 0);
  FlushArtTileQuadsKeepShader();
  n = 0;
  if (const artTile_t* right = TileRecord(2517)) {
    Tile(2517, static_cast<float>((right->width >> 1) + 320), static_cast<float>(240 - (right->height >> 1)), 16,
         tint, n);
  }
  SetTargetSpace(53.0f, 106);
  FlushArtTileQuadsKeepShader();
  SetTargetSpace(0.0f, 53);

  n = 0;
  DrawHealthNumber(ShownHealth(), 82.0f, 218.0f);
  DrawKeys(false, n);
  DrawArmorBars(0.0f, 0.0f, n);
  const int32_t selected = m_pPlayer->m_wSelectedPowerup;
  if (selected >= 0) {
    DrawSelectedItemIcon(selected, 265.0f, 226.0f, n);
  }
  FlushArtTileQuadsKeepShader();
  DrawArmorNumbers(0.0f, 0.0f);
  DrawCurrentAmmo(212.0f, 218.0f);
  // Nine of the slots form three columns of three rows; slots 7 and 8 sit apart at the lower
  // right.
  static constexpr struct {
    int32_t slot;
    float x, y;
  } kAmmoList[] = {{1, 134, 220}, {2, 134, 226}, {3, 134, 232}, {4, 157, 220}, {5, 157, 226}, {6, 157, 232},
                   {9, 180, 220}, {10, 180, 226}, {11, 180, 232}, {7, 286, 232}, {8, 304, 232}};
  for (const auto& entry : kAmmoList) {
    DrawWeaponAmmo(entry.slot, entry.x, entry.y);
  }
  if (selected >= 0) {
    DrawSelectedItemPercent(selected, 259.0f, 209.0f);
  }
}

void qenSkarnHudSimpleWidget::Draw() {
  const int32_t tint = TeamPalette();
  int32_t n = 0;
  if (const artTile_t* left = TileRecord(2201)) {
    const float w = static_cast<float>(left->width);
    const float h = static_cast<float>(left->height);
    Tile(2201, w * 0.5f, 240.0f - h * 0.5f, 16, tint, n);
  }
  if (const artTile_t* right = TileRecord(2173)) {
    const float w = static_cast<float>(right->width);
    const float h = static_cast<float>(right->height);
    Tile(2173, 320.0f - w * 0.5f, 240.0f - h * 0.5f, 16, tint, n);
  }
  // The offset moves the bars from x 54 to 260. They share one batch with the panels, the item
  // icon and the keys, and the single flush below comes before the numbers.
  DrawArmorBars(206.0f, 0.0f, n);
  const int32_t selected = m_pPlayer->m_wSelectedPowerup;
  if (selected >= 0) {
    DrawSelectedItemIcon(selected, 286.0f, 226.0f, n);
  }
  DrawKeys(true, n);
  FlushArtTileQuadsKeepShader();
  DrawHealthNumber(ShownHealth(), 4.0f, 218.0f);
  DrawCurrentAmmo(38.0f, 218.0f);
  DrawArmorNumbers(206.0f, 0.0f);
  if (selected >= 0) {
    DrawSelectedItemPercent(selected, 300.0f, 220.0f);
  }
}
