// Registration of the "d3d11" adapter, the context that creates the device and the
// swap chain, the error reports every Direct3D call of the back end uses, and the
// back end's statistics.

#include <cstdio>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/FormatMessage.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/d3d11/D3D11RHI.h"

namespace {

// Constructing this only records the factory and the name; no Direct3D call is made until Init
// runs.
qenRHIAdapter s_d3d11Adapter(qenRHID3D11Factory, "d3d11");

// Indexed by d3d11Stat_t, so the order must follow that enum. A new value needs its name at the
// same position, or later counters are mislabelled.
const char* const kStatNames[D3D11_STAT_COUNT] = {
    "Raster States",   "Blend States",      "DepthStencil States", "Vertex Buffers", "Index Buffers",
    "Uniform Buffers", "Samplers",          "Texture Resources",   "Render Targets", "Occlusion Queries",
    "Timer Queries",   "State Changes",     "Draw Calls",
};

qenStatGroup* D3D11StatGroup() {
  // Function-local, so the group exists by the time the first counter is attached to it, whichever
  // code asks first.
  static qenStatGroup s_group("D3D11 RHI", "rhi.d3d11");
  return &s_group;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Statistics.

const char* D3D11StatName(d3d11Stat_t which) {
  return which >= 0 && which < D3D11_STAT_COUNT ? kStatNames[which] : "?";
}

qenStatSimpleCounter& D3D11Stat(d3d11Stat_t which) {
  static qenStatSimpleCounter* s_counters[D3D11_STAT_COUNT] = {};
  QEN_ASSERT(which >= 0 && which < D3D11_STAT_COUNT);
  if (which < 0 || which >= D3D11_STAT_COUNT) {
    // An index out of range is charged to the state-change counter, so the function can still
    // return a valid reference.
    which = D3D11_STAT_STATE_CHANGES;
  }
  if (s_counters[which] == nullptr) {
    // Live until exit, like the group that lists them.
    s_counters[which] = new qenStatSimpleCounter(kStatNames[which], D3D11StatGroup());
  }
  return *s_counters[which];
}

// ---------------------------------------------------------------------------------------
// Errors.

qenStr D3D11ErrorText(HRESULT result) {
  char text[1024] = {};
  // System texts may contain placeholders such as %1, and no arguments are passed, hence
  // IGNORE_INSERTS. If the code has no text the call writes nothing, and the zeroed array yields
  // an empty string.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<uint32_t>(result),
                 0, text, sizeof(text), nullptr);
  return qenStr(text);
}

const char* D3D11RemovedReasonText(HRESULT reason) {
  switch (reason) {
    case DXGI_ERROR_INVALID_CALL:
      return "INVALID CALL";
    case DXGI_ERROR_DEVICE_REMOVED:
      return "REMOVED";
    case DXGI_ERROR_DEVICE_HUNG:
      return "HUNG";
    case DXGI_ERROR_DEVICE_RESET:
      return "RESET";
    case DXGI_ERROR_DRIVER_INTERNAL_ERROR:
      return "INTERNAL ERROR";
    default:
      return "?";
  }
}

// Returns true once a loss has been reported, which tells D3D11ReportFailure not to report the
// same failure again. A null device has no reason to ask for, so that case is left to the general
// report.
bool D3D11CheckDeviceLost(HRESULT result, const char* file, int line) {
  ID3D11Device* device = qenRHID3D11::Context().m_pDevice;
  if (result != DXGI_ERROR_DEVICE_REMOVED || device == nullptr) {
    return false;
  }
  // The failed call says only that the device is gone; this asks why. S_OK means the device still
  // works, so the failure is not treated as a loss.
  const HRESULT reason = device->GetDeviceRemovedReason();
  if (reason == S_OK) {
    return false;
  }
  qenPlatform::cApp->Error("D3D11 Device Lost: Reason - %s\nFile: %s\nLine: %i", D3D11RemovedReasonText(reason),
                           file, line);
  return true;
}

void D3D11ReportFailure(const char* operation, HRESULT result, const char* file, int line) {
  if (D3D11CheckDeviceLost(result, file, line)) {
    return;
  }
  qenPlatform::cApp->Error("%s - %s\nFile: %s\nLine: %i", operation, D3D11ErrorText(result).c_str(), file, line);
}

const char* D3D11FeatureLevelName(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_10_0:
      return "10_0";
    case D3D_FEATURE_LEVEL_10_1:
      return "10_1";
    case D3D_FEATURE_LEVEL_11_0:
      return "11_0";
    case D3D_FEATURE_LEVEL_11_1:
      return "11_1";
  }
  QEN_ASSERT(!"unknown feature level");
  return "Unknown";
}

// ---------------------------------------------------------------------------------------
// Context.

qenRHIContextD3D11::~qenRHIContextD3D11() { Shutdown(); }

// The array has 129 zeroed bytes for 128 characters, so the name is terminated even when the
// description fills its field. Only the low byte of each character is kept: U+00E9 becomes 0xE9,
// but U+0142 becomes 0x42, the letter B.
qenStr qenRHIContextD3D11::RendererNameOf(const WCHAR (&description)[128]) {
  char name[129] = {};
  for (int i = 0; i < 128 && description[i] != 0; ++i) {
    name[i] = static_cast<char>(description[i] & 0xFF);
  }
  return qenStr(name);
}

// Looks up PCI vendor IDs. 0x1414 gets a flag of its own in Init but comes out as "Unknown" here.
const char* qenRHIContextD3D11::VendorNameOf(UINT vendorId) {
  switch (vendorId) {
    case 0x1002:
      return "ATI Technologies";
    case 0x10DE:
      return "NVIDIA Corporation";
    case 0x8086:
      return "Intel Corporation";
    default:
      return "Unknown";
  }
}

// A device or swap chain that cannot be created ends in a qenException, which qenRHIAdapter::Init
// prints and turns into false, so that qenRHI::Initialize can try another back end. Failures of
// the calls in between go through QEN_D3D11_CHECK instead.
void qenRHIContextD3D11::Init() {
  qenPlatformApp* app = qenPlatform::cApp;
  static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                              D3D_FEATURE_LEVEL_10_0};
  // The single-threaded flag turns off Direct3D's own locking, so calls on this device must not
  // overlap across threads. Feature levels are tried in the order listed, highest first, and the
  // one granted lands in m_featureLevel.
  const HRESULT created =
      D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, kLevels, 4,
                        D3D11_SDK_VERSION, &m_pDevice, &m_featureLevel, &m_pImmediateContext);
  if (FAILED(created)) {
    app->ColorPrintf(COLOR_RED, "%s\n", D3D11ErrorText(created).c_str());
    throw qenException("Failed to create D3D11 device\n");
  }

  IDXGIDevice* dxgiDevice = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory* factory = nullptr;
  // The swap chain must come from the factory behind this very device, hence the walk from device
  // to DXGI device to adapter to factory. Each step adds a reference that both exits below have to
  // release.
  QEN_D3D11_CHECK("Error", m_pDevice->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)));
  QEN_D3D11_CHECK("Error", dxgiDevice->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter)));
  QEN_D3D11_CHECK("Error", adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)));

  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = static_cast<UINT>(app->GetWindowWidth());
  desc.BufferDesc.Height = static_cast<UINT>(app->GetWindowHeight());
  // Zero over zero leaves the refresh rate to DXGI.
  desc.BufferDesc.RefreshRate = {0, 0};
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
  desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.OutputWindow = app->GetNativeWindowHandle();
  desc.Windowed = app->IsWindowed() ? TRUE : FALSE;
  // With this effect the back buffer's contents are undefined after a present, so each frame has
  // to be drawn in full.
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.Flags = 0;
  if (FAILED(factory->CreateSwapChain(m_pDevice, &desc, &m_pSwapChain))) {
    // These are raw pointers that a throw would leak, so they are released first. The device and
    // its immediate context stay in members, for Shutdown to release.
    factory->Release();
    adapter->Release();
    dxgiDevice->Release();
    throw qenException("Failed to create D3D11 swap chain\n");
  }
  if (cvarD3D11NoAltEnter.GetBool()) {
    // Has to go through the factory that made the swap chain, so it comes before the releases
    // below.
    QEN_D3D11_CHECK("Error", factory->MakeWindowAssociation(desc.OutputWindow, DXGI_MWA_NO_ALT_ENTER));
  }

  DXGI_ADAPTER_DESC adapterDesc{};
  QEN_D3D11_CHECK("Error", adapter->GetDesc(&adapterDesc));
  factory->Release();
  adapter->Release();
  dxgiDevice->Release();

  m_bIsATI = adapterDesc.VendorId == 0x1002;
  m_bIsIntel = adapterDesc.VendorId == 0x8086;
  m_bIsNVIDIA = adapterDesc.VendorId == 0x10DE;
  m_bIsMicrosoft = adapterDesc.VendorId == 0x1414;
  m_maxAnisotropy = 16.0f;
  m_szRenderer = RendererNameOf(adapterDesc.Description);
  m_szVendor = VendorNameOf(adapterDesc.VendorId);

  // Shifting by 20 turns bytes into megabytes: 8589934592 bytes print as 8192.
  app->Printf("Dedicated Video: %uMB\n", static_cast<unsigned>(adapterDesc.DedicatedVideoMemory >> 20));
  app->Printf("Dedicated System: %uMB\n", static_cast<unsigned>(adapterDesc.DedicatedSystemMemory >> 20));
  app->Printf("Shared System: %uMB\n", static_cast<unsigned>(adapterDesc.SharedSystemMemory >> 20));
  app->Printf("Vendor ID: 0x%x\n", adapterDesc.VendorId);
  app->Printf("Adaptor Feature Level: %s (%s)\n", m_szRenderer.c_str(), D3D11FeatureLevelName(m_featureLevel));
  app->Printf("DirectX 11 Initialized\n");

  const char* title = app->GetWindowTitle();
  qenStr newTitle(title != nullptr ? title : "");
  newTitle += " (Direct X)";
  app->SetWindowTitle(newTitle.c_str());

  // Set last, so an exception on the way leaves it unset.
  m_bInitialised = true;
}

// Also run by the destructor. Each pointer is cleared after its release, so a second call does
// nothing. The swap chain and the immediate context go before the device they were made from.
void qenRHIContextD3D11::Shutdown() {
  if (m_pSwapChain != nullptr) {
    m_pSwapChain->Release();
    m_pSwapChain = nullptr;
  }
  if (m_pImmediateContext != nullptr) {
    m_pImmediateContext->Release();
    m_pImmediateContext = nullptr;
  }
  if (m_pDevice != nullptr) {
    m_pDevice->Release();
    m_pDevice = nullptr;
  }
  m_bInitialised = false;
}

void qenRHIContextD3D11::SetWindowedMode(bool windowed) {
  if (m_pSwapChain != nullptr) {
    // DXGI asks for the opposite sense, fullscreen and not windowed, so the flag is inverted. The
    // null target leaves the choice of output to DXGI.
    QEN_D3D11_CHECK("SetFullscreenState", m_pSwapChain->SetFullscreenState(windowed ? FALSE : TRUE, nullptr));
  }
}

// ---------------------------------------------------------------------------------------
// Singletons.

namespace qenRHID3D11 {

qenRHIContextD3D11& Context() {
  static qenRHIContextD3D11 s_context;
  return s_context;
}

qenRHIShaderManagerD3D11& Shaders() {
  static qenRHIShaderManagerD3D11 s_shaders;
  return s_shaders;
}

qenRHIStateD3D11& State() {
  static qenRHIStateD3D11 s_state;
  return s_state;
}

}  // namespace qenRHID3D11

void qenRHID3D11Factory() {
  // Function-local statics are destroyed in reverse order of construction. When this is the first
  // use of all three, asking for the context first makes it the last to go, after the state and
  // the shader manager.
  qenRHI::cCtx = &qenRHID3D11::Context();
  qenRHI::cShaders = &qenRHID3D11::Shaders();
  qenRHI::cState = &qenRHID3D11::State();
}
