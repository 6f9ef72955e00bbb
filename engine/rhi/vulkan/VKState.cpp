// The render state: fixed-function values kept in fields with dirty bits, the maps of the
// RHI's numbers, viewport and scissor, frame timing, and the deferred-deletion queue.

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <cmath>

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// ---------------------------------------------------------------------------------------
// Deletion queue.

bool qenVKDeletionQueue::IsDue(bool force, const qenVKCommandBuffer* pCommandBuffer, uint64_t recordedUseCount) {
  // A record without a command buffer is due at once. Otherwise its buffer must have been used
  // more than twice since the record was made: recorded at 5, it is not due at 7 (difference 2)
  // but is due at 8 (difference 3).
  return force || pCommandBuffer == nullptr || pCommandBuffer->UseCount() - recordedUseCount > 2;
}

// Ties the object to the command buffer recording now, the latest one that can still refer to it.
// With no manager or no active buffer the record gets a null buffer, which IsDue accepts on the
// next Process.
void qenVKDeletionQueue::Enqueue(int32_t kind, uint64_t handle, VmaAllocation allocation) {
  qenVKCommandBufferManager* manager = m_pDevice->CommandBuffers();
  EnqueueWith(manager != nullptr ? manager->GetActiveCommandBuffer() : nullptr, kind, handle, allocation);
}

// Stores the buffer's pointer and its use count at this moment; IsDue later reads the pointer
// again for the current count, so the command buffer must outlive the record.
void qenVKDeletionQueue::EnqueueWith(qenVKCommandBuffer* pCommandBuffer, int32_t kind, uint64_t handle,
                                     VmaAllocation allocation) {
  deletionItem_s item{};
  item.pCommandBuffer = pCommandBuffer;
  item.useCount = pCommandBuffer != nullptr ? pCommandBuffer->UseCount() : 0;
  item.handle = handle;
  item.allocation = allocation;
  item.kind = kind;
  m_items.Append(item);
  // Paired with the -1 in Process. Init sets the counter back to the queue's length, so the two
  // stay in step over a restart.
  Stat(STAT_QUEUED_DELETED_OBJECTS).Add(1);
}

// Destroys the due records, newest first. Walking backwards lets RemoveIndex change the array
// freely: indices still to be visited lie below the removed one. With force the use counts are
// ignored, so the caller must know that the GPU has finished with everything queued.
void qenVKDeletionQueue::Process(bool force) {
  // Handles of different kinds, or of objects made after others were destroyed, can be
  // equal: exactly the due records go, never another record with the same value.
  for (uint32_t i = m_items.Length(); i-- > 0;) {
    if (!IsDue(force, m_items[i].pCommandBuffer, m_items[i].useCount)) {
      continue;
    }
    // A copy, not a reference: RemoveIndex overwrites or drops the array's element before Destroy
    // reads it.
    const deletionItem_s item = m_items[i];
    m_items.RemoveIndex(i);
    Stat(STAT_QUEUED_DELETED_OBJECTS).Add(-1);
    Destroy(item);
  }
}

// Turns the 64-bit value back into the handle type named by kind, so the kind given to Enqueue
// must match the object exactly; a mismatch would pass one type's handle to another type's destroy
// call. The null allocator must agree with the one used at creation, as it does in
// CreatePipelineCache.
void qenVKDeletionQueue::Destroy(const deletionItem_s& item) {
  const VkDevice device = m_pDevice->Handle();
  switch (item.kind) {
    // Destroys the image alone. Memory bound to it is not freed here; KIND_IMAGE_WITH_ALLOCATION
    // is the kind that does both.
    case KIND_IMAGE: vkDestroyImage(device, reinterpret_cast<VkImage>(item.handle), nullptr); break;
    case KIND_IMAGE_VIEW: vkDestroyImageView(device, reinterpret_cast<VkImageView>(item.handle), nullptr); break;
    case KIND_PIPELINE: vkDestroyPipeline(device, reinterpret_cast<VkPipeline>(item.handle), nullptr); break;
    case KIND_PIPELINE_LAYOUT:
      vkDestroyPipelineLayout(device, reinterpret_cast<VkPipelineLayout>(item.handle), nullptr);
      break;
    case KIND_PIPELINE_CACHE:
      vkDestroyPipelineCache(device, reinterpret_cast<VkPipelineCache>(item.handle), nullptr);
      break;
    case KIND_SAMPLER: vkDestroySampler(device, reinterpret_cast<VkSampler>(item.handle), nullptr); break;
    case KIND_BUFFER: vkDestroyBuffer(device, reinterpret_cast<VkBuffer>(item.handle), nullptr); break;
    case KIND_BUFFER_VIEW: vkDestroyBufferView(device, reinterpret_cast<VkBufferView>(item.handle), nullptr); break;
    case KIND_RENDER_PASS: vkDestroyRenderPass(device, reinterpret_cast<VkRenderPass>(item.handle), nullptr); break;
    case KIND_FRAMEBUFFER: vkDestroyFramebuffer(device, reinterpret_cast<VkFramebuffer>(item.handle), nullptr); break;
    case KIND_SEMAPHORE: vkDestroySemaphore(device, reinterpret_cast<VkSemaphore>(item.handle), nullptr); break;
    case KIND_SHADER_MODULE:
      vkDestroyShaderModule(device, reinterpret_cast<VkShaderModule>(item.handle), nullptr);
      break;
    case KIND_EVENT: vkDestroyEvent(device, reinterpret_cast<VkEvent>(item.handle), nullptr); break;
    // The image goes first and its memory second, so no live image is left bound to freed memory.
    // The allocation must come from this device's allocator.
    case KIND_IMAGE_WITH_ALLOCATION:
      vkDestroyImage(device, reinterpret_cast<VkImage>(item.handle), nullptr);
      vmaFreeMemory(m_pDevice->Allocator(), item.allocation);
      break;
    case KIND_BUFFER_WITH_ALLOCATION:
      vkDestroyBuffer(device, reinterpret_cast<VkBuffer>(item.handle), nullptr);
      vmaFreeMemory(m_pDevice->Allocator(), item.allocation);
      break;
    default: QEN_ASSERT(0); break;
  }
}

// ---------------------------------------------------------------------------------------
// Enumeration maps.

VkCompareOp qenRHIStateVK::CompareOp(int32_t func) {
  // The RHI's numbers are not Vulkan's, so a plain cast would be wrong: 5 means LESS here, while
  // Vulkan's own value 5 is NOT_EQUAL. Numbers outside 0 to 6 give NEVER, with which every
  // comparison fails.
  switch (func) {
    case 0: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case 1: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case 2: return VK_COMPARE_OP_EQUAL;
    case 3: return VK_COMPARE_OP_NOT_EQUAL;
    case 4: return VK_COMPARE_OP_GREATER;
    case 5: return VK_COMPARE_OP_LESS;
    case 6: return VK_COMPARE_OP_ALWAYS;
    default: return VK_COMPARE_OP_NEVER;
  }
}

// Also a real translation: 1 is KEEP here but ZERO in Vulkan's numbering. The increment and
// decrement clamp, so an 8-bit stencil value of 255 stays 255 rather than wrapping to 0. Other
// numbers give ZERO.
VkStencilOp qenRHIStateVK::StencilOp(int32_t op) {
  switch (op) {
    case 0: return VK_STENCIL_OP_REPLACE;
    case 1: return VK_STENCIL_OP_KEEP;
    case 2: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case 3: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    default: return VK_STENCIL_OP_ZERO;
  }
}

namespace {

// One table for both sides of the blend equation; bDestination matters for 2 and 3 alone. Factor 2
// as a source multiplies by the destination colour, and as a destination by the source colour.
// Unknown numbers count as ZERO, which removes that side's contribution.
VkBlendFactor BlendFactor(int32_t factor, bool bDestination) {
  switch (factor) {
    case 0: return VK_BLEND_FACTOR_ZERO;
    case 1: return VK_BLEND_FACTOR_ONE;
    // 2 and 3 name the other side's colour.
    case 2: return bDestination ? VK_BLEND_FACTOR_SRC_COLOR : VK_BLEND_FACTOR_DST_COLOR;
    case 3: return bDestination ? VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR : VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 4: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 5: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 6: return VK_BLEND_FACTOR_DST_ALPHA;
    case 7: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    default: return VK_BLEND_FACTOR_ZERO;
  }
}

}  // namespace

VkBlendFactor qenRHIStateVK::SrcBlendFactor(int32_t factor) { return BlendFactor(factor, false); }
VkBlendFactor qenRHIStateVK::DstBlendFactor(int32_t factor) { return BlendFactor(factor, true); }

// Unlike the blend and compare maps there is no quiet fallback: an unknown mode asserts, and the
// MAX_ENUM it returns is not a value Vulkan accepts in a pipeline.
VkPolygonMode qenRHIStateVK::PolygonMode(int32_t mode) {
  switch (mode) {
    case 0: return VK_POLYGON_MODE_FILL;
    case 1: return VK_POLYGON_MODE_LINE;
    case 2: return VK_POLYGON_MODE_POINT;
    default: QEN_ASSERT(0); return VK_POLYGON_MODE_MAX_ENUM;
  }
}

// A disabled cull wins over any mode. An enabled one with mode 0 or an unknown number also culls
// nothing, without an assert, so bad input shows up as extra triangles rather than missing ones.
VkCullModeFlags qenRHIStateVK::CullMode(bool enabled, int32_t mode) {
  if (!enabled) {
    return VK_CULL_MODE_NONE;
  }
  switch (mode) {
    case 1: return VK_CULL_MODE_FRONT_BIT;
    case 2: return VK_CULL_MODE_BACK_BIT;
    case 3: return VK_CULL_MODE_FRONT_AND_BACK;
    default: return VK_CULL_MODE_NONE;
  }
}

// The default state's 0 is a triangle list. In a strip each vertex after the second makes a
// triangle, so 6 vertices draw 4 triangles as a strip but 2 as a list.
VkPrimitiveTopology qenRHIStateVK::Topology(int32_t primitive) {
  switch (primitive) {
    case 0: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case 1: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case 2: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default: QEN_ASSERT(0); return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
  }
}

// Types count from 1, so a zeroed type asserts instead of passing for a float. The suffix decides
// what the shader reads: a byte of 255 arrives as the integer 255 with type 5, but as 1.0 with
// type 6.
VkFormat qenRHIStateVK::VertexFormat(int32_t type) {
  switch (type) {
    case 1: return VK_FORMAT_R32_SFLOAT;
    case 2: return VK_FORMAT_R32G32_SFLOAT;
    case 3: return VK_FORMAT_R32G32B32_SFLOAT;
    case 4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case 5: return VK_FORMAT_R8G8B8A8_UINT;
    case 6: return VK_FORMAT_R8G8B8A8_UNORM;
    case 7: return VK_FORMAT_R16G16_SINT;
    case 8: return VK_FORMAT_R16G16B16A16_SINT;
    case 9: return VK_FORMAT_R16G16_UINT;
    case 10: return VK_FORMAT_R16G16B16A16_UINT;
    case 11: return VK_FORMAT_R16G16_SNORM;
    case 12: return VK_FORMAT_R16G16_UNORM;
    case 13: return VK_FORMAT_R32_UINT;
    case 14: return VK_FORMAT_R32_SINT;
    default: QEN_ASSERT(0); return VK_FORMAT_UNDEFINED;
  }
}

// Without the wideLines feature Vulkan accepts no width but 1.0. NaN is caught here as well, since
// both comparisons below are false for it and it would pass through unclamped. With a range of 1
// to 8, a width of 0.5 gives 1, 12 gives 8 and 3 stays 3.
float qenRHIStateVK::ClampLineWidth(float width, bool bWideLines, const float range[2]) {
  if (!bWideLines || std::isnan(width)) {
    return 1.0f;
  }
  return width < range[0] ? range[0] : (width > range[1] ? range[1] : width);
}

// The width for the pipeline: m_lineWidth keeps what was asked for, and the device's limits are
// applied at each read. There is no device before Init or after ReleaseResources, when 1.0 is the
// answer.
float qenRHIStateVK::PipelineLineWidth() const {
  if (m_pDevice == nullptr) {
    return 1.0f;
  }
  return ClampLineWidth(m_lineWidth, m_pDevice->Features().wideLines != VK_FALSE,
                        m_pDevice->Properties().limits.lineWidthRange);
}

// ---------------------------------------------------------------------------------------
// Setters: a changed value is stored and marks the pipeline dirty.

qenRHIStateVK::qenRHIStateVK() = default;

// Writes the fields directly and sets no dirty bit. Init can call it because it marks everything
// dirty itself; another caller would have to do the same for the values to reach a pipeline.
void qenRHIStateVK::SetDefaults() {
  m_bBlend = false;
  m_blendSrcColor = RBF_SRC_ALPHA;
  m_blendDstColor = RBF_ONE_MINUS_SRC_ALPHA;
  m_blendSrcAlpha = RBF_ZERO;
  m_blendDstAlpha = RBF_ZERO;
  m_bDepthTest = false;
  m_clearDepth = 1.0f;
  m_bDepthMask = true;
  m_bStencilTest = false;
  m_stencilWriteMask = 255;
  m_stencilFunc[0] = RCF_ALWAYS;
  m_stencilFunc[1] = RCF_ALWAYS;
  // As an unsigned value this has every bit set, so masked with the 255 below it compares as 255.
  m_stencilRef = -1;  // 0xFFFFFFFF
  m_stencilMask = 255;
  for (auto& face : m_stencilOps) {
    for (int32_t& op : face) {
      op = 1;  // keep
    }
  }
  m_currentUnit = -1;
  m_bCull = true;
  m_bScissor = false;
  m_bMultisample = false;
  m_bColorMask = true;
  m_cullFace = RCULL_BACK;
  m_clearColor[0] = m_clearColor[1] = m_clearColor[2] = 0.0f;
  m_clearColor[3] = 1.0f;
  m_clearStencil = 0;
  m_depthRange[0] = 0.0f;
  m_depthRange[1] = 1.0f;
  // The one width that Vulkan accepts with or without wideLines.
  m_lineWidth = 1.0f;
  // A triangle list, by the numbering in Topology.
  m_topology = 0;
}

// Sets no dirty bit, unlike SetClearDepth and SetClearStencil, which go through the macro below.
void qenRHIStateVK::SetClearColor(float r, float g, float b, float a) {
  m_clearColor[0] = r;
  m_clearColor[1] = g;
  m_clearColor[2] = b;
  m_clearColor[3] = a;
}

// Stores a changed value and marks the pipeline dirty; an equal value costs one comparison and no
// pipeline work. The value is evaluated twice when it differs, so it must have no side effects.
// The do/while makes the expansion a single statement.
#define QEN_VK_SET(field, value)       \
  do {                                 \
    if ((field) != (value)) {          \
      (field) = (value);               \
      m_dwDirtyBits |= DIRTY_PIPELINE; \
    }                                  \
  } while (0)

void qenRHIStateVK::SetBlend(bool enable) { QEN_VK_SET(m_bBlend, enable); }
void qenRHIStateVK::SetDepthTest(bool enable) { QEN_VK_SET(m_bDepthTest, enable); }
void qenRHIStateVK::SetDepthFunc(int32_t func) { QEN_VK_SET(m_depthFunc, func); }
void qenRHIStateVK::SetCull(bool enable) { QEN_VK_SET(m_bCull, enable); }
void qenRHIStateVK::SetCullMode(int32_t face) { QEN_VK_SET(m_cullFace, face); }
void qenRHIStateVK::SetPolygonMode(int32_t mode) { QEN_VK_SET(m_polygonMode, mode); }
// Exactly 1 turns depth writes on; any other number, 255 included, turns them off.
void qenRHIStateVK::SetDepthMask(int32_t mask) { QEN_VK_SET(m_bDepthMask, mask == 1); }
// Any nonzero number turns colour writes on. The comparison is made on the resulting bool, so
// going from 5 to 7 is no change and leaves the pipeline clean.
void qenRHIStateVK::SetColorMask(int32_t mask) { QEN_VK_SET(m_bColorMask, mask != 0); }
void qenRHIStateVK::SetStencilMask(uint32_t mask) { QEN_VK_SET(m_stencilWriteMask, mask); }
void qenRHIStateVK::SetStencilTest(bool enable) { QEN_VK_SET(m_bStencilTest, enable); }
void qenRHIStateVK::SetClearStencil(int32_t value) { QEN_VK_SET(m_clearStencil, value); }
void qenRHIStateVK::SetMultisample(bool enable) { QEN_VK_SET(m_bMultisample, enable); }
void qenRHIStateVK::SetClearDepth(float depth) { QEN_VK_SET(m_clearDepth, depth); }

#undef QEN_VK_SET

// The four factors are compared together and stored together, so one call dirties the pipeline at
// most once. If a single one differs, all are written.
void qenRHIStateVK::SetBlendFunc(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) {
  if (m_blendSrcColor == srcColor && m_blendDstColor == dstColor && m_blendSrcAlpha == srcAlpha &&
      m_blendDstAlpha == dstAlpha) {
    return;
  }
  m_blendSrcColor = srcColor;
  m_blendDstColor = dstColor;
  m_blendSrcAlpha = srcAlpha;
  m_blendDstAlpha = dstAlpha;
  m_dwDirtyBits |= DIRTY_PIPELINE;
}

void qenRHIStateVK::SetLineWidth(float width) {
  // A NaN never equals itself, so it always counts as a change.
  if (!(m_lineWidth == width)) {
    m_lineWidth = width;
    m_dwDirtyBits |= DIRTY_PIPELINE;
  }
}

// StoreStencilFuncOp takes the values and its result decides about the dirty bit: on false the
// current pipeline stays in use.
void qenRHIStateVK::SetStencilFuncOp(int32_t funcA, int32_t funcB, int32_t ref, uint32_t mask, int32_t failA,
                                     int32_t depthFailA, int32_t passA, int32_t failB, int32_t depthFailB,
                                     int32_t passB) {
  if (!StoreStencilFuncOp(funcA, funcB, ref, mask, failA, depthFailA, passA, failB, depthFailB, passB)) {
    return;
  }
  m_dwDirtyBits |= DIRTY_PIPELINE;
}

// ---------------------------------------------------------------------------------------
// Viewport and scissor: the engine counts y from the bottom, Vulkan from the top.

void qenRHIStateVK::GetTargetSize(int32_t& width, int32_t& height) const {
  // Three sources in order of preference: the bound target object, then a size recorded without an
  // object if both sides are positive, then the window. The viewport and scissor flips below
  // depend on this height.
  if (m_pBoundTarget.Get() != nullptr) {
    width = m_pBoundTarget->Width();
    height = m_pBoundTarget->Height();
    return;
  }
  if (m_boundTargetWidth > 0 && m_boundTargetHeight > 0) {
    width = m_boundTargetWidth;
    height = m_boundTargetHeight;
    return;
  }
  width = m_windowWidth;
  height = m_windowHeight;
}

// Keeps the engine's rectangle in m_viewport and the converted one in m_vkViewport. Nothing is
// recorded into a command buffer here. The conversion uses the height of the target bound now, so
// after binding a target of another height the viewport must be set again.
void qenRHIStateVK::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_viewport[0] = x;
  m_viewport[1] = y;
  m_viewport[2] = width;
  m_viewport[3] = height;
  int32_t targetWidth = 0;
  int32_t targetHeight = 0;
  GetTargetSize(targetWidth, targetHeight);
  m_vkViewport.x = static_cast<float>(x);
  // The origin lies at the rectangle's lower edge and the height below is negative, which flips y
  // (Vulkan allows this since maintenance1). For a target 720 high with y = 100 and height = 200:
  // 720 - 100 - 200 = 420, plus 200 is 620. The viewport then runs from 620 up to 420, counted
  // from the top.
  m_vkViewport.y = static_cast<float>(targetHeight - y - height) + static_cast<float>(height);
  m_vkViewport.width = static_cast<float>(width);
  m_vkViewport.height = -static_cast<float>(height);
  m_vkViewport.minDepth = m_depthRange[0];
  m_vkViewport.maxDepth = m_depthRange[1];
}

// Changes the depth limits of the current viewport and, unlike SetViewport, records it at once, so
// draws that follow in the same command buffer use the new range. The rectangle stays as it was.
void qenRHIStateVK::SetDepthRange(float zNear, float zFar) {
  m_depthRange[0] = zNear;
  m_depthRange[1] = zFar;
  m_vkViewport.minDepth = zNear;
  m_vkViewport.maxDepth = zFar;
  RecordViewport();
}

// The viewport is dynamic state, so it can be recorded in the middle of a buffer, but that buffer
// must have been begun and not yet ended. Otherwise the call does nothing and m_vkViewport keeps
// the value.
void qenRHIStateVK::RecordViewport() {
  if (m_pDevice == nullptr || m_pDevice->CommandBuffers() == nullptr) {
    return;
  }
  qenVKCommandBuffer* active = m_pDevice->CommandBuffers()->GetActiveCommandBuffer();
  if (active != nullptr && (active->StartedBeforePass() || active->IsInsideRenderPass())) {
    vkCmdSetViewport(active->Handle(), 0, 1, &m_vkViewport);
  }
}

void qenRHIStateVK::ResetViewport() { SetViewport(0, 0, m_windowWidth, m_windowHeight); }

void qenRHIStateVK::SetScissor(bool enable) {
  if (m_bScissor == enable) {
    return;
  }
  // Vulkan cannot switch its scissor test off, so "off" is a rectangle that covers the whole
  // target. Turning it on leaves that rectangle in place until SetScissorRect is called.
  if (!enable) {
    ResetScissorRect();
  }
  m_bScissor = enable;
}

// Ignored while the scissor is off, so SetScissor(true) has to come first. Otherwise the rectangle
// would cut into draws that expect the whole target.
void qenRHIStateVK::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_bScissor) {
    return;
  }
  m_scissorRect[0] = x;
  m_scissorRect[1] = y;
  m_scissorRect[2] = width;
  m_scissorRect[3] = height;
  int32_t W = 0;
  int32_t H = 0;
  GetTargetSize(W, H);
  const auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  m_vkScissor.offset.x = clamp(x, 0, W);
  const int32_t extentWidth = width < W ? width : W;
  const int32_t extentHeight = height < H ? height : H;
  // The extent is unsigned: a negative width cast directly would become a number above four
  // billion, so it is raised to 0, an empty scissor.
  m_vkScissor.extent.width = static_cast<uint32_t>(extentWidth > 0 ? extentWidth : 0);
  m_vkScissor.extent.height = static_cast<uint32_t>(extentHeight > 0 ? extentHeight : 0);
  // Flips y from bottom to top: with H = 720, y = 100 and a height of 200 the offset is 720 - 100
  // - 200 = 420. The outer clamp keeps the offset from going negative, which Vulkan forbids: y =
  // 600 with height 200 gives -80, stored as 0.
  m_vkScissor.offset.y = clamp(H - clamp(y, 0, H) - extentHeight, 0, H);
}

// Sets both forms of the rectangle to the whole of the current target. It covers that target's
// size alone, so it has to be repeated when a target of another size is to be drawn in full.
void qenRHIStateVK::ResetScissorRect() {
  int32_t W = 0;
  int32_t H = 0;
  GetTargetSize(W, H);
  m_vkScissor.offset = {0, 0};
  m_vkScissor.extent = {static_cast<uint32_t>(W > 0 ? W : 0), static_cast<uint32_t>(H > 0 ? H : 0)};
  m_scissorRect[0] = 0;
  m_scissorRect[1] = 0;
  m_scissorRect[2] = W;
  m_scissorRect[3] = H;
}

// ---------------------------------------------------------------------------------------
// Life and frames.

void qenRHIStateVK::WindowDrawableSize(int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  SDL_Window* window = static_cast<SDL_Window*>(qenPlatform::cApp->GetWindowHandleField());
  if (window != nullptr) {
    int w = 0;
    int h = 0;
    // The size in pixels, which on a high-density display can be larger than the window's size in
    // screen units. With no window both stay 0, which SwapBuffers takes as "not yet".
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    width = w;
    height = h;
  }
}

void qenRHIStateVK::CreatePipelineCache() {
  // A cache still held would be overwritten and leak, so Init queues the old one for deletion
  // first. The new cache starts empty, with no saved data.
  QEN_ASSERT(m_cPipelineCache == VK_NULL_HANDLE);
  VkPipelineCacheCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  QEN_VK_FATAL_IF_FAILED("Error", vkCreatePipelineCache(m_pDevice->Handle(), &info, nullptr, &m_cPipelineCache));
}

// Runs at start and again from Resize, so it first lets go of whatever an earlier run left and
// then builds anew. The order matters: the open pass ends before its objects are released, and the
// back buffer exists before the viewport and scissor take their size from it.
void qenRHIStateVK::Init() {
  m_pDevice = qenRHIVulkan::Context().Device();
  QEN_ASSERT(m_pDevice != nullptr);
  if (m_pDevice == nullptr) {
    return;
  }
  EndRenderPass();
  if (m_cPipelineCache != VK_NULL_HANDLE) {
    // Queued rather than destroyed here, and cleared so that the assert in CreatePipelineCache
    // holds.
    m_pDevice->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_PIPELINE_CACHE,
                                        reinterpret_cast<uint64_t>(m_cPipelineCache));
    m_cPipelineCache = VK_NULL_HANDLE;
  }
  ReleasePipelines();
  ReleaseRenderPassCaches();
  ReleaseSamplers();
  ForgetDrawState();
  m_pBoundTarget = nullptr;
  m_pBackBuffer = nullptr;
  // Nothing recorded earlier can be relied on, so the next draw sets up all state. This also
  // covers SetDefaults, which marks nothing itself.
  m_dwDirtyBits = DIRTY_ALL;
  m_frameCount = 0;
  SetDefaults();
  for (statCounter_t counter : {STAT_PIPELINES, STAT_RENDER_PASSES, STAT_FRAME_BUFFERS, STAT_DESCRIPTOR_LAYOUTS,
                                STAT_DESCRIPTOR_SETS, STAT_DESCRIPTOR_POOLS, STAT_QUEUED_DELETED_OBJECTS}) {
    Stat(counter).Set(0);
  }
  // Records already queued stay counted.
  Stat(STAT_QUEUED_DELETED_OBJECTS).Set(static_cast<int32_t>(m_pDevice->DeletionQueue()->Items().Length()));
  CreatePipelineCache();
  WindowDrawableSize(m_windowWidth, m_windowHeight);
  SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  CreateBackBufferRenderTarget();
  // The window's size is the back buffer's (the swap chain's extent) from here on.
  m_windowWidth = m_pBackBuffer->Width();
  m_windowHeight = m_pBackBuffer->Height();
  SetViewport(0, 0, m_windowWidth, m_windowHeight);
  ResetScissorRect();
  ResetTextureUnits();
  AcquireFirstImage();
}

// The swap chain is rebuilt before Init, since Init reads the device from the context and acquires
// the first image from the new chain. Both callers, SwapBuffers and OnWindowMinimized, wait for
// the device to go idle first.
void qenRHIStateVK::Resize() {
  qenPlatform::cApp->Printf("qenRHIStateVK::Resize: Re-creating swap chain...\n");
  qenRHIVulkan::Context().RecreateSwapChain();
  Init();
}

// Blocks until the GPU has done all submitted work; only then can the command buffers be recycled
// without one still being executed. The copy pool is handled when it is separate from the graphics
// pool.
void qenRHIStateVK::Finish() {
  if (m_pDevice == nullptr || m_pDevice->Handle() == VK_NULL_HANDLE) {
    return;
  }
  QEN_VK_FATAL_IF_FAILED("Error", vkDeviceWaitIdle(m_pDevice->Handle()));
  qenVKCommandBufferManager* manager = m_pDevice->CommandBuffers();
  manager->GraphicsPool().RecycleCommandBuffers();
  if (manager->HasSeparateCopyPool()) {
    manager->CopyPool()->RecycleCommandBuffers();
  }
}

void qenRHIStateVK::BeginFrameTiming() {
  Stat(STAT_DRAW_CALLS).Set(0);
  Stat(STAT_DESCRIPTOR_UPDATES).Set(0);
  if (m_pBackBuffer.Get() != nullptr) {
    // The back buffer's old contents are not loaded, so they are undefined until the frame clears
    // or draws over them.
    BeginRenderPass(m_pBackBuffer.Get(), 15, LOAD_DONT_CARE);
    m_pBoundTarget = m_pBackBuffer;
  }
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  // Looked up after the pass has begun, so the pool belongs to the command buffer that the frame's
  // draws go into.
  m_pFramePool = active != nullptr ? m_pDevice->DescriptorPools()->GetPool(active) : nullptr;
}

void qenRHIStateVK::EndFrameTiming() {
  if (m_pDevice == nullptr) {
    return;
  }
  m_pDevice->Staging()->ProcessPending(false);
  // Not forced: records whose command buffer may still be in use stay for a later frame.
  m_pDevice->DeletionQueue()->Process(false);
  // True when the frame count is a multiple of 16 (0, 16, 32), so the memory figures are not
  // refreshed on every frame.
  if ((m_frameCount & 15) == 0) {
    m_pDevice->MemoryStats()->Update();
  }
}

namespace {

// The next link is read after f returns, so f may release what a resource holds but must not
// delete it or take it off the list.
template <class F>
void ForEachResource(qenRefResourceList& list, F f) {
  for (qenRefResource* resource = list.m_pHead; resource != nullptr; resource = resource->GetNextInList()) {
    f(resource);
  }
}

}  // namespace

void qenRHIStateVK::ReleaseResources() {
  // No pass may stay open over the targets and framebuffers that go now.
  EndRenderPass();
  // Units, draw state and targets are let go before the objects behind them, so the state keeps no
  // reference to a texture whose GPU side is about to vanish.
  ResetTextureUnits();
  ForgetDrawState();
  m_pBoundTarget = nullptr;
  m_pBackBuffer = nullptr;
  // The lists hold base-class pointers; the cast picks the Vulkan type and skips anything else.
  // The resource objects themselves stay alive, without their GPU side.
  ForEachResource(m_textures, [](qenRefResource* resource) {
    if (auto* texture = dynamic_cast<qenVKTexture*>(resource)) {
      texture->ReleaseGPU();
    }
  });
  ReleaseRenderPassCaches();
  ReleaseSamplers();
  for (qenRefResourceList* list : {&m_vertexBuffers, &m_indexBuffers, &m_uniformBuffers}) {
    ForEachResource(*list, [](qenRefResource* resource) {
      if (auto* buffer = dynamic_cast<qenVKBuffer*>(resource)) {
        buffer->ReleaseVulkanObjects();
      }
    });
  }
  ForEachResource(m_pixelBuffers, [](qenRefResource* resource) {
    if (auto* buffer = dynamic_cast<qenVKPixelBuffer*>(resource)) {
      buffer->ReleaseVulkanObjects();
    }
  });
  for (uniformBufferMap_t::node_t& node : m_uniformBufferMap) {
    if (auto* buffer = dynamic_cast<qenRHIUniformBufferVK*>(node.value.Get())) {
      buffer->ReleaseGPU();
    }
  }
  ReleasePipelines();
  if (m_cPipelineCache != VK_NULL_HANDLE && m_pDevice != nullptr) {
    m_pDevice->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_PIPELINE_CACHE,
                                        reinterpret_cast<uint64_t>(m_cPipelineCache));
  }
  // Cleared even when there was no device to queue it on, so a later CreatePipelineCache does not
  // assert.
  m_cPipelineCache = VK_NULL_HANDLE;
  // The device goes with the context; the next Init takes the new one.
  m_pDevice = nullptr;
}

// Submits what has been recorded, waits for it to finish, and goes on in a fresh command buffer.
// If a pass was open it is opened again there, so the caller can keep drawing. A buffer that was
// neither begun nor submitted has nothing to flush, and the function returns without changing
// buffers.
void qenRHIStateVK::Flush() {
  qenVKDevice* device = qenRHIVulkan::Context().Device();
  if (device == nullptr || device->CommandBuffers() == nullptr) {
    return;
  }
  qenVKCommandBufferManager* manager = device->CommandBuffers();
  qenVKCommandBuffer* active = manager->GetActiveCommandBuffer();
  if (active == nullptr) {
    return;
  }
  // A pass waiting for its first draw begins, so its clears come before the submit.
  BeginDeferredPass();
  // Copied before the pass ends below, since it is needed to begin the same pass in the next
  // buffer.
  const VkRenderPassBeginInfo renderPass = active->RenderPassBeginInfo();
  bool bReopen = false;
  // Already handed to the GPU: refresh its status first and wait only if the fresh status is still
  // not ready.
  if (active->IsSubmitted()) {
    active->Refresh();
    if (!active->IsReady()) {
      manager->WaitUntilComplete(active);
    }
  } else if (active->StartedBeforePass() || active->IsInsideRenderPass()) {
    if (active->IsInsideRenderPass()) {
      // A command buffer cannot be ended inside a render pass. The flag remembers that one has to
      // be opened again.
      active->EndRenderPass();
      bReopen = true;
    }
    active->End();
    qenVKQueue* queue = device->PresentQueue() != nullptr ? device->PresentQueue() : device->GraphicsQueue();
    qenVKCommandBuffer::Submit(queue, active, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    if (active->IsSubmitted()) {
      manager->WaitUntilComplete(active);
    }
  } else {
    return;
  }
  manager->NextCommandBuffer();
  // A new command buffer has nothing bound: the next draw binds everything again.
  m_dwDirtyBits |= DIRTY_ALL;
  if (bReopen) {
    qenRHIRenderTargetVK* bound = m_pBoundTarget.Get();
    // Compared by Vulkan handle: the pass is reopened through the state only if the interrupted
    // pass is the bound target's own. Any other pass begins again from the saved info.
    if (bound != nullptr && bound->m_pRenderPass != nullptr &&
        bound->m_pRenderPass->cRenderPass == renderPass.renderPass) {
      // The bound target's pass again, keeping what it drew (a clearing pass begun as it
      // was would clear it once more).
      ReopenRenderPass();
    } else {
      manager->GetActiveCommandBuffer()->BeginRenderPass(renderPass);
    }
  }
}
