// One physical device and its logical device: queues, formats, managers, allocator.

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// Wraps one physical device and builds everything that depends on it. Construction only stores the
// handle; Init then reads the device's properties, picks queue families, creates the logical
// device, and builds the managers and the memory allocator on top of it. The extension and layer
// queries need only the physical device, so SupportsDebugReport also works before Init, whereas
// the format lookups read tables that Init fills. ChoosePresentQueue comes after Init, once a
// surface exists, and the descriptor pool, query pool and memory statistics objects are created on
// first request. The destructor takes it all down, with the allocator and then the device going
// last.
qenVKDevice::qenVKDevice(VkPhysicalDevice physicalDevice) : m_cPhysicalDevice(physicalDevice) {}

qenVKDevice::~qenVKDevice() {
  // A device handle means Init got at least as far as vkCreateDevice. Members that a failed Init
  // never reached are still null, and deleting null does nothing.
  if (m_cDevice != VK_NULL_HANDLE) {
    // Staging hands its buffers to the deletion queue, which destroys everything left.
    delete m_pStaging;
    m_pStaging = nullptr;
    delete m_pDeletionQueue;
    m_pDeletionQueue = nullptr;
    delete m_pCommandBuffers;
    m_pCommandBuffers = nullptr;
    delete m_pDescriptorPools;
    m_pDescriptorPools = nullptr;
    delete m_pQueryPools;
    m_pQueryPools = nullptr;
    delete m_pMemoryStats;
    m_pMemoryStats = nullptr;
    delete m_pFences;
    m_pFences = nullptr;
    // Vulkan Memory Allocator has to go while the device still exists, and after the managers,
    // because memory they hold is returned through it.
    vmaDestroyAllocator(m_allocator);
    m_allocator = nullptr;
    vkDestroyDevice(m_cDevice, nullptr);
    m_cDevice = VK_NULL_HANDLE;
  } else {
    delete m_pCommandBuffers;
    delete m_pFences;
  }
  // The compute and transfer records may share the graphics record.
  if (m_pComputeQueue != m_pGraphicsQueue) {
    // Queue handles belong to the device and need no destroy call, so only the small records are
    // freed here. The checks stop a shared record from being deleted twice. The present queue is
    // an alias of the graphics record and is not deleted at all.
    delete m_pComputeQueue;
  }
  if (m_pTransferQueue != m_pGraphicsQueue && m_pTransferQueue != m_pComputeQueue) {
    delete m_pTransferQueue;
  }
  delete m_pGraphicsQueue;
  delete[] m_pQueueFamilies;
}

// Picks the first family that matches each role, and leaves kNoFamily where none does. Compute
// counts only when the family lacks graphics, and transfer only when it lacks both. With families
// {graphics+compute+transfer, compute+transfer, transfer} the result is 0, 1, 2; with the first
// family alone it is 0, none, none, and Init then shares the graphics queue for all three roles.
void qenVKDevice::ChooseQueueFamilies(const VkQueueFamilyProperties* families, uint32_t count, uint32_t& graphics,
                                      uint32_t& compute, uint32_t& transfer) {
  graphics = kNoFamily;
  compute = kNoFamily;
  transfer = kNoFamily;
  for (uint32_t i = 0; i < count; i++) {
    const VkQueueFlags flags = families[i].queueFlags;
    const bool bGraphics = (flags & VK_QUEUE_GRAPHICS_BIT) != 0;
    const bool bCompute = (flags & VK_QUEUE_COMPUTE_BIT) != 0;
    const bool bTransfer = (flags & VK_QUEUE_TRANSFER_BIT) != 0;
    if (graphics == kNoFamily && bGraphics) {
      graphics = i;
    }
    if (compute == kNoFamily && bCompute && !bGraphics) {
      compute = i;
    }
    if (transfer == kNoFamily && bTransfer && !bGraphics && !bCompute) {
      transfer = i;
    }
  }
}

void qenVKDevice::FillComponentMappings(VkComponentMapping* mappings) {
  constexpr VkComponentSwizzle I = VK_COMPONENT_SWIZZLE_IDENTITY;
  constexpr VkComponentSwizzle R = VK_COMPONENT_SWIZZLE_R;
  constexpr VkComponentSwizzle G = VK_COMPONENT_SWIZZLE_G;
  constexpr VkComponentSwizzle B = VK_COMPONENT_SWIZZLE_B;
  constexpr VkComponentSwizzle A = VK_COMPONENT_SWIZZLE_A;
  constexpr VkComponentSwizzle O = VK_COMPONENT_SWIZZLE_ONE;
  // Rows are indexed by pixel format, so their order must follow the PF_ values. A format added
  // without a row gets zeroes, which Vulkan reads as the identity swizzle.
  static const VkComponentMapping kTable[PF_NUM_FORMATS] = {
      {R, G, B, I},  // RGB8
      {R, G, B, A},  // RGBA8
      {R, I, I, I},  // R8
      {R, G, I, I},  // RG8
      {R, G, B, A},  // RGBA16F
      {R, I, I, I},  // R16F
      {R, G, I, I},  // RG16F
      {R, G, B, A},  // RGBA32F
      {R, I, I, I},  // R32F
      {R, G, I, I},  // RG32F
      {R, I, I, I},  // D16
      {R, I, I, I},  // D32F
      {R, I, I, I},  // D248
      {R, I, I, I},  // D32F8
      {R, G, B, O},  // DXT1
      {R, G, B, A},  // DXT3
      {R, G, B, A},  // DXT5
  };
  // Copies the whole table, so the destination needs room for PF_NUM_FORMATS entries.
  std::memcpy(mappings, kTable, sizeof(kTable));
}

// Keeps the offered extensions that the back end can use, in the driver's order. One that the
// device lacks is simply left out, so code relying on it must check for it. Names are appended;
// the array is not cleared first.
void qenVKDevice::FilterDeviceExtensions(const VkExtensionProperties* offered, uint32_t count,
                                         qenArray<const char*>& names) {
  static const char* const kWanted[] = {"VK_KHR_swapchain", "VK_KHR_sampler_mirror_clamp_to_edge",
                                        "VK_KHR_maintenance1", "VK_GOOGLE_display_timing", "VK_EXT_debug_report"};
  for (uint32_t i = 0; i < count; i++) {
    for (const char* wanted : kWanted) {
      if (std::strcmp(offered[i].extensionName, wanted) == 0) {
        // Appends the literal rather than the offered string, because the caller's property array
        // is gone by the time the names are used.
        names.Append(wanted);
        break;
      }
    }
  }
}

void qenVKDevice::GetDeviceExtensions(qenArray<const char*>& names, bool log) {
  qenArray<VkExtensionProperties> offered;
  uint32_t count = 0;
  VkResult result = VK_SUCCESS;
  // The list can grow between the count call and the fill call, in which case the second returns
  // VK_INCOMPLETE and both are repeated with the new count.
  do {
    vkEnumerateDeviceExtensionProperties(m_cPhysicalDevice, nullptr, &count, nullptr);
    offered.SetLength(count);
    result = vkEnumerateDeviceExtensionProperties(m_cPhysicalDevice, nullptr, &count, offered.Ptr());
  } while (result == VK_INCOMPLETE);
  // On success this trims the array to the entries written; on an error it empties it, so no
  // extension is requested.
  offered.SetLength(result == VK_SUCCESS ? count : 0);
  if (log) {
    for (const VkExtensionProperties& extension : offered) {
      qenPlatform::cApp->DPrintf("qenVKDevice::GetDeviceExtensions: Found device extension %s\n",
                                 extension.extensionName);
    }
  }
  FilterDeviceExtensions(offered.Ptr(), offered.Length(), names);
}

void qenVKDevice::GetDeviceLayers(qenArray<const char*>& names) {
  // With debugging off the array stays untouched and Init requests no layers.
  if (!cvarVKEnableDebugging.GetBool()) {
    return;
  }
  uint32_t count = 0;
  QEN_VK_FATAL_IF_FAILED("Error", vkEnumerateDeviceLayerProperties(m_cPhysicalDevice, &count, nullptr));
  qenArray<VkLayerProperties> layers;
  layers.SetLength(count);
  QEN_VK_FATAL_IF_FAILED("Error", vkEnumerateDeviceLayerProperties(m_cPhysicalDevice, &count, layers.Ptr()));
  // The second call may write fewer entries than the first one counted, so the length follows the
  // updated count.
  layers.SetLength(count);
  for (const VkLayerProperties& layer : layers) {
    qenPlatform::cApp->DPrintf("qenVKDevice::GetDeviceLayers: Found device layer %s\n", layer.layerName);
  }
  // Device layers are ignored by current loaders; the names must still match the
  // instance's, and they are constants so the array may point at them.
  for (const VkLayerProperties& layer : layers) {
    // At most one validation layer is added: the loop stops at whichever of the two names the
    // driver lists first.
    if (std::strcmp(layer.layerName, "VK_LAYER_KHRONOS_validation") == 0) {
      names.Append("VK_LAYER_KHRONOS_validation");
      break;
    }
    if (std::strcmp(layer.layerName, "VK_LAYER_LUNARG_standard_validation") == 0) {
      names.Append("VK_LAYER_LUNARG_standard_validation");
      break;
    }
  }
}

// Looks through the filtered list, not the raw one, so the answer depends on the extension staying
// in FilterDeviceExtensions' wanted names. Logging is off to avoid printing the whole extension
// list for a simple query.
bool qenVKDevice::SupportsDebugReport() {
  qenArray<const char*> names;
  GetDeviceExtensions(names, false);
  for (const char* name : names) {
    if (std::strcmp(name, VK_EXT_DEBUG_REPORT_EXTENSION_NAME) == 0) {
      return true;
    }
  }
  return false;
}

void qenVKDevice::Init() {
  QEN_ASSERT(m_cDevice == VK_NULL_HANDLE);
  // A second Init on a live device changes nothing.
  if (m_cDevice != VK_NULL_HANDLE) {
    return;
  }
  // 1-3.
  vkGetPhysicalDeviceProperties(m_cPhysicalDevice, &m_properties);
  vkGetPhysicalDeviceFeatures(m_cPhysicalDevice, &m_features);
  vkGetPhysicalDeviceMemoryProperties(m_cPhysicalDevice, &m_memoryProperties);
  // Caches the features of each format in the table, so that IsFormatSupported and GetFormat need
  // no driver call.
  for (int32_t format = 0; format < VK_FORMAT_TABLE_SIZE; format++) {
    vkGetPhysicalDeviceFormatProperties(m_cPhysicalDevice, static_cast<VkFormat>(format),
                                        &m_formatProperties[format]);
  }
  FillComponentMappings(m_componentMappings);

  // 4-6: every queue of every family, all at priority 1.
  vkGetPhysicalDeviceQueueFamilyProperties(m_cPhysicalDevice, &m_numQueueFamilies, nullptr);
  // Frees the array left by an earlier Init that threw before the device was created.
  delete[] m_pQueueFamilies;
  m_pQueueFamilies = new VkQueueFamilyProperties[m_numQueueFamilies > 0 ? m_numQueueFamilies : 1];
  vkGetPhysicalDeviceQueueFamilyProperties(m_cPhysicalDevice, &m_numQueueFamilies, m_pQueueFamilies);
  uint32_t graphics = kNoFamily;
  uint32_t compute = kNoFamily;
  uint32_t transfer = kNoFamily;
  ChooseQueueFamilies(m_pQueueFamilies, m_numQueueFamilies, graphics, compute, transfer);
  // Graphics is the only mandatory role, since the other two fall back to it.
  if (graphics == kNoFamily) {
    throw qenException("qenVKDevice::Init: the device has no graphics queue\n");
  }
  uint32_t totalQueues = 0;
  for (uint32_t i = 0; i < m_numQueueFamilies; i++) {
    totalQueues += m_pQueueFamilies[i].queueCount;
  }
  qenArray<float> priorities;
  // One priority array serves all families. Each create info points at its start and reads
  // queueCount entries, so the total is always long enough: families with 16, 8 and 2 queues give
  // 26 floats, of which they read the first 16, 8 and 2. It must not be resized before
  // vkCreateDevice has read it.
  priorities.SetLength(totalQueues > 0 ? totalQueues : 1);
  for (float& priority : priorities) {
    priority = 1.0f;
  }
  qenArray<VkDeviceQueueCreateInfo> queues;
  for (uint32_t i = 0; i < m_numQueueFamilies; i++) {
    VkDeviceQueueCreateInfo& info = queues.AppendNew();
    info = VkDeviceQueueCreateInfo{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    info.queueFamilyIndex = i;
    info.queueCount = m_pQueueFamilies[i].queueCount;
    info.pQueuePriorities = priorities.Ptr();
  }
  m_numQueueCreations = queues.Length();

  // 7-8.
  qenArray<const char*> extensions;
  GetDeviceExtensions(extensions, true);
  qenArray<const char*> layers;
  GetDeviceLayers(layers);
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.queueCreateInfoCount = queues.Length();
  info.pQueueCreateInfos = queues.Ptr();
  info.enabledLayerCount = layers.Length();
  info.ppEnabledLayerNames = layers.IsEmpty() ? nullptr : layers.Ptr();
  info.enabledExtensionCount = extensions.Length();
  info.ppEnabledExtensionNames = extensions.IsEmpty() ? nullptr : extensions.Ptr();
  // Turns on every feature the device reported, so m_features also tells later code what is
  // enabled.
  info.pEnabledFeatures = &m_features;
  QEN_VK_THROW_IF_FAILED(vkCreateDevice(m_cPhysicalDevice, &info, nullptr, &m_cDevice));

  // 9.
  m_pGraphicsQueue = new qenVKQueue();
  m_pGraphicsQueue->familyIndex = graphics;
  vkGetDeviceQueue(m_cDevice, graphics, 0, &m_pGraphicsQueue->cQueue);
  if (compute != kNoFamily) {
    m_pComputeQueue = new qenVKQueue();
    m_pComputeQueue->familyIndex = compute;
    vkGetDeviceQueue(m_cDevice, compute, 0, &m_pComputeQueue->cQueue);
  } else {
    m_pComputeQueue = m_pGraphicsQueue;
  }
  if (transfer != kNoFamily) {
    m_pTransferQueue = new qenVKQueue();
    m_pTransferQueue->familyIndex = transfer;
    vkGetDeviceQueue(m_cDevice, transfer, 0, &m_pTransferQueue->cQueue);
  } else {
    m_pTransferQueue = m_pGraphicsQueue;
  }

  // 10: the managers, in order.
  m_pFences = new qenVKFenceManager(this);
  m_pCommandBuffers = new qenVKCommandBufferManager(this);
  // The Vulkan commands are run-time pointers rather than linked symbols, so the allocator has to
  // be handed them. The structure may live on the stack because vmaCreateAllocator copies the
  // pointers out of it.
  VmaVulkanFunctions functions{};
  functions.vkGetPhysicalDeviceProperties = vkGetPhysicalDeviceProperties;
  functions.vkGetPhysicalDeviceMemoryProperties = vkGetPhysicalDeviceMemoryProperties;
  functions.vkAllocateMemory = vkAllocateMemory;
  functions.vkFreeMemory = vkFreeMemory;
  functions.vkMapMemory = vkMapMemory;
  functions.vkUnmapMemory = vkUnmapMemory;
  functions.vkBindBufferMemory = vkBindBufferMemory;
  functions.vkBindImageMemory = vkBindImageMemory;
  functions.vkGetBufferMemoryRequirements = vkGetBufferMemoryRequirements;
  functions.vkGetImageMemoryRequirements = vkGetImageMemoryRequirements;
  functions.vkCreateBuffer = vkCreateBuffer;
  functions.vkDestroyBuffer = vkDestroyBuffer;
  functions.vkCreateImage = vkCreateImage;
  functions.vkDestroyImage = vkDestroyImage;
  VmaAllocatorCreateInfo allocatorInfo{};
  allocatorInfo.physicalDevice = m_cPhysicalDevice;
  allocatorInfo.device = m_cDevice;
  allocatorInfo.pVulkanFunctions = &functions;
  QEN_VK_THROW_IF_FAILED(vmaCreateAllocator(&allocatorInfo, &m_allocator));
  // Staging and deletion are built after the allocator, and the destructor removes them before it.
  m_pStaging = new qenVKStagingBuffer(this);
  m_pDeletionQueue = new qenVKDeletionQueue(this);
}

// Needs the graphics record from Init. Only the first surface is tested; once a present queue is
// set, later calls return at once. The graphics queue is the sole candidate, so a device that
// presents from another family only is rejected with an exception.
void qenVKDevice::ChoosePresentQueue(VkSurfaceKHR surface) {
  if (m_pPresentQueue != nullptr) {
    return;
  }
  VkBool32 supported = VK_FALSE;
  QEN_VK_FATAL_IF_FAILED("Error", vkGetPhysicalDeviceSurfaceSupportKHR(
                                      m_cPhysicalDevice, m_pGraphicsQueue->familyIndex, surface, &supported));
  if (!supported) {
    throw qenException(
        "qenVKDevice::ChoosePresentQueue: Graphics queue does not support swapchain presentation\n");
  }
  qenPlatform::cApp->DPrintf("qenVKDevice::CheckIfQueueSupportsPresent: Queue (%i) supports present\n",
                             static_cast<int>(m_pGraphicsQueue->familyIndex));
  m_pPresentQueue = m_pGraphicsQueue;
}

// True when the format has any feature at all, in either tiling or for buffers. That does not
// promise that it can be sampled or rendered to, which is why GetFormat tests the sampling bit
// separately for RGB8.
bool qenVKDevice::IsFormatSupported(int32_t format) const {
  if (format < 0 || format >= VK_FORMAT_TABLE_SIZE) {
    return false;
  }
  const VkFormatProperties& p = m_formatProperties[format];
  return p.linearTilingFeatures != 0 || p.optimalTilingFeatures != 0 || p.bufferFeatures != 0;
}

VkFormat qenVKDevice::GetFormat(int32_t pixelFormat) const {
  // The second choice is returned without a test, so a result is not proof of support.
  auto either = [this](VkFormat first, VkFormat second) {
    return IsFormatSupported(first) ? first : second;
  };
  switch (pixelFormat) {
    case PF_RGB8: {
      // Three-byte texels cannot be sampled on some devices: RGBA8 then holds them.
      auto sampled = [this](VkFormat format) {
        return (m_formatProperties[format].optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;
      };
      if (!sampled(VK_FORMAT_R8G8B8_UNORM) && !sampled(VK_FORMAT_B8G8R8_UNORM)) {
        // The image then has four bytes per texel instead of three, so code that uploads RGB8 data
        // must go by the returned format and not by the requested one.
        return GetFormat(PF_RGBA8);
      }
      return either(VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_B8G8R8_UNORM);
    }
    case PF_RGBA8: return either(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM);
    case PF_R8: return VK_FORMAT_R8_UNORM;
    case PF_RG8: return VK_FORMAT_R8G8_UNORM;
    case PF_RGBA16F: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case PF_R16F: return VK_FORMAT_R16_SFLOAT;
    case PF_RG16F: return VK_FORMAT_R16G16_SFLOAT;
    case PF_RGBA32F: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case PF_R32F: return VK_FORMAT_R32_SFLOAT;
    case PF_RG32F: return VK_FORMAT_R32G32_SFLOAT;
    case PF_D16: return VK_FORMAT_D16_UNORM;
    case PF_D32F: return VK_FORMAT_D32_SFLOAT;
    // The two packed depth-stencil formats stand in for each other, as Vulkan guarantees only that
    // at least one of them works as a depth-stencil attachment. Depth precision may therefore
    // differ from what was asked for.
    case PF_D248: return either(VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT);
    case PF_D32F8: return either(VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT);
    // Block compression is optional in Vulkan. Without it the result is VK_FORMAT_UNDEFINED, which
    // the caller must check before creating an image.
    case PF_DXT1: return either(VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_UNDEFINED);
    case PF_DXT3: return either(VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_UNDEFINED);
    case PF_DXT5: return either(VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_UNDEFINED);
    default: return VK_FORMAT_UNDEFINED;
  }
}

// The swizzle goes by the engine's pixel format, not by the Vulkan format GetFormat chose for it.
// An invalid value gets the identity mapping rather than an out-of-range read.
const VkComponentMapping& qenVKDevice::GetComponentMapping(int32_t pixelFormat) const {
  static const VkComponentMapping kIdentity = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                               VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
  return qenRHI::IsValidPixelFormat(pixelFormat) ? m_componentMappings[pixelFormat] : kIdentity;
}

void qenVKDevice::DumpMemory() {
  if (m_allocator == nullptr) {
    return;
  }
  char* text = nullptr;
  // The allocator owns this string, so it goes back through vmaFreeStatsString, even when the file
  // could not be opened.
  vmaBuildStatsString(m_allocator, &text, VK_TRUE);
  if (qenFileHandle* file = qenPlatform::cFile->OpenFileWrite("vulkan_memory.txt")) {
    file->Write(text, std::strlen(text));
    delete file;
  }
  vmaFreeStatsString(m_allocator, text);
}

// Created on first use and kept until the destructor, so Init must have run before the first call.
qenVKDescriptorPoolManager* qenVKDevice::DescriptorPools() {
  if (m_pDescriptorPools == nullptr) {
    m_pDescriptorPools = new qenVKDescriptorPoolManager(this);
  }
  return m_pDescriptorPools;
}

qenVKQueryPoolManager* qenVKDevice::QueryPools() {
  if (m_pQueryPools == nullptr) {
    m_pQueryPools = new qenVKQueryPoolManager(this);
  }
  return m_pQueryPools;
}

qenVKMemoryStats* qenVKDevice::MemoryStats() {
  if (m_pMemoryStats == nullptr) {
    m_pMemoryStats = new qenVKMemoryStats(this);
  }
  return m_pMemoryStats;
}
