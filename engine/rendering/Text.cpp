/*
 * Decodes, measures and draws text for qenFont. A string is first decoded into a per-thread list
 * of code points; measuring turns that list into one width per line, and drawing walks it again to
 * emit textured quads into the shared vertex batch. A batch can be drawn with one atlas page and
 * one program at a time, so a change of page, font or program flushes what is pending. Between
 * BeginTextBatch and EndTextBatch the last quads of a draw are held back in g_textBatch, so that a
 * following draw can add to them.
 */
#include "engine/rendering/Text.h"

#include <algorithm>
#include <cmath>

#include "engine/framework/interface/EngineServices.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"

namespace {

// 0x80..0x9F; the unassigned bytes keep their own value.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Page 0 is a real page, so "no page chosen yet" needs a value outside the valid indices.
constexpr int32_t NO_PAGE = -1;

// The text held back by an open batch: whose, on which page, through which program.
struct textBatch_t {
  bool open = false;
  qenFont* font = nullptr;  // null: nothing pending
  int32_t page = 0;
  bool distanceField = false;
};
textBatch_t g_textBatch;
// The centre of the white block in the top-left corner of page 0.
constexpr float UNDERLINE_TEXCOORD = 1.0f / 255.5f;

void BindDefaultShader() {
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
}
// Blending on: source alpha, one minus source alpha; zero for both alpha factors.
void SetTextBlend() {
  if (qenRHI::cState != nullptr) {
    qenRHI::cState->SetBlend(true);
    qenRHI::cState->SetBlendFunc(4, 5, 0, 0);
  }
}
// The vertices added to the shared batch since its first undrawn one. This is also the index the
// next quad starts from when a held-back batch is continued.
int32_t PendingVertices() {
  return static_cast<int32_t>(qenBatchedVertices::m_numVertices - qenBatchedVertices::m_firstVertex);
}

}  // namespace

// Bytes outside 0x80 to 0x9F equal their code point. Byte 0x92, for example, takes entry 18 of the
// table and becomes 0x2019.
uint32_t qenText::Windows1252ToCodePoint(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) {
    return kWindows1252High[byte - 0x80];
  }
  return byte;
}

// Replaces the thread's code-point list, which the measuring and drawing methods then read, so
// this must run before them. A null text leaves the list empty. The mask with 1 keeps the index
// within the two buffers.
void qenFont::DecodeText(const char* text, int32_t thread, uint64_t maxBytes) {
  qenStack<int32_t>& codePoints = m_codePoints[thread & 1];
  codePoints.Clear();
  if (text == nullptr) {
    return;
  }
  // The limit is tested before the byte is read, so text without a terminator works as long as
  // maxBytes does not exceed its length.
  for (uint64_t i = 0; i < maxBytes && text[i] != '\0'; ++i) {
    // The cast to uint8_t comes first because char may be signed; byte 0xE9 would otherwise turn
    // into a negative number.
    codePoints.Push(static_cast<int32_t>(qenText::Windows1252ToCodePoint(static_cast<uint8_t>(text[i]))));
  }
}

// Fills the thread's line widths and returns the widest. Every newline closes a line, so n
// newlines give n + 1 widths, and empty text gives a single width of 0. Spacing is added after
// each measured character, the last included: advances 10 and 12 with spacing 1 at scale 2 give
// (11 + 13) * 2 = 48.
float qenFont::MeasureTextWidth(float scale, int32_t thread) {
  qenStack<float>& widths = m_lineWidths[thread & 1];
  widths.Clear();
  float width = 0.0f;
  float widest = 0.0f;
  for (int32_t c : m_codePoints[thread & 1]) {
    if (c == '\n') {
      widths.Push(width);
      widest = std::max(widest, width);
      width = 0.0f;
    } else if (c != '\r') {
      int32_t advance = 0;
      if (GetAdvance(static_cast<uint32_t>(c), thread, advance)) {
        width += (static_cast<float>(advance) + m_fSpacing) * scale;
      }
    }
  }
  // The last line has no newline to close it, so its width is stored here.
  widths.Push(width);
  return std::max(widest, width);
}

// A positive override replaces the TrueType line height. A bitmap font without a line height of
// its own uses the lowest bottom edge among its glyphs instead. Other font types give 0.
float qenFont::LineHeight(float scale) const {
  if (m_type == TYPE_TRUETYPE) {
    return (m_fLineHeightOverride > 0.0f ? m_fLineHeightOverride : static_cast<float>(m_lineHeight)) * scale;
  }
  if (m_type == TYPE_BITMAP) {
    float height = m_fBitmapLineHeight;
    if (height <= 0.0f) {
      // Bitmap glyphs are set only through SetBitmapGlyph, so the byte table covers them.
      for (uint32_t byte = 0; byte < 256; ++byte) {
        if (const qenGlyphInfo_t* glyph = m_glyphs.Find(qenText::Windows1252ToCodePoint(static_cast<uint8_t>(byte)))) {
          height = std::max(height, static_cast<float>(glyph->quadY1));
        }
      }
    }
    return height * scale * m_fScale;
  }
  return 0.0f;
}

// Needs the text decoded for the same thread first. The width is measured before the height
// because that step fills m_lineWidths, whose length is the number of lines: three lines of height
// 20 give 60.
void qenFont::MeasureText(float& width, float& height, float scale, int32_t thread) {
  width = MeasureTextWidth(scale, thread);
  float lineHeight = 0.0f;
  if (m_type == TYPE_TRUETYPE) {
    lineHeight = (m_fLineHeightOverride > 0.0f ? m_fLineHeightOverride : static_cast<float>(m_lineHeight)) * scale;
  } else if (m_type == TYPE_BITMAP) {
    lineHeight = scale * m_fBitmapLineHeight * m_fScale;
  }
  height = static_cast<float>(m_lineWidths[thread & 1].Length()) * lineHeight;
}

void qenFont::MeasureString(float& width, float& height, const char* text, float scale, uint64_t maxBytes) {
  // Measuring on the game thread uses its own buffers, so it does not overwrite the code points
  // the main thread may be drawing from. Without an engine the main thread's buffers are used.
  const int32_t thread =
      (qen::cEngine != nullptr && qen::cEngine->InGameThread()) ? qenText::THREAD_GAME : qenText::THREAD_MAIN;
  DecodeText(text, thread, maxBytes);
  MeasureText(width, height, scale, thread);
}

// Draws what is pending with the given page bound. The caller's count goes back to 0 because the
// next quad starts a new batch and its indices count from there.
void qenFont::FlushBatch(int32_t page, int32_t& pending) {
  FlushAtlas();
  if (qenFontPage* texture = GetPage(page)) {
    texture->Bind();
  }
  if (PendingVertices() > 0) {
    qenBatchedVertices::DrawTriangles();
  }
  pending = 0;
}

// Adds the corners as top left, top right, bottom left, bottom right, and two triangles that share
// the edge from top right to bottom left. Indices are relative to the batch: with 4 vertices
// pending the triangles are 4, 6, 5 and 5, 6, 7.
void qenFont::EmitQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                       const qenColor_t& top, const qenColor_t& bottom, int32_t& pending) {
  qenBatchedVertices::AddVertex(x0, y0, 0.0f, u0, v0, top);
  qenBatchedVertices::AddVertex(x1, y0, 0.0f, u1, v0, top);
  qenBatchedVertices::AddVertex(x0, y1, 0.0f, u0, v1, bottom);
  qenBatchedVertices::AddVertex(x1, y1, 0.0f, u1, v1, bottom);
  const uint32_t first = static_cast<uint32_t>(pending);
  qenBatchedVertices::AddTriangle(first, first + 2, first + 1);
  qenBatchedVertices::AddTriangle(first + 1, first + 2, first + 3);
  pending += 4;
}

// The flag is not a counter, so pairs do not nest: the first EndTextBatch closes the batch.
void qenFont::BeginTextBatch() { g_textBatch.open = true; }

void qenFont::EndTextBatch() {
  FlushPendingText();
  g_textBatch.open = false;
}

// Forgets held-back text that belongs to this font, so that a later flush does not call through
// the pointer. Nothing is drawn, and text of another font stays pending.
void qenFont::DropPendingText(const qenFont* font) {
  if (g_textBatch.font == font) {
    g_textBatch.font = nullptr;
  }
}

void qenFont::FlushPendingText() {
  qenFont* font = g_textBatch.font;
  g_textBatch.font = nullptr;
  if (font == nullptr || PendingVertices() <= 0) {
    return;
  }
  // Program and blending are set again, since other drawing may have changed them after the text
  // was held back.
  if (g_textBatch.distanceField) {
    DistanceFieldShader().Bind();
  } else {
    BindDefaultShader();
  }
  SetTextBlend();
  int32_t pending = PendingVertices();
  font->FlushBatch(g_textBatch.page, pending);
  BindDefaultShader();
}

// Draws the code points already decoded for the main thread, so DecodeText must come first. The
// line widths are measured again here because alignment and underlines need them at this scale.
void qenFont::DrawText(const qenTextDrawInfo_t& info) {
  const int32_t thread = qenText::THREAD_MAIN;
  MeasureTextWidth(info.scale, thread);
  const qenStack<float>& widths = m_lineWidths[thread];
  // Distance-field glyphs need their own program, unless sampled without filtering (where
  // the edge cannot be smoothed and the default program draws them the same).
  const qenShader& distanceField = DistanceFieldShader();
  // A missing or failed distance-field program falls back to the default one, so the text is still
  // drawn.
  const bool useDistanceField = m_bDistanceField && m_filterMode != RTF_NEAREST && distanceField.program != nullptr &&
                                !distanceField.program->m_bFailed;
  // A batch held back for another font or program goes out first.
  if (g_textBatch.font != nullptr && (g_textBatch.font != this || g_textBatch.distanceField != useDistanceField)) {
    FlushPendingText();
  }
  if (useDistanceField) {
    distanceField.Bind();
  } else {
    BindDefaultShader();
  }
  SetTextBlend();

  const float scale = info.scale;
  const float halfUnderline = static_cast<float>(m_underlineThickness) * 0.5f * scale;
  const bool underline = info.underline && m_type == TYPE_TRUETYPE;
  float lineStep = 0.0f;
  float baseline = 0.0f;
  if (m_type == TYPE_TRUETYPE) {
    lineStep = (m_fLineHeightOverride > 0.0f ? m_fLineHeightOverride : static_cast<float>(m_lineHeight)) * scale;
    // The distance from the top of the line to the baseline: m_descender -4 and m_lineHeight 20 at
    // scale 1 give 16. The override changes the step between lines but not this offset. Bitmap
    // fonts keep 0 and place their quads from the line's top.
    baseline = static_cast<float>(m_descender + m_lineHeight) * scale;
  } else if (m_type == TYPE_BITMAP) {
    lineStep = scale * m_fBitmapLineHeight * m_fScale;
  }
  int32_t pending = 0;
  int32_t currentPage = NO_PAGE;
  if (g_textBatch.font == this) {  // continue the held-back batch
    // New indices must follow the vertices already waiting, so the count starts from them instead
    // of 0. The owner is cleared because this call now decides when they are drawn.
    pending = PendingVertices();
    currentPage = g_textBatch.page;
    g_textBatch.font = nullptr;
  }

  // Gives the left edge of a line from its own width. For x 200 and a width of 100 that is 200
  // when aligned left, 150 when centred and 100 when aligned right.
  auto alignedX = [&](float offsetX, uint32_t line) {
    float x = offsetX + info.x;
    const float width = line < widths.Length() ? widths[line] : 0.0f;
    if (info.alignment == TEXT_ALIGN_CENTER) {
      x -= width * 0.5f;
    } else if (info.alignment == TEXT_ALIGN_RIGHT) {
      x -= width;
    }
    return x;
  };
  // The underline is a quad that samples the white block on page 0, so quads pending on another
  // page are drawn first. Its width is the measured width of the line.
  auto emitUnderline = [&](float x, float level, uint32_t line, const qenColor_t& top, const qenColor_t& bottom) {
    if (currentPage != 0 && pending > 0) {
      FlushBatch(currentPage, pending);
    }
    currentPage = 0;
    const float width = line < widths.Length() ? widths[line] : 0.0f;
    EmitQuad(x, level - halfUnderline, x + width, level + halfUnderline, UNDERLINE_TEXCOORD, UNDERLINE_TEXCOORD,
             UNDERLINE_TEXCOORD, UNDERLINE_TEXCOORD, top, bottom, pending);
  };

  const int32_t passes = info.shadow ? 2 : 1;
  // The shadow goes first so that the text itself is drawn over it.
  for (int32_t pass = 0; pass < passes; ++pass) {
    const bool shadowPass = info.shadow && pass == 0;
    const float offsetX = shadowPass ? info.shadowOffsetX : 0.0f;
    const float offsetY = shadowPass ? info.shadowOffsetY : 0.0f;
    const qenColor_t& top = shadowPass ? info.shadowTopColor : info.topColor;
    const qenColor_t& bottom = shadowPass ? info.shadowBottomColor : info.bottomColor;

    uint32_t line = 0;
    // The start of the first line is rounded down to whole units, and later lines step on from
    // there by lineStep.
    float x = std::floor(alignedX(offsetX, 0));
    float y = std::floor(offsetY + info.y + baseline);
    float level = y - static_cast<float>(m_underlinePosition) * scale;
    if (underline) {
      // The underline is emitted before the line's glyphs, so they blend over it.
      emitUnderline(x, level, line, top, bottom);
    }
    for (int32_t c : m_codePoints[thread]) {
      if (c == '\n') {
        ++line;
        x = alignedX(offsetX, line);
        y += lineStep;
        level = y - static_cast<float>(m_underlinePosition) * scale;
        if (underline) {
          emitUnderline(x, level, line, top, bottom);
        }
        continue;
      }
      const qenGlyphInfo_t* found = GetGlyph(static_cast<uint32_t>(c));
      // A code point without a glyph draws nothing and does not move the pen.
      if (found == nullptr) {
        continue;
      }
      const qenGlyphInfo_t glyph = *found;  // the table may grow while drawing
      // The bearing moves the pen before the quad and is taken off the advance afterwards, so the
      // whole step is advance plus spacing, as in MeasureTextWidth. With bearing 2, advance 10 and
      // spacing 1 at scale 1, the quad is placed from x + 2 and the next glyph starts from x + 11.
      x += static_cast<float>(glyph.bearing) * scale;
      // Glyphs without an area emit no quad and cause no page change, but still move the pen
      // below.
      if (glyph.HasArea()) {
        if (currentPage == NO_PAGE) {
          currentPage = glyph.page;
        } else if (currentPage != glyph.page) {
          if (pending > 0) {
            FlushBatch(currentPage, pending);
          }
          currentPage = glyph.page;
        }
        qenFontPage* page = GetPage(glyph.page);
        const float w = page ? static_cast<float>(page->GetWidth()) : 1.0f;
        const float h = page ? static_cast<float>(page->GetHeight()) : 1.0f;
        // Atlas positions are in pixels, and dividing by the page's size turns them into texture
        // coordinates.
        EmitQuad(x + glyph.quadX0 * scale, y + glyph.quadY0 * scale, x + glyph.quadX1 * scale,
                 y + glyph.quadY1 * scale, glyph.atlasX0 / w, glyph.atlasY0 / h, glyph.atlasX1 / w,
                 glyph.atlasY1 / h, top, bottom, pending);
      }
      x += static_cast<float>(glyph.advance - glyph.bearing + m_fSpacing) * scale;
    }
  }
  if (pending > 0) {
    // Inside an open batch the remaining quads wait, and their page and program are recorded so
    // that FlushPendingText can restore both.
    if (g_textBatch.open) {
      g_textBatch.font = this;
      g_textBatch.page = currentPage == NO_PAGE ? 0 : currentPage;
      g_textBatch.distanceField = useDistanceField;
    } else {
      FlushBatch(currentPage == NO_PAGE ? 0 : currentPage, pending);
    }
  }
  BindDefaultShader();
}

void qenFont::DrawString(const char* text, float x, float y, float scale, bool centered, const qenColor_t& color) {
  DrawStringGradient(text, x, y, scale, centered, color, color);
}

void qenFont::DrawStringGradient(const char* text, float x, float y, float scale, bool centered,
                                 const qenColor_t& top, const qenColor_t& bottom) {
  if (text == nullptr || text[0] == '\0') {
    return;
  }
  // The largest 64-bit value means no byte limit, so decoding stops at the terminator.
  DecodeText(text, qenText::THREAD_MAIN, ~0ull);
  qenTextDrawInfo_t info;
  info.alignment = centered ? TEXT_ALIGN_CENTER : TEXT_ALIGN_LEFT;
  info.x = x;
  info.y = y;
  // The record wants the complete scale, so the font's own scale is multiplied in here.
  info.scale = scale * m_fScale;
  info.topColor = top;
  info.bottomColor = bottom;
  DrawText(info);
}

void qenFont::DrawStringShadowed(const char* text, float x, float y, float scale, bool centered, float shadowX,
                                 float shadowY, const qenColor_t& top, const qenColor_t& bottom) {
  if (text == nullptr || text[0] == '\0') {
    return;
  }
  DecodeText(text, qenText::THREAD_MAIN, ~0ull);
  qenTextDrawInfo_t info;
  info.alignment = centered ? TEXT_ALIGN_CENTER : TEXT_ALIGN_LEFT;
  info.x = x;
  info.y = y;
  info.scale = scale * m_fScale;
  info.shadow = true;
  info.shadowOffsetX = shadowX;
  info.shadowOffsetY = shadowY;
  info.topColor = top;
  info.bottomColor = bottom;
  // The shadow is black and takes the top colour's alpha on both edges, so it fades together with
  // the text.
  info.shadowTopColor = {0, 0, 0, top.a};
  info.shadowBottomColor = {0, 0, 0, top.a};
  DrawText(info);
}
