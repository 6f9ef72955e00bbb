// Fences, command buffers, command pools and the manager that recycles them.

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// ---------------------------------------------------------------------------------------
// Fences.

qenVKFenceManager::~qenVKFenceManager() { m_fences.Teardown(); }

// Borrow hands back a wrapper that ReleaseFence returned earlier, or null when there is none to
// reuse. The Vulkan fence inside is created anew on every call, because ReleaseFence destroys it.
// It is made without the signalled flag, which matches STATE_NOTSIGNALED.
qenVKFence* qenVKFenceManager::AcquireFence() {
  qenVKFence* fence = m_fences.Borrow();
  if (fence == nullptr) {
    fence = new qenVKFence();
  }
  fence->pDevice = m_pDevice;
  fence->eState = qenVKFence::STATE_NOTSIGNALED;
  VkFenceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  QEN_VK_FATAL_IF_FAILED("Error", vkCreateFence(m_pDevice->Handle(), &info, nullptr, &fence->cFence));
  return fence;
}

// A timeout returns false and leaves the fence unsignalled, so the caller may wait again, as
// WaitUntilComplete does. Success is remembered in eState, and a second wait without a ResetFence
// in between trips the assert.
bool qenVKFenceManager::WaitForFence(qenVKFence* pFence, uint64_t timeoutNs) {
  QEN_ASSERT(pFence->State() == qenVKFence::STATE_NOTSIGNALED);
  const VkResult result = vkWaitForFences(m_pDevice->Handle(), 1, &pFence->cFence, VK_TRUE, timeoutNs);
  if (result == VK_SUCCESS) {
    pFence->eState = qenVKFence::STATE_SIGNALED;
    return true;
  }
  if (result == VK_TIMEOUT) {
    return false;
  }
  qenVKCheckFatal("Error", result, __FILE__, __LINE__);
}

// Polls without blocking. Refresh looks at IsSignaled first, because the assert refuses a fence
// that is already known to have fired.
bool qenVKFenceManager::GetFenceStatus(qenVKFence* pFence) {
  QEN_ASSERT(pFence->State() == qenVKFence::STATE_NOTSIGNALED);
  const VkResult result = vkGetFenceStatus(m_pDevice->Handle(), pFence->cFence);
  if (result == VK_SUCCESS) {
    pFence->eState = qenVKFence::STATE_SIGNALED;
    return true;
  }
  if (result == VK_NOT_READY) {
    return false;
  }
  qenVKCheckFatal("qenVKFenceManager::GetFenceStatus", result, __FILE__, __LINE__);
}

// eState mirrors what has been seen of the driver's fence, so one not yet seen as signalled costs
// no driver call.
void qenVKFenceManager::ResetFence(qenVKFence* pFence) {
  if (pFence->IsSignaled()) {
    QEN_VK_FATAL_IF_FAILED("Error", vkResetFences(m_pDevice->Handle(), 1, &pFence->cFence));
    pFence->eState = qenVKFence::STATE_NOTSIGNALED;
  }
}

// Takes the pointer by reference and nulls it, so a second release does nothing. The reset needs a
// live handle and therefore comes before the destroy. Vulkan forbids destroying a fence whose
// submission is still pending.
void qenVKFenceManager::ReleaseFence(qenVKFence*& pFence) {
  if (pFence == nullptr) {
    return;
  }
  ResetFence(pFence);
  vkDestroyFence(m_pDevice->Handle(), pFence->cFence, nullptr);
  pFence->cFence = VK_NULL_HANDLE;
  m_fences.Return(pFence);
  pFence = nullptr;
}

// ---------------------------------------------------------------------------------------
// Command buffers.

qenVKCommandBuffer::qenVKCommandBuffer(qenVKDevice* device, qenVKCommandPool* pool)
    : m_pDevice(device), m_pPool(pool) {
  m_heldPools.SetGranularity(128);
  VkCommandBufferAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  info.commandPool = pool->Handle();
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = 1;
  QEN_VK_FATAL_IF_FAILED("Error", vkAllocateCommandBuffers(device->Handle(), &info, &m_cCommandBuffer));
  // The fence stays with this buffer for life: Submit passes it to the queue, Refresh resets it
  // and Release gives it back.
  m_pFence = device->Fences()->AcquireFence();
}

void qenVKCommandBuffer::Begin() {
  QEN_ASSERT(m_eState == STATE_READY);
  VkCommandBufferBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // One recording serves one submission; Refresh resets the buffer before it becomes ready for
  // another Begin.
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  QEN_VK_FATAL_IF_FAILED("Error", vkBeginCommandBuffer(m_cCommandBuffer, &info));
  m_eState = STATE_RECORDING;
}

void qenVKCommandBuffer::End() {
  QEN_VK_FATAL_IF_FAILED("Error", vkEndCommandBuffer(m_cCommandBuffer));
  m_eState = STATE_ENDED;
}

void qenVKCommandBuffer::BeginRenderPass(const VkRenderPassBeginInfo& info) {
  QEN_ASSERT(m_eState == STATE_RECORDING);
  vkCmdBeginRenderPass(m_cCommandBuffer, &info, VK_SUBPASS_CONTENTS_INLINE);
  // A shallow copy: pClearValues and pNext still point at the caller's memory.
  m_renderPassBegin = info;
  m_eState = STATE_IN_RENDER_PASS;
}

void qenVKCommandBuffer::EndRenderPass() {
  QEN_ASSERT(m_eState == STATE_IN_RENDER_PASS);
  vkCmdEndRenderPass(m_cCommandBuffer);
  m_eState = STATE_RECORDING;
}

// Brings a submitted buffer back to STATE_READY once its fence has fired, and leaves it untouched
// while the GPU is still busy. It does not block, so the pool can call it on its whole list.
void qenVKCommandBuffer::Refresh() {
  if (m_eState != STATE_SUBMITTED) {
    QEN_ASSERT(!m_pFence->IsSignaled());
    return;
  }
  if (!m_pFence->IsSignaled() && !m_pDevice->Fences()->GetFenceStatus(m_pFence)) {
    return;
  }
  m_eState = STATE_READY;
  vkResetCommandBuffer(m_cCommandBuffer, VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT);
  m_pDevice->Fences()->ResetFence(m_pFence);
  // Counts finished submissions. A buffer submitted at count 4 moves to 5 here, so a queue that
  // stored 4 can tell that its submission is over.
  m_useCount++;
  // The GPU has finished with the descriptor sets, so their pools can be reused. The manager is
  // handed this buffer while m_heldPools is still filled, hence the clear comes last.
  if (qenVKDescriptorPoolManager* pools = m_pDevice->DescriptorPoolsIfMade()) {
    pools->ReturnPools(*this);
  }
  m_heldPools.Clear();
}

// The buffer must have been through End and its fence must be unsignalled, as vkQueueSubmit
// demands. A null semaphore is left out of the submission, and waitStageMask counts only together
// with a wait semaphore.
void qenVKCommandBuffer::Submit(qenVKQueue* pQueue, qenVKCommandBuffer* pCommandBuffer, VkSemaphore waitSemaphore,
                                VkSemaphore signalSemaphore, VkPipelineStageFlags waitStageMask) {
  QEN_ASSERT(pCommandBuffer->Ended());
  qenVKFence* pFence = pCommandBuffer->m_pFence;
  QEN_ASSERT(!pFence->IsSignaled());
  VkSubmitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  info.commandBufferCount = 1;
  info.pCommandBuffers = &pCommandBuffer->m_cCommandBuffer;
  if (waitSemaphore != VK_NULL_HANDLE) {
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &waitSemaphore;
    info.pWaitDstStageMask = &waitStageMask;
  }
  if (signalSemaphore != VK_NULL_HANDLE) {
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &signalSemaphore;
  }
  QEN_VK_FATAL_IF_FAILED("Error", vkQueueSubmit(pQueue->cQueue, 1, &info, pFence->cFence));
  pQueue->pLastSubmitted = pCommandBuffer;
  // Stored before the Refresh below, which raises m_useCount at once if the GPU is already done.
  // The buffer may thus be ready again on return, so callers test IsSubmitted before waiting.
  pQueue->lastSubmittedUseCount = pCommandBuffer->m_useCount;
  pCommandBuffer->m_eState = STATE_SUBMITTED;
  pCommandBuffer->Refresh();
}

void qenVKCommandBuffer::Release() {
  if (m_eState == STATE_SUBMITTED && !m_pFence->IsSignaled()) {
    // The limit is 60,000,002,048 ns, about one minute.
    m_pDevice->Fences()->WaitForFence(m_pFence, 0xDF8476000ull);
  }
  m_pDevice->Fences()->ReleaseFence(m_pFence);
  vkFreeCommandBuffers(m_pDevice->Handle(), m_pPool->Handle(), 1, &m_cCommandBuffer);
  m_cCommandBuffer = VK_NULL_HANDLE;
  m_heldPools.Clear();
}

// ---------------------------------------------------------------------------------------
// Pools.

void qenVKCommandPool::Create(qenVKDevice* device, uint32_t queueFamilyIndex) {
  QEN_ASSERT(m_cCommandPool == VK_NULL_HANDLE);
  m_pDevicePtr = device;
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Refresh resets buffers one at a time, which Vulkan allows only for pools created with this
  // flag.
  info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  info.queueFamilyIndex = queueFamilyIndex;
  QEN_VK_FATAL_IF_FAILED("Error", vkCreateCommandPool(device->Handle(), &info, nullptr, &m_cCommandPool));
}

// The pool owns the buffer; the pointer stays good until Destroy deletes it.
qenVKCommandBuffer* qenVKCommandPool::AllocateCommandBuffer() {
  QEN_ASSERT(m_pDevicePtr);
  auto* buffer = new qenVKCommandBuffer(m_pDevicePtr, this);
  m_buffers.Append(buffer);
  return buffer;
}

void qenVKCommandPool::RecycleCommandBuffers() {
  for (qenVKCommandBuffer* buffer : m_buffers) {
    buffer->Refresh();
  }
}

// Buffers go first, because Release frees them through this pool's handle. Afterwards the handle
// is null, so a second Destroy does nothing and Create passes its assert again.
void qenVKCommandPool::Destroy() {
  for (qenVKCommandBuffer* buffer : m_buffers) {
    buffer->Release();
    delete buffer;
  }
  m_buffers.Clear();
  if (m_cCommandPool != VK_NULL_HANDLE) {
    vkDestroyCommandPool(m_pDevicePtr->Handle(), m_cCommandPool, nullptr);
    m_cCommandPool = VK_NULL_HANDLE;
  }
}

// ---------------------------------------------------------------------------------------
// Manager.

qenVKCommandBufferManager::qenVKCommandBufferManager(qenVKDevice* device)
    : m_pDevice(device), m_pGraphicsQueue(device->GraphicsQueue()), m_pTransferQueue(device->TransferQueue()) {
  m_graphicsPool.Create(device, m_pGraphicsQueue->familyIndex);
  // With one shared queue family the copy pool is just a pointer to the m_graphicsPool member, so
  // the destructor must not delete it. A Vulkan command pool serves a single family, hence the
  // second pool otherwise.
  if (m_pTransferQueue->familyIndex == m_pGraphicsQueue->familyIndex) {
    m_pCopyPool = &m_graphicsPool;
  } else {
    m_pCopyPool = new qenVKCommandPool();
    m_pCopyPool->Create(device, m_pTransferQueue->familyIndex);
  }
  // An empty buffer goes through the queue first. NextCommandBuffer then reuses it if its fence
  // has already fired, or allocates a second one.
  m_pActiveCommandBuffer = m_graphicsPool.AllocateCommandBuffer();
  m_pActiveCommandBuffer->Begin();
  m_pActiveCommandBuffer->End();
  qenVKCommandBuffer::Submit(m_pGraphicsQueue, m_pActiveCommandBuffer, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
  NextCommandBuffer();
}

qenVKCommandBufferManager::~qenVKCommandBufferManager() {
  if (HasSeparateCopyPool()) {
    m_pCopyPool->Destroy();
    delete m_pCopyPool;
  }
  m_pCopyPool = nullptr;
  m_graphicsPool.Destroy();
}

// Picks the first ready buffer and begins it, or grows the pool when there is none. The in-flight
// count covers the submitted buffers passed on the way: for submitted, ready, submitted it ends at
// 1.
void qenVKCommandBufferManager::NextCommandBuffer() {
  m_numInFlight = 0;
  qenStatSimpleCounter& inFlight = Stat(STAT_COMMANDS_IN_FLIGHT);
  inFlight.Set(0);
  for (qenVKCommandBuffer* buffer : m_graphicsPool.Buffers()) {
    buffer->Refresh();
    if (buffer->IsReady()) {
      m_pActiveCommandBuffer = buffer;
      buffer->Begin();
      return;
    }
    // The copy buffer may share the pool and be recording.
    QEN_ASSERT(buffer->IsSubmitted() || buffer == m_pActiveCopyCommandBuffer);
    if (buffer->IsSubmitted()) {
      m_numInFlight++;
      inFlight.Add(1);
    }
  }
  m_pActiveCommandBuffer = m_graphicsPool.AllocateCommandBuffer();
  m_pActiveCommandBuffer->Begin();
}

// Keeps returning the same recording buffer until FlushCopyCommandBuffer clears it. In a shared
// pool the active graphics buffer is skipped, since a recording buffer is not ready.
qenVKCommandBuffer* qenVKCommandBufferManager::GetCopyCommandBuffer() {
  if (m_pActiveCopyCommandBuffer != nullptr) {
    return m_pActiveCopyCommandBuffer;
  }
  qenVKCommandBuffer* chosen = nullptr;
  for (qenVKCommandBuffer* buffer : m_pCopyPool->Buffers()) {
    buffer->Refresh();
    if (buffer->IsReady()) {
      chosen = buffer;
      break;
    }
  }
  if (chosen == nullptr) {
    chosen = m_pCopyPool->AllocateCommandBuffer();
  }
  chosen->Begin();
  m_pActiveCopyCommandBuffer = chosen;
  return chosen;
}

void qenVKCommandBufferManager::FlushCopyCommandBuffer() {
  qenVKCommandBuffer* buffer = m_pActiveCopyCommandBuffer;
  if (buffer == nullptr) {
    return;
  }
  QEN_ASSERT(!buffer->IsInsideRenderPass());
  if (buffer->StartedBeforePass()) {
    buffer->End();
    qenVKQueue* queue = HasSeparateCopyPool() ? m_pTransferQueue : m_pGraphicsQueue;
    qenVKCommandBuffer::Submit(queue, buffer, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    // Submit refreshes the buffer itself, so a quick copy may already be complete here.
    if (buffer->IsSubmitted()) {
      WaitUntilComplete(buffer);
    }
  }
  m_pActiveCopyCommandBuffer = nullptr;
}

void qenVKCommandBufferManager::WaitForCommandBuffer(qenVKCommandBuffer* pCommandBuffer, float timeoutSeconds) {
  QEN_ASSERT(pCommandBuffer->IsSubmitted());
  // Seconds to nanoseconds: 0.5 becomes 500,000,000.
  const uint64_t timeoutNs = static_cast<uint64_t>(timeoutSeconds * 1e9f);
  // A wait that runs out is a result (the presentation's wait gives up after a second).
  m_pDevice->Fences()->WaitForFence(pCommandBuffer->Fence(), timeoutNs);
  // After a timeout the fence is merely polled again, and the buffer may still be submitted on
  // return.
  pCommandBuffer->Refresh();
}

void qenVKCommandBufferManager::WaitUntilComplete(qenVKCommandBuffer* pCommandBuffer) {
  // Uploads and flushes promise finished work: a slow device (a busy CPU rasteriser) is
  // waited for as long as it takes, a second at a time.
  while (pCommandBuffer->IsSubmitted() && !pCommandBuffer->Fence()->IsSignaled() &&
         !m_pDevice->Fences()->WaitForFence(pCommandBuffer->Fence(), 1000000000ull)) {
  }
  pCommandBuffer->Refresh();
}
