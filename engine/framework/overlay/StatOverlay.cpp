/*
 * Draws the enabled statistics as an indented tree of striped rows, each with a label and its
 * values. DrawStatOverlay sets up 2D drawing, installs DrawRowPieces as the row drawer and walks
 * the groups; DrawRow draws one stat and then its children, moving a shared y down the screen.
 * Quads are queued and have to be sent with DrawBatch before text that should lie on top. The
 * matrices saved in Begin and the previous row drawer are put back at the end.
 */
#include "engine/framework/overlay/StatOverlay.h"

#include "engine/framework/Console.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"

namespace {

constexpr float LEFT = 32.0f;
constexpr float TOP = 40.0f;
constexpr float TITLE_HEIGHT = 20.0f;
constexpr float INDENT = 16.0f;
constexpr float BASELINE_RAISE = 2.0f;
constexpr float VALUE_COLUMN = 0.35f;  // of the back-buffer width
// Also a share of the width, used for the row stripes and the memory bar.
constexpr float ROW_WIDTH = 0.75f;
// SetParent can be asked to make a cycle; deeper trees are not drawn.
constexpr int MAX_DEPTH = 32;
// Each block queues two quads, so a full batch holds about 2000.
constexpr uint32_t BLOCKS_PER_BATCH = 1000;
constexpr qenColor_t kWhite{255, 255, 255, 255};

float WindowWidth() {
  return qenPlatform::cApp != nullptr ? static_cast<float>(qenPlatform::cApp->GetWindowWidth()) : 0.0f;
}
float WindowHeight() {
  return qenPlatform::cApp != nullptr ? static_cast<float>(qenPlatform::cApp->GetWindowHeight()) : 0.0f;
}

bool CanDraw() { return qenRHI::cState != nullptr && qenRHI::IsInitialised(); }

qenScopedModelViewMatrix g_savedModelView;
qenScopedProjectionMatrix g_savedProjection;
bool g_bSaved = false;

// Saves the matrices and switches to window coordinates. g_bSaved records whether that happened,
// so End restores just what was really saved.
void Begin() {
  g_bSaved = CanDraw();
  if (!g_bSaved) {
    return;
  }
  const float width = WindowWidth();
  const float height = WindowHeight();
  g_savedModelView.Begin(qenRenderUtils::OrthoProjection(0.0f, 0.0f, width, height));
  g_savedProjection.Begin(qenMatrix());
  qenRenderUtils::SetOverlayState(width, height);
  qenRHI::cState->SetScissor(false);
}

void End() {
  if (g_bSaved) {
    g_savedModelView.End();
    g_savedProjection.End();
    g_bSaved = false;
  }
}

// With a white texture a quad shows its plain vertex colour. DrawRow binds it for each stripe
// because the text of the row before may have left another texture bound.
void BindWhiteTexture() {
  if (!CanDraw()) {
    return;
  }
  if (qenTextureRenderResource* white = qenTextures::White()) {
    white->Bind();
  }
}

void AddQuad(float x, float y, float width, float height, const qenColor_t& color) {
  qenBatchedVertices::AddQuad(x, y, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, color);
}

// Sends the queued quads. Equal counters mean nothing is waiting, and then no draw is issued.
void DrawBatch() {
  if (CanDraw() && qenBatchedVertices::m_numVertices != qenBatchedVertices::m_firstVertex) {
    qenBatchedVertices::DrawTriangles();
  }
}

// DecodeText prepares the string that the following DrawText shows, so the two calls belong
// together. Without a font, text or back end nothing is drawn.
void DrawStatText(const char* text, const qenTextDrawInfo_t& info) {
  qenFont* font = qen::cConsole != nullptr ? qen::cConsole->GetFont() : nullptr;
  if (font == nullptr || text == nullptr || text[0] == '\0' || !CanDraw()) {
    return;
  }
  font->DecodeText(text, qenText::THREAD_MAIN, ~0ull);
  font->DrawText(info);
}

void DrawLabel(const char* text, float x, float y, const qenColor_t& color) {
  qenFont* font = qen::cConsole != nullptr ? qen::cConsole->GetFont() : nullptr;
  qenTextDrawInfo_t info;
  info.alignment = TEXT_ALIGN_LEFT;
  info.x = x;
  info.y = y - BASELINE_RAISE;
  info.scale = font != nullptr ? font->GetScale() : 1.0f;
  info.underline = false;
  info.shadow = false;
  info.topColor = color;
  info.bottomColor = color;
  // The text goes through "%s", so a percent sign in a stat's name is printed as it stands.
  DrawStatText(FormatStatText("%s", text), info);
}

// Places a row's value pieces relative to the value column; at a width of 1920 the column starts
// at 672.
void DrawRowPieces(const qenStatBase& /*stat*/, const qenStatRowText_t& row, float y) {
  const float column = WindowWidth() * VALUE_COLUMN;
  for (int i = 0; i < row.count && i < qenStatRowText_t::MAX_PIECES; ++i) {
    const qenStatTextPiece_t& piece = row.pieces[i];
    DrawLabel(piece.text, column + piece.x, y, piece.color);
  }
}

// Draws the stat at y, advances y by its height and recurses into its enabled children, so a
// disabled stat hides its whole subtree. The stripe is sent before the label and values so that it
// lies behind them.
void DrawRow(qenStatBase* stat, float indent, float& y, int depth) {
  const float height = stat->GetRowHeight();
  BindWhiteTexture();
  // Stripes alternate by whole rows of this row's height.
  const double rows = height > 0.0f ? static_cast<double>(y) / height : 0.0;
  // With a height of 20, y = 60 is row 3 and odd, y = 80 is row 4 and even. The range test comes
  // before the cast because converting a double that does not fit, or is not a number, is
  // undefined; such rows count as even.
  const bool even = !(rows >= 0.0 && rows < 9.0e15) || static_cast<int64_t>(rows) % 2 == 0;
  AddQuad(LEFT, y, WindowWidth() * ROW_WIDTH, height,
                     even ? STAT_COLOR_ROW_EVEN : STAT_COLOR_ROW_ODD);
  DrawBatch();
  DrawLabel(stat->GetName().c_str(), indent + LEFT, y, STAT_COLOR_LABEL);
  stat->Draw(y);
  y += height;
  if (depth + 1 >= MAX_DEPTH) {
    return;
  }
  for (qenStatBase* child : stat->GetChildren()) {
    if (child != nullptr && child->IsEnabled()) {
      DrawRow(child, indent + INDENT, y, depth + 1);
    }
  }
}

}  // namespace

// Titles and rows share one running y, so each group starts below the last row of the one before.
// The drawer is swapped for the length of this call and then restored.
void DrawStatOverlay(qenStatGroupMap& registry) {
  Begin();
  qenStatRowDrawFn_t previous = SetStatRowDrawer(&DrawRowPieces);
  float y = TOP;
  for (const auto& node : registry) {
    qenStatGroup* group = node.value;
    if (group == nullptr || !group->IsEnabled()) {
      continue;
    }
    DrawLabel(group->GetName(), LEFT, y, STAT_COLOR_TITLE);
    y += TITLE_HEIGHT;
    for (qenStatBase* stat : group->GetStats()) {
      if (stat != nullptr && stat->IsEnabled()) {
        DrawRow(stat, INDENT, y, 0);
      }
    }
  }
  SetStatRowDrawer(previous);
  End();
}

// The bar lives here, beside the other drawing, rather than in the row text.
void qenStatMemoryBlock::Draw(float y) {
  // The first 20 units of the row are left to the label; the bar takes the remaining height.
  const float width = WindowWidth() * ROW_WIDTH;
  AddQuad(LEFT, y + 20.0f, width, m_fRowHeight - 20.0f, STAT_COLOR_BAR);
  const double usable = static_cast<double>(width) - 36.0;
  if (m_total != 0 && usable > 0.0) {
    const double total = static_cast<double>(m_total);
    uint32_t pending = 0;
    for (const block_t& block : m_blocks) {
      // Sizes and offsets are scaled from bytes of the total to the usable width. At a window
      // width of 1920 that is 1404, so a block of a quarter of the total starting halfway is 351
      // wide and begins at 736.
      const double w = static_cast<double>(block.size) / total * usable;
      if (w <= 0.0125) {
        continue;
      }
      const float x = static_cast<float>(static_cast<double>(block.offset) / total * usable + 34.0);
      AddQuad(x, y + 22.0f, static_cast<float>(w - 1.0), m_fRowHeight - 24.0f, block.color);
      // The last unit of a block's width is a white line that separates it from its neighbour.
      AddQuad(x + static_cast<float>(w - 1.0), y + 22.0f, 1.0f, m_fRowHeight - 24.0f, kWhite);
      if (++pending == BLOCKS_PER_BATCH) {
        DrawBatch();
        pending = 0;
      }
    }
  }
  // Sends what is left of the last batch, including the bare bar when the total is zero.
  DrawBatch();
}
