#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/rendering/TextureManagerLocal.h"
#include "game/menu/Menu.h"
#include "game/menu/MenuPages.h"
#include "game/resources/ArtFont.h"
#include "tests/fixtures/GlyphRaster.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

using qenFixture::ArtTile;
using qenFixture::artTileSpec_t;

class ArtFontTest : public qenArtTest::ArtTest {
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
  // Tiles 4096 to 4575: glyph tiles as `glyph(first tile of the run, character)` says.
  template <class F>
  void WriteGlyphs(F glyph) {
    std::vector<artTileSpec_t> tiles;
    for (int32_t picnum = 4096; picnum < 4576; picnum++) {
      tiles.push_back(glyph(4096 + (picnum - 4096) / 96 * 96, 32 + (picnum - 4096) % 96));
    }
    WriteSheet(0, qenFixture::MakeArt(4096, tiles));
    ArtTiles()->OnGameInit();
  }
  static artTileSpec_t Square(uint16_t side, uint8_t index) {
    return ArtTile(side, side, [index](uint32_t x, uint32_t) { return x == 0 ? 255 : index; });
  }
};

TEST_F(ArtFontTest, FifteenFontsInTheirOrder) {
  const int32_t expected[15][2] = {{4096, 0},  {4096, 7},  {4096, 10}, {4192, 0}, {4192, 2},
                                   {4288, 0},  {4384, 0},  {4384, 8},  {4480, 11}, {4480, 12},
                                   {4480, 13}, {4480, 14}, {4384, 10}, {4384, 2}, {4384, 7}};
  int32_t count = 0;
  for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
    ASSERT_LT(count, 15);
    EXPECT_EQ(font->GetFirstTile(), expected[count][0]) << count;
    EXPECT_EQ(font->GetShadeTable(), expected[count][1]) << count;
    count++;
  }
  EXPECT_EQ(count, 15);
  EXPECT_EQ(&ArtTileFont(7), [] {
    qenArtTileFontBase* font = qenArtTileFontBase::First();
    for (int i = 1; i < 7; i++) font = font->Next();
    return font;
  }());
}

TEST_F(ArtFontTest, AtlasesHoldTheGlyphTilesThroughTheirColours) {
  // Runs 4096-4383: 8 x 8 glyphs; run 4480: 64 glyphs of 8 x 8 and 32 missing ones (area
  // exactly 4096); the blank of run 4384 is missing.
  WriteGlyphs([](int32_t run, int32_t character) -> artTileSpec_t {
    if ((run == 4480 && character >= 96) || (run == 4384 && character == 32)) {
      return artTileSpec_t{};
    }
    return Square(8, static_cast<uint8_t>(character));
  });
  InvokeDelegate(GameEvents(), "OnPostGameStart");

  struct row_t {
    int32_t number;
    const char* name;
    int32_t side;
  };
  const row_t rows[] = {{1, "artFont_4096_0_0_-128_1", 256},   {6, "artFont_4288_0_0_-128_1", 256},
                        {7, "artFont_4384_0_0_-128_1", 256},   {9, "artFont_4480_0_11_-128_1", 128},
                        {15, "artFont_4384_0_7_-128_1", 256}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenArtTileFontBase& font = ArtTileFont(row.number);
    ASSERT_NE(font.GetFont(), nullptr);
    EXPECT_EQ(font.GetFont()->GetName(), row.name);
    EXPECT_EQ(qenFont::Find(row.name), font.GetFont());
    qenTextureRenderResource* texture = qen::TextureManagerLocal().FindTexture(row.name);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture, font.GetTexture()->m_pTexture);
    ASSERT_NE(texture->GetRHITexture(), nullptr);
    EXPECT_EQ(texture->GetRHITexture()->Width(), row.side);
    EXPECT_EQ(texture->GetRHITexture()->Height(), row.side);
    EXPECT_EQ(texture->GetRHITexture()->GetPixelFormat(), PF_RGBA8);
    EXPECT_EQ(texture->m_wrapMode, RTW_REPEAT);
    EXPECT_EQ(texture->m_filterMode, RTF_NEAREST);
    EXPECT_EQ(font.GetFont()->LineHeight(1.0f), 8.0f);
  }

  // Glyph 'A' of font 7: an 8 x 8 rectangle; its pixels are shade row 0 of table 0 through
  // palette 0, its left column transparent, rows top first.
  qenArtFontTexture* atlas = ArtTileFont(7).GetTexture();
  const qenFont::bitmapRect_t& a = atlas->m_glyphs[uint8_t{'A'}];
  EXPECT_EQ(a.width, 8);
  EXPECT_EQ(a.height, 8);
  EXPECT_EQ(atlas->m_glyphs[uint8_t{' '}].width, 0) << "a missing glyph tile has no size";
  const uint8_t* texels = Texels(atlas->m_pTexture->GetRHITexture());
  const std::string shades = qenFixture::ShadeTableData(0);
  const std::string colors = qenFixture::PaletteData(0);
  const uint8_t c = static_cast<uint8_t>(shades['A']);
  const uint8_t* inside = texels + ((a.y + 7) * 256 + a.x + 3) * 4;
  EXPECT_EQ(std::vector<uint8_t>(inside, inside + 4),
            (std::vector<uint8_t>{static_cast<uint8_t>(colors[c * 3]), static_cast<uint8_t>(colors[c * 3 + 1]),
                                  static_cast<uint8_t>(colors[c * 3 + 2]), 255}));
  EXPECT_EQ(texels[((a.y + 2) * 256 + a.x) * 4 + 3], 0) << "index 255 stays transparent";
  // Glyphs do not overlap: 'A' and 'B' lie apart.
  const qenFont::bitmapRect_t& b = atlas->m_glyphs[uint8_t{'B'}];
  EXPECT_TRUE(b.x >= a.x + 8 || a.x >= b.x + 8 || b.y >= a.y + 8 || a.y >= b.y + 8);

  // A renderer restart builds again: the engine font stays and gets the new atlas.
  qenFont* engineFont = ArtTileFont(7).GetFont();
  qenArtFontTexture* oldAtlas = ArtTileFont(7).GetTexture();
  Renderer_Restart();
  EXPECT_EQ(ArtTileFont(7).GetFont(), engineFont);
  EXPECT_NE(ArtTileFont(7).GetTexture(), oldAtlas);
  EXPECT_EQ(qen::TextureManagerLocal().FindTexture("artFont_4384_0_0_-128_1"),
            ArtTileFont(7).GetTexture()->m_pTexture);

  // The tiles' reload drops and rebuilds every font.
  InvokeDelegate(ArtTileEvents(), "ArtTileRestart");
  ASSERT_NE(ArtTileFont(7).GetFont(), nullptr);
  EXPECT_EQ(qenFont::Find("artFont_4384_0_0_-128_1"), ArtTileFont(7).GetFont());
  EXPECT_EQ(ArtTileFont(7).GetTexture()->m_glyphs[uint8_t{'A'}].width, 8);
}

// The renderer's shutdown destroys the engine fonts: no tile font keeps pointing at one,
// a drop reads nothing of it, and the renderer's next start builds them again.
TEST_F(ArtFontTest, ARendererShutdownLeavesNoFontPointingAtADestroyedEngineFont) {
  WriteGlyphs([](int32_t, int32_t character) { return Square(8, static_cast<uint8_t>(character)); });
  InvokeDelegate(GameEvents(), "OnPostGameStart");
  ASSERT_NE(ArtTileFont(7).GetFont(), nullptr);
  Renderer_Shutdown();
  for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
    EXPECT_EQ(font->GetFont(), nullptr) << font->GetFirstTile();
  }
  ArtTileFont(7).Drop();
  InvokeDelegate(ArtTileEvents(), "ArtTileRestart");  // the tiles reloaded meanwhile
  Renderer_Init();
  Renderer_Restart();
  ASSERT_NE(ArtTileFont(7).GetFont(), nullptr);
  EXPECT_EQ(qenFont::Find("artFont_4384_0_0_-128_1"), ArtTileFont(7).GetFont());
  EXPECT_EQ(ArtTileFont(7).GetTexture()->m_glyphs[uint8_t{'A'}].width, 8);
}

TEST_F(ArtFontTest, FontsWithoutRoomOrGlyphsAreLeftWithoutATexture) {
  // Run 4384: a 1 x 1 and a 3 x 1 glyph (area 4: a 4 x 4 atlas without room for the gaps);
  // run 4480: five glyphs of 2048 x 1700 (more than 8192 x 8192 can hold); the rest empty.
  WriteGlyphs([](int32_t run, int32_t character) -> artTileSpec_t {
    if (run == 4384 && character < 34) {
      return ArtTile(character == 32 ? 1 : 3, 1, [](uint32_t, uint32_t) { return 1; });
    }
    if (run == 4480 && character < 37) {
      artTileSpec_t tile;
      tile.width = 2048;
      tile.height = 1700;
      tile.pixels.assign(2048 * 1700, '\x01');
      return tile;
    }
    return artTileSpec_t{};
  });
  InvokeDelegate(GameEvents(), "OnPostGameStart");

  EXPECT_TRUE(WasWarned("qenArtFontTexture::InitRHI: artFont_4384_0_0_-128_1 has no room for character 32\n"));
  EXPECT_TRUE(WasWarned("qenArtFontTexture::InitRHI: artFont_4384_0_0_-128_1 has no room for character 33\n"));
  qenArtFontTexture* small = ArtTileFont(7).GetTexture();
  EXPECT_EQ(small->m_glyphs[uint8_t{' '}].width, 0);
  EXPECT_EQ(small->m_glyphs[uint8_t{'!'}].width, 0);
  EXPECT_EQ(small->m_side, 4);

  EXPECT_TRUE(WasWarned("the glyphs of artFont_4480_0_11_-128_1 do not fit an atlas; it has no glyphs"));
  EXPECT_TRUE(WasWarned("the glyph tiles of artFont_4096_0_0_-128_1 are empty; it has no glyphs"));
  for (int32_t number : {1, 9}) {
    EXPECT_EQ(ArtTileFont(number).GetFont(), nullptr) << number;
    EXPECT_EQ(ArtTileFont(number).GetTexture()->m_pTexture, nullptr) << number;
  }
  EXPECT_EQ(qenFont::Find("artFont_4096_0_0_-128_1"), nullptr);
}

// The fonts of the generated sample data: glyphs drawn from the base package's TrueType
// fonts, read back as the game builds its fonts from the sheet beside the program.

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


TEST_F(ArtFontTest, TheSampleSheetsFontsAreLettersOfTheirOwnWidths) {
  // The sheet the build wrote beside the program, read as the game reads it.
  qenFixture::CopySampleData(m_base.Path());
  ArtTiles()->OnGameInit();
  InvokeDelegate(GameEvents(), "OnPostGameStart");
  // The line heights the menus and screens lay their text out with.
  const struct {
    int32_t font;
    float lineHeight;
  } rows[] = {{1, 10.0f}, {4, 12.0f}, {6, 10.0f}, {7, 9.0f}, {9, 10.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.font);
    qenArtTileFontBase& font = ArtTileFont(row.font);
    ASSERT_NE(font.GetFont(), nullptr);
    EXPECT_EQ(font.GetFont()->LineHeight(1.0f), row.lineHeight);
    const qenFont::bitmapRect_t* glyphs = font.GetTexture()->m_glyphs;
    EXPECT_GT(glyphs[uint8_t{'N'}].width, 0);
    EXPECT_GT(glyphs[uint8_t{' '}].width, 0);
    if (row.font != 1 && row.font != 9) {
      EXPECT_LT(glyphs[uint8_t{'i'}].width, glyphs[uint8_t{'M'}].width) << "proportional";
    } else {
      EXPECT_EQ(glyphs[uint8_t{'i'}].width, glyphs[uint8_t{'M'}].width) << "monospaced";
    }
  }
  // The big menu font's 'N' in the atlas, rows top first: two stems and empty corners
  // between them, not a filled or framed square.
  qenArtFontTexture* atlas = ArtTileFont(4).GetTexture();
  const qenFont::bitmapRect_t& n = atlas->m_glyphs[uint8_t{'N'}];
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
  EXPECT_LT(ink * 4, (bottom - top + 1) * (right - left + 1) * 3) << "not a filled square";
}

TEST_F(ArtFontTest, TheSampleSmallFontFitsTheMenusLabelColumnsAndTheSaveSlotsAboveTheStatusBar) {
  qenFixture::CopySampleData(m_base.Path());
  ArtTiles()->OnGameInit();
  InvokeDelegate(GameEvents(), "OnPostGameStart");
  // Every small-font label with a value beside it ends before the value's column, with
  // a gap (the Display page's longest labels among them).
  int32_t measured = 0;
  for (const qenMenuPageRegistration* entry = qenMenuPageRegistration::First(); entry != nullptr;
       entry = entry->Next()) {
    const menu_s* page = entry->Page();
    for (const menuItem_s& item : page->nItems) {
      if (item.bSmallFont == 0 || item.bCenter != 0 || item.szLabel == nullptr || item.nType == MENU_ITEM_ACTION ||
          item.nType == MENU_ITEM_TEXTINPUT) {
        continue;
      }
      const float width = Menu_TextWidth(item, item.szLabel);
      EXPECT_GT(width, 0.0f) << item.szLabel;
      EXPECT_LE(width + 4.0f, static_cast<float>(page->nValueX)) << item.szLabel;
      measured++;
    }
  }
  EXPECT_GT(measured, 50);
  // The ten save slots, small-font rows from the page's top, end above the status bar
  // (tile 2200, whose rows fill the same share of the window's height as the bottom rows
  // of the menus' 200).
  menuItem_s slot;
  slot.nType = MENU_ITEM_TEXTINPUT;
  slot.bSmallFont = 1;
  const int32_t slotsBottom = g_cSaveGameMenu.nY + 10 * Menu_ItemHeight(slot);
  const artTile_t* bar = ArtTiles()->GetTile(2200, false, 0);
  ASSERT_NE(bar, nullptr);
  EXPECT_LE(slotsBottom, 200 - static_cast<int32_t>(bar->height));
}

}  // namespace
