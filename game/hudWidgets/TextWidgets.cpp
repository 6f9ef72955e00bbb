#include <cstdio>

#include "engine/common/Str.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/RHI.h"
#include "game/hudWidgets/HudHooks.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/resources/ArtFont.h"

namespace {

// The art-tile fonts of the HUD's texts.
constexpr int32_t kMessageFont = 7;   // tiles 4384, palette 0
constexpr int32_t kRedTeamFont = 2;   // tiles 4096, palette 7
constexpr int32_t kBlueTeamFont = 3;  // tiles 4096, palette 10

// Render-command body: left-aligned text at the font's own scale, one colour, no shadow.
void DrawLeft(qenFont* font, const char* text, float x, float y, qenColor_t color) {
  if (font == nullptr) {
    return;
  }
  // A scale of 1 draws at the font's own.
  font->DrawString(text, x, y, 1.0f, false, color);
}

}  // namespace

void qenSkarnHudVersionWidget::Draw() {
  qenStr text = qenStr::Format("V%i.%i.%i", 1, 9, 10);
  EnqueueRenderCommand([text = std::move(text)] {
    qenRHI::cShaders->BindDefaultShader();
    DrawLeft(ArtTileFont(kMessageFont).GetFont(), text.c_str(), 7.35f, 231.0f, qenColor_t{144, 144, 144, 255});
  });
}

bool TeamScoreShown(int32_t flashTimer) { return flashTimer == 0 || (flashTimer & 3) == 0; }

void qenSkarnHudOnTeamScoreWidget::Draw() {
  qenFont* red = ArtTileFont(kRedTeamFont).GetFont();
  qenFont* blue = ArtTileFont(kBlueTeamFont).GetFont();
  // Measured as drawn, so the red side ends at x 320.
  float width = 0.0f;
  if (red != nullptr) {
    float height = 0.0f;
    red->MeasureString(width, height, "RED", red->GetScale(), ~0ull);
  }
  HudSetup2D(m_pPlayer, true, false);
  int32_t scores[2] = {};
  int32_t timers[2] = {};
  HudHooks().teamScores(scores, timers);
  EnqueueRenderCommand([red, blue, width, blueScore = scores[0], redScore = scores[1], blueTimer = timers[0],
                        redTimer = timers[1]] {
    qenRHI::cShaders->BindDefaultShader();
    const qenColor_t white{255, 255, 255, 255};
    char number[16];
    if (TeamScoreShown(blueTimer)) {
      DrawLeft(blue, "BLUE", 0.0f, 40.0f, white);
      std::snprintf(number, sizeof(number), "%i", blueScore);
      DrawLeft(blue, number, 0.0f, 48.0f, white);
    }
    if (TeamScoreShown(redTimer)) {
      DrawLeft(red, "RED", 320.0f - width, 40.0f, white);
      std::snprintf(number, sizeof(number), "%i", redScore);
      DrawLeft(red, number, 320.0f - width, 48.0f, white);
    }
  });
}
