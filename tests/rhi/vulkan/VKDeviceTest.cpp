// The Vulkan back end's start, device, command buffers and allocator on lavapipe under
// Xvfb, with the validation layer reporting into the back end's callback.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/JSON.h"
#include "engine/framework/Lexer.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/framework/base/Stats.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace {

using namespace qenVK;
using qenVKTest::Printed;
using qenVKTest::PrintedStartingWith;
using qenVKTest::VKDeviceTest;
using qenVKTest::VKWindowTest;
using qenVKTest::WasPrinted;

// The fixture has already run the start when this body begins, so the body makes no set-up call of
// its own and checks only what the start left behind: the global pointers, the printed lines, the
// window title, the layers, the extensions and the queues.
TEST_F(VKDeviceTest, StartsOnTheDeviceWithValidationAndMarksTheWindow) {
  EXPECT_TRUE(ctx().m_bInitialised);
  EXPECT_EQ(qenRHI::cCtx, &ctx());
  EXPECT_EQ(qenRHI::cState, &state());
  EXPECT_EQ(qenRHI::cShaders, &qenRHIVulkan::Shaders());
  EXPECT_TRUE(WasPrinted(std::string("Device Name: ") + device().Properties().deviceName + "\n"));
  EXPECT_EQ(PrintedStartingWith("Device Type: ").size(), 1u);
  EXPECT_TRUE(WasPrinted("Driver Version: " + std::string(ctx().m_szVersion.c_str()) + "\n"));
  EXPECT_TRUE(WasPrinted("Vendor: " + std::string(ctx().m_szVendor.c_str()) + "\n"));
  EXPECT_TRUE(WasPrinted("Vulkan Initialized\n"));
  const std::string title = SDL_GetWindowTitle(app()->GetWindow());
  // The suffix " (Vulkan)" is nine characters long. A shorter title must stop the test here,
  // because the unsigned size() - 9 below would wrap and substr would throw.
  ASSERT_GE(title.size(), 9u);
  EXPECT_EQ(title.substr(title.size() - 9), " (Vulkan)");

  // The layer is on and the callback installed, although lavapipe's device extension
  // list has no debug-report extension.
  ASSERT_EQ(ctx().InstanceLayers().Length(), 1u);
  EXPECT_STREQ(ctx().InstanceLayers()[0], "VK_LAYER_KHRONOS_validation");
  EXPECT_NE(ctx().DebugCallback(), VK_NULL_HANDLE);
  EXPECT_FALSE(device().SupportsDebugReport());
  const qenArray<const char*>& extensions = ctx().InstanceExtensions();
  // Guards the index Length() - 1 in the next check. The debug-report extension must be enabled on
  // the instance, or the callback checked above could not have been created.
  ASSERT_GE(extensions.Length(), 2u);
  EXPECT_STREQ(extensions[extensions.Length() - 1], "VK_EXT_debug_report");

  // Queues: lavapipe has one universal family.
  EXPECT_EQ(device().NumQueueCreations(), 1u);
  // With one queue created, graphics and transfer work share the same handle, and so copy buffers
  // come from the graphics pool instead of a pool of their own.
  EXPECT_EQ(device().GraphicsQueue(), device().TransferQueue());
  EXPECT_FALSE(device().CommandBuffers()->HasSeparateCopyPool());
  EXPECT_EQ(ctx().m_maxAnisotropy, device().Properties().limits.maxSamplerAnisotropy);
}

// Provokes one validation error and follows its text to three places: the printed log,
// qenVKLastKnownError and the message built for a fatal error.
TEST_F(VKDeviceTest, ValidationErrorsReachTheCallbackAndTheFatalText) {
  // An invalid call on purpose: a fence wait on a null fence array of one.
  VkFenceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  info.flags = 0x80;  // no such flag
  VkFence fence = VK_NULL_HANDLE;
  // The create info carries an undefined flag bit. The expected result comes from the layer, not
  // the driver: when a debug-report callback returns VK_TRUE, the layer drops the call and hands
  // back VK_ERROR_VALIDATION_FAILED_EXT.
  const VkResult result = vkCreateFence(device().Handle(), &info, nullptr, &fence);
  EXPECT_EQ(result, VK_ERROR_VALIDATION_FAILED_EXT);
  EXPECT_FALSE(PrintedStartingWith("VK Error: [Validation] Code: ").empty());
  EXPECT_FALSE(qenVKLastKnownError.IsEmpty());
  // Has to be built while qenVKLastKnownError still holds the validation message, so the string is
  // emptied only at the end of the test.
  const std::string fatal = qenVKFatalText("Error", result, "x.cpp", 1).c_str();
  EXPECT_NE(fatal.find("\nLast known error:\n"), std::string::npos);
  // The handle stays null when the layer drops the call. Should the call go through to the driver,
  // the fence exists and must be destroyed before the device is.
  if (fence != VK_NULL_HANDLE) {
    vkDestroyFence(device().Handle(), fence, nullptr);
  }
  // Expected here: the fixture's check for errors is for unexpected ones.
  Printed().clear();
  // The string is a global that outlives this test, so a message left in it would turn up in fatal
  // texts built by later tests.
  qenVKLastKnownError = "";
}

// Stops and restarts one and the same context object. Shutdown has to reset the handles and the
// flag that are read between the two calls, and the restart leaves the fixture's teardown a
// running context again.
TEST_F(VKDeviceTest, ShutdownDestroysInstanceAndCallbackAndAStartAfterItWorks) {
  // The programs go before the device they were made on, as at the engine's shutdown.
  qenRHIVulkan::Shaders().Shutdown();
  ctx().Shutdown();
  EXPECT_EQ(ctx().Instance(), VK_NULL_HANDLE);
  EXPECT_EQ(ctx().DebugCallback(), VK_NULL_HANDLE);
  EXPECT_EQ(ctx().Device(), nullptr);
  EXPECT_FALSE(ctx().m_bInitialised);
  ctx().Init();
  EXPECT_TRUE(ctx().m_bInitialised);
  EXPECT_NE(ctx().Instance(), VK_NULL_HANDLE);
  EXPECT_NE(ctx().DebugCallback(), VK_NULL_HANDLE);
}

// Watches how the manager recycles buffers. A flush waits for the GPU, so the buffer just
// submitted is free again at once and is handed out for the next frame; without the wait, a
// further buffer has to be taken from the pool.
TEST_F(VKDeviceTest, FinishedFramesKeepOneCommandBufferAndCountItsUses) {
  qenVKCommandBufferManager* manager = device().CommandBuffers();
  // The empty buffer of the device's start may still run when the first frame begins, and
  // the start's uploads (the back buffer's zeroed texels) take a copy buffer of this pool.
  state().Flush();
  // The count after one flush is the baseline for the frames below. It is bounded rather than
  // fixed, because how many buffers the start needed depends on how soon its own work finished.
  const uint32_t settled = manager->GraphicsPool().Buffers().Length();
  EXPECT_LE(settled, 3u);
  qenVKCommandBuffer* first = manager->GetActiveCommandBuffer();
  ASSERT_NE(first, nullptr);
  // StartedBeforePass is true for a buffer that is recording and has no render pass open, the
  // state in which a new frame is expected to begin.
  EXPECT_TRUE(first->StartedBeforePass());
  const uint64_t uses = first->UseCount();
  for (int frame = 0; frame < 5; frame++) {
    state().Flush();  // submits, waits, recycles and begins the next
    EXPECT_EQ(manager->GetActiveCommandBuffer(), first);
  }
  EXPECT_EQ(manager->GraphicsPool().Buffers().Length(), settled);
  // Each flush begins the same buffer once more, so five frames raise the count by exactly five.
  EXPECT_EQ(first->UseCount(), uses + 5);
  // The flush waited for its own submission, so nothing may still be counted as running, neither
  // by the manager nor in the statistic shown to the user.
  EXPECT_EQ(manager->InFlight(), 0u);
  EXPECT_EQ(Stat(STAT_COMMANDS_IN_FLIGHT).Get(), 0);

  // Two frames submitted without waiting: both in flight, a third buffer is made.
  for (int frame = 0; frame < 2; frame++) {
    qenVKCommandBuffer* active = manager->GetActiveCommandBuffer();
    // Vulkan accepts only ended buffers for submission, and NextCommandBuffer below expects the
    // old one to be on its way before it moves on to another.
    active->End();
    // Held back on the GPU by nothing, a buffer may finish at once: count what the walk saw.
    qenVKCommandBuffer::Submit(device().GraphicsQueue(), active, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    manager->NextCommandBuffer();
    // The two figures are compared with each other, not with 1 or 2, since the speed of the GPU
    // decides how many buffers are still running at this moment.
    EXPECT_EQ(static_cast<uint32_t>(Stat(STAT_COMMANDS_IN_FLIGHT).Get()), manager->InFlight());
  }
  // At worst both submitted buffers are still running and a third is being recorded. A larger pool
  // would mean that finished buffers are not taken again.
  EXPECT_LE(manager->GraphicsPool().Buffers().Length(), 3u);
  state().Flush();
}

// A render pass over one colour image, made with the raw calls.
struct renderPass_t {
  // The device and the allocator are borrowed from the qenVKDevice passed to Create. The handles
  // from image to framebuffer belong to this struct and are released by Destroy.
  VkDevice device = VK_NULL_HANDLE;
  VmaAllocator allocator = nullptr;
  VkImage image = VK_NULL_HANDLE;
  VmaAllocation allocation = nullptr;
  VkImageView view = VK_NULL_HANDLE;
  VkRenderPass pass = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;

  // Builds the objects in the order in which they depend on each other: image, view, pass,
  // framebuffer. A failed ASSERT_EQ returns from this method only, so the caller has to check
  // HasFatalFailure() before it uses the handles.
  void Create(qenVKDevice& d, uint32_t size) {
    device = d.Handle();
    allocator = d.Allocator();
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {size, size, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    VmaAllocationCreateInfo allocationInfo{};
    allocationInfo.usage = VMA_MEMORY_USAGE_GPU_ONLY;
    ASSERT_EQ(vmaCreateImage(allocator, &imageInfo, &allocationInfo, &image, &allocation, nullptr), VK_SUCCESS);
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    ASSERT_EQ(vkCreateImageView(device, &viewInfo, nullptr, &view), VK_SUCCESS);
    VkAttachmentDescription attachment{};
    attachment.format = VK_FORMAT_R8G8B8A8_UNORM;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    // Loading by a clear means that whoever begins this pass must supply a clear value for
    // attachment 0, and that a pass begun a second time clears the image again.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // An undefined initial layout spares the test a barrier for the new image. It allows the old
    // contents to be dropped, which does no harm because the pass clears them anyway.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    VkRenderPassCreateInfo passInfo{};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = 1;
    passInfo.pAttachments = &attachment;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    ASSERT_EQ(vkCreateRenderPass(device, &passInfo, nullptr, &pass), VK_SUCCESS);
    VkFramebufferCreateInfo framebufferInfo{};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = pass;
    framebufferInfo.attachmentCount = 1;
    framebufferInfo.pAttachments = &view;
    framebufferInfo.width = size;
    framebufferInfo.height = size;
    framebufferInfo.layers = 1;
    ASSERT_EQ(vkCreateFramebuffer(device, &framebufferInfo, nullptr, &framebuffer), VK_SUCCESS);
  }
  // Releases in the reverse order of Create, with the image going before the memory bound to it.
  // The GPU must have finished with all of it, so the caller waits for the device to be idle
  // first.
  void Destroy() {
    vkDestroyFramebuffer(device, framebuffer, nullptr);
    vkDestroyRenderPass(device, pass, nullptr);
    vkDestroyImageView(device, view, nullptr);
    vkDestroyImage(device, image, nullptr);
    vmaFreeMemory(allocator, allocation);
  }
};

// A submission cannot contain an open render pass, so a flush in the middle of one must close it,
// submit, and begin a pass with the same begin info on the next buffer. A flush with no pass open
// must not open one.
TEST_F(VKDeviceTest, FlushInsideARenderPassReopensTheSamePass) {
  renderPass_t target;
  target.Create(device(), 16);
  // Create's assertions end only Create itself. This line ends the test too, before null handles
  // reach a render pass.
  ASSERT_FALSE(HasFatalFailure());
  VkClearValue clear{};
  clear.color.float32[0] = 1.0f;
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = target.pass;
  begin.framebuffer = target.framebuffer;
  begin.renderArea.extent = {16, 16};
  begin.clearValueCount = 1;
  begin.pClearValues = &clear;
  qenVKCommandBufferManager* manager = device().CommandBuffers();
  manager->GetActiveCommandBuffer()->BeginRenderPass(begin);
  state().Flush();
  // Asked for again after the flush, because the manager decides which buffer is recorded next and
  // the pointer from before need not be the active one.
  qenVKCommandBuffer* active = manager->GetActiveCommandBuffer();
  EXPECT_TRUE(active->IsInsideRenderPass());
  EXPECT_EQ(active->RenderPassBeginInfo().renderPass, target.pass);
  EXPECT_EQ(active->RenderPassBeginInfo().framebuffer, target.framebuffer);
  EXPECT_EQ(active->RenderPassBeginInfo().renderArea.extent.width, 16u);
  // The begin info keeps the pointer, not a copy of the value, so clear has to stay alive for as
  // long as the pass may be reopened.
  EXPECT_EQ(active->RenderPassBeginInfo().pClearValues, &clear);
  active->EndRenderPass();
  state().Flush();
  EXPECT_TRUE(manager->GetActiveCommandBuffer()->StartedBeforePass());
  // An ended buffer that was never submitted is left alone.
  qenVKCommandBuffer* ended = manager->GetActiveCommandBuffer();
  // Ending by hand puts the buffer into a state in which it can take no more commands but has not
  // been submitted. The flush must then neither submit it nor move on, so the same buffer is still
  // active afterwards.
  ended->End();
  state().Flush();
  EXPECT_EQ(manager->GetActiveCommandBuffer(), ended);
  EXPECT_TRUE(ended->Ended());
  // As the frame's end does: submit it and go on in the next.
  qenVKCommandBuffer::Submit(device().GraphicsQueue(), ended, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
  manager->NextCommandBuffer();
  EXPECT_TRUE(manager->GetActiveCommandBuffer()->StartedBeforePass());
  // The flushes and the submission above may still be using the pass and the framebuffer, and
  // Vulkan forbids destroying objects that are in use.
  QEN_VK_FATAL_IF_FAILED("Error", vkDeviceWaitIdle(device().Handle()));
  target.Destroy();
}

// The GPU fills a buffer and the CPU reads it through the mapped pointer with no wait in between.
// That works only if FlushCopyCommandBuffer itself waits for the copy to end.
TEST_F(VKDeviceTest, CopyCommandBufferWorkIsDoneWhenItsFlushReturns) {
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 256;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VmaAllocationCreateInfo allocationInfo{};
  // CPU_ONLY memory is both host-visible and host-coherent in the allocator, so the bytes can be
  // read after the GPU's write without invalidating the range first.
  allocationInfo.usage = VMA_MEMORY_USAGE_CPU_ONLY;
  allocationInfo.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  VmaAllocation allocation = nullptr;
  VmaAllocationInfo result{};
  ASSERT_EQ(vmaCreateBuffer(device().Allocator(), &info, &allocationInfo, &buffer, &allocation, &result),
            VK_SUCCESS);
  ASSERT_NE(result.pMappedData, nullptr);
  // Zeroed so that the bytes checked at the end can have come from the fill alone.
  std::memset(result.pMappedData, 0, 256);
  qenVKCommandBufferManager* manager = device().CommandBuffers();
  qenVKCommandBuffer* copy = manager->GetCopyCommandBuffer();
  // Until it is flushed, the copy buffer is shared by its callers: a second request returns the
  // same one. It is also distinct from the active buffer, so copies can be submitted without
  // ending the frame's recording.
  EXPECT_EQ(manager->GetCopyCommandBuffer(), copy);
  EXPECT_NE(copy, manager->GetActiveCommandBuffer());
  // vkCmdFillBuffer writes whole 32-bit words, so the size must be a multiple of 4. All four bytes
  // of the word are equal, which makes the result independent of byte order.
  vkCmdFillBuffer(copy->Handle(), buffer, 0, 256, 0xA5A5A5A5u);
  manager->FlushCopyCommandBuffer();
  EXPECT_EQ(manager->GetActiveCopyCommandBuffer(), nullptr);
  EXPECT_TRUE(copy->IsReady());
  const uint8_t* bytes = static_cast<const uint8_t*>(result.pMappedData);
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[255], 0xA5);
  vkDestroyBuffer(device().Handle(), buffer, nullptr);
  vmaFreeMemory(device().Allocator(), allocation);
}

// Makes 10000 small buffers and one dedicated image, then compares the allocator's JSON text with
// the numbers from vmaCalculateStats. No memory is allocated between the two calls, so the totals
// must match exactly.
TEST_F(VKDeviceTest, AllocatorSharesBlocksAndReportsItsMemoryAsJSON) {
  VmaAllocator allocator = device().Allocator();
  const uint32_t before = qenVmaDeviceMemoryCount(allocator);
  struct item_t {
    VkBuffer buffer;
    VmaAllocation allocation;
  };
  std::vector<item_t> items;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 256;
  info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  const VmaMemoryUsage usages[] = {VMA_MEMORY_USAGE_GPU_ONLY, VMA_MEMORY_USAGE_CPU_TO_GPU,
                                   VMA_MEMORY_USAGE_CPU_ONLY};
  // The three usages take turns: 3334 buffers are GPU_ONLY and 3333 fall to each of the others,
  // 2560000 bytes in all.
  for (int i = 0; i < 10000; i++) {
    VmaAllocationCreateInfo allocationInfo{};
    allocationInfo.usage = usages[i % 3];
    // GPU_ONLY memory need not be visible to the CPU, so mapping is requested only for the other
    // two usages. The same flag decides below whether the buffer is written.
    allocationInfo.flags = allocationInfo.usage == VMA_MEMORY_USAGE_GPU_ONLY ? 0u : VMA_ALLOCATION_CREATE_MAPPED_BIT;
    item_t item{};
    VmaAllocationInfo result{};
    ASSERT_EQ(vmaCreateBuffer(allocator, &info, &allocationInfo, &item.buffer, &item.allocation, &result),
              VK_SUCCESS);
    if (allocationInfo.flags != 0) {
      ASSERT_NE(result.pMappedData, nullptr);
      std::memset(result.pMappedData, i & 0xFF, 256);
    }
    items.push_back(item);
  }
  // One device allocation per buffer would give 10000 here. A handful shows that the buffers are
  // placed side by side in large shared blocks.
  EXPECT_LE(qenVmaDeviceMemoryCount(allocator) - before, 6u);

  // A dedicated image and the statistics text.
  VkImageCreateInfo imageInfo{};
  imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  imageInfo.imageType = VK_IMAGE_TYPE_2D;
  imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
  imageInfo.extent = {32, 32, 1};
  imageInfo.mipLevels = 1;
  imageInfo.arrayLayers = 1;
  imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
  imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
  imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  VmaAllocationCreateInfo imageAllocation{};
  imageAllocation.usage = VMA_MEMORY_USAGE_GPU_ONLY;
  // Forces a device memory object of its own for this small image, which therefore has to be
  // listed under "DedicatedAllocations" and not in a pool.
  imageAllocation.flags = VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
  VkImage image = VK_NULL_HANDLE;
  VmaAllocation imageMemory = nullptr;
  ASSERT_EQ(vmaCreateImage(allocator, &imageInfo, &imageAllocation, &image, &imageMemory, nullptr), VK_SUCCESS);

  VmaStats stats{};
  vmaCalculateStats(allocator, &stats);
  EXPECT_GE(stats.total.allocationCount, 10001u);
  EXPECT_GE(stats.total.usedBytes, 10000u * 256u);

  char* text = nullptr;
  // VK_TRUE asks for the detailed map. Without it the text holds the totals only, and the lists of
  // pools and dedicated allocations read below would be absent.
  vmaBuildStatsString(allocator, &text, VK_TRUE);
  ASSERT_NE(text, nullptr);
  const std::string json = text;
  // The allocator owns the text and must get it back through this call, hence the copy into json
  // just before.
  vmaFreeStatsString(allocator, text);
  qenParser* parser = qenParser::Acquire();
  // The extra byte takes the terminating zero along, while the length given to PushLexer leaves it
  // out.
  char* block = static_cast<char*>(QEN_MALLOC(json.size() + 1, qenMemory::AutoHeap()));
  std::memcpy(block, json.c_str(), json.size() + 1);
  qenLexer* lexer = parser->PushLexer("_null", block, json.size());
  lexer->SetParser(parser);
  qenSharedPtr<qenJSONObject> root(new qenJSONObject());
  root->Parse(lexer, true);
  // A missing or wrongly typed member is reported with its name and yields an empty pointer. The
  // lambda returns a value and so cannot use ASSERT, which is why callers assert on the result
  // before reading from it.
  const auto object = [](const qenSharedPtr<qenJSONObject>& from, const char* name) {
    qenSharedPtr<qenJSONObject> out;
    qenJSONValuePtr value = from->Find(name);
    EXPECT_TRUE(value && value->GetObject(out)) << name;
    return out;
  };
  const auto number = [](const qenSharedPtr<qenJSONObject>& from, const char* name) {
    // Starts at -1, which no count or size can be, so a missing number also fails the comparison
    // made by the caller.
    double out = -1;
    qenJSONValuePtr value = from->Find(name);
    EXPECT_TRUE(value && value->GetNumber(out)) << name;
    return out;
  };
  const qenSharedPtr<qenJSONObject> total = object(root, "Total");
  ASSERT_TRUE(total);
  EXPECT_EQ(number(total, "Blocks"), static_cast<double>(stats.total.blockCount));
  EXPECT_EQ(number(total, "UsedBytes"), static_cast<double>(stats.total.usedBytes));
  const qenSharedPtr<qenJSONObject> heap = object(root, "Heap 0");
  ASSERT_TRUE(heap);
  EXPECT_TRUE(object(heap, "Stats"));
  const qenSharedPtr<qenJSONObject> dedicated = object(root, "DedicatedAllocations");
  const qenSharedPtr<qenJSONObject> pools = object(root, "DefaultPools");
  ASSERT_TRUE(dedicated && pools);
  bool bDedicatedImage = false;
  int32_t blocks = 0;
  int32_t dedicatedCount = 0;
  for (uint32_t t = 0; t < 32; t++) {
    // Vulkan allows at most 32 memory types. The text names only those in use, so a type that is
    // not found is skipped and does not count as an error.
    const qenStr name(qenStr::Format("Type %u", t));
    qenJSONArray entries;
    if (qenJSONValuePtr value = dedicated->Find(name.c_str()); value && value->GetArray(entries)) {
      for (const qenJSONValuePtr& entry : entries) {
        qenSharedPtr<qenJSONObject> fields;
        qenStr kind;
        ASSERT_TRUE(entry->GetObject(fields));
        dedicatedCount++;
        bDedicatedImage = bDedicatedImage || (fields->Find("Type")->GetString(kind) && kind == "IMAGE_OPTIMAL");
      }
    }
    qenSharedPtr<qenJSONObject> pool;
    if (qenJSONValuePtr value = pools->Find(name.c_str()); value && value->GetObject(pool)) {
      qenJSONArray list;
      ASSERT_TRUE(pool->Find("Blocks") && pool->Find("Blocks")->GetArray(list));
      for (const qenJSONValuePtr& entry : list) {
        qenSharedPtr<qenJSONObject> fields;
        qenJSONArray suballocations;
        ASSERT_TRUE(entry->GetObject(fields));
        EXPECT_GT(number(fields, "TotalBytes"), 0.0);
        ASSERT_TRUE(fields->Find("Suballocations") && fields->Find("Suballocations")->GetArray(suballocations));
        EXPECT_FALSE(suballocations.IsEmpty());
        blocks++;
      }
    }
  }
  EXPECT_TRUE(bDedicatedImage);
  // Ours and the back buffer's images are the dedicated ones.
  EXPECT_GE(dedicatedCount, 1);
  // The allocator's statistics count a dedicated allocation as a block of its own, so the pool
  // blocks and the dedicated ones together must give its block count.
  EXPECT_EQ(static_cast<uint32_t>(blocks + dedicatedCount), stats.total.blockCount);
  qenParser::Release(parser);
  for (const char* kind : {"\"BUFFER\"", "\"FREE\"", "\"IMAGE_OPTIMAL\"", "\"Suballocations\"", "\"TotalBytes\""}) {
    EXPECT_NE(json.find(kind), std::string::npos) << kind;
  }

  vkDestroyImage(device().Handle(), image, nullptr);
  vmaFreeMemory(allocator, imageMemory);
  for (const item_t& item : items) {
    vkDestroyBuffer(device().Handle(), item.buffer, nullptr);
    vmaFreeMemory(allocator, item.allocation);
  }
  // The allocator may hold on to an emptied block for later use, so the count need not fall all
  // the way back to where it started.
  EXPECT_LE(qenVmaDeviceMemoryCount(allocator), before + 3);
}

// Runs the console command twice over an existing file. With no allocation in between, both runs
// must write the same text.
TEST_F(VKDeviceTest, DumpVKMemoryRewritesTheFileInTheCurrentFolder) {
  qenTest::TempDir folder;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  // A long filler: if the command wrote over the start of the file without cutting it, some of
  // these letters would remain behind the new text.
  folder.Write("vulkan_memory.txt", std::string(100000, 'x'));
  Cmd_Find("dumpvkmemory")->GetHandler()();
  const std::string first = qenTest::ReadFileText(folder.Path() / "vulkan_memory.txt");
  Cmd_Find("dumpvkmemory")->GetHandler()();
  const std::string second = qenTest::ReadFileText(folder.Path() / "vulkan_memory.txt");
  // Restored before the temporary folder is removed at the end of the scope, so that the process
  // is not left in a folder that no longer exists.
  std::filesystem::current_path(previous);
  EXPECT_EQ(first.rfind("{\"Total\": ", 0), 0u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.find('x'), std::string::npos);
}

// Starts on a broken loader set-up: every cause is a start failure with its text.
TEST_F(VKWindowTest, StartFailuresThrowForTheFallBack) {
  const char* const previousIcd = std::getenv("VK_ICD_FILENAMES");
  // Copied because setenv may invalidate the pointer getenv returned. Afterwards previousIcd
  // serves only to tell whether the variable was set at all.
  const std::string saved = previousIcd != nullptr ? previousIcd : "";
  qenTest::TempDir folder;
  const struct {
    std::string icd;
    const char* text;
  } rows[] = {
      // No driver at all: the instance cannot be created.
      {folder.Str() + "/missing_icd.json", "ERROR_INCOMPATIBLE_DRIVER\nFile: "},
      // A driver for hardware this machine does not have: no device.
      {"/usr/share/vulkan/icd.d/radeon_icd.x86_64.json", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.icd);
    // The Vulkan loader reads this variable when an instance is created, so it has to be set
    // before each Init.
    setenv("VK_ICD_FILENAMES", row.icd.c_str(), 1);
    try {
      ctx().Init();
      // Reached only when Init returns normally, which here is the failure.
      ADD_FAILURE() << "started";
    } catch (const qenException& e) {
      if (row.text != nullptr) {
        EXPECT_EQ(std::string(e.GetMessage()).rfind(row.text, 0), 0u) << e.GetMessage();
      } else {
        const std::string message = e.GetMessage();
        // How far the start gets with this driver depends on the machine: the loader may reject
        // it, the driver may refuse to initialise, or the instance may come up and list no device.
        // Any of the three texts is right.
        EXPECT_TRUE(message == "qenRHIContextVK::Init: No Vulkan device found\n" ||
                    message.rfind("ERROR_INITIALIZATION_FAILED\n", 0) == 0 ||
                    message.rfind("ERROR_INCOMPATIBLE_DRIVER\n", 0) == 0)
            << message;
      }
    }
    EXPECT_FALSE(ctx().m_bInitialised);
  }
  // A variable that was unset before has to be removed, since an empty value is not the same as
  // none. Left changed, it would keep later tests from starting.
  if (previousIcd != nullptr) {
    setenv("VK_ICD_FILENAMES", saved.c_str(), 1);
  } else {
    unsetenv("VK_ICD_FILENAMES");
  }
  // The loader reports the missing driver file itself; that is not a fault of ours.
  Printed().clear();
}

// Where the context's Init throws, the adapter's Init returns false and prints the reason, so the
// caller can go on to another adapter.
TEST_F(VKWindowTest, WithoutTheShaderArchiveTheAdapterStartFails) {
  qenRHIAdapterBase* adapter = qenRHIAdapterBase::FindAdapter("vulkan");
  ASSERT_NE(adapter, nullptr);
  EXPECT_FALSE(adapter->Init());
  EXPECT_TRUE(WasPrinted("Deserializing progs/vkShaders.bin...\n"));
  EXPECT_TRUE(WasPrinted(
      "Failed to initialize vulkan - qenRHIShaderManagerVK::LoadShaderArchive - Unable to read progs/vkShaders.bin\n"));
  // The context had started; with the shader manager's failure it is gone again, before
  // the fall-back re-creates the window.
  EXPECT_FALSE(ctx().m_bInitialised);
  EXPECT_EQ(ctx().Instance(), VK_NULL_HANDLE);
  EXPECT_EQ(ctx().Device(), nullptr);
  EXPECT_EQ(ctx().SwapChain(), nullptr);
}

}  // namespace
