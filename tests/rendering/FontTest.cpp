// TrueType and bitmap fonts: keys, shared loading, atlas packing and page overflow.

#include "engine/rendering/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/rendering/FontTestSupport.h"

namespace {

using qenFontTest::FontTestBase;

// Checks how fonts are found, filled and reloaded, using the fixture's font file and a hand-made
// bitmap page. Asking a TrueType font for a glyph draws it into a 512 x 512 page at the font's
// cursor, so the order of GetGlyph calls decides where each glyph lands, and several tests read
// the cursor fields before and after a call. Fonts are shared by key, so a repeated lookup inside
// a test returns the same object with its glyphs already placed.
class FontTest : public FontTestBase {
 protected:
  // Every glyph of the printable Latin-1 range and beyond.
  static std::vector<uint32_t> ManyCodePoints() {
    std::vector<uint32_t> codePoints;
    // The two ranges give 94 + 439 = 533 code points; they skip the space, the control codes and
    // the no-break space, which have nothing to draw.
    for (uint32_t c = 33; c < 127; ++c) {
      codePoints.push_back(c);
    }
    for (uint32_t c = 161; c < 600; ++c) {
      codePoints.push_back(c);
    }
    return codePoints;
  }
};

TEST_F(FontTest, FindOrLoadKeysByPathAndSizeAndSharesTheFileBytes) {
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, 16.0f, true);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetType(), qenFont::TYPE_TRUETYPE);
  EXPECT_STREQ(font->GetName().c_str(), "fonts/FreeUniversal-Regular_16.000000");
  // The last argument is not part of the key: the same path and size find the same font whichever
  // flag is passed.
  EXPECT_EQ(qenFont::FindOrLoadTrueTypeFont(FONT, 16.0f, false), font);
  qenFont* larger = qenFont::FindOrLoadTrueTypeFont(FONT, 24.0f, false);
  EXPECT_NE(larger, font);
  EXPECT_EQ(m_pak->reads, 1);  // the bytes are shared
  EXPECT_EQ(qen::FontLibraryReferences(), 2);
  EXPECT_GT(font->m_lineHeight, 0);
  EXPECT_GE(font->m_underlineThickness, 1);
  EXPECT_EQ(font->GetScale(), 1.0f);
  EXPECT_EQ(font->GetSpacing(), 0.0f);

  // Each font's first page is a texture of the texture manager under the font's address.
  EXPECT_NE(PageTexture(font, 0), nullptr);
  EXPECT_NE(PageTexture(larger, 0), nullptr);
  EXPECT_EQ(PageTexture(font, 1), nullptr);

  // The white block for underlines sits in the top-left corner.
  const uint8_t* scratch = font->GetScratchImage();
  ASSERT_NE(scratch, nullptr);
  // The scratch image holds four bytes per texel in rows of 512, and + 3 picks the alpha byte.
  // Texel (2, 2) is at byte 4107 and is solid, while (3, 3) is already outside the block.
  EXPECT_EQ(scratch[(2 * 512 + 2) * 4 + 3], 0xFF);
  EXPECT_EQ(scratch[(3 * 512 + 3) * 4 + 3], 0x00);

  qenFont::DestroyAllForTests();
  EXPECT_EQ(qen::FontLibraryReferences(), 0);
}

TEST_F(FontTest, MissingFileWarnsAndLeavesAnEmptyFont) {
  qenFont* font = qenFont::FindOrLoadTrueTypeFont("fonts/none.ttf", 16.0f, false);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetType(), qenFont::TYPE_NONE);
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0], "qenFont::LoadTrueTypeFont: Unable to load fonts/none.ttf\n");
  EXPECT_EQ(font->GetGlyph('a'), nullptr);
  // Starting at -1 shows that MeasureString writes both results even when the font has no glyphs.
  float width = -1.0f;
  float height = -1.0f;
  font->MeasureString(width, height, "abc", 1.0f, ~0ull);
  EXPECT_EQ(width, 0.0f);
  EXPECT_EQ(height, 0.0f);
  EXPECT_EQ(qen::FontLibraryReferences(), 0);
}

TEST_F(FontTest, GlyphsPackLeftToRightFromTheWhiteBlock) {
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, 16.0f, false);
  const qenGlyphInfo_t* a = font->GetGlyph('a');
  ASSERT_NE(a, nullptr);
  // Taken by value, so the comparisons after 'b' is added do not depend on the first pointer
  // staying valid.
  const qenGlyphInfo_t first = *a;
  EXPECT_EQ(first.atlasX0, 4);
  EXPECT_EQ(first.atlasY0, 0);
  EXPECT_EQ(first.page, 0);
  EXPECT_TRUE(first.HasArea());
  EXPECT_EQ(first.quadX1 - first.quadX0, first.atlasX1 - first.atlasX0);
  // atlasX1 is exclusive and one empty column follows it: a glyph spanning 4 to 12 leaves the
  // cursor at 13.
  EXPECT_EQ(font->m_cursorX, first.atlasX1 + 1);
  const qenGlyphInfo_t second = *font->GetGlyph('b');
  EXPECT_EQ(second.atlasX0, first.atlasX1 + 1);
  EXPECT_TRUE(font->IsDirty());
  font->FlushAtlas();
  EXPECT_FALSE(font->IsDirty());
}

TEST_F(FontTest, WhitespaceTakesNoAtlasSpace) {
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, 16.0f, false);
  const uint16_t x = font->m_cursorX;
  const qenGlyphInfo_t* space = font->GetGlyph(' ');
  ASSERT_NE(space, nullptr);
  EXPECT_FALSE(space->HasArea());
  EXPECT_EQ(space->atlasX1, 0);
  int32_t measured = 0;
  // The advance can be asked for separately from the glyph, and both routes must agree or measured
  // and drawn text would drift apart.
  ASSERT_TRUE(font->GetAdvance(' ', qenText::THREAD_GAME, measured));
  EXPECT_GT(space->advance, 0);
  EXPECT_EQ(space->advance, measured);
  EXPECT_EQ(font->m_cursorX, x);

}

TEST_F(FontTest, ShelvesAndPagesNeverLeaveThePageAndNeverOverlap) {
  struct row_t {
    float size;
  };
  const row_t rows[] = {{16.0f}, {48.0f}, {120.0f}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.size);
    qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, row.size, false);
    const std::vector<uint32_t> codePoints = ManyCodePoints();
    struct placed_t {
      qenGlyphInfo_t glyph;
      uint32_t codePoint;
    };
    std::vector<placed_t> placed;
    uint16_t shelfY = 0;
    for (uint32_t c : codePoints) {
      // Read before GetGlyph, because that call may itself start a shelf or page and change these
      // fields.
      const uint16_t tallest = font->m_shelfHeight;
      const uint16_t page = font->m_cursorPage;
      const qenGlyphInfo_t* glyph = font->GetGlyph(c);
      ASSERT_NE(glyph, nullptr);
      if (!glyph->HasArea()) {
        continue;
      }
      // A new shelf starts below the tallest glyph seen so far; a new page at y 0.
      if (glyph->page == page && glyph->atlasY0 != shelfY) {
        // With a shelf at y 0 and a tallest glyph of 20, the next shelf starts at 0 + 20 + 1 = 21.
        EXPECT_EQ(glyph->atlasY0, shelfY + tallest + 1);
        EXPECT_EQ(glyph->atlasX0, 0);
      }
      if (glyph->page != page) {
        EXPECT_EQ(glyph->page, page + 1);
        EXPECT_EQ(glyph->atlasY0, 0);
      }
      shelfY = static_cast<uint16_t>(glyph->atlasY0);
      EXPECT_GE(glyph->atlasX0, 0);
      // The empty column and row after a glyph must fit too, so the exclusive edges reach 511 at
      // most.
      EXPECT_LE(glyph->atlasX1 + 1, 512);
      EXPECT_LE(glyph->atlasY1 + 1, 512);
      placed.push_back({*glyph, c});
    }
    for (size_t i = 0; i < placed.size(); ++i) {
      for (size_t j = i + 1; j < placed.size(); ++j) {
        const qenGlyphInfo_t& a = placed[i].glyph;
        const qenGlyphInfo_t& b = placed[j].glyph;
        // Edges are half-open, so rectangles that merely touch do not count as overlapping, and
        // glyphs on different pages never do.
        const bool overlap = a.page == b.page && a.atlasX0 < b.atlasX1 && b.atlasX0 < a.atlasX1 &&
                             a.atlasY0 < b.atlasY1 && b.atlasY0 < a.atlasY1;
        ASSERT_FALSE(overlap) << placed[i].codePoint << " and " << placed[j].codePoint;
      }
    }
    if (row.size >= 120.0f) {
      ASSERT_GE(font->GetNumPages(), 2);
      EXPECT_NE(PageTexture(font, 1), nullptr);
      // The finished page was uploaded before the next one began.
      EXPECT_GE(CountUploads(PageHandle(font, 0)), 1);
    }
  }
}

TEST_F(FontTest, GlyphTooLargeForAPageIsRefused) {
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, 700.0f, false);
  // At size 700 the glyph exceeds the 512-texel page. The caller still gets an entry, but one
  // without area, and no further page is opened; 87 in the warning is the code of 'W'.
  const qenGlyphInfo_t* glyph = font->GetGlyph('W');
  ASSERT_NE(glyph, nullptr);
  EXPECT_FALSE(glyph->HasArea());
  ASSERT_FALSE(Warnings().empty());
  EXPECT_NE(Warnings().back().find("qenFont::AddGlyphs: glyph 87"), std::string::npos);
  EXPECT_EQ(font->GetNumPages(), 1);
}

TEST_F(FontTest, BitmapFontsTakeGlyphRectanglesThroughWindows1252) {
  qenFontTest::BitmapPage* texture = new qenFontTest::BitmapPage("tilesPage");
  qenFont* font = qenFont::FindOrCreateBitmapFont("tiles", texture, 1.0f, 2.0f);
  EXPECT_EQ(font->GetType(), qenFont::TYPE_BITMAP);
  EXPECT_EQ(font->GetPage(0), texture);
  EXPECT_EQ(font->GetScale(), 2.0f);
  // Slot 0x80 is the euro sign in Windows-1252, so the glyph is found under U+20AC and not under
  // 0x80. The rectangle is x 10, y 20, width 6, height 8, offset -7: the atlas bottom is 20 + 8 =
  // 28, the quad bottom -7 + 8 = 1, and the width serves as the advance.
  font->SetBitmapGlyph(0x80, {10, 20, 6, 8, -7});
  const qenGlyphInfo_t* euro = font->GetGlyph(0x20AC);
  ASSERT_NE(euro, nullptr);
  EXPECT_EQ(euro->atlasX0, 10);
  EXPECT_EQ(euro->atlasY1, 28);
  EXPECT_EQ(euro->quadY0, -7);
  EXPECT_EQ(euro->quadY1, 1);
  EXPECT_EQ(euro->advance, 6);
  EXPECT_EQ(font->GetGlyph(0x80), nullptr);
  EXPECT_EQ(font->GetGlyph('a'), nullptr);
  // A known name returns the existing font, yet the spacing passed now replaces the earlier 1.
  EXPECT_EQ(qenFont::FindOrCreateBitmapFont("tiles", nullptr, 3.0f, 1.0f), font);
  EXPECT_EQ(font->GetSpacing(), 3.0f);

  // On a TrueType font it does nothing.
  qenFont* trueType = qenFont::FindOrLoadTrueTypeFont(FONT, 16.0f, false);
  trueType->SetBitmapGlyph('A', {0, 0, 99, 99, 0});
  const qenGlyphInfo_t* a = trueType->GetGlyph('A');
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->advance, 99);
  // 'A' takes the first free place after the white block, so it was rendered from the font file.
  EXPECT_EQ(a->atlasX0, 4);
}

TEST_F(FontTest, ReloadRendersGlyphsAgainIntoFreshPages) {
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(FONT, 16.0f, false);
  font->GetGlyph('a');
  font->GetGlyph('b');
  qenFont::ReloadAll();
  EXPECT_EQ(font->GetType(), qenFont::TYPE_TRUETYPE);
  EXPECT_EQ(font->GetNumPages(), 1);
  EXPECT_EQ(font->m_cursorX, 4);
  // 'b' was packed after 'a' before the reload; asked for first now, it gets the first place,
  // which shows that no old placement survived.
  EXPECT_EQ(font->GetGlyph('b')->atlasX0, 4);
  EXPECT_EQ(qen::FontLibraryReferences(), 1);
}

}  // namespace
