/*
 * Checks how the Direct3D 11 back end creates, binds, clears, reads, copies and presents render
 * targets. The fixture starts the back end, and MakeTarget supplies a colour texture attached to a
 * target. The tests then act through state() and judge the outcome in two ways: by texels read
 * back as bytes, and by the device calls and errors that qenD3D11Stand has recorded. That call log
 * accumulates, so a test clears it just before the step whose calls it wants to compare exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "engine/platform/sdl/VideoSDL.h"
#include "tests/rhi/d3d11/D3D11TestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenD3D11Test;

namespace {

qenRHI2DTextureD3D11* As2D(qenRHITexture* texture) { return static_cast<qenRHI2DTextureD3D11*>(texture); }
qenRHIRenderTargetD3D11* AsTarget(qenRHIRenderTarget* target) {
  return static_cast<qenRHIRenderTargetD3D11*>(target);
}

// Each byte becomes two digits and a space, and the last space is cut, so byte n starts at
// character 3n. The tests slice by that rule: substr(0, 11) is the first four-byte texel, and
// substr(36) starts at byte 12.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char part[4];
  for (uint8_t byte : bytes) {
    // Two digits, a space and the terminator fill the four characters of the buffer exactly.
    std::snprintf(part, sizeof(part), "%02X ", byte);
    text += part;
  }
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

class D3D11TargetTest : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    Start();
  }
  // A colour texture of the size, attached as 0 of a new target with the given flags.
  void MakeTarget(int32_t width, int32_t height, uint32_t flags, int32_t samples = 1) {
    // The sample count goes to the texture and to the target alike, because Direct3D wants the
    // views bound together to agree on it. A second call in one test replaces both references.
    m_colour = state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, RTA_RENDERTARGET, width, height, samples, 1, 1);
    m_target = state().CreateRenderTarget(width, height, flags, samples);
    m_target->AttachColorTexture(0, m_colour.Get(), 0, 0, 0);
  }

  qenRefCountPtr<qenRHITexture> m_colour;
  qenRefCountPtr<qenRHIRenderTarget> m_target;
};

}  // namespace

TEST_F(D3D11TargetTest, AColourClearReadsBackAsBytes) {
  MakeTarget(2, 2, RCLEAR_COLOR);
  EXPECT_EQ(AsTarget(m_target.Get())->m_pDepthStencilView, nullptr) << "colour only: no depth buffer";
  // The last argument is a mask of attachments in which bit i selects attachment i, so 1 means
  // attachment 0 alone.
  state().BindAndClearRenderTarget(m_target.Get(), 1.0f, 0.0f, 0.0f, 1.0f, 1);
  std::vector<uint8_t> out(16);
  void* destination = out.data();
  m_colour->ReadTexels(&destination);
  EXPECT_EQ(Hex(out), "FF 00 00 FF FF 00 00 FF FF 00 00 FF FF 00 00 FF");
  // A depth clear on a target without depth does nothing.
  qenD3D11Stand::ClearCallLog();
  state().Clear(RCLEAR_DEPTH);
  EXPECT_TRUE(qenD3D11Stand::CallLog().empty());
  EXPECT_TRUE(qenD3D11Stand::Errors().empty());
}

TEST_F(D3D11TargetTest, DepthAndStencilClearsReachTheDepthBuffer) {
  MakeTarget(4, 4, RCLEAR_COLOR | RCLEAR_DEPTH);
  qenRHIRenderTargetD3D11* target = AsTarget(m_target.Get());
  ASSERT_NE(target->m_pDepthTexture, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  target->m_pDepthTexture->GetDesc(&desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_D32_FLOAT);
  EXPECT_EQ(desc.BindFlags, D3D11_BIND_DEPTH_STENCIL);
  state().BindRenderTarget(m_target.Get(), 1);
  state().SetClearDepth(0.5f);
  state().Clear(RCLEAR_DEPTH);
  // Cutting at the first comma drops the printed view, which varies between runs. What remains is
  // the clear flags, the depth and the stencil: 1 is D3D11_CLEAR_DEPTH, so the stencil part is not
  // asked for.
  EXPECT_EQ(LastArgs("ClearDepthStencilView").substr(LastArgs("ClearDepthStencilView").find(',')), ", 1, 0.5, 0");
  const std::vector<uint8_t> bytes = qenD3D11Stand::SubresourceBytes(target->m_pDepthTexture, 0);
  float depth = 0.0f;
  // Rows lie 256 bytes apart in the stored depth buffer and a texel takes 4 bytes, so 256 * 3 + 12
  // = 780 is column 3 of row 3. Checking the last texel of the 4 x 4 buffer shows that the clear
  // went all the way through.
  std::memcpy(&depth, bytes.data() + 256 * 3 + 12, 4);
  EXPECT_FLOAT_EQ(depth, 0.5f);

  // Stencil asks for a D24S8 buffer; 16 samples become 8.
  qenRefCountPtr<qenRHIRenderTarget> stencil(state().CreateRenderTarget(4, 4, RCLEAR_DEPTH | RCLEAR_STENCIL, 16));
  ASSERT_NE(AsTarget(stencil.Get())->m_pDepthTexture, nullptr);
  AsTarget(stencil.Get())->m_pDepthTexture->GetDesc(&desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
  EXPECT_EQ(desc.SampleDesc.Count, 8u);
  EXPECT_EQ(stencil->Samples(), 8);
  // Two targets were made by this test, so the third was there before it, from start-up.
  EXPECT_EQ(D3D11Stat(D3D11_STAT_RENDER_TARGETS).Get(), 3);
}

TEST_F(D3D11TargetTest, BindingPacksTheViewsAndSkipsRepeats) {
  MakeTarget(4, 4, RCLEAR_COLOR | RCLEAR_DEPTH);
  qenD3D11Stand::ClearCallLog();
  // The mask asks for all four attachments although only number 0 has a texture. Empty ones are
  // passed over, so the view count handed to the device is 1.
  state().BindRenderTarget(m_target.Get(), 0x0F);
  ASSERT_EQ(qenD3D11Stand::CountCalls("OMSetRenderTargets"), 1);
  EXPECT_EQ(LastArgs("OMSetRenderTargets").substr(0, 3), "1, ") << "one view packed";
  EXPECT_NE(LastArgs("OMSetRenderTargets").find(", #"), std::string::npos);
  state().BindRenderTarget(m_target.Get(), 0x0F);
  EXPECT_EQ(qenD3D11Stand::CountCalls("OMSetRenderTargets"), 1) << "same target, same flags";
  {
    qenTest::AssertionCapture asserts;
    // Mask 0x02 selects only attachment 1, which is empty, so no view is left to bind. The
    // assertion fires before any device call, which is why the count below is still 1.
    state().BindRenderTarget(m_target.Get(), 0x02);
    EXPECT_EQ(asserts.Conditions(), (std::vector<std::string>{"nAttachments != 0"}));
  }
  EXPECT_EQ(qenD3D11Stand::CountCalls("OMSetRenderTargets"), 1);
  EXPECT_EQ(state().m_pBoundTarget.Get(), m_target.Get()) << "the previous binding stays";

  // The back buffer binds every time.
  state().UnbindRenderTarget();
  state().UnbindRenderTarget();
  EXPECT_EQ(qenD3D11Stand::CountCalls("OMSetRenderTargets"), 3);
}

TEST_F(D3D11TargetTest, ADetachedTextureIsNeitherBoundNorCleared) {
  MakeTarget(2, 2, RCLEAR_COLOR);
  qenRefCountPtr<qenRHITexture> second(state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, RTA_RENDERTARGET, 2, 2, 1, 1, 1));
  m_target->AttachColorTexture(1, second.Get(), 0, 0, 0);
  m_target->DetachColorTexture(0);
  EXPECT_FALSE(AsTarget(m_target.Get())->m_pRenderTargetViews[0]);
  // Both attachments are asked for, but number 0 was detached, so only the view of number 1 is
  // packed and the count is 1.
  state().BindRenderTarget(m_target.Get(), 0x03);
  EXPECT_EQ(LastArgs("OMSetRenderTargets").substr(0, 3), "1, ");
  state().SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  // The filler differs from zero, so the zeros expected below must come from the read itself and
  // show that the detached texture was left uncleared.
  std::vector<uint8_t> out(16, 0xCD);
  void* destination = out.data();
  m_colour->ReadTexels(&destination);
  EXPECT_EQ(Hex(out), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  second->ReadTexels(&destination);
  EXPECT_EQ(Hex(out).substr(0, 11), "00 FF 00 FF");

  // Indices outside 0-3 are refused, never used.
  qenRefCountPtr<qenRHIBuffer> pixels(state().CreatePixelBuffer(nullptr, 2, 2, PF_RGBA8));
  // None of these calls may touch the attachment arrays. Two of the messages are compared below;
  // the other calls only have to return.
  m_target->AttachColorTexture(4, second.Get(), 0, 0, 0);
  m_target->DetachColorTexture(-1);
  m_target->ReadPixels(7, pixels.Get());
  m_target->ReadAttachmentTexels(4, &destination);
  m_target->CopyAttachment(m_target.Get(), 5, 0);
  EXPECT_NE(PrintedText().find("qenRHIRenderTargetD3D11::AttachColorTexture: attachment 4 is not 0 to 3"),
            std::string::npos);
  EXPECT_NE(PrintedText().find("qenRHIRenderTargetD3D11::CopyAttachment: attachment 5 is not 0 to 3"),
            std::string::npos);
}

TEST_F(D3D11TargetTest, ReadsOfTargetsAndTheBackBufferGiveTheBottomRowFirst) {
  // The back buffer of a 2 x 2 window whose rows differ.
  ctx().Shutdown();
  // The window size is changed while the context is down, so that Init creates the back buffer at
  // 2 x 2. The state is initialised after the context, whose device it needs.
  m_app.SetWindow(2, 2);
  ctx().Init();
  state().Init();
  auto* backBuffer = As2D(state().m_pBackBufferTarget->GetColorAttachment(0));
  ASSERT_NE(backBuffer, nullptr);
  const uint8_t rows[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  // The row pitch is 8 bytes, two texels of four. The texture's top row holds 1s and 2s and its
  // bottom row 3s and 4s, so a read that starts at the bottom gives 3, 4, 1, 2.
  ctx().m_pImmediateContext->UpdateSubresource(backBuffer->m_pResource, 0, nullptr, rows, 8, 0);
  std::vector<uint8_t> out(16);
  void* destination = out.data();
  state().ReadPixels(&destination);
  EXPECT_EQ(Hex(out), "03 03 03 03 04 04 04 04 01 01 01 01 02 02 02 02");

  // The window shrank under a larger back buffer: no more than its own size is written.
  m_app.SetWindow(1, 1);
  std::vector<uint8_t> small(4);
  destination = small.data();
  state().ReadPixels(&destination);
  EXPECT_EQ(Hex(small), "03 03 03 03") << "the bottom row, cut to the window";
  m_app.SetWindow(2, 2);

  // A target's attachment reads bottom row first too; ReadPixels copies into the pixel
  // buffer at once and flushes.
  MakeTarget(2, 2, RCLEAR_COLOR);
  ctx().m_pImmediateContext->UpdateSubresource(As2D(m_colour.Get())->m_pResource, 0, nullptr, rows, 8, 0);
  std::fill(out.begin(), out.end(), 0);
  destination = out.data();
  m_target->ReadAttachmentTexels(0, &destination);
  EXPECT_EQ(Hex(out), "03 03 03 03 04 04 04 04 01 01 01 01 02 02 02 02");
  qenRefCountPtr<qenRHIBuffer> pixels(state().CreatePixelBuffer(nullptr, 2, 2, PF_RGBA8));
  qenD3D11Stand::ClearCallLog();
  m_target->ReadPixels(0, pixels.Get());
  // No Map appears here: the copy is only queued and sent off, and the processor touches the data
  // when the buffer is mapped below.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"CopyResource", "Flush"}));
  const uint8_t* mapped = static_cast<const uint8_t*>(pixels->Map(RBMM_READ, false, 0, 0));
  ASSERT_NE(mapped, nullptr);
  // The element size serves as the distance between rows here. The byte found there is 3, the
  // start of the texture's second row, so the pixel buffer keeps the top row first, unlike the
  // reads above.
  EXPECT_EQ(mapped[pixels->GetElementSize()], 3);
  pixels->Unmap();
  EXPECT_TRUE(qenD3D11Stand::Errors().empty());
}

TEST_F(D3D11TargetTest, CopiesFromTargetsResolveAndClipToTheSource) {
  // A multisampled source is resolved: the average of its samples.
  MakeTarget(2, 2, RCLEAR_COLOR, 4);
  state().BindAndClearRenderTarget(m_target.Get(), 1.0f, 0.0f, 0.0f, 1.0f, 1);
  qenRefCountPtr<qenRHITexture> copy(state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, 0, 2, 2, 1, 1, 1));
  // A plain Direct3D copy needs equal sample counts on both sides, so going from four samples to
  // one has to be a resolve.
  static_cast<qenRHI2DTexture*>(copy.Get())->CopyFromRenderTarget(m_target.Get(), 0, 0, 0);
  EXPECT_EQ(qenD3D11Stand::CountCalls("ResolveSubresource"), 1);
  std::vector<uint8_t> out(16);
  void* destination = out.data();
  copy->ReadTexels(&destination);
  EXPECT_EQ(Hex(out).substr(0, 11), "FF 00 00 FF");
  // Reading the multisampled texture itself resolves first.
  std::fill(out.begin(), out.end(), 0);
  m_colour->ReadTexels(&destination);
  EXPECT_EQ(Hex(out).substr(36), "FF 00 00 FF");

  // An offset copy whose box would pass the source's edge is clipped to it.
  qenRefCountPtr<qenRHITexture> plain(state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, RTA_RENDERTARGET, 4, 4, 1, 1, 1));
  qenRefCountPtr<qenRHIRenderTarget> source(state().CreateRenderTarget(4, 4, RCLEAR_COLOR, 1));
  source->AttachColorTexture(0, plain.Get(), 0, 0, 0);
  state().BindAndClearRenderTarget(source.Get(), 0.0f, 0.0f, 1.0f, 1.0f, 1);
  qenRefCountPtr<qenRHITexture> part(state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, 0, 3, 3, 1, 1, 1));
  // A 3 x 3 destination read from offset (2, 2) would need the box 2 to 5 on both axes. The source
  // ends at 4, so the box becomes 2 to 4 and only 2 x 2 texels are copied.
  static_cast<qenRHI2DTexture*>(part.Get())->CopyFromRenderTarget(source.Get(), 0, 2, 2);
  EXPECT_EQ(LastArgs("CopySubresourceRegion").substr(LastArgs("CopySubresourceRegion").find('{')), "{2, 2, 4, 4}");
  EXPECT_TRUE(qenD3D11Stand::Errors().empty()) << qenD3D11Stand::Errors().front();
  std::vector<uint8_t> texels(36);
  destination = texels.data();
  part->ReadTexels(&destination);
  // Rows of this texture are 12 bytes long. Bytes 12 to 15 are the first texel of the second row,
  // inside the copied 2 x 2 patch, and so blue. Bytes 8 to 11 are the third texel of the first
  // row, outside the patch, and stay zero.
  EXPECT_EQ(Hex(std::vector<uint8_t>(texels.begin() + 12, texels.begin() + 16)), "00 00 FF FF");
  EXPECT_EQ(Hex(std::vector<uint8_t>(texels.begin() + 8, texels.begin() + 12)), "00 00 00 00");

  // CopyAttachment copies the source attachment into this target's one.
  MakeTarget(4, 4, RCLEAR_COLOR);
  m_target->CopyAttachment(source.Get(), 0, 0);
  std::vector<uint8_t> whole(64);
  destination = whole.data();
  m_colour->ReadTexels(&destination);
  // Bytes 60 to 63 are the last of the 16 texels, so the copy must have covered the whole
  // attachment.
  EXPECT_EQ(Hex(std::vector<uint8_t>(whole.begin() + 60, whole.end())), "00 00 FF FF");
}

TEST_F(D3D11TargetTest, PresentClampsVsyncAndRebindsTheBackBuffer) {
  struct row_t {
    const char* vsync;
    UINT interval;
    const char* after;
  };
  // The setting is clamped to 0 or 1 and the clamped value is written back to the variable: "5"
  // presents with interval 1 and then reads "1".
  const row_t rows[] = {{"-1", 0, "0"}, {"5", 1, "1"}, {"0", 0, "0"}, {"1", 1, "1"}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.vsync);
    cvarVideoVsync.Set(row.vsync);
    // Any value other than zero will do, so that the zeros checked after the swap prove a reset.
    D3D11Stat(D3D11_STAT_DRAW_CALLS).Set(7);
    D3D11Stat(D3D11_STAT_STATE_CHANGES).Set(7);
    const uint64_t frames = state().GetFrameCount();
    qenD3D11Stand::ClearCallLog();
    state().SwapBuffers();
    EXPECT_EQ(qenD3D11Stand::LastSwapChain().lastSyncInterval, row.interval);
    EXPECT_STREQ(cvarVideoVsync.GetString(), row.after);
    EXPECT_EQ(state().GetFrameCount(), frames + 1);
    EXPECT_EQ(D3D11Stat(D3D11_STAT_DRAW_CALLS).Get(), 0);
    EXPECT_EQ(D3D11Stat(D3D11_STAT_STATE_CHANGES).Get(), 0);
    // The order counts: the back buffer is bound again after Present, so that the next frame
    // starts with a target in place.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"Present", "OMSetRenderTargets"}));
  }
  // The variable outlives this test, so later ones would otherwise run with the last row's value.
  cvarVideoVsync.ResetToDefault();
}
