/*
 * Exercises render targets and queries on a real device, checking results by reading pixels back
 * or by asking OpenGL for its state. Most cases create a target through the state object, attach
 * textures to its colour slots and bind it with a mask that picks the slots to draw into.
 * Framebuffer 0 is the window, and several checks confirm that the state object returns to it. The
 * last case draws into the window to give the occlusion and timer queries something to measure.
 */
#include <gtest/gtest.h>

#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

using namespace qenGLTest;
using namespace qenGL;

class qenRHIRenderTargetGLTest : public GLDeviceTest {
 protected:
  // The query reads whichever renderbuffer is bound, so the one asked about is bound first.
  // Afterwards the binding is 0, not what it was before the call.
  GLint RenderbufferValue(GLuint renderbuffer, GLenum name) {
    GLint value = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, name, &value);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return value;
  }
};

TEST_F(qenRHIRenderTargetGLTest, ClearsIntoTheAttachmentAndReadsBack) {
  qenRefCountPtr<qenRHIRenderTarget> target = state().CreateRenderTarget(16, 8, RCLEAR_COLOR | RCLEAR_DEPTH, 1);
  qenRefCountPtr<qenRHI2DTexture> texture =
      state().Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, RTA_RENDERTARGET, 16, 8, 1, 1, 1);
  target->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  target->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  EXPECT_EQ(texture->GetRefCount(), 2);  // ours and the target's, once
  EXPECT_TRUE(static_cast<qenRHIRenderTargetGL*>(target.Get())->IsComplete());
  state().BindAndClearRenderTarget(target.Get(), 1.0f, 0.0f, 0.0f, 1.0f, 1);
  // While a target is bound, the state's window size is the target's, here 16 wide.
  EXPECT_EQ(state().GetWindowWidth(), 16);
  std::vector<uint8_t> pixels(16 * 8 * 4, 0);
  void* destination = pixels.data();
  target->ReadAttachmentTexels(0, &destination);
  EXPECT_EQ(PixelAt(pixels, 0, 0, 16), "FF0000FF");
  EXPECT_EQ(PixelAt(pixels, 15, 7, 16), "FF0000FF");
  // The clear had left the target bound; reading it back ends with the window's framebuffer bound.
  EXPECT_EQ(state().GetCurrentFramebuffer(), 0u);

  // Through a pixel buffer.
  qenRefCountPtr<qenRHIBuffer> pixelBuffer = state().CreatePixelBuffer(nullptr, 16, 8, PF_RGBA8);
  target->ReadPixels(0, pixelBuffer.Get());
  const uint8_t* mapped = static_cast<const uint8_t*>(pixelBuffer->Map(0, false, 0, 0));
  ASSERT_NE(mapped, nullptr);
  // The last of the 128 pixels starts at byte 4 * 127 = 508.
  EXPECT_EQ(Hex(mapped + 4 * (16 * 8 - 1)), "FF0000FF");
  pixelBuffer->Unmap();

  // Blit to the window.
  state().SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The black background makes the edge of the blit visible: x = 3 lies inside the 16 by 8 copy
  // and turns red, x = 20 lies outside and stays black.
  state().Clear(RCLEAR_COLOR);
  state().BlitFramebuffer(target.Get(), 0, RCLEAR_COLOR, 0, 0, 0, 0, 16, 8, 16, 8);
  const std::vector<uint8_t> window = ReadWindow();
  EXPECT_EQ(PixelAt(window, 3, 3), "FF0000FF");
  EXPECT_EQ(PixelAt(window, 20, 3), "000000FF");
}

// Depth with stencil shares one packed 24/8 renderbuffer, while depth alone gets a 32-bit float
// format. The sample count is checked with "at least", since OpenGL may allocate more samples than
// requested.
TEST_F(qenRHIRenderTargetGLTest, DepthAndStencilRenderbuffers) {
  qenRefCountPtr<qenRHIRenderTarget> both = state().CreateRenderTarget(8, 8, RCLEAR_DEPTH | RCLEAR_STENCIL, 4);
  auto* glBoth = static_cast<qenRHIRenderTargetGL*>(both.Get());
  EXPECT_EQ(RenderbufferValue(glBoth->GetDepthRenderbuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT), GL_DEPTH24_STENCIL8);
  EXPECT_GE(RenderbufferValue(glBoth->GetDepthRenderbuffer(), GL_RENDERBUFFER_SAMPLES), 4);
  qenRefCountPtr<qenRHIRenderTarget> depth = state().CreateRenderTarget(8, 8, RCLEAR_DEPTH, 1);
  EXPECT_EQ(RenderbufferValue(static_cast<qenRHIRenderTargetGL*>(depth.Get())->GetDepthRenderbuffer(),
                              GL_RENDERBUFFER_INTERNAL_FORMAT),
            GL_DEPTH_COMPONENT32F);
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  // A request above the device's limit is lowered to that limit, and Samples reports the lowered
  // count.
  qenRefCountPtr<qenRHIRenderTarget> many = state().CreateRenderTarget(8, 8, RCLEAR_DEPTH, maxSamples * 4);
  EXPECT_EQ(many->Samples(), maxSamples);
}

TEST_F(qenRHIRenderTargetGLTest, BindingSelectsTheMaskedAttachmentsOnce) {
  qenRefCountPtr<qenRHIRenderTarget> target = state().CreateRenderTarget(8, 8, 0, 1);
  std::vector<qenRefCountPtr<qenRHI2DTexture>> textures;
  for (int i = 0; i < 3; i++) {
    textures.emplace_back(
        state().Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, RTA_RENDERTARGET, 8, 8, 1, 1, 1));
    target->AttachColorTexture(i, textures.back().Get(), 0, 0, 0);
  }
  state().m_glCalls = 0;
  // Mask 5 is binary 101, so slots 0 and 2 are chosen. They are packed into consecutive draw
  // buffers: buffer 1 receives attachment 2, not attachment 1.
  state().BindRenderTarget(target.Get(), 5);
  GLint buffer0 = 0, buffer1 = 0;
  glGetIntegerv(GL_DRAW_BUFFER0, &buffer0);
  glGetIntegerv(GL_DRAW_BUFFER1, &buffer1);
  EXPECT_EQ(buffer0, GL_COLOR_ATTACHMENT0);
  EXPECT_EQ(buffer1, GL_COLOR_ATTACHMENT2);
  state().BindRenderTarget(target.Get(), 5);
  // The count covers both binds: the first costs one counted call, and repeating it with the same
  // target and mask costs none.
  EXPECT_EQ(state().m_glCalls, 1u);
  state().UnbindRenderTarget();
  EXPECT_EQ(state().GetCurrentFramebuffer(), 0u);

  // A mask of empty slots leaves the window bound.
  state().BindRenderTarget(target.Get(), 8);
  EXPECT_EQ(state().GetCurrentFramebuffer(), 0u);

  // A mip level past the texture's is refused.
  qenTest::AssertionCapture capture;
  // The texture was created with a single mip level, so level 1 does not exist. The capture takes
  // the assertion, and the slot stays empty.
  target->AttachColorTexture(3, textures[0].Get(), 0, 1, 0);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(target->GetColorAttachment(3), nullptr);
}

TEST_F(qenRHIRenderTargetGLTest, AnIncompleteTargetIsReported) {
  qenRefCountPtr<qenRHIRenderTarget> target = state().CreateRenderTarget(8, 8, 0, 1);
  // A depth-format texture has no storage until copied into: not a colour attachment.
  qenRefCountPtr<qenRHI2DTexture> depth =
      state().Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_D32F, 0, 8, 8, 1, 1, 1);
  target->AttachColorTexture(0, depth.Get(), 0, 0, 0);
  EXPECT_FALSE(static_cast<qenRHIRenderTargetGL*>(target.Get())->IsComplete());
  EXPECT_EQ(CountPrinted("qenRHIRenderTargetGL::CheckStatus: bad attachment\n"), 1);
}

TEST_F(qenRHIRenderTargetGLTest, QueriesCountAndTime) {
  qenRefCountPtr<qenRHITimerQuery> timer = state().CreateTimerQuery();
  EXPECT_EQ(timer->GetElapsedMS(), 0.0);
  EXPECT_FALSE(timer->IsPending());
  qenRefCountPtr<qenRHIOcclusionQuery> query = state().CreateOcclusionQuery();
  ASSERT_TRUE(query->IsSupported());
  // An arbitrary start value; the query was never begun, so there is no result to fetch.
  uint64_t samples = 99;
  EXPECT_FALSE(query->GetResult(samples, false));  // never issued

  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture =
      state().Create2DTexture(white, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 1, 1, 1, 1, 1);
  state().BindTexture(texture.Get());
  // The two queries may overlap because they use different OpenGL query targets; only one per
  // target can be active at a time.
  timer->BeginQuery();
  query->BeginQuery();
  const float color[4] = {1, 1, 1, 1};
  // From -1 to 0 on both axes covers half the width and half the height, hence kSize * kSize / 4
  // samples.
  DrawQuad(-1.0f, -1.0f, 0.0f, 0.0f, color);  // a quarter of the window
  query->EndQuery();
  timer->EndQuery();
  // Asked for right after EndQuery, so passing true has to make the call wait for the result.
  ASSERT_TRUE(query->GetResult(samples, true));
  EXPECT_EQ(samples, static_cast<uint64_t>(kSize * kSize / 4));
  // Makes the GPU complete the timed work, so the timer can no longer be pending.
  glFinish();
  EXPECT_FALSE(timer->IsPending());
  EXPECT_GE(timer->GetElapsedMS(), 0.0);
}

}  // namespace
