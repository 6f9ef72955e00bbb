/*
 * Checks the two-dimensional drawing helpers and the virtual screen through the vertices, matrices
 * and null RHI calls they leave behind. Quads go into a shared vertex batch, so a test reads them
 * by their position in it and resets the batch when it wants to start from zero. Unless a test
 * sets another viewport, the expected numbers come from one of 1920 x 1080. The matrices are read
 * back from the view uniform buffer, which shows both what a helper set and whether it restored
 * the caller's values.
 */
#include "engine/rendering/RenderUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rendering/RenderScreen.h"
#include "tests/rendering/Draw2DTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

// Blue and alpha have different values, so a mix-up of the two channels would show in the vertex
// checks.
constexpr qenColor_t kBlue{0, 0, 255, 200};

// A back end whose texture row 0 is the bottom row.
class lowerLeftContext_t : public qenRHIContextNull {
 public:
  bool IsTextureOriginLowerLeft() override { return true; }
};

class RenderUtilsTest : public qenTest::Draw2DTest {
 protected:
  // Vertex i of the frame's batch.
  static const batchedVertex_t& Vertex(uint32_t i) { return qenBatchedVertices::m_pVertices[i]; }

  // (x, y) through a row-vector matrix, as clip coordinates.
  static std::pair<float, float> Transform(const float* m, float x, float y) {
    // Takes z as 0 and w as 1, so only the x, y and translation rows matter. With m[0] = 2 / 640
    // and m[12] = -1, x = 640 gives 2 - 1 = 1.
    return {x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13]};
  }
};

TEST_F(RenderUtilsTest, OrthoProjectionMapsTheCornersAndLeavesAnIdentityProjection) {
  qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, 640.0f, 480.0f);
  ASSERT_NE(ViewBlock(), nullptr);
  EXPECT_EQ(Transform(ModelViewMatrix(), 0.0f, 0.0f), std::make_pair(-1.0f, 1.0f));
  EXPECT_EQ(Transform(ModelViewMatrix(), 640.0f, 480.0f), std::make_pair(1.0f, -1.0f));
  EXPECT_EQ(ModelViewMatrix()[10], -1.0f);
  // The whole mapping sits in the model-view matrix, so the projection has to be left as identity.
  EXPECT_EQ(std::memcmp(ProjectionMatrix(), qenMatrix().m, 64), 0);
  EXPECT_EQ(ArgsOf("UpdateUniformBuffer"),
            (std::vector<std::string>{"RenderView, 0, 64", "RenderView, 64, 64"}));
}

TEST_F(RenderUtilsTest, ScreenQuadsCoverTheirAreaAndGiveTheCallersMatricesBack) {
  // One odd element makes the matrix recognisable. It is written at byte 64, where the model-view
  // matrix lives, and must be found there again after the draws.
  qenMatrix marker;
  marker.m[3] = 7.0f;
  RenderViewUniformBuffer().uniformBuffer->Update(marker.m, 64, 64);

  // Zero width and height stand for the size of the viewport, so the last corner is at 10 + 1920
  // and 20 + 1080.
  qenRenderUtils::DrawScreenQuad(10.0f, 20.0f, 0.0f, 0.0f, kBlue);
  EXPECT_EQ(Vertex(0).x, 10.0f);
  EXPECT_EQ(Vertex(0).y, 20.0f);
  EXPECT_EQ(Vertex(3).x, 1930.0f);
  EXPECT_EQ(Vertex(3).y, 1100.0f);
  EXPECT_EQ(Vertex(3).b, 255);
  EXPECT_EQ(Vertex(3).a, 200);
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 3, 6, 0"});
  EXPECT_FALSE(qenRHI::cState->m_bCull);
  EXPECT_EQ(qenRHI::cState->m_depthFunc, RCF_ALWAYS);
  EXPECT_EQ(std::memcmp(ModelViewMatrix(), marker.m, 64), 0);

  // At 4:3 the full height of 1080 gives a width of 1440, and the remaining 480 is split into 240
  // on either side. The quad follows the first one in the batch, so its corners are vertices 4 to
  // 7.
  qenRenderUtils::DrawLetterboxedQuad(4.0f, 3.0f, kBlue);
  EXPECT_EQ(Vertex(4).x, 240.0f);
  EXPECT_EQ(Vertex(4).y, 0.0f);
  EXPECT_EQ(Vertex(7).x, 1680.0f);
  EXPECT_EQ(Vertex(7).y, 1080.0f);

  // A different viewport shows that the quad takes its size from the current one and not from a
  // fixed screen size.
  qenRHI::cState->SetViewport(0, 0, 320, 200);
  qenRenderUtils::DrawFullscreenQuad();
  EXPECT_EQ(Vertex(11).x, 320.0f);
  EXPECT_EQ(Vertex(11).y, 200.0f);
  EXPECT_EQ(std::memcmp(ModelViewMatrix(), marker.m, 64), 0);
  EXPECT_EQ(qenRHINull::CountCalls("DrawIndexedGeometry"), 3);
}

TEST_F(RenderUtilsTest, OnlyTheWindowQuadsFlipTheirTextureForALowerLeftOrigin) {
  lowerLeftContext_t lowerLeft;
  // A separate context object with its own flag, which has to be set because the fixture prepared
  // only the shared one.
  lowerLeft.m_bInitialised = true;
  struct row_t {
    const char* what;
    bool flip;
    void (*draw)();
  };
  const row_t rows[] = {
      {"screen quad", true, [] { qenRenderUtils::DrawScreenQuad(0, 0, 0, 0, kBlue); }},
      {"fullscreen quad", true, [] { qenRenderUtils::DrawFullscreenQuad(); }},
      {"letterboxed quad", false, [] { qenRenderUtils::DrawLetterboxedQuad(4, 3, kBlue); }},
      {"texture", false, [] { qenTextures::White()->Draw(0, 0, kBlue, 0, 0); }},
  };
  for (bool lower : {false, true}) {
    qenRHI::cCtx = lower ? static_cast<qenRHIContext*>(&lowerLeft) : &qenRHINull::Context();
    for (const row_t& row : rows) {
      SCOPED_TRACE(testing::Message() << row.what << (lower ? " lower-left" : " upper-left"));
      // Puts the next quad at the start of the batch, so vertices 0 and 3 are its first and last
      // corners.
      ResetBatch();
      row.draw();
      const float top = (lower && row.flip) ? 1.0f : 0.0f;
      EXPECT_EQ(Vertex(0).v, top);
      EXPECT_EQ(Vertex(3).v, 1.0f - top);
    }
  }
  // The pointer must not be left on the local context, which is gone when the test returns.
  qenRHI::cCtx = &qenRHINull::Context();
}

TEST_F(RenderUtilsTest, FadeDrawsBlackWithTheTruncatedAlphaOverTheWhiteTexture) {
  // The alpha is fraction * 255 cut to a whole number and then to eight bits: 0.5 gives 127.5 and
  // so 127, while 2.0 gives 510, which wraps to 510 - 256 = 254. Nothing clamps the fraction.
  const struct {
    float fraction;
    uint8_t alpha;
  } rows[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {2.0f, 254}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fraction);
    ResetBatch();
    // Binds another texture first, so finding the white one afterwards proves that the fade bound
    // it.
    qenRHI::cState->BindTexture(qenTextures::Black()->GetRHITexture());
    qenRenderUtils::DrawScreenFade(row.fraction);
    EXPECT_EQ(Vertex(0).r, 0);
    EXPECT_EQ(Vertex(0).a, row.alpha);
    EXPECT_EQ(Vertex(3).x, 1920.0f);
    EXPECT_EQ(qenRHI::cState->m_textureUnits[0].pTexture, qenTextures::White()->GetRHITexture());
  }
}

TEST_F(RenderUtilsTest, TextureDrawNamesItsOwnVerticesBehindOtherPendingOnes) {
  // Three vertices already pending move the texture's quad to vertices 3 to 6. Its indices must be
  // shifted by 3 as well, turning 0, 2, 1, 1, 2, 3 into 3, 5, 4, 4, 5, 6.
  qenBatchedVertices::AddVertex(0, 0, 0, 0, 0, kBlue);
  qenBatchedVertices::AddVertex(0, 0, 0, 0, 0, kBlue);
  qenBatchedVertices::AddVertex(0, 0, 0, 0, 0, kBlue);
  // Zero width and height here mean the texture's own size rather than the viewport's, so the far
  // corner lies at 5 + 4 and 6 + 4.
  qenTextures::Black()->Draw(5.0f, 6.0f, kBlue, 0.0f, 0.0f);
  const uint32_t expected[6] = {3, 5, 4, 4, 5, 6};
  EXPECT_EQ(std::memcmp(qenBatchedVertices::m_pIndices, expected, sizeof(expected)), 0);
  EXPECT_EQ(Vertex(6).x, 9.0f);  // the texture's own 4 x 4 size
  EXPECT_EQ(Vertex(6).y, 10.0f);
  EXPECT_EQ(Vertex(6).u, 1.0f);
}

TEST_F(RenderUtilsTest, IndexedFullscreenQuadRewritesItsVerticesOnceAfterCreation) {
  qenRenderUtils::DrawFullscreenQuadIndexed();
  EXPECT_EQ(ArgsOf("CreateVertexBuffer"), std::vector<std::string>{"4, 28, 1"});
  EXPECT_EQ(ArgsOf("CreateIndexBuffer"), std::vector<std::string>{"6, 2, 0"});
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 4, 6, 0"});  // 0: every index
  qenRenderUtils::DrawFullscreenQuadIndexed();
  qenRenderUtils::DrawFullscreenQuadIndexed();
  // Three draws together map the vertex buffer once and create it once, so later calls reuse what
  // is already there.
  EXPECT_EQ(ArgsOf("Map"), std::vector<std::string>{"1, 1, 0, 0"});
  EXPECT_EQ(qenRHINull::CountCalls("CreateVertexBuffer"), 1);

  auto* buffer = static_cast<qenRHIBufferNull*>(qenRenderUtils::GetFullscreenVertexBuffer()->m_pBuffer.Get());
  screenQuadVertex_t corner;
  // Copied out of the raw bytes instead of read through a cast pointer. The offset of three
  // vertices selects the last corner.
  std::memcpy(&corner, buffer->Bytes() + 3 * sizeof(screenQuadVertex_t), sizeof(corner));
  EXPECT_EQ(corner.x, 1920.0f);
  EXPECT_EQ(corner.y, 1080.0f);
  EXPECT_EQ(corner.v, 1.0f);
  EXPECT_EQ(corner.corner, 3);
  // Two triangles sharing the edge between corners 1 and 2, stored as 16-bit indices.
  const uint16_t expected[6] = {0, 2, 1, 1, 2, 3};
  auto* indices = static_cast<qenRHIBufferNull*>(qenRenderUtils::GetFullscreenIndexBuffer()->m_pBuffer.Get());
  EXPECT_EQ(std::memcmp(indices->Bytes(), expected, sizeof(expected)), 0);
}

TEST_F(RenderUtilsTest, StatePresetsSetTheTwoDimensionalState) {
  qenRHIState* state = qenRHI::cState;
  // Turns these on first, so the checks for false cannot pass just because the state was never
  // changed.
  state->SetDepthTest(true);
  state->SetBlend(true);
  qenRenderUtils::ResetDepthStencilState();
  qenRenderUtils::ResetCullState();
  qenRenderUtils::ResetBlendState();
  EXPECT_EQ(state->m_depthFunc, RCF_ALWAYS);
  EXPECT_FALSE(state->m_bDepthTest);
  EXPECT_FALSE(state->m_bDepthMask);
  EXPECT_FALSE(state->m_bStencilTest);
  EXPECT_EQ(state->m_stencilWriteMask, 255u);
  EXPECT_EQ(ArgsOf("SetStencilFuncOp"), std::vector<std::string>{"6, 6, -1, 255, 1, 1, 1, 1, 1, 1"});
  EXPECT_TRUE(state->m_bCull);
  EXPECT_EQ(state->m_cullFace, RCULL_BACK);
  EXPECT_EQ(state->m_polygonMode, RPM_FILL);
  EXPECT_FALSE(state->m_bBlend);
  EXPECT_EQ(ArgsOf("SetBlendFunc"), std::vector<std::string>{"4, 5, 0, 0"});
}

TEST_F(RenderUtilsTest, TargetsAreBoundWithViewportAndScissorAndCopiedIntoTextures) {
  qenRefCountPtr<qenRHIRenderTarget> target = qenRHI::cState->CreateRenderTarget(256, 128, 1, 1);
  qenRenderUtils::BindAndClearTarget(target.Get(), 0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(ArgsOf("SetViewport").back(), "0, 0, 256, 128");
  EXPECT_EQ(ArgsOf("SetScissorRect").back(), "0, 0, 256, 128");
  EXPECT_TRUE(qenRHI::cState->m_bScissor);
  qenRHI::cState->UnbindRenderTarget();

  // Both textures are smaller than the 256 x 128 target, so the viewport recorded during the copy
  // shows that the texture size was used.
  qenRefCountPtr<qenRHI2DTexture> source = qenRHI::cState->Create2DTexture(nullptr, 1, 2, PF_RGBA8, 1, 64, 32, 1, 1, 1);
  qenRefCountPtr<qenRHI2DTexture> destination =
      qenRHI::cState->Create2DTexture(nullptr, 1, 2, PF_RGBA8, 1, 64, 32, 1, 1, 1);
  target->AttachColorTexture(0, source.Get(), 1, 0, 0);
  // Leaves the attachment and unbind made so far out of the log, so the counts below belong to the
  // copy alone.
  qenRHINull::ClearCallLog();
  qenRenderUtils::CopyRenderTargetToTexture(target.Get(), destination.Get());
  EXPECT_EQ(ArgsOf("AttachColorTexture").size(), 1u);
  EXPECT_EQ(ArgsOf("SetViewport").back(), "0, 0, 64, 32");
  // The copy is a draw: the texture attached to the source target is bound and drawn as one quad
  // into the destination.
  EXPECT_EQ(ArgsOf("BindTexture").back(), "0, " + std::to_string(source->GetNativeHandle()));
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry").size(), 1u);
  EXPECT_EQ(qenRHINull::CountCalls("UnbindRenderTarget"), 1);

  // Records the failed conditions so the test can go on. Both functions must return after the
  // assertion instead of using the null pointer.
  qenTest::AssertionCapture capture;
  qenRenderUtils::CopyRenderTargetToTexture(nullptr, destination.Get());
  qenRenderUtils::BindAndClearTarget(nullptr, 0, 0, 0, 0);
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"pSourceRenderTarget", "target"}));
}

class RenderScreenTest : public qenTest::Draw2DTest {};

TEST_F(RenderScreenTest, VirtualScreenFitsTheViewportCentredAndKeepsItsAspect) {
  // The scale is the smaller of 1920 / 320 = 6 and 1080 / 200 = 5.4. At 5.4 the picture is 1728
  // wide, which leaves 96 on either side, and 96 * 2 / 1920 - 1 gives the -0.9 below.
  qen::cRenderScreen->SetVirtualScreen(320.0f, 200.0f);
  const float* m = ModelViewMatrix();
  ASSERT_NE(ViewBlock(), nullptr);
  EXPECT_FLOAT_EQ(m[0], 2.0f / 1920.0f * 5.4f);
  EXPECT_FLOAT_EQ(m[5], -2.0f / 1080.0f * 5.4f);
  EXPECT_FLOAT_EQ(m[12], -0.9f);
  EXPECT_FLOAT_EQ(m[13], 1.0f);
  EXPECT_EQ(std::memcmp(ProjectionMatrix(), qenMatrix().m, 64), 0);

  float x = 320.0f;
  float y = 200.0f;
  float width = 320.0f;
  float height = 200.0f;
  // Converts in place. The position gets the margin, 96 + 320 * 5.4 = 1824, while width and height
  // are only scaled.
  qen::cRenderScreen->VirtualToScreen(&x, &y, &width, &height);
  EXPECT_NEAR(x, 1824.0f, 0.01f);
  EXPECT_NEAR(y, 1080.0f, 0.01f);
  EXPECT_NEAR(width, 1728.0f, 0.01f);
  EXPECT_NEAR(height, 1080.0f, 0.01f);
  float px = 96.0f;
  float py = 540.0f;
  // The inverse takes the margin off before dividing: (96 - 96) / 5.4 = 0 and 540 / 5.4 = 100.
  qen::cRenderScreen->ScreenToVirtual(&px, &py);
  EXPECT_NEAR(px, 0.0f, 0.001f);
  EXPECT_NEAR(py, 100.0f, 0.001f);

  // A viewport taller than the virtual aspect centres vertically.
  qenRHI::cState->SetViewport(0, 0, 640, 800);
  // Called again so the matrix is worked out for the new viewport. The scale is now 640 / 320 = 2,
  // the picture is 400 high, and the margin of 200 above it moves the top edge from 1 to 0.5.
  qen::cRenderScreen->SetVirtualScreen(320.0f, 200.0f);
  EXPECT_FLOAT_EQ(ModelViewMatrix()[12], -1.0f);
  EXPECT_FLOAT_EQ(ModelViewMatrix()[13], 1.0f - (1.0f - 2.0f / 4.0f));
}

}  // namespace
