#pragma once
// The render hardware interface on Direct3D 11: the adapter "d3d11", the context that
// owns the device, its immediate context and the window's swap chain, the render state
// with its caches of state objects, queries and frame timing, and the shader manager.
//
// Every Direct3D object is held through qenComPtr (a qenRefCountPtr with
// qenWinComRefAdaptor) or released by its owner explicitly. A failing Direct3D call while
// rendering is fatal: QEN_D3D11_CHECK reports it through the platform's Error, naming
// the operation, or reports a lost device.
//
// Main thread only; no locks. Only files of engine/rhi/d3d11 (and their tests) include
// this header.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Map.h"
#include "engine/common/RefCount.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/rhi/d3d11/standin/D3D11Standin.h"
#include "engine/rhi/d3d11/standin/D3DCompiler.h"

class qenStatSimpleCounter;

// How qenRefCountPtr counts COM objects: through their own AddRef and Release.
struct qenWinComRefAdaptor : qenRefCountAdaptor {};
template <class T>
using qenComPtr = qenRefCountPtr<T, qenWinComRefAdaptor>;

// Takes over the reference a Create call handed out.
template <class T>
void qenComAttach(qenComPtr<T>& holder, T* created) {
  holder = created;
  if (created != nullptr) {
    created->Release();
  }
}

// ---------------------------------------------------------------------------------------
// Errors.

// The system's text of a result code (at most 1024 characters).
qenStr D3D11ErrorText(HRESULT result);
// True when it has reported a lost device (fatal "D3D11 Device Lost: Reason - ...").
bool D3D11CheckDeviceLost(HRESULT result, const char* file, int line);
// The removed-reason text: "INVALID CALL", "REMOVED", "HUNG", "RESET", "INTERNAL ERROR" or "?".
const char* D3D11RemovedReasonText(HRESULT reason);
// Reports a failed call: a lost device, else "%s - %s\nFile: %s\nLine: %i" through Error.
void D3D11ReportFailure(const char* operation, HRESULT result, const char* file, int line);
// "10_0", "10_1", "11_0", "11_1"; any other level asserts and gives "Unknown".
const char* D3D11FeatureLevelName(D3D_FEATURE_LEVEL level);

#define QEN_D3D11_CHECK(operation, call)                             \
  do {                                                               \
    const HRESULT qenD3D11Result_ = (call);                          \
    if (FAILED(qenD3D11Result_)) {                                   \
      D3D11ReportFailure(operation, qenD3D11Result_, __FILE__, __LINE__); \
    }                                                                \
  } while (0)

// ---------------------------------------------------------------------------------------
// Statistics: the group "D3D11 RHI" ("rhi.d3d11"); each counter is created on first use.

enum d3d11Stat_t : int32_t {
  D3D11_STAT_RASTER_STATES,
  D3D11_STAT_BLEND_STATES,
  D3D11_STAT_DEPTHSTENCIL_STATES,
  D3D11_STAT_VERTEX_BUFFERS,
  D3D11_STAT_INDEX_BUFFERS,
  D3D11_STAT_UNIFORM_BUFFERS,
  D3D11_STAT_SAMPLERS,
  D3D11_STAT_TEXTURE_RESOURCES,
  D3D11_STAT_RENDER_TARGETS,
  D3D11_STAT_OCCLUSION_QUERIES,
  D3D11_STAT_TIMER_QUERIES,
  D3D11_STAT_STATE_CHANGES,
  D3D11_STAT_DRAW_CALLS,
  D3D11_STAT_COUNT
};
qenStatSimpleCounter& D3D11Stat(d3d11Stat_t which);
const char* D3D11StatName(d3d11Stat_t which);

// ---------------------------------------------------------------------------------------
// Context.

class qenRHIContextD3D11 : public qenRHIContext {
 public:
  ~qenRHIContextD3D11() override;
  void Init() override;
  void Shutdown() override;
  bool SupportsOcclusionQueries() override { return true; }
  bool SupportsBlitFramebuffer() override { return true; }
  bool SupportsAnisotropicFiltering() override { return true; }
  bool SupportsUniformBuffers() override { return true; }
  bool SupportsBaseInstance() override { return true; }
  bool IsTextureOriginLowerLeft() override { return false; }
  bool IsVendorATI() override { return m_bIsATI; }
  bool IsVendorNVIDIA() override { return m_bIsNVIDIA; }
  bool IsVendorIntel() override { return m_bIsIntel; }
  void SetWindowedMode(bool windowed) override;
  bool IsMesa() override { return false; }
  bool IsNouveauOrVMware() override { return false; }

  // The renderer name of an adapter description: each unit's low byte, up to the
  // terminator or 128 units.
  static qenStr RendererNameOf(const WCHAR (&description)[128]);
  // The vendor name of a PCI vendor id.
  static const char* VendorNameOf(UINT vendorId);

  ID3D11Device* m_pDevice = nullptr;
  ID3D11DeviceContext* m_pImmediateContext = nullptr;
  D3D_FEATURE_LEVEL m_featureLevel = D3D_FEATURE_LEVEL_10_0;
  IDXGISwapChain* m_pSwapChain = nullptr;
  bool m_bIsATI = false;
  bool m_bIsIntel = false;
  bool m_bIsNVIDIA = false;
  bool m_bIsMicrosoft = false;
};

// ---------------------------------------------------------------------------------------
// Queries.

class qenRHIOcclusionQueryD3D11 : public qenRHIOcclusionQuery {
 public:
  static constexpr uint64_t NO_RESULT = 0x7FFFFFFF;

  explicit qenRHIOcclusionQueryD3D11(qenRefResourceList* owner);
  ~qenRHIOcclusionQueryD3D11() override;
  void BeginQuery() override;
  void EndQuery() override;
  // The stored sample count after reading as GetOccluded does; true when it is available.
  bool GetResult(uint64_t& samples, bool wait) override;
  bool IsSupported() override { return true; }
  void Reset() override;

  // Reads the result if needed and answers whether the count is at or below threshold
  // (compared as unsigned 64-bit numbers, the threshold sign-extended).
  bool GetOccluded(int32_t threshold, bool wait);

  uint64_t m_samples = NO_RESULT;
  float m_coverage = 0.0f;
  bool m_bOccluded = false;
  ID3D11Query* m_pQuery = nullptr;
  bool m_bAvailable = false;
  bool m_bEnded = false;
  bool m_bBegun = false;
};

class qenRHITimerQueryD3D11 : public qenRHITimerQuery {
 public:
  explicit qenRHITimerQueryD3D11(qenRefResourceList* owner);
  ~qenRHITimerQueryD3D11() override;
  void BeginQuery() override;
  void EndQuery() override;
  double GetElapsedMS() override;
  bool IsPending() override { return m_bPending; }

  bool m_bNoData = true;
  bool m_bCreated = true;
  bool m_bPending = false;
  ID3D11Query* m_pQuery[2] = {nullptr, nullptr};
  double m_elapsed = 0.0;
};

// The frame's disjoint record that every timer query reads (Frequency 0 until the
// first frame's timing has been read).
D3D11_QUERY_DATA_TIMESTAMP_DISJOINT& D3D11FrameDisjointRecord();

// ---------------------------------------------------------------------------------------
// Buffers.

class qenD3D11Buffer : public qenRHIBuffer {
 public:
  // Usage 0 is DEFAULT without CPU access, 1 DYNAMIC with CPU writes; any other usage
  // asserts and leaves the buffer without a resource.
  qenD3D11Buffer(qenRefResourceList* owner, const void* data, uint32_t count, uint32_t stride, int32_t usage,
                 UINT bindFlags);
  ~qenD3D11Buffer() override;
  // Mode 0 reads, 1 writes (WRITE_DISCARD at offset 0 with discard, else
  // WRITE_NO_OVERWRITE), anything else reads and writes. With discard and a range at a
  // non-zero offset the range is zeroed; a range past the buffer is refused.
  void* Map(int32_t mapMode, bool discard, uint32_t length, uint32_t offset) override;
  void Unmap() override;
  bool IsAllocated() const override { return m_pBuffer != nullptr; }

  ID3D11Buffer* GetBuffer() const { return m_pBuffer; }
  UINT GetBindFlags() const { return m_bindFlags; }

 private:
  ID3D11Buffer* m_pBuffer = nullptr;
  UINT m_bindFlags = 0;
  D3D11_MAPPED_SUBRESOURCE m_mapped{};
};

// A read-back buffer: a staging texture whose row pitch is the stride.
class qenD3D11PixelBuffer : public qenRHIBuffer {
 public:
  qenD3D11PixelBuffer(qenRefResourceList* owner, const void* data, int32_t width, int32_t height,
                      int32_t pixelFormat);
  ~qenD3D11PixelBuffer() override;
  // The rows of the texture, GetElementSize() bytes apart (MapPixels).
  void* Map(int32_t mapMode, bool discard, uint32_t length, uint32_t offset) override;
  void* MapPixels(int32_t mapMode, bool discard);
  void Unmap() override;
  bool IsAllocated() const override { return m_pTexture != nullptr; }

  ID3D11Texture2D* GetTexture() const { return m_pTexture; }

 private:
  ID3D11Texture2D* m_pTexture = nullptr;
  D3D11_MAPPED_SUBRESOURCE m_mapped{};
};

class qenRHIUniformBufferD3D11 : public qenRHIUniformBuffer {
 public:
  qenRHIUniformBufferD3D11(qenRefResourceList* owner, const char* structName, uint32_t size, int32_t usage,
                           qenUniformMemberFn_t pGetMemberFunc);
  void* Map() override;
  void Unmap() override;
  // Writes the bytes into the shadow and, when they changed, the whole shadow into the
  // buffer with one WRITE_DISCARD. A range past the block is refused.
  void Update(const void* source, uint32_t offset, uint32_t length) override;
  void* GetShadowCopy() override { return m_shadow.data(); }

  ID3D11Buffer* GetD3DBuffer() const { return m_pD3DBuffer; }

 private:
  D3D11_MAPPED_SUBRESOURCE m_mapped{};
  ID3D11Buffer* m_pD3DBuffer = nullptr;  // of m_pBuffer, not counted
  std::vector<uint8_t> m_shadow;
};

// ---------------------------------------------------------------------------------------
// Textures.

struct d3d11Format_t {
  DXGI_FORMAT texture;
  DXGI_FORMAT view;
};
// The texture and view formats of a pixel format; R8G8B8A8_UNORM outside the table.
const d3d11Format_t& D3D11FormatOf(int32_t pixelFormat);
// Bytes of one pixel when reading back, by the Direct3D format; 0 for the others.
uint32_t D3D11BytesPerPixel(DXGI_FORMAT format);

class qenRHI1DTextureD3D11 : public qenRHI1DTexture {
 public:
  qenRHI1DTextureD3D11(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                       int32_t pixelFormat, uint32_t flags, int32_t width);
  ~qenRHI1DTextureD3D11() override;
  void ReadTexels(void**) override {}

  ID3D11Texture1D* m_pTexture = nullptr;
  ID3D11ShaderResourceView* m_pView = nullptr;
};

class qenRHI2DTextureD3D11 : public qenRHI2DTexture {
 public:
  qenRHI2DTextureD3D11(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                       int32_t pixelFormat, uint32_t flags, int32_t width, int32_t height, int32_t samples,
                       int32_t mips, int32_t layers);
  ~qenRHI2DTextureD3D11() override;
  // Mip 0 of slice 0, top row first, in the bytes of the pixel format (3 a pixel for RGB8).
  void ReadTexels(void** destination) override;
  // The same rows bottom row first.
  void ReadTexelsBottomUp(void* destination);
  void Upload(const void* data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
              int32_t layer) override;
  void CopyFromRenderTarget(qenRHIRenderTarget* target, int32_t attachment, int32_t x, int32_t y) override;

  // The render-target view of (mip, slice): number mip + slice x mips.
  ID3D11RenderTargetView* GetRenderTargetView(int32_t mip, int32_t slice) const;
  uint32_t RenderTargetViewCount() const { return m_pRenderTargetViews.Length(); }

  ID3D11Texture2D* m_pResource = nullptr;
  ID3D11ShaderResourceView* m_pView = nullptr;
  qenArray<ID3D11RenderTargetView*> m_pRenderTargetViews;
  uint32_t m_rowSize = 0;
};

// A CPU-readable copy of mip 0 of slice 0 (resolved first when multisampled); the
// texture itself, with a reference added, when it is a staging texture already.
ID3D11Texture2D* D3D11CreateStagingCopy(ID3D11Texture2D* texture);

// ---------------------------------------------------------------------------------------
// Render targets.

class qenRHIRenderTargetD3D11 : public qenRHIRenderTarget {
 public:
  qenRHIRenderTargetD3D11(qenRefResourceList* owner, int32_t width, int32_t height, uint32_t flags,
                          int32_t samples);
  ~qenRHIRenderTargetD3D11() override;
  void AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t flag, int32_t mip,
                          int32_t layer) override;
  void DetachColorTexture(int32_t attachment) override;
  // Copies the attachment into the pixel buffer's texture and flushes; read it later.
  void ReadPixels(int32_t attachment, qenRHIBuffer* pPixelBuffer) override;
  // The attachment's texels, bottom row first.
  void ReadAttachmentTexels(int32_t attachment, void** destination) override;
  void CopyAttachment(qenRHIRenderTarget* source, int32_t sourceAttachment, int32_t destAttachment) override;

  ID3D11DepthStencilView* m_pDepthStencilView = nullptr;
  ID3D11Texture2D* m_pDepthTexture = nullptr;
  qenComPtr<ID3D11RenderTargetView> m_pRenderTargetViews[RHI_MAX_COLORATTACHMENTS];
};

// Copies mip 0 of slice 0 of the texture into destination, top or bottom row first, at
// pixelBytes a pixel (0: the bytes of its Direct3D format); rows past maxBytes are left out.
void D3D11ReadRows(ID3D11Texture2D* texture, void* destination, bool bottomUp, uint32_t pixelBytes,
                   uint64_t maxBytes);

// ---------------------------------------------------------------------------------------
// State.

class qenRHIStateD3D11 : public qenRHIState {
 public:
  ~qenRHIStateD3D11() override;
  void Init() override;
  void Resize() override {}
  void SwapBuffers() override;
  void Clear(uint32_t clearFlags) override;
  void Finish() override {}
  void SetClearColor(float r, float g, float b, float a) override;
  void ResetTextureUnits() override;
  void SetBlend(bool enable) override { m_bBlend = enable; }
  void SetDepthTest(bool enable) override { m_bDepthTest = enable; }
  void SetDepthFunc(int32_t func) override { m_depthFunc = func; }
  void SetBlendFunc(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) override;
  void SetCull(bool enable) override { m_bCull = enable; }
  void SetCullMode(int32_t face) override { m_cullFace = face; }
  void SetPolygonMode(int32_t mode) override { m_polygonMode = mode; }
  void SetDepthMask(int32_t mask) override { m_bDepthMask = mask != 0; }
  void SetColorMask(int32_t mask) override { m_bColorMask = mask != 0; }
  void SetStencilMask(uint32_t mask) override { m_stencilWriteMask = mask; }
  void SetLineWidth(float) override {}
  void SetDepthRange(float zNear, float zFar) override;
  void SetClearDepth(float depth) override { m_clearDepth = depth; }
  void SetTextureUnit(int32_t unit) override;
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void SetScissor(bool enable) override;
  void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void ResetScissorRect() override;
  void SetStencilTest(bool enable) override { m_bStencilTest = enable; }
  void SetClearStencil(int32_t value) override { m_clearStencil = static_cast<uint8_t>(value); }
  void SetMultisample(bool enable) override { m_bMultisample = enable; }
  void BeginFrameTiming() override;
  void EndFrameTiming() override;
  // Index 0 of the stencil arrays holds the back faces, 1 the front faces.
  void SetStencilFuncOp(int32_t backFunc, int32_t frontFunc, int32_t ref, uint32_t mask, int32_t backFail,
                        int32_t backDepthFail, int32_t backPass, int32_t frontFail, int32_t frontDepthFail,
                        int32_t frontPass) override;
  void ResetViewport() override;
  qenRHI1DTexture* Create1DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                   uint32_t attributeFlags, int32_t width) override;
  qenRHI2DTexture* Create2DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                   uint32_t attributeFlags, int32_t width, int32_t height, int32_t samples,
                                   int32_t mips, int32_t layers) override;
  void BindTexture(qenRHITexture* pTexture) override;
  void UnbindTexture(qenRHITexture* pTexture) override;
  qenRHIBuffer* CreateVertexBuffer(const void* data, uint32_t count, uint32_t elementSize, int32_t usage) override;
  qenRHIBuffer* CreateIndexBuffer(const void* data, uint32_t count, uint32_t indexSize, int32_t usage) override;
  qenRHIBuffer* CreatePixelBuffer(const void* data, int32_t width, int32_t height, int32_t pixelFormat) override;
  qenSharedPtr<qenRHIUniformBuffer>& CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out,
                                                         const char* structName, uint32_t size, int32_t usage,
                                                         qenUniformMemberFn_t pGetMemberFunc) override;
  void DrawArrays(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet, int32_t nLayouts, int32_t count,
                  int32_t first) override;
  void DrawElements(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet, int32_t nLayouts,
                    qenRHIBuffer* pIndexBuffer, int32_t count, int32_t first) override;
  void DrawIndexedGeometry(int32_t primitive, qenRHIBuffer* pVertexBuffer, qenRHIBuffer* pIndexBuffer,
                           const rhiVertexAttribute_t* attributes, int32_t numAttributes, int32_t count,
                           int32_t first) override;
  void DrawInstancedIndexedGeometry(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet,
                                    int32_t nLayouts, qenRHIBuffer* pIndexBuffer, int32_t instances, int32_t count,
                                    int32_t first, int32_t firstInstance) override;
  qenRHIRenderTarget* CreateRenderTarget(int32_t width, int32_t height, uint32_t flags, int32_t samples) override;
  void BindRenderTarget(qenRHIRenderTarget* target, uint32_t attachmentMask) override;
  void UnbindRenderTarget() override;
  void Flush() override;
  void BlitFramebuffer(qenRHIRenderTarget*, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t, int32_t) override {}
  void ReadPixels(void** destination) override;
  qenRHIOcclusionQuery* CreateOcclusionQuery() override;
  qenRHITimerQuery* CreateTimerQuery() override;
  const int32_t* GetViewport() override { return m_viewportRect; }

  // Sets the view and sampler of every unit that holds a texture, each only on change.
  void CommitTextures();
  ID3D11SamplerState* GetSamplerState(const qenRHITexture* texture);
  D3D11_SAMPLER_DESC BuildSamplerDesc(int32_t wrap, int32_t filter) const;
  // Binds everything a draw needs; false when it must be skipped (no program, or more
  // streams or attributes than the layout holds).
  bool PrepareDraw(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t streamCount,
                   qenRHIBuffer* indexBuffer);
  bool BindInputLayout(const rhiVertexLayoutSet_t* streams, int32_t streamCount);
  void SetVertexBuffer(uint32_t slot, ID3D11Buffer* buffer, uint32_t stride);
  void SetIndexBuffer(ID3D11Buffer* buffer, uint32_t indexSize);
  // The format and component count of an attribute type (0 and 0, asserted, for others).
  static DXGI_FORMAT AttributeFormat(int32_t type, uint32_t* components = nullptr);
  // Makes the back buffer's render target and binds it.
  void CreateBackBufferRenderTarget();
  // The uniform buffer registered under a name, or null.
  qenRHIUniformBuffer* FindUniformBuffer(const char* name);

  // The descriptors of the recorded state, and their cached state objects.
  D3D11_RASTERIZER_DESC BuildRasterizerDesc() const;
  D3D11_DEPTH_STENCIL_DESC BuildDepthStencilDesc() const;
  D3D11_BLEND_DESC BuildBlendDesc() const;
  ID3D11RasterizerState* GetRasterizerState();
  ID3D11DepthStencilState* GetDepthStencilState();
  ID3D11BlendState* GetBlendState();
  // Binds the three state objects of the recorded state, each only when it changed.
  void CommitStateObjects();
  void SetDepthStencilState(ID3D11DepthStencilState* state, uint32_t reference);
  // Releases the bound objects and empties the state-object caches.
  void ReleaseStateObjects();

  // The value tables.
  static D3D11_COMPARISON_FUNC CompareFunc(int32_t value);
  static D3D11_STENCIL_OP StencilOp(int32_t value);
  static D3D11_BLEND BlendFactor(int32_t value, bool bDestination);

  // Height and width of the bound render target, else of the window.
  int32_t TargetHeight() const;
  int32_t TargetWidth() const;

  float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  uint8_t m_clearStencil = 0;
  float m_depthRange[2] = {0.0f, 1.0f};
  int32_t m_viewportRect[4] = {0, 0, 0, 0};
  D3D11_VIEWPORT m_d3dViewport{};
  int32_t m_scissorRect[4] = {0, 0, 0, 0};

  qenComPtr<ID3D11RasterizerState> m_pBoundRasterizer;
  qenComPtr<ID3D11DepthStencilState> m_pBoundDepthStencil;
  qenComPtr<ID3D11BlendState> m_pBoundBlend;
  qenComPtr<ID3D11SamplerState> m_pBoundSamplers[MAX_TEXTURE_UNITS];
  qenComPtr<ID3D11ShaderResourceView> m_pBoundViews[MAX_TEXTURE_UNITS];
  uint32_t m_boundStencilRef = 0;
  int32_t m_boundTopology = 0;
  qenComPtr<ID3D11InputLayout> m_pBoundInputLayout;
  struct vertexSlot_t {
    ID3D11Buffer* buffer = nullptr;
    uint32_t stride = 0;
    uint32_t offset = 0;
  };
  vertexSlot_t m_vertexSlots[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  vertexSlot_t m_indexSlot;

  qenRefCountPtr<qenRHIRenderTarget> m_pBoundTarget;
  qenRefCountPtr<qenRHIRenderTarget> m_pBackBufferTarget;
  uint32_t m_boundAttachmentFlags = 0;
  uint32_t m_textureIdCounter = 0;
  qenRefCountPtr<qenRHITexture> m_unitTextures[MAX_TEXTURE_UNITS];
  qenTMap<qenSharedPtr<qenRHIUniformBuffer>, qenStr> m_uniformBuffersByName;
  ID3D11Query* m_pDisjointQuery = nullptr;
};

// ---------------------------------------------------------------------------------------
// Shaders.

class qenArchive;

// A constant buffer of one stage: its register is its index in the stage's list.
struct d3d11ConstBuffer_t {
  D3D11_SHADER_BUFFER_DESC desc{};
  int32_t slot = 0;
  qenSharedPtr<qenRHIUniformBuffer> uniformBuffer;  // the engine buffer of that name
  bool bGlobal = false;                             // the "$Globals" buffer
};

// One compiled stage with the records its reflection gave.
class D3D11ShaderProgram {
 public:
  D3D11ShaderProgram() = default;
  ~D3D11ShaderProgram();
  D3D11ShaderProgram(const D3D11ShaderProgram&) = delete;
  D3D11ShaderProgram& operator=(const D3D11ShaderProgram&) = delete;

  // Fills the records from the bytecode's reflection; engine uniform buffers are
  // matched by name, "$Globals" (in any case) gets its buffer and shadow.
  void Reflect();
  // Writes bytes into the "$Globals" shadow at the variable (count 0: its Size; never
  // more than the variable's Size or past the shadow).
  void SetVariable(const char* name, const void* source, uint32_t count);
  // Uploads a changed shadow; false when the stage has no "$Globals" buffer.
  bool UploadGlobals();
  // The program's archive of 13 blocks.
  void Serialize(qenArchive& out) const;
  // Reads a program archive; false when anything in it is inconsistent (nothing
  // outside the given bytes is read).
  bool Deserialize(qenArchive& in);

  // Engine uniform buffers not found at reflection are looked for again at every bind.
  void MatchUniformBuffers();
  const char* Intern(const char* text);

  std::vector<uint8_t> bytecode;
  std::vector<D3D11_SHADER_VARIABLE_DESC> variables;
  std::vector<d3d11ConstBuffer_t> constBuffers;
  std::vector<D3D11_SIGNATURE_PARAMETER_DESC> inputParams;
  std::vector<D3D11_SIGNATURE_PARAMETER_DESC> outputParams;
  int32_t constBufferCount = 0;
  int32_t constBufferBytes = 0;
  int32_t interfaceSlots = 0;
  std::deque<std::string> internedNames;
  ID3D11Buffer* globalsBuffer = nullptr;
  int32_t globalsSlot = 0;
  qenTMap<D3D11_SHADER_VARIABLE_DESC, qenStr> globalsVariables;
  std::vector<uint8_t> globalsShadow;
  bool globalsDirty = false;

 private:
  void CreateGlobals(UINT size);
  bool HasGlobals() const;
};

class qenRHIShaderD3D11 : public qenRHIShader {
 public:
  qenRHIShaderD3D11(qenResourceList* list, const char* name) : qenRHIShader(list, name) {}
  ~qenRHIShaderD3D11() override;
  // True when it was current already.
  bool Bind() override;
  // Drops the shader objects and both programs; the shader stays in the table.
  void Release() override;
  void SetUniformMat4Array(const qenStr& name, const float* data, bool transpose, int32_t count) override;
  void SetUniformMat4(const qenStr& name, const float* data, bool transpose) override;
  void SetUniformVec4(const qenStr& name, const float* data) override;
  void SetUniformVec4Array(const qenStr& name, const float* data, int32_t count) override;
  void SetUniformVec3Array(const qenStr& name, const float* data, int32_t count) override;
  void SetUniformVec2Array(const qenStr& name, const float* data, int32_t count) override;
  void SetUniformVec3(const qenStr& name, const float* data) override;
  void SetUniformVec2(const qenStr& name, const float* data) override;
  void SetUniformFloat(const qenStr& name, float value) override;
  void SetUniformFloatArray(const qenStr& name, const float* data, int32_t count) override;
  void SetUniformIntArray(const qenStr& name, const int32_t* data, int32_t count) override;
  void SetUniformInt(const qenStr& name, int32_t value) override;

  // Uploads and binds each stage's "$Globals" (before every draw).
  void CommitConstants();
  // The Direct3D shader objects of both programs' bytecode.
  void CreateShaderObjects();
  D3D11ShaderProgram* VertexProgram() const { return m_cVertexProgram.get(); }
  D3D11ShaderProgram* FragmentProgram() const { return m_cFragmentProgram.get(); }

  ID3D11VertexShader* m_pVertexShader = nullptr;
  ID3D11PixelShader* m_pPixelShader = nullptr;
  std::unique_ptr<D3D11ShaderProgram> m_cVertexProgram;
  std::unique_ptr<D3D11ShaderProgram> m_cFragmentProgram;

 private:
  void SetBoth(const qenStr& name, const void* data, uint32_t count);
};

class qenRHIShaderManagerD3D11 : public qenRHIShaderManager {
 public:
  static constexpr const char* ARCHIVE_NAME = "progs/dxShaders.bin";

  ~qenRHIShaderManagerD3D11() override;
  void Init() override;
  void Shutdown() override;
  qenRHIShader* LoadShader(const char* name) override;
  void BindDefaultShader() override;
  void ReloadShaders() override;

  // Compiles one stage of "<name>.shader" into program; false (with the reasons printed)
  // when the source is missing or does not compile.
  bool Compile(const char* name, std::unique_ptr<D3D11ShaderProgram>& program, const char* stageDefine,
               const char* profile, const char* stageText);
  void CompileShader(const char* name, qenRHIShaderD3D11& shader);
  void CreateDefaultShader();
  // Reads "progs/dxShaders.bin" from the packages (throws qenException when it cannot).
  void LoadShaderArchive();
  // Builds the shaders of an archive image; throws on any inconsistency.
  void LoadShaderArchiveFrom(const void* data, uint64_t size);
  // The archive of every shader in the table without errors.
  void BuildArchive(qenArchive& root) const;
  // The console command: compile every source, write "<base>/progs/dxShaders.bin".
  void BuildDX11ShaderArchive();

  qenRHIShaderD3D11* m_pCurrentShader = nullptr;
  bool m_bCompileMode = false;
};

// ---------------------------------------------------------------------------------------
// Singletons and the steps later parts of the back end provide.

namespace qenRHID3D11 {

qenRHIContextD3D11& Context();
qenRHIStateD3D11& State();
qenRHIShaderManagerD3D11& Shaders();


}  // namespace qenRHID3D11

// The adapter's factory: makes the three singletons on first use and points the RHI
// globals at them every time.
void qenRHID3D11Factory();
