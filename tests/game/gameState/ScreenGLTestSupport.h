#pragma once
// The game-state screens on OpenGL (SDL's offscreen driver, llvmpipe) in a 320 x 240
// window: the screen shaders, the renderer, the generated palettes and shade tables, the
// tiles a test writes (one sheet, tiles000.art) on this device's tile pages, a valid level
// info, and render commands run where they are issued (a test runs no frame that would
// play a recorded list). Pixels are read back with row 0 at the window's top.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameState/ClassicScreen.h"
#include "game/level/LevelInfo.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "game/core/VertexPool.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/RendererRestart.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace qenGameTest {

class ScreenGLTest : public qenGLTest::GLDeviceTest {
 public:
  static constexpr int WIDTH = 320;
  static constexpr int HEIGHT = 240;

 protected:
  int WindowWidth() const override { return WIDTH; }
  int WindowHeight() const override { return HEIGHT; }

  // The sheet of tiles the test's screen draws, and lumps for the tables' archive beside
  // the palettes and shade tables.
  virtual std::string TileSheet() = 0;
  virtual std::vector<qenRFFWriterLump_t> ExtraLumps() { return {}; }

  void SetUp() override {
    GLDeviceTest::SetUp();
    for (const char* name : {"skarnShaderNoFog.shader", "skarnWorld.inc"}) {
      m_pak.Set(std::string("progs/") + name, qenGLTest::ReadSourceFile(std::string("base/progs/") + name));
    }
    cvarGameThreadRenderCommands.Set("0");
    qenRenderCommandList::RefreshCachedFlag();
    Renderer_Init();
    qenBatchedVertices::Init();
    VertexPool().ResetForTests();
    qenSkarnClassicScreen::ResetWarningsForTests();
    BaseFolder() = m_base.Str();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([]() { return qenStr(BaseFolder().c_str()); });
    qenSkarnGame::g_gamePath = "/";
    ArtTiles()->PurgeForTests();
    m_base.Write("tiles000.art", TileSheet());
    ArtTiles()->OnGameInit();
    ArtTiles()->GetPageSet(0).OnRestart();
    ArtTiles()->GetPageSet(1).OnRestart();
    std::vector<qenRFFWriterLump_t> lumps = qenFixture::PaletteTableLumps();
    for (qenRFFWriterLump_t& lump : ExtraLumps()) {
      lumps.push_back(std::move(lump));
    }
    m_base.Write("SCREEN.RFF", qenFixture::BuildRff(lumps));
    g_cRFF.AddFile("SCREEN.RFF");
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    m_savedLevel = qenSkarnGame::g_pLevelInfo;
    m_level.m_bValid = true;
    qenSkarnGame::g_pLevelInfo = &m_level;
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  }
  void TearDown() override {
    qenSkarnGame::g_pLevelInfo = m_savedLevel;
    qen::EngineLocal().m_nTicCount = 0;
    ArtTiles()->PurgeForTests();
    g_cRFF.OnShutdown();
    SetBasePathSource(nullptr);
    qenSkarnClassicScreen::ResetWarningsForTests();
    VertexPool().ResetForTests();
    qenFixtures::ShutdownRendererForNextTest();
    GLDeviceTest::TearDown();
  }

  // The window's pixels, RGBA, row 0 at the top.
  std::vector<uint8_t> ReadWindow() {
    std::vector<uint8_t> pixels(static_cast<size_t>(WIDTH * HEIGHT * 4), 0);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    std::vector<uint8_t> topDown(pixels.size());
    for (int y = 0; y < HEIGHT; y++) {
      std::copy_n(&pixels[static_cast<size_t>((HEIGHT - 1 - y) * WIDTH * 4)], WIDTH * 4,
                  &topDown[static_cast<size_t>(y * WIDTH * 4)]);
    }
    return topDown;
  }
  static std::array<int, 3> Rgb(const std::vector<uint8_t>& window, int x, int y) {
    const uint8_t* p = &window[static_cast<size_t>((y * WIDTH + x) * 4)];
    return {p[0], p[1], p[2]};
  }
  // Lit pixels (any channel above 128) in rows [top, bottom) counted from the window's top.
  int LitPixels(int top, int bottom) {
    const std::vector<uint8_t> window = ReadWindow();
    int lit = 0;
    for (int y = top; y < bottom; y++) {
      for (int x = 0; x < WIDTH; x++) {
        const std::array<int, 3> c = Rgb(window, x, y);
        lit += (c[0] > 128 || c[1] > 128 || c[2] > 128) ? 1 : 0;
      }
    }
    return lit;
  }

  qenTest::TempDir m_base;
  qenSkarnLevelInfo m_level;

 private:
  static std::string& BaseFolder() {
    static std::string s_base;
    return s_base;
  }
  qenSkarnLevelInfo* m_savedLevel = nullptr;
};

}  // namespace qenGameTest
