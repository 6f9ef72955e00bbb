#pragma once
// Shared set-up of the texture, 2D batch and render-utility tests: the null back end with
// a 1920 x 1080 window and back buffer, the renderer started (default textures, the
// "RenderView" block), an empty batch and an empty call log.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/rendering/RenderTestSupport.h"

namespace qenTest {

class WindowApp : public RecordingApp {
 public:
  void SetWindow(int32_t width, int32_t height) {
    m_windowWidth = width;
    m_windowHeight = height;
  }
  void SetShuttingDown(bool shuttingDown) { m_bShuttingDown = shuttingDown; }
};

class Draw2DTest : public RenderCommandTest {
 protected:
  void SetUp() override {
    RenderCommandTest::SetUp();
    qenPlatform::cApp = &m_window;
    m_window.SetWindow(1920, 1080);
    qenRHI::UseNullAdapterForTests();
    qenRHINull::State().SetBackBufferSize(1920, 1080);
    qenRHINull::State().ResetViewport();
    // A renderer another test started and left running is shut down first, so the
    // default textures are made (and registered) afresh.
    if (qenTextures::Default() != nullptr) {
      Renderer_Shutdown();
    }
    qenTextures::RelinkHooksForTests();
    Renderer_Init();
    ResetBatch();
    qenRHINull::ClearCallLog();
  }

  // An empty batch at the start capacities that counts the current RHI frame as seen.
  static void ResetBatch() {
    qenBatchedVertices::Init();
    qenBatchedVertices::m_lastFrame = qenRHI::cState->GetFrameCount();
  }
  void TearDown() override {
    StopGameThread();
    Renderer_Shutdown();
    qenRenderUtils::ResetFullscreenQuadForTests();
    qenBatchedVertices::Init();
    qenRHI::cCtx = nullptr;
    qenRHI::cState = nullptr;
    qenRHI::cShaders = nullptr;
    RenderCommandTest::TearDown();
  }

  // The main thread's part of one frame: what the game thread issued last frame runs.
  static void ExecutePreviousFrame() {
    qenRenderCommandList::SwapFrames();
    qenRenderCommandList::RunFrameCommands();
  }

  // The bytes of the "RenderView" block as the null back end holds them.
  static const float* ViewBlock() {
    qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get();
    return block != nullptr ? static_cast<const float*>(block->GetShadowCopy()) : nullptr;
  }
  static const float* ProjectionMatrix() { return ViewBlock(); }
  static const float* ModelViewMatrix() { return ViewBlock() + 16; }

  // The arguments of every call of that name, in order.
  static std::vector<std::string> ArgsOf(const char* name) {
    std::vector<std::string> result;
    const qenArray<rhiNullCall_t>& log = qenRHINull::CallLog();
    for (uint32_t i = 0; i < log.Length(); i++) {
      if (log[i].name == name) {
        result.push_back(log[i].args.c_str());
      }
    }
    return result;
  }

  WindowApp m_window;
};

}  // namespace qenTest
