// The same pictures from every back end on a real device: one expectation per case, run
// on OpenGL and on Vulkan.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/rhi/FamilyDeviceSupport.h"

namespace {

using qenFamilyTest::FamilyDeviceTest;

class FamilyPixelTest : public FamilyDeviceTest {
 protected:
  static qenRefCountPtr<qenRHI2DTexture> Texture(const uint8_t* texels, int32_t w, int32_t h, int32_t usage = 0) {
    return state().Create2DTexture(texels, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, usage, w, h, 1, 1, 1);
  }
  void BindWhite() {
    static const uint8_t white[4] = {255, 255, 255, 255};
    m_white = Texture(white, 1, 1);
    state().SetTextureUnit(0);
    state().BindTexture(m_white.Get());
  }
  void TearDown() override {
    m_white = nullptr;
    FamilyDeviceTest::TearDown();
  }

  static constexpr float kRed[4] = {1, 0, 0, 1};
  static constexpr float kGreen[4] = {0, 1, 0, 1};
  static constexpr float kBlue[4] = {0, 0, 1, 1};
  static constexpr float kWhite[4] = {1, 1, 1, 1};
  qenRefCountPtr<qenRHI2DTexture> m_white;
};

TEST_P(FamilyPixelTest, AClearReadsBackBottomRowFirst) {
  state().SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  const std::vector<uint8_t> pixels = ReadWindow();
  EXPECT_EQ(PixelAt(pixels, 0, 0), "FF0000FF");
  EXPECT_EQ(PixelAt(pixels, kSize - 1, kSize - 1), "FF0000FF");
  // A scissor narrows draws, never the clear.
  state().SetScissor(true);
  state().SetScissorRect(0, 0, 4, 4);
  state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  state().SetScissor(false);
  EXPECT_EQ(PixelAt(ReadWindow(), kSize - 1, kSize - 1), "0000FFFF");
}

TEST_P(FamilyPixelTest, ATexturedQuadShowsItsFourTexelsInTheirQuadrants) {
  // 2 x 2 texels, bottom row first: red, green / blue, white, on the window's right half.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture = Texture(texels, 2, 2);
  state().SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  state().SetTextureUnit(0);
  state().BindTexture(texture.Get());
  DrawQuad(0.0f, -1.0f, 1.0f, 1.0f, kWhite);
  const std::vector<uint8_t> pixels = ReadWindow();
  const struct {
    int x, y;
    const char* hex;
  } rows[] = {{10, 10, "000000FF"}, {40, 10, "FF0000FF"}, {60, 10, "00FF00FF"},
              {40, 60, "0000FFFF"}, {60, 60, "FFFFFFFF"}, {33, 1, "FF0000FF"}};
  for (const auto& row : rows) {
    EXPECT_EQ(PixelAt(pixels, row.x, row.y), row.hex) << row.x << "," << row.y;
  }
}

TEST_P(FamilyPixelTest, DepthKeepsTheNearerAndStencilTheMarked) {
  state().SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  state().SetClearDepth(1.0f);
  state().Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
  BindWhite();
  state().SetDepthTest(true);
  state().SetDepthMask(1);
  state().SetDepthFunc(RCF_LESS);
  DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, kRed, 0.2f);
  DrawQuad(-1.0f, -1.0f, 0.0f, 1.0f, kGreen, 0.6f);  // behind the red: hidden
  DrawQuad(0.0f, -1.0f, 1.0f, 1.0f, kBlue, 0.0f);    // in front
  state().SetDepthTest(false);
  std::vector<uint8_t> pixels = ReadWindow();
  EXPECT_EQ(PixelAt(pixels, 10, 30), "FF0000FF");
  EXPECT_EQ(PixelAt(pixels, 50, 30), "0000FFFF");

  // Mark the lower half with colour writes off, then draw green only where marked.
  state().SetClearStencil(0);
  state().Clear(RCLEAR_STENCIL);
  state().SetStencilTest(true);
  state().SetStencilMask(255);
  state().SetColorMask(0);
  state().SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 1, 255, 1, 1, 0, 1, 1, 0);
  DrawQuad(-1.0f, -1.0f, 1.0f, 0.0f, kRed);
  state().SetColorMask(1);
  state().SetStencilMask(0);
  state().SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 255, 1, 1, 1, 1, 1, 1);
  DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, kGreen);
  state().SetStencilTest(false);
  state().SetStencilMask(255);
  pixels = ReadWindow();
  EXPECT_EQ(PixelAt(pixels, 10, 10), "00FF00FF");
  EXPECT_EQ(PixelAt(pixels, 50, 10), "00FF00FF");
  EXPECT_EQ(PixelAt(pixels, 10, 50), "FF0000FF");
  EXPECT_EQ(PixelAt(pixels, 50, 50), "0000FFFF");
}

TEST_P(FamilyPixelTest, RenderTargetsClearReadBackAndCopyTheirQuadrants) {
  // Quadrants drawn into a target, from its lower left: red, green / blue, white.
  qenRefCountPtr<qenRHI2DTexture> source = Texture(nullptr, 16, 16, RTA_RENDERTARGET);
  qenRefCountPtr<qenRHIRenderTarget> target = state().CreateRenderTarget(16, 16, RCLEAR_COLOR, 1);
  target->AttachColorTexture(0, source.Get(), 0, 0, 0);
  state().BindAndClearRenderTarget(target.Get(), 0.0f, 0.0f, 0.0f, 1.0f, 1);
  state().SetViewport(0, 0, 16, 16);
  BindWhite();
  DrawQuad(-1.0f, -1.0f, 0.0f, 0.0f, kRed);
  DrawQuad(0.0f, -1.0f, 1.0f, 0.0f, kGreen);
  DrawQuad(-1.0f, 0.0f, 0.0f, 1.0f, kBlue);
  DrawQuad(0.0f, 0.0f, 1.0f, 1.0f, kWhite);
  // Read back bottom row first.
  std::vector<uint8_t> pixels(16 * 16 * 4, 0);
  void* destination = pixels.data();
  target->ReadAttachmentTexels(0, &destination);
  EXPECT_EQ(PixelAt(pixels, 0, 0, 16), "FF0000FF");
  EXPECT_EQ(PixelAt(pixels, 15, 15, 16), "FFFFFFFF");
  state().UnbindRenderTarget();
  qenRefCountPtr<qenRHI2DTexture> quarter = Texture(nullptr, 8, 8);
  // (x, y) of a copy counts from the target's lower left.
  const struct {
    int x, y;
    const char* hex;
  } rows[] = {{0, 0, "FF0000FF"}, {8, 0, "00FF00FF"}, {0, 8, "0000FFFF"}, {8, 8, "FFFFFFFF"}};
  for (const auto& row : rows) {
    quarter->CopyFromRenderTarget(target.Get(), 0, row.x, row.y);
    const std::vector<uint8_t> texels = Read(quarter.Get());
    EXPECT_EQ(qenGLTest::Hex(&texels[0]), row.hex) << row.x << "," << row.y;
    EXPECT_EQ(qenGLTest::Hex(&texels[texels.size() - 4]), row.hex) << row.x << "," << row.y;
  }

  // A cleared target reads back whole; a copy from the window takes its clear colour.
  qenRefCountPtr<qenRHIRenderTarget> cleared = state().CreateRenderTarget(16, 8, RCLEAR_COLOR | RCLEAR_DEPTH, 1);
  qenRefCountPtr<qenRHI2DTexture> attachment = Texture(nullptr, 16, 8, RTA_RENDERTARGET);
  cleared->AttachColorTexture(0, attachment.Get(), 0, 0, 0);
  state().BindAndClearRenderTarget(cleared.Get(), 1.0f, 0.0f, 0.0f, 1.0f, 1);
  pixels.assign(16 * 8 * 4, 0);
  destination = pixels.data();
  cleared->ReadAttachmentTexels(0, &destination);
  EXPECT_EQ(PixelAt(pixels, 0, 0, 16), "FF0000FF");
  EXPECT_EQ(PixelAt(pixels, 15, 7, 16), "FF0000FF");
  state().UnbindRenderTarget();
  state().SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  quarter->CopyFromRenderTarget(nullptr, 0, 0, 0);
  EXPECT_EQ(qenGLTest::Hex(Read(quarter.Get()).data()), "00FF00FF");
}

TEST_P(FamilyPixelTest, AClearAfterADrawInTheOpenPassKeepsThePartsItDoesNotName) {
  // In a 16 x 16 target with colour, depth and stencil: the lower half drawn red at depth
  // z = 0 marking stencil 1, then, in the same pass, a clear of some parts to blue, far
  // depth and stencil 0. Probes drawn after it in that pass read the depth (a green quad
  // at z = 0.5 shows only where depth was cleared) and the stencil (a white quad shows only
  // where stencil 1 was kept); a strip at the left is left to show the colour.
  qenRefCountPtr<qenRHI2DTexture> texture = Texture(nullptr, 16, 16, RTA_RENDERTARGET);
  qenRefCountPtr<qenRHIRenderTarget> target =
      state().CreateRenderTarget(16, 16, RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL, 1);
  target->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  const struct {
    const char* name;
    uint32_t bits;
  } rows[] = {{"colour", RCLEAR_COLOR},
              {"depth", RCLEAR_DEPTH},
              {"stencil", RCLEAR_STENCIL},
              {"colour and depth", RCLEAR_COLOR | RCLEAR_DEPTH},
              {"depth and stencil", RCLEAR_DEPTH | RCLEAR_STENCIL},
              {"all", RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state().SetClearDepth(1.0f);
    state().SetClearStencil(0);
    state().BindAndClearRenderTarget(target.Get(), 0.0f, 0.0f, 0.0f, 1.0f, 1);
    state().SetViewport(0, 0, 16, 16);
    BindWhite();
    state().SetDepthTest(true);
    state().SetDepthMask(1);
    state().SetDepthFunc(RCF_LESS);
    state().SetStencilTest(true);
    state().SetStencilMask(255);
    state().SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 1, 255, 1, 1, 0, 1, 1, 0);
    DrawQuad(-1.0f, -1.0f, 1.0f, 0.0f, kRed, 0.0f);
    state().SetStencilTest(false);

    state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    state().SetClearDepth(1.0f);
    state().SetClearStencil(0);
    state().Clear(row.bits);
    if (IsVulkan()) {
      // The clear began the pass again, clearing by load what it named, loading the rest.
      const renderTargetInfo_s& key = static_cast<qenRHIRenderTargetVK*>(target.Get())->m_renderPassKey;
      const auto op = [](bool bCleared) { return bCleared ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD; };
      ASSERT_EQ(key.numAttachments, 2u);
      EXPECT_EQ(key.attachments[0].loadOp, op((row.bits & RCLEAR_COLOR) != 0));
      EXPECT_EQ(key.attachments[1].loadOp, op((row.bits & RCLEAR_DEPTH) != 0));
      EXPECT_EQ(key.attachments[1].stencilLoadOp, op((row.bits & RCLEAR_STENCIL) != 0));
    }

    state().SetDepthMask(0);
    DrawQuad(-0.5f, -1.0f, 0.0f, 1.0f, kGreen, 0.5f);  // columns 4..7
    state().SetDepthTest(false);
    state().SetStencilTest(true);
    state().SetStencilMask(0);
    state().SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 255, 1, 1, 1, 1, 1, 1);
    DrawQuad(0.5f, -1.0f, 1.0f, 1.0f, kWhite);  // columns 12..15
    state().SetStencilTest(false);
    state().SetStencilMask(255);
    state().SetDepthMask(1);

    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    void* destination = pixels.data();
    target->ReadAttachmentTexels(0, &destination);
    state().UnbindRenderTarget();
    const bool bColour = (row.bits & RCLEAR_COLOR) != 0;
    const bool bDepth = (row.bits & RCLEAR_DEPTH) != 0;
    const bool bStencil = (row.bits & RCLEAR_STENCIL) != 0;
    const char* lower = bColour ? "0000FFFF" : "FF0000FF";
    const char* upper = bColour ? "0000FFFF" : "000000FF";
    EXPECT_EQ(PixelAt(pixels, 1, 3, 16), lower);
    EXPECT_EQ(PixelAt(pixels, 1, 12, 16), upper);
    EXPECT_EQ(PixelAt(pixels, 6, 3, 16), bDepth ? "00FF00FF" : lower);
    EXPECT_EQ(PixelAt(pixels, 6, 12, 16), "00FF00FF");  // never drawn: far before and after
    EXPECT_EQ(PixelAt(pixels, 14, 3, 16), bStencil ? lower : "FFFFFFFF");
    EXPECT_EQ(PixelAt(pixels, 14, 12, 16), upper);  // never marked
  }
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyPixelTest, qenFamilyTest::Families(), qenFamilyTest::FamilyName);

}  // namespace
