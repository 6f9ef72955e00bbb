// The art fonts of the generated sample data: glyphs drawn from the base package's
// TrueType fonts, read back as the game builds its fonts from the sheet beside the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "game/resources/ArtFont.h"
#include "tests/fixtures/GlyphRaster.h"
#include "tests/game/resources/ArtTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

using qenFixture::artTileSpec_t;

std::string FontFolder() {
  const char* source = std::getenv("QEN_TEST_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/base/fonts";
}

bool Ink(const artTileSpec_t& tile, uint32_t x, uint32_t y) {
  return static_cast<uint8_t>(tile.pixels[x * tile.height + y]) != 255;
}

// The rows from the first to the last with ink, and the leftmost column with ink.
struct inkBox_t {
  uint32_t top = UINT32_MAX, bottom = 0, left = UINT32_MAX, right = 0;
};
inkBox_t InkBox(const artTileSpec_t& tile) {
  inkBox_t box;
  for (uint32_t x = 0; x < tile.width; x++) {
    for (uint32_t y = 0; y < tile.height; y++) {
      if (Ink(tile, x, y)) {
        box = {std::min(box.top, y), std::max(box.bottom, y), std::min(box.left, x), std::max(box.right, x)};
      }
    }
  }
  return box;
}

TEST(GlyphRasterTest, LettersHaveTheirShapesAndTheirOwnWidths) {
  std::string error;
  qenFixture::glyphRunSpec_t spec;
  spec.fontFile = FontFolder() + "/FreeUniversal-Regular.ttf";
  spec.pixelSize = 11;
  const std::vector<artTileSpec_t> glyphs = qenFixture::RasterGlyphs(spec, 32, 96, &error);
  ASSERT_EQ(glyphs.size(), 96u) << error;
  const artTileSpec_t& l = glyphs['L' - 32];
  const artTileSpec_t& t = glyphs['T' - 32];
  const artTileSpec_t& blank = glyphs[0];
  // Every cell is as tall as the run; the blank is empty.
  for (const artTileSpec_t& glyph : glyphs) {
    EXPECT_EQ(glyph.height, l.height);
  }
  EXPECT_EQ(blank.pixels.find_first_not_of('\xff'), std::string::npos);
  EXPECT_GT(blank.width, 0);
  // 'L': a full stem on the left, a foot along the baseline, nothing else right of the stem.
  const inkBox_t box = InkBox(l);
  ASSERT_LT(box.top, box.bottom);
  EXPECT_GE(box.bottom - box.top + 1, 7u) << "a capital of an 11-pixel em";
  for (uint32_t y = box.top; y <= box.bottom; y++) {
    EXPECT_TRUE(Ink(l, box.left, y)) << "stem row " << y;
    for (uint32_t x = box.left + 2; x <= box.right && y < box.bottom; x++) {
      EXPECT_FALSE(Ink(l, x, y)) << "open side at " << x << ", " << y;
    }
  }
  for (uint32_t x = box.left; x <= box.right; x++) {
    EXPECT_TRUE(Ink(l, x, box.bottom)) << "foot column " << x;
  }
  EXPECT_GE(box.right - box.left, 3u);
  // 'T': a full bar on top, a stem down the middle, the lower corners open.
  const inkBox_t tBox = InkBox(t);
  for (uint32_t x = tBox.left; x <= tBox.right; x++) {
    EXPECT_TRUE(Ink(t, x, tBox.top)) << "bar column " << x;
  }
  const uint32_t middle = (tBox.left + tBox.right) / 2;
  for (uint32_t y = tBox.top; y <= tBox.bottom; y++) {
    EXPECT_TRUE(Ink(t, middle, y) || Ink(t, middle + 1, y)) << "stem row " << y;
  }
  EXPECT_FALSE(Ink(t, tBox.left, tBox.bottom));
  EXPECT_FALSE(Ink(t, tBox.right, tBox.bottom));
  // Proportional: each glyph is as wide as its advance.
  EXPECT_LT(glyphs['i' - 32].width, glyphs['W' - 32].width);
  EXPECT_LT(glyphs['l' - 32].width, glyphs['m' - 32].width);
  // Ink takes the given colours, light at the top.
  EXPECT_EQ(static_cast<uint8_t>(t.pixels[tBox.left * t.height + tBox.top]),
            spec.topColor + (spec.bottomColor - spec.topColor) * static_cast<int32_t>(tBox.top) / (t.height - 1));

  spec.fontFile = FontFolder() + "/missing.ttf";
  EXPECT_TRUE(qenFixture::RasterGlyphs(spec, 32, 96, &error).empty());
  EXPECT_NE(error.find("missing.ttf"), std::string::npos);
}

class SampleFontTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    MountTables();
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
  }
  void TearDown() override {
    qenArtTileFontBase::SetGameStartedForTests(false);
    ArtTest::TearDown();
  }
};

TEST_F(SampleFontTest, TheSampleSheetsFontsAreLettersOfTheirOwnWidths) {
  // The sheet the build wrote beside the program, read as the game reads it.
  qenFixture::CopySampleData(m_base.Path());
  ArtTiles()->OnGameInit();
  InvokeDelegate(GameEvents(), "OnPostGameStart");
  // The line heights the menus and screens lay their text out with.
  const struct {
    int32_t font;
    float lineHeight;
  } rows[] = {{1, 10.0f}, {4, 12.0f}, {6, 11.0f}, {7, 10.0f}, {9, 10.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.font);
    qenArtTileFontBase& font = ArtTileFont(row.font);
    ASSERT_NE(font.GetFont(), nullptr);
    EXPECT_EQ(font.GetFont()->LineHeight(1.0f), row.lineHeight);
    const qenFont::bitmapRect_t* glyphs = font.GetTexture()->m_glyphs;
    EXPECT_GT(glyphs['N'].width, 0);
    EXPECT_GT(glyphs[' '].width, 0);
    if (row.font != 1 && row.font != 9) {
      EXPECT_LT(glyphs['i'].width, glyphs['M'].width) << "proportional";
    } else {
      EXPECT_EQ(glyphs['i'].width, glyphs['M'].width) << "monospaced";
    }
  }
  // The big menu font's 'N' in the atlas, rows top first: two stems and empty corners
  // between them, not a filled or framed square.
  qenArtFontTexture* atlas = ArtTileFont(4).GetTexture();
  const qenFont::bitmapRect_t& n = atlas->m_glyphs['N'];
  const uint8_t* texels = Texels(atlas->m_pTexture->GetRHITexture());
  auto alpha = [&](int32_t x, int32_t y) { return texels[((n.y + y) * atlas->m_side + n.x + x) * 4 + 3]; };
  int32_t top = n.height, bottom = -1, left = n.width, right = -1, ink = 0;
  for (int32_t y = 0; y < n.height; y++) {
    for (int32_t x = 0; x < n.width; x++) {
      if (alpha(x, y) != 0) {
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
        ink++;
      }
    }
  }
  ASSERT_GT(bottom, top);
  for (int32_t y = top; y <= bottom; y++) {
    EXPECT_NE(alpha(left, y), 0) << "left stem row " << y;
    EXPECT_NE(alpha(right, y), 0) << "right stem row " << y;
  }
  EXPECT_EQ(alpha(right - 1, top), 0) << "upper right inside corner open";
  EXPECT_EQ(alpha(left + 1, bottom), 0) << "lower left inside corner open";
  EXPECT_LT(ink, (bottom - top + 1) * (right - left + 1) / 2) << "not a filled square";
}

}  // namespace
