#pragma once
// Shared set-up of the HUD tests: the art-tile tests' renderer on the null back end, a
// fresh player manager (one local player) and HUD, the generated palettes and shade
// tables, a view block that logs every 2D set-up, and a tile sheet with the HUD's
// tiles (flames 2101-2104, digits, crosshair 2319) in plain colours; fixture fonts whose
// drawn glyphs are recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/platform/Input.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/TextureManager.h"
#include "game/flow/Game.h"
#include "game/definitions/FxInfo.h"
#include "game/core/GameSettings.h"
#include "game/GameInstance.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudHooks.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/level/Level.h"
#include "game/resources/ArtFont.h"
#include "game/core/VertexPool.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/rendering/BatchDrawsSupport.h"
#include "tests/game/resources/AnimTestSupport.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace qenHudTest {

inline std::vector<std::string>& Log() {
  static std::vector<std::string> s_log;
  return s_log;
}

// A widget that logs what the HUD asks of it.
class LogWidget : public qenSkarnHudInterchangeable {
 public:
  LogWidget(std::string name, int32_t mask, bool takesInput = false)
      : qenSkarnHudInterchangeable(mask), m_name(std::move(name)), m_bTakesInput(takesInput) {}
  void Update() override { Log().push_back("update " + m_name); }
  void Draw() override { Log().push_back("draw " + m_name); }
  bool ProcessInput(const qenInputEvent_t&) override {
    Log().push_back("input " + m_name);
    return m_bTakesInput;
  }
  void OnHudStyleChange(int32_t& style) override {
    Log().push_back("style " + m_name + " " + std::to_string(style));
    qenSkarnHudInterchangeable::OnHudStyleChange(style);
  }
  std::string m_name;
  bool m_bTakesInput;
};

// One glyph quad a font drew: its top-left corner and colour.
struct glyphQuad_t {
  float x, y;
  qenColor_t color;
};
// The glyphs the art fonts drew since the last clear(): the top-left corner and colour of
// every quad drawn with an art font's atlas, read back from the recording back end.
class drawnGlyphs_t {
 public:
  void clear() { m_mark = qenBatchDraws::Mark(); }
  size_t size() const { return Quads().size(); }
  bool empty() const { return Quads().empty(); }
  const glyphQuad_t& operator[](size_t i) const { return Quads().at(i); }
  const glyphQuad_t& front() const { return Quads().front(); }
  std::vector<glyphQuad_t>::const_iterator begin() const { return Quads().begin(); }
  std::vector<glyphQuad_t>::const_iterator end() const { return Quads().end(); }

  const std::vector<glyphQuad_t>& Quads() const {
    std::vector<uint32_t> atlases;
    for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
      const qenArtFontTexture* atlas = font->GetTexture();
      if (atlas != nullptr && atlas->m_pTexture != nullptr && atlas->m_pTexture->GetRHITexture() != nullptr) {
        atlases.push_back(atlas->m_pTexture->GetRHITexture()->GetNativeHandle());
      }
    }
    m_quads.clear();
    const uint32_t mark = m_mark <= qenBatchDraws::Mark() ? m_mark : 0;
    for (const qenBatchDraws::draw_t& draw : qenBatchDraws::Since(mark)) {
      if (std::find(atlases.begin(), atlases.end(), draw.texture) == atlases.end()) {
        continue;
      }
      for (const qenBatchDraws::vertex_t& corner : draw.QuadCorners(0)) {
        m_quads.push_back({corner.x, corner.y, corner.color});
      }
    }
    return m_quads;
  }

 private:
  uint32_t m_mark = 0;
  mutable std::vector<glyphQuad_t> m_quads;
};
inline drawnGlyphs_t& GlyphQuads() {
  static drawnGlyphs_t s_glyphs;
  return s_glyphs;
}
// The glyph quads as text: "x,y" of each.
inline std::vector<std::string> GlyphCorners() {
  std::vector<std::string> corners;
  for (const glyphQuad_t& quad : GlyphQuads()) {
    char text[48];
    std::snprintf(text, sizeof(text), "%g,%g", quad.x, quad.y);
    corners.push_back(text);
  }
  return corners;
}

// The renderer's "RenderView" block while a HUD test runs: every player's 2D set-up that
// reaches it (one of the four 2D matrices of the window at offset 64) is logged as
// "setup2D <player> <stretch><wide>", the player found by the viewport the set-up chose
// (-1 for none). A scoped matrix that puts back the 2D matrix it replaced (the status
// strip's) is no set-up; other uploads are only kept.
class Setup2DBlock final : public qenAnimTest::RecordingUniformBlock {
 public:
  explicit Setup2DBlock(uint32_t size) : RecordingUniformBlock("RenderView", size) {}
  void Update(const void* source, uint32_t offset, uint32_t length) override {
    const size_t taken = uploads.size();
    RecordingUniformBlock::Update(source, offset, length);
    if (uploads.size() != taken && offset == 64 && uploads.back().bytes.size() == 64) {
      std::vector<uint8_t> matrix(static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + 64);
      const std::string setup = Describe(static_cast<const float*>(source));
      if (setup.empty()) {
        // Another matrix over a 2D one: remember the 2D one for its restore.
        if (m_bLast2D) {
          m_replaced2D = m_last;
        }
      } else if (m_bLast2D || matrix != m_replaced2D) {
        Log().push_back(setup);
      }
      m_bLast2D = !setup.empty();
      m_last = matrix;
    }
  }

 private:
  static std::string Describe(const float* matrix) {
    const int32_t* viewport = qenRHI::cState->GetViewport();
    int32_t player = -1;
    for (uint32_t i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
      const qenSkarnPlayer* p = PlayerMgr()->GetPlayer(i);
      if (p != nullptr && PlayerView(p) != nullptr && std::memcmp(PlayerView(p)->GetRect(), viewport, 16) == 0) {
        player = p->m_nPlayerNum;
        break;
      }
    }
    for (int bits = 0; bits < 4; bits++) {
      const qenMatrix m = qenSkarnViewport::Matrix2D(qenPlatform::cApp->GetWindowWidth(),
                                                     qenPlatform::cApp->GetWindowHeight(), bits & 2, bits & 1);
      if (std::memcmp(m.m, matrix, 64) == 0) {
        return "setup2D " + std::to_string(player) + " " + std::to_string(bits >> 1) + std::to_string(bits & 1);
      }
    }
    return std::string();
  }
  std::vector<uint8_t> m_last;
  std::vector<uint8_t> m_replaced2D;
  bool m_bLast2D = false;
};

// Glyph size of the fixture fonts; a glyph advances by its width and the font's spacing.
constexpr float kGlyphWidth = 6.0f;
constexpr float kGlyphHeight = 8.0f;
constexpr float kGlyphAdvance = 7.0f;

// Tile sizes of the fixture sheet.
constexpr int kDigitWidth = 5;
constexpr int kDigitHeight = 7;
constexpr int kCrosshairHeight = 9;

class HudTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    ResetPlayerMgr();
    PlayerMgr()->InitLocalPlayers(1);
    ResetHudForTests();
    ResetHudDigitsForTests();
    // The HUD frame binds the shade tables and palette 0.
    MountTables();
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    VertexPool().ResetForTests();
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    Log().clear();
    HudHooks() = DefaultHudHooks();
    // Player 0's view over the whole window, as the play loop sizes it.
    PlayerView(PlayerMgr()->GetPlayer(0))->ComputeRect(0, 0);
    m_savedViewBlock = RenderViewUniformBuffer().uniformBuffer;
    const uint32_t blockSize = m_savedViewBlock.Get() != nullptr ? m_savedViewBlock->GetSize() : 1024;
    RenderViewUniformBuffer().uniformBuffer = qenSharedPtr<qenRHIUniformBuffer>(new Setup2DBlock(blockSize));
  }
  void TearDown() override {
    if (m_bFonts) {
      qenArtTileFontBase::SetGameStartedForTests(false);
      // The renderer's shutdown frees the engine fonts these point at.
      for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
        font->Drop();
      }
      m_bFonts = false;
    }
    qenSkarnLevel::Clear();
    ResetHudForTests();
    ResetHudDigitsForTests();
    ResetScoreboardForTests();
    qenRenderCommandList::FlushCommands();
    RenderViewUniformBuffer().uniformBuffer = m_savedViewBlock;
    m_savedViewBlock = qenSharedPtr<qenRHIUniformBuffer>();
    HudHooks() = DefaultHudHooks();
    VertexPool().ResetForTests();
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    ResetPlayerMgr();
    ArtTest::TearDown();
  }

  // Tiles 2101-2104 (flames, 8 x 6, 2101 with three more frames); digits 2190-2199 and
  // 2230-2259, digit d kDigitHeight + d high so a picture's height tells its digit; the
  // status bar pieces 2200 (64 x 40), 2202 (30 x 10), 2516 and 2517 (10 x 40); the panels
  // 2201 (60 x 20) and 2173 (40 x 20); armour bars 2207, 2208 (40 x 4) and 2209 (30 x 4);
  // an item icon 2210 (8 x 8); the scoreboard plate 2229 (40 x 10); keys 2220-2225
  // (6 x 8); the crosshair 2319. Tile 2105 and
  // the others between have no pixels.
  void WriteHudTiles() {
    std::vector<qenFixture::artTileSpec_t> tiles(2319 - 2101 + 1);
    auto plain = [](uint32_t, uint32_t) { return 40; };
    auto set = [&](int picnum, uint16_t w, uint16_t h) { tiles[picnum - 2101] = qenFixture::ArtTile(w, h, plain); };
    for (int n = 0; n < 4; n++) {
      tiles[n] = qenFixture::ArtTile(8, 6, plain, n == 0 ? 3 : 0);
    }
    for (int first : {2190, 2230, 2240, 2250}) {
      for (int d = 0; d < 10; d++) {
        set(first + d, kDigitWidth, static_cast<uint16_t>(kDigitHeight + d));
      }
    }
    set(2173, 40, 20);
    set(2200, 64, 40);
    set(2201, 60, 20);
    set(2202, 30, 10);
    set(2207, 40, 4);
    set(2208, 40, 4);
    set(2209, 30, 4);
    set(2210, 8, 8);
    set(2229, 40, 10);
    for (int key = 2220; key <= 2225; key++) {
      set(key, 6, 8);
    }
    set(2319, 7, kCrosshairHeight);
    WriteSheet(0, qenFixture::MakeArt(2101, tiles));
    WriteSheet(1, qenFixture::MakeArt(2516, {qenFixture::ArtTile(10, 40, plain), qenFixture::ArtTile(10, 40, plain)}));
    ArtTiles()->OnGameInit();
  }

  // Glyph runs 4096-4575 as art sheet `sheet` (the sheets before it written): a 6 x 8
  // glyph for every character; the fifteen fonts built, and what they draw from here on
  // read back in GlyphQuads().
  void BuildFonts(int sheet) {
    std::vector<qenFixture::artTileSpec_t> tiles;
    for (int32_t picnum = 4096; picnum < 4576; picnum++) {
      tiles.push_back(qenFixture::ArtTile(6, 8, [](uint32_t, uint32_t) { return 1; }));
    }
    WriteSheet(sheet, qenFixture::MakeArt(4096, tiles));
    ArtTiles()->OnGameInit();
    InvokeDelegate(GameEvents(), "OnPostGameStart");
    m_bFonts = true;
    GlyphQuads().clear();
  }

  // The player's body: a sprite in a square room whose extra record holds the health and
  // the burn time.
  static void GiveBody(qenSkarnPlayer* player, int32_t health, int16_t burn = 0) {
    static qenSkarnFxInfo::data_s s_fx;
    if (qenSkarnLevel::g_nSectors.Length() == 0) {
      qenFixtures::BuildSquare();
    }
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, 0, 0, 0, 0, 0);
    xsprite_s& xsprite = qenFixtures::AttachXSprite(sprite);
    xsprite.health = health;
    xsprite.burnTime = burn;
    qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
    qenSkarnObject* object = qenSkarnLevel::g_nObjects[sprite->index];
    object->InitFx(sprite, &s_fx);
    player->m_pObject = object;
  }

  static qenInputEvent_t KeyFor(int32_t index) {
    qenInputEvent_t event;
    event.type = IE_KEY_DOWN;
    event.index = index;
    event.data[0] = 'a';
    return event;
  }

 private:
  bool m_bFonts = false;
  qenSharedPtr<qenRHIUniformBuffer> m_savedViewBlock;
};

}  // namespace qenHudTest
