#pragma once
// A world test with the sample game drawn on the null back end, so that the views mark
// what they see, and a user folder of the test's own (its saves and demos go there).
// StartDrawnSample and StopDrawnSample are called from the test's SetUp and TearDown;
// the back end the test found is put back.

#include "engine/rhi/null/NullRHI.h"
#include "game/core/VertexPool.h"
#include "game/hudWidgets/Hud.h"
#include "game/resources/ArtTiles.h"
#include "game/view/SceneDraw.h"
#include "tests/fixtures/RendererRestart.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/game/gameState/SampleGame.h"

namespace qenGameTest {

class DrawnSampleTest : public WorldTest {
 protected:
  void StartDrawnSample(int32_t width, int32_t height) {
    m_pSavedCtx = qenRHI::cCtx;
    m_pSavedState = qenRHI::cState;
    m_pSavedShaders = qenRHI::cShaders;
    m_sample.Mount(m_base.Path());
    qenRHI::UseNullAdapterForTests();
    qenRHINull::State().SetBackBufferSize(width, height);
    qenFixtures::StartRendererForTest();
    ResetHudForTests();
    VertexPool().ResetForTests();
    m_sample.LoadForDrawing();
    TurnMenusOff();
    SetArgs({"-userpath", m_user.Str() + "/"});
    qenPlatform::cApp->ParseUserPathArg();
  }
  void StopDrawnSample() {
    m_sample.Stop();
    ResetHudForTests();
    qenSkarnSceneDraw::ReleaseSceneTarget();
    VertexPool().ResetForTests();
    ArtTiles()->PurgeForTests();
    qenFixtures::ShutdownRendererForNextTest();
    qenRHI::cCtx = m_pSavedCtx;
    qenRHI::cState = m_pSavedState;
    qenRHI::cShaders = m_pSavedShaders;
  }

  qenTest::TempDir m_user;
  SampleGame m_sample;

 private:
  qenRHIContext* m_pSavedCtx = nullptr;
  qenRHIState* m_pSavedState = nullptr;
  qenRHIShaderManager* m_pSavedShaders = nullptr;
};

}  // namespace qenGameTest
