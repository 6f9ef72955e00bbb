#pragma once
// The generated sample set drawn on OpenGL (SDL's offscreen driver, llvmpipe): the package
// file system over a base folder holding the sample set, the renderer, the game's drawing
// state, and the game instance's own frame read back from the window. A test gives the
// window's size and plays whatever the sample game lets it before drawing.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/TextureManager.h"
#include "game/GameInstance.h"
#include "game/core/PlayState.h"
#include "game/core/VertexPool.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/view/SceneDraw.h"
#include "game/world/World.h"
#include "tests/fixtures/RendererRestart.h"
#include "tests/game/gameState/SampleGame.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace qenGameTest {

class SampleGameGLTest : public qenGLTest::GLDeviceTest {
 protected:
  bool FirstStart() const override { return false; }

  void SetUp() override {
    GLDeviceTest::SetUp();
    // The package file system itself (programs, fonts, definitions and scripts come from
    // the built base package) over a base folder of the generated sample set.
    qen::ResetPakFile();
    BaseFolder() = m_base.Str();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([]() { return qenStr(BaseFolder().c_str()); });
    ResetWorld();
    qenSkarnGame::ResetPlayState();
    // The package before the renderer: its programs come from there.
    m_sample.Mount(m_base.Path());
    qenFixtures::StartRendererForTest();
    ResetPlayerMgr();
    ResetHudForTests();
    VertexPool().ResetForTests();
    m_sample.LoadForDrawing();
  }

  void TearDown() override {
    m_sample.Stop();
    ResetHudForTests();
    ResetHudDigitsForTests();
    ResetScoreboardForTests();
    qenArtTileFontBase::SetGameStartedForTests(false);
    for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
      font->Drop();
    }
    ResetPlayerMgr();
    qenSkarnSceneDraw::ReleaseSceneTarget();
    VertexPool().ResetForTests();
    ArtTiles()->PurgeForTests();
    ResetWorld();
    qenSkarnGame::ResetPlayState();
    SetBasePathSource(nullptr);
    cvarBasePath.ResetToDefault();
    qenBatchedVertices::OnRestart();
    RenderTargetCache().Clear();
    TextureCache().Clear();
    qenFixtures::ShutdownRendererForNextTest();
    qen::ResetPakFile();
    GLDeviceTest::TearDown();
  }

  // The game instance's own frame over a window cleared to pure blue, read back (bottom
  // row first).
  std::vector<uint8_t> DrawGameFrame() {
    state().UnbindRenderTarget();
    state().ResetViewport();
    state().SetScissor(false);
    state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    state().Clear(15);
    SkarnGameInstance().Draw();
    std::vector<uint8_t> pixels(static_cast<size_t>(WindowWidth() * WindowHeight() * 4), 0xCD);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    return pixels;
  }

  qenTest::TempDir m_base;
  SampleGame m_sample;

 private:
  static std::string& BaseFolder() {
    static std::string s_base;
    return s_base;
  }
};

}  // namespace qenGameTest
