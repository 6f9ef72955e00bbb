// The reference device's immediate context and swap chain. Every context call is
// logged with its arguments; the bound objects are remembered (not counted).

#include <string>

#include "engine/rhi/d3d11/standin/ReferenceObjects.h"

namespace qenD3D11Ref {

namespace {

// Implements the swap chain object and the state, slot and query calls of the immediate context. A
// context setter turns its arguments into text, passes that to LogCall and then stores what it was
// given in members, so the log shows what was asked and the members show what is bound. The swap
// chain asks TakeFailure first in its scriptable methods and keeps its visible state in the shared
// record Controls().swapChain, where tests can read it. Begin, End and GetData find the RefQuery
// behind the interface and leave the timing and results to it.
template <class T>
std::string IdList(UINT count, T* const* objects) {
  std::string text;
  for (UINT i = 0; i < count; ++i) {
    // A null array still yields one entry per slot: count 2 gives "null, null", so the log shows
    // how many slots were cleared.
    text += (i == 0 ? "" : ", ") + IdOf(objects != nullptr ? objects[i] : nullptr);
  }
  return text;
}

// Holds a reference on the device and one on its single back buffer for its whole life; the
// destructor gives both back. Whatever BufferCount says, buffer 0 is the one that can be fetched.
class RefSwapChain final : public RefObject<IDXGISwapChain> {
 public:
  RefSwapChain(RefDevice* device, const DXGI_SWAP_CHAIN_DESC& desc) : m_pDevice(device), m_desc(desc) {
    m_pDevice->AddRef();
    D3D11_TEXTURE2D_DESC buffer{};
    buffer.Width = desc.BufferDesc.Width;
    buffer.Height = desc.BufferDesc.Height;
    buffer.MipLevels = 1;
    buffer.ArraySize = 1;
    buffer.Format = desc.BufferDesc.Format;
    // The back buffer is single-sampled whatever sample description the caller passed, while
    // GetDesc still returns the caller's own.
    buffer.SampleDesc = {1, 0};
    buffer.Usage = D3D11_USAGE_DEFAULT;
    buffer.BindFlags = D3D11_BIND_RENDER_TARGET;
    // The creation result is not kept. A failed texture shows as a null m_pBackBuffer, which
    // GetBuffer and the destructor both check for.
    HRESULT result = S_OK;
    m_pBackBuffer = NewTexture2D(buffer, nullptr, result);
  }
  ~RefSwapChain() override {
    if (m_pBackBuffer != nullptr) {
      m_pBackBuffer->Release();
    }
    m_pDevice->Release();
  }

  HRESULT GetParent(REFIID, void** ppParent) override {
    if (ppParent != nullptr) {
      *ppParent = nullptr;
    }
    return E_NOINTERFACE;
  }
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* pTarget) override {
    HRESULT failure = S_OK;
    // A scripted failure returns before the log and the record are touched, so a failed switch
    // leaves no trace in either.
    if (TakeFailure("SetFullscreenState", failure)) {
      return failure;
    }
    LogCall("SetFullscreenState", Format("%d, %s", fullscreen, IdOf(pTarget).c_str()));
    Controls().swapChain.fullscreen = fullscreen != FALSE;
    return S_OK;
  }
  HRESULT GetBuffer(UINT buffer, REFIID riid, void** ppSurface) override {
    if (ppSurface == nullptr) {
      return E_INVALIDARG;
    }
    *ppSurface = nullptr;
    HRESULT failure = S_OK;
    if (TakeFailure("GetBuffer", failure)) {
      return failure;
    }
    // A buffer index other than 0 takes precedence in choosing the error; a wrong interface or a
    // missing texture gives E_NOINTERFACE. The output is already null by then.
    if (buffer != 0 || !(riid == IID_ID3D11Texture2D) || m_pBackBuffer == nullptr) {
      return buffer != 0 ? DXGI_ERROR_INVALID_CALL : E_NOINTERFACE;
    }
    // This reference belongs to the caller, who must release it separately from the swap chain's
    // own.
    m_pBackBuffer->AddRef();
    *ppSurface = static_cast<ID3D11Texture2D*>(m_pBackBuffer);
    return S_OK;
  }
  HRESULT Present(UINT syncInterval, UINT flags) override {
    HRESULT failure = S_OK;
    if (TakeFailure("Present", failure)) {
      return failure;
    }
    LogCall("Present", Format("%u, %u", syncInterval, flags));
    // Counts successful presents only, since a scripted failure has returned above.
    Controls().swapChain.presents++;
    Controls().swapChain.lastSyncInterval = syncInterval;
    return S_OK;
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) override {
    if (pDesc == nullptr) {
      return E_INVALIDARG;
    }
    *pDesc = m_desc;
    return S_OK;
  }

 private:
  RefDevice* m_pDevice;
  DXGI_SWAP_CHAIN_DESC m_desc;
  RefTexture2D* m_pBackBuffer = nullptr;
};

}  // namespace

IDXGISwapChain* CreateSwapChainObject(RefDevice* device, const DXGI_SWAP_CHAIN_DESC& desc) {
  return new RefSwapChain(device, desc);
}

void RefContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* pViewports) {
  std::string args = Format("%u", count);
  for (UINT i = 0; pViewports != nullptr && i < count; ++i) {
    const D3D11_VIEWPORT& v = pViewports[i];
    args += Format(", {%g, %g, %g, %g, %g, %g}", v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth);
  }
  LogCall("RSSetViewports", args);
  // All viewports go to the log but just the first is kept. A zero count or a null array leaves
  // the previous one in place.
  if (count > 0 && pViewports != nullptr) {
    m_viewport = pViewports[0];
  }
}

void RefContext::RSSetScissorRects(UINT count, const D3D11_RECT* pRects) {
  std::string args = Format("%u", count);
  for (UINT i = 0; pRects != nullptr && i < count; ++i) {
    const D3D11_RECT& r = pRects[i];
    args += Format(", {%d, %d, %d, %d}", r.left, r.top, r.right, r.bottom);
  }
  LogCall("RSSetScissorRects", args);
  // Same rule as for viewports: the first rectangle is remembered, and an empty call changes
  // nothing.
  if (count > 0 && pRects != nullptr) {
    m_scissor = pRects[0];
  }
}

void RefContext::RSSetState(ID3D11RasterizerState* pState) {
  LogCall("RSSetState", IdOf(pState));
  m_pRasterizer = pState;
}

void RefContext::OMSetDepthStencilState(ID3D11DepthStencilState* pState, UINT stencilRef) {
  LogCall("OMSetDepthStencilState", IdOf(pState) + Format(", %u", stencilRef));
  m_pDepthStencil = pState;
  m_stencilRef = stencilRef;
}

void RefContext::OMSetBlendState(ID3D11BlendState* pState, const FLOAT blendFactor[4], UINT sampleMask) {
  // The log tells only whether a blend factor was given, not its four values; for example "#7,
  // null, 0xFFFFFFFF".
  LogCall("OMSetBlendState",
          IdOf(pState) + Format(", %s, 0x%08X", blendFactor != nullptr ? "factor" : "null", sampleMask));
  m_pBlend = pState;
}

void RefContext::PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* ppViews) {
  LogCall("PSSetShaderResources",
          Format("%u, %u, ", startSlot, count) +
              IdList(count, ppViews));
  // Slots past 15 are dropped silently: start 14 with count 4 stores slots 14 and 15, though the
  // log lists all four. A null array unbinds the range.
  for (UINT i = 0; i < count && startSlot + i < 16; ++i) {
    m_views[startSlot + i] = ppViews != nullptr ? ppViews[i] : nullptr;
  }
}

void RefContext::PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* ppSamplers) {
  LogCall("PSSetSamplers",
          Format("%u, %u, ", startSlot, count) +
              IdList(count, ppSamplers));
  for (UINT i = 0; i < count && startSlot + i < 16; ++i) {
    m_samplers[startSlot + i] = ppSamplers != nullptr ? ppSamplers[i] : nullptr;
  }
}

void RefContext::Flush() { LogCall("Flush", ""); }

void RefContext::Begin(ID3D11Asynchronous* pAsync) {
  LogCall("Begin", IdOf(pAsync));
  // The cast gives null for a null pointer or a foreign object, so such a call is logged and
  // otherwise ignored.
  if (RefQuery* query = dynamic_cast<RefQuery*>(pAsync)) {
    query->OnBegin();
  }
}

void RefContext::End(ID3D11Asynchronous* pAsync) {
  LogCall("End", IdOf(pAsync));
  if (RefQuery* query = dynamic_cast<RefQuery*>(pAsync)) {
    query->OnEnd();
  }
}

HRESULT RefContext::GetData(ID3D11Asynchronous* pAsync, void* pData, UINT dataSize, UINT flags) {
  // Logged before any check, so each poll of an unfinished query adds an entry. The flags have no
  // effect beyond this text.
  LogCall("GetData", IdOf(pAsync) + Format(", %u, %u", dataSize, flags));
  RefQuery* query = dynamic_cast<RefQuery*>(pAsync);
  if (query == nullptr) {
    return E_INVALIDARG;
  }
  return query->Read(pData, dataSize);
}

}  // namespace qenD3D11Ref
