// Menu drawing on OpenGL (SDL's offscreen driver, llvmpipe) in a 320 x 240 window, where
// the menu plane maps one to one across and 1.2 times down: the pixels of the veil, the
// title bar and the rows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderResource.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/menu/Menu.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/menu/MenuTestSupport.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

using namespace qenMenuTest;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string& BaseFolder() {
  static std::string s_base;
  return s_base;
}

class MenuDrawGLTest : public MenuTestOn<qenGLTest::GLDeviceTest> {
 protected:
  int WindowWidth() const override { return kWidth; }
  int WindowHeight() const override { return kHeight; }

  void SetUp() override {
    MenuTestOn<qenGLTest::GLDeviceTest>::SetUp();
    // The palette program of tile pictures.
    for (const char* name : {"skarnShaderRGBANoFog.shader", "skarnWorld.inc"}) {
      m_pak.Set(std::string("progs/") + name, qenGLTest::ReadSourceFile(std::string("base/progs/") + name));
    }
    BaseFolder() = m_base.Str();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([]() { return qenStr(BaseFolder().c_str()); });
    qenSkarnGame::g_gamePath = "/";
    ArtTiles()->PurgeForTests();
    // A sheet holds two tiles at least. The title bar: a 2-unit frame of index 200 round index 40. Glyphs of the menu fonts:
    // 8 x 8 squares of white (254).
    m_base.Write("tiles000.art",
                 qenFixture::MakeArt(2038, {qenFixture::ArtTile(192, 16, [](uint32_t x, uint32_t y) {
                                       return (x < 2 || y < 2 || x >= 190 || y >= 14) ? 200 : 40;
                                     }),
                                                             qenFixture::artTileSpec_t{}}));
    std::vector<qenFixture::artTileSpec_t> glyphs;
    for (int32_t picnum = 4192; picnum < 4480; picnum++) {
      glyphs.push_back(qenFixture::ArtTile(8, 8, [](uint32_t, uint32_t) { return 254; }));
    }
    m_base.Write("tiles001.art", qenFixture::MakeArt(4192, glyphs));
    ArtTiles()->OnGameInit();
    // The renderer's start makes the textures of the menus' tile pieces from these tiles:
    // a piece drawn by an earlier test of the process keeps its resource, which would
    // otherwise hold that test's tile.
    Renderer_Init();
    qenBatchedVertices::Init();
    m_base.Write("MENU.RFF", qenFixture::BuildRff(qenFixture::PaletteTableLumps()));
    g_cRFF.AddFile("MENU.RFF");
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    ArtTileFont(4).Build();
    state().ResetViewport();
    state().SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    state().Clear(RCLEAR_COLOR);
  }
  void TearDown() override {
    // Later tests of the process must not find a font of this device.
    ArtTileFont(4).Drop();
    ArtTiles()->PurgeForTests();
    g_cRFF.OnShutdown();
    SetBasePathSource(nullptr);
    Renderer_Shutdown();
    qenBatchedVertices::Init();
    MenuTestOn<qenGLTest::GLDeviceTest>::TearDown();
  }

  std::vector<uint8_t> Read() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 4), 0xCD);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    return pixels;
  }
  // Column x, row y counted from the top.
  static const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int y) {
    return &pixels[static_cast<size_t>(((kHeight - 1 - y) * kWidth + x) * 4)];
  }
  static void ExpectGrey(const uint8_t* pixel, int level) {
    for (int c = 0; c < 3; c++) {
      EXPECT_NEAR(pixel[c], level, 1) << c;
    }
  }

  qenTest::TempDir m_base;
};

TEST_F(MenuDrawGLTest, TheVeilHalvesAWhiteScreen) {
  Menu_Begin2D();
  Menu_DrawVeil(128);
  const std::vector<uint8_t> pixels = Read();
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{160, 120}, std::pair{319, 239}}) {
    ExpectGrey(At(pixels, x, y), 127);
  }
}

TEST_F(MenuDrawGLTest, TheTitleBarSitsAboveTheRowsAndTheSelectedRowIsBrighter) {
  const menuItem_s rows[] = {Menu_Button("W"), Menu_Button("W")};
  menu_s page(160, 40, -1, 14, "T", 0, 0);
  page.SetItems(rows, 2);
  Open(page);
  g_nMenuTicks = 46;
  Menu_Draw();
  const std::vector<uint8_t> pixels = Read();
  // The bar: 192 wide from x 64, from y 10 (12 on screen) to 26 (31.2), flipped; its
  // inside (index 40) differs from the veiled white around it and from its frame (200).
  const uint8_t* inside = At(pixels, 100, 20);
  const uint8_t* frame = At(pixels, 100, 13);
  const uint8_t* beside = At(pixels, 40, 20);
  ExpectGrey(beside, 127);
  ExpectGrey(At(pixels, 100, 34), 127);
  EXPECT_NE(std::string(inside, inside + 4), std::string(beside, beside + 4));
  EXPECT_NE(std::string(inside, inside + 4), std::string(frame, frame + 4));
  // Rows: an 8 x 8 white square each, centred at x 160, from y 40 and 54 (48 and 64.8 on
  // screen); the selected one at 252 of 255, the other grey 160.
  const uint8_t* selected = At(pixels, 160, 52);
  const uint8_t* grey = At(pixels, 160, 69);
  ExpectGrey(selected, 252);
  ExpectGrey(grey, 160);
}

}  // namespace
