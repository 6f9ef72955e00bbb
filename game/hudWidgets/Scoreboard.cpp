/*
 * Lays out and draws one plate per active player: the tile, the name, the frags and a ping line.
 * BuildScoreboardPlates copies what a plate needs into plain values, DrawScoreboard moves each
 * plate into a render command, and DrawScoreboardPlate draws from those values there without
 * touching a player. The widget uses the layout that starts at the top; DrawScoreboard(true) gives
 * the one at the bottom, without frags. The plate picture is made on the first draw and kept in a
 * static.
 */
#include <algorithm>
#include <cstdio>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"
#include "game/core/GameSettings.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"

namespace {

constexpr int32_t kPlateTile = 2229;
constexpr int32_t kDefaultMaxPing = 500;
// The plate fonts: tiles 4480 in palettes 11 to 14.
constexpr int32_t kFirstPlateFont = 9;

qenSkarnArtTileRenderResource*& PlatePicture() {
  static qenSkarnArtTileRenderResource* s_plate = nullptr;
  return s_plate;
}

}  // namespace

void DrawScoreboardPlate(const scoreboardPlate_t& plate) {
  qenSkarnArtTileRenderResource*& picture = PlatePicture();
  if (picture == nullptr) {
    qenSkarnArtTileRenderResource::AssignRef(picture, new qenSkarnArtTileRenderResource(kPlateTile));
    picture->InitResource();
  }
  HudRGBAShader().Bind();
  qenRHI::cState->SetTextureUnit(0);
  picture->Draw(plate.x, plate.y, qenColor_t{0, 255, 0, 255}, 0.0f, plate.height, false);

  // Palettes 11 to 14 map to fonts 9 to 12, so palette 13 gives index 2 and font 11; any other
  // palette falls back to font 9.
  const int32_t fontIndex = plate.palette >= 12 && plate.palette <= 14 ? plate.palette - 11 : 0;
  qenFont* font = ArtTileFont(kFirstPlateFont + fontIndex).GetFont();
  const qenColor_t white{255, 255, 255, 255};
  float nameHeight = 0.0f;
  if (font != nullptr) {
    if (!plate.name.IsEmpty()) {
      font->DrawString(plate.name.c_str(), plate.x + 3.0f, plate.y + 2.0f, 1.0f, false, white);
      float nameWidth = 0.0f;
      font->MeasureString(nameWidth, nameHeight, plate.name.c_str(), font->GetScale(), ~0ull);
    }
    if (!plate.bBottomRows) {
      char frags[16];
      std::snprintf(frags, sizeof(frags), "%i", plate.frags);
      float width = 0.0f;
      float height = 0.0f;
      font->MeasureString(width, height, frags, font->GetScale(), ~0ull);
      // The width is cut to whole units before the number is set against the right edge, 2 units
      // inside the plate.
      const float w = static_cast<float>(static_cast<int32_t>(width));
      font->DrawString(frags, plate.x + plate.width - 2.0f - w, plate.y + 2.0f, 1.0f, false, white);
    }
  }
  // Also keeps the division below from a zero maximum; such a plate simply has no ping line.
  if (plate.maxPing <= 0) {
    return;
  }
  const float f = static_cast<float>(std::min(std::max(plate.ping, 0), plate.maxPing)) /
                  static_cast<float>(plate.maxPing);
  // The RGBA program would read the white texture as an index: the default one draws it.
  qenRHI::cShaders->BindDefaultShader();
  if (qenTextureRenderResource* whiteTexture = qenTextures::White()) {
    whiteTexture->Bind();
  }
  // Green at no ping, red at the maximum. A ping of 125 with a maximum of 500 gives f = 0.25, the
  // colour (63, 191, 0) and a line a quarter of its full length.
  const qenColor_t color{static_cast<uint8_t>(255.0f * f), static_cast<uint8_t>(255.0f - 255.0f * f), 0, 255};
  // nameHeight is still 0 for an empty name or a missing font, so the line then moves up to 2
  // units below the plate's top.
  const float y = plate.y + nameHeight + 2.0f;
  qenBatchedVertices::AddLine(plate.x + 3.0f, y, 0.0f, plate.x + 3.0f + (plate.width - 4.0f) * f, y, 0.0f, color,
                              color);
  qenBatchedVertices::DrawLines();
}

void BuildScoreboardPlates(bool bottomRows, std::vector<scoreboardPlate_t>& plates) {
  plates.clear();
  const artTile_t* tile = ArtTiles()->GetTile(kPlateTile, true, 0);
  if (tile == nullptr || tile->picnum != kPlateTile) {
    return;
  }
  const float w = static_cast<float>(tile->width);
  const float h = 1.45f * static_cast<float>(tile->height);
  const qenCvar* maxPing = Cvar_Find("hud_maxping");
  // Counts the plates made, not the ids, so inactive players leave no gap in the grid.
  int32_t i = 0;
  for (uint32_t id = 0; id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS); id++) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
    if (player == nullptr || !player->m_bActive) {
      continue;
    }
    scoreboardPlate_t plate;
    if (bottomRows) {
      plate.palette = player->m_nTeam != 0 ? 12 : 11;
    } else {
      const int32_t v = qenSkarnGame::g_eGameMode == GAMEMODE_TEAM ? player->m_nTeam : player->m_nPlayerNum;
      // The double modulo keeps a negative number in range: 5 gives palette 12, and -1 gives 3 and
      // so palette 14.
      plate.palette = 11 + ((v % 4) + 4) % 4;
    }
    plate.name = player->GetName();
    plate.ping = HudPing(player->m_nPlayerNum);
    plate.frags = player->m_nFrags;
    plate.x = static_cast<float>(i % 4) * w;
    if (bottomRows) {
      plate.y = i < 4 ? 240.0f - 2.0f * h : 240.0f - h;
    } else {
      // Four plates to a row: the sixth (i = 5) stands in the second column of the second row, at
      // (w, h).
      plate.y = static_cast<float>(i / 4) * h;
    }
    plate.width = w;
    plate.height = h;
    plate.bBottomRows = bottomRows;
    plate.maxPing = maxPing != nullptr ? maxPing->GetInt() : kDefaultMaxPing;
    plates.push_back(plate);
    i++;
  }
}

void DrawScoreboard(bool bottomRows) {
  std::vector<scoreboardPlate_t> plates;
  BuildScoreboardPlates(bottomRows, plates);
  for (scoreboardPlate_t& plate : plates) {
    // The command owns its plate, name included, because the vector is gone when this function
    // returns.
    EnqueueRenderCommand([plate = std::move(plate)] { DrawScoreboardPlate(plate); });
  }
}

void qenSkarnHudScoreboardWidget::Draw() {
  if (qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER || HudAutomapOpen(m_pPlayer)) {
    return;
  }
  HudSetup2D(m_pPlayer, false, false);
  DrawScoreboard(false);
}

void ResetScoreboardForTests() { qenSkarnArtTileRenderResource::ReleaseRef(PlatePicture()); }
