// The intermission's prompt on OpenGL (SDL's offscreen driver, llvmpipe) in a 320 x 240
// window: drawn into the 426 x 240 target and shown stretched by 1.2, its glyphs light
// the rows under canvas y 134 on a tic with bit 4 set and are gone for the next 16 tics.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/Cvar.h"
#include "engine/framework/Engine.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderResource.h"
#include "game/flow/Game.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameState/ClassicScreen.h"
#include "game/gameState/Intermission.h"
#include "game/level/LevelInfo.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "game/view/VertexPool.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string& BaseFolder() {
  static std::string s_base;
  return s_base;
}

class IntermissionGLTest : public qenGLTest::GLDeviceTest {
 protected:
  int WindowWidth() const override { return kWidth; }
  int WindowHeight() const override { return kHeight; }

  void SetUp() override {
    GLDeviceTest::SetUp();
    for (const char* name : {"skarnShaderNoFog.shader", "skarnWorld.inc"}) {
      m_pak.Set(std::string("progs/") + name, qenGLTest::ReadSourceFile(std::string("base/progs/") + name));
    }
    Renderer_Init();
    qenBatchedVertices::Init();
    VertexPool().ResetForTests();
    qenSkarnClassicScreen::ResetWarningsForTests();
    BaseFolder() = m_base.Str();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([]() { return qenStr(BaseFolder().c_str()); });
    qenSkarnGame::g_gamePath = "/";
    ArtTiles()->PurgeForTests();
    // The small font's glyphs (tiles 4384-4479): 8 x 8 squares of white. No backdrop tiles:
    // the screen is black round the texts.
    std::vector<qenFixture::artTileSpec_t> glyphs;
    for (int32_t picnum = 4384; picnum < 4480; picnum++) {
      glyphs.push_back(qenFixture::ArtTile(8, 8, [](uint32_t, uint32_t) { return 254; }));
    }
    m_base.Write("tiles000.art", qenFixture::MakeArt(4384, glyphs));
    ArtTiles()->OnGameInit();
    m_base.Write("SCREEN.RFF", qenFixture::BuildRff(qenFixture::PaletteTableLumps()));
    g_cRFF.AddFile("SCREEN.RFF");
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    ArtTileFont(7).Build();
    m_savedLevel = qenSkarnGame::g_pLevelInfo;
    m_level.m_bValid = true;
    qenSkarnGame::g_pLevelInfo = &m_level;
    qenSkarnGame::g_eGameMode = 0;
  }
  void TearDown() override {
    qenSkarnGame::g_pLevelInfo = m_savedLevel;
    qen::EngineLocal().m_nTicCount = 0;
    ArtTileFont(7).Drop();
    ArtTiles()->PurgeForTests();
    g_cRFF.OnShutdown();
    SetBasePathSource(nullptr);
    qenSkarnClassicScreen::ResetWarningsForTests();
    VertexPool().ResetForTests();
    Renderer_Shutdown();
    qenBatchedVertices::Init();
    GLDeviceTest::TearDown();
  }

  // Lit pixels (any channel above 128) in rows [top, bottom) counted from the window's top.
  int LitPixels(int top, int bottom) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 4), 0);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    int lit = 0;
    for (int y = top; y < bottom; y++) {
      for (int x = 0; x < kWidth; x++) {
        const uint8_t* p = &pixels[static_cast<size_t>(((kHeight - 1 - y) * kWidth + x) * 4)];
        lit += (p[0] > 128 || p[1] > 128 || p[2] > 128) ? 1 : 0;
      }
    }
    return lit;
  }

  qenTest::TempDir m_base;
  qenSkarnLevelInfo m_level;

 private:
  qenSkarnLevelInfo* m_savedLevel = nullptr;
};

TEST_F(IntermissionGLTest, ThePromptShowsOnATicWithBitFourSetAndIsGoneForTheNextSixteen) {
  qenSkarnIntermission intermission;
  // Canvas rows 134-142 land on window rows 160.8-170.4.
  const int top = 158;
  const int bottom = 174;
  qen::EngineLocal().m_nTicCount = 16;
  intermission.Draw();
  const int shown = LitPixels(top, bottom);
  EXPECT_GT(shown, 200) << "23 glyphs of about 8 x 9 pixels";
  EXPECT_EQ(LitPixels(0, top), 0) << "no other text of the small font on the level screen";
  for (int tic = 32; tic < 48; tic++) {
    SCOPED_TRACE(tic);
    qen::EngineLocal().m_nTicCount = tic;
    intermission.Draw();
    EXPECT_EQ(LitPixels(top, bottom), 0);
  }
}

}  // namespace
