/*
 * Checks the Vulkan swap chain, render targets and render pass cache, first through functions fed
 * hand-made values and then on a live device. The device tests share a fixture that makes color
 * textures and reads texels back as hex text. Their usual path is to bind or clear a target, read
 * its texels and compare a few of them, often beside the render pass key the bind left in the
 * target. Pass and framebuffer counts are compared with a reading taken earlier in the same test.
 * Cvars and the capabilities hook are global, so a test that sets one puts it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/sdl/VideoSDL.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace {

using namespace qenVKTest;

// ---------------------------------------------------------------------------------------
// Choices over recorded surface answers.

TEST(VKSwapChainChoices, VSyncPresentModeImageCountAndFormat) {
  // Pairs of requested and expected value: anything below 0 becomes 0 and anything above 1 becomes
  // 1.
  const int32_t vsync[][2] = {{-1, 0}, {0, 0}, {1, 1}, {2, 1}, {5, 1}};
  for (const auto& row : vsync) {
    EXPECT_EQ(qenVKSwapChain::ClampVSync(row[0]), row[1]) << row[0];
  }
  const VkPresentModeKHR all[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                  VK_PRESENT_MODE_MAILBOX_KHR};
  const VkPresentModeKHR fifoImmediate[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
  const VkPresentModeKHR fifo[] = {VK_PRESENT_MODE_FIFO_KHR};
  // With vsync on, FIFO wins although mailbox is offered too. With vsync off the order is mailbox,
  // immediate, then FIFO, which Vulkan requires a surface to support and which is therefore the
  // last resort.
  EXPECT_EQ(qenVKSwapChain::ChoosePresentMode(true, all, 3), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(qenVKSwapChain::ChoosePresentMode(false, all, 3), VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(qenVKSwapChain::ChoosePresentMode(false, fifoImmediate, 2), VK_PRESENT_MODE_IMMEDIATE_KHR);
  EXPECT_EQ(qenVKSwapChain::ChoosePresentMode(false, fifo, 1), VK_PRESENT_MODE_FIFO_KHR);

  // Rows are minimum, maximum and expected count. The choice is one more than the minimum, held to
  // the maximum: 3 of at most 8 gives 4, while 2 of at most 2 stays 2. A maximum of 0 means no
  // upper limit in Vulkan, so 2/0 gives 3 and is not clipped to 0.
  const uint32_t counts[][3] = {{2, 2, 2}, {2, 0, 3}, {3, 8, 4}, {1, 1, 1}};
  for (const auto& row : counts) {
    VkSurfaceCapabilitiesKHR capabilities{};
    capabilities.minImageCount = row[0];
    capabilities.maxImageCount = row[1];
    EXPECT_EQ(qenVKSwapChain::ChooseImageCount(capabilities), row[2]) << row[0] << "/" << row[1];
  }

  const VkSurfaceFormatKHR without[] = {{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  const VkSurfaceFormatKHR with[] = {{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                     {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                     {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT}};
  // The result is an index into the list, or -1 when no entry fits. The BGRA8 entry at index 1 is
  // taken for its sRGB nonlinear color space; index 2 has the same format in another color space.
  EXPECT_EQ(qenVKSwapChain::ChooseFormat(without, 1), -1);
  EXPECT_EQ(qenVKSwapChain::ChooseFormat(with, 3), 1);
  // Either way of copying out of the image is enough, a blit or a plain transfer. Being sampled is
  // not.
  EXPECT_TRUE(qenVKSwapChain::CanReadBack(VK_FORMAT_FEATURE_BLIT_SRC_BIT));
  EXPECT_TRUE(qenVKSwapChain::CanReadBack(VK_FORMAT_FEATURE_TRANSFER_SRC_BIT));
  EXPECT_FALSE(qenVKSwapChain::CanReadBack(VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT));
}

TEST(VKRenderPassKeys, FramebufferKeysLeaveLayersOutAndStalenessCountsUses) {
  frameBufferCacheInfo_s a;
  a.numAttachments = 2;
  // The handles are made-up numbers. The key only compares and hashes them, so no Vulkan object
  // has to exist.
  a.views[0] = reinterpret_cast<VkImageView>(uint64_t{0x10});
  a.views[1] = reinterpret_cast<VkImageView>(uint64_t{0x20});
  a.views[2] = reinterpret_cast<VkImageView>(uint64_t{0x30});  // past the count
  a.width = 8;
  a.height = 4;
  a.layers = 1;
  frameBufferCacheInfo_s b = a;
  // Two differences that must not matter: the layer count, and a view at index 2 when the key
  // counts 2 attachments. The hash has to ignore them as well, or equal keys would land in
  // different places.
  b.layers = 6;
  b.views[2] = VK_NULL_HANDLE;
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.Hash(), b.Hash());
  // A view inside the count does matter.
  b.views[1] = reinterpret_cast<VkImageView>(uint64_t{0x21});
  EXPECT_FALSE(a == b);
  // Starting again from a leaves the height as the only difference.
  b = a;
  b.height = 5;
  EXPECT_FALSE(a == b);

  // The first number is the current use count, the second the count at the last use. A gap of 10
  // (15 - 5) is still fresh and 11 (16 - 5) is stale. A current count below the last one is fresh
  // too, where a bare unsigned subtraction would wrap to a huge gap.
  EXPECT_FALSE(qenVKRenderPassCache::IsStale(15, 5));
  EXPECT_TRUE(qenVKRenderPassCache::IsStale(16, 5));
  EXPECT_FALSE(qenVKRenderPassCache::IsStale(3, 5));
}

// ---------------------------------------------------------------------------------------
// On lavapipe.

class VKRenderTargetDeviceTest : public VKDeviceTest {
 protected:
  static std::string Hex(const uint8_t* p) {
    // Eight hex digits and the terminator. Bytes are printed in memory order, so opaque red in
    // RGBA gives FF0000FF.
    char text[9];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
    return text;
  }
  static qenRHI2DTexture* ColorTexture(int32_t w, int32_t h, int32_t samples = 1) {
    // No texels are passed, so the content is undefined until a test clears or draws. The caller
    // takes the returned pointer into a qenRefCountPtr.
    return state().Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, RTA_RENDERTARGET, w, h, samples,
                                   1, 1);
  }
  static std::vector<uint8_t> Read(qenRHITexture* texture, size_t size) {
    // Filled with 0xCD so that texels the read leaves out show up as such and do not look like
    // black. ReadTexels is given no size, so the caller's size must cover the whole texture.
    std::vector<uint8_t> bytes(size, 0xCD);
    void* destination = bytes.data();
    texture->ReadTexels(&destination);
    return bytes;
  }
};

TEST_F(VKRenderTargetDeviceTest, AClearedBackBufferReadsBackAsRGBABottomRowFirst) {
  state().BindAndClearRenderTarget(state().BackBuffer(), 1.0f, 0.0f, 0.0f, 1.0f, 1);
  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  void* destination = pixels.data();
  state().ReadPixels(&destination);
  EXPECT_EQ(Hex(&pixels[0]), "FF0000FF");
  EXPECT_EQ(Hex(&pixels[pixels.size() - 4]), "FF0000FF");
  // The image itself is BGRA, so the red read above as FF0000FF shows that the read-back puts the
  // channels in RGBA order. Raw bytes would have been 0000FFFF.
  EXPECT_EQ(qenVKTextureOf(state().BackBuffer()->GetColorAttachment(0))->Surface()->m_format,
            VK_FORMAT_B8G8R8A8_UNORM);

  // Rows: the top half of the image grey 0x40, the bottom half 0xC0, uploaded with no
  // render pass open.
  state().EndRenderPass();
  state().Flush();
  std::vector<uint8_t> image(kSize * kSize * 4);
  // Row 0 of the upload is the top of the image. The four bytes of a texel are equal, so channel
  // order plays no part and only the row order is tested.
  for (int y = 0; y < kSize; y++) {
    std::memset(&image[y * kSize * 4], y < kSize / 2 ? 0x40 : 0xC0, kSize * 4);
  }
  state().BackBuffer()->GetColorAttachment(0)->Get2DTexture()->Upload(image.data(), 0, 0, kSize, kSize, 0, 0);
  // The viewport selects what ReadPixels returns, and its y counts from the bottom. The buffer
  // below is sized for these kSize x kSize / 2 pixels.
  state().SetViewport(0, 0, kSize, kSize / 2);  // the bottom half
  std::vector<uint8_t> half(kSize * kSize / 2 * 4, 0);
  destination = half.data();
  state().ReadPixels(&destination);
  EXPECT_EQ(Hex(&half[0]), "C0C0C0C0");
  EXPECT_EQ(Hex(&half[half.size() - 4]), "C0C0C0C0");
  // The rows read are kSize / 2 - 1 and kSize / 2, either side of the border; at a size of 64 they
  // would be 31 and 32. An origin wrong by one row would give two equal pixels here.
  state().SetViewport(0, kSize / 2 - 1, 1, 2);  // two pixels across the middle, the lower first
  uint8_t two[8] = {};
  destination = two;
  state().ReadPixels(&destination);
  EXPECT_EQ(Hex(two), "C0C0C0C0");
  EXPECT_EQ(Hex(two + 4), "40404040");
}

TEST_F(VKRenderTargetDeviceTest, TargetsReadBackCopyAndShareTheirPasses) {
  // The depth flag makes the target create a depth texture of its own, which the key counts as a
  // second attachment below.
  qenRefCountPtr<qenRHIRenderTarget> target(state().CreateRenderTarget(16, 8, RCLEAR_DEPTH, 1));
  qenRefCountPtr<qenRHI2DTexture> texture(ColorTexture(16, 8));
  target->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  auto* vkTarget = static_cast<qenRHIRenderTargetVK*>(target.Get());
  ASSERT_NE(vkTarget->DepthTexture(), nullptr);
  EXPECT_EQ(vkTarget->DepthTexture()->GetPixelFormat(), PF_D32F);
  // This differs from the color given to the bind, so a green of 1.0 in the key can only come from
  // the bind's own arguments.
  state().SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  state().BindAndClearRenderTarget(target.Get(), 0.0f, 1.0f, 0.0f, 1.0f, 1);
  const renderTargetInfo_s& key = vkTarget->m_renderPassKey;
  EXPECT_EQ(key.attachments[0].loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
  EXPECT_EQ(key.clearValues[0].color.float32[1], 1.0f);
  EXPECT_EQ(key.numAttachments, 2u);
  EXPECT_EQ(key.clearValues[1].depthStencil.depth, 1.0f);
  EXPECT_EQ(key.clearValues[1].depthStencil.stencil, 0u);

  std::vector<uint8_t> texels(16 * 8 * 4, 0);
  void* destination = texels.data();
  // The target is still bound here: the read has to deliver the clear without an unbind before it.
  target->ReadAttachmentTexels(0, &destination);
  EXPECT_EQ(Hex(&texels[0]), "00FF00FF");
  EXPECT_EQ(Hex(&texels[texels.size() - 4]), "00FF00FF");

  qenRefCountPtr<qenRHIBuffer> pixels(state().CreatePixelBuffer(nullptr, 8, 16, PF_RGBA8));
  target->ReadPixels(0, pixels.Get());
  const uint8_t* mapped = static_cast<const uint8_t*>(pixels->Map(RBMM_READ, false, 0, 0));
  ASSERT_NE(mapped, nullptr);
  // Texel 100 of 128 starts at byte 400 of the buffer's 512. The whole target was cleared, so any
  // texel must be green.
  EXPECT_EQ(Hex(mapped + 4 * 100), "00FF00FF");
  pixels->Unmap();

  // The depth texture is copied for a depth-format destination: cleared to 1.0.
  qenRefCountPtr<qenRHI2DTexture> depth(
      state().Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_D32F, 0, 16, 8, 1, 1, 1));
  depth->CopyFromRenderTarget(target.Get(), 0, 0, 0);
  // PF_D32F takes 4 bytes per texel, so the byte count is the same as for RGBA8, and each group of
  // 4 bytes is copied out as a float.
  const std::vector<uint8_t> depthBytes = Read(depth.Get(), 16 * 8 * 4);
  float first = 0.0f;
  float last = 0.0f;
  std::memcpy(&first, &depthBytes[0], 4);
  std::memcpy(&last, &depthBytes[depthBytes.size() - 4], 4);
  EXPECT_EQ(first, 1.0f);
  EXPECT_EQ(last, 1.0f);

  // A second target with the same texture: the same render pass and framebuffer.
  const int32_t passes = qenVK::Stat(qenVK::STAT_RENDER_PASSES).Get();
  // Taken after the first target was bound. That one has depth, so the two color-only targets
  // below cannot share its pass or framebuffer and add exactly one of each between them.
  const int32_t framebuffers = qenVK::Stat(qenVK::STAT_FRAME_BUFFERS).Get();
  qenRefCountPtr<qenRHIRenderTarget> other(state().CreateRenderTarget(16, 8, 0, 1));
  other->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  qenRefCountPtr<qenRHIRenderTarget> again(state().CreateRenderTarget(16, 8, 0, 1));
  again->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  state().BindRenderTarget(other.Get(), 1);
  const auto* vkOther = static_cast<qenRHIRenderTargetVK*>(other.Get());
  // A plain first bind neither clears nor keeps what the texture held, so nothing may rely on the
  // old texels after it.
  EXPECT_EQ(vkOther->m_renderPassKey.attachments[0].loadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  state().BindRenderTarget(again.Get(), 1);
  EXPECT_EQ(static_cast<qenRHIRenderTargetVK*>(again.Get())->m_pRenderPass, vkOther->m_pRenderPass);
  EXPECT_EQ(qenVK::Stat(qenVK::STAT_RENDER_PASSES).Get(), passes + 1);
  EXPECT_EQ(qenVK::Stat(qenVK::STAT_FRAME_BUFFERS).Get(), framebuffers + 1);
  // The statistic and the cache count separately and must agree.
  EXPECT_EQ(static_cast<uint32_t>(qenVK::Stat(qenVK::STAT_FRAME_BUFFERS).Get()),
            qenVKRenderPasses().NumFramebuffers());

  // A texture that goes takes the framebuffers made with its view.
  {
    qenRefCountPtr<qenRHIRenderTarget> brief(state().CreateRenderTarget(4, 4, 0, 1));
    qenRefCountPtr<qenRHI2DTexture> briefTexture(ColorTexture(4, 4));
    brief->AttachColorTexture(0, briefTexture.Get(), 0, 0, 0);
    state().BindRenderTarget(brief.Get(), 1);
    // Binding another target first means that brief is no longer the bound one when the scope
    // releases it and its texture.
    state().BindRenderTarget(again.Get(), 1);
    // One framebuffer is shared by other and again, one belongs to brief. Binding again a second
    // time finds its own and adds none.
    EXPECT_EQ(qenVKRenderPasses().NumFramebuffers(), static_cast<uint32_t>(framebuffers + 2));
  }
  EXPECT_EQ(qenVKRenderPasses().NumFramebuffers(), static_cast<uint32_t>(framebuffers + 1));

  // Clear: stencil alone on a target without depth selects nothing; a low byte of 0 is nothing.
  const uint32_t clears = state().m_numClearsRecorded;
  state().Clear(RCLEAR_STENCIL);
  state().Clear(0x100);
  EXPECT_EQ(state().m_numClearsRecorded, clears);
  state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  // The target has a color attachment, so this clear selects something and is recorded once.
  state().Clear(RCLEAR_COLOR);
  EXPECT_EQ(state().m_numClearsRecorded, clears + 1);
  state().UnbindRenderTarget();
  // Unbinding falls back to the back buffer, not to no target, and leaves the texture in the
  // layout shaders sample from.
  EXPECT_EQ(state().BoundTarget(), state().BackBuffer());
  EXPECT_EQ(qenVKTextureOf(texture.Get())->Layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // Zeroed so that the green of the earlier read cannot be taken for a result.
  texels.assign(texels.size(), 0);
  destination = texels.data();
  again->ReadAttachmentTexels(0, &destination);
  // Texel 17 of a 16 wide image is row 1, column 1. It holds the blue of the recorded clear.
  EXPECT_EQ(Hex(&texels[4 * 17]), "0000FFFF");
}

TEST_F(VKRenderTargetDeviceTest, CopiesTakeTheRightQuadrant) {
  // Quadrants of the source image as stored (row 0 the top): red, green / blue, white.
  std::vector<uint8_t> image(16 * 16 * 4);
  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 16; x++) {
      const uint32_t colour = y < 8 ? (x < 8 ? 0xFF0000FFu : 0x00FF00FFu) : (x < 8 ? 0x0000FFFFu : 0xFFFFFFFFu);
      for (int c = 0; c < 4; c++) {
        // The highest byte goes first, which gives R, G, B, A in memory whatever the machine's
        // byte order. For green, 0x00FF00FF, c = 1 shifts by 16 and yields 0xFF.
        image[(y * 16 + x) * 4 + c] = static_cast<uint8_t>(colour >> (24 - 8 * c));
      }
    }
  }
  qenRefCountPtr<qenRHI2DTexture> source(state().Create2DTexture(image.data(), RTW_CLAMP_TO_EDGE, RTF_NEAREST,
                                                                 PF_RGBA8, RTA_RENDERTARGET, 16, 16, 1, 1, 1));
  qenRefCountPtr<qenRHIRenderTarget> target(state().CreateRenderTarget(16, 16, 0, 1));
  target->AttachColorTexture(0, source.Get(), 0, 0, 0);
  qenRefCountPtr<qenRHI2DTexture> quarter(
      state().Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, 8, 8, 1, 1, 1));
  // (x, y) counts from the bottom left: (8, 0) is the lower right, (0, 8) the upper left.
  // Read back bottom row first: the first texel is the lower left one.
  std::vector<uint8_t> attachment(image.size(), 0);
  void* destination = attachment.data();
  target->ReadAttachmentTexels(0, &destination);
  EXPECT_EQ(Hex(&attachment[0]), "0000FFFF");
  EXPECT_EQ(Hex(&attachment[attachment.size() - 4]), "00FF00FF");
  // A copy out of the bound target reopens its pass keeping what it holds.
  state().BindRenderTarget(target.Get(), 1);
  // This asks for the lower right quadrant while the target is bound. A copy cannot run inside a
  // render pass, so the pass has to be closed and opened again around it.
  quarter->CopyFromRenderTarget(target.Get(), 0, 8, 0);
  // Any other load operation would let the reopened pass discard the texels drawn before the copy.
  EXPECT_EQ(static_cast<qenRHIRenderTargetVK*>(target.Get())->m_renderPassKey.attachments[0].loadOp,
            VK_ATTACHMENT_LOAD_OP_LOAD);
  EXPECT_TRUE(device().CommandBuffers()->GetActiveCommandBuffer()->IsInsideRenderPass());
  state().UnbindRenderTarget();
  std::vector<uint8_t> texels = Read(quarter.Get(), 8 * 8 * 4);
  EXPECT_EQ(Hex(&texels[0]), "FFFFFFFF");
  EXPECT_EQ(Hex(&texels[texels.size() - 4]), "FFFFFFFF");
  quarter->CopyFromRenderTarget(target.Get(), 0, 0, 8);
  texels = Read(quarter.Get(), 8 * 8 * 4);
  EXPECT_EQ(Hex(&texels[0]), "FF0000FF");
  EXPECT_EQ(Hex(&texels[texels.size() - 4]), "FF0000FF");

  // Attachment to attachment, and a copy from the back buffer (BGRA) into RGBA texels.
  qenRefCountPtr<qenRHIRenderTarget> copyTarget(state().CreateRenderTarget(16, 16, 0, 1));
  qenRefCountPtr<qenRHI2DTexture> copyTexture(ColorTexture(16, 16));
  // Slot 1 is used and slot 0 left empty, so the copy from slot 0 to slot 1 shows that the source
  // and destination indices are kept apart.
  copyTarget->AttachColorTexture(1, copyTexture.Get(), 0, 0, 0);
  copyTarget->CopyAttachment(target.Get(), 0, 1);
  // Compared with the whole upload, top row first. ReadTexels thus returns rows as stored, while
  // ReadAttachmentTexels above starts with the bottom row.
  EXPECT_EQ(Read(copyTexture.Get(), image.size()), image);
  state().BindAndClearRenderTarget(state().BackBuffer(), 0.0f, 0.0f, 1.0f, 1.0f, 1);
  // A null source stands for the back buffer. Blue is 0000FFFF in RGBA but FF0000FF in the back
  // buffer's own order, so the copy must convert and not just move bytes.
  quarter->CopyFromRenderTarget(nullptr, 0, 0, 0);
  texels = Read(quarter.Get(), 8 * 8 * 4);
  EXPECT_EQ(Hex(&texels[0]), "0000FFFF");
}

TEST_F(VKRenderTargetDeviceTest, AMultisampledSlotAddsAOneSampleResolve) {
  qenRefCountPtr<qenRHIRenderTarget> target(state().CreateRenderTarget(8, 8, 0, 4));
  qenRefCountPtr<qenRHI2DTexture> texture(ColorTexture(8, 8, 4));
  // Everything below depends on the texture really having 4 samples.
  ASSERT_EQ(texture->Samples(), 4);
  target->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  state().BindAndClearRenderTarget(target.Get(), 1.0f, 1.0f, 0.0f, 1.0f, 1);
  const renderTargetInfo_s& key = static_cast<qenRHIRenderTargetVK*>(target.Get())->m_renderPassKey;
  // One color slot becomes two attachments: the multisampled image at index 0 and its resolve
  // image at index 1.
  ASSERT_EQ(key.numAttachments, 2u);
  EXPECT_EQ(key.bHasResolve, 1);
  EXPECT_EQ(key.samples, 4u);
  // The resolve attachment must match the first in everything but the sample count. The struct is
  // nine 4-byte fields without padding, so comparing bytes is exact.
  VkAttachmentDescription expected = key.attachments[0];
  expected.samples = VK_SAMPLE_COUNT_1_BIT;
  EXPECT_EQ(std::memcmp(&expected, &key.attachments[1], sizeof(expected)), 0);
  EXPECT_EQ(key.resolveReferences[0].attachment, 1u);
  // The read-back goes through the resolved image.
  state().UnbindRenderTarget();
  std::vector<uint8_t> texels(8 * 8 * 4, 0);
  void* destination = texels.data();
  target->ReadAttachmentTexels(0, &destination);
  EXPECT_EQ(Hex(&texels[4 * 9]), "FFFF00FF");
}

TEST_F(VKRenderTargetDeviceTest, FramesPresentThePoolSettlesAndUnusedFramebuffersGo) {
  qenVKSwapChain* swapChain = ctx().SwapChain();
  ASSERT_NE(swapChain, nullptr);
  ASSERT_TRUE(swapChain->IsCreated());
  // The chain may have presented before the test, so only the difference counts.
  const uint32_t presented = swapChain->Presented();
  const auto frame = [] {
    state().BeginFrameTiming();
    state().BindAndClearRenderTarget(state().BackBuffer(), 0.5f, 0.0f, 0.0f, 1.0f, 1);
    state().EndFrameTiming();
    state().SwapBuffers();
  };
  // Waiting for each frame, the pool's first buffer records every frame.
  cvarVKWaitOnCommandDuringPresentation.Set("1");
  frame();
  qenVKCommandBuffer* previous = device().CommandBuffers()->GetActiveCommandBuffer();
  frame();
  EXPECT_FALSE(previous->IsSubmitted()) << "the frame had finished when the swap returned";
  qenRefCountPtr<qenRHIRenderTarget> target(state().CreateRenderTarget(8, 8, 0, 1));
  qenRefCountPtr<qenRHI2DTexture> texture(ColorTexture(8, 8));
  target->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  // One bind creates the target's framebuffer and the unbind leaves it unused from here on.
  state().BindRenderTarget(target.Get(), 1);
  state().UnbindRenderTarget();
  const uint32_t framebuffers = qenVKRenderPasses().NumFramebuffers();
  const uint32_t pool = device().CommandBuffers()->GraphicsPool().Buffers().Length();
  // With the two frames above this makes 60.
  for (int i = 0; i < 58; i++) {
    frame();
  }
  cvarVKWaitOnCommandDuringPresentation.ResetToDefault();
  EXPECT_EQ(swapChain->Presented(), presented + 60);
  // The pool has not grown, and the idle framebuffer is still cached: being stale does not remove
  // it until a purge runs.
  EXPECT_EQ(device().CommandBuffers()->GraphicsPool().Buffers().Length(), pool);
  EXPECT_EQ(qenVKRenderPasses().NumFramebuffers(), framebuffers);
  // On a frame whose number is a multiple of 256, a hit of another framebuffer purges
  // the target's, unused for more than 10 uses of its command buffer.
  state().m_frameCount = 255;
  // 255 is no multiple of 256, so this hit purges nothing. With 512 the same bind does, and one
  // framebuffer goes.
  state().BindRenderTarget(state().BackBuffer(), 15);
  EXPECT_EQ(qenVKRenderPasses().NumFramebuffers(), framebuffers);
  state().m_frameCount = 512;
  state().BindRenderTarget(state().BackBuffer(), 15);
  EXPECT_EQ(qenVKRenderPasses().NumFramebuffers(), framebuffers - 1);
  EXPECT_EQ(static_cast<uint32_t>(qenVK::Stat(qenVK::STAT_FRAME_BUFFERS).Get()),
            qenVKRenderPasses().NumFramebuffers());
}

namespace {
// Imitates a window without size: as the capabilities hook it overwrites the extent the surface
// reported.
void ZeroExtent(VkSurfaceCapabilitiesKHR& capabilities) { capabilities.currentExtent = {0, 0}; }
}  // namespace

TEST_F(VKRenderTargetDeviceTest, RestoresAndReCreationsMakeOneSurfaceAtATime) {
  EXPECT_EQ(qenVKSwapChain::LiveSurfaces(), 1);
  const VkSwapchainKHR first = ctx().SwapChain()->Handle();
  state().OnWindowRestored();
  state().OnWindowMinimized();
  EXPECT_TRUE(WasPrinted("qenRHIStateVK::Resize: Re-creating swap chain...\n"));
  EXPECT_TRUE(WasPrinted("qenVKSwapChain::~qenVKSwapChain: Destroying resources...\n"));
  ASSERT_TRUE(ctx().SwapChain()->IsCreated());
  EXPECT_NE(ctx().SwapChain()->Handle(), VK_NULL_HANDLE);
  (void)first;
  // A surface left behind by any of these rounds would raise the count above 1.
  for (int i = 0; i < 10; i++) {
    state().Resize();
  }
  EXPECT_EQ(qenVKSwapChain::LiveSurfaces(), 1);

  // A window without size: no swap chain, frames go on, and the restore makes one.
  qenVKSwapChain::s_capabilitiesForTests = ZeroExtent;
  state().Resize();
  // The hook is static, so it is taken out at once: it covers this one resize and does not reach
  // the later ones or other tests.
  qenVKSwapChain::s_capabilitiesForTests = nullptr;
  EXPECT_TRUE(WasPrinted("qenVKSwapChain::qenVKSwapChain: Extents are invalid, no swap chain will be created...\n"));
  ASSERT_FALSE(ctx().SwapChain()->IsCreated());
  for (int i = 0; i < 3; i++) {
    state().BeginFrameTiming();
    state().BindAndClearRenderTarget(state().BackBuffer(), 1.0f, 0.0f, 0.0f, 1.0f, 1);
    state().EndFrameTiming();
    state().SwapBuffers();
  }
  // Swapping does not bring a chain back by itself, even with the hook gone.
  EXPECT_FALSE(ctx().SwapChain()->IsCreated());
  state().OnWindowRestored();
  // The chain is checked after a restore and a swap together, so the test does not fix which of
  // the two creates it.
  state().SwapBuffers();
  ASSERT_TRUE(ctx().SwapChain()->IsCreated());
  EXPECT_EQ(qenVKSwapChain::LiveSurfaces(), 1);
  // The count is asked of the new chain, so the base is read only once that chain exists.
  const uint32_t presented = ctx().SwapChain()->Presented();
  state().SwapBuffers();
  EXPECT_EQ(ctx().SwapChain()->Presented(), presented + 1);
}

TEST_F(VKRenderTargetDeviceTest, AResizedWindowGetsANewSwapChainAtTheNextSwap) {
  SDL_SetWindowSize(app()->GetWindow(), kSize + 32, kSize + 16);
  // The window system delivers the new size in its own time, so events are pumped and frames
  // swapped until the width follows, for ten rounds at most.
  for (int i = 0; i < 10 && ctx().SwapChain()->Width() != static_cast<uint32_t>(kSize + 32); i++) {
    SDL_PumpEvents();
    state().BeginFrameTiming();
    state().EndFrameTiming();
    state().SwapBuffers();
  }
  // The loop can also end by running out of rounds, so the width is checked again. The two sides
  // grow by different amounts, which would expose swapped dimensions.
  EXPECT_EQ(ctx().SwapChain()->Width(), static_cast<uint32_t>(kSize + 32));
  EXPECT_EQ(ctx().SwapChain()->Height(), static_cast<uint32_t>(kSize + 16));
  EXPECT_EQ(state().BackBuffer()->Width(), kSize + 32);
  EXPECT_EQ(qenVKSwapChain::LiveSurfaces(), 1);
}

TEST_F(VKRenderTargetDeviceTest, VSyncOutsideZeroAndOneIsStoredClamped) {
  cvarVideoVsync.Set("-1");
  state().Resize();
  // The clamped value is written back into the cvar, not just used for the chain.
  EXPECT_EQ(cvarVideoVsync.GetInt(), 0);
  cvarVideoVsync.Set("1");
  state().Resize();
  EXPECT_EQ(ctx().SwapChain()->PresentMode(), VK_PRESENT_MODE_FIFO_KHR);
  cvarVideoVsync.ResetToDefault();
}

}  // namespace
