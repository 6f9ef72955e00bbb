// The Vulkan render state's start, staging, buffers, pixel and uniform buffers on
// lavapipe under Xvfb with validation.

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace {

using namespace qenVK;
using qenVKTest::VKDeviceTest;
using qenVKTest::WasPrinted;

using VKStateDeviceTest = VKDeviceTest;

// Reads a buffer's bytes back through a copy into a host buffer.
std::vector<uint8_t> ReadBack(qenVKDevice& device, VkBuffer source, uint32_t size) {
  // The staging entry is the destination of the copy and lies in memory the CPU can map.
  qenVKStagingBuffer::entry_t* staging =
      device.Staging()->AcquireStagingBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
  qenVKCommandBufferManager* manager = device.CommandBuffers();
  qenVKCommandBuffer* copy = manager->GetCopyCommandBuffer();
  const VkBufferCopy region{0, 0, size};
  vkCmdCopyBuffer(copy->Handle(), source, staging->cBuffer, 1, &region);
  // The bytes are read right after this, so the helper relies on the copy having finished when the
  // flush returns.
  manager->FlushCopyCommandBuffer();
  // Makes the GPU's writes visible to the CPU where the memory is not coherent; it belongs after
  // the copy and before the first read through Mapped().
  device.Staging()->InvalidateForRead(staging);
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(staging->Mapped()),
                             static_cast<const uint8_t*>(staging->Mapped()) + size);
  // Comes after the bytes have been copied out, because releasing clears the pointer and lets the
  // entry be reused.
  device.Staging()->ReleaseStagingBuffer(copy, staging);
  return bytes;
}

TEST_F(VKStateDeviceTest, InitWritesTheDefaults) {
  qenRHIStateVK& s = state();
  // These three calls set values that differ from the defaults, so the checks below show that Init
  // writes them again and does not merely leave them alone.
  s.SetBlend(true);
  s.SetCull(false);
  s.SetLineWidth(3.0f);
  s.Init();
  EXPECT_FALSE(s.m_bBlend);
  EXPECT_EQ(s.m_blendSrcColor, 4);
  EXPECT_EQ(s.m_blendDstColor, 5);
  EXPECT_EQ(s.m_blendSrcAlpha, 0);
  EXPECT_EQ(s.m_blendDstAlpha, 0);
  // The reference is compared as unsigned because its default has all 32 bits set.
  EXPECT_EQ(static_cast<uint32_t>(s.m_stencilRef), 0xFFFFFFFFu);
  EXPECT_EQ(s.m_stencilWriteMask, 255u);
  EXPECT_EQ(s.m_stencilMask, 255u);
  EXPECT_EQ(s.m_stencilFunc[0], 6);
  EXPECT_EQ(s.m_stencilOps[1][2], 1);
  EXPECT_TRUE(s.m_bCull);
  EXPECT_EQ(s.m_cullFace, 2);
  EXPECT_TRUE(s.m_bDepthMask);
  EXPECT_EQ(s.GetCurrentUnit(), 0) << "the units' reset comes last and selects unit 0";
  EXPECT_EQ(s.m_lineWidth, 1.0f);
  EXPECT_EQ(s.m_clearColor[3], 1.0f);
  // Masking first means that each bit of DIRTY_ALL must be set, while bits outside it are ignored.
  // After Init everything has to be sent again.
  EXPECT_EQ(s.m_dwDirtyBits & qenRHIStateVK::DIRTY_ALL, qenRHIStateVK::DIRTY_ALL);
  EXPECT_EQ(s.FrameNumber(), 0u);
  EXPECT_NE(s.m_cPipelineCache, VK_NULL_HANDLE);
  // The viewport and the scissor cover the window.
  EXPECT_EQ(s.GetViewport()[2], kSize);
  EXPECT_EQ(s.GetViewport()[3], kSize);
  EXPECT_EQ(s.m_vkScissor.extent.width, static_cast<uint32_t>(kSize));
  // The old pipeline cache waits in the deletion queue.
  bool bOldCache = false;
  // Init ran before in the fixture's start, so the cache it replaced is queued here and not
  // destroyed at once.
  for (const qenVKDeletionQueue::deletionItem_s& item : device().DeletionQueue()->Items()) {
    bOldCache = bOldCache || item.kind == qenVKDeletionQueue::KIND_PIPELINE_CACHE;
  }
  EXPECT_TRUE(bOldCache);
  // lavapipe draws wide lines: the width a pipeline gets stays within its range.
  s.SetLineWidth(1000.0f);
  EXPECT_LE(s.PipelineLineWidth(), device().Properties().limits.lineWidthRange[1]);
  s.Resize();
  // The printed line is the evidence that Resize went through the swap chain; the text must match
  // exactly, newline included.
  EXPECT_TRUE(WasPrinted("qenRHIStateVK::Resize: Re-creating swap chain...\n"));
  s.Finish();
}

TEST_F(VKStateDeviceTest, StaticAndDynamicBuffersHoldTheirBytes) {
  std::vector<uint16_t> indices(300);
  for (size_t i = 0; i < indices.size(); i++) {
    // The largest value is 299 * 7 = 2093, so both bytes of the 16-bit indices get used and a
    // wrong element size would show.
    indices[i] = static_cast<uint16_t>(i * 7);
  }
  qenRefCountPtr<qenRHIBuffer> index = state().CreateIndexBuffer(indices.data(), 300, 2, RBOU_STATIC);
  auto* vk = static_cast<qenVKBuffer*>(index.Get());
  EXPECT_EQ(vk->GetSize(), 600u);
  // A static buffer has a single copy; the dynamic one below has three, one for each frame in the
  // rotation.
  EXPECT_EQ(vk->NumSubBuffers(), 1);
  // Ready when creation returns: no flush of our own before reading.
  std::vector<uint8_t> bytes = ReadBack(device(), vk->Handle(), 600);
  EXPECT_EQ(std::memcmp(bytes.data(), indices.data(), 600), 0);
  {
    // Mapping a static buffer raises an assertion and returns null. The capture compares the text
    // of the condition, so rewording that assertion in the engine breaks this test.
    qenTest::AssertionCapture capture;
    EXPECT_EQ(index->Map(RBMM_WRITE, false, 0, 0), nullptr);
    EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"m_usageType != RBOU_STATIC"}));
  }

  const float vertices[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  qenRefCountPtr<qenRHIBuffer> vertex = state().CreateVertexBuffer(vertices, 4, 4, RBOU_DYNAMIC);
  auto* dynamic = static_cast<qenVKBuffer*>(vertex.Get());
  ASSERT_EQ(dynamic->NumSubBuffers(), 3);
  // The initial data must be in all three copies, because the rotation will hand out each of them
  // and a caller that does not write again still expects its vertices.
  for (int32_t i = 0; i < 3; i++) {
    bytes = ReadBack(device(), dynamic->SubBuffer(i).cBuffer, 16);
    EXPECT_EQ(std::memcmp(bytes.data(), vertices, 16), 0) << i;
  }
  // Buffers that outlive the back end lose their Vulkan side with it, once (the programs
  // go first, as at the engine's shutdown).
  qenRHIVulkan::Shaders().Shutdown();
  // Both buffers are still referenced here, so their destructors run after the device is gone and
  // must find nothing left to free.
  ctx().Shutdown();
  EXPECT_FALSE(index->IsAllocated());
  EXPECT_FALSE(vertex->IsAllocated());
}

TEST_F(VKStateDeviceTest, DynamicBuffersRotateOncePerFrameAndRefuseRangesPastTheirEnd) {
  qenRefCountPtr<qenRHIBuffer> buffer = state().CreateVertexBuffer(nullptr, 64, 1, RBOU_DYNAMIC);
  auto* vk = static_cast<qenVKBuffer*>(buffer.Get());
  std::vector<uint32_t> seen;
  // SwapBuffers comes first in the loop, so the first Map of each pass is the first of a new frame
  // and moves to the next copy. With three copies, pass 3 meets the copy of pass 0 again.
  for (int frame = 0; frame < 4; frame++) {
    state().SwapBuffers();
    uint8_t* first = static_cast<uint8_t*>(buffer->Map(RBMM_WRITE, false, 0, 0));
    buffer->Unmap();
    const uint32_t current = vk->CurrentSubBuffer();
    uint8_t* second = static_cast<uint8_t*>(buffer->Map(RBMM_WRITE, false, 0, 0));
    buffer->Unmap();
    // The second Map returns the same memory, so what was written earlier in the frame is kept.
    EXPECT_EQ(first, second) << "two maps in one frame";
    EXPECT_EQ(vk->CurrentSubBuffer(), current);
    seen.push_back(current);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_EQ(seen[3], seen[0]) << "the fourth frame is back at the first";

  // No frame ends from here on, so this pointer stays within the current copy and can be used to
  // inspect what the later maps did.
  uint8_t* whole = static_cast<uint8_t*>(buffer->Map(RBMM_WRITE, false, 0, 0));
  ASSERT_NE(whole, nullptr);
  std::memset(whole, 0xEE, 64);
  {
    qenTest::AssertionCapture capture;
    // The last two arguments are size and offset. 16 + 56 = 72 runs past the 64 bytes. Size 0
    // stands for the whole buffer, so it does not fit from offset 1 either, and a single byte at
    // offset 64 lies just past the end.
    EXPECT_EQ(buffer->Map(RBMM_WRITE, true, 16, 56), nullptr);
    EXPECT_EQ(buffer->Map(RBMM_WRITE, true, 0, 1), nullptr);
    EXPECT_EQ(buffer->Map(RBMM_WRITE, false, 1, 64), nullptr);
    EXPECT_EQ(capture.Count(), 3u);
  }
  // The second argument asks for the range to be zeroed. Two of the refused calls had it set, so
  // this loop shows that a refusal comes before any clearing.
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(whole[i], 0xEE) << i;
  }
  // 8 + 56 = 64 fits exactly. Bytes 56 to 63 are zeroed and byte 55 keeps its 0xEE, so the
  // clearing covers the mapped range and nothing before it.
  uint8_t* part = static_cast<uint8_t*>(buffer->Map(RBMM_WRITE, true, 8, 56));
  ASSERT_EQ(part, whole + 56);
  EXPECT_EQ(whole[55], 0xEE);
  EXPECT_EQ(whole[56], 0);
  EXPECT_EQ(whole[63], 0);
  buffer->Unmap();
}

TEST_F(VKStateDeviceTest, StagingReusesExactSizesAndExpiresAfterSixteenFrames) {
  qenVKStagingBuffer& staging = *device().Staging();
  qenVKCommandBufferManager* manager = device().CommandBuffers();
  // What start-up released (the back buffer's zeroed texels) has gone by now.
  staging.ProcessPending(true);
  ASSERT_EQ(staging.NumPending(), 0u);
  // A baseline, since start-up may already have left free entries.
  const uint32_t freeBefore = staging.NumFree();
  qenVKStagingBuffer::entry_t* a =
      staging.AcquireStagingBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
  qenVKStagingBuffer::entry_t* b =
      staging.AcquireStagingBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
  EXPECT_NE(a, b) << "two uploads in one frame";
  // Releasing sets the caller's pointer to null, so the address is kept here for the comparisons
  // below.
  qenVKStagingBuffer::entry_t* keepA = a;
  qenVKCommandBuffer* copy = manager->GetCopyCommandBuffer();
  // Both entries are tied to the copy command buffer, which has not been submitted yet; until it
  // has run they cannot be reused or expire.
  staging.ReleaseStagingBuffer(copy, a);
  staging.ReleaseStagingBuffer(copy, b);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(staging.NumPending(), 2u);
  // Not finished on the GPU: even a forced pass keeps them.
  for (int i = 0; i < 20; i++) {
    // Twenty frames is past the sixteen-frame limit, so age alone does not free an entry whose
    // command buffer has not finished. These frames also count towards the 35 checked further
    // down.
    state().SwapBuffers();
  }
  staging.ProcessPending(true);
  EXPECT_EQ(staging.NumPending(), 2u);
  manager->FlushCopyCommandBuffer();

  // Another size or usage is a new entry; the same ones reuse the first released.
  qenVKStagingBuffer::entry_t* other =
      staging.AcquireStagingBuffer(4096, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
  // The size and usage match a and b, which finished with the flush, so one of them is taken back
  // and the other stays pending.
  qenVKStagingBuffer::entry_t* again =
      staging.AcquireStagingBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
  EXPECT_NE(other, keepA);
  EXPECT_TRUE(again == keepA || staging.NumPending() == 1u);
  EXPECT_EQ(staging.NumPending(), 1u) << "a reused entry loses its pending record";
  qenVKCommandBuffer* copy2 = manager->GetCopyCommandBuffer();
  staging.ReleaseStagingBuffer(copy2, other);
  staging.ReleaseStagingBuffer(copy2, again);
  manager->FlushCopyCommandBuffer();

  // Released at frame F: still there at F + 15, gone at F + 16.
  const uint32_t pending = staging.NumPending();
  // The one left over from the first pair plus the two just released.
  EXPECT_EQ(pending, 3u);
  for (int i = 0; i < 15; i++) {
    state().SwapBuffers();
  }
  // Without force, age decides: the two new entries are 15 frames old and stay, while the leftover
  // is 20 + 15 = 35 frames old and goes.
  staging.ProcessPending(false);
  EXPECT_EQ(staging.NumPending(), 2u) << "the one released 35 frames ago went";
  // The sixteenth frame since the last release brings the remaining two to the limit.
  state().SwapBuffers();
  staging.ProcessPending(false);
  EXPECT_EQ(staging.NumPending(), 0u);
  // Expired entries do not add to the free count.
  EXPECT_EQ(staging.NumFree(), freeBefore);
  // The buffers went to the deletion queue; a forced pass destroys them.
  device().DeletionQueue()->Process(true);
}

TEST_F(VKStateDeviceTest, UniformBuffersKeepThreeCopiesAndAPoolOfGPUBuffers) {
  // The callback that would list the buffer's members adds none; the test works on raw bytes.
  const auto members = [](qenArray<uniformMember_t>&) {};
  qenSharedPtr<qenRHIUniformBuffer> first;
  state().CreateUniformBuffer(first, "RenderView", 64, RBOU_DYNAMIC, members);
  qenSharedPtr<qenRHIUniformBuffer> second;
  state().CreateUniformBuffer(second, "RenderView", 64, RBOU_DYNAMIC, members);
  // Asking again for a name that exists gives back the same object and not a second buffer.
  EXPECT_EQ(first.Get(), second.Get());
  auto* ub = static_cast<qenRHIUniformBufferVK*>(first.Get());
  EXPECT_EQ(ub->PoolSize(), 1u);

  // Zeroed copies, one per frame modulo 3.
  std::vector<uint8_t> zeros(64, 0);
  EXPECT_EQ(std::memcmp(ub->GetEmulatedBuffer(), zeros.data(), 64), 0);
  void* copies[3];
  for (void*& copy : copies) {
    state().SwapBuffers();
    copy = ub->GetEmulatedBuffer();
  }
  EXPECT_NE(copies[0], copies[1]);
  EXPECT_NE(copies[1], copies[2]);
  // The fourth swap is three frames after the first one recorded, so the same copy comes round
  // again.
  state().SwapBuffers();
  EXPECT_EQ(ub->GetEmulatedBuffer(), copies[0]);

  // Cleared so that the next check sees exactly the bits that Update sets.
  state().m_dwDirtyBits = 0;
  const uint32_t value = 0xA1B2C3D4u;
  // Offset 60 plus 4 bytes ends exactly at the size of 64.
  ub->Update(&value, 60, 4);
  EXPECT_EQ(state().m_dwDirtyBits, qenRHIStateVK::DIRTY_UNIFORMS);
  {
    qenTest::AssertionCapture capture;
    const uint8_t big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ub->Update(big, 60, 8);  // past the end: refused
    EXPECT_EQ(capture.Count(), 1u);
  }
  // The refused update would have ended at 68. It is dropped whole: even the four bytes that would
  // have fitted still hold the earlier value.
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(ub->GetEmulatedBuffer()) + 60, &value, 4), 0);

  // Three flushes use three pool buffers; the next frame reuses them from the first.
  VkBuffer used[3];
  for (VkBuffer& handle : used) {
    // Each flush copies the CPU side into the next buffer of the pool, which grows from 1 to 3
    // here. Reusing one buffer within a frame would change the values under draws already recorded
    // with it.
    ub->Flush();
    handle = ub->DescriptorInfo().buffer;
    EXPECT_EQ(ub->DescriptorInfo().range, 64u);
  }
  EXPECT_EQ(ub->PoolSize(), 3u);
  EXPECT_NE(ub->Current(), nullptr);
  // The third flush used the third buffer, so the updated value must have reached the GPU memory
  // at offset 60.
  std::vector<uint8_t> bytes = ReadBack(device(), used[2], 64);
  EXPECT_EQ(std::memcmp(bytes.data() + 60, &value, 4), 0);
  state().SwapBuffers();
  const qenVKBuffer* firstPool = nullptr;
  ub->Flush();
  firstPool = ub->Current();
  // The new frame starts again at the front of the pool, so its flushes find buffers waiting and
  // the pool does not grow.
  EXPECT_EQ(ub->PoolSize(), 3u);
  ub->Flush();
  EXPECT_NE(ub->Current(), firstPool);
  EXPECT_EQ(ub->PoolSize(), 3u);

  // "Global" buffers stay out of the named map.
  qenSharedPtr<qenRHIUniformBuffer> global = qenVKCreateGlobalUniformBuffer(32, nullptr);
  EXPECT_STREQ(global->GetStructName().c_str(), "Global");
  // Global buffers all carry the same name, so in the map a second one would be answered with the
  // first.
  EXPECT_EQ(state().UniformBufferMap().Find(qenStr("Global")), nullptr);
  // Drops the "RenderView" entry, so a later request for that name does not get this object.
  state().UniformBufferMap().Clear();
}

TEST_F(VKStateDeviceTest, PixelBuffersHoldACopyAndMapAfterItRan) {
  qenRefCountPtr<qenRHIBuffer> pixels = state().CreatePixelBuffer(nullptr, 4, 8, PF_RGBA8);
  auto* vk = static_cast<qenVKPixelBuffer*>(pixels.Get());
  ASSERT_TRUE(vk->IsAllocated());
  // 4 x 8 pixels of 4 bytes make 128 bytes.
  EXPECT_EQ(vk->GetSize(), 4u * 8u * 4u);
  // A copy recorded into the frame's command buffer: Map sees its bytes.
  qenVKCommandBuffer* active = device().CommandBuffers()->GetActiveCommandBuffer();
  // The four bytes of the fill word are equal, so the checks do not depend on byte order. The
  // command is only recorded here and has not run.
  vkCmdFillBuffer(active->Handle(), vk->Handle(), 0, vk->GetSize(), 0x5A5A5A5Au);
  // Tells the buffer which command buffer writes it. Map needs this to get that work finished
  // before it hands out the bytes, since the test submits nothing itself.
  vk->MarkWritten(active);
  const uint8_t* mapped = static_cast<const uint8_t*>(pixels->Map(RBMM_READ, false, 0, 0));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped[0], 0x5A);
  // Byte 127 is the last one, so the fill reached the whole buffer.
  EXPECT_EQ(mapped[127], 0x5A);
  pixels->Unmap();
}

}  // namespace

namespace {

// SPIR-V of a small GLSL stage, made by the system's compiler.
std::vector<uint32_t> CompileStage(const qenTest::TempDir& folder, const char* name, const std::string& source) {
  // The compiler picks the shader stage from the file's extension, so the name must end in .vert
  // or .frag.
  const std::string path = folder.Write(name, source);
  const qenTest::processResult_t result =
      qenTest::RunProcess({"/usr/bin/glslangValidator", "-V", "-o", path + ".spv", path});
  // ASSERT cannot be used in a function that returns a value. A failed compile is recorded here,
  // and the callers stop when the result is empty.
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string bytes = qenTest::ReadFileText(path + ".spv");
  // SPIR-V is a stream of 32-bit words. Copying the bytes into a vector of words gives the
  // alignment that pCode requires.
  std::vector<uint32_t> words(bytes.size() / 4);
  if (!words.empty()) {
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
  }
  return words;
}

TEST_F(VKStateDeviceTest, APipelineForARenderPassWithTwoColourAttachmentsIsValid) {
  qenTest::TempDir folder;
  const std::vector<uint32_t> vertexCode = CompileStage(
      folder, "quad.vert",
      "#version 450\nlayout(location = 0) in vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n");
  const std::vector<uint32_t> fragmentCode =
      CompileStage(folder, "quad.frag",
                   "#version 450\nlayout(location = 0) out vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
  ASSERT_FALSE(vertexCode.empty());
  ASSERT_FALSE(fragmentCode.empty());
  const VkDevice handle = device().Handle();
  VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  const std::vector<uint32_t>* code[2] = {&vertexCode, &fragmentCode};
  for (int i = 0; i < 2; i++) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants the size in bytes, hence the factor of 4.
    info.codeSize = code[i]->size() * 4;
    info.pCode = code[i]->data();
    ASSERT_EQ(vkCreateShaderModule(handle, &info, nullptr, &modules[i]), VK_SUCCESS);
  }
  // The shaders use no descriptors or push constants, so an empty layout is enough.
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreatePipelineLayout(handle, &layoutInfo, nullptr, &layout), VK_SUCCESS);

  // A pass with two colour attachments; the program writes only the first.
  VkAttachmentDescription attachments[2]{};
  VkAttachmentReference references[2]{};
  for (uint32_t i = 0; i < 2; i++) {
    attachments[i].format = VK_FORMAT_R8G8B8A8_UNORM;
    attachments[i].samples = VK_SAMPLE_COUNT_1_BIT;
    // The pass is used for creating a pipeline and is not begun, so load operations and initial
    // contents play no part.
    attachments[i].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[i].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[i].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[i].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[i].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    references[i] = {i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  }
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  // Vulkan requires a pipeline to carry as many colour blend attachments as its subpass has colour
  // attachments, even if the fragment shader writes fewer. That is the case tested here, and
  // target.colorCount below must agree with this 2.
  subpass.colorAttachmentCount = 2;
  subpass.pColorAttachments = references;
  VkRenderPassCreateInfo passInfo{};
  passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  passInfo.attachmentCount = 2;
  passInfo.pAttachments = attachments;
  passInfo.subpassCount = 1;
  passInfo.pSubpasses = &subpass;
  VkRenderPass pass = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateRenderPass(handle, &passInfo, nullptr, &pass), VK_SUCCESS);

  qenVKPipelineProgram_t program;
  program.numStages = 2;
  const VkShaderStageFlagBits stages[2] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT};
  for (int i = 0; i < 2; i++) {
    program.stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    program.stages[i].stage = stages[i];
    program.stages[i].module = modules[i];
    program.stages[i].pName = "main";
  }
  program.layout = layout;
  // The program reads location 0 alone. It keeps a pointer to this array, which therefore has to
  // live as long as the program is used.
  const int32_t inputs[1] = {0};
  program.inputLocations = inputs;
  program.numInputs = 1;
  qenVKPipelineTarget_t target;
  target.renderPass = pass;
  target.colorCount = 2;

  // Four vertices of 20 bytes: three floats of position (12) and two of texture coordinates (8).
  qenRefCountPtr<qenRHIBuffer> vertices = state().CreateVertexBuffer(nullptr, 4, 20, RBOU_DYNAMIC);
  qenRHIBuffer* buffer = vertices.Get();
  // Location 1 is not read by the vertex stage: it stays out of the pipeline.
  const rhiVertexAttribute_t layoutInfo2[2] = {{0, RVA_FLOAT3, 0, 0, 0, 0}, {1, RVA_FLOAT2, 12, 0, 0, 0}};
  const rhiVertexLayoutSet_t stream = {layoutInfo2, &buffer, 2};
  state().SetLineWidth(3.0f);
  // Taken as a baseline, since other pipelines may have been counted before.
  const int32_t before = Stat(STAT_PIPELINES).Get();
  VkPipeline pipeline = state().GetPipelineFor(program, target, &stream, 1);
  EXPECT_NE(pipeline, VK_NULL_HANDLE);
  EXPECT_EQ(Stat(STAT_PIPELINES).Get(), before + 1);
  state().SetViewport(1, 1, 8, 8);
  // The same inputs find the stored pipeline. The unchanged counter confirms that nothing new was
  // built for the other viewport.
  EXPECT_EQ(state().GetPipelineFor(program, target, &stream, 1), pipeline) << "the viewport is dynamic";
  EXPECT_EQ(Stat(STAT_PIPELINES).Get(), before + 1);

  // Resize queues every pipeline; the table starts over.
  state().Init();
  // Init alone empties the table and sets the counter to zero. The handle in pipeline is now only
  // waiting for destruction and must not be used again.
  EXPECT_EQ(qenRHIStateVK::PipelineCache().Count(), 0u);
  EXPECT_EQ(Stat(STAT_PIPELINES).Get(), 0);
  // The forced pass destroys the queued pipeline while the device is still up. The pass, layout
  // and modules were made by the test directly, outside the engine's bookkeeping, so the test
  // destroys them itself.
  device().DeletionQueue()->Process(true);
  vkDestroyRenderPass(handle, pass, nullptr);
  vkDestroyPipelineLayout(handle, layout, nullptr);
  vkDestroyShaderModule(handle, modules[0], nullptr);
  vkDestroyShaderModule(handle, modules[1], nullptr);
}

}  // namespace
