#pragma once
// The render hardware interface on an OpenGL 3.2 core-profile context: the adapter
// "opengl", the context with its capability and vendor answers, the render state with
// a shadow copy that filters redundant changes, shader programs compiled from the
// preprocessed "progs/<name>.shader" sources, textures, buffers, draws, framebuffer
// render targets and queries.
//
// The platform layer creates the context and makes it current on the main thread before
// the adapter's Init runs. Everything here runs on that thread only. Objects are owned
// as the RHI says: resources are counted, the three services are process singletons.
//
// Only files of engine/rhi/opengl (and their tests) include this header.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/opengl/GLApi.h"

extern qenCvar cvarGLUseUniformBuffers;      // gl_useUniformBuffers
extern qenCvar cvarGLUseBindlessTextures;    // gl_useBindlessTextures
extern qenCvar cvarGLForcePipelineSync;      // gl_forcePipelineSync

constexpr int32_t MAX_CLIP_PLANES = 4;
constexpr int32_t GL_MAX_VERTEX_ATTRIBS_USED = 16;

// ---------------------------------------------------------------------------------------
// Context.

class qenRHIContextGL : public qenRHIContext {
 public:
  void Init() override;
  void Shutdown() override {}
  void OnContextDestroyed() override { m_bContextDestroyed = true; }
  // True from the destruction of the context until Init runs on a new one: GL names of
  // the old context are then forgotten, never deleted.
  bool IsContextDestroyed() const { return m_bContextDestroyed; }
  bool SupportsOcclusionQueries() override { return m_bOcclusionQueries; }
  bool SupportsBlitFramebuffer() override { return m_bBlitFramebuffer; }
  bool SupportsAnisotropicFiltering() override { return m_bAnisotropicFiltering; }
  bool SupportsUniformBuffers() override { return m_bUniformBuffers; }
  bool SupportsBaseInstance() override { return m_bBaseInstance; }
  bool IsTextureOriginLowerLeft() override { return true; }
  bool IsVendorATI() override { return VendorIsATI(m_szVendor.c_str()); }
  bool IsVendorNVIDIA() override { return VendorIsNVIDIA(m_szVendor.c_str()); }
  bool IsVendorIntel() override { return VendorIsIntel(m_szVendor.c_str()); }
  bool IsMesa() override { return VendorIsMesa(m_szVendor.c_str()); }
  bool IsNouveauOrVMware() override { return VendorIsNouveauOrVMware(m_szVendor.c_str()); }
  // Fills the three counts; answers the dedicated count.
  uint64_t GetVideoMemoryInfo(rhiVideoMemoryInfo_t& out) override;

  bool SupportsTimerQueries() const { return m_bTimerQueries; }
  bool SupportsBindlessTextures() const { return m_bBindlessTextures; }

  // The vendor answers, on a vendor text.
  static bool VendorIsATI(const char* vendor);
  static bool VendorIsNVIDIA(const char* vendor);
  static bool VendorIsIntel(const char* vendor);
  static bool VendorIsMesa(const char* vendor);
  static bool VendorIsNouveauOrVMware(const char* vendor);
  // "%d.%d" of a version text; false (and 0, 0) when it does not start with two numbers.
  static bool ParseVersion(const char* text, int& major, int& minor);

  // The extension names in the driver's order.
  static void BuildExtensionList(qenArray<qenStr>& out);
  static bool HasExtension(const qenArray<qenStr>& list, const char* name);

  // Capability flags, in the order Init sets them.
  bool m_bContextDestroyed = false;
  bool m_bOcclusionQueries = false;
  bool m_bBlitFramebuffer = false;
  bool m_bAnisotropicFiltering = false;
  bool m_bUniformBuffers = false;
  bool m_bTimerQueries = false;
  bool m_bVertexArrayObjects = false;
  bool m_bNVXMemoryInfo = false;
  bool m_bATIMemoryInfo = false;
  bool m_bBaseInstance = false;
  bool m_bBindlessTextures = false;
  int32_t m_maxTextureSize = 0;
};

// ---------------------------------------------------------------------------------------
// Buffers.

class qenOpenGLBufferBase : public qenRHIBuffer {
 public:
  qenOpenGLBufferBase(qenRefResourceList* owner, uint32_t target, const void* data, uint32_t size,
                      uint32_t elementSize, int32_t usage);
  ~qenOpenGLBufferBase() override;
  // Access 0 reads, 1 writes, 2 both; any other gives null. With orphan and length 0 the
  // storage is replaced first; with orphan and a range, the range is zeroed.
  void* Map(int32_t access, bool orphan, uint32_t length, uint32_t offset) override;
  void Unmap() override;
  bool IsAllocated() const override { return m_name != 0; }

  uint32_t GetName() const { return m_name; }
  uint32_t GetTarget() const { return m_target; }

 protected:
  void BindTarget();
  void UnbindTarget();

  uint32_t m_name = 0;
  uint32_t m_target = 0;
  uint32_t m_usageHint = 0;
};

template <uint32_t TARGET>
class qenOpenGLBuffer : public qenOpenGLBufferBase {
 public:
  qenOpenGLBuffer(qenRefResourceList* owner, const void* data, uint32_t size, uint32_t elementSize, int32_t usage)
      : qenOpenGLBufferBase(owner, TARGET, data, size, elementSize, usage) {}
};

using qenVertexBufferGL = qenOpenGLBuffer<GL_ARRAY_BUFFER>;
using qenIndexBufferGL = qenOpenGLBuffer<GL_ELEMENT_ARRAY_BUFFER>;
using qenPixelBufferGL = qenOpenGLBuffer<GL_PIXEL_PACK_BUFFER>;
using qenUniformStorageGL = qenOpenGLBuffer<GL_UNIFORM_BUFFER>;

class qenRHIUniformBufferGL : public qenRHIUniformBuffer {
 public:
  qenRHIUniformBufferGL(qenRefResourceList* owner, const char* structName, uint32_t size, int32_t usage,
                        qenUniformMemberFn_t pGetMemberFunc);
  void* Map() override;
  void Unmap() override;
  void Update(const void* source, uint32_t offset, uint32_t length) override;
  void* GetShadowCopy() override { return m_emulated.empty() ? nullptr : m_emulated.data(); }

  uint32_t GetStorageName() const;

  std::vector<uint8_t> m_emulated;  // the CPU copy, always kept
  void* m_pMapped = nullptr;
  int32_t m_bindId = -1;  // binding point, assigned when a program using the block binds
};

// ---------------------------------------------------------------------------------------
// Textures.

struct glFormat_t {
  uint32_t internalFormat;
  uint32_t format;
  uint32_t type;
};
// The OpenGL formats of a pixel format; RGBA8 for a value outside the table.
const glFormat_t& GLFormatOf(int32_t pixelFormat);
// Bytes of a w x h region (w and h at least 1) in a pixel format.
uint32_t GLRegionSize(int32_t pixelFormat, int32_t width, int32_t height);

class qenRHI1DTextureGL : public qenRHI1DTexture {
 public:
  qenRHI1DTextureGL(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                    int32_t pixelFormat, uint32_t flags, int32_t width);
  ~qenRHI1DTextureGL() override;
  void SetSampler(int32_t wrap, int32_t filter) override;
  void ReadTexels(void** destination) override;
  void Upload(const void* data, int32_t x, int32_t width, int32_t mip) override;
};

class qenRHI2DTextureGL : public qenRHI2DTexture {
 public:
  qenRHI2DTextureGL(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                    int32_t pixelFormat, uint32_t flags, int32_t width, int32_t height, int32_t samples,
                    int32_t mips, int32_t layers);
  ~qenRHI2DTextureGL() override;
  void SetSampler(int32_t wrap, int32_t filter) override;
  void ReadTexels(void** destination) override;
  void Upload(const void* data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
              int32_t layer) override;
  void CopyFromRenderTarget(qenRHIRenderTarget* target, int32_t attachment, int32_t x, int32_t y) override;
  void UpdateAnisotropy();

  int32_t m_anisotropy = 0;
};

class qenRHI3DTextureGL : public qenRHI3DTexture {
 public:
  qenRHI3DTextureGL(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                    int32_t pixelFormat, int32_t width, int32_t height, int32_t depth);
  ~qenRHI3DTextureGL() override;
  void ReadTexels(void** destination) override;
  // Replaces the box at (x, y, z) of level 0 with tightly packed texels.
  void Upload(const void* data, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth);
};

class qenRHICubeMapTextureGL : public qenRHICubeMapTexture {
 public:
  qenRHICubeMapTextureGL(qenRefResourceList* owner, const void* const* faceData, int32_t filter,
                         int32_t pixelFormat, int32_t width, int32_t height);
  ~qenRHICubeMapTextureGL() override;
  void ReadTexels(void** destination) override;
  // Replaces the whole face in direction (x, y, z), each -1, 0 or 1.
  void Upload(int32_t x, int32_t y, int32_t z, const void* data);
};

// The GL target of a texture of any kind.
uint32_t GLTextureTarget(const qenRHITexture* texture);

// ---------------------------------------------------------------------------------------
// Render targets and queries.

class qenRHIRenderTargetGL : public qenRHIRenderTarget {
 public:
  qenRHIRenderTargetGL(qenRefResourceList* owner, int32_t width, int32_t height, uint32_t flags, int32_t samples);
  ~qenRHIRenderTargetGL() override;
  // flag: the pixel format of a renderbuffer made when texture is null.
  void AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t flag, int32_t mip,
                          int32_t layer) override;
  void DetachColorTexture(int32_t attachment) override;
  void ReadPixels(int32_t attachment, qenRHIBuffer* pPixelBuffer) override;
  void ReadAttachmentTexels(int32_t attachment, void** destination) override;
  // Colour from the source's attachment (the back buffer when source is null).
  void CopyAttachment(qenRHIRenderTarget* source, int32_t sourceAttachment, int32_t destAttachment) override;

  bool IsComplete() const { return m_bComplete; }
  uint32_t GetFramebuffer() const { return m_frameBufferID; }
  uint32_t GetDepthRenderbuffer() const { return m_depthRenderbuffer; }
  uint32_t GetColorRenderbuffer(int32_t index) const { return m_colorRenderbuffers[index]; }
  bool CheckStatus();

 private:
  bool m_bComplete = false;
  uint32_t m_frameBufferID = 0;
  uint32_t m_depthRenderbuffer = 0;
  uint32_t m_colorRenderbuffers[RHI_MAX_COLORATTACHMENTS] = {0, 0, 0, 0};
};

class qenRHIOcclusionQueryGL : public qenRHIOcclusionQuery {
 public:
  explicit qenRHIOcclusionQueryGL(qenRefResourceList* owner);
  ~qenRHIOcclusionQueryGL() override;
  void BeginQuery() override;
  void EndQuery() override;
  // Without wait, never blocks: false while the GPU has no answer yet.
  bool GetResult(uint64_t& samples, bool wait) override;
  bool IsSupported() override;
  void Reset() override;

  uint64_t m_samplesPassed = 0x7FFFFFFF;
  bool m_bResultAvailable = false;
  bool m_bIssued = false;
  uint32_t m_query = 0;
};

class qenRHITimerQueryGL : public qenRHITimerQuery {
 public:
  explicit qenRHITimerQueryGL(qenRefResourceList* owner);
  ~qenRHITimerQueryGL() override;
  void BeginQuery() override;
  void EndQuery() override;
  double GetElapsedMS() override;
  bool IsPending() override;

  bool m_bNotEnded = true;
  uint32_t m_query = 0;
};

// ---------------------------------------------------------------------------------------
// Shaders.

class qenRHIShaderGL : public qenRHIShader {
 public:
  qenRHIShaderGL(qenResourceList* list, const char* name);
  ~qenRHIShaderGL() override;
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

  // The uniform's location, looked up once and cached (-1 when the program lacks it).
  int32_t GetUniformLocation(const char* name);
  // Deletes the GL objects this shader owns (never the default shader's it borrows).
  void DeleteObjects();

  uint32_t GetProgram() const { return m_program; }
  bool UsesClipPlane(int32_t i) const { return m_clipPlaneUsed[i]; }
  bool BorrowsDefault() const { return m_bBorrowsDefault; }
  const qenArray<qenStr>& GetSamplerNames() const { return m_samplerNames; }

  uint32_t m_program = 0;
  uint32_t m_vertexShader = 0;
  uint32_t m_fragmentShader = 0;
  bool m_bBorrowsDefault = false;  // program and stages belong to the default shader
  bool m_clipPlaneReset[MAX_CLIP_PLANES] = {false, false, false, false};
  bool m_clipPlaneUsed[MAX_CLIP_PLANES] = {false, false, false, false};
  std::unordered_map<std::string, int32_t> m_uniformLocations;
  qenArray<qenStr> m_samplerNames{64};
  qenStr m_vertexSource;  // the preprocessed, rewritten texts handed to the compiler
  qenStr m_fragmentSource;
};

class qenRHIShaderManagerGL : public qenRHIShaderManager {
 public:
  ~qenRHIShaderManagerGL() override;
  void Init() override;
  void Shutdown() override;
  qenRHIShader* LoadShader(const char* name) override;
  void BindDefaultShader() override;
  void ReloadShaders() override;

  // The define text of a stage: "SHADER_VERTEX GLSL_VERSION=460 EMULATE_UNIFORM_BUFFERS".
  qenStr BuildDefines(int32_t stage) const;
  // The rewrite of preprocessed text for GLSL; sampler names and clip planes go to shader.
  static qenStr Rewrite(const char* text, qenRHIShaderGL& shader);
  // "%d.%d" of a GLSL version text as major * 100 + minor: '4.60' gives 460.
  static int32_t ParseGLSLVersion(const char* text);
  // Block index of a program's block, through the cache.
  int32_t GetUniformBlockIndex(uint32_t program, const char* blockName);
  // Ties a program's block to a binding point (only on a change).
  void SetUniformBlockBinding(uint32_t program, int32_t blockIndex, int32_t binding);
  // Binds every uniform buffer of the state whose block the program has.
  void BindUniformBlocks(uint32_t program);

  qenRHIShaderGL* GetCurrentShader() const { return m_pCurrentShader; }
  qenRHIShaderGL* GetDefaultShaderGL() const { return static_cast<qenRHIShaderGL*>(m_pDefaultShader); }
  int32_t GetGLSLVersion() const { return m_glslVersion; }

  qenRHIShaderGL* m_pCurrentShader = nullptr;
  uint32_t m_currentProgram = 0;
  int32_t m_glslVersion = 0;
  qenStr m_szGLSLVersion;

 private:
  friend class qenRHIShaderGL;
  void BuildDefaultShader();
  void CompileShader(const char* name, qenRHIShaderGL& shader);
  bool Compile(qenRHIShaderGL& shader, const char* path, int32_t stage);
  void Link(qenRHIShaderGL& shader);
  void PrintLog(const char* label, uint32_t object, bool isProgram);

  std::unordered_map<uint32_t, std::unordered_map<std::string, int32_t>> m_blockIndices;
  std::unordered_map<uint32_t, std::unordered_map<int32_t, int32_t>> m_blockBindings;
};

// ---------------------------------------------------------------------------------------
// State.

struct glVertexAttribRecord_t {
  uintptr_t offset = 0;
  int32_t attribType = 0;
  uint32_t glType = 0;
  int32_t stride = 0;
  uint32_t buffer = 0;
  bool normalized = false;
  int32_t divisor = 0;
};

class qenRHIStateGL : public qenRHIState {
 public:
  void Init() override;
  void Resize() override {}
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
  void SetStencilFuncOp(int32_t backFunc, int32_t frontFunc, int32_t ref, uint32_t mask, int32_t backFail,
                        int32_t backDepthFail, int32_t backPass, int32_t frontFail, int32_t frontDepthFail,
                        int32_t frontPass) override;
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
  void BlitFramebuffer(qenRHIRenderTarget* target, int32_t attachment, uint32_t flags, int32_t srcX0,
                       int32_t srcY0, int32_t dstX0, int32_t dstY0, int32_t srcX1, int32_t srcY1, int32_t dstX1,
                       int32_t dstY1) override;
  void ReadPixels(void** destination) override;
  qenRHIOcclusionQuery* CreateOcclusionQuery() override;
  qenRHITimerQuery* CreateTimerQuery() override;
  const int32_t* GetViewport() override { return m_viewport; }

  // Only the OpenGL state has these.
  void BindDefaultFramebuffer();
  void SetDrawBuffers(qenRHIRenderTarget* target);
  void SetDrawBuffer(int32_t selection);
  void SetReadBuffer(int32_t selection);

  // The value tables.
  static uint32_t CompareFunc(int32_t value);
  static uint32_t BlendFactor(int32_t value, bool bDestination);
  static uint32_t StencilOp(int32_t value);
  static uint32_t CullFace(int32_t value);
  static uint32_t PolygonMode(int32_t value);
  static uint32_t BufferSelection(int32_t value);

  // For the other parts of the back end.
  void DisableVertexAttribArrays();
  void NoteBufferBinding(uint32_t target, uint32_t name);
  void ForgetBuffer(uint32_t name);
  void ForgetTextureUnitsFrom(int32_t firstUnit);
  void ForgetTexture(const qenRHITexture* texture, uint32_t target);
  void ForgetActiveUnitTexture();
  void ForgetRenderTarget(const qenRHIRenderTargetGL* target);
  void SetClipDistance(int32_t plane, bool enable);
  void BindPixelBuffer(qenRHIBuffer* buffer);
  qenArray<qenSharedPtr<qenRHIUniformBuffer>>& UniformBuffers() { return m_uniformBufferList; }
  uint32_t GetCurrentFramebuffer() const { return m_currentFramebuffer; }
  uint32_t GetDefaultFramebuffer() const { return m_defaultFramebuffer; }
  int32_t GetWindowWidth() const { return m_windowSize[0]; }
  int32_t GetWindowHeight() const { return m_windowSize[1]; }
  const int32_t* GetScissorRect() const { return m_scissorRect; }
  bool IsAttribArrayEnabled(int32_t location) const { return m_vertexAttributes[location]; }
  const glVertexAttribRecord_t& GetAttribRecord(int32_t location) const { return m_attribRecords[location]; }
  uint32_t GetBoundArrayBuffer() const { return m_arrayBuffer; }
  uint32_t GetBoundElementBuffer() const { return m_elementBuffer; }

  // Count of OpenGL calls this state made that change state (tests read it to see
  // the filter at work); draws count too.
  uint64_t m_glCalls = 0;

 private:
  void CopyWindowSize();
  void DrawSetup(const rhiVertexLayoutSet_t* sets, int32_t nLayouts, qenRHIBuffer* indexBuffer);
  void SetAttribPointer(int32_t location, int32_t type, uintptr_t offset, int32_t stride, uint32_t buffer,
                        int32_t divisor);
  bool EnsureShader();
  void UploadEmulatedUniforms();
  void WaitForFrameBeforeLast();

  uint32_t m_defaultFramebuffer = 0;
  int32_t m_viewport[4] = {0, 0, 0, 0};
  int32_t m_scissorRect[4] = {0, 0, 0, 0};
  int32_t m_windowSize[2] = {0, 0};
  uint32_t m_currentFramebuffer = 0;
  uint32_t m_renderTargetMask = 0;
  int32_t m_drawBuffer = 0;
  int32_t m_readBuffer = 0;
  bool m_clipDistance[MAX_CLIP_PLANES] = {false, false, false, false};
  uint32_t m_vertexArray = 0;
  // The fences set after the last two presents, by the frame counter's parity.
  GLsync m_frameFences[2] = {nullptr, nullptr};

  bool m_vertexAttributes[GL_MAX_VERTEX_ATTRIBS_USED] = {};
  glVertexAttribRecord_t m_attribRecords[GL_MAX_VERTEX_ATTRIBS_USED];
  uint32_t m_arrayBuffer = 0;
  uint32_t m_elementBuffer = 0;
  qenArray<qenSharedPtr<qenRHIUniformBuffer>> m_uniformBufferList;
};

// ---------------------------------------------------------------------------------------
// The singletons.

namespace qenRHIOpenGL {

qenRHIContextGL& Context();
qenRHIStateGL& State();
qenRHIShaderManagerGL& Shaders();
// The adapter's factory: builds the three on first use and points the RHI globals at them.
void Factory();

}  // namespace qenRHIOpenGL
