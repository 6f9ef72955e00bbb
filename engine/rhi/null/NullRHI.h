#pragma once
// The recording "null" back end: the whole render hardware interface in memory, for
// tests of the renderer and the game without a GPU. It never enters the adapter
// registry, so no fall-back can land on it; a test selects it with
// qenRHI::UseNullAdapterForTests.
//
// What it records: every call that would reach the graphics API, in order, as a name
// and an argument text ("SetBlend" "1", "DrawElements" "0, 2, 6, 0"). State setters
// keep the cached value and record nothing when the value is unchanged, as a real back
// end skips the API call. Resources hold real bytes: buffers map onto their storage,
// textures keep every mip and layer, render targets clear and read back their colour
// attachments, and the back buffer (RGBA8, the window's size or 640 x 480) clears and
// reads back for screenshots. Draws change no pixels.
//
// Threading: main thread only, like every back end.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "engine/rhi/RHI.h"

struct rhiNullCall_t {
  qenStr name;
  qenStr args;
};

class qenRHIContextNull : public qenRHIContext {
 public:
  void Init() override;
  void Shutdown() override;
  bool SupportsOcclusionQueries() override { return true; }
  bool SupportsBlitFramebuffer() override { return true; }
  bool SupportsAnisotropicFiltering() override { return true; }
  bool SupportsUniformBuffers() override { return true; }
  bool SupportsBaseInstance() override { return true; }
  bool IsVendorATI() override { return m_bVendorATI; }
  bool IsVendorNVIDIA() override { return m_bVendorNVIDIA; }
  bool IsVendorIntel() override { return m_bVendorIntel; }
  bool IsTextureOriginLowerLeft() override { return m_bTextureOriginLowerLeft; }

  // Test controls: a non-empty text makes the next Init throw qenException with it.
  qenStr m_szFailInit;
  bool m_bTextureOriginLowerLeft = false;
  bool m_bVendorATI = false;
  bool m_bVendorNVIDIA = false;
  bool m_bVendorIntel = false;
};

class qenRHIBufferNull : public qenRHIBuffer {
 public:
  qenRHIBufferNull(qenRefResourceList* owner, const void* data, uint32_t size, uint32_t elementSize, int32_t usage);
  void* Map(int32_t mapMode, bool discard, uint32_t length, uint32_t offset) override;
  void Unmap() override;

  uint8_t* Bytes() { return m_bytes.Ptr(); }
  const uint8_t* Bytes() const { return m_bytes.Ptr(); }

 private:
  qenArray<uint8_t> m_bytes;
};

class qenRHIUniformBufferNull : public qenRHIUniformBuffer {
 public:
  qenRHIUniformBufferNull(qenRefResourceList* owner, const char* structName, uint32_t size, int32_t usage,
                          qenUniformMemberFn_t pGetMemberFunc);
  void* Map() override;
  void Unmap() override;
  void Update(const void* source, uint32_t offset, uint32_t length) override;
  void* GetShadowCopy() override;
};

// Storage shared by the texture kinds: mips one after the other, each holding every
// layer (or face) in turn.
class qenRHITextureStorageNull {
 public:
  void Allocate(int32_t pixelFormat, int32_t width, int32_t height, int32_t depth, int32_t mips, int32_t layers,
                const void* data);
  // Offset and size of one layer of one mip; false when either is outside the texture.
  bool Locate(int32_t mip, int32_t layer, uint32_t& offset, uint32_t& size) const;

  qenArray<uint8_t> m_bytes;
  int32_t m_pixelFormat = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_depth = 1;
  int32_t m_mips = 1;
  int32_t m_layers = 1;
};

class qenRHI1DTextureNull : public qenRHI1DTexture {
 public:
  qenRHI1DTextureNull(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                      int32_t pixelFormat, uint32_t attributeFlags, int32_t width, uint32_t handle);
  void SetSampler(int32_t wrap, int32_t filter) override;
  void ReadTexels(void** destination) override;
  void Upload(const void* data, int32_t x, int32_t width, int32_t mip) override;

  qenRHITextureStorageNull m_storage;
};

class qenRHI2DTextureNull : public qenRHI2DTexture {
 public:
  qenRHI2DTextureNull(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                      int32_t pixelFormat, uint32_t attributeFlags, int32_t width, int32_t height, int32_t samples,
                      int32_t mips, int32_t layers, uint32_t handle);
  void SetSampler(int32_t wrap, int32_t filter) override;
  void ReadTexels(void** destination) override;
  void Upload(const void* data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
              int32_t layer) override;
  void CopyFromRenderTarget(qenRHIRenderTarget* target, int32_t attachment, int32_t x, int32_t y) override;

  // Fills mip 0 of every layer with one texel value (render-target clears).
  void FillLevel0(const uint8_t* texel, uint32_t texelSize);

  qenRHITextureStorageNull m_storage;
};

class qenRHI3DTextureNull : public qenRHI3DTexture {
 public:
  qenRHI3DTextureNull(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                      int32_t pixelFormat, int32_t width, int32_t height, int32_t depth, uint32_t handle);
  void ReadTexels(void** destination) override;

  qenRHITextureStorageNull m_storage;
};

class qenRHICubeMapTextureNull : public qenRHICubeMapTexture {
 public:
  qenRHICubeMapTextureNull(qenRefResourceList* owner, const void* const* faceData, int32_t wrap, int32_t filter,
                           int32_t pixelFormat, int32_t width, int32_t height, uint32_t handle);
  void ReadTexels(void** destination) override;

  qenRHITextureStorageNull m_storage;  // six layers
};

class qenRHIRenderTargetNull : public qenRHIRenderTarget {
 public:
  qenRHIRenderTargetNull(qenRefResourceList* owner, int32_t width, int32_t height, uint32_t clearFlags,
                         int32_t samples);
  // A target destroyed while bound leaves the back buffer bound.
  ~qenRHIRenderTargetNull() override;
  void AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t flag, int32_t mip,
                          int32_t layer) override;
  void DetachColorTexture(int32_t attachment) override;
  void ReadPixels(int32_t attachment, qenRHIBuffer* pPixelBuffer) override;
  void ReadAttachmentTexels(int32_t attachment, void** destination) override;
};

class qenRHIOcclusionQueryNull : public qenRHIOcclusionQuery {
 public:
  using qenRHIOcclusionQuery::qenRHIOcclusionQuery;
  void BeginQuery() override;
  void EndQuery() override;
  // Available once ended; the count is m_samples.
  bool GetResult(uint64_t& samples, bool wait) override;
  bool IsSupported() override { return true; }
  void Reset() override { m_bEnded = false; }

  uint64_t m_samples = 0;
  bool m_bEnded = false;
};

class qenRHITimerQueryNull : public qenRHITimerQuery {
 public:
  using qenRHITimerQuery::qenRHITimerQuery;
  void BeginQuery() override;
  void EndQuery() override;
};

class qenRHIShaderNull : public qenRHIShader {
 public:
  using qenRHIShader::qenRHIShader;
  ~qenRHIShaderNull() override;
  bool Bind() override;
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
};

class qenRHIStateNull : public qenRHIState {
 public:
  void Init() override;
  void Resize() override;
  void SwapBuffers() override;
  void Clear(uint32_t clearFlags) override;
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
  void SetStencilFuncOp(int32_t funcA, int32_t funcB, int32_t ref, uint32_t mask, int32_t failA, int32_t depthFailA,
                        int32_t passA, int32_t failB, int32_t depthFailB, int32_t passB) override;
  void ResetViewport() override;
  qenRHI1DTexture* Create1DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                   uint32_t attributeFlags, int32_t width) override;
  qenRHI2DTexture* Create2DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                   uint32_t attributeFlags, int32_t width, int32_t height, int32_t samples,
                                   int32_t mips, int32_t layers) override;
  qenRHI3DTexture* Create3DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                   uint32_t ignored, int32_t width, int32_t height, int32_t depth) override;
  qenRHICubeMapTexture* CreateCubeMapTexture(const void* const* faceData, int32_t wrap, int32_t filter,
                                             int32_t pixelFormat, uint32_t ignored, int32_t width,
                                             int32_t height) override;
  void BindTexture(qenRHITexture* pTexture) override;
  void UnbindTexture(qenRHITexture* pTexture) override;
  qenRHIBuffer* CreateVertexBuffer(const void* data, uint32_t count, uint32_t elementSize, int32_t usage) override;
  qenRHIBuffer* CreateIndexBuffer(const void* data, uint32_t count, uint32_t indexSize, int32_t usage) override;
  qenRHIBuffer* CreatePixelBuffer(const void* data, int32_t rows, int32_t columns, int32_t pixelFormat) override;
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
  qenRHIRenderTarget* CreateRenderTarget(int32_t width, int32_t height, uint32_t clearFlags,
                                         int32_t samples) override;
  void BindRenderTarget(qenRHIRenderTarget* target, uint32_t attachmentMask) override;
  void UnbindRenderTarget() override;
  void Flush() override;
  void BlitFramebuffer(qenRHIRenderTarget* target, int32_t attachment, uint32_t clearFlags, int32_t srcX0,
                       int32_t srcY0, int32_t dstX0, int32_t dstY0, int32_t srcX1, int32_t srcY1, int32_t dstX1,
                       int32_t dstY1) override;
  void ReadPixels(void** destination) override;
  qenRHIOcclusionQuery* CreateOcclusionQuery() override;
  qenRHITimerQuery* CreateTimerQuery() override;
  const int32_t* GetViewport() override { return m_viewport; }

  // The back buffer: RGBA8, bottom row first.
  int32_t BackBufferWidth() const { return m_backWidth; }
  int32_t BackBufferHeight() const { return m_backHeight; }
  const qenArray<uint8_t>& BackBuffer() const { return m_backBuffer; }
  void SetBackBufferSize(int32_t width, int32_t height);
  qenRHIRenderTarget* GetBoundRenderTarget() const { return m_pBoundTarget; }
  // A render target that is going away.
  void ForgetRenderTarget(const qenRHIRenderTarget* target);

  float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_lineWidth = 1.0f;
  float m_depthRange[2] = {0.0f, 1.0f};
  int32_t m_clearStencil = 0;
  int32_t m_viewport[4] = {0, 0, 0, 0};
  int32_t m_scissor[4] = {0, 0, 0, 0};

 private:
  int32_t TargetWidth() const;
  int32_t TargetHeight() const;
  uint32_t NextHandle() { return ++m_nextHandle; }

  qenArray<uint8_t> m_backBuffer;
  int32_t m_backWidth = 0;
  int32_t m_backHeight = 0;
  qenRHIRenderTarget* m_pBoundTarget = nullptr;  // not counted: the caller keeps it alive while bound
  uint32_t m_boundMask = 0;
  uint32_t m_nextHandle = 0;
};

class qenRHIShaderManagerNull : public qenRHIShaderManager {
 public:
  void Init() override;
  void Shutdown() override;
  qenRHIShader* LoadShader(const char* name) override;
  void BindDefaultShader() override;
  void ReloadShaders() override;

  // Test control: programs with this name come out with their failed flag set.
  qenStr m_szFailingShader;
};

namespace qenRHINull {

// The log of calls since the last Init of the null state (or ClearCallLog).
const qenArray<rhiNullCall_t>& CallLog();
void ClearCallLog();
// Appends one entry; the resources and services of the null back end use it.
void Record(const char* name, const qenStr& args);
// How many entries have this name.
int32_t CountCalls(const char* name);
// "name(args)" of every entry joined by '\n' (readable test failures).
qenStr DescribeCallLog();

qenRHIContextNull& Context();
qenRHIStateNull& State();
qenRHIShaderManagerNull& Shaders();

}  // namespace qenRHINull

namespace qenRHI {

// Points cCtx, cState and cShaders at the null back end, runs the Init of each and
// empties the call log. Never touches the adapter registry.
void UseNullAdapterForTests();

}  // namespace qenRHI
