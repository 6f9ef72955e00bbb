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
#include "engine/common/Str.h"
#include "engine/framework/LockFreeList.h"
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
class qenRHIContextVK;
class qenRHIStateVK;
class qenRHIShaderManagerVK;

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
  uint32_t NumQueueCreations() const { return m_numQueueCreations; }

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
};

// ---------------------------------------------------------------------------------------
// Calls into the parts of the back end that come later (each replaced by its owner).

struct qenVKHooks_t {
  // Creates the swap chain for the device and the instance (context Init, re-creation).
  void (*createSwapChain)(qenRHIContextVK& context);
  void (*destroySwapChain)(qenRHIContextVK& context);
  // The render state's Init.
  void (*stateInit)(qenRHIStateVK& state);
  // The render state's device objects, released at context shutdown.
  void (*stateReleaseResources)(qenRHIStateVK& state);
  // The shader manager's Init: loads the archive and the default program.
  void (*shaderManagerInit)(qenRHIShaderManagerVK& shaders);
  // Returns the descriptor pools a recycled command buffer held.
  void (*returnDescriptorPools)(qenVKCommandBuffer& commandBuffer);
  // The console command buildVKShaderArchive.
  void (*buildShaderArchive)();
};
qenVKHooks_t& qenVKHooks();
const qenVKHooks_t& qenVKDefaultHooks();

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

  // Owned by the swap-chain code.
  void* m_pSwapChain = nullptr;

 private:
  void CreateInstance();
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

class qenRHIStateVK final : public qenRHIState {
 public:
  qenRHIStateVK() = default;
  ~qenRHIStateVK() override = default;

  void Init() override;
  void SwapBuffers() override { m_frameCount++; }
  void Clear(uint32_t) override {}
  void Finish() override {}
  void SetClearColor(float, float, float, float) override {}
  void ResetTextureUnits() override {}
  void SetBlend(bool) override {}
  void SetDepthTest(bool) override {}
  void SetDepthFunc(int32_t) override {}
  void SetBlendFunc(int32_t, int32_t, int32_t, int32_t) override {}
  void SetCull(bool) override {}
  void SetCullMode(int32_t) override {}
  void SetPolygonMode(int32_t) override {}
  void SetDepthMask(int32_t) override {}
  void SetColorMask(int32_t) override {}
  void SetStencilMask(uint32_t) override {}
  void SetLineWidth(float) override {}
  void SetDepthRange(float, float) override {}
  void SetClearDepth(float) override {}
  void SetTextureUnit(int32_t) override {}
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void SetScissor(bool) override {}
  void SetScissorRect(int32_t, int32_t, int32_t, int32_t) override {}
  void ResetScissorRect() override {}
  void SetStencilTest(bool) override {}
  void SetClearStencil(int32_t) override {}
  void SetMultisample(bool) override {}
  void SetStencilFuncOp(int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t) override {}
  void ResetViewport() override {}
  qenRHI1DTexture* Create1DTexture(const void*, int32_t, int32_t, int32_t, uint32_t, int32_t) override {
    return nullptr;
  }
  qenRHI2DTexture* Create2DTexture(const void*, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t,
                                   int32_t, int32_t) override {
    return nullptr;
  }
  void BindTexture(qenRHITexture*) override {}
  void UnbindTexture(qenRHITexture*) override {}
  qenRHIBuffer* CreateVertexBuffer(const void*, uint32_t, uint32_t, int32_t) override { return nullptr; }
  qenRHIBuffer* CreateIndexBuffer(const void*, uint32_t, uint32_t, int32_t) override { return nullptr; }
  qenRHIBuffer* CreatePixelBuffer(const void*, int32_t, int32_t, int32_t) override { return nullptr; }
  qenSharedPtr<qenRHIUniformBuffer>& CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out, const char*,
                                                         uint32_t, int32_t, qenUniformMemberFn_t) override {
    return out;
  }
  void DrawIndexedGeometry(int32_t, qenRHIBuffer*, qenRHIBuffer*, const rhiVertexAttribute_t*, int32_t, int32_t,
                           int32_t) override {}
  qenRHIRenderTarget* CreateRenderTarget(int32_t, int32_t, uint32_t, int32_t) override { return nullptr; }
  void BindRenderTarget(qenRHIRenderTarget*, uint32_t) override {}
  void UnbindRenderTarget() override {}
  // Submits the frame's work so far, waits for it, and goes on in a fresh command buffer,
  // reopening an open render pass.
  void Flush() override;
  void BlitFramebuffer(qenRHIRenderTarget*, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t, int32_t) override {}
  void ReadPixels(void**) override {}
  qenRHIOcclusionQuery* CreateOcclusionQuery() override { return nullptr; }
  const int32_t* GetViewport() override { return m_viewport; }

  int32_t m_viewport[4] = {0, 0, 0, 0};
};

class qenRHIShaderManagerVK final : public qenRHIShaderManager {
 public:
  void Init() override;
  void Shutdown() override {}
  qenRHIShader* LoadShader(const char*) override { return m_pDefaultShader; }
  void BindDefaultShader() override {}
};

namespace qenRHIVulkan {

qenRHIContextVK& Context();
qenRHIShaderManagerVK& Shaders();
qenRHIStateVK& State();
// The adapter's factory: the three singletons in order, then the RHI globals.
void Factory();

}  // namespace qenRHIVulkan
