#pragma once
// A small device-memory allocator with the calls the back end makes of the usual Vulkan
// memory allocator: buffers and images with their memory, chosen by usage (GPU only,
// CPU only, CPU to GPU), placed in large blocks shared by many resources, or in memory
// of their own when asked (dedicated) or when they are large. Host-visible memory is
// mapped once for its whole life, so a mapping is only an address. The statistics text
// is JSON with the keys the memory statistics read.
//
// Threading: main thread only, like the rest of the back end.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <cstdint>

typedef struct VmaAllocator_T* VmaAllocator;
typedef struct VmaAllocation_T* VmaAllocation;

enum VmaMemoryUsage : int32_t {
  VMA_MEMORY_USAGE_UNKNOWN = 0,
  VMA_MEMORY_USAGE_GPU_ONLY = 1,
  VMA_MEMORY_USAGE_CPU_ONLY = 2,
  VMA_MEMORY_USAGE_CPU_TO_GPU = 3,
  VMA_MEMORY_USAGE_GPU_TO_CPU = 4
};

enum VmaAllocationCreateFlagBits : uint32_t {
  VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT = 0x1,
  VMA_ALLOCATION_CREATE_MAPPED_BIT = 0x4
};
typedef uint32_t VmaAllocationCreateFlags;

struct VmaVulkanFunctions {
  PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties;
  PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties;
  PFN_vkAllocateMemory vkAllocateMemory;
  PFN_vkFreeMemory vkFreeMemory;
  PFN_vkMapMemory vkMapMemory;
  PFN_vkUnmapMemory vkUnmapMemory;
  PFN_vkBindBufferMemory vkBindBufferMemory;
  PFN_vkBindImageMemory vkBindImageMemory;
  PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements;
  PFN_vkGetImageMemoryRequirements vkGetImageMemoryRequirements;
  PFN_vkCreateBuffer vkCreateBuffer;
  PFN_vkDestroyBuffer vkDestroyBuffer;
  PFN_vkCreateImage vkCreateImage;
  PFN_vkDestroyImage vkDestroyImage;
};

struct VmaAllocatorCreateInfo {
  uint32_t flags;
  VkPhysicalDevice physicalDevice;
  VkDevice device;
  VkDeviceSize preferredLargeHeapBlockSize;  // 0: the default block size
  const VkAllocationCallbacks* pAllocationCallbacks;
  const VmaVulkanFunctions* pVulkanFunctions;  // required: the back end links no loader
};

struct VmaAllocationCreateInfo {
  VmaAllocationCreateFlags flags;
  VmaMemoryUsage usage;
  VkMemoryPropertyFlags requiredFlags;
  VkMemoryPropertyFlags preferredFlags;
  uint32_t memoryTypeBits;  // 0: any
  void* pool;               // unused: default pools only
  void* pUserData;
};

struct VmaAllocationInfo {
  uint32_t memoryType;
  VkDeviceMemory deviceMemory;
  VkDeviceSize offset;
  VkDeviceSize size;
  void* pMappedData;  // set for MAPPED allocations
  void* pUserData;
};

struct VmaStatInfo {
  uint32_t blockCount;
  uint32_t allocationCount;
  uint32_t unusedRangeCount;
  VkDeviceSize usedBytes;
  VkDeviceSize unusedBytes;
};

struct VmaStats {
  VmaStatInfo memoryType[VK_MAX_MEMORY_TYPES];
  VmaStatInfo memoryHeap[VK_MAX_MEMORY_HEAPS];
  VmaStatInfo total;
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator);
// Frees every block that is left.
void vmaDestroyAllocator(VmaAllocator allocator);
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* pBufferCreateInfo,
                         const VmaAllocationCreateInfo* pAllocationCreateInfo, VkBuffer* pBuffer,
                         VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* pImageCreateInfo,
                        const VmaAllocationCreateInfo* pAllocationCreateInfo, VkImage* pImage,
                        VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
void vmaGetAllocationInfo(VmaAllocator allocator, VmaAllocation allocation, VmaAllocationInfo* pAllocationInfo);
// VK_ERROR_MEMORY_MAP_FAILED for memory that is not host-visible.
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** ppData);
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation);
// Frees the memory of an allocation (its buffer or image is the caller's to destroy).
void vmaFreeMemory(VmaAllocator allocator, VmaAllocation allocation);
void vmaCalculateStats(VmaAllocator allocator, VmaStats* pStats);
void vmaBuildStatsString(VmaAllocator allocator, char** ppStatsString, VkBool32 detailedMap);
void vmaFreeStatsString(VmaAllocator allocator, char* pStatsString);

// The number of device memory objects the allocator holds now.
uint32_t qenVmaDeviceMemoryCount(VmaAllocator allocator);
