// The recording null back end: the calls it records, the state cache, and resources
// whose bytes round-trip.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/base/Exception.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/support/QenTest.h"

namespace {

// The null state is one shared object that outlives a single test, so SetUp selects the null back
// end again before each test and takes a pointer to that object.
class qenRHINullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenRHI::UseNullAdapterForTests();
    state = &qenRHINull::State();
  }

  // Flattens each recorded call to name(args), so one comparison covers names, arguments and
  // order. A call named SetBlend with the argument text 1 becomes "SetBlend(1)".
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const rhiNullCall_t& call : qenRHINull::CallLog()) {
      calls.push_back(std::string(call.name.c_str()) + "(" + call.args.c_str() + ")");
    }
    return calls;
  }

  // Borrowed from the null back end; the fixture must not free it.
  qenRHIStateNull* state = nullptr;
};

// The three globals point straight at the null objects. The registry must not list a "null"
// family, or a lookup by family name could pick it.
TEST_F(qenRHINullTest, SelectedOutsideTheRegistry) {
  EXPECT_EQ(qenRHI::cCtx, &qenRHINull::Context());
  EXPECT_EQ(qenRHI::cState, &qenRHINull::State());
  EXPECT_EQ(qenRHI::cShaders, &qenRHINull::Shaders());
  EXPECT_TRUE(qenRHI::IsInitialised());
  for (const auto& node : qenRHIAdapterBase::GetAdaptorList()) {
    EXPECT_STRNE(node.value->GetFamilyName(), "null");
  }
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(qenRHI::cShaders->m_pDefaultShader, nullptr);
  EXPECT_STREQ(qenRHI::cShaders->m_pDefaultShader->GetName().c_str(), "_default");
  // Selecting the back end leaves an empty log, which lets a test compare the log without clearing
  // it first, as long as it creates nothing beforehand.
  EXPECT_TRUE(Calls().empty());
}

// A setter compares with the cached value and records a call just when the value changes. The
// fourteen calls below leave six log entries.
TEST_F(qenRHINullTest, UnchangedStateIsNotSentAgain) {
  state->SetBlend(true);
  state->SetBlend(true);
  // The 2 is stored and logged as 0, so the SetDepthMask(0) on the next line finds the cache
  // already at 0 and records nothing.
  state->SetDepthMask(2);  // only 1 writes
  state->SetDepthMask(0);
  // This also counts as 0, but here the following 1 is a real change, so both calls reach the log.
  state->SetColorMask(2);
  state->SetColorMask(1);
  state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ONE, RBF_ZERO);
  state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ONE, RBF_ZERO);
  // The first index past the valid units. The check at the end of the test shows that the current
  // unit stayed 0.
  state->SetTextureUnit(MAX_TEXTURE_UNITS);  // ignored
  state->SetTextureUnit(0);                  // already current
  state->SetScissorRect(1, 2, 3, 4);         // ignored while the scissor test is off
  state->SetViewport(0, 0, 640, 480);        // the back buffer's size after Init
  state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 0, 0xffffffffu, 1, 1, 1, 1, 1, 1);
  state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 0, 0xffffffffu, 1, 1, 1, 1, 1, 1);
  // Enumerators appear in the log as their numbers: RBF_SRC_ALPHA is 4 and RCF_ALWAYS is 6.
  // Reordering those enums changes these strings. The stencil mask is printed unsigned, hence
  // 4294967295.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetBlend(1)", "SetDepthMask(0)", "SetColorMask(0)",
                                               "SetColorMask(1)", "SetBlendFunc(4, 5, 1, 0)",
                                               "SetStencilFuncOp(6, 6, 0, 4294967295, 1, 1, 1, 1, 1, 1)"}))
      << qenRHINull::DescribeCallLog().c_str();
  EXPECT_FALSE(state->m_bDepthMask);
  EXPECT_EQ(state->GetCurrentUnit(), 0);
}

// The cache of bound textures is kept per unit, and the log names the unit with the texture's
// native handle. Binding the same texture twice on unit 0 gives one entry.
TEST_F(qenRHINullTest, TextureBindingOnUnits) {
  qenRefCountPtr<qenRHI2DTexture> a = state->Create2DTexture(nullptr, 0, 0, PF_RGBA8, 0, 4, 4, 1, 1, 1);
  qenRefCountPtr<qenRHI2DTexture> b = state->Create2DTexture(nullptr, 0, 0, PF_RGBA8, 0, 4, 4, 1, 1, 1);
  // Drops whatever creating the two textures recorded, so the comparison starts at the first bind.
  qenRHINull::ClearCallLog();
  state->BindTexture(a.Get());
  state->BindTexture(a.Get());
  state->SetTextureUnit(2);
  state->BindTexture(b.Get());
  // Unbinding looks at the current unit alone. Texture a is still bound on unit 0, so with unit 2
  // selected this changes nothing and is not logged.
  state->UnbindTexture(a.Get());  // not bound on unit 2
  state->UnbindTexture(b.Get());
  // Handles are handed out at run time, so the expected strings are built from the real values.
  const std::string ha = std::to_string(a->GetNativeHandle());
  const std::string hb = std::to_string(b->GetNativeHandle());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"BindTexture(0, " + ha + ")", "SetTextureUnit(2)",
                                               "BindTexture(2, " + hb + ")", "UnbindTexture(2)"}));

  // While the capture is alive, a failed engine assertion is collected as its condition text and
  // the test carries on. Binding null is refused this way; unbinding has its own call.
  qenTest::AssertionCapture capture;
  state->BindTexture(nullptr);
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"pTexture"}));
}

TEST_F(qenRHINullTest, ResourcesLinkIntoTheStateListsAndDieWithTheirLastReference) {
  // Taken as a baseline because the state is shared and its list may already hold textures.
  const int32_t before = state->m_textures.m_nCount;
  {
    // The inner scope holds the sole reference. A new texture is linked at the head of the list,
    // and it must unlink itself when it dies, or the list would keep a dangling pointer.
    qenRefCountPtr<qenRHITexture> texture = state->Create2DTexture(nullptr, 0, 0, PF_R8, 0, 2, 2, 0, 0, 0);
    EXPECT_EQ(state->m_textures.m_nCount, before + 1);
    EXPECT_EQ(state->m_textures.m_pHead, texture.Get());
    EXPECT_EQ(texture->Samples(), 1);  // below 1 counts as 1
    EXPECT_EQ(texture->Mips(), 1);
    EXPECT_EQ(texture->Layers(), 1);
    // The typed getters act as a checked cast: the matching one returns the object itself, the
    // others null.
    EXPECT_EQ(texture->Get2DTexture(), texture.Get());
    EXPECT_EQ(texture->Get1DTexture(), nullptr);
  }
  EXPECT_EQ(state->m_textures.m_nCount, before);
}

TEST_F(qenRHINullTest, BufferMapRoundTrip) {
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  // Six indices of 2 bytes make a buffer of 12 bytes.
  qenRefCountPtr<qenRHIBuffer> ib = state->CreateIndexBuffer(indices, 6, 2, RBOU_DYNAMIC);
  // Length and offset count bytes, not elements: 4 bytes from byte 4 are indices[2] and
  // indices[3], both 2.
  auto* mapped = static_cast<uint16_t*>(ib->Map(RBMM_READ, false, 4, 4));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped[0], 2);
  EXPECT_EQ(mapped[1], 2);
  mapped[0] = 7;
  ib->Unmap();
  // Reads the backing store without going through Map. Element 0 of the mapped range is element 2
  // of the buffer.
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(static_cast<qenRHIBufferNull*>(ib.Get())->Bytes())[2], 7);

  // Discard with length 0 zeroes the whole buffer.
  auto* whole = static_cast<uint16_t*>(ib->Map(RBMM_WRITE, true, 0, 0));
  ASSERT_NE(whole, nullptr);
  // The last element held 3 before, so a zero here shows that length 0 reached the end of the
  // buffer.
  EXPECT_EQ(whole[5], 0);
  ib->Unmap();

  qenTest::AssertionCapture capture;
  // 8 + 8 = 16 is more than the 12 bytes, so the result is null and one assertion is raised.
  EXPECT_EQ(ib->Map(RBMM_WRITE, false, 8, 8), nullptr);  // past the end
  // Three vertices of 4 bytes read 12 bytes, exactly the size of the indices array that serves as
  // their source.
  qenRefCountPtr<qenRHIBuffer> vb = state->CreateVertexBuffer(indices, 3, 4, RBOU_STATIC);
  EXPECT_EQ(vb->Map(RBMM_WRITE, false, 0, 0), nullptr);
  // The count is asserted first because the next line indexes the second condition.
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_EQ(capture.Conditions()[1], "m_usageType != RBOU_STATIC");
}

TEST_F(qenRHINullTest, TextureUploadAndReadBack) {
  // 4 x 2 RGBA8 with two mips; the level data lies mip after mip.
  std::vector<uint8_t> data(4 * 2 * 4 + 2 * 1 * 4);
  // Each byte holds its own offset, so a wrong value read back tells which offset it came from.
  for (size_t i = 0; i < data.size(); i++) {
    data[i] = static_cast<uint8_t>(i);
  }
  qenRefCountPtr<qenRHI2DTexture> texture =
      state->Create2DTexture(data.data(), RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, 4, 2, 1, 2, 1);
  // Room for mip 0 alone, 4 * 2 * 4 = 32 bytes. The source bytes 0 to 31 never equal 0xee, so a
  // byte that ReadTexels skipped would show.
  std::vector<uint8_t> out(32, 0xee);
  void* dest = out.data();
  texture->ReadTexels(&dest);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

  // A 2 x 1 rectangle at (1, 1) of mip 0, and a rectangle hanging over the edge.
  const uint8_t patch[8] = {200, 201, 202, 203, 204, 205, 206, 207};
  // A row is 16 bytes, so texel (1, 1) starts at 16 + 4 = 20 and the two texels fill bytes 20 to
  // 27.
  texture->Upload(patch, 1, 1, 2, 1, 0, 0);
  // Texel (3, 1) is bytes 28 to 31, the end of mip 0. The second texel would have x = 4 and is
  // dropped; it must not spill into mip 1, which starts at byte 32.
  texture->Upload(patch, 3, 1, 2, 1, 0, 0);  // only the first texel lands
  // Passes the same pointer variable again, so ReadTexels must leave dest where it was; an
  // advanced pointer would write past out.
  texture->ReadTexels(&dest);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 20, out.begin() + 28),
            (std::vector<uint8_t>{200, 201, 202, 203, 204, 205, 206, 207}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 28, out.end()), (std::vector<uint8_t>{200, 201, 202, 203}));
  // Byte 16 belongs to texel (0, 1), directly left of the patch.
  EXPECT_EQ(out[16], 16);  // untouched

  // Mip 1 keeps its own bytes.
  auto* null = static_cast<qenRHI2DTextureNull*>(texture.Get());
  uint32_t offset = 0;
  uint32_t size = 0;
  // Locate turns a mip and layer into a byte range of the storage. Mip 1 follows the 32 bytes of
  // mip 0 and takes 2 * 1 * 4 = 8 bytes.
  ASSERT_TRUE(null->m_storage.Locate(1, 0, offset, size));
  EXPECT_EQ(offset, 32u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(null->m_storage.m_bytes[offset], 32);
  // Two mips have the indices 0 and 1, so 2 is refused.
  EXPECT_FALSE(null->m_storage.Locate(2, 0, offset, size));

  // Blocks of a compressed format: an 8 x 8 DXT1 has 2 x 2 blocks of 8 bytes.
  qenRefCountPtr<qenRHI2DTexture> dxt = state->Create2DTexture(nullptr, 0, 0, PF_DXT1, 0, 8, 8, 1, 1, 1);
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Position and size are given in texels. (4, 4) is block (1, 1), index 1 * 2 + 1 = 3, so its 8
  // bytes land at offset 24.
  dxt->Upload(block, 4, 4, 4, 4, 0, 0);
  std::vector<uint8_t> blocks(32, 0xee);
  void* blocksDest = blocks.data();
  dxt->ReadTexels(&blocksDest);
  EXPECT_EQ(std::vector<uint8_t>(blocks.begin() + 24, blocks.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A texture created without data starts zeroed; a leftover 0xee would mean the block was never
  // read.
  EXPECT_EQ(blocks[0], 0);
}

TEST_F(qenRHINullTest, RenderTargetClearAndReadBack) {
  qenRefCountPtr<qenRHIRenderTarget> target = state->CreateRenderTarget(2, 2, RCLEAR_COLOR | RCLEAR_DEPTH, 1);
  qenRefCountPtr<qenRHI2DTexture> color = state->Create2DTexture(nullptr, 0, 0, PF_RGBA8, RTA_RENDERTARGET, 2, 2, 1, 1, 1);
  qenRefCountPtr<qenRHI2DTexture> copy = state->Create2DTexture(nullptr, 0, 0, PF_RGBA8, RTA_RENDERTARGET, 2, 2, 1, 1, 1);
  target->AttachColorTexture(0, color.Get(), 1, 0, 0);
  // One reference belongs to the local pointer and one to the attachment.
  EXPECT_EQ(color->GetRefCount(), 2);
  // No clear flags are passed here; they come from the target's creation. The logged "3" below is
  // RCLEAR_COLOR | RCLEAR_DEPTH.
  state->BindAndClearRenderTarget(target.Get(), 1.0f, 0.0f, 0.5f, 1.0f, 1);
  EXPECT_EQ(qenRHINull::CountCalls("Clear"), 1);
  EXPECT_STREQ(qenRHINull::CallLog().Last().args.c_str(), "3");

  std::vector<uint8_t> texels(16);
  void* dest = texels.data();
  target->ReadAttachmentTexels(0, &dest);
  // Channels are scaled by 255 and rounded: 0.5 * 255 = 127.5 is stored as 128. Comparing the
  // first and the last texel shows that the clear covered the whole surface.
  EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<uint8_t>{255, 0, 128, 255}));
  EXPECT_EQ(std::vector<uint8_t>(texels.begin() + 12, texels.end()), (std::vector<uint8_t>{255, 0, 128, 255}));

  // Copy the attachment into a second target's attachment.
  qenRefCountPtr<qenRHIRenderTarget> other = state->CreateRenderTarget(2, 2, RCLEAR_COLOR, 1);
  other->AttachColorTexture(0, copy.Get(), 1, 0, 0);
  other->CopyAttachment(target.Get(), 0, 0);
  std::vector<uint8_t> copied(16);
  void* copiedDest = copied.data();
  // Reads the texture itself rather than the target, which shows that the copy was written to the
  // attached texture's own bytes.
  copy->ReadTexels(&copiedDest);
  EXPECT_EQ(copied, texels);

  qenTest::AssertionCapture capture;
  // One index past the end and one below zero. Both break the same condition, so the same text is
  // expected twice.
  target->AttachColorTexture(RHI_MAX_COLORATTACHMENTS, color.Get(), 1, 0, 0);
  target->DetachColorTexture(-1);
  EXPECT_EQ(capture.Conditions(),
            (std::vector<std::string>(2, "attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS")));
  target->DetachColorTexture(0);
  EXPECT_EQ(color->GetRefCount(), 1);

  // Releasing the bound target leaves the back buffer bound, and clears stay safe.
  target.Release();
  EXPECT_EQ(state->GetBoundRenderTarget(), nullptr);
  // Nothing is compared after this clear; it just has to return although the target that was bound
  // is gone.
  state->Clear(RCLEAR_COLOR);
}

TEST_F(qenRHINullTest, BackBufferClearAndScreenshotReadBack) {
  state->SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  state->SetScissor(true);
  state->SetScissorRect(0, 0, 1, 1);  // a clear ignores the scissor rectangle
  state->Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
  // Starts on the last column, so the first pixel read is inside the back buffer and the second is
  // outside.
  state->SetViewport(state->BackBufferWidth() - 1, 0, 2, 1);  // hangs over the right edge
  std::vector<uint8_t> pixels(8, 0xee);
  void* dest = pixels.data();
  state->ReadPixels(&dest);
  // The inside pixel is green although it lies outside the 1 x 1 scissor rectangle. The outside
  // pixel is written as zeros, not left at 0xee.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 255, 0, 255, 0, 0, 0, 0}));

  // Compared relative to its earlier value, since the count need not start at zero.
  const uint64_t frame = state->GetFrameCount();
  state->SwapBuffers();
  EXPECT_EQ(state->GetFrameCount(), frame + 1);
}

TEST_F(qenRHINullTest, DrawsRecordWholeIndexBuffersAndCheckTheirArguments) {
  const uint32_t indices[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  qenRefCountPtr<qenRHIBuffer> ib = state->CreateIndexBuffer(indices, 9, 4, RBOU_STATIC);
  qenRefCountPtr<qenRHIBuffer> vb = state->CreateVertexBuffer(nullptr, 9, 12, RBOU_STATIC);
  const rhiVertexAttribute_t attributes[1] = {{0, RVA_FLOAT3, 0, 0, 0, 0}};
  qenRHIBuffer* vbPointer = vb.Get();
  // Built from the addresses of two locals, which therefore have to outlive the draws below.
  const rhiVertexLayoutSet_t layout{attributes, &vbPointer, 1};
  qenRHINull::ClearCallLog();
  state->DrawElements(RPT_TRIANGLES, &layout, 1, ib.Get(), 0, 0);
  state->DrawIndexedGeometry(RPT_LINES, vb.Get(), ib.Get(), attributes, 1, 4, 2);
  state->DrawInstancedIndexedGeometry(RPT_TRIANGLES, &layout, 1, ib.Get(), 5, 0, 0, 1);
  // The 9 is no argument of the draws but the element count of ib. DrawIndexedGeometry logs the 4
  // and 2 it was given, and the instanced draw logs its 5 instances before the 9.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DrawElements(0, 1, 9, 0)", "DrawIndexedGeometry(1, 1, 4, 2)",
                                               "DrawInstancedIndexedGeometry(0, 1, 5, 9, 0, 1)"}));

  // Bad arguments raise an assertion and the draw is not recorded, so the count below stays at the
  // one good DrawElements.
  qenTest::AssertionCapture capture;
  state->DrawElements(RPT_TRIANGLES, &layout, 1, nullptr, 0, 0);
  state->DrawElements(RPT_TRIANGLES, &layout, 0, ib.Get(), 0, 0);
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"pIndexBuffer", "nLayouts > 0"}));
  EXPECT_EQ(qenRHINull::CountCalls("DrawElements"), 1);
}

// Callback handed to CreateUniformBuffer, which has it fill in the block's member list. One 4 x 4
// matrix of 4-byte floats accounts for the 64 bytes asked for.
void ViewBlockMembers(qenArray<uniformMember_t>& members) {
  uniformMember_t& matrix = members.AppendNew();
  matrix.name = "uProjection";
  matrix.type = 3;
  matrix.alignment = 16;
  matrix.rows = 4;
  matrix.columns = 4;
  matrix.count = 1;
}

TEST_F(qenRHINullTest, UniformBuffers) {
  qenSharedPtr<qenRHIUniformBuffer> block;
  // The new block is stored in the pointer passed in, and the return value is a reference to that
  // same pointer, not a copy.
  qenSharedPtr<qenRHIUniformBuffer>& same = state->CreateUniformBuffer(block, "RenderView", 64, 1, ViewBlockMembers);
  EXPECT_EQ(&same, &block);
  ASSERT_TRUE(block.Get() != nullptr);
  EXPECT_STREQ(block->GetStructName().c_str(), "RenderView");
  ASSERT_EQ(block->GetMembers().Length(), 1u);
  EXPECT_STREQ(block->GetMembers()[0].name.c_str(), "uProjection");
  // What the state's list links is the inner buffer object, not the uniform buffer that wraps it.
  EXPECT_EQ(state->m_uniformBuffers.m_pHead, block->m_pBuffer.Get());

  const float values[2] = {1.5f, -2.0f};
  // The offset is in bytes, so byte 8 is float 2 of the shadow copy.
  block->Update(values, 8, sizeof(values));
  const float* shadow = static_cast<const float*>(block->GetShadowCopy());
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow[2], 1.5f);
  EXPECT_EQ(shadow[3], -2.0f);

  qenTest::AssertionCapture capture;
  // 60 + 8 = 68 is more than 64. The update is refused whole, not cut short: float 15 (bytes 60 to
  // 63) would have fitted and still reads 0.
  block->Update(values, 60, sizeof(values));  // would run past the block
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(shadow[15], 0.0f);
}

TEST_F(qenRHINullTest, ShaderManagerFindsProgramsByExactName) {
  qenRHIShaderManagerNull& shaders = qenRHINull::Shaders();
  // Loading a name a second time returns the same object. Names are case-sensitive, so
  // "progs/World" finds nothing.
  qenRHIShader* shader = shaders.LoadShader("progs/world");
  EXPECT_EQ(shaders.LoadShader("progs/world"), shader);
  EXPECT_EQ(shaders.FindShader("progs/World"), nullptr);
  EXPECT_EQ(FindResourceByName("progs/world", shaders.Bucket("progs/world")), shader);
  EXPECT_FALSE(shader->HasFailed());

  // Names the one program whose load is to fail. LoadShader still returns an object, and the
  // failure shows in HasFailed rather than as a null pointer.
  shaders.m_szFailingShader = "progs/broken";
  EXPECT_TRUE(shaders.LoadShader("progs/broken")->HasFailed());
  // The manager is shared, so the setting is undone here.
  shaders.m_szFailingShader = "";

  // Bind reports whether the shader was already bound: false the first time, true the second.
  EXPECT_FALSE(shader->Bind());
  EXPECT_TRUE(shader->Bind());
  shader->SetUniformFloat(qenStr("uTime"), 0.25f);
  EXPECT_STREQ(qenRHINull::CallLog().Last().args.c_str(), "uTime, 0.25");
  shaders.BindDefaultShader();
  EXPECT_STREQ(qenRHINull::CallLog().Last().args.c_str(), "_default");
}

TEST_F(qenRHINullTest, ContextFailureThrowsTheEngineException) {
  qenRHIContextNull& ctx = qenRHINull::Context();
  // A non-empty text makes Init throw a qenException carrying exactly that text, line feed
  // included.
  ctx.m_szFailInit = "Failed to create the device\n";
  try {
    ctx.Init();
    ADD_FAILURE() << "Init did not throw";
  } catch (const qenException& e) {
    EXPECT_STREQ(e.GetMessage(), "Failed to create the device\n");
  }
  // A failed Init leaves the context uninitialised, though SetUp had started it, and it can be
  // tried again once the cause is gone.
  EXPECT_FALSE(ctx.IsInitialised());
  ctx.m_szFailInit = "";
  ctx.Init();
  EXPECT_TRUE(ctx.IsInitialised());
}

}  // namespace
