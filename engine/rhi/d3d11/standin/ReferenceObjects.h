/*
 * Keeps a Direct3D 11 device in plain memory, so that calls made through the interface can be
 * logged, checked and inspected afterwards. RefObject supplies reference counting and a serial
 * number, and the state, query, resource, view and sampler classes build on it. The device creates
 * these objects and the context works on them: a resource interface leads through StorageOf to a
 * refStorage_t holding the bytes, and a view leads to its resource first. Both sides share the
 * controls_t behind Controls(), which holds planned failures, recorded errors and multisample
 * limits. A storage must have its shape filled in before Allocate sizes the byte arrays from it.
 */
#pragma once
// The reference device's objects. Shared by the files of the stand-in only.

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rhi/d3d11/standin/D3D11Standin.h"

namespace qenD3D11Ref {

// One planned failure. The operation is spelled as in the calls to TakeFailure, for example
// "CreateBuffer" or "Map", and the result is what the failing call hands back to its caller.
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
  // RefError appends here and ClearErrors empties it. Context calls such as CopyResource return
  // void, so this list is where their refusal can be seen; the creation calls for buffers,
  // textures and views report a refusal by their HRESULT instead.
  std::vector<std::string> errors;
  // Quality levels reported for 2, 4 and 8 samples. A multisampled texture must ask for a quality
  // below this number, so the default of 4 admits qualities 0 to 3, and 0 would refuse
  // multisampled textures altogether.
  UINT qualityLevels = 4;
  std::vector<qenD3D11Stand::drawRecord_t> draws;
};

// Returned by reference: the test-side functions and the device's own code change and read the
// same object through it.
controls_t& Controls();
// Raised and lowered by the constructor and destructor of refIdentity_t, so an object that is
// never released keeps it above its earlier value.
extern std::atomic<int> g_liveObjects;
// Taken with an atomic fetch_add, so two objects created on different threads still get different
// serials.
extern std::atomic<uint32_t> g_nextSerial;

// True (and result set) when a failure was asked for the operation; it is used up.
bool TakeFailure(const char* operation, HRESULT& result);
// The format attribute lets the compiler check the arguments against the format string; the
// implicit this pointer does not count here because this is a free function.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "#serial" of a reference-device object, "null" for none.
std::string IdOf(const IUnknown* object);
// Forwards to the public log function, so that code in this namespace can log without naming the
// other one.
inline void LogCall(const char* name, const std::string& args) { qenD3D11Stand::LogCall(name, args); }

// A serial number that names the object in the call log.
struct refIdentity_t {
  // The serial is fixed at construction and is not given back on destruction, so a log line keeps
  // naming one object even after that object is gone.
  refIdentity_t() : m_serial(g_nextSerial.fetch_add(1)) { g_liveObjects.fetch_add(1); }
  // Virtual because RefObject deletes itself through its own type: without it, the destructor of
  // the derived class would not run and a view, for example, would not release its resource.
  virtual ~refIdentity_t() { g_liveObjects.fetch_sub(1); }
  uint32_t m_serial;
};

// Reference counting for one interface; the creator holds the first reference.
template <class I>
class RefObject : public I, public refIdentity_t {
 public:
  // Answers for IUnknown alone; a request for the object's own interface ends in E_NOINTERFACE
  // unless a derived class overrides this, as RefDevice does. The output is set to null on
  // refusal, so the caller is not left with an old pointer.
  HRESULT QueryInterface(REFIID riid, void** ppObject) override {
    if (ppObject == nullptr) {
      return E_INVALIDARG;
    }
    if (riid == IID_IUnknown) {
      // The reference is taken before the pointer is handed out, and the caller owes one Release
      // for it.
      AddRef();
      *ppObject = static_cast<IUnknown*>(static_cast<I*>(this));
      return S_OK;
    }
    *ppObject = nullptr;
    return E_NOINTERFACE;
  }
  // fetch_add gives the count before the addition, hence the + 1 for the new count.
  ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
  ULONG Release() override {
    // The count is worked out from the value the atomic subtraction returned, not read again, so
    // just one thread can see zero and delete the object. After the delete no member may be
    // touched, which is why the local copy is returned.
    const ULONG count = m_refs.fetch_sub(1) - 1;
    if (count == 0) {
      delete this;
    }
    return count;
  }

 private:
  // Starts at one for the creator, so the creation calls hand the new object out without an
  // AddRef.
  std::atomic<ULONG> m_refs{1};
};

// A state object keeps a copy of its descriptor.
template <class I, class DESC>
class RefStateObject final : public RefObject<I> {
 public:
  explicit RefStateObject(const DESC& desc) : m_desc(desc) {}
  // A null output pointer is ignored. The copy taken at creation is returned, so changing the
  // caller's descriptor later has no effect on the object.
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

// A query that moves through begin, end and read. The context is handed the general asynchronous
// interface, while the progress of the query is kept here.
class RefQuery final : public RefObject<ID3D11Query> {
 public:
  explicit RefQuery(const D3D11_QUERY_DESC& desc) : m_desc(desc) {}
  UINT GetDataSize() override;
  void GetDesc(D3D11_QUERY_DESC* pDesc) override {
    if (pDesc != nullptr) {
      *pDesc = m_desc;
    }
  }
  // Drops the ended mark of an earlier use, so that the same query object can be begun again.
  void OnBegin() { m_bEnded = false; }
  void OnEnd();
  HRESULT Read(void* pData, UINT dataSize);

  D3D11_QUERY_DESC m_desc;
  bool m_bEnded = false;
  int m_pending = 0;
  UINT64 m_value = 0;
};

// ---------------------------------------------------------------------------------------
// Resources.

struct formatInfo_t {
  // Together with blockSize this gives the size of a row: a 10-texel row in a format with 8-byte
  // blocks of 4 x 4 takes three blocks, or 24 bytes.
  UINT blockBytes;  // bytes of one texel, or of one 4 x 4 block
  UINT blockSize;   // 1, or 4 for block-compressed formats
  // Compared for equality alone; the order and distance of the numbers carry no meaning in these
  // checks.
  int group;        // formats of one group may be copied into each other
};
// Null for a format the device does not know.
const formatInfo_t* FormatInfo(DXGI_FORMAT format);

// What every resource holds: its shape and one byte array per subresource (mip after
// mip within each array slice). Texture rows lie at a pitch rounded up to 256 bytes;
// the samples of a multisampled texture follow each other.
struct refStorage_t {
  // The defaults describe one subresource of height 1 with one sample, so a buffer or a 1D texture
  // needs little more than its width filled in before Allocate.
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  UINT bindFlags = 0;
  UINT cpuAccess = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT width = 0;
  UINT height = 1;
  UINT mips = 1;
  UINT arraySize = 1;
  UINT samples = 1;
  // Indexed by mip + slice * mips. pitches and mapped run parallel to it, and Allocate sizes the
  // three together.
  std::vector<std::vector<uint8_t>> subresources;
  std::vector<UINT> pitches;
  std::vector<bool> mapped;

  UINT SubresourceCount() const { return mips * arraySize; }
  // With 3 mips, subresource 7 is mip 7 % 3 = 1, and the slice is 7 / 3 = 2. mips must not be
  // zero; NewTexture2D replaces a requested zero by the full chain before storing it.
  UINT MipOf(UINT subresource) const { return subresource % mips; }
  UINT WidthOf(UINT subresource) const;
  UINT HeightOf(UINT subresource) const;
  // Rows of blocks of a subresource (1 for a buffer).
  UINT RowsOf(UINT subresource) const;
  // Bytes of one row of blocks (the whole size for a buffer).
  UINT RowBytesOf(UINT subresource) const;
  // Throws away earlier contents and map marks, so it belongs to creation, after the shape fields
  // are set.
  void Allocate();
};

// A base without template parameters. It lets StorageOf reach the bytes without knowing which kind
// of RefResource stands behind an interface.
struct refStorageOwner_t {
  virtual ~refStorageOwner_t() = default;
  refStorage_t m_storage;
};

// The storage behind a resource interface, or null.
refStorage_t* StorageOf(ID3D11Resource* resource);

template <class I, class DESC, D3D11_RESOURCE_DIMENSION DIM>
class RefResource final : public RefObject<I>, public refStorageOwner_t {
 public:
  // Sets the dimension and nothing else in the storage. The creating function must copy the other
  // fields from the descriptor and then call Allocate; until then there are no subresources.
  explicit RefResource(const DESC& desc) : m_desc(desc) { m_storage.dimension = DIM; }
  void GetType(D3D11_RESOURCE_DIMENSION* pType) override {
    if (pType != nullptr) {
      *pType = DIM;
    }
  }
  void GetDesc(DESC* pDesc) override {
    if (pDesc != nullptr) {
      *pDesc = m_desc;
    }
  }
  DESC m_desc;
};

using RefBuffer = RefResource<ID3D11Buffer, D3D11_BUFFER_DESC, D3D11_RESOURCE_DIMENSION_BUFFER>;
using RefTexture1D = RefResource<ID3D11Texture1D, D3D11_TEXTURE1D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE1D>;
using RefTexture2D = RefResource<ID3D11Texture2D, D3D11_TEXTURE2D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE2D>;

// Creates a texture from a checked description and optional initial data; null with
// result set when the description is refused.
RefTexture2D* NewTexture2D(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                           HRESULT& result);

// What a view sees: its resource (a reference is held), format, first mip and slice.
struct refViewInfo_t {
  // A plain pointer in this struct. The counted reference is taken when a RefView is built from
  // it, so a refViewInfo_t that is dropped after a refused creation has nothing to release.
  ID3D11Resource* resource = nullptr;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT mip = 0;
  UINT firstSlice = 0;
  // Counted from firstSlice. The clear of a render target cuts the range off at the end of the
  // array.
  UINT sliceCount = 1;
  // The ViewDimension of the view's description, or 0 when the view was made without one.
  int dimension = 0;
};

template <class I>
class RefView final : public RefObject<I> {
 public:
  // The resource must not be null, which ViewTarget has checked by then. The reference keeps the
  // bytes alive while the view exists, even if the creator of the resource has released it.
  explicit RefView(const refViewInfo_t& info) : m_info(info) { m_info.resource->AddRef(); }
  ~RefView() override { m_info.resource->Release(); }
  void GetResource(ID3D11Resource** ppResource) override {
    if (ppResource != nullptr) {
      // The caller receives a reference of its own and must release it.
      m_info.resource->AddRef();
      *ppResource = m_info.resource;
    }
  }
  refViewInfo_t m_info;
};

class RefSampler final : public RefObject<ID3D11SamplerState> {
 public:
  explicit RefSampler(const D3D11_SAMPLER_DESC& desc) : m_desc(desc) {}
  void GetDesc(D3D11_SAMPLER_DESC* pDesc) override {
    if (pDesc != nullptr) {
      *pDesc = m_desc;
    }
  }
  D3D11_SAMPLER_DESC m_desc;
};

// Records a refused call.
void RefError(const std::string& text);

class RefContext;

// Creates the objects and validates their descriptions. The creation calls follow one order: null
// arguments first, then the output is cleared, then a planned failure is taken, and then the
// description is checked.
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
  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                       ID3D11Buffer** ppBuffer) override;
  HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                          ID3D11Texture1D** ppTexture) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                          ID3D11Texture2D** ppTexture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                   ID3D11ShaderResourceView** ppView) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                 ID3D11RenderTargetView** ppView) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                 ID3D11DepthStencilView** ppView) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* pDesc, ID3D11SamplerState** ppState) override;
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* pLevels) override;
  HRESULT CreateVertexShader(const void* pBytecode, SIZE_T length, ID3D11ClassLinkage* pLinkage,
                             ID3D11VertexShader** ppShader) override;
  HRESULT CreatePixelShader(const void* pBytecode, SIZE_T length, ID3D11ClassLinkage* pLinkage,
                            ID3D11PixelShader** ppShader) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pElements, UINT count, const void* pBytecode,
                            SIZE_T length, ID3D11InputLayout** ppLayout) override;

  // Hands out the pointer without adding a reference; a caller that keeps it has to call AddRef
  // itself.
  RefContext* Context() const { return m_pContext; }

 private:
  // Shared body for creating state objects: T must be constructible from DESC and derive from I.
  // The descriptor is copied without being checked.
  template <class T, class DESC, class I>
  HRESULT CreateStateObject(const char* operation, const DESC* pDesc, I** ppState) {
    if (ppState == nullptr || pDesc == nullptr) {
      return E_INVALIDARG;
    }
    *ppState = nullptr;
    // A planned failure is taken before anything is allocated, so a failing call leaves no object
    // behind and no creation line in the log.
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

// Carries out the copies, clears and maps at once on the storage, and remembers what is bound. Its
// calls are logged before they are checked, so a refused call appears in the log too.
class RefContext final : public RefObject<ID3D11DeviceContext> {
 public:
  explicit RefContext(RefDevice* device) : m_pDevice(device) {}
  // Clears the back pointer, for when the device goes away before the context does.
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
  HRESULT Map(ID3D11Resource* pResource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
              D3D11_MAPPED_SUBRESOURCE* pMapped) override;
  void Unmap(ID3D11Resource* pResource, UINT subresource) override;
  void UpdateSubresource(ID3D11Resource* pDest, UINT destSubresource, const D3D11_BOX* pDestBox,
                         const void* pSource, UINT sourceRowPitch, UINT sourceDepthPitch) override;
  void CopyResource(ID3D11Resource* pDest, ID3D11Resource* pSource) override;
  void CopySubresourceRegion(ID3D11Resource* pDest, UINT destSubresource, UINT destX, UINT destY, UINT destZ,
                             ID3D11Resource* pSource, UINT sourceSubresource, const D3D11_BOX* pSourceBox) override;
  void ResolveSubresource(ID3D11Resource* pDest, UINT destSubresource, ID3D11Resource* pSource,
                          UINT sourceSubresource, DXGI_FORMAT format) override;
  void ClearRenderTargetView(ID3D11RenderTargetView* pView, const FLOAT color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* pView, UINT clearFlags, FLOAT depth, UINT8 stencil) override;
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* ppViews,
                          ID3D11DepthStencilView* pDepthStencilView) override;
  void VSSetShader(ID3D11VertexShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) override;
  void PSSetShader(ID3D11PixelShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) override;
  void GSSetShader(ID3D11GeometryShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) override;
  void DSSetShader(ID3D11DomainShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) override;
  void CSSetShader(ID3D11ComputeShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) override;
  void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers) override;
  void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers) override;
  void IASetInputLayout(ID3D11InputLayout* pLayout) override;
  void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers, const UINT* pStrides,
                          const UINT* pOffsets) override;
  void IASetIndexBuffer(ID3D11Buffer* pBuffer, DXGI_FORMAT format, UINT offset) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void Draw(UINT vertexCount, UINT startVertex) override;
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
  void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                            UINT startInstance) override;

  // What is bound now (the draws of later parts record it).
  D3D11_VIEWPORT m_viewport{};
  D3D11_RECT m_scissor{};
  ID3D11RasterizerState* m_pRasterizer = nullptr;
  ID3D11DepthStencilState* m_pDepthStencil = nullptr;
  UINT m_stencilRef = 0;
  ID3D11BlendState* m_pBlend = nullptr;
  ID3D11ShaderResourceView* m_views[16] = {};
  ID3D11SamplerState* m_samplers[16] = {};
  // OMSetRenderTargets rewrites the eight slots together and stores the pointers without AddRef,
  // so the caller must keep bound views alive.
  ID3D11RenderTargetView* m_targets[8] = {};
  ID3D11DepthStencilView* m_pDepthTarget = nullptr;
  ID3D11VertexShader* m_pVertexShader = nullptr;
  ID3D11PixelShader* m_pPixelShader = nullptr;
  ID3D11Buffer* m_vsConstants[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
  ID3D11Buffer* m_psConstants[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
  ID3D11InputLayout* m_pInputLayout = nullptr;
  ID3D11Buffer* m_vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT m_strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  ID3D11Buffer* m_pIndexBuffer = nullptr;
  DXGI_FORMAT m_indexFormat = DXGI_FORMAT_UNKNOWN;
  D3D11_PRIMITIVE_TOPOLOGY m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;

 private:
  void RecordDraw(const char* call, std::vector<UINT> args);

  // A plain pointer, not a counted reference, so device and context do not keep each other alive
  // in a cycle through it.
  RefDevice* m_pDevice;
};

// The swap chain of a window.
IDXGISwapChain* CreateSwapChainObject(RefDevice* device, const DXGI_SWAP_CHAIN_DESC& desc);

}  // namespace qenD3D11Ref
