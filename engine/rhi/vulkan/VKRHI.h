#pragma once
// The Vulkan back end of the render hardware interface. The loader library is opened at
// run time and every command is a pointer in namespace qenVK; the window's surface and
// the instance extensions it needs come from SDL. Everything here belongs to the main
// thread (the debug-report callback runs on the thread of the call that reports).
//
// Start-up: the "vulkan" adapter's factory makes the context, the shader manager and the
// state (once per process); the context's Init loads the loader, creates the instance,
// the first physical device's logical device with its managers and the allocator, the
// validation callback and the swap chain. Any failure on that road throws qenException,
// and the renderer falls back to another family.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/framework/base/LockFreeList.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/vulkan/VKAllocator.h"
#include "engine/rhi/vulkan/VKFunctionList.h"

class qenCvar;
class qenStatGroup;
class qenStatSimpleCounter;

extern qenCvar cvarVKWaitOnCommandDuringPresentation;  // vk_waitOnCommandDuringPresentation
extern qenCvar cvarVKCompileShaders;                   // vk_compileShaders
extern qenCvar cvarVKEnableDebugging;                  // vk_enableDebugging

// The message of the last validation error seen; never cleared.
extern qenStr qenVKLastKnownError;

namespace qenVK {

// Formats 0..184 of the 1.0 core set: the device's format table has one entry for each.
constexpr int32_t VK_FORMAT_TABLE_SIZE = 185;
constexpr int32_t NUM_REQUIRED_FUNCTIONS = 143;

extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
#define QEN_VK_DECLARE(name) extern PFN_##name name;
QEN_VK_GLOBAL_FUNCTIONS(QEN_VK_DECLARE)
QEN_VK_REQUIRED_FUNCTIONS(QEN_VK_DECLARE)
QEN_VK_OPTIONAL_FUNCTIONS(QEN_VK_DECLARE)
QEN_VK_INSTANCE_OPTIONAL_FUNCTIONS(QEN_VK_DECLARE)
#undef QEN_VK_DECLARE

struct entryPoint_t {
  const char* name;
  PFN_vkVoidFunction* slot;
};
// The lists in their order.
const entryPoint_t* GlobalFunctions(int& count);
const entryPoint_t* RequiredFunctions(int& count);
const entryPoint_t* OptionalFunctions(int& count);
const entryPoint_t* InstanceOptionalFunctions(int& count);
// Tests: every command pointer back to null.
void ClearFunctions();

// The stat group "Vulkan RHI" ("rhi.vulkan") and its counters, in the group's order.
qenStatGroup* StatGroup();
enum statCounter_t : int32_t {
  STAT_COMMANDS_IN_FLIGHT,
  STAT_DESCRIPTOR_POOLS,
  STAT_DESCRIPTOR_LAYOUTS,
  STAT_DESCRIPTOR_SETS,
  STAT_DRAW_CALLS,
  STAT_DESCRIPTOR_UPDATES,
  STAT_RENDER_PASSES,
  STAT_FRAME_BUFFERS,
  STAT_QUEUED_DELETED_OBJECTS,
  STAT_PIPELINES,
  STAT_IMAGES,
  STAT_IMAGE_VIEWS,
  STAT_SAMPLERS,
  STAT_NUM_COUNTERS
};
qenStatSimpleCounter& Stat(statCounter_t counter);

}  // namespace qenVK

// ---------------------------------------------------------------------------------------
// Failure reports.

// "UNKNOWN_ERROR" for 0 and for codes outside the table.
const char* qenVKResultName(VkResult result);
// The text of qenVKCheckThrow, cut to 1023 characters.
qenStr qenVKThrowText(VkResult result, const char* file, int line);
// The text of qenVKCheckFatal; the last known error is added once there is one.
qenStr qenVKFatalText(const char* title, VkResult result, const char* file, int line);
// Start-up failures: throws qenException, so the renderer falls back.
[[noreturn]] void qenVKCheckThrow(VkResult result, const char* file, int line);
// Failures while rendering: ends the process through the platform's Error.
[[noreturn]] void qenVKCheckFatal(const char* title, VkResult result, const char* file, int line);

#define QEN_VK_THROW_IF_FAILED(call)                          \
  do {                                                        \
    const VkResult qenVkResult_ = (call);                     \
    if (qenVkResult_ != VK_SUCCESS) {                         \
      qenVKCheckThrow(qenVkResult_, __FILE__, __LINE__);      \
    }                                                         \
  } while (0)

#define QEN_VK_FATAL_IF_FAILED(title, call)                       \
  do {                                                            \
    const VkResult qenVkResult_ = (call);                         \
    if (qenVkResult_ != VK_SUCCESS) {                             \
      qenVKCheckFatal(title, qenVkResult_, __FILE__, __LINE__);   \
    }                                                             \
  } while (0)

// ---------------------------------------------------------------------------------------
// Platform layer: the loader library and the window surface.

class qenVKPlatform {
 public:
  qenVKPlatform() = default;
  virtual ~qenVKPlatform() = default;
  qenVKPlatform(const qenVKPlatform&) = delete;
  qenVKPlatform& operator=(const qenVKPlatform&) = delete;

  // Opens the loader; its vkGetInstanceProcAddr, or null. Throws "Unable to load %s".
  virtual PFN_vkGetInstanceProcAddr LoadVulkanLibrary() = 0;
  // Resolves the required commands in order (false at the first missing one, the earlier
  // ones keep their values), then the optional ones with a warning for each missing.
  virtual bool LoadInstanceFunctions(VkInstance instance) = 0;
  virtual void UnloadVulkanLibrary() = 0;
  // Appends the instance extensions the window surface needs, then "VK_EXT_debug_report"
  // when debugging is on. Throws SDL's text when SDL cannot say.
  virtual void GetInstanceExtensions(qenArray<const char*>& names) = 0;
  virtual void Reserved4() {}
  // The surface of the application window; throws SDL's text on failure.
  virtual void CreateSurface(VkSurfaceKHR& surface, VkInstance instance) = 0;
  virtual bool Reserved6() { return true; }
};

class qenVKPlatformSDL final : public qenVKPlatform {
 public:
  static constexpr const char* kLibraryName = "libvulkan.so.1";

  PFN_vkGetInstanceProcAddr LoadVulkanLibrary() override;
  bool LoadInstanceFunctions(VkInstance instance) override;
  void UnloadVulkanLibrary() override;
  void GetInstanceExtensions(qenArray<const char*>& names) override;
  void CreateSurface(VkSurfaceKHR& surface, VkInstance instance) override;

  // Tests: another library file name (null: the real one).
  void SetLibraryNameForTests(const char* name) { m_pszLibraryName = name ? name : kLibraryName; }
  bool IsLoaded() const { return m_hLibrary != nullptr; }

 private:
  void* m_hLibrary = nullptr;
  const char* m_pszLibraryName = kLibraryName;
  // SDL's extension names live as long as SDL's Vulkan support: copied here.
  qenArray<qenStr> m_extensionNames;
};

// The one platform layer, living until process exit.
qenVKPlatformSDL& qenVKGetPlatform();

// ---------------------------------------------------------------------------------------
// Fences and command buffers.

class qenVKDevice;
class qenVKCommandPool;
class qenVKCommandBuffer;
class qenVKDescriptorPool;
class qenVKStagingBuffer;
class qenVKDeletionQueue;
class qenRHIContextVK;
class qenRHIStateVK;
class qenRHIShaderManagerVK;
class qenRHIShaderVK;
class qenVKSwapChain;
class qenVKDescriptorPoolManager;
class qenVKDescriptorSetGroup;
class qenVKDescriptorSets;
class qenVKQueryPoolManager;
class qenVKMemoryStats;

struct qenVKFence {
  enum : int32_t { STATE_NOTSIGNALED = 0, STATE_SIGNALED = 1 };
  qenVKDevice* pDevice = nullptr;
  VkFence cFence = VK_NULL_HANDLE;
  int32_t eState = STATE_NOTSIGNALED;

  int32_t State() const { return eState; }
  bool IsSignaled() const { return eState == STATE_SIGNALED; }
};

class qenVKFenceManager {
 public:
  explicit qenVKFenceManager(qenVKDevice* device) : m_pDevice(device) {}
  ~qenVKFenceManager();

  qenVKFence* AcquireFence();
  // True when signalled within the timeout; a timeout is false; anything else is fatal.
  bool WaitForFence(qenVKFence* pFence, uint64_t timeoutNs);
  bool GetFenceStatus(qenVKFence* pFence);
  void ReleaseFence(qenVKFence*& pFence);
  // Resets a signalled fence to unsignalled.
  void ResetFence(qenVKFence* pFence);

  int32_t UsedCount() { return m_fences.UsedCount(); }

 private:
  qenVKDevice* m_pDevice;
  qenLockFreeList<qenVKFence> m_fences;
};

struct qenVKQueue {
  uint32_t familyIndex = VK_QUEUE_FAMILY_IGNORED;
  VkQueue cQueue = VK_NULL_HANDLE;
  qenVKCommandBuffer* pLastSubmitted = nullptr;
  uint64_t lastSubmittedUseCount = 0;
};

class qenVKCommandBuffer {
 public:
  enum : int32_t {
    STATE_READY = 0,
    STATE_RECORDING = 1,
    STATE_IN_RENDER_PASS = 2,
    STATE_ENDED = 3,
    STATE_SUBMITTED = 4
  };

  qenVKCommandBuffer(qenVKDevice* device, qenVKCommandPool* pool);
  // Tests: a record with no Vulkan objects, whose use count the test sets.
  struct detached_t {};
  explicit qenVKCommandBuffer(detached_t) : m_pDevice(nullptr), m_pPool(nullptr) {}
  void SetUseCountForTests(uint64_t useCount) { m_useCount = useCount; }
  ~qenVKCommandBuffer() = default;
  qenVKCommandBuffer(const qenVKCommandBuffer&) = delete;
  qenVKCommandBuffer& operator=(const qenVKCommandBuffer&) = delete;

  void Begin();
  // Ends the recording (fatal on failure).
  void End();
  // Submitted with a signalled fence: ready again, use count + 1, held pools returned.
  void Refresh();
  static void Submit(qenVKQueue* pQueue, qenVKCommandBuffer* pCommandBuffer, VkSemaphore waitSemaphore,
                     VkSemaphore signalSemaphore, VkPipelineStageFlags waitStageMask);
  // Before the pool goes: waits for a pending submission, frees the buffer and fence.
  void Release();

  // The render pass bookkeeping of the render-pass code: state 1 <-> 2.
  void BeginRenderPass(const VkRenderPassBeginInfo& info);
  void EndRenderPass();

  VkCommandBuffer Handle() const { return m_cCommandBuffer; }
  int32_t State() const { return m_eState; }
  bool IsReady() const { return m_eState == STATE_READY; }
  bool StartedBeforePass() const { return m_eState == STATE_RECORDING; }
  bool IsInsideRenderPass() const { return m_eState == STATE_IN_RENDER_PASS; }
  bool Ended() const { return m_eState == STATE_ENDED; }
  bool IsSubmitted() const { return m_eState == STATE_SUBMITTED; }
  uint64_t UseCount() const { return m_useCount; }
  qenVKFence* Fence() const { return m_pFence; }
  qenVKCommandPool* Pool() const { return m_pPool; }
  const VkRenderPassBeginInfo& RenderPassBeginInfo() const { return m_renderPassBegin; }
  void SetRenderPassBeginInfo(const VkRenderPassBeginInfo& info) { m_renderPassBegin = info; }
  void SetState(int32_t state) { m_eState = state; }
  qenArray<qenVKDescriptorPool*>& HeldDescriptorPools() { return m_heldPools; }

 private:
  qenVKDevice* m_pDevice;
  VkCommandBuffer m_cCommandBuffer = VK_NULL_HANDLE;
  qenVKCommandPool* m_pPool;
  int32_t m_eState = STATE_READY;
  qenVKFence* m_pFence = nullptr;
  uint64_t m_useCount = 0;
  VkRenderPassBeginInfo m_renderPassBegin{};
  qenArray<qenVKDescriptorPool*> m_heldPools;
};

class qenVKCommandPool {
 public:
  qenVKCommandPool() { m_buffers.SetGranularity(64); }
  ~qenVKCommandPool() = default;
  qenVKCommandPool(const qenVKCommandPool&) = delete;
  qenVKCommandPool& operator=(const qenVKCommandPool&) = delete;

  void Create(qenVKDevice* device, uint32_t queueFamilyIndex);
  qenVKCommandBuffer* AllocateCommandBuffer();
  void RecycleCommandBuffers();
  void Destroy();

  VkCommandPool Handle() const { return m_cCommandPool; }
  const qenArray<qenVKCommandBuffer*>& Buffers() const { return m_buffers; }

 private:
  qenVKDevice* m_pDevicePtr = nullptr;
  VkCommandPool m_cCommandPool = VK_NULL_HANDLE;
  qenArray<qenVKCommandBuffer*> m_buffers;
};

class qenVKCommandBufferManager {
 public:
  // Creates the pools, submits one empty command buffer and begins the first frame's.
  explicit qenVKCommandBufferManager(qenVKDevice* device);
  ~qenVKCommandBufferManager();
  qenVKCommandBufferManager(const qenVKCommandBufferManager&) = delete;
  qenVKCommandBufferManager& operator=(const qenVKCommandBufferManager&) = delete;

  void NextCommandBuffer();
  qenVKCommandBuffer* GetCopyCommandBuffer();
  // Ends and submits the copy command buffer and waits for it (uploads are then done).
  void FlushCopyCommandBuffer();
  void WaitForCommandBuffer(qenVKCommandBuffer* pCommandBuffer, float timeoutSeconds);
  // Waits until the buffer's work is done, however long that takes.
  void WaitUntilComplete(qenVKCommandBuffer* pCommandBuffer);

  qenVKCommandBuffer* GetActiveCommandBuffer() const { return m_pActiveCommandBuffer; }
  qenVKCommandBuffer* GetActiveCopyCommandBuffer() const { return m_pActiveCopyCommandBuffer; }
  qenVKCommandPool& GraphicsPool() { return m_graphicsPool; }
  qenVKCommandPool* CopyPool() const { return m_pCopyPool; }
  bool HasSeparateCopyPool() const { return m_pCopyPool != &m_graphicsPool; }
  uint32_t InFlight() const { return m_numInFlight; }

 private:
  qenVKDevice* m_pDevice;
  qenVKCommandPool m_graphicsPool;
  qenVKCommandPool* m_pCopyPool = nullptr;
  qenVKQueue* m_pGraphicsQueue = nullptr;
  qenVKQueue* m_pTransferQueue = nullptr;
  qenVKCommandBuffer* m_pActiveCommandBuffer = nullptr;
  qenVKCommandBuffer* m_pActiveCopyCommandBuffer = nullptr;
  uint32_t m_numInFlight = 0;
};

// ---------------------------------------------------------------------------------------
// Device.

class qenVKDevice {
 public:
  static constexpr uint32_t kNoFamily = VK_QUEUE_FAMILY_IGNORED;

  explicit qenVKDevice(VkPhysicalDevice physicalDevice);
  ~qenVKDevice();
  qenVKDevice(const qenVKDevice&) = delete;
  qenVKDevice& operator=(const qenVKDevice&) = delete;

  // Queries, logical device, queues, managers and allocator. Throws when the device
  // cannot be created.
  void Init();
  void GetDeviceExtensions(qenArray<const char*>& names, bool log);
  void GetDeviceLayers(qenArray<const char*>& names);
  bool SupportsDebugReport();
  // Throws when the graphics family cannot present to the surface.
  void ChoosePresentQueue(VkSurfaceKHR surface);
  VkFormat GetFormat(int32_t pixelFormat) const;
  // False outside the table.
  bool IsFormatSupported(int32_t format) const;
  const VkComponentMapping& GetComponentMapping(int32_t pixelFormat) const;
  // Writes the allocator's statistics to "vulkan_memory.txt" in the current folder.
  void DumpMemory();

  // The one-pass choice: graphics, compute without graphics, transfer without either.
  static void ChooseQueueFamilies(const VkQueueFamilyProperties* families, uint32_t count, uint32_t& graphics,
                                  uint32_t& compute, uint32_t& transfer);
  // Fills the 17 component mappings by engine pixel format.
  static void FillComponentMappings(VkComponentMapping* mappings);
  // The wanted device extensions that are offered, in the offered order.
  static void FilterDeviceExtensions(const VkExtensionProperties* offered, uint32_t count,
                                     qenArray<const char*>& names);

  VkDevice Handle() const { return m_cDevice; }
  VkPhysicalDevice PhysicalDevice() const { return m_cPhysicalDevice; }
  const VkPhysicalDeviceProperties& Properties() const { return m_properties; }
  const VkPhysicalDeviceMemoryProperties& MemoryProperties() const { return m_memoryProperties; }
  const VkPhysicalDeviceFeatures& Features() const { return m_features; }
  qenVKQueue* GraphicsQueue() const { return m_pGraphicsQueue; }
  qenVKQueue* ComputeQueue() const { return m_pComputeQueue; }
  qenVKQueue* TransferQueue() const { return m_pTransferQueue; }
  qenVKQueue* PresentQueue() const { return m_pPresentQueue; }
  qenVKCommandBufferManager* CommandBuffers() const { return m_pCommandBuffers; }
  qenVKFenceManager* Fences() const { return m_pFences; }
  VmaAllocator Allocator() const { return m_allocator; }
  qenVKStagingBuffer* Staging() const { return m_pStaging; }
  qenVKDeletionQueue* DeletionQueue() const { return m_pDeletionQueue; }
  uint32_t NumQueueCreations() const { return m_numQueueCreations; }
  // Made on first use, destroyed with the device.
  qenVKDescriptorPoolManager* DescriptorPools();
  qenVKDescriptorPoolManager* DescriptorPoolsIfMade() const { return m_pDescriptorPools; }
  qenVKQueryPoolManager* QueryPools();
  qenVKMemoryStats* MemoryStats();

  // Public so that format rules can be checked over recorded tables.
  VkFormatProperties m_formatProperties[qenVK::VK_FORMAT_TABLE_SIZE]{};
  VkComponentMapping m_componentMappings[PF_NUM_FORMATS]{};

 private:
  VkDevice m_cDevice = VK_NULL_HANDLE;
  VkPhysicalDevice m_cPhysicalDevice;
  VkPhysicalDeviceProperties m_properties{};
  VkPhysicalDeviceMemoryProperties m_memoryProperties{};
  VkPhysicalDeviceFeatures m_features{};
  VkQueueFamilyProperties* m_pQueueFamilies = nullptr;
  uint32_t m_numQueueFamilies = 0;
  uint32_t m_numQueueCreations = 0;
  qenVKQueue* m_pGraphicsQueue = nullptr;
  qenVKQueue* m_pComputeQueue = nullptr;
  qenVKQueue* m_pTransferQueue = nullptr;
  qenVKQueue* m_pPresentQueue = nullptr;
  qenVKCommandBufferManager* m_pCommandBuffers = nullptr;
  qenVKFenceManager* m_pFences = nullptr;
  VmaAllocator m_allocator = nullptr;
  qenVKStagingBuffer* m_pStaging = nullptr;
  qenVKDeletionQueue* m_pDeletionQueue = nullptr;
  qenVKDescriptorPoolManager* m_pDescriptorPools = nullptr;
  qenVKQueryPoolManager* m_pQueryPools = nullptr;
  qenVKMemoryStats* m_pMemoryStats = nullptr;
};

// ---------------------------------------------------------------------------------------
// Context, state, shader manager.

class qenRHIContextVK final : public qenRHIContext {
 public:
  qenRHIContextVK() = default;
  ~qenRHIContextVK() override;

  void Init() override;
  void Shutdown() override;
  bool SupportsOcclusionQueries() override { return true; }
  bool SupportsBlitFramebuffer() override { return true; }
  bool SupportsAnisotropicFiltering() override { return true; }
  bool SupportsUniformBuffers() override { return true; }
  bool SupportsBaseInstance() override { return true; }
  bool IsTextureOriginLowerLeft() override { return false; }
  bool IsVendorATI() override { return false; }
  bool IsVendorNVIDIA() override { return false; }
  bool IsVendorIntel() override { return false; }
  void SetWindowedMode(bool) override {}
  bool IsMesa() override { return false; }
  bool IsNouveauOrVMware() override { return false; }

  void RecreateSwapChain();

  static VKAPI_ATTR VkBool32 VKAPI_CALL DebugReportCallback(VkDebugReportFlagsEXT flags,
                                                            VkDebugReportObjectTypeEXT objectType, uint64_t object,
                                                            size_t location, int32_t messageCode,
                                                            const char* pLayerPrefix, const char* pMessage,
                                                            void* pUserData);
  // The joined prefixes of the flag bits ("VK ErrorVK Debug").
  static qenStr DebugPrefix(VkDebugReportFlagsEXT flags);
  static const char* VendorName(uint32_t vendorId);
  static void DecodeDriverVersion(uint32_t version, int& major, int& minor, int& patch);
  // The box about NVIDIA drivers older than 398; true when it was shown.
  static bool WarnOutOfDateDriver(uint32_t vendorId, uint32_t driverVersion);
  // The validation layers asked for when debugging (Debian's name and the older one).
  static bool IsValidationLayerName(const char* name);

  VkInstance Instance() const { return m_cInstance; }
  qenVKDevice* Device() const { return m_pDevice; }
  const qenArray<qenVKDevice*>& Devices() const { return m_devices; }
  VkDebugReportCallbackEXT DebugCallback() const { return m_cDebugCallback; }
  // The instance extensions enabled at creation.
  const qenArray<const char*>& InstanceExtensions() const { return m_instanceExtensions; }
  const qenArray<const char*>& InstanceLayers() const { return m_instanceLayers; }

  qenVKSwapChain* SwapChain() const { return m_pSwapChain; }
  void CreateSwapChain();
  void DestroySwapChain();

  qenVKSwapChain* m_pSwapChain = nullptr;

 private:
  void CreateInstance();
  // The start's steps, after the objects of an earlier start are gone.
  void InitSteps();
  void GetInstanceLayers(qenArray<const char*>& layers);
  void LoadOptionalInstanceFunctions(VkInstance instance);
  void DestroyDevices();
  void DestroyInstance();

  VkInstance m_cInstance = VK_NULL_HANDLE;
  qenArray<qenVKDevice*> m_devices;
  qenVKDevice* m_pDevice = nullptr;
  VkDebugReportCallbackEXT m_cDebugCallback = VK_NULL_HANDLE;
  qenArray<const char*> m_instanceExtensions;
  qenArray<const char*> m_instanceLayers;
  qenArray<qenStr> m_layerNames;  // storage of the enabled layer names
};

// Deferred destruction: an object released while command buffers may still use it is
// destroyed once the command buffer active at its release has completed three more times.
class qenVKDeletionQueue {
 public:
  enum kind_t : int32_t {
    KIND_IMAGE = 0,
    KIND_IMAGE_VIEW = 1,
    KIND_PIPELINE = 2,
    KIND_PIPELINE_LAYOUT = 3,
    KIND_PIPELINE_CACHE = 4,
    KIND_SAMPLER = 5,
    KIND_BUFFER = 6,
    KIND_BUFFER_VIEW = 7,
    KIND_RENDER_PASS = 8,
    KIND_FRAMEBUFFER = 9,
    KIND_SEMAPHORE = 10,
    KIND_SHADER_MODULE = 11,
    KIND_EVENT = 12,
    KIND_IMAGE_WITH_ALLOCATION = 13,
    KIND_BUFFER_WITH_ALLOCATION = 14
  };
  struct deletionItem_s {
    qenVKCommandBuffer* pCommandBuffer;
    uint64_t useCount;
    uint64_t handle;
    VmaAllocation allocation;
    int32_t kind;
  };

  explicit qenVKDeletionQueue(qenVKDevice* device) : m_pDevice(device) { m_items.SetGranularity(64); }
  // Destroys what is left.
  ~qenVKDeletionQueue() { Process(true); }
  qenVKDeletionQueue(const qenVKDeletionQueue&) = delete;
  qenVKDeletionQueue& operator=(const qenVKDeletionQueue&) = delete;

  // Records the object with the device's active command buffer and its use count.
  void Enqueue(int32_t kind, uint64_t handle, VmaAllocation allocation = nullptr);
  void EnqueueWith(qenVKCommandBuffer* pCommandBuffer, int32_t kind, uint64_t handle, VmaAllocation allocation);
  // Destroys every due record (all of them when forced).
  void Process(bool force);
  static bool IsDue(bool force, const qenVKCommandBuffer* pCommandBuffer, uint64_t recordedUseCount);

  const qenArray<deletionItem_s>& Items() const { return m_items; }

 private:
  void Destroy(const deletionItem_s& item);

  qenVKDevice* m_pDevice;
  qenArray<deletionItem_s> m_items;
};

// Host-visible buffers for uploads and read-backs, reused at exactly the same size and
// usage and destroyed when not reused within 16 frames after the GPU finished with them.
class qenVKStagingBuffer {
 public:
  struct pendingRelease_t;
  struct entry_t {
    VkBuffer cBuffer = VK_NULL_HANDLE;
    VkBufferUsageFlags usage = 0;
    VmaMemoryUsage memoryUsage = VMA_MEMORY_USAGE_UNKNOWN;
    VmaAllocationCreateFlags allocationFlags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
    VmaAllocationInfo info{};
    VmaAllocation allocation = nullptr;
    pendingRelease_t* pPending = nullptr;
    VkDeviceSize size = 0;

    void* Mapped() const { return info.pMappedData; }
  };
  struct pendingRelease_t {
    qenVKCommandBuffer* pCommandBuffer = nullptr;
    uint64_t useCount = 0;
    entry_t* pEntry = nullptr;
    uint64_t frame = 0;
  };

  explicit qenVKStagingBuffer(qenVKDevice* device) : m_pDevice(device) {}
  ~qenVKStagingBuffer();
  qenVKStagingBuffer(const qenVKStagingBuffer&) = delete;
  qenVKStagingBuffer& operator=(const qenVKStagingBuffer&) = delete;

  entry_t* AcquireStagingBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VmaMemoryUsage memoryUsage);
  void ReleaseStagingBuffer(qenVKCommandBuffer* pCommandBuffer, entry_t*& pEntry);
  void ProcessPending(bool force);
  void InvalidateForRead(const entry_t* pEntry);

  uint32_t NumInUse() const { return m_inUse.Length(); }
  uint32_t NumFree() const { return m_free.Length(); }
  uint32_t NumPending() const { return m_pending.Length(); }

 private:
  static void Unlink(qenArray<entry_t*>& list, entry_t* entry);
  void DropPending(pendingRelease_t* record);

  qenLockFreeList<pendingRelease_t> m_records;
  qenArray<entry_t*> m_inUse;  // head first
  qenArray<entry_t*> m_free;
  qenArray<pendingRelease_t*> m_pending;
  qenVKDevice* m_pDevice;
};

// Vertex, index and uniform storage: static buffers in device memory filled through
// staging, dynamic ones host-visible with three sub-buffers rotated once per frame.
class qenVKBuffer final : public qenRHIBuffer {
 public:
  static constexpr int32_t NUM_SUB_BUFFERS = 3;
  struct subBuffer_t {
    VkBuffer cBuffer = VK_NULL_HANDLE;
    VmaAllocation allocation = nullptr;
    VmaAllocationInfo info{};
  };

  qenVKBuffer(qenRefResourceList* list, uint32_t count, uint32_t stride, int32_t usage, VkBufferUsageFlags vkUsage,
              const void* data, bool bPersistent);
  ~qenVKBuffer() override;

  // A range outside the buffer is refused (assertion, null, nothing written).
  void* Map(int32_t mapMode, bool discard, uint32_t length, uint32_t offset) override;
  void Unmap() override;
  bool IsAllocated() const override { return m_subBuffers[0].cBuffer != VK_NULL_HANDLE; }
  // Queues the Vulkan buffers for deferred deletion.
  void ReleaseVulkanObjects();

  VkBuffer Handle() const { return m_subBuffers[m_current].cBuffer; }
  uint32_t CurrentSubBuffer() const { return m_current; }
  int32_t NumSubBuffers() const { return m_usageType == RBOU_STATIC ? 1 : NUM_SUB_BUFFERS; }
  const subBuffer_t& SubBuffer(int32_t index) const { return m_subBuffers[index]; }

 private:
  subBuffer_t m_subBuffers[NUM_SUB_BUFFERS];
  uint32_t m_current = 0;
  uint64_t m_frame = 0;
  bool m_bPersistent = false;
};

// A host-visible read-back buffer of rows x columns blocks; Map returns it once the copy
// that fills it has completed.
class qenVKPixelBuffer final : public qenRHIBuffer {
 public:
  qenVKPixelBuffer(qenRefResourceList* list, int32_t rows, int32_t columns, int32_t pixelFormat);
  ~qenVKPixelBuffer() override;

  void* Map(int32_t mapMode, bool discard, uint32_t length, uint32_t offset) override;
  void Unmap() override { m_bMapped = false; }
  bool IsAllocated() const override { return m_cBuffer != VK_NULL_HANDLE; }
  // The copy into the buffer was recorded into this command buffer.
  void MarkWritten(qenVKCommandBuffer* pCommandBuffer);
  void ReleaseVulkanObjects();

  VkBuffer Handle() const { return m_cBuffer; }
  int32_t Rows() const { return m_rows; }
  int32_t Columns() const { return m_columns; }

 private:
  VkBuffer m_cBuffer = VK_NULL_HANDLE;
  VmaAllocation m_allocation = nullptr;
  VmaAllocationInfo m_info{};
  int32_t m_rows = 0;
  int32_t m_columns = 0;
  qenVKCommandBuffer* m_pWriter = nullptr;
  uint64_t m_writerUseCount = 0;
};

class qenRHIUniformBufferVK final : public qenRHIUniformBuffer {
 public:
  qenRHIUniformBufferVK(qenRefResourceList* list, const char* name, uint32_t size, int32_t usage,
                        qenUniformMemberFn_t pGetMemberFunc);
  ~qenRHIUniformBufferVK() override;

  void* Map() override;
  void Unmap() override;
  // Length 0 is the whole size; a range outside the block is refused.
  void Update(const void* source, uint32_t offset, uint32_t length) override;
  void* GetShadowCopy() override { return GetEmulatedBuffer(); }
  void* GetEmulatedBuffer();
  // Copies the frame's CPU copy into the next pool buffer of the frame for a draw.
  void Flush();
  void ReleaseGPU();

  const VkDescriptorBufferInfo& DescriptorInfo() const { return m_descriptorInfo; }
  uint32_t PoolSize() const { return m_pool.Length(); }
  qenVKBuffer* Current() const { return static_cast<qenVKBuffer*>(m_pBuffer.Get()); }

 private:
  void NewGPUBuffer();

  VkDescriptorBufferInfo m_descriptorInfo{};
  qenArray<qenRefCountPtr<qenVKBuffer>> m_pool;
  qenRefResourceList* m_pList;
  int32_t m_usage;
  uint64_t m_poolFrame = 0;
  uint32_t m_nextPoolIndex = 0;
  uint8_t* m_pCopies[3] = {nullptr, nullptr, nullptr};
};

#include "engine/rhi/vulkan/VKImage.h"

// What a pipeline takes from the bound program: its stages, its layout and the input
// locations its vertex stage reads.
struct qenVKPipelineProgram_t {
  uint32_t numStages = 0;
  VkPipelineShaderStageCreateInfo stages[4]{};
  VkPipelineLayout layout = VK_NULL_HANDLE;
  const int32_t* inputLocations = nullptr;
  uint32_t numInputs = 0;
};

// What a pipeline takes from the bound render target.
struct qenVKPipelineTarget_t {
  VkRenderPass renderPass = VK_NULL_HANDLE;
  int32_t samples = 1;
  uint32_t colorCount = 1;  // colour attachments of the render pass
};

// The key of a cached pipeline. Cleared bytewise at construction and free of pointers,
// since keys are hashed and compared byte for byte.
struct pipelineStateCacheInfo_s {
  static constexpr uint32_t MAX_STAGES = 4;
  static constexpr uint32_t MAX_BINDINGS = 32;
  static constexpr uint32_t MAX_ATTRIBUTES = 32;

  VkPipelineRasterizationStateCreateInfo rasterization;
  VkPipelineDepthStencilStateCreateInfo depthStencil;
  VkPipelineColorBlendAttachmentState blendAttachment;
  VkPipelineMultisampleStateCreateInfo multisample;
  VkPipelineDynamicStateCreateInfo dynamicState;
  VkPipelineViewportStateCreateInfo viewportState;
  VkPipelineInputAssemblyStateCreateInfo inputAssembly;
  VkPipelineShaderStageCreateInfo stages[MAX_STAGES];
  VkVertexInputBindingDescription bindings[MAX_BINDINGS];
  VkDynamicState dynamicStates[2];
  VkVertexInputAttributeDescription attributes[MAX_ATTRIBUTES];
  VkPipelineLayout layout;
  VkRenderPass renderPass;
  uint32_t numStages;
  uint32_t numBindings;
  uint32_t numAttributes;
  uint32_t colorCount;  // of the render pass: the blend state's attachment count

  pipelineStateCacheInfo_s();
  // A chained CRC-32 over the records in order, without the viewport state.
  uint32_t Hash() const;
  bool Equals(const pipelineStateCacheInfo_s& other) const;
};

// One table of pipelines for the whole process: 53 chained buckets growing through the
// map primes above a load of 0.75.
class qenVKPipelineCache {
 public:
  qenVKPipelineCache();
  ~qenVKPipelineCache();
  qenVKPipelineCache(const qenVKPipelineCache&) = delete;
  qenVKPipelineCache& operator=(const qenVKPipelineCache&) = delete;

  VkPipeline Find(const pipelineStateCacheInfo_s& key, uint32_t hash) const;
  void Insert(const pipelineStateCacheInfo_s& key, uint32_t hash, VkPipeline pipeline);
  // Hands every pipeline to the queue (kind 2) and empties the table.
  void Release(qenVKDeletionQueue* queue);

  uint32_t Count() const { return m_count; }
  uint32_t BucketCount() const { return m_numBuckets; }

 private:
  struct node_t {
    pipelineStateCacheInfo_s key;
    VkPipeline pipeline;
    uint32_t hash;
    node_t* pNext;
  };
  void Grow();

  node_t** m_ppBuckets = nullptr;
  uint32_t m_numBuckets = 0;
  uint32_t m_count = 0;
};

class qenRHIStateVK final : public qenRHIState {
 public:
  enum : uint8_t { DIRTY_TEXTURES = 1, DIRTY_SHADER = 2, DIRTY_UNIFORMS = 4, DIRTY_PIPELINE = 8, DIRTY_ALL = 15 };
  using uniformBufferMap_t = qenTMap<qenSharedPtr<qenRHIUniformBuffer>, qenStr, qenStr>;

  qenRHIStateVK();
  ~qenRHIStateVK() override = default;

  void Init() override;
  void Resize() override;
  void SwapBuffers() override;
  void Clear(uint32_t clearBits) override;
  void Finish() override;
  void SetClearColor(float r, float g, float b, float a) override;
  void ResetTextureUnits() override;
  void SetBlend(bool enable) override;
  void SetDepthTest(bool enable) override;
  void SetDepthFunc(int32_t func) override;
  void SetBlendFunc(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) override;
  void SetCull(bool enable) override;
  void SetCullMode(int32_t face) override;
  void SetPolygonMode(int32_t mode) override;
  void SetDepthMask(int32_t mask) override;
  void SetColorMask(int32_t mask) override;
  void SetStencilMask(uint32_t mask) override;
  void SetLineWidth(float width) override;
  void SetDepthRange(float zNear, float zFar) override;
  void SetClearDepth(float depth) override;
  void SetTextureUnit(int32_t unit) override;
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void SetScissor(bool enable) override;
  void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void ResetScissorRect() override;
  void SetStencilTest(bool enable) override;
  void SetClearStencil(int32_t value) override;
  void SetMultisample(bool enable) override;
  void BeginFrameTiming() override;
  void EndFrameTiming() override;
  void OnWindowMinimized() override;
  void OnWindowRestored() override { m_bRestored = true; }
  void SetStencilFuncOp(int32_t funcA, int32_t funcB, int32_t ref, uint32_t mask, int32_t failA, int32_t depthFailA,
                        int32_t passA, int32_t failB, int32_t depthFailB, int32_t passB) override;
  void ResetViewport() override;
  qenRHI1DTexture* Create1DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                   uint32_t flags, int32_t width) override;
  qenRHI2DTexture* Create2DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                   uint32_t flags, int32_t width, int32_t height, int32_t samples, int32_t mips,
                                   int32_t layers) override;
  qenRHI3DTexture* Create3DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                   uint32_t flags, int32_t width, int32_t height, int32_t depth) override;
  void BindTexture(qenRHITexture* pTexture) override;
  void UnbindTexture(qenRHITexture* pTexture) override;
  qenRHIBuffer* CreateVertexBuffer(const void* data, uint32_t count, uint32_t elementSize, int32_t usage) override;
  qenRHIBuffer* CreateIndexBuffer(const void* data, uint32_t count, uint32_t indexSize, int32_t usage) override;
  qenRHIBuffer* CreatePixelBuffer(const void* data, int32_t rows, int32_t columns, int32_t pixelFormat) override;
  qenSharedPtr<qenRHIUniformBuffer>& CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out,
                                                         const char* structName, uint32_t size, int32_t usage,
                                                         qenUniformMemberFn_t pGetMemberFunc) override;
  void DrawArrays(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t numStreams, int32_t count,
                  int32_t first) override;
  void DrawElements(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t numStreams,
                    qenRHIBuffer* indexBuffer, int32_t count, int32_t first) override;
  void DrawIndexedGeometry(int32_t primitive, qenRHIBuffer* vertexBuffer, qenRHIBuffer* indexBuffer,
                           const rhiVertexAttribute_t* attributes, int32_t numAttributes, int32_t count,
                           int32_t first) override;
  void DrawInstancedIndexedGeometry(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t numStreams,
                                    qenRHIBuffer* indexBuffer, int32_t instances, int32_t count, int32_t first,
                                    int32_t firstInstance) override;
  qenRHIRenderTarget* CreateRenderTarget(int32_t width, int32_t height, uint32_t flags, int32_t samples) override;
  void BindRenderTarget(qenRHIRenderTarget* target, uint32_t attachmentBits) override;
  void BindAndClearRenderTarget(qenRHIRenderTarget* target, float r, float g, float b, float a,
                                uint32_t attachmentBits) override;
  void UnbindRenderTarget() override;
  // Submits the frame's work so far, waits for it, and goes on in a fresh command buffer,
  // reopening an open render pass.
  void Flush() override;
  void BlitFramebuffer(qenRHIRenderTarget*, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t, int32_t) override {}
  // The current viewport of the back buffer as RGBA8, bottom row first.
  void ReadPixels(void** destination) override;
  qenRHIOcclusionQuery* CreateOcclusionQuery() override;
  qenRHITimerQuery* CreateTimerQuery() override;
  const int32_t* GetViewport() override { return m_viewport; }

  // The device objects of the state, released at context shutdown.
  void ReleaseResources();
  // The key of the current state for a program, a target and the vertex streams.
  void BuildPipelineKey(const qenVKPipelineProgram_t& program, const qenVKPipelineTarget_t& target,
                        const rhiVertexLayoutSet_t* streams, int32_t numStreams,
                        pipelineStateCacheInfo_s& key) const;
  // The cached pipeline of the key, made on a miss.
  VkPipeline GetPipelineFor(const qenVKPipelineProgram_t& program, const qenVKPipelineTarget_t& target,
                            const rhiVertexLayoutSet_t* streams, int32_t numStreams);
  void ReleasePipelines();
  static qenVKPipelineCache& PipelineCache();
  void CreatePipelineCache();

  // The maps from the RHI's numbers to Vulkan's.
  static VkCompareOp CompareOp(int32_t func);
  static VkStencilOp StencilOp(int32_t op);
  static VkBlendFactor SrcBlendFactor(int32_t factor);
  static VkBlendFactor DstBlendFactor(int32_t factor);
  static VkPolygonMode PolygonMode(int32_t mode);
  static VkCullModeFlags CullMode(bool enabled, int32_t mode);
  static VkPrimitiveTopology Topology(int32_t primitive);
  static VkFormat VertexFormat(int32_t type);

  // The line width a pipeline can be made with: 1 without wide lines (or for a NaN),
  // else the width within the device's range.
  static float ClampLineWidth(float width, bool bWideLines, const float range[2]);
  float PipelineLineWidth() const;
  // The width and height of the bound target, else the window's.
  void GetTargetSize(int32_t& width, int32_t& height) const;
  uint64_t FrameNumber() const { return m_frameCount; }
  uniformBufferMap_t& UniformBufferMap() { return m_uniformBufferMap; }
  qenVKDevice* Device() const { return m_pDevice; }

  uint8_t m_dwDirtyBits = DIRTY_ALL;
  float m_lineWidth = 1.0f;
  float m_depthRange[2] = {0.0f, 1.0f};
  float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  int32_t m_clearStencil = 0;
  int32_t m_topology = 0;
  int32_t m_viewport[4] = {0, 0, 0, 0};
  int32_t m_scissorRect[4] = {0, 0, 0, 0};
  VkViewport m_vkViewport{};
  VkRect2D m_vkScissor{};
  VkPipelineCache m_cPipelineCache = VK_NULL_HANDLE;
  // The window's size when no target is bound (kept by Init and Resize).
  int32_t m_windowWidth = 0;
  int32_t m_windowHeight = 0;
  // Tests without a device: a target size in place of a bound target (0: none).
  int32_t m_boundTargetWidth = 0;
  int32_t m_boundTargetHeight = 0;

  // Textures and samplers.
  struct vkTextureUnit_t {
    qenRefCountPtr<qenRHITexture> pTexture;
    VkImageView cView = VK_NULL_HANDLE;
    VkSampler cSampler = VK_NULL_HANDLE;
    VkDescriptorImageInfo imageInfo{};
  };
  vkTextureUnit_t m_vkUnits[MAX_TEXTURE_UNITS];
  // The unit's sampler and image info from its texture's modes (dirty bit 1).
  void UpdateTextureDescriptors();
  void ReleaseSamplers();

  // Render targets, passes and framebuffers.
  // How a render pass begins with the attachments' contents; reopening keeps them.
  // LOAD_CLEAR_ASKED clears the aspects of m_passClearBits to the state's clear values and
  // keeps the others.
  enum : int32_t { LOAD_DONT_CARE = 0, LOAD_CLEAR = 1, LOAD_KEEP = 2, LOAD_CLEAR_ASKED = 3 };
  uint32_t m_passClearBits = 0;
  // A pass bound or cleared is begun at its first draw (a reopened one at once), so clears
  // with nothing drawn between them load as one: lavapipe fills an attachment once per
  // begun clear, where OpenGL's driver folds such clears itself.
  void BeginRenderPass(qenRHIRenderTargetVK* target, uint32_t attachmentBits, int32_t loadMode);
  // `earlier`: the key of a pass not yet begun on the same target, whose loads stand for the
  // aspects this one would only keep.
  void BuildRenderPass(qenRHIRenderTargetVK* target, uint32_t attachmentBits, int32_t loadMode,
                       const renderTargetInfo_s* earlier = nullptr);
  // The target of the pass waiting for its first use (null: none waits) and its framebuffer.
  qenRefCountPtr<qenRHIRenderTargetVK> m_pDeferredTarget;
  VkFramebuffer m_cDeferredFramebuffer = VK_NULL_HANDLE;
  // Builds the pass and leaves it waiting.
  void DeferRenderPass(qenRHIRenderTargetVK* target, uint32_t attachmentBits, int32_t loadMode,
                       const renderTargetInfo_s* earlier = nullptr);
  // Records the begin of the pass waiting for its first use.
  void BeginDeferredPass();
  // A pass is open or waiting to begin.
  bool HasOpenPass() const;
  // Viewport and scissor again for the bound target's height.
  void RefreshViewportForTarget();
  void AcquireFirstImage();
  static void WindowDrawableSize(int32_t& width, int32_t& height);
  // Clears recorded by Clear and render passes begun (tests).
  uint32_t m_numClearsRecorded = 0;
  uint32_t m_numPassesBegun = 0;
  // No query runs in the open render pass: a clear may end it and begin it again, clearing
  // by the load operations and keeping the other aspects (lavapipe clears by load in its
  // rasteriser threads, tile by tile; a clear command fills the image on the queue's thread
  // once what was drawn before it has been rasterised).
  bool m_bPassRestartable = false;
  bool ClearByLoad(qenRHIRenderTargetVK* target, uint32_t clearBits);
  qenVKFramebuffer* GetFramebuffer(qenRHIRenderTargetVK* target);
  void ReopenRenderPass();
  void TransitionForSampling(qenRHIRenderTargetVK* target);
  void CopyToSwapChain();
  void CreateBackBufferRenderTarget();
  void ReleaseRenderPassCaches();
  // Ends the render pass of the active command buffer when one is open.
  void EndRenderPass();
  qenRHIRenderTargetVK* BackBuffer() const { return m_pBackBuffer.Get(); }
  qenRHIRenderTargetVK* BoundTarget() const { return m_pBoundTarget.Get(); }
  qenVKCommandBuffer* ActiveCommandBuffer() const;

  // The pipeline of the current state for the bound program, the bound target's render
  // pass and the streams.
  VkPipeline GetPipeline(const rhiVertexLayoutSet_t* streams, int32_t numStreams);

  // Draws.
  // The common preparation of a draw; false when nothing may be recorded.
  bool PrepareDraw(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t numStreams,
                   qenRHIBuffer* indexBuffer);
  // A group of the frame's pool for the program's layouts; a full pool gives way to a
  // fresh one held by the same command buffer. Null when none could be had.
  qenVKDescriptorSetGroup* AllocateDescriptorGroup(const qenVKDescriptorSets& sets);
  // The image info a program reads for a unit (an opaque black texel for an empty unit).
  VkDescriptorImageInfo UnitImageInfo(int32_t unit);
  // The buffer info of a uniform block nothing was bound for: zeros.
  const VkDescriptorBufferInfo& EmptyUniformInfo();
  // What the draws keep between draws, dropped when the device's objects go.
  void ForgetDrawState();
  qenVKDescriptorPool* m_pFramePool = nullptr;
  qenArray<VkDeviceSize> m_offsets;
  qenArray<VkBuffer> m_handles;
  qenArray<rhiVertexLayoutSet_t> m_previousStreams;
  qenRHIBuffer* m_singleStreamBuffer = nullptr;
  qenRefCountPtr<qenRHI2DTexture> m_pEmptyTexture;
  qenRefCountPtr<qenRHIBuffer> m_pEmptyUniforms;
  VkDescriptorBufferInfo m_emptyUniformInfo{};
  // Tests: pipelines bound and the vertex or index count of the last draw.
  uint32_t m_numPipelineBinds = 0;
  uint32_t m_lastDrawCount = 0;

  qenRefCountPtr<qenRHIRenderTargetVK> m_pBackBuffer;
  qenRefCountPtr<qenRHIRenderTargetVK> m_pBoundTarget;
  VkSemaphore m_cImageAvailable = VK_NULL_HANDLE;
  uint32_t m_currentImage = qenVKSwapChain::kNoImage;
  bool m_bRestored = false;
  // A present or acquisition answered out-of-date or suboptimal: the next SwapBuffers
  // re-creates the swap chain.
  bool m_bSwapChainStale = false;

 private:
  void SetDefaults();
  void RecordViewport();

  qenVKDevice* m_pDevice = nullptr;
  uniformBufferMap_t m_uniformBufferMap;
};

// A dynamic uniform buffer named "Global" in the state's uniform-buffer list, not in its
// map of named buffers (each program's loose uniforms).
qenSharedPtr<qenRHIUniformBuffer> qenVKCreateGlobalUniformBuffer(uint32_t size, qenUniformMemberFn_t pGetMemberFunc);

// qenRHIShaderManagerVK and the programs: VKShader.h (included at the end).

namespace qenRHIVulkan {

qenRHIContextVK& Context();
qenRHIShaderManagerVK& Shaders();
qenRHIStateVK& State();
// The adapter's factory: the three singletons in order, then the RHI globals.
void Factory();

}  // namespace qenRHIVulkan

// The shader programs and their manager need the declarations above.
#include "engine/rhi/vulkan/VKShader.h"
