#pragma once
// The reference device's objects. Shared by the files of the stand-in only.

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rhi/d3d11/standin/D3D11Standin.h"

namespace qenD3D11Ref {

struct failure_t {
  std::string operation;
  HRESULT result;
};

// Everything the test controls set, and the call log.
struct controls_t {
  bool referenceDevice = false;
  std::vector<qenD3D11Stand::call_t> calls;
  std::u16string adapterDescription = u"qen CPU reference device";
  UINT vendorId = 0x1414;
  std::vector<failure_t> failures;
  HRESULT removedReason = S_OK;
  UINT64 occlusionSamples = 0;
  int pendingGetData = 0;
  std::vector<UINT64> timestamps;
  size_t nextTimestamp = 0;
  UINT64 lastTimestamp = 0;
  UINT64 disjointFrequency = 1000000000ull;
  bool disjoint = false;
  qenD3D11Stand::swapChainRecord_t swapChain;
};

controls_t& Controls();
extern std::atomic<int> g_liveObjects;
extern std::atomic<uint32_t> g_nextSerial;

// True (and result set) when a failure was asked for the operation; it is used up.
bool TakeFailure(const char* operation, HRESULT& result);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "#serial" of a reference-device object, "null" for none.
std::string IdOf(const IUnknown* object);
inline void LogCall(const char* name, const std::string& args) { qenD3D11Stand::LogCall(name, args); }

// A serial number that names the object in the call log.
struct refIdentity_t {
  refIdentity_t() : m_serial(g_nextSerial.fetch_add(1)) { g_liveObjects.fetch_add(1); }
  virtual ~refIdentity_t() { g_liveObjects.fetch_sub(1); }
  uint32_t m_serial;
};

// Reference counting for one interface; the creator holds the first reference.
template <class I>
class RefObject : public I, public refIdentity_t {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppObject) override {
    if (ppObject == nullptr) {
      return E_INVALIDARG;
    }
    if (riid == IID_IUnknown) {
      AddRef();
      *ppObject = static_cast<IUnknown*>(static_cast<I*>(this));
      return S_OK;
    }
    *ppObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG count = m_refs.fetch_sub(1) - 1;
    if (count == 0) {
      delete this;
    }
    return count;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

// A state object keeps a copy of its descriptor.
template <class I, class DESC>
class RefStateObject final : public RefObject<I> {
 public:
  explicit RefStateObject(const DESC& desc) : m_desc(desc) {}
  void GetDesc(DESC* pDesc) override {
    if (pDesc != nullptr) {
      *pDesc = m_desc;
    }
  }
  DESC m_desc;
};

using RefRasterizerState = RefStateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using RefDepthStencilState = RefStateObject<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using RefBlendState = RefStateObject<ID3D11BlendState, D3D11_BLEND_DESC>;

class RefQuery final : public RefObject<ID3D11Query> {
 public:
  explicit RefQuery(const D3D11_QUERY_DESC& desc) : m_desc(desc) {}
  UINT GetDataSize() override;
  void GetDesc(D3D11_QUERY_DESC* pDesc) override {
    if (pDesc != nullptr) {
      *pDesc = m_desc;
    }
  }
  void OnBegin() { m_bEnded = false; }
  void OnEnd();
  HRESULT Read(void* pData, UINT dataSize);

  D3D11_QUERY_DESC m_desc;
  bool m_bEnded = false;
  int m_pending = 0;
  UINT64 m_value = 0;
};

class RefContext;

class RefDevice final : public RefObject<ID3D11Device> {
 public:
  RefDevice();
  ~RefDevice() override;
  HRESULT QueryInterface(REFIID riid, void** ppObject) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* pDesc, ID3D11RasterizerState** ppState) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDesc,
                                  ID3D11DepthStencilState** ppState) override;
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* pDesc, ID3D11BlendState** ppState) override;
  HRESULT CreateQuery(const D3D11_QUERY_DESC* pDesc, ID3D11Query** ppQuery) override;
  HRESULT GetDeviceRemovedReason() override;
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }

  RefContext* Context() const { return m_pContext; }

 private:
  template <class T, class DESC, class I>
  HRESULT CreateStateObject(const char* operation, const DESC* pDesc, I** ppState) {
    if (ppState == nullptr || pDesc == nullptr) {
      return E_INVALIDARG;
    }
    *ppState = nullptr;
    HRESULT failure = S_OK;
    if (TakeFailure(operation, failure)) {
      return failure;
    }
    T* state = new T(*pDesc);
    LogCall(operation, IdOf(state));
    *ppState = state;
    return S_OK;
  }

  RefContext* m_pContext;
};

class RefContext final : public RefObject<ID3D11DeviceContext> {
 public:
  explicit RefContext(RefDevice* device) : m_pDevice(device) {}
  void DetachDevice() { m_pDevice = nullptr; }

  void RSSetViewports(UINT count, const D3D11_VIEWPORT* pViewports) override;
  void RSSetScissorRects(UINT count, const D3D11_RECT* pRects) override;
  void RSSetState(ID3D11RasterizerState* pState) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* pState, UINT stencilRef) override;
  void OMSetBlendState(ID3D11BlendState* pState, const FLOAT blendFactor[4], UINT sampleMask) override;
  void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* ppViews) override;
  void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* ppSamplers) override;
  void Flush() override;
  void Begin(ID3D11Asynchronous* pAsync) override;
  void End(ID3D11Asynchronous* pAsync) override;
  HRESULT GetData(ID3D11Asynchronous* pAsync, void* pData, UINT dataSize, UINT flags) override;

  // What is bound now (the draws of later parts record it).
  D3D11_VIEWPORT m_viewport{};
  D3D11_RECT m_scissor{};
  ID3D11RasterizerState* m_pRasterizer = nullptr;
  ID3D11DepthStencilState* m_pDepthStencil = nullptr;
  UINT m_stencilRef = 0;
  ID3D11BlendState* m_pBlend = nullptr;
  ID3D11ShaderResourceView* m_views[16] = {};
  ID3D11SamplerState* m_samplers[16] = {};

 private:
  RefDevice* m_pDevice;
};

// The swap chain of a window.
IDXGISwapChain* CreateSwapChainObject(RefDevice* device, const DXGI_SWAP_CHAIN_DESC& desc);

}  // namespace qenD3D11Ref
