#pragma once
// The menu tests' fixture: a recording input layer, the session offline, the play loop as
// the game state, a dead local hero (no saving), and the menus and cvars reset around each
// test. The layout and drawing tests add real measures (MenuMeasuresOn): the menu fonts
// and art tiles built from tile sheets written here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "game/core/PlayState.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtFont.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "tests/fixtures/GlyphRaster.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/TileSheets.h"

namespace qenMenuTest {

// Records what the menus ask of the input layer.
class RecordingInput final : public qenPlatformInput {
 public:
  void CenterMouse() override { centred++; }
  void StartTextInput() override { textStarts++; }
  void StopTextInput() override { textStops++; }
  int centred = 0;
  int textStarts = 0;
  int textStops = 0;
};

inline std::vector<int>& Selected() {
  static std::vector<int> s_selected;
  return s_selected;
}
inline void RecordSelect(int selected) { Selected().push_back(selected); }

inline menuItem_s Row(const char* label, int32_t type = MENU_ITEM_ACTION) {
  menuItem_s item;
  item.szLabel = label;
  item.nType = type;
  item.pfnSelect = RecordSelect;
  return item;
}

// Real measures over a base that runs the renderer: the menu art tiles and the glyph tiles
// of the two menu fonts (big 4192, small 4384) written as tile sheets into a scratch game
// folder, the palette tables mounted from an archive there, and both fonts built. Every
// glyph is 7 x 4, so a text is 8 per character (the fonts' spacing of 1 included) and a
// big-font row 10 high (line height 4 plus the gap 6). Title bar 100 x 16, slider bar
// 48 x 8, knob 8 x 8, arrows 32 x 16. A fixture that answers WithNoticeFont also has the
// notice font (tiles 4096) with the sample data's own glyphs, for texts measured as the
// program shows them.
template <class Base>
class MenuMeasuresOn : public Base {
 protected:
  static constexpr int32_t NOTICE_GLYPHS = 4096, BIG_GLYPHS = 4192, SMALL_GLYPHS = 4384, GLYPHS = 96;

  virtual bool WithNoticeFont() const { return false; }

  void SetUp() override {
    Base::SetUp();
    m_folder = std::make_unique<qenFixtures::scratchGameFolder_t>();
    std::map<int32_t, qenFixtures::testTile_t> tiles = {
        {2028, {8, 8}}, {2038, {100, 16}}, {2204, {48, 8}}, {2331, {32, 16}}, {2332, {32, 16}}};
    for (int32_t first : {BIG_GLYPHS, SMALL_GLYPHS}) {
      for (int32_t i = 0; i < GLYPHS; i++) {
        tiles[first + i] = qenFixtures::testTile_t(7, 4);
      }
    }
    if (WithNoticeFont()) {
      const std::vector<qenFixture::artTileSpec_t>& glyphs = SampleNoticeGlyphs();
      ASSERT_GE(glyphs.size(), static_cast<size_t>(GLYPHS));
      for (int32_t i = 0; i < GLYPHS; i++) {
        const qenFixture::artTileSpec_t& glyph = glyphs[static_cast<size_t>(i)];
        tiles[NOTICE_GLYPHS + i] = qenFixtures::testTile_t(glyph.width, glyph.height, 0, 0, glyph.pixels);
      }
    }
    qenFixtures::LoadTiles(m_folder->Path(), tiles);
    std::ofstream(m_folder->Path() / "MENUTABLES.RFF", std::ios::binary)
        << qenFixture::BuildRff(qenFixture::PaletteTableLumps());
    g_cRFF.AddFile("MENUTABLES.RFF");
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    ArtTileFont(FONT_BIG).Build();
    ArtTileFont(FONT_SMALL).Build();
    ASSERT_NE(ArtTileFont(FONT_BIG).GetFont(), nullptr);
    ASSERT_NE(ArtTileFont(FONT_SMALL).GetFont(), nullptr);
    if (WithNoticeFont()) {
      ArtTileFont(FONT_NOTICE).Build();
      ASSERT_NE(ArtTileFont(FONT_NOTICE).GetFont(), nullptr);
    }
  }
  void TearDown() override {
    // Later tests of the process must not find fonts of these tiles.
    if (WithNoticeFont()) {
      ArtTileFont(FONT_NOTICE).Drop();
    }
    ArtTileFont(FONT_BIG).Drop();
    ArtTileFont(FONT_SMALL).Drop();
    g_cRFF.OnShutdown();
    m_folder.reset();
    Base::TearDown();
  }

 private:
  static constexpr int32_t FONT_NOTICE = 1, FONT_BIG = 4, FONT_SMALL = 7;
  // The sample data's glyph runs from the base folder's fonts, drawn once for the process.
  static const std::vector<qenFixture::artTileSpec_t>& SampleNoticeGlyphs() {
    static const std::vector<qenFixture::artTileSpec_t> s_glyphs = [] {
      const char* source = std::getenv("QEN_TEST_SOURCE_DIR");
      std::string error;
      return qenFixture::SampleFontGlyphs(std::string(source != nullptr ? source : ".") + "/base/fonts", &error);
    }();
    return s_glyphs;
  }
  std::unique_ptr<qenFixtures::scratchGameFolder_t> m_folder;
};

// The fixture over any base fixture (the drawing tests start the renderer first).
template <class Base>
class MenuTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    m_savedInput = qenPlatform::cInput;
    qenPlatform::cInput = &m_input;
    Menu_ResetForTests();
    // The game may not be saved (the hero is dead) unless a test says so.
    SetCanSave(false);
    qenNetwork::SetSessionState(0);
    qenSkarnGame::g_currentGameState = 2;
    qenSkarnGame::g_pendingGameState = 0;
    Selected().clear();
    Cvar_ResetAll();
  }
  void TearDown() override {
    SetCanSave(true);
    Menu_ResetForTests();
    qenNetwork::SetSessionState(0);
    qenSkarnGame::ResetPlayState();
    Cvar_ResetAll();
    qenPlatform::cInput = m_savedInput;
    Base::TearDown();
  }

  // Makes the page current as a pending page becomes current, and lets the tick settle.
  void Open(menu_s& page) {
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    g_pNextMenu = &page;
    g_bMenuJustClosed = false;
    Menu_Tick();
  }
  // The save manager's answer in the play loop of a local single-player game: the local
  // hero alive or dead.
  static void SetCanSave(bool canSave) {
    qenSkarnPlayer* hero = PlayerMgr()->GetLocalPlayer(0);
    ASSERT_NE(hero, nullptr);
    const uint32_t dead = PF_DEAD;
    hero->m_flags = canSave ? hero->m_flags & ~dead : hero->m_flags | dead;
  }
  void Command(const char* text) { Cmd_Execute(text); }
  // A command then the tick that consumes it.
  void Press(const char* text) {
    Command(text);
    Menu_Tick();
  }
  bool Key(int32_t key, int32_t type = IE_KEY_DOWN) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = key;
    return Menu_InputEvent(event);
  }
  bool Text(int32_t code) {
    qenInputEvent_t event;
    event.type = IE_TEXT;
    event.data[0] = code;
    return Menu_InputEvent(event);
  }

  RecordingInput m_input;
  qenPlatformInput* m_savedInput = nullptr;
};

using MenuTest = MenuTestOn<::testing::Test>;

}  // namespace qenMenuTest
