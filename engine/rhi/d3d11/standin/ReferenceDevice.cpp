// The CPU reference device behind our Direct3D 11 declarations.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rhi/d3d11/standin/D3D11Standin.h"
#include "engine/rhi/d3d11/standin/ReferenceObjects.h"

// Implements the device, its queries and the DXGI objects around it, together with the controls
// that tests use to steer them. Everything scriptable lives in the one controls_t returned by
// Controls(): the qenD3D11Stand functions write it, and device code reads it when a call arrives.
// Creation calls clear their output, consume a queued failure if there is one, check their
// arguments and then build the object. The way to a swap chain runs from the device's
// QueryInterface through GetParent to the adapter and the factory. A query must be ended before it
// can be read, because End fixes its pending count and any timestamp or sample value.
const GUID IID_IUnknown = {0x71650001, 0x0001, 0x0001, {1, 0, 0, 0, 0, 0, 0, 1}};
const GUID IID_IDXGIDevice = {0x71650001, 0x0002, 0x0001, {1, 0, 0, 0, 0, 0, 0, 2}};
const GUID IID_IDXGIAdapter = {0x71650001, 0x0003, 0x0001, {1, 0, 0, 0, 0, 0, 0, 3}};
const GUID IID_IDXGIFactory = {0x71650001, 0x0004, 0x0001, {1, 0, 0, 0, 0, 0, 0, 4}};
const GUID IID_ID3D11Texture2D = {0x71650001, 0x0005, 0x0001, {1, 0, 0, 0, 0, 0, 0, 5}};

namespace qenD3D11Ref {

// Built on first use, so it is ready even for code that runs during static initialisation.
controls_t& Controls() {
  static controls_t s_controls;
  return s_controls;
}

// Both counters stand outside controls_t, so Reset neither hides objects that are still alive nor
// makes serial numbers start again.
std::atomic<int> g_liveObjects{0};
std::atomic<uint32_t> g_nextSerial{1};

// Consumes the oldest queued failure for this operation and leaves the others in order. Two
// entries for "Present" fail the next two presents, and the third goes through. When nothing
// matches, result is left untouched.
bool TakeFailure(const char* operation, HRESULT& result) {
  controls_t& c = Controls();
  for (size_t i = 0; i < c.failures.size(); ++i) {
    if (c.failures[i].operation == operation) {
      result = c.failures[i].result;
      // Erasing shifts the later entries down, so the function returns at once instead of going on
      // with the index.
      c.failures.erase(c.failures.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

std::string Format(const char* format, ...) {
  // Longer output is cut to 511 characters plus the terminator. Callers with lists of any length
  // append several short pieces instead of formatting one long one.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

std::string IdOf(const IUnknown* object) {
  if (object == nullptr) {
    return "null";
  }
  // A cross-cast from the interface to the identity base, which works only for objects that carry
  // one. Anything else is logged as "?" and a null pointer as "null".
  const refIdentity_t* identity = dynamic_cast<const refIdentity_t*>(object);
  return identity != nullptr ? Format("#%u", identity->m_serial) : "?";
}

// ---------------------------------------------------------------------------------------
// DXGI objects.

// A new parent object of the one kind asked for, with a reference for the caller.
template <class T, class I>
HRESULT MakeParent(REFIID wanted, REFIID riid, void** ppParent) {
  if (ppParent == nullptr) {
    return E_INVALIDARG;
  }
  *ppParent = nullptr;
  HRESULT failure = S_OK;
  // The adapter and the DXGI device share this operation name, so one queued "GetParent" failure
  // hits whichever is asked first. It is used up even if the requested interface would have been
  // refused.
  if (TakeFailure("GetParent", failure)) {
    return failure;
  }
  if (!(riid == wanted)) {
    return E_NOINTERFACE;
  }
  *ppParent = static_cast<I*>(new T());
  return S_OK;
}

// The end of the parent chain: it has no parent of its own. Each walk up the chain creates a new
// factory, so pointers from two walks must not be compared for identity.
class RefFactory final : public RefObject<IDXGIFactory> {
 public:
  HRESULT GetParent(REFIID, void** ppParent) override {
    if (ppParent != nullptr) {
      *ppParent = nullptr;
    }
    return E_NOINTERFACE;
  }
  HRESULT MakeWindowAssociation(HWND window, UINT flags) override {
    HRESULT failure = S_OK;
    if (TakeFailure("MakeWindowAssociation", failure)) {
      return failure;
    }
    // Logs whether there was a window rather than the handle value, so the text is the same from
    // run to run; the handle itself goes into the record.
    LogCall("MakeWindowAssociation", Format("%s, %u", window ? "window" : "null", flags));
    Controls().swapChain.associatedWindow = window;
    Controls().swapChain.associationFlags = flags;
    return S_OK;
  }
  HRESULT CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc, IDXGISwapChain** ppSwapChain) override {
    if (ppSwapChain == nullptr) {
      return E_INVALIDARG;
    }
    *ppSwapChain = nullptr;
    HRESULT failure = S_OK;
    if (TakeFailure("CreateSwapChain", failure)) {
      return failure;
    }
    // The swap chain needs the concrete device, so an object that is not a RefDevice ends up as
    // null here and is refused below like a null argument.
    RefDevice* device = pDevice != nullptr ? dynamic_cast<RefDevice*>(pDevice) : nullptr;
    if (device == nullptr || pDesc == nullptr || pDesc->BufferCount == 0 || pDesc->BufferDesc.Width == 0 ||
        pDesc->BufferDesc.Height == 0) {
      return E_INVALIDARG;
    }
    LogCall("CreateSwapChain", Format("%u, %u, %d, %u", pDesc->BufferDesc.Width, pDesc->BufferDesc.Height,
                                      static_cast<int>(pDesc->BufferDesc.Format), pDesc->BufferCount));
    qenD3D11Stand::swapChainRecord_t& record = Controls().swapChain;
    // Only these three fields are replaced. The present count, last sync interval and window
    // association carry over from an earlier swap chain until Reset.
    record.created = true;
    record.desc = *pDesc;
    record.fullscreen = pDesc->Windowed == FALSE;
    *ppSwapChain = CreateSwapChainObject(device, *pDesc);
    return *ppSwapChain != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

// Reads its description from the controls at each GetDesc, so a SetAdapter call also shows on
// adapters that already exist.
class RefAdapter final : public RefObject<IDXGIAdapter> {
 public:
  HRESULT GetParent(REFIID riid, void** ppParent) override {
    return MakeParent<RefFactory, IDXGIFactory>(IID_IDXGIFactory, riid, ppParent);
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* pDesc) override {
    if (pDesc == nullptr) {
      return E_INVALIDARG;
    }
    // Clearing first is what terminates a name shorter than the field, since the loop below copies
    // no terminator.
    std::memset(pDesc, 0, sizeof(*pDesc));
    const controls_t& c = Controls();
    // Our record holds 128 units and no terminator when the name fills it.
    for (size_t i = 0; i < c.adapterDescription.size() && i < 128; ++i) {
      pDesc->Description[i] = c.adapterDescription[i];
    }
    pDesc->VendorId = c.vendorId;
    pDesc->DedicatedVideoMemory = 0;
    pDesc->DedicatedSystemMemory = 0;
    // 256 shifted left by 20 is 268435456 bytes, or 256 MiB, all reported as shared memory. The
    // cast comes first so that the shift is done in SIZE_T.
    pDesc->SharedSystemMemory = static_cast<SIZE_T>(256) << 20;
    return S_OK;
  }
};

// A separate object with no link back to the device that handed it out; it serves as the first
// step towards the adapter.
class RefDXGIDevice final : public RefObject<IDXGIDevice> {
 public:
  HRESULT GetParent(REFIID riid, void** ppParent) override {
    return MakeParent<RefAdapter, IDXGIAdapter>(IID_IDXGIAdapter, riid, ppParent);
  }
};

// ---------------------------------------------------------------------------------------
// The device.

RefDevice::RefDevice() : m_pContext(new RefContext(this)) {}

RefDevice::~RefDevice() {
  // Release drops only the device's own reference, and a caller may still hold the context. It is
  // therefore detached first, while the device still exists.
  m_pContext->DetachDevice();
  m_pContext->Release();
}

HRESULT RefDevice::QueryInterface(REFIID riid, void** ppObject) {
  if (ppObject == nullptr) {
    return E_INVALIDARG;
  }
  *ppObject = nullptr;
  HRESULT failure = S_OK;
  if (TakeFailure("QueryInterface", failure)) {
    return failure;
  }
  // Each such query makes a new RefDXGIDevice whose reference belongs to the caller. Other
  // interfaces are left to the base class.
  if (riid == IID_IDXGIDevice) {
    *ppObject = static_cast<IDXGIDevice*>(new RefDXGIDevice());
    return S_OK;
  }
  return RefObject<ID3D11Device>::QueryInterface(riid, ppObject);
}

HRESULT RefDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC* pDesc, ID3D11RasterizerState** ppState) {
  return CreateStateObject<RefRasterizerState>("CreateRasterizerState", pDesc, ppState);
}

HRESULT RefDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDesc,
                                           ID3D11DepthStencilState** ppState) {
  return CreateStateObject<RefDepthStencilState>("CreateDepthStencilState", pDesc, ppState);
}

HRESULT RefDevice::CreateBlendState(const D3D11_BLEND_DESC* pDesc, ID3D11BlendState** ppState) {
  return CreateStateObject<RefBlendState>("CreateBlendState", pDesc, ppState);
}

HRESULT RefDevice::CreateQuery(const D3D11_QUERY_DESC* pDesc, ID3D11Query** ppQuery) {
  if (ppQuery == nullptr || pDesc == nullptr) {
    return E_INVALIDARG;
  }
  *ppQuery = nullptr;
  HRESULT failure = S_OK;
  if (TakeFailure("CreateQuery", failure)) {
    return failure;
  }
  // Relies on the supported query types being consecutive in the enum, from the event query to the
  // disjoint one.
  if (pDesc->Query < D3D11_QUERY_EVENT || pDesc->Query > D3D11_QUERY_TIMESTAMP_DISJOINT) {
    return E_INVALIDARG;
  }
  RefQuery* query = new RefQuery(*pDesc);
  // Logged after construction because the text includes the new object's id, as in "-> #5".
  LogCall("CreateQuery", Format("%d -> %s", static_cast<int>(pDesc->Query), IdOf(query).c_str()));
  *ppQuery = query;
  return S_OK;
}

// Read afresh on each call, so a reason set by a test applies at once to devices that already
// exist.
HRESULT RefDevice::GetDeviceRemovedReason() { return Controls().removedReason; }

// ---------------------------------------------------------------------------------------
// Queries.

UINT RefQuery::GetDataSize() {
  // Read accepts a buffer of exactly this size. The default covers occlusion and timestamp
  // queries, which both keep their result as a 64-bit m_value.
  switch (m_desc.Query) {
    case D3D11_QUERY_EVENT:
      return sizeof(BOOL);
    case D3D11_QUERY_TIMESTAMP_DISJOINT:
      return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
    default:
      return sizeof(UINT64);
  }
}

// Takes a snapshot of the controls, so a later change to the pending count, timestamps or samples
// affects only queries ended after it.
void RefQuery::OnEnd() {
  controls_t& c = Controls();
  m_bEnded = true;
  m_pending = c.pendingGetData;
  if (m_desc.Query == D3D11_QUERY_TIMESTAMP) {
    // Scripted values are used up in order, then time advances by 1000 per End: with 100 and 250
    // queued, three Ends give 100, 250 and 1250.
    if (c.nextTimestamp < c.timestamps.size()) {
      c.lastTimestamp = c.timestamps[c.nextTimestamp++];
    } else {
      c.lastTimestamp += 1000;
    }
    m_value = c.lastTimestamp;
  } else if (m_desc.Query == D3D11_QUERY_OCCLUSION) {
    m_value = c.occlusionSamples;
  }
}

// The order of checks matters: a query that was not ended or a wrong size is refused before the
// pending count is touched, so a bad call does not use up a poll.
HRESULT RefQuery::Read(void* pData, UINT dataSize) {
  if (!m_bEnded) {
    return DXGI_ERROR_INVALID_CALL;
  }
  if (pData != nullptr && dataSize != GetDataSize()) {
    return E_INVALIDARG;
  }
  if (m_pending != 0) {
    // A count of 2 gives S_FALSE twice and the result on the third read. A negative count is never
    // reduced, so the query stays unfinished until it is ended again. Polls without a buffer count
    // too.
    if (m_pending > 0) {
      --m_pending;
    }
    return S_FALSE;
  }
  if (pData == nullptr) {
    return S_OK;
  }
  switch (m_desc.Query) {
    case D3D11_QUERY_EVENT: {
      const BOOL done = TRUE;
      std::memcpy(pData, &done, sizeof(done));
      break;
    }
    case D3D11_QUERY_TIMESTAMP_DISJOINT: {
      D3D11_QUERY_DATA_TIMESTAMP_DISJOINT record{};
      // Unlike the other results, frequency and disjoint flag are taken at the time of reading,
      // not at End.
      record.Frequency = Controls().disjointFrequency;
      record.Disjoint = Controls().disjoint ? TRUE : FALSE;
      std::memcpy(pData, &record, sizeof(record));
      break;
    }
    default:
      std::memcpy(pData, &m_value, sizeof(m_value));
      break;
  }
  return S_OK;
}

}  // namespace qenD3D11Ref

// ---------------------------------------------------------------------------------------
// Creation.

HRESULT D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE driverType, void* /*software*/, UINT /*flags*/,
                          const D3D_FEATURE_LEVEL* pFeatureLevels, UINT featureLevels, UINT sdkVersion,
                          ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                          ID3D11DeviceContext** ppImmediateContext) {
  using namespace qenD3D11Ref;
  // Outputs are cleared before anything can fail, so a caller never sees a stale pointer after an
  // error.
  if (ppDevice != nullptr) {
    *ppDevice = nullptr;
  }
  if (ppImmediateContext != nullptr) {
    *ppImmediateContext = nullptr;
  }
  HRESULT failure = S_OK;
  // Comes before the check for the enabled device, so a test can script a creation error even
  // while the reference device is off.
  if (TakeFailure("D3D11CreateDevice", failure)) {
    return failure;
  }
  if (!qenD3D11Stand::IsReferenceDeviceEnabled()) {
    return DXGI_ERROR_UNSUPPORTED;
  }
  // Only the default adapter with the hardware driver type is accepted; an explicit adapter is
  // refused, even one of ours.
  if (pAdapter != nullptr || sdkVersion != D3D11_SDK_VERSION || driverType != D3D_DRIVER_TYPE_HARDWARE) {
    return E_INVALIDARG;
  }
  // Level 11_0 is granted when asked for (or when no list is given).
  bool wants11 = pFeatureLevels == nullptr || featureLevels == 0;
  for (UINT i = 0; pFeatureLevels != nullptr && i < featureLevels; ++i) {
    wants11 = wants11 || pFeatureLevels[i] == D3D_FEATURE_LEVEL_11_0;
  }
  if (!wants11) {
    return E_INVALIDARG;
  }
  RefDevice* device = new RefDevice();
  if (pFeatureLevel != nullptr) {
    *pFeatureLevel = D3D_FEATURE_LEVEL_11_0;
  }
  if (ppImmediateContext != nullptr) {
    // The context's first reference belongs to the device, so the caller needs one of its own.
    device->Context()->AddRef();
    *ppImmediateContext = device->Context();
  }
  if (ppDevice != nullptr) {
    *ppDevice = device;
  } else {
    // Nobody receives the device, so its creation reference is given up here. The feature level
    // has still been reported, and a context handed out above lives on through its own reference.
    device->Release();
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Test controls.

namespace qenD3D11Stand {

void EnableReferenceDevice(bool enable) { qenD3D11Ref::Controls().referenceDevice = enable; }

// Either switch is enough, so EnableReferenceDevice(false) does not override the environment
// variable. The value must be exactly "1"; "true" or "01" does not count.
bool IsReferenceDeviceEnabled() {
  if (qenD3D11Ref::Controls().referenceDevice) {
    return true;
  }
  const char* value = std::getenv("QEN_D3D11_REFERENCE_DEVICE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Returns the live log, not a copy. Further calls may move its entries, so copy an entry before
// making more device calls.
const std::vector<call_t>& CallLog() { return qenD3D11Ref::Controls().calls; }
void ClearCallLog() { qenD3D11Ref::Controls().calls.clear(); }

// Matches the whole name. Calls that returned a scripted failure before logging are not included.
int CountCalls(const char* name) {
  int count = 0;
  for (const call_t& call : CallLog()) {
    count += call.name == name ? 1 : 0;
  }
  return count;
}

void LogCall(const char* name, const std::string& args) { qenD3D11Ref::Controls().calls.push_back({name, args}); }

void SetAdapter(const std::u16string& description, UINT vendorId) {
  qenD3D11Ref::Controls().adapterDescription = description;
  qenD3D11Ref::Controls().vendorId = vendorId;
}

// The entry waits until a call with exactly this operation name takes it; a name that no call uses
// stays queued until Reset.
void FailNext(const char* operation, HRESULT result) {
  qenD3D11Ref::Controls().failures.push_back({operation, result});
}

void SetDeviceRemovedReason(HRESULT reason) { qenD3D11Ref::Controls().removedReason = reason; }
void SetOcclusionSamples(UINT64 samples) { qenD3D11Ref::Controls().occlusionSamples = samples; }
void SetPendingGetDataCount(int count) { qenD3D11Ref::Controls().pendingGetData = count; }

void SetTimestamps(const std::vector<UINT64>& values) {
  qenD3D11Ref::Controls().timestamps = values;
  // Starts again at the first new value. The last timestamp given out is kept, so an empty list
  // simply continues from it in steps of 1000.
  qenD3D11Ref::Controls().nextTimestamp = 0;
}

void SetDisjointRecord(UINT64 frequency, bool disjoint) {
  qenD3D11Ref::Controls().disjointFrequency = frequency;
  qenD3D11Ref::Controls().disjoint = disjoint;
}

// A reference to the live record: later presents and mode changes show through it.
const swapChainRecord_t& LastSwapChain() { return qenD3D11Ref::Controls().swapChain; }

int LiveObjects() { return qenD3D11Ref::g_liveObjects.load(); }

// Also drops the call log, queued failures and the enable switch set by a test. Existing objects
// survive, and a query that has ended keeps its stored value and pending count.
void Reset() { qenD3D11Ref::Controls() = qenD3D11Ref::controls_t{}; }

}  // namespace qenD3D11Stand
