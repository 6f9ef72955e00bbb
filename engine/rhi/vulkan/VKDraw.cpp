// Draws: the common preparation (render pass, textures, descriptor sets, pipeline, vertex
// and index buffers, viewport and scissor) and the four draw calls.

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

namespace {

// Stream records compared by their fields: the record's tail padding is never read.
bool SameStreams(const rhiVertexLayoutSet_t& a, const rhiVertexLayoutSet_t& b) {
  // Pointers are compared, not what they point to. Attributes rewritten in place at the same
  // address count as unchanged and do not trigger a new pipeline lookup.
  return a.pLayoutInfo == b.pLayoutInfo && a.ppVertexBuffer == b.ppVertexBuffer && a.numAttributes == b.numAttributes;
}

}  // namespace

// Returns the sampler, view and layout for one texture unit, and may do work on the way: create
// the fallback texture, change an image layout, or build the unit's missing sampler.
VkDescriptorImageInfo qenRHIStateVK::UnitImageInfo(int32_t unit) {
  vkTextureUnit_t& record = m_vkUnits[unit];
  qenVKTexture* texture = qenVKTextureOf(record.pTexture.Get());
  if (texture == nullptr || texture->Surface() == nullptr) {
    // A unit the program samples but nothing was bound to reads opaque black.
    if (m_pEmptyTexture.Get() == nullptr) {
      const uint8_t black[4] = {0, 0, 0, 255};
      m_pEmptyTexture = Create2DTexture(black, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 1, 1, 1, 1, 1);
    }
    qenVKTexture* empty = qenVKTextureOf(m_pEmptyTexture.Get());
    const VkSamplerCreateInfo info = qenVKSamplerInfo::Make(RTW_REPEAT, RTF_NEAREST, 0.0f, 0.0f);
    // Samplers are shared through a cache keyed by their create info, so the fallback sampler is
    // created only on the first miss.
    VkSampler sampler = qenVKSamplers().Find(info);
    if (sampler == VK_NULL_HANDLE) {
      QEN_VK_FATAL_IF_FAILED("Error", vkCreateSampler(m_pDevice->Handle(), &info, nullptr, &sampler));
      qenVKSamplers().Insert(info, sampler);
      Stat(STAT_SAMPLERS).Add(1);
    }
    return VkDescriptorImageInfo{sampler, empty->View(), empty->Layout()};
  }
  // A texture still in an attachment or transfer layout is brought to its sampled one,
  // outside the render pass.
  const VkImageLayout wanted = qenVKTexture::ShaderReadLayout(texture->Surface());
  if (texture->Layout() != wanted) {
    qenVKCommandBuffer* active = ActiveCommandBuffer();
    // Remembers whether a pass was open, so that one is reopened only if this call closed it.
    const bool bReopen = active != nullptr && HasOpenPass();
    EndRenderPass();
    texture->TransitionToShaderRead(false);
    if (bReopen) {
      ReopenRenderPass();
    }
  }
  // No sampler means the unit's descriptor has not been built yet, so the texture bit is raised
  // and the update runs now.
  if (record.cSampler == VK_NULL_HANDLE) {
    m_dwDirtyBits |= DIRTY_TEXTURES;
    UpdateTextureDescriptors();
  }
  // The layout may have changed since the info was stored, through the transition above for
  // example, so it is refreshed on each call.
  record.imageInfo.imageLayout = texture->Layout();
  return record.imageInfo;
}

// Brings the command buffer up to date for one draw. On false the caller must not record its draw.
// The dirty bits are cleared only at the very end, so after a failure the next draw tries the same
// work again.
bool qenRHIStateVK::PrepareDraw(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t numStreams,
                                qenRHIBuffer* indexBuffer) {
  // 1.
  m_offsets.Clear();
  m_handles.Clear();
  // 2.
  qenRHIShaderVK* program = qenRHIVulkan::Shaders().BindedShader();
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  if (program == nullptr || active == nullptr || m_pDevice == nullptr) {
    return false;
  }
  // 3.
  if (m_topology != primitive) {
    m_dwDirtyBits |= DIRTY_PIPELINE;
  }
  m_topology = primitive;
  // 4. The pass waiting for its first draw begins; one closed by a copy or a flush opens
  // again, keeping what it holds.
  BeginDeferredPass();
  if (!active->IsInsideRenderPass()) {
    // With no target bound, drawing goes to the back buffer.
    if (m_pBoundTarget.Get() == nullptr) {
      m_pBoundTarget = m_pBackBuffer;
    }
    ReopenRenderPass();
    if (!active->IsInsideRenderPass()) {
      return false;
    }
  }
  // 5.
  if ((m_dwDirtyBits & DIRTY_TEXTURES) != 0) {
    UpdateTextureDescriptors();
  }
  // 6.
  if ((m_dwDirtyBits & (DIRTY_TEXTURES | DIRTY_SHADER | DIRTY_UNIFORMS)) != 0 && program->m_pDescriptorSets != nullptr) {
    // A fresh group is taken for each change instead of rewriting the last one, because draws
    // already recorded may still read the earlier sets when the GPU runs them.
    qenVKDescriptorSetGroup* group = AllocateDescriptorGroup(*program->m_pDescriptorSets);
    // Sets that could not be allocated or written are never bound.
    if (group == nullptr || !group->Update(*program)) {
      return false;
    }
    Stat(STAT_DESCRIPTOR_UPDATES).Add(1);
  }
  // 7.
  bool bSame = static_cast<uint32_t>(numStreams) == m_previousStreams.Length();
  for (int32_t i = 0; bSame && i < numStreams; i++) {
    bSame = SameStreams(streams[i], m_previousStreams[static_cast<uint32_t>(i)]);
  }
  if (!bSame) {
    m_dwDirtyBits |= DIRTY_PIPELINE;
  }
  // 8.
  m_previousStreams.Clear();
  for (int32_t i = 0; i < numStreams; i++) {
    const rhiVertexLayoutSet_t& stream = streams[i];
    m_previousStreams.Append(stream);
    auto* buffer = stream.ppVertexBuffer != nullptr ? dynamic_cast<qenVKBuffer*>(*stream.ppVertexBuffer) : nullptr;
    QEN_ASSERT(buffer != nullptr);
    if (buffer == nullptr || buffer->Handle() == VK_NULL_HANDLE) {
      return false;
    }
    // Offsets and handles grow together, so stream i ends up at vertex binding i, read from the
    // start of its buffer.
    m_offsets.Append(0);
    m_handles.Append(buffer->Handle());
  }
  // 9.
  if ((m_dwDirtyBits & DIRTY_PIPELINE) != 0) {
    const VkPipeline pipeline = GetPipeline(streams, numStreams);
    if (pipeline == VK_NULL_HANDLE) {
      return false;
    }
    vkCmdBindPipeline(active->Handle(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    m_numPipelineBinds++;
  }
  // 10.
  if (!m_handles.IsEmpty()) {
    vkCmdBindVertexBuffers(active->Handle(), 0, m_handles.Length(), m_handles.Ptr(), m_offsets.Ptr());
  }
  // 11.
  if (indexBuffer != nullptr) {
    auto* buffer = dynamic_cast<qenVKBuffer*>(indexBuffer);
    if (buffer == nullptr || buffer->Handle() == VK_NULL_HANDLE) {
      return false;
    }
    vkCmdBindIndexBuffer(active->Handle(), buffer->Handle(), 0,
                         buffer->GetElementSize() == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  }
  // 12.
  vkCmdSetViewport(active->Handle(), 0, 1, &m_vkViewport);
  vkCmdSetScissor(active->Handle(), 0, 1, &m_vkScissor);
  // 13.
  m_dwDirtyBits = 0;
  Stat(STAT_DRAW_CALLS).Add(1);
  return true;
}

// Takes sets from the current pool while it is in use, otherwise from a new one. Null comes back
// only if a newly fetched pool fails as well, and PrepareDraw then drops the draw.
qenVKDescriptorSetGroup* qenRHIStateVK::AllocateDescriptorGroup(const qenVKDescriptorSets& sets) {
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  if (m_pFramePool == nullptr || !m_pFramePool->m_bInUse) {
    m_pFramePool = m_pDevice->DescriptorPools()->GetPool(active);
  }
  qenVKDescriptorSetGroup* group = m_pFramePool->AllocateSets(sets);
  if (group == nullptr) {
    // The pool is full: the command buffer takes another one.
    m_pFramePool = m_pDevice->DescriptorPools()->GetPool(active);
    group = m_pFramePool->AllocateSets(sets);
  }
  return group;
}

namespace {

// A count of zero or less means the whole buffer: 1200 bytes of two-byte indices give 600, of
// four-byte indices 300.
uint32_t WholeIndexCount(const qenRHIBuffer* indexBuffer, int32_t count) {
  if (count > 0) {
    return static_cast<uint32_t>(count);
  }
  const uint32_t indexSize = indexBuffer->GetElementSize() != 0 ? indexBuffer->GetElementSize() : 2;
  return indexBuffer->GetSize() / indexSize;
}

}  // namespace

void qenRHIStateVK::DrawArrays(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t numStreams,
                               int32_t count, int32_t first) {
  if (!PrepareDraw(primitive, streams, numStreams, nullptr)) {
    return;
  }
  vkCmdDraw(ActiveCommandBuffer()->Handle(), static_cast<uint32_t>(count), 1, static_cast<uint32_t>(first), 1);
  // Set only after a recorded draw; a skipped one leaves the previous value.
  m_lastDrawCount = static_cast<uint32_t>(count);
}

void qenRHIStateVK::DrawElements(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t numStreams,
                                 qenRHIBuffer* indexBuffer, int32_t count, int32_t first) {
  QEN_ASSERT(indexBuffer);
  if (indexBuffer == nullptr || !PrepareDraw(primitive, streams, numStreams, indexBuffer)) {
    return;
  }
  // The resolved count is both drawn and remembered, so m_lastDrawCount holds the real number even
  // when the caller passed zero.
  const uint32_t indices = WholeIndexCount(indexBuffer, count);
  vkCmdDrawIndexed(ActiveCommandBuffer()->Handle(), indices, 1, static_cast<uint32_t>(first), 0, 1);
  m_lastDrawCount = indices;
}

void qenRHIStateVK::DrawIndexedGeometry(int32_t primitive, qenRHIBuffer* vertexBuffer, qenRHIBuffer* indexBuffer,
                                        const rhiVertexAttribute_t* attributes, int32_t numAttributes, int32_t count,
                                        int32_t first) {
  QEN_ASSERT(vertexBuffer);
  QEN_ASSERT(indexBuffer);
  if (vertexBuffer == nullptr || indexBuffer == nullptr) {
    return;
  }
  // The record lives in the state: the next draw compares it with its own.
  m_singleStreamBuffer = vertexBuffer;
  rhiVertexLayoutSet_t stream;
  // Clears the padding and any field not set below.
  std::memset(&stream, 0, sizeof(stream));
  stream.pLayoutInfo = attributes;
  stream.ppVertexBuffer = &m_singleStreamBuffer;
  stream.numAttributes = numAttributes;
  DrawElements(primitive, &stream, 1, indexBuffer, count, first);
}

void qenRHIStateVK::DrawInstancedIndexedGeometry(int32_t primitive, const rhiVertexLayoutSet_t* streams,
                                                 int32_t numStreams, qenRHIBuffer* indexBuffer, int32_t instances,
                                                 int32_t count, int32_t first, int32_t firstInstance) {
  QEN_ASSERT(indexBuffer);
  if (indexBuffer == nullptr || !PrepareDraw(primitive, streams, numStreams, indexBuffer)) {
    return;
  }
  const uint32_t indices = WholeIndexCount(indexBuffer, count);
  // Indices are used as stored, with a vertex offset of 0, while the instance range comes from the
  // caller.
  vkCmdDrawIndexed(ActiveCommandBuffer()->Handle(), indices, static_cast<uint32_t>(instances),
                   static_cast<uint32_t>(first), 0, static_cast<uint32_t>(firstInstance));
  m_lastDrawCount = indices;
}

const VkDescriptorBufferInfo& qenRHIStateVK::EmptyUniformInfo() {
  if (m_pEmptyUniforms.Get() == nullptr) {
    // Takes the smaller of the device limit and 16384 bytes: a limit of 65536 gives 16384. A
    // larger range could not be bound as a uniform buffer.
    const uint32_t size = m_pDevice->Properties().limits.maxUniformBufferRange < 16384u
                              ? m_pDevice->Properties().limits.maxUniformBufferRange
                              : 16384u;
    qenArray<uint8_t> zeros;
    zeros.SetLength(size);
    std::memset(zeros.Ptr(), 0, size);
    auto* buffer = new qenVKBuffer(&m_uniformBuffers, 1, size, RBOU_STATIC, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                   zeros.Ptr(), false);
    m_pEmptyUniforms = buffer;
    // Holds the raw handle of the buffer kept in m_pEmptyUniforms, so the two must be reset
    // together, as ForgetDrawState does.
    m_emptyUniformInfo = {buffer->Handle(), 0, size};
  }
  return m_emptyUniformInfo;
}

void qenRHIStateVK::ForgetDrawState() {
  m_pEmptyTexture = nullptr;
  m_pEmptyUniforms = nullptr;
  m_emptyUniformInfo = VkDescriptorBufferInfo{};
  // Only the pointer is dropped; the pool came from the device's pool manager. The next allocation
  // asks for another.
  m_pFramePool = nullptr;
  m_previousStreams.Clear();
  m_singleStreamBuffer = nullptr;
  // With everything marked dirty and no previous streams, the next draw rebuilds all its state
  // instead of trusting what was bound before.
  m_dwDirtyBits = DIRTY_ALL;
}
