// Menu drawing. The game thread lays the page out and records one render command per
// piece, each holding copies of what it draws; the commands draw on the main thread.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/Color.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderScreen.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "engine/rendering/TextureManager.h"
#include "game/menu/Menu.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/QAV.h"
#include "game/view/SceneDraw.h"

namespace {

constexpr int32_t TILE_SLIDER_KNOB = 2028;
constexpr int32_t TILE_TITLE_BAR = 2038;
constexpr int32_t TILE_SLIDER_BAR = 2204;
constexpr int32_t TILE_ARROW_UP = 2331;
constexpr int32_t TILE_ARROW_DOWN = 2332;
constexpr int32_t TILE_LOAD_FRAME = 2046;
constexpr int32_t TILE_SAVE_FRAME = 2050;
// Art fonts as they are numbered: tiles 4096, the big menu font 4192, the small one 4384.
constexpr int32_t FONT_NOTICE = 1;
constexpr int32_t FONT_BIG = 4;
constexpr int32_t FONT_SMALL = 7;
constexpr int32_t VISIBLE_BOTTOM = 179;
constexpr float ROW_NUDGE = 0.125f;
constexpr float SLIDER_TEXT_SCALE = 0.65f;
constexpr float NOTICE_TEXT_SCALE = 0.75f;
// A notice line is at most this wide: the page's 320 units less a margin on each side that
// keeps the letters and their shadow on the page at every window shape.
constexpr float NOTICE_WIDTH = 300.0f;
constexpr float NOTICE_LINE_STEP = 10.0f;
constexpr qenColor_t WHITE{255, 255, 255, 255};
constexpr qenColor_t GREY{160, 160, 160, 255};
// Tile pictures through the palette program: shade 0 (128), full brightness, shade table 0,
// opaque.
constexpr qenColor_t TILE_COLOR{128, 255, 0, 255};

qenArtTileFontBase* RowFont(bool small) { return &ArtTileFont(small ? FONT_SMALL : FONT_BIG); }

// The window's mouse position in menu units, written by the virtual-screen piece on the
// main thread and taken over by the next page drawing on the game thread.
std::atomic<float> s_cursorX{0.0f};
std::atomic<float> s_cursorY{0.0f};

void Observe(const char* piece, int32_t tile, float x, float y, float width, float height, qenColor_t color,
             const char* text, int32_t alignment, bool shadow, float scale, bool flip) {
  menuDrawObserver_t observer = MenuDrawObserver();
  if (observer == nullptr) {
    return;
  }
  menuDrawRecord_t record;
  record.piece = piece;
  record.tile = tile;
  record.x = x;
  record.y = y;
  record.width = width;
  record.height = height;
  record.color[0] = color.r;
  record.color[1] = color.g;
  record.color[2] = color.b;
  record.color[3] = color.a;
  record.text = text != nullptr ? text : "";
  record.alignment = alignment;
  record.shadow = shadow;
  record.scale = scale;
  record.flip = flip;
  observer(record);
}

void BindDefaultProgram() {
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
}

// Main thread: one text in an art font. Shadow: offset (1, 1), black with the text's alpha.
void DrawTextNow(const char* piece, qenArtTileFontBase* font, const char* text, float x, float y, int32_t alignment,
                 float scale, qenColor_t color, bool shadow) {
  if (text == nullptr || text[0] == '\0') {
    return;
  }
  Observe(piece, font->GetFirstTile(), x, y, 0.0f, 0.0f, color, text, alignment, shadow, scale, false);
  qenFont* engineFont = font->GetFont();
  if (engineFont == nullptr) {
    return;
  }
  engineFont->DecodeText(text, qenText::THREAD_MAIN, ~0ull);
  qenTextDrawInfo_t info;
  info.alignment = alignment;
  info.x = x;
  info.y = y;
  info.scale = scale * engineFont->GetScale();
  info.shadow = shadow;
  info.shadowOffsetX = 1.0f;
  info.shadowOffsetY = 1.0f;
  info.topColor = color;
  info.bottomColor = color;
  info.shadowTopColor = {0, 0, 0, color.a};
  info.shadowBottomColor = {0, 0, 0, color.a};
  engineFont->DrawText(info);
}

// Main thread: the width DrawTextNow centres a text by.
float TextWidthNow(qenFont* font, const std::string& text, float scale) {
  font->DecodeText(text.c_str(), qenText::THREAD_MAIN, text.size());
  return font->MeasureTextWidth(scale * font->GetScale(), qenText::THREAD_MAIN);
}

// A paragraph as the pieces a line is made of: its words, a word wider than a line cut
// between its letters into heads as long as fit and the rest.
struct noticePiece_t {
  std::string text;
  float width = 0.0f;
  bool blankBefore = false;  // false for the first piece and the parts of a cut word
};

// Main thread: the pieces of a paragraph, each measured once.
std::vector<noticePiece_t> NoticePiecesNow(qenFont* font, const std::string& paragraph, float scale) {
  std::vector<noticePiece_t> pieces;
  size_t start = 0;
  while (start <= paragraph.size()) {
    const size_t end = std::min(paragraph.find(' ', start), paragraph.size());
    std::string word = paragraph.substr(start, end - start);
    bool blank = start > 0;
    float width = TextWidthNow(font, word, scale);
    while (width > NOTICE_WIDTH) {
      size_t cut = 1;
      float head = TextWidthNow(font, word.substr(0, 1), scale);
      while (cut < word.size()) {
        const float longer = TextWidthNow(font, word.substr(0, cut + 1), scale);
        if (longer > NOTICE_WIDTH) {
          break;
        }
        head = longer;
        cut++;
      }
      pieces.push_back({word.substr(0, cut), head, blank});
      word.erase(0, cut);
      width = TextWidthNow(font, word, scale);
      blank = false;
    }
    if (!word.empty() || blank) {
      pieces.push_back({word, width, blank});
    }
    start = end + 1;
  }
  return pieces;
}

// The width of pieces [first, last] as one line: a blank between words, none at the start.
float LineWidth(const std::vector<noticePiece_t>& pieces, float blank, size_t first, size_t last) {
  float width = pieces[first].width;
  for (size_t n = first + 1; n <= last; n++) {
    width += pieces[n].width + (pieces[n].blankBefore ? blank : 0.0f);
  }
  return width;
}

// The first piece of each line when the pieces fill lines of at most `limit` in turn
// (a piece wider than the limit stands alone).
std::vector<size_t> FillLines(const std::vector<noticePiece_t>& pieces, float blank, float limit) {
  std::vector<size_t> starts;
  size_t first = 0;
  while (first < pieces.size()) {
    starts.push_back(first);
    size_t last = first;
    while (last + 1 < pieces.size() && LineWidth(pieces, blank, first, last + 1) <= limit) {
      last++;
    }
    first = last + 1;
  }
  return starts;
}

// Main thread: one paragraph in as few lines of at most NOTICE_WIDTH as its words allow,
// with the widest of them as narrow as that count of lines allows (no narrower than the
// widest word, so a word that fits a line is never cut), broken at blanks.
std::vector<std::string> WrapParagraphNow(qenFont* font, const std::string& paragraph, float scale) {
  const std::vector<noticePiece_t> pieces = NoticePiecesNow(font, paragraph, scale);
  if (pieces.empty()) {
    return {};
  }
  const float blank = TextWidthNow(font, " ", scale);
  std::vector<size_t> starts = FillLines(pieces, blank, NOTICE_WIDTH);
  if (starts.size() > 1) {
    // The narrowest limit that keeps the count of lines is the width of some run of pieces:
    // try those from the widest piece up to the page.
    float widest = 0.0f;
    for (const noticePiece_t& piece : pieces) {
      widest = std::max(widest, piece.width);
    }
    std::vector<float> limits;
    for (size_t first = 0; first < pieces.size(); first++) {
      for (size_t last = first; last < pieces.size(); last++) {
        const float width = LineWidth(pieces, blank, first, last);
        if (width > NOTICE_WIDTH) {
          break;
        }
        if (width >= widest) {
          limits.push_back(width);
        }
      }
    }
    std::sort(limits.begin(), limits.end());
    limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
    const size_t count = starts.size();
    const auto fits = std::partition_point(limits.begin(), limits.end(), [&](float limit) {
      return FillLines(pieces, blank, limit).size() > count;
    });
    if (fits != limits.end()) {
      starts = FillLines(pieces, blank, *fits);
    }
  }
  std::vector<std::string> lines;
  for (size_t n = 0; n < starts.size(); n++) {
    const size_t end = n + 1 < starts.size() ? starts[n + 1] : pieces.size();
    std::string line = pieces[starts[n]].text;
    for (size_t p = starts[n] + 1; p < end; p++) {
      line += (pieces[p].blankBefore ? " " : "") + pieces[p].text;
    }
    lines.push_back(line);
  }
  return lines;
}

// Main thread: the text in lines of at most NOTICE_WIDTH; a line break of the text ends a
// line.
std::vector<std::string> WrapNow(qenFont* font, const std::string& text, float scale) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::vector<std::string> paragraph = WrapParagraphNow(font, text.substr(start, end - start), scale);
    lines.insert(lines.end(), paragraph.begin(), paragraph.end());
    start = end + 1;
  }
  return lines;
}

// The lines of the notice texts drawn lately, so that a text shown over many frames is
// laid out once. The text's whole width is kept with them: a font built again from other
// tiles measures it otherwise, and the text is laid out anew. Main thread only.
struct noticeLayout_t {
  qenFont* font = nullptr;
  float scale = 0.0f;
  float width = 0.0f;
  std::string text;
  std::vector<std::string> lines;
};
constexpr size_t NOTICE_LAYOUTS = 4;
noticeLayout_t s_noticeLayouts[NOTICE_LAYOUTS];
size_t s_nextNoticeLayout = 0;

const std::vector<std::string>& NoticeLinesNow(qenFont* font, const std::string& text, float scale) {
  static const std::vector<std::string> s_none;
  if (text.empty()) {
    return s_none;
  }
  const float width = TextWidthNow(font, text, scale);
  for (const noticeLayout_t& layout : s_noticeLayouts) {
    if (layout.font == font && layout.scale == scale && layout.width == width && layout.text == text) {
      return layout.lines;
    }
  }
  Observe("notice layout", 0, 0.0f, 0.0f, 0.0f, 0.0f, WHITE, text.c_str(), 0, false, scale, false);
  noticeLayout_t& layout = s_noticeLayouts[s_nextNoticeLayout];
  s_nextNoticeLayout = (s_nextNoticeLayout + 1) % NOTICE_LAYOUTS;
  layout = {font, scale, width, text, WrapNow(font, text, scale)};
  return layout.lines;
}

// Main thread: the text in the lines of its layout, each line centred at x 160 from y on, a line
// step apart, in the notice style; returns the y below the last line (y itself when empty).
float DrawNoticeNow(const char* piece, qenArtTileFontBase* font, const std::string& text, float y, float scale) {
  qenFont* engineFont = font->GetFont();
  if (engineFont == nullptr) {
    DrawTextNow(piece, font, text.c_str(), 160.0f, y, TEXT_ALIGN_CENTER, scale, WHITE, true);
    return text.empty() ? y : y + NOTICE_LINE_STEP;
  }
  for (const std::string& line : NoticeLinesNow(engineFont, text, scale)) {
    DrawTextNow(piece, font, line.c_str(), 160.0f, y, TEXT_ALIGN_CENTER, scale, WHITE, true);
    y += NOTICE_LINE_STEP;
  }
  return y;
}

// The height of "A" in a font at its scale (main thread).
float LetterHeightNow(qenArtTileFontBase* font) {
  qenFont* engineFont = font->GetFont();
  if (engineFont == nullptr) {
    return 0.0f;
  }
  float width = 0.0f;
  float height = 0.0f;
  engineFont->MeasureString(width, height, "A", engineFont->GetScale(), 1);
  return height;
}

// One tile resource per art tile of the menus, made the first time a piece draws it and
// released at exit (while the renderer still exists).
struct tileSlot_t {
  qenSkarnArtTileRenderResource* resource = nullptr;
  ~tileSlot_t() {
    if (resource != nullptr && qenRHI::IsInitialised()) {
      resource->ReleaseResource();
    }
  }
};

template <int32_t TILE>
qenSkarnArtTileRenderResource* TileResource() {
  static tileSlot_t s_slot;
  if (s_slot.resource == nullptr) {
    qenSkarnArtTileRenderResource::AssignRef(s_slot.resource, new qenSkarnArtTileRenderResource(TILE));
    s_slot.resource->InitResource();
  }
  return s_slot.resource;
}

// Main thread: an art tile at (x, y) in the given size through the palette program (the
// default program while it is missing); a tile without pixels (size 0) draws nothing
// rather than the stand-in texture.
void DrawTileNow(const char* piece, qenSkarnArtTileRenderResource* resource, float x, float y, float width,
                 float height, bool flip) {
  if (width <= 0.0f || height <= 0.0f) {
    return;
  }
  Observe(piece, resource->m_picnum, x, y, width, height, TILE_COLOR, nullptr, 0, false, 1.0f, flip);
  WorldShaderRGBANoFog().Bind();
  if (g_cColormaps.GetTexture() != nullptr) {
    g_cColormaps.BindColormapTexture();
  }
  if (g_cPalettes.GetTexture(0) != nullptr) {
    g_cPalettes.BindPaletteTexture(0);
  }
  resource->Draw(x, y, TILE_COLOR, width, height, flip);
  BindDefaultProgram();
}

void VeilNow(uint8_t alpha) {
  Observe("veil", 0, 0.0f, 0.0f, 0.0f, 0.0f, qenColor_t{0, 0, 0, alpha}, nullptr, 0, false, 1.0f, false);
  // One colour over the whole window.
  qenRenderUtils::BindPlainColor();
  qenRenderUtils::DrawScreenQuad(0.0f, 0.0f, 0.0f, 0.0f, qenColor_t{0, 0, 0, alpha});
  BindDefaultProgram();
}

// A row's colour: grey, the selected row pulsing brighter every 40 ticks.
qenColor_t RowColor(int32_t row) {
  if (row != g_nMenuItem) {
    return GREY;
  }
  const int32_t pulse = (g_nMenuTicks % 80) * 2;
  const int32_t channel = 160 + pulse < 255 ? 160 + pulse : 255;
  const auto value = static_cast<uint8_t>(channel);
  return qenColor_t{value, value, value, 255};
}

// The label of a toggle's or list's current choice, or null when the variable is missing
// or holds a value outside the choices.
const char* ChoiceLabel(const menuItem_s& item) {
  qenCvar* cvar = item.szDataString != nullptr ? Cvar_Find(item.szDataString) : nullptr;
  if (cvar == nullptr || item.pszValues == nullptr) {
    return nullptr;
  }
  const int32_t choice = cvar->GetInt(g_nMenuUser);
  if (choice < 0 || choice >= static_cast<int32_t>(item.nNumValues / 2)) {
    return nullptr;
  }
  return item.pszValues[choice * 2];
}

// ---------------------------------------------------------------------------------------
// Pieces recorded by the page drawing.

void DrawTitleBar(int32_t titleY, int32_t width, int32_t height) {
  EnqueueRenderCommand([titleY, width, height] {
    DrawTileNow("title bar", TileResource<TILE_TITLE_BAR>(), 160.0f - static_cast<float>(width) / 2.0f,
                static_cast<float>(titleY - 4), static_cast<float>(width), static_cast<float>(height), true);
  });
}

void DrawTitleText(const char* title, float x, float y) {
  EnqueueRenderCommand([font = RowFont(false), text = qenStr(title), x, y] {
    DrawTextNow("title text", font, text.c_str(), x, y, TEXT_ALIGN_CENTER, 1.0f, WHITE, true);
  });
}

void DrawScrollUp(int32_t y, int32_t width, int32_t height) {
  EnqueueRenderCommand([y, width, height] {
    DrawTileNow("arrow up", TileResource<TILE_ARROW_UP>(), 160.0f - static_cast<float>(width) / 4.0f,
                static_cast<float>(y), static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f, false);
  });
}

void DrawScrollDown(int32_t y, int32_t width, int32_t height) {
  EnqueueRenderCommand([y, width, height] {
    DrawTileNow("arrow down", TileResource<TILE_ARROW_DOWN>(), 160.0f - static_cast<float>(width) / 4.0f,
                static_cast<float>(y), static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f, false);
  });
}

// Labels, values, "Unbound" and key names share one piece shape: a text in the row's font
// at a place, in the row's colour; big-font texts carry the shadow.
void DrawRowText(const char* piece, bool small, const char* text, float x, float y, int32_t alignment,
                 qenColor_t color) {
  EnqueueRenderCommand([piece, font = RowFont(small), small, copy = qenStr(text), x, y, alignment, color] {
    DrawTextNow(piece, font, copy.c_str(), x, y, alignment, 1.0f, color, !small);
  });
}

void DrawTextLine(bool small, float x, float y) {
  EnqueueRenderCommand([font = RowFont(small), text = qenStr(g_szMenuText), x, y] {
    DrawTextNow("text line", font, text.c_str(), x, y, TEXT_ALIGN_CENTER, 1.0f, WHITE, false);
  });
}

void DrawTextCursor(bool small, float x, float halfWidth, float y) {
  EnqueueRenderCommand([font = RowFont(small), x, halfWidth, y] {
    DrawTextNow("text cursor", font, "_", x + halfWidth, y, TEXT_ALIGN_CENTER, 1.0f, WHITE, false);
  });
}

// The entry line in place of the selected row's label; the cursor blinks every 32 tics.
void DrawTextInput(const menuItem_s& item, float x, float y) {
  DrawTextLine(item.bSmallFont != 0, x, y);
  if ((qen::EngineLocal().m_nTicCount & 0x20) != 0) {
    DrawTextCursor(item.bSmallFont != 0, x, Menu_TextWidth(item, g_szMenuText) * 0.5f, y);
  }
}

void DrawAspectScale() {
  EnqueueRenderCommand([] {
    Observe("aspect scale", 0, 1.0f, 1.2f, 0.0f, 0.0f, WHITE, nullptr, 0, false, 1.2f, false);
    qenRHIUniformBuffer* view = RenderViewUniformBuffer().uniformBuffer.Get();
    const auto* shadow = view != nullptr ? static_cast<const float*>(view->GetShadowCopy()) : nullptr;
    if (shadow == nullptr) {
      return;
    }
    qenMatrix current;
    for (int i = 0; i < 16; i++) {
      current.m[i] = shadow[16 + i];
    }
    qenMatrix stretch;
    stretch.m[5] = 1.2f;
    const qenMatrix scaled = stretch * current;
    view->Update(scaled.m, 64, 64);
  });
}

void DrawItemValue(const menu_s* page, const menuItem_s& item, int32_t row, int32_t y) {
  const bool small = item.bSmallFont != 0;
  const float column = static_cast<float>(page->nX + item.nOffsetX + page->nValueX);
  const qenColor_t color = RowColor(row);
  const float textY = static_cast<float>(y) + ROW_NUDGE;
  switch (item.nType) {
    case MENU_ITEM_TOGGLE:
    case MENU_ITEM_LIST: {
      const char* label = ChoiceLabel(item);
      if (label != nullptr) {
        DrawRowText("item value", small, label, column + ROW_NUDGE, textY, small ? TEXT_ALIGN_LEFT : TEXT_ALIGN_RIGHT,
                    color);
      }
      break;
    }
    case MENU_ITEM_SLIDER: {
      qenCvar* cvar = item.szDataString != nullptr ? Cvar_Find(item.szDataString) : nullptr;
      if (cvar == nullptr) {
        break;
      }
      float x = column;
      if (!small) {
        x -= static_cast<float>(Menu_TileWidth(TILE_TITLE_BAR)) / 2.0f - 7.0f;
      }
      const float max = item.fMax != 0.0f ? item.fMax : cvar->GetMax();
      Menu_DrawSlider(x, static_cast<float>(y), max, item.fMin, cvar->GetFloat(g_nMenuUser), item.nSliderDisplay);
      break;
    }
    case MENU_ITEM_BINDING: {
      const qenStr names = Menu_BindingNames(item.szDataString);
      if (names.Length() == 0) {
        DrawRowText("unbound", small, "Unbound", column + ROW_NUDGE, textY, TEXT_ALIGN_LEFT, color);
      } else if (small) {
        DrawRowText("binding names", small, names.c_str(), column + ROW_NUDGE, textY, TEXT_ALIGN_LEFT, color);
      } else {
        // Ends at the value column, with a pixel to spare per character.
        const float width = Menu_TextWidth(item, names.c_str());
        const float x = column - width - static_cast<float>(names.Length());
        DrawRowText("binding names", small, names.c_str(), x + ROW_NUDGE, textY, TEXT_ALIGN_LEFT, color);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

menuDrawObserver_t& MenuDrawObserver() {
  static menuDrawObserver_t s_observer = nullptr;
  return s_observer;
}

void Menu_SetVirtualScreen() {
  const float windowWidth = static_cast<float>(qenPlatform::cApp->GetWindowWidth());
  const float windowHeight = static_cast<float>(qenPlatform::cApp->GetWindowHeight());
  float shiftX = 0.0f;
  float shiftY = 0.0f;
  if (windowWidth > 0.0f && windowHeight > 0.0f) {
    const float aspect = windowWidth / windowHeight;
    if (windowWidth > windowHeight) {
      qen::cRenderScreen->SetVirtualScreen(aspect * 240.0f, 240.0f);
      shiftX = (aspect * 240.0f - 320.0f) / 2.0f;
    } else {
      qen::cRenderScreen->SetVirtualScreen(320.0f, 320.0f / aspect);
      shiftY = (320.0f / aspect - 240.0f) / 2.0f;
    }
  }
  float x = static_cast<float>(qenPlatform::cInput->m_pointerX.load());
  float y = static_cast<float>(qenPlatform::cInput->m_pointerY.load());
  qen::cRenderScreen->ScreenToVirtual(&x, &y);
  s_cursorX.store(x - shiftX);
  s_cursorY.store(y - shiftY);
  qen::cRenderScreen->SetVirtualScreen(320.0f, 240.0f);
}

void Menu_Begin2D() {
  EnqueueRenderCommand([] {
    Observe("2D begin", 0, 0.0f, 0.0f, 320.0f, 240.0f, WHITE, nullptr, 0, false, 1.0f, false);
    BindDefaultProgram();
    qenRenderUtils::ResetDepthStencilState();
    qenRHI::cState->SetBlend(true);
    qenRHI::cState->SetBlendFunc(4, 5, 0, 0);
    qenRHI::cState->SetCull(true);
    qenRHI::cState->SetCullMode(2);
    qenRHI::cState->SetPolygonMode(0);
    qen::cRenderScreen->SetVirtualScreen(320.0f, 240.0f);
  });
}

void Menu_DrawVeil(uint8_t alpha) {
  EnqueueRenderCommand([alpha] { VeilNow(alpha); });
}

void Menu_DrawStatusText(const char* text) {
  EnqueueRenderCommand([font = RowFont(false), copy = qenStr(text)] {
    VeilNow(64);
    qen::cRenderScreen->SetVirtualScreen(320.0f, 240.0f);
    DrawTextNow("status text", font, copy.c_str(), 160.0f, 96.0f, TEXT_ALIGN_CENTER, 1.0f, WHITE, true);
  });
}

void Menu_DrawBindPrompt() {
  EnqueueRenderCommand([font = RowFont(false), label = qenStr(g_szBindLabel != nullptr ? g_szBindLabel : "")] {
    VeilNow(192);
    DrawTextNow("bind prompt", font, "Enter input for", 160.0f, 96.0f, TEXT_ALIGN_CENTER, 1.0f, WHITE, true);
    DrawTextNow("bind prompt", font, label.c_str(), 160.0f, 96.0f + LetterHeightNow(font), TEXT_ALIGN_CENTER, 1.0f,
                WHITE, true);
  });
}

void Menu_DrawSlider(float x, float y, float max, float min, float value, int32_t display) {
  const int32_t barWidth = Menu_TileWidth(TILE_SLIDER_BAR);
  const int32_t barHeight = Menu_TileHeight(TILE_SLIDER_BAR);
  const int32_t knobWidth = Menu_TileWidth(TILE_SLIDER_KNOB);
  const int32_t knobHeight = Menu_TileHeight(TILE_SLIDER_KNOB);
  const float range = max - min;
  float position = value - min;
  // An empty range (or a maximum of 0) has no knob position: the knob rests at the left end.
  const bool measurable = range > 0.0f && max != 0.0f && std::isfinite(range);
  if (!measurable || !(position > 0.0f)) {
    position = 0.0f;
  } else if (position > range) {
    position = range;
  }
  const float travel = measurable ? static_cast<float>(barWidth - 8) * position / range : 0.0f;
  const float knobX = x + 4.0f - std::trunc(static_cast<float>(knobWidth) / 2.0f - travel);
  char text[64] = {};
  switch (display) {
    case MENU_SLIDER_PERCENT: {
      float fraction = measurable ? position / range : 0.0f;
      fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
      std::snprintf(text, sizeof(text), "%i%c", static_cast<int32_t>(fraction * 100.0f), '%');
      break;
    }
    case MENU_SLIDER_DECIMAL:
      std::snprintf(text, sizeof(text), "%.02f", static_cast<double>(value));
      break;
    case MENU_SLIDER_INTEGER: {
      // Half up: a fraction of 0.5 or more rounds up.
      const float rounded = std::floor(value + 0.5f);
      const bool fits = std::isfinite(rounded) && std::fabs(rounded) < 2147483520.0f;
      std::snprintf(text, sizeof(text), "%i", fits ? static_cast<int32_t>(rounded) : 0);
      break;
    }
    default:
      break;
  }
  EnqueueRenderCommand([x, y, knobX, barWidth, barHeight, knobWidth, knobHeight, label = qenStr(text)] {
    DrawTileNow("slider bar", TileResource<TILE_SLIDER_BAR>(), x, y, static_cast<float>(barWidth),
                static_cast<float>(barHeight), false);
    DrawTileNow("slider knob", TileResource<TILE_SLIDER_KNOB>(), knobX, y, static_cast<float>(knobWidth),
                static_cast<float>(knobHeight), false);
    DrawTextNow("slider value", RowFont(true), label.c_str(), x + static_cast<float>(barWidth) / 2.0f,
                y + static_cast<float>(barHeight) / 4.0f, TEXT_ALIGN_CENTER, SLIDER_TEXT_SCALE, WHITE, false);
  });
}

void Menu_DrawNoticeLines(const char* line1, const char* line2) {
  EnqueueRenderCommand([font = &ArtTileFont(FONT_NOTICE), first = qenStr(line1 != nullptr ? line1 : ""),
                        second = qenStr(line2 != nullptr ? line2 : "")] {
    // The second line follows the first one's last line.
    const float below = DrawNoticeNow("notice line", font, first.c_str(), 50.0f, 1.0f);
    DrawNoticeNow("notice line", font, second.c_str(), std::max(below, 60.0f), 1.0f);
  });
}

void Menu_DrawNoticeText(const char* text, float y) {
  EnqueueRenderCommand([font = &ArtTileFont(FONT_NOTICE), copy = qenStr(text != nullptr ? text : ""), y] {
    DrawNoticeNow("notice text", font, copy.c_str(), y, NOTICE_TEXT_SCALE);
  });
}

void Menu_DrawSaveFrame(int32_t tile) {
  // The page's 1.2 stretch is in force: the frame covers (32, 40)-(192, 160) of 320 x 200,
  // so that in play its bottom edge (line 192 of 240) meets the top of the status bar
  // instead of covering it.
  EnqueueRenderCommand([tile] {
    qenSkarnArtTileRenderResource* resource =
        tile == TILE_SAVE_FRAME ? TileResource<TILE_SAVE_FRAME>() : TileResource<TILE_LOAD_FRAME>();
    DrawTileNow("save frame", resource, 32.0f, 40.0f, 160.0f, 120.0f, false);
  });
}

void Menu_DrawErrorText(menu_s*) { Menu_DrawNoticeLines(g_szMenuErrorLine1.c_str(), g_szMenuErrorLine2.c_str()); }

void Menu_StartPlatformTextInput() {
  EnqueueRenderCommand([] {
    Observe("text input start", 0, 0.0f, 0.0f, 0.0f, 0.0f, WHITE, nullptr, 0, false, 1.0f, false);
    qenPlatform::cInput->StartTextInput();
  });
}

void Menu_StopPlatformTextInput() {
  EnqueueRenderCommand([] {
    Observe("text input stop", 0, 0.0f, 0.0f, 0.0f, 0.0f, WHITE, nullptr, 0, false, 1.0f, false);
    qenPlatform::cInput->StopTextInput();
  });
}

void Menu_DrawQAV(qenSkarnQAVObject* qav, float x) {
  if (qav != nullptr) {
    qav->Draw(x, 0.0f, 255, 0, 0, false);
  }
}

void Menu_DrawScissor(const int32_t rect[4]) {
  EnqueueRenderCommand([x = rect[0], y = rect[1], width = rect[2], height = rect[3]] {
    Observe("scissor", 0, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
            static_cast<float>(height), WHITE, nullptr, 0, false, 1.0f, false);
    qenRHI::cState->SetScissor(true);
    qenRHI::cState->SetScissorRect(x, y, width, height);
  });
}

void Menu_DrawPage() {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  menu_s* page = g_pCurrentMenu;
  if (page == nullptr || !g_bMenusEnabled) {
    return;
  }
  // 1-2. The screen fitted to the window (the cursor the main thread found last), the veil.
  EnqueueRenderCommand([] {
    Observe("virtual screen", 0, 0.0f, 0.0f, 0.0f, 0.0f, WHITE, nullptr, 0, false, 1.0f, false);
    Menu_SetVirtualScreen();
  });
  g_fMenuCursorX = s_cursorX.load();
  g_fMenuCursorY = s_cursorY.load();
  Menu_DrawVeil(128);
  // 3-4. The background twice, then the 200-high layout stretched to 240.
  Menu_DrawQAV(g_pMenuQAV.get(), -160.0f);
  Menu_DrawQAV(g_pMenuQAV.get(), 160.0f);
  DrawAspectScale();
  // 5. Title.
  if (page->szTitle != nullptr && page->szTitle[0] != '\0') {
    DrawTitleBar(page->nTitleY, Menu_TileWidth(TILE_TITLE_BAR), Menu_TileHeight(TILE_TITLE_BAR));
    const float titleX = page->nTitleX == -1 ? 160.0f : static_cast<float>(page->nTitleX);
    DrawTitleText(page->szTitle, titleX, static_cast<float>(page->nTitleY) - 0.5f);
  }
  // 6-7. Arrows for rows scrolled away above and rows below the visible area.
  if (Menu_FirstScrolledItem(page) != -1) {
    DrawScrollUp(page->nY - 7, Menu_TileWidth(TILE_ARROW_UP), Menu_TileHeight(TILE_ARROW_UP));
  }
  if (Menu_FirstHiddenItem(page) != -1) {
    DrawScrollDown(Menu_ContentBottom(page), Menu_TileWidth(TILE_ARROW_DOWN), Menu_TileHeight(TILE_ARROW_DOWN));
  }
  // 8. Rows.
  int32_t y = page->nY;
  for (int32_t row = page->nScroll < 0 ? 0 : page->nScroll; row < page->ItemCount(); row++) {
    const menuItem_s& item = page->nItems[static_cast<uint32_t>(row)];
    const float labelX = static_cast<float>(page->nX + item.nOffsetX);
    if (g_bMenuTextInput && row == g_nMenuItem) {
      DrawTextInput(item, labelX, static_cast<float>(y));
    } else if (item.szLabel != nullptr) {
      DrawRowText("item label", item.bSmallFont != 0, item.szLabel, labelX + ROW_NUDGE,
                  static_cast<float>(y) + ROW_NUDGE, item.bCenter ? TEXT_ALIGN_CENTER : TEXT_ALIGN_LEFT,
                  RowColor(row));
    }
    DrawItemValue(page, item, row, y);
    y += Menu_ItemHeight(item);
    if (y > VISIBLE_BOTTOM) {
      break;
    }
  }
  // 9-10. The capture prompt, then the page's own drawing.
  if (g_bBindCapture && g_szBindLabel != nullptr) {
    Menu_DrawBindPrompt();
  }
  if (page->pfnDrawExtra != nullptr) {
    page->pfnDrawExtra(page);
  }
}

void Menu_Draw() {
  const int session = qenNetwork::GetSessionState();
  if (session == 2) {
    Menu_DrawStatusText("Connecting to host...");
    return;
  }
  if (session == 3) {
    Menu_DrawStatusText("Searching for game...");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  if (g_pCurrentMenu == nullptr) {
    return;
  }
  Menu_Begin2D();
  Menu_DrawPage();
}
