// The crystal ball's program on OpenGL (SDL's offscreen driver, llvmpipe): a target's
// picture drawn through it over a quad shows inside the circle inscribed in the quad and
// leaves everything outside untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/math/Matrix.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "engine/rendering/TextureManager.h"
#include "game/hudWidgets/UserObjectWidget.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

class HudCrystalBallGLTest : public qenGLTest::GLDeviceTest {
 protected:
  void SetUp() override {
    GLDeviceTest::SetUp();
    m_pak.Set("progs/skarnCrystalBallProjection.shader",
              qenGLTest::ReadSourceFile("base/progs/skarnCrystalBallProjection.shader"));
    qenTextures::RelinkHooksForTests();
    Renderer_Init();
    qenBatchedVertices::OnRestart();
    RenderTargetCache().Clear();
    TextureCache().Clear();
    CrystalBallShader().InitRHI();
  }
  void TearDown() override {
    qenBatchedVertices::OnRestart();
    RenderTargetCache().Clear();
    TextureCache().Clear();
    Renderer_Shutdown();
    GLDeviceTest::TearDown();
  }
};

TEST_F(HudCrystalBallGLTest, TheViewShowsOnlyInsideTheInscribedCircle) {
  ASSERT_NE(CrystalBallShader().program, nullptr);
  ASSERT_FALSE(CrystalBallShader().program->m_bFailed);
  // The "view": a target cleared red.
  qenRHIRenderTarget* target = GetCachedRenderTarget(kSize, kSize, RCLEAR_COLOR);
  ASSERT_NE(target, nullptr);
  target->AttachColorTexture(0, GetCachedTexture(kSize, kSize, 1, PF_RGBA8, RTF_NEAREST, 1), 1, 0, 0);
  state().BindRenderTarget(target, 1);
  state().SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  state().UnbindRenderTarget();
  // The window blue.
  state().ResetViewport();
  state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);

  // The quad over the whole window, in clip space.
  const qenMatrix identity;
  qenScopedModelViewMatrix modelView;
  modelView.Begin(identity);
  qenScopedProjectionMatrix projection;
  projection.Begin(identity);
  CrystalBallShader().Bind();
  state().SetCull(false);
  state().SetBlend(false);
  qenRenderUtils::ResetDepthStencilState();
  state().SetTextureUnit(0);
  state().BindTexture(target->GetColorAttachment(0));
  const qenColor_t white{255, 255, 255, 255};
  qenBatchedVertices::CheckNewFrame();
  const uint32_t base = qenBatchedVertices::m_numVertices - qenBatchedVertices::m_firstVertex;
  qenBatchedVertices::AddVertex(-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, white);
  qenBatchedVertices::AddVertex(1.0f, -1.0f, 0.0f, 1.0f, 0.0f, white);
  qenBatchedVertices::AddVertex(-1.0f, 1.0f, 0.0f, 0.0f, 1.0f, white);
  qenBatchedVertices::AddVertex(1.0f, 1.0f, 0.0f, 1.0f, 1.0f, white);
  qenBatchedVertices::AddTriangle(base + 0, base + 2, base + 1);
  qenBatchedVertices::AddTriangle(base + 1, base + 2, base + 3);
  qenBatchedVertices::DrawTriangles();
  projection.End();
  modelView.End();
  target->DetachColorTexture(0);

  const std::vector<uint8_t> pixels = ReadWindow();
  // Every pixel centre inside the circle of radius 32 about (32, 32) is red, every one
  // outside it blue; a pixel's width about the edge is left to the rasteriser.
  int inside = 0, outside = 0;
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      const float dx = static_cast<float>(x) + 0.5f - 32.0f;
      const float dy = static_cast<float>(y) + 0.5f - 32.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      const std::string pixel = qenGLTest::Hex(&pixels[static_cast<size_t>((y * kSize + x) * 4)]);
      if (r < 31.0f) {
        EXPECT_EQ(pixel, "FF0000FF") << x << ", " << y;
        inside++;
      } else if (r > 33.0f) {
        EXPECT_EQ(pixel, "0000FFFF") << x << ", " << y;
        outside++;
      }
    }
  }
  // About pi x 31 x 31 and 4096 - pi x 33 x 33.
  EXPECT_GT(inside, 2950);
  EXPECT_GT(outside, 600);
}

}  // namespace
