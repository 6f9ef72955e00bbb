/*
 * Supplies Vulkan memory for buffers and images through the VMA interface, placing small resources
 * together in large blocks and giving big ones memory of their own. A create call makes the
 * resource, asks for its requirements, lets Allocate choose a memory type and a place, then binds,
 * undoing its steps on failure. Host-visible memory is mapped once when allocated and stays mapped
 * until freed, so mapping an allocation just returns a stored pointer. Nothing here takes a lock,
 * so calls that change one allocator must not overlap.
 */
#include "engine/rhi/vulkan/VKAllocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Blocks of 64 MiB for heaps above 1 GiB, an eighth of the heap for smaller ones;
// a resource above half a block gets memory of its own.
constexpr VkDeviceSize kLargeHeapBlockSize = 64ull << 20;
constexpr VkDeviceSize kSmallHeapLimit = 1ull << 30;

// The kind of resource is recorded for the statistics text alone. Placement doesn't look at it,
// because Allocate keeps buffers and images apart by alignment.
enum suballocationType_t : int32_t {
  SUBALLOC_FREE,
  SUBALLOC_BUFFER,
  SUBALLOC_IMAGE_UNKNOWN,
  SUBALLOC_IMAGE_LINEAR,
  SUBALLOC_IMAGE_OPTIMAL
};

const char* TypeName(int32_t type) {
  switch (type) {
    case SUBALLOC_BUFFER: return "BUFFER";
    case SUBALLOC_IMAGE_LINEAR: return "IMAGE_LINEAR";
    case SUBALLOC_IMAGE_OPTIMAL: return "IMAGE_OPTIMAL";
    case SUBALLOC_IMAGE_UNKNOWN: return "IMAGE_UNKNOWN";
    default: return "FREE";
  }
}

// Declared early because allocations point to their block and blocks list their allocations.
struct block_t;

// Rounds up by division, so it works for any alignment and not just powers of two; 0 and 1 leave
// the value alone. For example, 100 at alignment 64 gives 163 / 64 * 64 = 128.
VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

}  // namespace

// The record behind a VmaAllocation handle, created in Allocate and deleted in Free or with the
// allocator. For an allocation inside a block, memory is a copy of the block's handle and must not
// be freed through this record. A dedicated one owns its memory and has offset 0.
struct VmaAllocation_T {
  block_t* pBlock = nullptr;  // null: dedicated
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint32_t memoryType = 0;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  int32_t type = SUBALLOC_BUFFER;
  void* pMapped = nullptr;  // the mapping of the memory object plus the offset, or null
  // Decides only whether vmaGetAllocationInfo reports the pointer. Host-visible memory is mapped
  // either way.
  bool bPersistent = false;
  void* pUserData = nullptr;
};

namespace {

// One device memory object shared by several allocations. The list must stay sorted and free of
// overlaps, because free space isn't stored: the search and the statistics both derive it from the
// gaps between neighbours.
struct block_t {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  uint32_t memoryType = 0;
  void* pMapped = nullptr;
  // Allocations in offset order.
  std::vector<VmaAllocation_T*> allocations;
};

}  // namespace

// Holds the device's function table and memory properties, plus the memory objects obtained so
// far, grouped by memory type. Each allocation is reachable either from a block or from a
// dedicated list, which lets vmaDestroyAllocator release what is left.
struct VmaAllocator_T {
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VmaVulkanFunctions fn{};
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  // Zero means that BlockSize works out a size from the heap.
  VkDeviceSize preferredBlockSize = 0;
  std::vector<block_t*> blocks[VK_MAX_MEMORY_TYPES];
  std::vector<VmaAllocation_T*> dedicated[VK_MAX_MEMORY_TYPES];

  // A size given at creation applies to each memory type. Otherwise a heap of 256 MiB gives blocks
  // of 32 MiB, so a few blocks can't use up a small heap, and a heap of exactly 1 GiB still counts
  // as small.
  VkDeviceSize BlockSize(uint32_t memoryType) const {
    if (preferredBlockSize != 0) {
      return preferredBlockSize;
    }
    const VkDeviceSize heapSize = memoryProperties.memoryHeaps[memoryProperties.memoryTypes[memoryType].heapIndex].size;
    return heapSize <= kSmallHeapLimit ? AlignUp(heapSize / 8, 32) : kLargeHeapBlockSize;
  }

  bool IsHostVisible(uint32_t memoryType) const {
    return (memoryProperties.memoryTypes[memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
  }

  // The memory type for the usage among the allowed bits: the required flags must all
  // be there; the most preferred flags win, then the lowest index.
  int32_t FindMemoryType(uint32_t typeBits, const VmaAllocationCreateInfo& info) const {
    VkMemoryPropertyFlags required = info.requiredFlags;
    VkMemoryPropertyFlags preferred = info.preferredFlags;
    // The usage adds to the caller's flags and never removes any. Required flags rule a type out
    // when missing, while preferred ones only raise its score. CPU_ONLY demands coherent memory,
    // but CPU_TO_GPU and GPU_TO_CPU may end up in memory that isn't.
    switch (info.usage) {
      case VMA_MEMORY_USAGE_GPU_ONLY: preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
      case VMA_MEMORY_USAGE_CPU_ONLY:
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        break;
      case VMA_MEMORY_USAGE_CPU_TO_GPU:
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
      case VMA_MEMORY_USAGE_GPU_TO_CPU:
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        break;
      default: break;
    }
    // A persistent mapping is impossible without host-visible memory, so it becomes a requirement
    // whatever the usage says.
    if ((info.flags & VMA_ALLOCATION_CREATE_MAPPED_BIT) != 0) {
      required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }
    // The caller can narrow the types the resource allows but not widen them. Zero means no extra
    // limit.
    if (info.memoryTypeBits != 0) {
      typeBits &= info.memoryTypeBits;
    }
    // Starting the score at -1 lets a type with none of the preferred flags win if nothing better
    // exists. The result stays -1 when no type qualifies.
    int32_t best = -1;
    int bestScore = -1;
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; i++) {
      if ((typeBits & (1u << i)) == 0) {
        continue;
      }
      const VkMemoryPropertyFlags flags = memoryProperties.memoryTypes[i].propertyFlags;
      if ((flags & required) != required) {
        continue;
      }
      // Counts how many preferred flags the type has. The strict comparison keeps the earlier type
      // on a tie: scores of 1, 2, 2 select the second.
      const int score = __builtin_popcount(flags & preferred);
      if (score > bestScore) {
        best = static_cast<int32_t>(i);
        bestScore = score;
      }
    }
    return best;
  }

  // Gets one memory object and, if the host can see it, maps all of it at once. Vulkan does not
  // allow a memory object to be mapped twice at the same time, so allocations sharing a block need
  // this single mapping. If mapping fails the memory is freed again, and the caller has nothing to
  // clean up.
  VkResult AllocateDeviceMemory(uint32_t memoryType, VkDeviceSize size, VkDeviceMemory& memory, void*& mapped) {
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = size;
    info.memoryTypeIndex = memoryType;
    const VkResult result = fn.vkAllocateMemory(device, &info, nullptr, &memory);
    if (result != VK_SUCCESS) {
      return result;
    }
    mapped = nullptr;
    if (IsHostVisible(memoryType)) {
      const VkResult mapResult = fn.vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped);
      if (mapResult != VK_SUCCESS) {
        fn.vkFreeMemory(device, memory, nullptr);
        memory = VK_NULL_HANDLE;
        return mapResult;
      }
    }
    return VK_SUCCESS;
  }

  // First fit inside a block: the offset, or false when there is no room.
  static bool FindPlace(const block_t& block, VkDeviceSize size, VkDeviceSize alignment, size_t& index,
                        VkDeviceSize& offset) {
    // Straight after the last allocation first: the common case of a growing block.
    const VkDeviceSize tail = block.allocations.empty()
                                  ? 0
                                  : block.allocations.back()->offset + block.allocations.back()->size;
    // With the last allocation ending at 1000 and alignment 256, the candidate is 1024. A size of
    // 512 then fits if the block has at least 1536 bytes. The index is one past the end, so Place
    // appends.
    VkDeviceSize candidate = AlignUp(tail, alignment);
    if (candidate + size <= block.size) {
      index = block.allocations.size();
      offset = candidate;
      return true;
    }
    // Then the gaps, from the front. With allocations at 0 to 256 and 1024 to 2048, a request of
    // 512 at alignment 256 doesn't fit before the first, but 256 + 512 = 768 fits before the
    // second, giving index 1 and offset 256. The space behind the last one needs no second look.
    VkDeviceSize start = 0;
    for (size_t i = 0; i < block.allocations.size(); i++) {
      candidate = AlignUp(start, alignment);
      if (candidate + size <= block.allocations[i]->offset) {
        index = i;
        offset = candidate;
        return true;
      }
      start = block.allocations[i]->offset + block.allocations[i]->size;
    }
    return false;
  }

  // Chooses a memory type, then tries dedicated memory for large or flagged requests, then
  // existing blocks, then a new block. On failure out stays null and no record is left behind. An
  // error from the device is returned as it is, without trying another memory type.
  VkResult Allocate(const VkMemoryRequirements& requirements, const VmaAllocationCreateInfo& info, int32_t type,
                    VmaAllocation_T*& out) {
    out = nullptr;
    const int32_t memoryType = FindMemoryType(requirements.memoryTypeBits, info);
    if (memoryType < 0) {
      return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    const uint32_t typeIndex = static_cast<uint32_t>(memoryType);
    auto* allocation = new VmaAllocation_T();
    allocation->memoryType = typeIndex;
    allocation->size = requirements.size;
    allocation->type = type;
    allocation->bPersistent = (info.flags & VMA_ALLOCATION_CREATE_MAPPED_BIT) != 0;
    allocation->pUserData = info.pUserData;

    const VkDeviceSize blockSize = BlockSize(typeIndex);
    // With blocks of 64 MiB, a request of exactly 32 MiB still shares and anything larger gets its
    // own memory. This limit also guarantees that a shared request fits into a fresh block.
    const bool bDedicated =
        (info.flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) != 0 || requirements.size > blockSize / 2;
    if (bDedicated) {
      void* mapped = nullptr;
      const VkResult result = AllocateDeviceMemory(typeIndex, requirements.size, allocation->memory, mapped);
      if (result != VK_SUCCESS) {
        delete allocation;
        return result;
      }
      allocation->pMapped = mapped;
      dedicated[typeIndex].push_back(allocation);
      out = allocation;
      return VK_SUCCESS;
    }

    // Buffers and images may share a block: keep them apart by the device's granularity.
    const VkDeviceSize alignment =
        requirements.alignment > properties.limits.bufferImageGranularity ? requirements.alignment
                                                                          : properties.limits.bufferImageGranularity;
    // Vulkan alignments and the granularity are powers of two, so the larger of the two satisfies
    // both. Each resource then starts on a granularity boundary and can't share such a page with
    // its neighbour. Blocks are searched oldest first, and the first with room is taken.
    for (block_t* block : blocks[typeIndex]) {
      size_t index = 0;
      VkDeviceSize offset = 0;
      if (FindPlace(*block, requirements.size, alignment, index, offset)) {
        Place(*block, allocation, index, offset);
        out = allocation;
        return VK_SUCCESS;
      }
    }
    auto* block = new block_t();
    block->size = blockSize;
    block->memoryType = typeIndex;
    const VkResult result = AllocateDeviceMemory(typeIndex, blockSize, block->memory, block->pMapped);
    // The block joins the list only after its memory exists, so a failure just has to delete the
    // two records.
    if (result != VK_SUCCESS) {
      delete block;
      delete allocation;
      return result;
    }
    blocks[typeIndex].push_back(block);
    // Offset 0 suits any alignment, and the size limit above means no search is needed.
    Place(*block, allocation, 0, 0);
    out = allocation;
    return VK_SUCCESS;
  }

  // Links an allocation to its block. The index must come from FindPlace for the same block state,
  // since inserting there is what keeps the list in offset order. The stored pointer already
  // includes the offset: an allocation at 4096 points 4096 bytes into the block's mapping.
  static void Place(block_t& block, VmaAllocation_T* allocation, size_t index, VkDeviceSize offset) {
    allocation->pBlock = &block;
    allocation->memory = block.memory;
    allocation->offset = offset;
    allocation->pMapped = block.pMapped != nullptr ? static_cast<uint8_t*>(block.pMapped) + offset : nullptr;
    block.allocations.insert(block.allocations.begin() + static_cast<std::ptrdiff_t>(index), allocation);
  }

  // The pointer only tells whether there is a mapping to end. Call this once per memory object,
  // never for a single allocation inside a block.
  void FreeDeviceMemory(VkDeviceMemory memory, void* mapped) {
    if (mapped != nullptr) {
      fn.vkUnmapMemory(device, memory);
    }
    fn.vkFreeMemory(device, memory, nullptr);
  }

  // Returns an allocation's space and deletes its record, so the handle is invalid afterwards.
  // Dedicated memory goes back to the device at once, while in a block removing the entry is
  // enough to open the gap. The buffer or image itself isn't destroyed here.
  void Free(VmaAllocation_T* allocation) {
    const uint32_t typeIndex = allocation->memoryType;
    if (allocation->pBlock == nullptr) {
      std::vector<VmaAllocation_T*>& list = dedicated[typeIndex];
      for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == allocation) {
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      FreeDeviceMemory(allocation->memory, allocation->pMapped);
      delete allocation;
      return;
    }
    block_t* block = allocation->pBlock;
    for (size_t i = 0; i < block->allocations.size(); i++) {
      if (block->allocations[i] == allocation) {
        block->allocations.erase(block->allocations.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    // The block pointer was copied out beforehand because it is still needed below.
    delete allocation;
    // An empty block goes, unless it is the last of its type (kept for the next use).
    std::vector<block_t*>& list = blocks[typeIndex];
    // If two blocks of a type become empty in turn, the first is released and the second stays.
    // That avoids a fresh device allocation when one resource is created and freed repeatedly.
    if (block->allocations.empty() && list.size() > 1) {
      for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == block) {
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      FreeDeviceMemory(block->memory, block->pMapped);
      delete block;
    }
  }
};

// The function table is copied, so the caller's struct may go away afterwards, but the functions
// and the device must outlive the allocator. The two property queries have to finish before the
// first allocation, since choosing a type, a block size and an alignment reads their results.
VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator) {
  if (pCreateInfo == nullptr || pAllocator == nullptr || pCreateInfo->pVulkanFunctions == nullptr) {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  auto* allocator = new VmaAllocator_T();
  allocator->physicalDevice = pCreateInfo->physicalDevice;
  allocator->device = pCreateInfo->device;
  allocator->fn = *pCreateInfo->pVulkanFunctions;
  allocator->preferredBlockSize = pCreateInfo->preferredLargeHeapBlockSize;
  allocator->fn.vkGetPhysicalDeviceProperties(allocator->physicalDevice, &allocator->properties);
  allocator->fn.vkGetPhysicalDeviceMemoryProperties(allocator->physicalDevice, &allocator->memoryProperties);
  *pAllocator = allocator;
  return VK_SUCCESS;
}

// Releases whatever is still allocated, so remaining VmaAllocation handles and mapped pointers
// become invalid. Must run before the device is destroyed. Null is accepted.
void vmaDestroyAllocator(VmaAllocator allocator) {
  if (allocator == nullptr) {
    return;
  }
  for (uint32_t t = 0; t < VK_MAX_MEMORY_TYPES; t++) {
    for (VmaAllocation_T* allocation : allocator->dedicated[t]) {
      allocator->FreeDeviceMemory(allocation->memory, allocation->pMapped);
      delete allocation;
    }
    for (block_t* block : allocator->blocks[t]) {
      // These records share the block's memory, so just the records are deleted and the memory is
      // freed once, after the loop.
      for (VmaAllocation_T* allocation : block->allocations) {
        delete allocation;
      }
      allocator->FreeDeviceMemory(block->memory, block->pMapped);
      delete block;
    }
  }
  delete allocator;
}

// Creates a buffer with memory bound to it, or leaves both outputs null and returns the error. The
// buffer has to exist first, because Vulkan reports size, alignment and allowed types for a
// created object. pAllocationInfo may be null; the other pointers must be valid.
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* pBufferCreateInfo,
                         const VmaAllocationCreateInfo* pAllocationCreateInfo, VkBuffer* pBuffer,
                         VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo) {
  *pBuffer = VK_NULL_HANDLE;
  *pAllocation = nullptr;
  VkResult result = allocator->fn.vkCreateBuffer(allocator->device, pBufferCreateInfo, nullptr, pBuffer);
  if (result != VK_SUCCESS) {
    return result;
  }
  VkMemoryRequirements requirements{};
  allocator->fn.vkGetBufferMemoryRequirements(allocator->device, *pBuffer, &requirements);
  VmaAllocation_T* allocation = nullptr;
  result = allocator->Allocate(requirements, *pAllocationCreateInfo, SUBALLOC_BUFFER, allocation);
  if (result == VK_SUCCESS) {
    // The offset meets the buffer's alignment because Allocate placed it that way, or is 0 for
    // dedicated memory.
    result = allocator->fn.vkBindBufferMemory(allocator->device, *pBuffer, allocation->memory, allocation->offset);
    if (result != VK_SUCCESS) {
      allocator->Free(allocation);
      allocation = nullptr;
    }
  }
  // Both an allocation failure and a bind failure arrive here, the latter with its memory already
  // given back, so only the buffer is left to undo.
  if (result != VK_SUCCESS) {
    allocator->fn.vkDestroyBuffer(allocator->device, *pBuffer, nullptr);
    *pBuffer = VK_NULL_HANDLE;
    return result;
  }
  *pAllocation = allocation;
  if (pAllocationInfo != nullptr) {
    vmaGetAllocationInfo(allocator, allocation, pAllocationInfo);
  }
  return VK_SUCCESS;
}

// Follows the same steps and the same undo order as vmaCreateBuffer, so a change to one usually
// belongs in the other as well.
VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* pImageCreateInfo,
                        const VmaAllocationCreateInfo* pAllocationCreateInfo, VkImage* pImage,
                        VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo) {
  *pImage = VK_NULL_HANDLE;
  *pAllocation = nullptr;
  VkResult result = allocator->fn.vkCreateImage(allocator->device, pImageCreateInfo, nullptr, pImage);
  if (result != VK_SUCCESS) {
    return result;
  }
  VkMemoryRequirements requirements{};
  allocator->fn.vkGetImageMemoryRequirements(allocator->device, *pImage, &requirements);
  // A tiling that is neither optimal nor linear is reported as unknown. The value only labels the
  // image in the statistics text.
  const int32_t type = pImageCreateInfo->tiling == VK_IMAGE_TILING_OPTIMAL  ? SUBALLOC_IMAGE_OPTIMAL
                       : pImageCreateInfo->tiling == VK_IMAGE_TILING_LINEAR ? SUBALLOC_IMAGE_LINEAR
                                                                            : SUBALLOC_IMAGE_UNKNOWN;
  VmaAllocation_T* allocation = nullptr;
  result = allocator->Allocate(requirements, *pAllocationCreateInfo, type, allocation);
  if (result == VK_SUCCESS) {
    result = allocator->fn.vkBindImageMemory(allocator->device, *pImage, allocation->memory, allocation->offset);
    if (result != VK_SUCCESS) {
      allocator->Free(allocation);
      allocation = nullptr;
    }
  }
  if (result != VK_SUCCESS) {
    allocator->fn.vkDestroyImage(allocator->device, *pImage, nullptr);
    *pImage = VK_NULL_HANDLE;
    return result;
  }
  *pAllocation = allocation;
  if (pAllocationInfo != nullptr) {
    vmaGetAllocationInfo(allocator, allocation, pAllocationInfo);
  }
  return VK_SUCCESS;
}

// The mapped pointer is given only for allocations made with the MAPPED flag. Others report null
// even if their memory is mapped, and get their pointer from vmaMapMemory.
void vmaGetAllocationInfo(VmaAllocator, VmaAllocation allocation, VmaAllocationInfo* pAllocationInfo) {
  pAllocationInfo->memoryType = allocation->memoryType;
  pAllocationInfo->deviceMemory = allocation->memory;
  pAllocationInfo->offset = allocation->offset;
  pAllocationInfo->size = allocation->size;
  pAllocationInfo->pMappedData = allocation->bPersistent ? allocation->pMapped : nullptr;
  pAllocationInfo->pUserData = allocation->pUserData;
}

// Returns the standing pointer, offset included, so repeated calls give the same address and keep
// no count. It fails for memory the host can't see. Nothing is flushed or invalidated here, which
// leaves that to the caller for memory that isn't coherent.
VkResult vmaMapMemory(VmaAllocator, VmaAllocation allocation, void** ppData) {
  if (allocation == nullptr || allocation->pMapped == nullptr) {
    *ppData = nullptr;
    return VK_ERROR_MEMORY_MAP_FAILED;
  }
  *ppData = allocation->pMapped;
  return VK_SUCCESS;
}

// Nothing to do: the mapping may serve other allocations in the same block and ends when the
// memory object is freed.
void vmaUnmapMemory(VmaAllocator, VmaAllocation) {}

void vmaFreeMemory(VmaAllocator allocator, VmaAllocation allocation) {
  if (allocator != nullptr && allocation != nullptr) {
    allocator->Free(allocation);
  }
}

// Adds up counts per memory type, then folds each type into its heap and the total. Clearing the
// struct first matters because the values below are only added to.
void vmaCalculateStats(VmaAllocator allocator, VmaStats* pStats) {
  std::memset(pStats, 0, sizeof(*pStats));
  auto add = [](VmaStatInfo& to, const VmaStatInfo& from) {
    to.blockCount += from.blockCount;
    to.allocationCount += from.allocationCount;
    to.unusedRangeCount += from.unusedRangeCount;
    to.usedBytes += from.usedBytes;
    to.unusedBytes += from.unusedBytes;
  };
  for (uint32_t t = 0; t < allocator->memoryProperties.memoryTypeCount; t++) {
    VmaStatInfo& info = pStats->memoryType[t];
    for (const block_t* block : allocator->blocks[t]) {
      info.blockCount++;
      VkDeviceSize used = 0;
      VkDeviceSize position = 0;
      // Walks the allocations in offset order and counts a gap wherever one starts beyond the end
      // of the last. In a block of 1024 with 0 to 256 and 512 to 768 used, that gives two unused
      // ranges and 1024 - 512 = 512 unused bytes. Gaps caused by alignment count too.
      for (const VmaAllocation_T* allocation : block->allocations) {
        info.allocationCount++;
        used += allocation->size;
        if (allocation->offset > position) {
          info.unusedRangeCount++;
        }
        position = allocation->offset + allocation->size;
      }
      if (position < block->size) {
        info.unusedRangeCount++;
      }
      info.usedBytes += used;
      info.unusedBytes += block->size - used;
    }
    // A dedicated allocation counts as a block with one allocation and no unused space.
    for (const VmaAllocation_T* allocation : allocator->dedicated[t]) {
      info.blockCount++;
      info.allocationCount++;
      info.usedBytes += allocation->size;
    }
    add(pStats->memoryHeap[allocator->memoryProperties.memoryTypes[t].heapIndex], info);
    add(pStats->total, info);
  }
}

namespace {

void AppendStats(std::string& out, const VmaStatInfo& info) {
  // Large enough for the longest result: about 80 characters of fixed text, three 32-bit and two
  // 64-bit numbers come to roughly 150.
  char text[256];
  std::snprintf(text, sizeof(text),
                "{\"Blocks\": %u, \"Allocations\": %u, \"UnusedRanges\": %u, \"UsedBytes\": %llu, "
                "\"UnusedBytes\": %llu}",
                info.blockCount, info.allocationCount, info.unusedRangeCount,
                static_cast<unsigned long long>(info.usedBytes), static_cast<unsigned long long>(info.unusedBytes));
  out += text;
}

// Appends one JSON object and handles the comma before it. The flag is cleared here, so free and
// used entries can be mixed in one list without the caller tracking separators.
void AppendSuballocation(std::string& out, bool& first, VkDeviceSize offset, VkDeviceSize size, const char* type) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s{\"Offset\": %llu, \"Type\": \"%s\", \"Size\": %llu}", first ? "" : ", ",
                static_cast<unsigned long long>(offset), type, static_cast<unsigned long long>(size));
  out += text;
  first = false;
}

}  // namespace

// Builds a JSON text with the totals, then each heap with its memory types nested inside. If
// detailedMap is set, the dedicated allocations and the layout of each block follow. The caller
// owns the result and must release it with vmaFreeStatsString.
void vmaBuildStatsString(VmaAllocator allocator, char** ppStatsString, VkBool32 detailedMap) {
  VmaStats stats;
  vmaCalculateStats(allocator, &stats);
  const VkPhysicalDeviceMemoryProperties& memory = allocator->memoryProperties;
  std::string out = "{\"Total\": ";
  AppendStats(out, stats.total);
  char text[256];
  for (uint32_t h = 0; h < memory.memoryHeapCount; h++) {
    std::snprintf(text, sizeof(text), ", \"Heap %u\": {\"Size\": %llu, \"Flags\": [%s], \"Stats\": ", h,
                  static_cast<unsigned long long>(memory.memoryHeaps[h].size),
                  (memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0 ? "\"DEVICE_LOCAL\"" : "");
    out += text;
    AppendStats(out, stats.memoryHeap[h]);
    // The heap's object is still open here, so its types become members of it. The closing brace
    // after this loop ends the heap.
    for (uint32_t t = 0; t < memory.memoryTypeCount; t++) {
      if (memory.memoryTypes[t].heapIndex != h) {
        continue;
      }
      std::snprintf(text, sizeof(text), ", \"Type %u\": {\"Flags\": %u, \"Stats\": ", t,
                    static_cast<unsigned>(memory.memoryTypes[t].propertyFlags));
      out += text;
      AppendStats(out, stats.memoryType[t]);
      out += "}";
    }
    out += "}";
  }
  if (detailedMap) {
    out += ", \"DedicatedAllocations\": {";
    bool firstType = true;
    for (uint32_t t = 0; t < memory.memoryTypeCount; t++) {
      // Types without entries are skipped, so the comma depends on a flag and not on the index: if
      // type 0 is empty, type 1 comes first and needs no comma.
      if (allocator->dedicated[t].empty()) {
        continue;
      }
      std::snprintf(text, sizeof(text), "%s\"Type %u\": [", firstType ? "" : ", ", t);
      out += text;
      firstType = false;
      bool first = true;
      for (const VmaAllocation_T* allocation : allocator->dedicated[t]) {
        std::snprintf(text, sizeof(text), "%s{\"Type\": \"%s\", \"Size\": %llu}", first ? "" : ", ",
                      TypeName(allocation->type), static_cast<unsigned long long>(allocation->size));
        out += text;
        first = false;
      }
      out += "]";
    }
    out += "}, \"DefaultPools\": {";
    firstType = true;
    for (uint32_t t = 0; t < memory.memoryTypeCount; t++) {
      if (allocator->blocks[t].empty()) {
        continue;
      }
      std::snprintf(text, sizeof(text), "%s\"Type %u\": {\"PreferredBlockSize\": %llu, \"Blocks\": [",
                    firstType ? "" : ", ", t, static_cast<unsigned long long>(allocator->BlockSize(t)));
      out += text;
      firstType = false;
      bool firstBlock = true;
      for (const block_t* block : allocator->blocks[t]) {
        VkDeviceSize used = 0;
        for (const VmaAllocation_T* allocation : block->allocations) {
          used += allocation->size;
        }
        std::snprintf(text, sizeof(text),
                      "%s{\"TotalBytes\": %llu, \"UnusedBytes\": %llu, \"Allocations\": %zu, \"Suballocations\": [",
                      firstBlock ? "" : ", ", static_cast<unsigned long long>(block->size),
                      static_cast<unsigned long long>(block->size - used), block->allocations.size());
        out += text;
        firstBlock = false;
        bool first = true;
        VkDeviceSize position = 0;
        // Lists used and free ranges in address order, filling each gap with a FREE entry, so the
        // sizes listed for a block add up to its total. An empty block gives one FREE entry of its
        // full size.
        for (const VmaAllocation_T* allocation : block->allocations) {
          if (allocation->offset > position) {
            AppendSuballocation(out, first, position, allocation->offset - position, "FREE");
          }
          AppendSuballocation(out, first, allocation->offset, allocation->size, TypeName(allocation->type));
          position = allocation->offset + allocation->size;
        }
        if (position < block->size) {
          AppendSuballocation(out, first, position, block->size - position, "FREE");
        }
        out += "]}";
      }
      out += "]}";
    }
    out += "}";
  }
  out += "}";
  // The extra byte holds the terminating zero, which the copy includes. malloc is paired with the
  // free in vmaFreeStatsString, so the two must change together.
  char* result = static_cast<char*>(std::malloc(out.size() + 1));
  std::memcpy(result, out.c_str(), out.size() + 1);
  *ppStatsString = result;
}

void vmaFreeStatsString(VmaAllocator, char* pStatsString) { std::free(pStatsString); }

// Counts device memory objects and not resources: ten buffers in one block count as 1. Vulkan
// limits how many such objects may exist at a time, so this is the number to compare with that
// limit.
uint32_t qenVmaDeviceMemoryCount(VmaAllocator allocator) {
  uint32_t count = 0;
  for (uint32_t t = 0; t < VK_MAX_MEMORY_TYPES; t++) {
    count += static_cast<uint32_t>(allocator->blocks[t].size() + allocator->dedicated[t].size());
  }
  return count;
}
