// Text decoding, measuring and drawing, what was drawn read back from the recording back end.

#include "engine/rendering/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rendering/Font.h"
#include "tests/rendering/FontTestSupport.h"

namespace {

using qenBatchDraws::draw_t;
using qenBatchDraws::vertex_t;
using qenFontTest::FontTestBase;

// Supplies a bitmap font with simple numbers, so that expected positions can be worked out by
// hand, and gathers corners from the recorded draws.
class TextTest : public FontTestBase {
 protected:
  // A bitmap font whose 'a' to 'c' are 10 texels wide and 8 high, line height 12.
  qenFont* MakeBitmapFont(float spacing = 0.0f, float scale = 1.0f) {
    // Created on the first call and shared by later ones, because a test may ask for a second font
    // with other spacing.
    if (m_page == nullptr) {
      m_page = new qenFontTest::BitmapPage("textTestPage");
    }
    qenFont* font = qenFont::FindOrCreateBitmapFont("test", m_page, spacing, scale);
    // The glyphs sit side by side on the page: 'b' begins at texel 10 and 'c' at 20.
    font->SetBitmapGlyph('a', {0, 0, 10, 8, 0});
    font->SetBitmapGlyph('b', {10, 0, 10, 8, 0});
    font->SetBitmapGlyph('c', {20, 0, 10, 8, 0});
    // Unlike the glyph height of 8, so a line step cannot be confused with it.
    font->m_fBitmapLineHeight = 12.0f;
    return font;
  }
  // Copies the widths recorded for one thread by its last measurement, so they can be compared as
  // a whole.
  static std::vector<float> Widths(const qenFont* font, int32_t thread) {
    std::vector<float> widths;
    for (float w : font->GetLineWidths(thread)) {
      widths.push_back(w);
    }
    return widths;
  }
  // One corner of every quad drawn (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
  std::vector<vertex_t> Corners(int32_t corner) const {
    std::vector<vertex_t> corners;
    // Keeps the order in which the quads were drawn, which the tests rely on when they pick one by
    // index.
    for (const draw_t& draw : Draws()) {
      const std::vector<vertex_t> some = draw.QuadCorners(corner);
      corners.insert(corners.end(), some.begin(), some.end());
    }
    return corners;
  }
  // Drawn as text is: through the default program, blending source alpha over the rest.
  static void ExpectTextState(const draw_t& draw, uint32_t texture) {
    EXPECT_EQ(draw.shader, "_default");
    EXPECT_TRUE(draw.blend);
    EXPECT_EQ(draw.blendFunc, "4, 5, 0, 0");
    EXPECT_EQ(draw.texture, texture);
  }

  qenFontTest::BitmapPage* m_page = nullptr;  // the font holds the reference
};

TEST_F(TextTest, Windows1252Decoding) {
  // Windows-1252 differs from Latin-1 only between 0x80 and 0x9F, so most rows lie there or at its
  // edges. The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character assigned and come back
  // unchanged.
  const uint32_t rows[][2] = {
      {0x00, 0x00},     {0x41, 0x41},   {0x7F, 0x7F},     {0x80, 0x20AC}, {0x81, 0x81}, {0x8D, 0x8D},
      {0x8F, 0x8F},     {0x90, 0x90},   {0x9D, 0x9D},     {0x99, 0x2122}, {0x9F, 0x178}, {0x8A, 0x160},
      {0xA0, 0xA0},     {0xE9, 0xE9},   {0xFF, 0xFF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(qenText::Windows1252ToCodePoint(static_cast<uint8_t>(row[0])), row[1]);
  }
  qenFont font;
  // The literal is split because "\xffbc" would read b and c as further hex digits. It holds five
  // characters, and the limit of 3 cuts off the last two.
  font.DecodeText("a\x80\xff" "bc", qenText::THREAD_GAME, 3);
  const qenStack<int32_t>& codePoints = font.GetCodePoints(qenText::THREAD_GAME);
  ASSERT_EQ(codePoints.Length(), 3u);
  EXPECT_EQ(codePoints[1], 0x20AC);
  EXPECT_EQ(codePoints[2], 0xFF);
  // Each thread has its own decoded text, so decoding for the game thread leaves the main thread's
  // empty.
  EXPECT_EQ(font.GetCodePoints(qenText::THREAD_MAIN).Length(), 0u);
}

TEST_F(TextTest, MeasuringRecordsEveryLineWidth) {
  qenFont* font = MakeBitmapFont();
  struct row_t {
    const char* text;
    std::vector<float> widths;
    float width;
  };
  // The total is the widest line, not the sum. A trailing newline opens one more line of width 0,
  // and empty text still counts as one line.
  const row_t rows[] = {
      {"a\nbc", {10.0f, 20.0f}, 20.0f},
      {"ab\n", {20.0f, 0.0f}, 20.0f},
      {"a\rb", {20.0f}, 20.0f},      // '\r' adds nothing
      {"axb", {20.0f}, 20.0f},       // no glyph: no advance
      {"", {0.0f}, 0.0f},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    // The largest 64-bit value as the limit means the whole string is decoded.
    font->DecodeText(row.text, qenText::THREAD_MAIN, ~0ull);
    EXPECT_EQ(font->MeasureTextWidth(1.0f, qenText::THREAD_MAIN), row.width);
    EXPECT_EQ(Widths(font, qenText::THREAD_MAIN), row.widths);
  }
  float width = 0.0f;
  float height = 0.0f;
  // Takes the string itself, so no separate decode is needed. Two lines of 12 give the height of
  // 24.
  font->MeasureString(width, height, "a\nbc", 1.0f, ~0ull);
  EXPECT_EQ(width, 20.0f);
  EXPECT_EQ(height, 24.0f);
  EXPECT_EQ(font->LineHeight(2.0f), 24.0f);

  qenFont* spaced = MakeBitmapFont(1.0f, 2.0f);
  spaced->DecodeText("ab", qenText::THREAD_MAIN, ~0ull);
  // Two glyphs of (10 + 1) * 2 = 22 make 44. The font's scale and the scale passed in are both 2,
  // yet the factor shows up once; applying both would give 88.
  EXPECT_EQ(spaced->MeasureTextWidth(2.0f, qenText::THREAD_MAIN), 44.0f);
}

TEST_F(TextTest, GameThreadMeasuringCreatesNoGlyphsOrTextures) {
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, 16.0f, false);
  // Taken after loading, so that only textures created by the measuring itself would change the
  // count.
  const int32_t textures = qenRHINull::CountCalls("Create2DTexture");
  font->DecodeText("Hello\nworld", qenText::THREAD_GAME, ~0ull);
  float width = 0.0f;
  float height = 0.0f;
  font->MeasureText(width, height, 1.0f, qenText::THREAD_GAME);
  EXPECT_GT(width, 0.0f);
  EXPECT_EQ(height, 2.0f * static_cast<float>(font->m_lineHeight));
  EXPECT_EQ(qenRHINull::CountCalls("Create2DTexture"), textures);
  // The cursor moves when a glyph is placed on the page. Still at 4, it shows that measuring
  // placed none, and the main thread's pass below moves it on.
  EXPECT_EQ(font->m_cursorX, 4);
  EXPECT_TRUE(font->HasMeasuredAdvance('H'));

  // The main thread renders glyphs and finds the same widths.
  font->DecodeText("Hello\nworld", qenText::THREAD_MAIN, ~0ull);
  // The widths must be exactly equal, or a layout made on the game thread would not fit the text
  // drawn later.
  EXPECT_EQ(font->MeasureTextWidth(1.0f, qenText::THREAD_MAIN), width);
  EXPECT_GT(font->m_cursorX, 4);
}

TEST_F(TextTest, ShadowQuadsComeFirstInTheSameBatch) {
  qenFont* font = MakeBitmapFont();
  const qenColor_t top{200, 100, 50, 128};
  const qenColor_t bottom{1, 2, 3, 4};
  // The position is rounded down to (100, 50) and the offset of (2, 3) puts the shadow at (102,
  // 53). The shadow is black but takes its alpha, 128, from the top colour.
  font->DrawStringShadowed("ab", 100.4f, 50.6f, 1.0f, false, 2.0f, 3.0f, top, bottom);
  // One draw of four quads, and the default program bound again after it.
  const std::vector<draw_t> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  ExpectTextState(draws[0], m_page->Handle());
  // Two letters, each with a shadow and a face, make four quads of six vertices.
  ASSERT_EQ(draws[0].vertices.size(), 24u);
  EXPECT_EQ(BoundShader(), "_default");
  const std::vector<vertex_t> topLeft = Corners(0);
  const vertex_t& shadow = topLeft[0];
  EXPECT_EQ(shadow.x, 102.0f);
  EXPECT_EQ(shadow.y, 53.0f);
  EXPECT_EQ(shadow.color, (qenColor_t{0, 0, 0, 128}));
  EXPECT_EQ(Corners(3)[0].color, (qenColor_t{0, 0, 0, 128}));
  // Quads 0 and 1 are the shadows, so the faces begin at index 2.
  const vertex_t& text = topLeft[2];
  EXPECT_EQ(text.x, 100.0f);
  EXPECT_EQ(text.y, 50.0f);
  EXPECT_EQ(text.color, top);
  EXPECT_EQ(Corners(2)[2].color, bottom);  // lower edge
  EXPECT_EQ(topLeft[3].x, 110.0f);          // 'b' after the advance
  // 'b' covers texels 10 to 20 of a page 512 wide.
  EXPECT_EQ(Corners(1)[3].u, 20.0f / 512.0f);
  // The first triangle of the second quad, whose four vertices are numbered from 4.
  const std::vector<int32_t> second = {4, 6, 5};
  EXPECT_EQ(draws[0].triangles[2], second);

  // Nothing to draw asks nothing of the back end.
  const uint32_t mark = qenBatchDraws::Mark();
  font->DrawString("", 0.0f, 0.0f, 1.0f, false, top);
  font->DrawString(nullptr, 0.0f, 0.0f, 1.0f, false, top);
  EXPECT_EQ(qenBatchDraws::Mark(), mark);
}

TEST_F(TextTest, CentredLinesStartAtHalfTheirOwnWidth) {
  qenFont* font = MakeBitmapFont();
  font->DrawString("a\nbb", 100.5f, 10.0f, 1.0f, true, {255, 255, 255, 255});
  const std::vector<vertex_t> topLeft = Corners(0);
  ASSERT_EQ(topLeft.size(), 3u);
  // Half of the width 10 is 5, so 100.5 - 5 = 95.5 becomes 95. The second line is 20 wide and
  // keeps its fraction: 100.5 - 10 = 90.5.
  EXPECT_EQ(topLeft[0].x, 95.0f);   // the first line's start is rounded down
  EXPECT_EQ(topLeft[1].x, 90.5f);   // later lines are not
  EXPECT_EQ(topLeft[1].y, 22.0f);   // one line step lower

  qenTextDrawInfo_t info;
  info.alignment = TEXT_ALIGN_RIGHT;
  info.x = 100.0f;
  ResetDraws();
  font->DecodeText("ab", qenText::THREAD_MAIN, ~0ull);
  // Draws what was last decoded for the main thread, so DecodeText has to come first. Right
  // alignment ends the line at x: 100 - 20 = 80.
  font->DrawText(info);
  ASSERT_FALSE(Corners(0).empty());
  EXPECT_EQ(Corners(0)[0].x, 80.0f);
}

TEST_F(TextTest, UnderlineSpansTheLineOnTheWhiteBlock) {
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, 16.0f, false);
  font->DecodeText("ab\nc", qenText::THREAD_MAIN, ~0ull);
  // Called because measuring records the width of each line, which Widths reads next.
  const float width0 = font->MeasureTextWidth(1.0f, qenText::THREAD_MAIN);
  (void)width0;
  const std::vector<float> widths = Widths(font, qenText::THREAD_MAIN);
  qenTextDrawInfo_t info;
  info.underline = true;
  info.x = 10.0f;
  info.y = 20.0f;
  font->DrawText(info);
  const std::vector<vertex_t> topLeft = Corners(0);
  const std::vector<vertex_t> topRight = Corners(1);
  const std::vector<vertex_t> bottomLeft = Corners(2);
  // Each line's underline comes before its glyphs: quad 0 is the first underline, 1 and 2 are 'a'
  // and 'b', and 3 is the second underline.
  ASSERT_GE(topLeft.size(), 4u);
  uint32_t bits = 0;
  // Compares the bit pattern, so the texture coordinate must match exactly and not just closely.
  std::memcpy(&bits, &topLeft[0].u, sizeof(bits));
  EXPECT_EQ(bits, 0x3B804020u);
  const float y = std::floor(20.0f + static_cast<float>(font->m_descender + font->m_lineHeight));
  // The underline is centred on this height, with half its thickness above and half below.
  const float level = y - static_cast<float>(font->m_underlinePosition);
  const float half = static_cast<float>(font->m_underlineThickness) * 0.5f;
  EXPECT_EQ(topLeft[0].x, 10.0f);
  EXPECT_EQ(topRight[0].x, 10.0f + widths[0]);
  EXPECT_EQ(topLeft[0].y, level - half);
  EXPECT_EQ(bottomLeft[0].y, level + half);
  // Line 1's underline follows the two glyphs of line 0 and spans its own width.
  const vertex_t& second = topLeft[3];
  EXPECT_EQ(second.u, topLeft[0].u);
  EXPECT_EQ(topRight[3].x - second.x, widths[1]);
}

TEST_F(TextTest, AlternatingPagesFlushAtEveryChange) {
  // At this size the printable characters do not fit on one page. The loop renders them in order,
  // keeps the first visible one from page 0 and stops at the first from page 1.
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, 120.0f, false);
  char onPage0 = 0;
  char onPage1 = 0;
  for (char c = '!'; c <= '~' && onPage1 == 0; ++c) {
    const qenGlyphInfo_t* glyph = font->GetGlyph(static_cast<uint8_t>(c));
    ASSERT_NE(glyph, nullptr);
    if (glyph->HasArea() && glyph->page == 0 && onPage0 == 0) {
      onPage0 = c;
    }
    if (glyph->HasArea() && glyph->page == 1) {
      onPage1 = c;
    }
  }
  ASSERT_NE(onPage0, 0);
  ASSERT_NE(onPage1, 0);
  // Forgets anything recorded while the glyphs were being rendered.
  ResetDraws();
  const char text[] = {onPage0, onPage1, onPage0, '\0'};
  font->DrawString(text, 0.0f, 0.0f, 1.0f, false, {255, 255, 255, 255});
  const std::vector<draw_t> draws = Draws();
  // One draw can use only one texture, so going from page 0 to 1 and back needs three draws of one
  // quad each.
  ASSERT_EQ(draws.size(), 3u);
  const uint32_t pages[3] = {PageHandle(font, 0), PageHandle(font, 1), PageHandle(font, 0)};
  for (size_t i = 0; i < draws.size(); i++) {
    SCOPED_TRACE(i);
    ExpectTextState(draws[i], pages[i]);
    EXPECT_EQ(draws[i].vertices.size(), 6u);
  }
  EXPECT_NE(pages[0], pages[1]);
  EXPECT_EQ(BoundShader(), "_default");
}

}  // namespace

namespace {

// Inside a text batch the strings of one font go out as one draw when the batch ends, their
// indices continuing across strings; outside one each string draws at once.
TEST_F(TextTest, ABatchSendsConsecutiveStringsAsOneDraw) {
  qenFont* font = MakeBitmapFont();
  const qenColor_t white{255, 255, 255, 255};
  qenFont::BeginTextBatch();
  font->DrawString("ab", 0.0f, 0.0f, 1.0f, false, white);
  font->DrawString("a", 0.0f, 20.0f, 1.0f, false, white);
  // Nothing may reach the back end while the batch is open.
  EXPECT_TRUE(Draws().empty());
  qenFont::EndTextBatch();
  std::vector<draw_t> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  ExpectTextState(draws[0], m_page->Handle());
  ASSERT_EQ(draws[0].triangles.size(), 6u);
  // Index 4 is the first triangle of the third quad. Two quads of four vertices precede it, so its
  // numbers start at 8 even though it comes from the second string.
  EXPECT_EQ(draws[0].triangles[4], (std::vector<int32_t>{8, 10, 9}));
  EXPECT_EQ(BoundShader(), "_default");

  // Ended: the next string draws by itself.
  ResetDraws();
  font->DrawString("a", 0.0f, 0.0f, 1.0f, false, white);
  draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  ExpectTextState(draws[0], m_page->Handle());
  EXPECT_EQ(draws[0].triangles.size(), 2u);
}

}  // namespace
