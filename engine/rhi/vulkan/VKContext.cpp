// The loader and surface layer over SDL, the context (instance, devices, validation
// callback, start-up and shutdown), the singletons and the "vulkan" adapter.

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <cstdio>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// ---------------------------------------------------------------------------------------
// Platform layer.

qenVKPlatformSDL& qenVKGetPlatform() {
  // Built on the first call, so the order of static initialisation does not matter.
  static qenNeverDestroyed<qenVKPlatformSDL> s_platform;
  return s_platform.object;
}

// The handle is kept, so a second start reuses the loaded library. The two failures differ: a
// library that cannot be loaded throws, while one without the entry point is unloaded and gives
// null, which InitSteps turns into an exception.
PFN_vkGetInstanceProcAddr qenVKPlatformSDL::LoadVulkanLibrary() {
  qenPlatformApp* app = qenPlatform::cApp;
  if (m_hLibrary == nullptr) {
    m_hLibrary = app->LoadObject(m_pszLibraryName);
    if (m_hLibrary == nullptr) {
      char text[qenException::kMaxMessage + 1];
      std::snprintf(text, sizeof(text), "Unable to load %s", m_pszLibraryName);
      throw qenException(text);
    }
  }
  void* function = app->LoadFunction(m_hLibrary, "vkGetInstanceProcAddr");
  if (function == nullptr) {
    app->UnloadObject(m_hLibrary);
    m_hLibrary = nullptr;
    return nullptr;
  }
  return reinterpret_cast<PFN_vkGetInstanceProcAddr>(function);
}

// Needs vkGetInstanceProcAddr and a live instance. The first missing required command ends the
// search with false, leaving the later pointers as they were. A missing optional command is logged
// and its pointer stays null, so it must be tested before use.
bool qenVKPlatformSDL::LoadInstanceFunctions(VkInstance instance) {
  int count = 0;
  const entryPoint_t* required = RequiredFunctions(count);
  for (int i = 0; i < count; i++) {
    *required[i].slot = vkGetInstanceProcAddr(instance, required[i].name);
    if (*required[i].slot == nullptr) {
      return false;
    }
  }
  const entryPoint_t* optional = OptionalFunctions(count);
  for (int i = 0; i < count; i++) {
    *optional[i].slot = vkGetInstanceProcAddr(instance, optional[i].name);
    if (*optional[i].slot == nullptr) {
      qenPlatform::cApp->Warning("vkGetInstanceProcAddr: %s not found\n", optional[i].name);
    }
  }
  return true;
}

// The Vulkan pointers lead into this library and must not be called once it is unloaded.
void qenVKPlatformSDL::UnloadVulkanLibrary() {
  if (m_hLibrary != nullptr) {
    qenPlatform::cApp->UnloadObject(m_hLibrary);
    m_hLibrary = nullptr;
  }
}

// Appends pointers, not copies: the strings belong to m_extensionNames and stay good until the
// next call clears it. The list must therefore be used for instance creation before this runs
// again.
void qenVKPlatformSDL::GetInstanceExtensions(qenArray<const char*>& names) {
  SDL_Window* window = static_cast<SDL_Window*>(qenPlatform::cApp->GetWindowHandleField());
  unsigned int count = 0;
  // The first call asks SDL for the number of names, the second fills an array of that size.
  if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) {
    throw qenException(SDL_GetError());
  }
  qenArray<const char*> sdlNames;
  sdlNames.SetLength(count);
  if (count > 0 && !SDL_Vulkan_GetInstanceExtensions(window, &count, sdlNames.Ptr())) {
    throw qenException(SDL_GetError());
  }
  m_extensionNames.Clear();
  m_extensionNames.Resize(count + 1);
  for (unsigned int i = 0; i < count; i++) {
    m_extensionNames.Append(qenStr(sdlNames[i]));
  }
  // Pointers are taken in a separate loop, after the last Append, because a growing array could
  // move its strings.
  for (const qenStr& name : m_extensionNames) {
    names.Append(name.c_str());
  }
  // InitSteps later looks for this name among the requested extensions before it installs the
  // callback.
  if (cvarVKEnableDebugging.GetBool()) {
    names.Append(VK_EXT_DEBUG_REPORT_EXTENSION_NAME);
  }
}

void qenVKPlatformSDL::CreateSurface(VkSurfaceKHR& surface, VkInstance instance) {
  SDL_Window* window = static_cast<SDL_Window*>(qenPlatform::cApp->GetWindowHandleField());
  // Cleared first, so the caller holds a null surface if one of the throws below is taken.
  surface = VK_NULL_HANDLE;
  if (window == nullptr) {
    throw qenException("qenVKPlatformSDL::CreateSurface: no window");
  }
  if (!SDL_Vulkan_CreateSurface(window, instance, &surface)) {
    throw qenException(SDL_GetError());
  }
}

// ---------------------------------------------------------------------------------------
// Context.

qenRHIContextVK::~qenRHIContextVK() {
  // The swap chain was made on the device, so it has to go first.
  DestroySwapChain();
  DestroyDevices();
}

// The text is for the log and m_szVendor. Decisions use the number itself, as WarnOutOfDateDriver
// does with 0x10DE.
const char* qenRHIContextVK::VendorName(uint32_t vendorId) {
  switch (vendorId) {
    case 0x1002: return "ATI Technologies";
    case 0x10DE: return "NVIDIA Corporation";
    case 0x1414: return "Mesa/Generic";
    case 0x8086: return "Intel Corporation";
    default: return "Unknown";
  }
}

// Splits the number into 10, 10 and 12 bits, the layout of VK_MAKE_VERSION. For example 1669922816
// gives 398, 144 and 0.
void qenRHIContextVK::DecodeDriverVersion(uint32_t version, int& major, int& minor, int& patch) {
  major = static_cast<int>(version >> 22);
  minor = static_cast<int>((version >> 12) & 0x3FF);
  patch = static_cast<int>(version & 0xFFF);
}

bool qenRHIContextVK::IsValidationLayerName(const char* name) {
  // Debian installs the current layer; older installations name the first.
  return std::strcmp(name, "VK_LAYER_LUNARG_standard_validation") == 0 ||
         std::strcmp(name, "VK_LAYER_KHRONOS_validation") == 0;
}

// More than one bit may be set, and the parts are joined without a separator: error and warning
// together give "VK ErrorVK Warning".
qenStr qenRHIContextVK::DebugPrefix(VkDebugReportFlagsEXT flags) {
  qenStr prefix;
  if ((flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) != 0) {
    prefix += "VK Error";
  }
  if ((flags & VK_DEBUG_REPORT_WARNING_BIT_EXT) != 0) {
    prefix += "VK Warning";
  }
  if ((flags & VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT) != 0) {
    prefix += "VK Perf";
  }
  if ((flags & VK_DEBUG_REPORT_INFORMATION_BIT_EXT) != 0) {
    prefix += "VK Info";
  }
  if ((flags & VK_DEBUG_REPORT_DEBUG_BIT_EXT) != 0) {
    prefix += "VK Debug";
  }
  return prefix;
}

// Called by the validation layer, possibly in the middle of another Vulkan call. An error takes
// precedence over a warning when both bits are set, and either string may be null.
VkBool32 qenRHIContextVK::DebugReportCallback(VkDebugReportFlagsEXT flags, VkDebugReportObjectTypeEXT, uint64_t,
                                              size_t, int32_t messageCode, const char* pLayerPrefix,
                                              const char* pMessage, void*) {
  qenPlatformApp* app = qenPlatform::cApp;
  const qenStr prefix = DebugPrefix(flags);
  const char* layer = pLayerPrefix != nullptr ? pLayerPrefix : "";
  const char* message = pMessage != nullptr ? pMessage : "";
  const bool bError = (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) != 0;
  if (bError) {
    app->ColorPrintf(COLOR_RED, "%s: [%s] Code: %d : %s\n", prefix.c_str(), layer, messageCode, message);
  } else if ((flags & VK_DEBUG_REPORT_WARNING_BIT_EXT) != 0) {
    app->Warning("%s: [%s] Code: %d : %s\n", prefix.c_str(), layer, messageCode, message);
  } else {
    app->Printf("%s: [%s] Code: %d : %s\n", prefix.c_str(), layer, messageCode, message);
  }
  std::fflush(stderr);
  std::fflush(stdout);
  // Non-errors, and errors that mention this overlay library, are printed but not kept, and the
  // Vulkan call goes on.
  if (!bError || std::strstr(message, "SteamOverlayVulkanLayer.dll") != nullptr) {
    return VK_FALSE;
  }
  // Kept for qenVKFatalText. VK_TRUE asks the layer to abandon the call that raised the error, so
  // the message usually explains the failure reported next.
  qenVKLastKnownError = message;
  return VK_TRUE;
}

// Logs the available extensions and layers in any case, but asks for a layer only when debugging
// is switched on. The appended pointers refer to strings in m_layerNames, which must stay
// unchanged until the instance is created.
void qenRHIContextVK::GetInstanceLayers(qenArray<const char*>& layers) {
  qenPlatformApp* app = qenPlatform::cApp;
  uint32_t count = 0;
  qenArray<VkExtensionProperties> extensions;
  VkResult result = VK_SUCCESS;
  do {
    // The list can grow between the two calls. VK_INCOMPLETE reports that, and the loop starts
    // over with a fresh count.
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    extensions.SetLength(count);
    result = vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.Ptr());
  } while (result == VK_INCOMPLETE);
  // The second call may return fewer entries than were counted, and after a failure the contents
  // mean nothing, so the length is set again.
  extensions.SetLength(result == VK_SUCCESS ? count : 0);
  for (const VkExtensionProperties& extension : extensions) {
    app->DPrintf("qenRHIContextVK::GetInstanceLayers: Found instance layer extension %s\n", extension.extensionName);
  }

  qenArray<VkLayerProperties> found;
  do {
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    found.SetLength(count);
    result = vkEnumerateInstanceLayerProperties(&count, found.Ptr());
  } while (result == VK_INCOMPLETE);
  found.SetLength(result == VK_SUCCESS ? count : 0);
  for (const VkLayerProperties& layer : found) {
    app->DPrintf("qenRHIContextVK::GetInstanceLayers: Found global layer extension %s\n", layer.layerName);
  }

  m_layerNames.Clear();
  if (!cvarVKEnableDebugging.GetBool()) {
    return;
  }
  // One validation layer: two of them would report every fault twice.
  for (const VkLayerProperties& layer : found) {
    if (IsValidationLayerName(layer.layerName) && m_layerNames.IsEmpty()) {
      m_layerNames.Append(qenStr(layer.layerName));
    }
  }
  for (const qenStr& name : m_layerNames) {
    layers.Append(name.c_str());
  }
}

// Both lists are gathered first because the create structure points straight into them. A throw
// from here is cleaned up by Init.
void qenRHIContextVK::CreateInstance() {
  m_instanceExtensions.Clear();
  m_instanceLayers.Clear();
  qenVKGetPlatform().GetInstanceExtensions(m_instanceExtensions);
  GetInstanceLayers(m_instanceLayers);

  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "Skarn EX";
  application.applicationVersion = 0;
  application.pEngineName = "Qen Engine";
  application.engineVersion = 0;
  application.apiVersion = VK_MAKE_VERSION(1, 0, 0);

  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &application;
  info.enabledLayerCount = m_instanceLayers.Length();
  // An empty list is passed as null together with a count of zero.
  info.ppEnabledLayerNames = m_instanceLayers.IsEmpty() ? nullptr : m_instanceLayers.Ptr();
  info.enabledExtensionCount = m_instanceExtensions.Length();
  info.ppEnabledExtensionNames = m_instanceExtensions.IsEmpty() ? nullptr : m_instanceExtensions.Ptr();
  QEN_VK_THROW_IF_FAILED(vkCreateInstance(&info, nullptr, &m_cInstance));

  // The other commands can be looked up only now, since they are resolved for a particular
  // instance.
  if (!qenVKGetPlatform().LoadInstanceFunctions(m_cInstance)) {
    throw qenException("qenRHIContextVK::CreateInstance: Failed to find all required Vulkan entry points\n");
  }
}

// Unlike the required commands, a missing one here costs a warning and nothing more.
void qenRHIContextVK::LoadOptionalInstanceFunctions(VkInstance instance) {
  int count = 0;
  const entryPoint_t* list = InstanceOptionalFunctions(count);
  for (int i = 0; i < count; i++) {
    *list[i].slot = vkGetInstanceProcAddr(instance, list[i].name);
    if (*list[i].slot == nullptr) {
      qenPlatform::cApp->Warning("vkGetInstanceProcAddr: %s not found\n", list[i].name);
    }
  }
}

void qenRHIContextVK::DestroyDevices() {
  for (qenVKDevice*& device : m_devices) {
    delete device;
    device = nullptr;
  }
  m_devices.Clear();
  // m_pDevice merely points at one of the deleted devices, so it is cleared along with them.
  m_pDevice = nullptr;
}

// The callback belongs to the instance and goes first. The pointer tests cover a start that failed
// before the commands were loaded, and the nulled handles make a second call harmless.
void qenRHIContextVK::DestroyInstance() {
  if (m_cDebugCallback != VK_NULL_HANDLE && vkDestroyDebugReportCallbackEXT != nullptr) {
    vkDestroyDebugReportCallbackEXT(m_cInstance, m_cDebugCallback, nullptr);
  }
  m_cDebugCallback = VK_NULL_HANDLE;
  if (m_cInstance != VK_NULL_HANDLE && vkDestroyInstance != nullptr) {
    vkDestroyInstance(m_cInstance, nullptr);
  }
  m_cInstance = VK_NULL_HANDLE;
}

// Wraps InitSteps so that a failed start leaves no swap chain, device or instance, and passes the
// exception on to the caller.
void qenRHIContextVK::Init() {
  m_bInitialised = false;
  // A start that failed half-way left its objects: a new start begins from nothing.
  DestroySwapChain();
  DestroyDevices();
  DestroyInstance();
  try {
    InitSteps();
  } catch (...) {
    // The start falls back to another family, which re-creates the window: nothing made
    // for this one may outlive it.
    DestroySwapChain();
    DestroyDevices();
    DestroyInstance();
    throw;
  }
}

// The order is fixed by what each step needs: loader, global commands, instance, devices, then the
// swap chain, which takes both the device and the instance. Most failures throw and are undone in
// Init.
void qenRHIContextVK::InitSteps() {
  qenPlatformApp* app = qenPlatform::cApp;

  // 1-2: the loader and its global commands.
  vkGetInstanceProcAddr = qenVKGetPlatform().LoadVulkanLibrary();
  if (vkGetInstanceProcAddr == nullptr) {
    throw qenException("vkGetInstanceProcAddr not found\n");
  }
  int count = 0;
  // These commands work without an instance and are therefore looked up with a null one. The
  // instance itself is created through them.
  const entryPoint_t* global = GlobalFunctions(count);
  for (int i = 0; i < count; i++) {
    *global[i].slot = vkGetInstanceProcAddr(VK_NULL_HANDLE, global[i].name);
    if (*global[i].slot == nullptr) {
      char text[qenException::kMaxMessage + 1];
      std::snprintf(text, sizeof(text), "%s not found\n", global[i].name);
      throw qenException(text);
    }
  }

  // 3-4: the instance.
  CreateInstance();
  LoadOptionalInstanceFunctions(m_cInstance);

  // 5-7: the physical devices, in the loader's order.
  uint32_t gpuCount = 0;
  QEN_VK_THROW_IF_FAILED(vkEnumeratePhysicalDevices(m_cInstance, &gpuCount, nullptr));
  if (gpuCount < 1) {
    // Without a device there is nothing to start: fall back to another family.
    throw qenException("qenRHIContextVK::Init: No Vulkan device found\n");
  }
  qenArray<VkPhysicalDevice> handles;
  handles.SetLength(gpuCount);
  // The first call only counted the devices; this one writes their handles into the array.
  QEN_VK_THROW_IF_FAILED(vkEnumeratePhysicalDevices(m_cInstance, &gpuCount, handles.Ptr()));
  m_devices.SetLength(gpuCount);
  for (uint32_t i = 0; i < gpuCount; i++) {
    m_devices[i] = new qenVKDevice(handles[i]);
  }

  // 8: the first device is the one in use.
  m_pDevice = m_devices[0];
  // The other devices get a wrapper but are not initialised here.
  m_pDevice->Init();

  // 9: the validation callback, when the instance was made with the extension (the
  // extension is an instance one: device lists do not carry it).
  bool bDebugReport = false;
  for (const char* name : m_instanceExtensions) {
    bDebugReport = bDebugReport || std::strcmp(name, VK_EXT_DEBUG_REPORT_EXTENSION_NAME) == 0;
  }
  // Three things must hold: the setting is on, the instance was created with the extension, and
  // the command was found. The setting alone is not enough, as it may have changed since the
  // instance was made.
  if (cvarVKEnableDebugging.GetBool() && bDebugReport && vkCreateDebugReportCallbackEXT != nullptr) {
    VkDebugReportCallbackCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_REPORT_CALLBACK_CREATE_INFO_EXT;
    // Performance and information messages are not requested, although DebugPrefix can label them.
    info.flags = VK_DEBUG_REPORT_ERROR_BIT_EXT | VK_DEBUG_REPORT_WARNING_BIT_EXT | VK_DEBUG_REPORT_DEBUG_BIT_EXT;
    info.pfnCallback = DebugReportCallback;
    QEN_VK_FATAL_IF_FAILED("Error", vkCreateDebugReportCallbackEXT(m_cInstance, &info, nullptr, &m_cDebugCallback));
  }

  // 10: the swap chain.
  CreateSwapChain();

  // 11-13: what the device is.
  const VkPhysicalDeviceProperties& properties = m_pDevice->Properties();
  int major = 0;
  int minor = 0;
  int patch = 0;
  DecodeDriverVersion(properties.driverVersion, major, minor, patch);
  m_szVendor = VendorName(properties.vendorID);
  m_szRenderer = properties.deviceName;
  m_szVersion = qenStr::Format("%d.%d.%d", major, minor, patch);
  app->Printf("Device Name: %s\n", properties.deviceName);
  app->Printf("Device Type: %d\n", static_cast<int>(properties.deviceType));
  app->Printf("Driver Version: %s\n", m_szVersion.c_str());
  app->Printf("Vendor: %s\n", m_szVendor.c_str());

  // 14.
  m_maxAnisotropy = properties.limits.maxSamplerAnisotropy;

  // 15: drivers known to crash.
  WarnOutOfDateDriver(properties.vendorID, properties.driverVersion);

  // 16-18.
  app->Printf("Vulkan Initialized\n");
  const char* title = app->GetWindowTitle();
  // A missing window title counts as empty, which leaves just the suffix.
  qenStr newTitle(title != nullptr ? title : "");
  newTitle += " (Vulkan)";
  app->SetWindowTitle(newTitle.c_str());
  // Set as the last step, so the flag stays false when something above throws.
  m_bInitialised = true;
}

// The major number decides, and for one vendor only: 397 brings up the box, 398 passes. The result
// tells whether the box was shown; InitSteps ignores it and carries on either way.
bool qenRHIContextVK::WarnOutOfDateDriver(uint32_t vendorId, uint32_t driverVersion) {
  int major = 0;
  int minor = 0;
  int patch = 0;
  DecodeDriverVersion(driverVersion, major, minor, patch);
  if (vendorId != 0x10DE || major >= 398) {
    return false;
  }
  const qenStr text(qenStr::Format(
      "Your drivers are out of date and may experience erratic crashes. Please update your drivers to the latest "
      "version\nCurrent version: %d.%d.%d\nRequired version: %d.%d.%d",
      major, minor, patch, 398, 144, 0));
  const qenMessageBoxButton_t button = {0x20, 0, "OK"};
  // The box borrows pointers to the text and the button, so both have to live until ShowMessageBox
  // returns.
  const qenMessageBoxData_t box = {1, "Out of date drivers detected!", text.c_str(), 1, &button};
  qenPlatform::cApp->ShowMessageBox(box);
  return true;
}

void qenRHIContextVK::CreateSwapChain() {
  // An existing swap chain must be destroyed first; overwriting the pointer would lose it.
  QEN_ASSERT(m_pSwapChain == nullptr);
  m_pSwapChain = new qenVKSwapChain(m_pDevice, m_cInstance);
}

void qenRHIContextVK::DestroySwapChain() {
  if (m_pSwapChain == nullptr) {
    return;
  }
  delete m_pSwapChain;
  m_pSwapChain = nullptr;
}

// The state is flushed while the old swap chain still exists. The new one gets a new address, so
// pointers to the old one must not be kept across this call.
void qenRHIContextVK::RecreateSwapChain() {
  qenRHIVulkan::State().Flush();
  DestroySwapChain();
  CreateSwapChain();
}

// The device part is skipped if start-up did not get as far as a logical device. The rest copes
// with null, so calling this twice, or after a failed start, is fine.
void qenRHIContextVK::Shutdown() {
  if (m_pDevice != nullptr && m_pDevice->Handle() != VK_NULL_HANDLE) {
    qenRHIVulkan::State().Flush();
    // Nothing may be released while the GPU still uses it. Once the device is idle the fences of
    // submitted buffers have fired, so the recycling below makes those buffers ready again and
    // returns their descriptor pools.
    QEN_VK_FATAL_IF_FAILED("Error", vkDeviceWaitIdle(m_pDevice->Handle()));
    qenVKCommandBufferManager* commandBuffers = m_pDevice->CommandBuffers();
    commandBuffers->GraphicsPool().RecycleCommandBuffers();
    // Without a separate copy pool, CopyPool is the graphics pool that was recycled just above.
    if (commandBuffers->HasSeparateCopyPool()) {
      commandBuffers->CopyPool()->RecycleCommandBuffers();
    }
    qenRHIVulkan::State().ReleaseResources();
    qenRHIVulkan::State().Flush();
  }
  // Children go before parents: the swap chain needs the device to be destroyed, and the devices
  // need the instance.
  DestroySwapChain();
  DestroyDevices();
  // The instance and its callback go too, so that a later Init leaks nothing.
  DestroyInstance();
  m_bInitialised = false;
}

// ---------------------------------------------------------------------------------------
// Shader manager: what this part of the back end provides of it.

void qenRHIShaderManagerVK::Init() {
  // The manager's own Shutdown comes before the context's, because the latter deletes the device.
  // The exception then travels on to the caller.
  try {
    InitShaders();
  } catch (...) {
    // The last step of the start: the fall-back re-creates the window, so the device and
    // everything made on it go now.
    Shutdown();
    qenRHIVulkan::Context().Shutdown();
    throw;
  }
}

// ---------------------------------------------------------------------------------------
// Singletons and the adapter.

namespace qenRHIVulkan {

// Never destroyed: at exit the device may still hold driver objects of a library that
// is already unloading.
qenRHIContextVK& Context() {
  static qenNeverDestroyed<qenRHIContextVK> s_context;
  return s_context.object;
}

qenRHIShaderManagerVK& Shaders() {
  static qenNeverDestroyed<qenRHIShaderManagerVK> s_shaders;
  return s_shaders.object;
}

qenRHIStateVK& State() {
  static qenNeverDestroyed<qenRHIStateVK> s_state;
  return s_state.object;
}

// Points the engine's common interface at the Vulkan objects, creating them on first use. It does
// not start Vulkan; that happens in Init.
void Factory() {
  qenRHIContextVK& context = Context();
  qenRHIShaderManagerVK& shaders = Shaders();
  qenRHIStateVK& state = State();
  qenRHI::cCtx = &context;
  qenRHI::cShaders = &shaders;
  qenRHI::cState = &state;
}

}  // namespace qenRHIVulkan

// Constructed during static initialisation, which hands the factory and its name to the adapter
// before main runs.
static qenRHIAdapter s_vulkanAdapter(qenRHIVulkan::Factory, "vulkan");
