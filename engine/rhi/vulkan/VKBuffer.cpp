// Staging buffers, vertex and index buffers, pixel read-back buffers and uniform buffers.

#include <cstdlib>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

namespace {

// Moves data between CPU memory and Vulkan buffers for the state object's create calls and for
// uploads. Static buffers are filled through a staging copy on the copy command buffer, while
// dynamic ones are written through a mapping and switch to another sub-buffer on the first map of
// a new frame. Uniform values gather in CPU copies and reach a pooled GPU buffer in Flush. Whether
// a command buffer has finished is judged by comparing a stored use count with its present one.
// Released vertex, index, uniform and pixel buffers go to the device's deletion queue instead of
// being destroyed on the spot.
qenVKDevice* CurrentDevice() { return qenRHIVulkan::Context().Device(); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Staging.

qenVKStagingBuffer::~qenVKStagingBuffer() {
  qenVKCommandBuffer* active =
      m_pDevice->CommandBuffers() != nullptr ? m_pDevice->CommandBuffers()->GetActiveCommandBuffer() : nullptr;
  // Each release unlinks the entry from m_inUse, which is what ends this loop. Only the local
  // pointer is nulled; the entry itself now sits in m_free with a pending record.
  while (!m_inUse.IsEmpty()) {
    entry_t* entry = m_inUse[0];
    ReleaseStagingBuffer(active, entry);
  }
  // Forcing skips the age test but not the completion test, so entries tied to a use count that
  // has not moved on stay in m_free for the loop below.
  ProcessPending(true);
  // The device is idle when it goes: what the forced pass could not prove finished goes too.
  for (entry_t* entry : m_free) {
    // The record points back at the entry, so it has to go before the entry is deleted.
    if (entry->pPending != nullptr) {
      DropPending(entry->pPending);
    }
    vkDestroyBuffer(m_pDevice->Handle(), entry->cBuffer, nullptr);
    vmaFreeMemory(m_pDevice->Allocator(), entry->allocation);
    delete entry;
  }
  m_free.Clear();
  m_records.Teardown();
}

// Removes the first match and does nothing when the entry is not in the list. ProcessPending
// relies on that, as it tries both lists without knowing which one holds the entry.
void qenVKStagingBuffer::Unlink(qenArray<entry_t*>& list, entry_t* entry) {
  for (uint32_t i = 0; i < list.Length(); i++) {
    if (list[i] == entry) {
      list.RemoveIndex(i);
      return;
    }
  }
}

// Takes the record out of m_pending, breaks the link from its entry and hands it back to m_records
// for reuse. The record must not be touched by the caller afterwards.
void qenVKStagingBuffer::DropPending(pendingRelease_t* record) {
  for (uint32_t i = 0; i < m_pending.Length(); i++) {
    if (m_pending[i] == record) {
      m_pending.RemoveIndex(i);
      break;
    }
  }
  // The entry may already be gone (pEntry null) or linked to another record, and in that case its
  // link is left alone.
  if (record->pEntry != nullptr && record->pEntry->pPending == record) {
    record->pEntry->pPending = nullptr;
  }
  m_records.Return(record);
}

// Looks for a free entry first and creates one only when none fits. The caller owns the result
// until it passes it to ReleaseStagingBuffer with the command buffer that uses it.
qenVKStagingBuffer::entry_t* qenVKStagingBuffer::AcquireStagingBuffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                                      VmaMemoryUsage memoryUsage) {
  for (uint32_t i = 0; i < m_free.Length(); i++) {
    entry_t* entry = m_free[i];
    // The size must match exactly: a request for 1024 bytes does not take a free entry of 4096, so
    // callers with many different sizes get many entries.
    if (entry->size == size && entry->allocationFlags == VMA_ALLOCATION_CREATE_MAPPED_BIT &&
        entry->memoryUsage == memoryUsage && entry->usage == usage) {
      m_free.RemoveIndex(i);
      m_inUse.Insert(0, entry);
      // The record would make ProcessPending destroy the entry once it is old enough, although it
      // is in use again, so the scheduled release is cancelled.
      if (entry->pPending != nullptr) {
        DropPending(entry->pPending);
      }
      return entry;
    }
  }
  auto* entry = new entry_t();
  entry->size = size;
  entry->usage = usage;
  entry->memoryUsage = memoryUsage;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VmaAllocationCreateInfo allocationInfo{};
  // Mapped for its whole life, so callers can write through the entry without a map call.
  allocationInfo.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
  allocationInfo.usage = memoryUsage;
  QEN_VK_FATAL_IF_FAILED("Error", vmaCreateBuffer(m_pDevice->Allocator(), &info, &allocationInfo, &entry->cBuffer,
                                                  &entry->allocation, &entry->info));
  m_inUse.Insert(0, entry);
  return entry;
}

// Puts the entry in m_free and schedules its destruction through a pending record; nothing is
// freed here. The caller's pointer is set to null, and a null pointer on entry is ignored.
void qenVKStagingBuffer::ReleaseStagingBuffer(qenVKCommandBuffer* pCommandBuffer, entry_t*& pEntry) {
  if (pEntry == nullptr) {
    return;
  }
  Unlink(m_inUse, pEntry);
  // Inserting at the front makes AcquireStagingBuffer, which searches from index 0, find the
  // latest released match first.
  m_free.Insert(0, pEntry);
  pendingRelease_t* record = m_records.Borrow();
  if (record == nullptr) {
    record = new pendingRelease_t();
  }
  record->pCommandBuffer = pCommandBuffer;
  // The count identifies this one use of the command buffer, since the same object is recorded
  // again later. ProcessPending treats the use as over once the count is higher.
  record->useCount = pCommandBuffer != nullptr ? pCommandBuffer->UseCount() : 0;
  record->pEntry = pEntry;
  record->frame = qenRHIVulkan::State().FrameNumber();
  m_pending.Insert(0, record);
  pEntry->pPending = record;
  pEntry = nullptr;
}

// Destroys entries that stayed unused after their release. A record is due when its command buffer
// has moved past the stored use count and, unless forced, more than 15 frames have gone by:
// released in frame 100, it is first due in frame 116.
void qenVKStagingBuffer::ProcessPending(bool force) {
  const uint64_t frame = qenRHIVulkan::State().FrameNumber();
  // Due records are collected first because DropPending removes from m_pending, which must not
  // change while it is being iterated.
  qenArray<pendingRelease_t*> due;
  for (pendingRelease_t* record : m_pending) {
    // Without a command buffer nothing reads the entry any more.
    const bool bCompleted =
        record->pCommandBuffer == nullptr || record->pCommandBuffer->UseCount() > record->useCount;
    if (bCompleted && (force || record->frame + 15 < frame)) {
      due.Append(record);
    }
  }
  for (pendingRelease_t* record : due) {
    if (entry_t* entry = record->pEntry) {
      Unlink(m_free, entry);
      Unlink(m_inUse, entry);
      vmaFreeMemory(m_pDevice->Allocator(), entry->allocation);
      m_pDevice->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_BUFFER, reinterpret_cast<uint64_t>(entry->cBuffer));
      delete entry;
      // The entry has been deleted, and DropPending would otherwise follow this pointer to clear
      // the entry's link.
      record->pEntry = nullptr;
    }
    DropPending(record);
  }
}

// Makes GPU writes visible to the CPU before the mapping is read. Host-coherent memory needs no
// such step, so the call returns early for it. The GPU work that writes the entry must be complete
// beforehand.
void qenVKStagingBuffer::InvalidateForRead(const entry_t* pEntry) {
  const VkMemoryPropertyFlags flags =
      m_pDevice->MemoryProperties().memoryTypes[pEntry->info.memoryType].propertyFlags;
  if ((flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0) {
    return;
  }
  VkMappedMemoryRange range{};
  range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
  range.memory = pEntry->info.deviceMemory;
  range.offset = pEntry->info.offset;
  range.size = pEntry->info.size;
  QEN_VK_FATAL_IF_FAILED("Error", vkInvalidateMappedMemoryRanges(m_pDevice->Handle(), 1, &range));
}

// ---------------------------------------------------------------------------------------
// Buffers.

qenVKBuffer::qenVKBuffer(qenRefResourceList* list, uint32_t count, uint32_t stride, int32_t usage,
                         VkBufferUsageFlags vkUsage, const void* data, bool bPersistent)
    : qenRHIBuffer(list, usage, count * stride, stride), m_bPersistent(bPersistent) {
  qenVKDevice* device = CurrentDevice();
  QEN_ASSERT(device != nullptr);
  m_frame = qenRHIVulkan::State().FrameNumber();
  // A buffer of size zero gets no Vulkan objects, since Vulkan does not allow a buffer of zero
  // bytes. Map then returns null through its IsAllocated test.
  if (device == nullptr || m_size == 0) {
    return;
  }
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = m_size;
  // Transfer source as well: buffers can be copied and read back.
  info.usage = vkUsage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | (usage == RBOU_STATIC ? VK_BUFFER_USAGE_TRANSFER_DST_BIT : 0);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VmaAllocationCreateInfo allocationInfo{};
  // Static data lives in memory meant for the GPU alone and is reached by a copy. Dynamic data is
  // in memory the CPU can write, and it stays mapped only when the buffer is persistent.
  if (usage == RBOU_STATIC) {
    allocationInfo.usage = VMA_MEMORY_USAGE_GPU_ONLY;
  } else if (usage == RBOU_DYNAMIC) {
    allocationInfo.usage = VMA_MEMORY_USAGE_CPU_TO_GPU;
    allocationInfo.flags = bPersistent ? VMA_ALLOCATION_CREATE_MAPPED_BIT : 0u;
  }
  for (int32_t i = 0; i < NumSubBuffers(); i++) {
    subBuffer_t& sub = m_subBuffers[i];
    QEN_VK_FATAL_IF_FAILED("Error", vmaCreateBuffer(device->Allocator(), &info, &allocationInfo, &sub.cBuffer,
                                                    &sub.allocation, &sub.info));
  }
  if (data == nullptr) {
    return;
  }
  if (usage == RBOU_STATIC) {
    qenVKStagingBuffer::entry_t* staging =
        device->Staging()->AcquireStagingBuffer(m_size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
    std::memcpy(staging->Mapped(), data, m_size);
    qenVKCommandBufferManager* manager = device->CommandBuffers();
    qenVKCommandBuffer* copy = manager->GetCopyCommandBuffer();
    VkBufferCopy region{0, 0, m_size};
    vkCmdCopyBuffer(copy->Handle(), staging->cBuffer, m_subBuffers[0].cBuffer, 1, &region);
    // Released while the copy is still being recorded, so the stored use count belongs to the
    // submission that reads the staging entry. The flush has to come after this.
    device->Staging()->ReleaseStagingBuffer(copy, staging);
    manager->FlushCopyCommandBuffer();
    return;
  }
  // Every sub-buffer gets the initial data, so the contents are the same whichever one a later Map
  // switches to.
  for (int32_t i = 0; i < NumSubBuffers(); i++) {
    void* mapped = nullptr;
    if (bPersistent) {
      mapped = m_subBuffers[i].info.pMappedData;
    } else if (vmaMapMemory(device->Allocator(), m_subBuffers[i].allocation, &mapped) != VK_SUCCESS) {
      mapped = nullptr;
    }
    if (mapped != nullptr) {
      std::memcpy(mapped, data, m_size);
    }
    if (!bPersistent && mapped != nullptr) {
      vmaUnmapMemory(device->Allocator(), m_subBuffers[i].allocation);
    }
  }
}

qenVKBuffer::~qenVKBuffer() { ReleaseVulkanObjects(); }

// Safe to call more than once: each slot is reset after its handles are queued, and empty slots
// are skipped. The uniform buffer's ReleaseGPU calls it ahead of the destructor. Without a device
// or deletion queue the handles are only forgotten.
void qenVKBuffer::ReleaseVulkanObjects() {
  qenVKDevice* device = CurrentDevice();
  for (subBuffer_t& sub : m_subBuffers) {
    if (sub.cBuffer == VK_NULL_HANDLE) {
      continue;
    }
    if (device != nullptr && device->DeletionQueue() != nullptr) {
      if (sub.allocation != nullptr) {
        device->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_BUFFER_WITH_ALLOCATION,
                                         reinterpret_cast<uint64_t>(sub.cBuffer), sub.allocation);
      } else {
        device->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_BUFFER, reinterpret_cast<uint64_t>(sub.cBuffer));
      }
    }
    sub = subBuffer_t{};
  }
}

// Returns an address in the sub-buffer of the current frame, or null for static or unallocated
// buffers, a range past the end, or a failed mapping. Sub-buffers do not share contents, so after
// a switch the caller sees what that sub-buffer last held, not the previous frame's writes.
void* qenVKBuffer::Map(int32_t /*mapMode*/, bool discard, uint32_t length, uint32_t offset) {
  QEN_ASSERT(m_usageType != RBOU_STATIC);
  if (m_usageType == RBOU_STATIC || !IsAllocated()) {
    return nullptr;
  }
  // The sum is 64-bit so that a large offset cannot wrap round the check. With discard, length 0
  // means the whole buffer, so the offset must then be 0: for a size of 256, offset 16 gives 272
  // and fails. Without discard, length 0 checks the offset alone.
  const uint64_t end = static_cast<uint64_t>(offset) + (discard && length == 0 ? m_size : length);
  QEN_ASSERT(end <= m_size);
  if (end > m_size) {
    return nullptr;
  }
  m_bMapped = true;
  const uint64_t frame = qenRHIVulkan::State().FrameNumber();
  // Only the first Map in a frame switches; later ones in that frame return to the same sub-buffer
  // and keep its earlier writes.
  if (frame != m_frame) {
    m_current = (m_current + 1) % NUM_SUB_BUFFERS;
    m_frame = frame;
  }
  subBuffer_t& sub = m_subBuffers[m_current];
  void* base = sub.info.pMappedData;
  if (!m_bPersistent) {
    qenVKDevice* device = CurrentDevice();
    if (device == nullptr || vmaMapMemory(device->Allocator(), sub.allocation, &base) != VK_SUCCESS) {
      m_bMapped = false;
      return nullptr;
    }
  }
  if (base == nullptr) {
    m_bMapped = false;
    return nullptr;
  }
  uint8_t* address = static_cast<uint8_t*>(base) + offset;
  if (discard) {
    std::memset(address, 0, length != 0 ? length : m_size);
  }
  return address;
}

// Unmaps the sub-buffer m_current names, so it must be called before a Map in a later frame moves
// that index on. Persistent buffers keep their mapping and only the flag is cleared.
void qenVKBuffer::Unmap() {
  if (!m_bPersistent && m_bMapped) {
    if (qenVKDevice* device = CurrentDevice()) {
      vmaUnmapMemory(device->Allocator(), m_subBuffers[m_current].allocation);
    }
  }
  m_bMapped = false;
}

// ---------------------------------------------------------------------------------------
// Pixel buffers.

qenVKPixelBuffer::qenVKPixelBuffer(qenRefResourceList* list, int32_t rows, int32_t columns, int32_t pixelFormat)
    : qenRHIBuffer(list, RBOU_DYNAMIC, 0, 1), m_rows(rows), m_columns(columns) {
  const int32_t bytes = qenRHI::IsValidPixelFormat(pixelFormat) ? qenRHI::g_pixelFormatInfo[pixelFormat].bytesPerBlock : 0;
  // Worked out in 64 bits so an oversized request is refused instead of wrapping. 4 rows of 8
  // columns at 4 bytes give 128, while 65536 by 65536 at 4 bytes would wrap to 0 in 32 bits. An
  // invalid format or a count that is not positive gives 0, which leaves the object without a
  // buffer.
  const uint64_t size = rows > 0 && columns > 0 ? static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * bytes : 0;
  QEN_ASSERT(size <= 0xFFFFFFFFu);
  qenVKDevice* device = CurrentDevice();
  if (size == 0 || size > 0xFFFFFFFFu || device == nullptr) {
    return;
  }
  m_size = static_cast<uint32_t>(size);
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = m_size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VmaAllocationCreateInfo allocationInfo{};
  allocationInfo.usage = VMA_MEMORY_USAGE_GPU_TO_CPU;
  allocationInfo.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
  QEN_VK_FATAL_IF_FAILED("Error",
                         vmaCreateBuffer(device->Allocator(), &info, &allocationInfo, &m_cBuffer, &m_allocation, &m_info));
}

qenVKPixelBuffer::~qenVKPixelBuffer() { ReleaseVulkanObjects(); }

// Queues the buffer together with its allocation and resets the fields, so a second call returns
// at once and Map gives null. The writer is forgotten too, as there is nothing left to read.
void qenVKPixelBuffer::ReleaseVulkanObjects() {
  if (m_cBuffer == VK_NULL_HANDLE) {
    return;
  }
  qenVKDevice* device = CurrentDevice();
  if (device != nullptr && device->DeletionQueue() != nullptr) {
    device->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_BUFFER_WITH_ALLOCATION,
                                     reinterpret_cast<uint64_t>(m_cBuffer), m_allocation);
  }
  m_cBuffer = VK_NULL_HANDLE;
  m_allocation = nullptr;
  m_info = VmaAllocationInfo{};
  m_pWriter = nullptr;
}

// Remembers which use of the command buffer fills this buffer. Map compares the stored count with
// the present one; if they differ, the command buffer has moved on and needs no further handling.
void qenVKPixelBuffer::MarkWritten(qenVKCommandBuffer* pCommandBuffer) {
  m_pWriter = pCommandBuffer;
  m_writerUseCount = pCommandBuffer != nullptr ? pCommandBuffer->UseCount() : 0;
}

void* qenVKPixelBuffer::Map(int32_t /*mapMode*/, bool discard, uint32_t length, uint32_t offset) {
  if (m_cBuffer == VK_NULL_HANDLE || m_info.pMappedData == nullptr) {
    return nullptr;
  }
  const uint64_t end = static_cast<uint64_t>(offset) + (length == 0 ? 0 : length);
  QEN_ASSERT(offset <= m_size && end <= m_size);
  if (offset > m_size || end > m_size) {
    return nullptr;
  }
  qenVKDevice* device = CurrentDevice();
  // The copy that fills the buffer must have run: finish its command buffer first.
  if (m_pWriter != nullptr && m_pWriter->UseCount() == m_writerUseCount && device != nullptr) {
    if (m_pWriter->IsSubmitted()) {
      device->CommandBuffers()->WaitUntilComplete(m_pWriter);
    } else if (m_pWriter == device->CommandBuffers()->GetActiveCommandBuffer()) {
      qenRHIVulkan::State().Flush();
    } else if (m_pWriter == device->CommandBuffers()->GetActiveCopyCommandBuffer()) {
      device->CommandBuffers()->FlushCopyCommandBuffer();
    }
  }
  m_pWriter = nullptr;
  if (device != nullptr) {
    const VkMemoryPropertyFlags flags = device->MemoryProperties().memoryTypes[m_info.memoryType].propertyFlags;
    // Memory that is not host-coherent must be invalidated before the CPU reads what the GPU
    // wrote. This comes before the discard below, because invalidating afterwards could lose the
    // zeros just written.
    if ((flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0) {
      VkMappedMemoryRange range{};
      range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
      range.memory = m_info.deviceMemory;
      range.offset = m_info.offset;
      range.size = m_info.size;
      QEN_VK_FATAL_IF_FAILED("Error", vkInvalidateMappedMemoryRanges(device->Handle(), 1, &range));
    }
  }
  m_bMapped = true;
  uint8_t* address = static_cast<uint8_t*>(m_info.pMappedData) + offset;
  if (discard) {
    // Length 0 clears from the offset to the end: with a size of 128 and offset 32, 96 bytes. In
    // qenVKBuffer::Map the same arguments would be refused.
    std::memset(address, 0, length != 0 ? length : m_size - offset);
  }
  return address;
}

// ---------------------------------------------------------------------------------------
// Uniform buffers.

qenRHIUniformBufferVK::qenRHIUniformBufferVK(qenRefResourceList* list, const char* name, uint32_t size, int32_t usage,
                                             qenUniformMemberFn_t pGetMemberFunc)
    : qenRHIUniformBuffer(name, size, pGetMemberFunc), m_pList(list), m_usage(usage) {
  m_pool.SetGranularity(64);
  QEN_ASSERT(m_size > 0);
  for (uint8_t*& copy : m_pCopies) {
    // The copies start zeroed, so members that are never written upload as zero. At least one byte
    // is requested, because calloc may return null for a size of zero.
    copy = static_cast<uint8_t*>(std::calloc(m_size > 0 ? m_size : 1, 1));
  }
  m_poolFrame = qenRHIVulkan::State().FrameNumber();
  if (m_size > 0) {
    NewGPUBuffer();
  }
}

qenRHIUniformBufferVK::~qenRHIUniformBufferVK() {
  ReleaseGPU();
  for (uint8_t* copy : m_pCopies) {
    std::free(copy);
  }
}

// Adds a persistently mapped buffer to the pool and makes it current. Moving the index to the end
// marks it as taken, so the next Flush in the same frame does not reuse it.
void qenRHIUniformBufferVK::NewGPUBuffer() {
  qenRefCountPtr<qenVKBuffer> buffer(
      new qenVKBuffer(m_pList, m_size, 1, m_usage, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, nullptr, true));
  m_pool.Append(buffer);
  m_pBuffer = buffer.Get();
  m_nextPoolIndex = m_pool.Length();
}

// Picks the CPU copy by frame number: frame 7 uses copy 1, frame 8 copy 2 and frame 10 copy 1
// again. Nothing is carried from one copy to another, so an address from Map is meant for the
// current frame.
void* qenRHIUniformBufferVK::GetEmulatedBuffer() { return m_pCopies[qenRHIVulkan::State().FrameNumber() % 3]; }

// Hands out the CPU copy and marks the uniforms dirty; the GPU buffer is not touched. The caller's
// writes have to be finished before Flush copies them.
void* qenRHIUniformBufferVK::Map() {
  QEN_ASSERT(m_pBuffer.Get() != nullptr);
  QEN_ASSERT(m_pBuffer.Get() == nullptr || m_pBuffer->GetUsageType() != RBOU_STATIC);
  QEN_ASSERT(m_pBuffer.Get() == nullptr || m_pBuffer->IsAllocated());
  qenRHIVulkan::State().m_dwDirtyBits |= qenRHIStateVK::DIRTY_UNIFORMS;
  return GetEmulatedBuffer();
}

void qenRHIUniformBufferVK::Unmap() {
  QEN_ASSERT(m_pBuffer.Get() == nullptr || m_pBuffer->GetUsageType() != RBOU_STATIC);
}

void qenRHIUniformBufferVK::Update(const void* source, uint32_t offset, uint32_t length) {
  // The GPU side is gone after ReleaseGPU, so the first update afterwards builds it again and
  // points the descriptor at the new buffer.
  if (m_pBuffer.Get() == nullptr) {
    NewGPUBuffer();
    m_descriptorInfo = {Current()->Handle(), 0, m_size};
  }
  // Length 0 means the whole buffer and therefore fits only offset 0. With a size of 64, offset 16
  // gives an end of 80, and the update is ignored.
  if (length == 0) {
    length = m_size;
  }
  QEN_ASSERT(m_pBuffer->GetUsageType() != RBOU_STATIC);
  const uint64_t end = static_cast<uint64_t>(offset) + length;
  QEN_ASSERT(source != nullptr && end <= m_size);
  if (source == nullptr || end > m_size) {
    return;
  }
  std::memcpy(static_cast<uint8_t*>(GetEmulatedBuffer()) + offset, source, length);
  qenRHIVulkan::State().m_dwDirtyBits |= qenRHIStateVK::DIRTY_UNIFORMS;
}

// Uploads the current CPU copy into a pool buffer not yet used in this frame, so draws recorded
// after earlier flushes keep their own values. If the pool holds two buffers, the first two
// flushes of a new frame take indices 0 and 1, and a third adds another buffer.
void qenRHIUniformBufferVK::Flush() {
  const uint64_t frame = qenRHIVulkan::State().FrameNumber();
  if (frame != m_poolFrame) {
    m_poolFrame = frame;
    // Buffers can be reused from the start in a new frame because each one's Map then switches to
    // another sub-buffer.
    m_nextPoolIndex = 0;
  }
  if (m_nextPoolIndex < m_pool.Length()) {
    m_pBuffer = m_pool[m_nextPoolIndex].Get();
    m_nextPoolIndex++;
  } else {
    NewGPUBuffer();
  }
  qenVKBuffer* current = Current();
  if (void* mapped = current->Map(RBMM_WRITE, false, 0, 0)) {
    std::memcpy(mapped, GetEmulatedBuffer(), m_size);
  }
  current->Unmap();
  // Set after Map, since Map may have switched the sub-buffer that the descriptor has to refer to.
  m_descriptorInfo = {current->Handle(), 0, m_size};
}

void qenRHIUniformBufferVK::ReleaseGPU() {
  m_pBuffer = nullptr;
  for (qenRefCountPtr<qenVKBuffer>& buffer : m_pool) {
    // The Vulkan objects are released explicitly, so they go even if someone else still holds a
    // reference to the buffer. The CPU copies stay, and Update or Flush can create a new GPU
    // buffer later.
    buffer->ReleaseVulkanObjects();
  }
  m_pool.Clear();
  m_nextPoolIndex = 0;
  m_descriptorInfo = VkDescriptorBufferInfo{};
}

// ---------------------------------------------------------------------------------------
// The state's buffer slots.

qenRHIBuffer* qenRHIStateVK::CreateVertexBuffer(const void* data, uint32_t count, uint32_t elementSize,
                                                int32_t usage) {
  // Not persistent, so a dynamic vertex buffer is mapped and unmapped around each write.
  return new qenVKBuffer(&m_vertexBuffers, count, elementSize, usage, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, data, false);
}

qenRHIBuffer* qenRHIStateVK::CreateIndexBuffer(const void* data, uint32_t count, uint32_t indexSize, int32_t usage) {
  return new qenVKBuffer(&m_indexBuffers, count, indexSize, usage, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, data, false);
}

// The data argument is ignored: the buffer is only a copy target that the CPU reads back.
qenRHIBuffer* qenRHIStateVK::CreatePixelBuffer(const void*, int32_t rows, int32_t columns, int32_t pixelFormat) {
  return new qenVKPixelBuffer(&m_pixelBuffers, rows, columns, pixelFormat);
}

qenSharedPtr<qenRHIUniformBuffer>& qenRHIStateVK::CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out,
                                                                      const char* structName, uint32_t size,
                                                                      int32_t usage,
                                                                      qenUniformMemberFn_t pGetMemberFunc) {
  const qenStr name(structName != nullptr ? structName : "");
  // Buffers are shared by name. A later request with the same name gets the existing buffer, and
  // its size, usage and member function are not looked at. A null name counts as the empty one.
  if (uniformBufferMap_t::node_t* node = m_uniformBufferMap.Find(name)) {
    out = node->value;
    return out;
  }
  qenSharedPtr<qenRHIUniformBuffer> buffer(
      new qenRHIUniformBufferVK(&m_uniformBuffers, name.c_str(), size, usage, pGetMemberFunc));
  // The map keeps its own reference, so the buffer outlives the caller's pointer.
  m_uniformBufferMap.Add(name, buffer);
  out = buffer;
  return out;
}

// Bypasses the name map: each call makes a separate buffer, and CreateUniformBuffer will not find
// it under "Global".
qenSharedPtr<qenRHIUniformBuffer> qenVKCreateGlobalUniformBuffer(uint32_t size, qenUniformMemberFn_t pGetMemberFunc) {
  qenRHIStateVK& state = qenRHIVulkan::State();
  return qenSharedPtr<qenRHIUniformBuffer>(
      new qenRHIUniformBufferVK(&state.m_uniformBuffers, "Global", size, RBOU_DYNAMIC, pGetMemberFunc));
}
