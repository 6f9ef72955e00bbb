#pragma once
// The render hardware interface (RHI): the abstract classes through which all drawing
// code talks to the graphics API. A back end (engine/rhi/<api>/) implements them and
// registers an adapter (RHIAdapter.h); qenRHI::Initialize picks one and its factory
// points the three globals below at the back end's objects. Nothing outside the back
// ends names a graphics-API type: everything here is plain numbers and our own classes.
//
// Threading: the RHI belongs to the main thread. The game thread reaches it only
// through render commands. Reference counts of the resources are atomic because
// references may be dropped on the game thread; the final release of GPU objects is
// deferred to the main thread by the renderer.
//
// Conventions: viewport and scissor rectangles count y from the bottom edge of the
// target. Texture data for several mips lies mip after mip, each sized by
// qenRHI::GetTextureDataSize.

#include <cstddef>
#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/RefCount.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/rhi/RHIResource.h"

// ---------------------------------------------------------------------------------------
// Numbers shared by every back end.

constexpr int32_t MAX_TEXTURE_UNITS = 4;
constexpr int32_t RHI_MAX_COLORATTACHMENTS = 4;

// Pixel formats: the index into qenRHI::g_pixelFormatInfo.
enum pixelFormat_t : int32_t {
  PF_RGB8 = 0,
  PF_RGBA8 = 1,
  PF_R8 = 2,
  PF_RG8 = 3,
  PF_RGBA16F = 4,
  PF_R16F = 5,
  PF_RG16F = 6,
  PF_RGBA32F = 7,
  PF_R32F = 8,
  PF_RG32F = 9,
  PF_D16 = 10,
  PF_D32F = 11,
  PF_D248 = 12,
  PF_D32F8 = 13,
  PF_DXT1 = 14,
  PF_DXT3 = 15,
  PF_DXT5 = 16,
  PF_NUM_FORMATS = 17
};

struct pixelFormatInfo_t {
  const char* name;
  int32_t blockWidth;
  int32_t blockHeight;
  int32_t bytesPerBlock;
  int32_t components;
  uint8_t bDepth;
  uint8_t bStencil;
  uint8_t bCompressed;
};

// Primitives.
enum : int32_t { RPT_TRIANGLES = 0, RPT_LINES = 1, RPT_TRIANGLE_STRIP = 2 };

// Compare functions of depth and stencil tests; any other value means always.
enum : int32_t {
  RCF_LEQUAL = 0,
  RCF_GEQUAL = 1,
  RCF_EQUAL = 2,
  RCF_NOTEQUAL = 3,
  RCF_GREATER = 4,
  RCF_LESS = 5,
  RCF_ALWAYS = 6,
  RCF_NEVER = 7
};

// Blend factors. As a destination factor, 2 and 3 mean the source colour instead.
enum : int32_t {
  RBF_ZERO = 0,
  RBF_ONE = 1,
  RBF_DST_COLOR = 2,  // source colour as a destination factor
  RBF_ONE_MINUS_DST_COLOR = 3,
  RBF_SRC_ALPHA = 4,
  RBF_ONE_MINUS_SRC_ALPHA = 5,
  RBF_DST_ALPHA = 6,
  RBF_ONE_MINUS_DST_ALPHA = 7
};

// Cull faces and polygon modes.
enum : int32_t { RCULL_FRONT = 1, RCULL_BACK = 2, RCULL_BOTH = 3 };
enum : int32_t { RPM_FILL = 0, RPM_LINE = 1, RPM_POINT = 2 };

// Clear flags.
enum : uint32_t { RCLEAR_COLOR = 1, RCLEAR_DEPTH = 2, RCLEAR_STENCIL = 4 };

// Texture wrap (any other value repeats) and filter (any other value is linear).
enum : int32_t { RTW_REPEAT = 0, RTW_CLAMP_TO_EDGE = 1, RTW_MIRRORED_REPEAT = 3 };
enum : int32_t { RTF_LINEAR = 0, RTF_NEAREST = 2, RTF_NEAREST2 = 3, RTF_ANISOTROPIC = 4 };

// Texture attribute flags. A back-buffer texture is the swap chain's own buffer.
enum : uint32_t { RTA_RENDERTARGET = 1, RTA_BACKBUFFERTARGET = 2 };

// Buffer usage and map modes.
enum : int32_t { RBOU_STATIC = 0, RBOU_DYNAMIC = 1 };
enum : int32_t { RBMM_READ = 0, RBMM_WRITE = 1 };

// Vertex attribute types.
enum : int32_t {
  RVA_FLOAT1 = 1,
  RVA_FLOAT2 = 2,
  RVA_FLOAT3 = 3,
  RVA_FLOAT4 = 4,
  RVA_UBYTE4 = 5,
  RVA_UBYTE4_NORM = 6,
  RVA_SHORT2 = 7,
  RVA_SHORT4 = 8,
  RVA_USHORT2 = 9,
  RVA_USHORT2_B = 10,
  RVA_SHORT2_NORM = 11,
  RVA_USHORT2_NORM = 12,
  RVA_UINT1 = 13,
  RVA_INT1 = 14
};

// One attribute of a vertex layout.
struct rhiVertexAttribute_t {
  int32_t location;
  int32_t type;    // RVA_*
  int32_t offset;  // bytes into the vertex
  int32_t reserved0;
  int32_t reserved1;
  int32_t divisor;  // 0: per vertex; n: per n instances
};
static_assert(sizeof(rhiVertexAttribute_t) == 24, "vertex attributes are 24 bytes");

class qenRHIBuffer;

// An attribute array and the vertex buffer that feeds it.
struct rhiVertexLayoutSet_t {
  const rhiVertexAttribute_t* pLayoutInfo;
  qenRHIBuffer** ppVertexBuffer;
  int32_t numAttributes;
};

// One member of a uniform block, in the block's order.
struct uniformMember_t {
  qenStr name;
  int32_t type = 0;       // 3 float, 1 integer
  int32_t alignment = 0;  // base alignment in bytes
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t count = 0;  // array count
};
using qenUniformMemberFn_t = void (*)(qenArray<uniformMember_t>& members);

// Video memory byte counts.
struct rhiVideoMemoryInfo_t {
  uint64_t dedicated = 0;
  uint64_t total = 0;
  uint64_t available = 0;
};

// ---------------------------------------------------------------------------------------
// Resources.

class qenRHI1DTexture;
class qenRHI2DTexture;
class qenRHI3DTexture;
class qenRHICubeMapTexture;
class qenRHIRenderTarget;

class qenRHIBuffer : public qenRefResource {
 public:
  qenRHIBuffer(qenRefResourceList* owner, int32_t usage, uint32_t size, uint32_t elementSize)
      : qenRefResource(owner), m_usageType(usage), m_size(size), m_elementSize(elementSize) {}

  // The byte range at offset, for reading or writing; a static buffer is never mapped.
  // With discard the range (the whole buffer when length is 0) is zeroed first.
  virtual void* Map(int32_t mapMode, bool discard, uint32_t length, uint32_t offset);
  virtual void Unmap() {}

  int32_t GetUsageType() const { return m_usageType; }
  uint32_t GetSize() const { return m_size; }
  uint32_t GetElementSize() const { return m_elementSize; }
  bool IsMapped() const { return m_bMapped; }
  // False once the back end has dropped the storage.
  virtual bool IsAllocated() const { return true; }

 protected:
  int32_t m_usageType = RBOU_STATIC;
  uint32_t m_size = 0;         // bytes
  uint32_t m_elementSize = 0;  // vertex size, or 2 or 4 for indices
  bool m_bMapped = false;
};

// Drops the holder's reference to a buffer and forgets it; a null buffer is left alone.
inline void ReleaseBuffer(qenRHIBuffer*& buffer) {
  if (buffer != nullptr) {
    buffer->Release();
    buffer = nullptr;
  }
}

// A uniform block on the GPU. Held through shared pointers.
class qenRHIUniformBuffer {
 public:
  qenRHIUniformBuffer(const char* structName, uint32_t size, qenUniformMemberFn_t pGetMemberFunc);
  virtual ~qenRHIUniformBuffer() = default;
  qenRHIUniformBuffer(const qenRHIUniformBuffer&) = delete;
  qenRHIUniformBuffer& operator=(const qenRHIUniformBuffer&) = delete;

  // The whole block for writing.
  virtual void* Map();
  virtual void Unmap() {}
  // Copies length bytes (0: the whole size) into the block at offset.
  virtual void Update(const void* /*source*/, uint32_t /*offset*/, uint32_t /*length*/) {}
  virtual void* GetShadowCopy() { return nullptr; }

  const qenStr& GetStructName() const { return m_szStructName; }
  uint32_t GetSize() const { return m_size; }
  const qenArray<uniformMember_t>& GetMembers() const { return m_members; }

  qenRefCountPtr<qenRHIBuffer> m_pBuffer;
  qenStr m_szStructName;
  uint32_t m_size = 0;
  qenArray<uniformMember_t> m_members;
};

class qenRHITexture : public qenRefResource {
 public:
  explicit qenRHITexture(qenRefResourceList* owner) : qenRefResource(owner) {}

  virtual qenRHI1DTexture* Get1DTexture() { return nullptr; }
  virtual const qenRHI1DTexture* Get1DTextureConst() const { return nullptr; }
  virtual qenRHI2DTexture* Get2DTexture() { return nullptr; }
  virtual const qenRHI2DTexture* Get2DTextureConst() const { return nullptr; }
  virtual qenRHI3DTexture* Get3DTexture() { return nullptr; }
  virtual const qenRHI3DTexture* Get3DTextureConst() const { return nullptr; }
  virtual qenRHICubeMapTexture* GetCubeMapTexture() { return nullptr; }
  virtual const qenRHICubeMapTexture* GetCubeMapTextureConst() const { return nullptr; }
  // Stores and applies the sampler modes.
  virtual void SetSampler(int32_t wrap, int32_t filter) {
    m_wrapMode = wrap;
    m_filterMode = filter;
  }
  // Copies mip level 0 of a single-sample texture into *destination, which the caller
  // sized with qenRHI::GetTextureDataSize. The base reads nothing and stores null.
  virtual void ReadTexels(void** destination);

  int32_t GetWrapMode() const { return m_wrapMode; }
  int32_t GetFilterMode() const { return m_filterMode; }
  int32_t GetPixelFormat() const { return m_pixelFormat; }
  uint32_t GetNativeHandle() const { return m_nativeHandle; }
  uint32_t GetAttributeFlags() const { return m_attributeFlags; }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  int32_t Samples() const { return m_samples; }
  int32_t Mips() const { return m_mips; }
  int32_t Layers() const { return m_layers; }

 protected:
  int32_t m_wrapMode = 0;
  int32_t m_filterMode = 0;
  int32_t m_pixelFormat = 0;
  uint32_t m_nativeHandle = 0;
  uint32_t m_attributeFlags = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_samples = 1;
  int32_t m_mips = 1;
  int32_t m_layers = 1;
};

class qenRHI1DTexture : public qenRHITexture {
 public:
  using qenRHITexture::qenRHITexture;
  qenRHI1DTexture* Get1DTexture() override { return this; }
  const qenRHI1DTexture* Get1DTextureConst() const override { return this; }
  // Replaces texels [x, x + width) of one mip level.
  virtual void Upload(const void* /*data*/, int32_t /*x*/, int32_t /*width*/, int32_t /*mip*/) {}
};

class qenRHI2DTexture : public qenRHITexture {
 public:
  using qenRHITexture::qenRHITexture;
  qenRHI2DTexture* Get2DTexture() override { return this; }
  const qenRHI2DTexture* Get2DTextureConst() const override { return this; }
  // Replaces a rectangle of one mip level (of one layer of an array texture) of a
  // single-sample texture.
  virtual void Upload(const void* /*data*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/,
                      int32_t /*mip*/, int32_t /*layer*/) {}
  // Copies the texture-sized rectangle at (x, y) of a colour attachment of target (null:
  // the back buffer), or of its depth attachment for a depth format, into mip level 0.
  virtual void CopyFromRenderTarget(qenRHIRenderTarget* /*target*/, int32_t /*attachment*/, int32_t /*x*/,
                                    int32_t /*y*/) {}
};

class qenRHI3DTexture : public qenRHITexture {
 public:
  using qenRHITexture::qenRHITexture;
  qenRHI3DTexture* Get3DTexture() override { return this; }
  const qenRHI3DTexture* Get3DTextureConst() const override { return this; }
  int32_t Depth() const { return m_depth; }

 protected:
  int32_t m_depth = 1;
};

class qenRHICubeMapTexture : public qenRHITexture {
 public:
  using qenRHITexture::qenRHITexture;
  qenRHICubeMapTexture* GetCubeMapTexture() override { return this; }
  const qenRHICubeMapTexture* GetCubeMapTextureConst() const override { return this; }
};

class qenRHIRenderTarget : public qenRefResource {
 public:
  explicit qenRHIRenderTarget(qenRefResourceList* owner) : qenRefResource(owner) {}

  // Keeps a counted reference to a 2D texture in the attachment slot; renders into the
  // given mip level and layer. The flag's meaning belongs to the back end.
  virtual void AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t flag, int32_t mip,
                                  int32_t layer);
  virtual void DetachColorTexture(int32_t attachment);
  // Copies the attachment into a buffer made by CreatePixelBuffer.
  virtual void ReadPixels(int32_t /*attachment*/, qenRHIBuffer* /*pPixelBuffer*/) {}
  // Copies the attachment's texels into *destination, bottom row first.
  virtual void ReadAttachmentTexels(int32_t /*attachment*/, void** /*destination*/) {}
  // When both attachments exist: the destination texture's CopyFromRenderTarget.
  virtual void CopyAttachment(qenRHIRenderTarget* source, int32_t sourceAttachment, int32_t destAttachment);

  // Null for an index outside the attachments.
  qenRHITexture* GetColorAttachment(int32_t index) const;
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  int32_t Samples() const { return m_samples; }
  uint8_t GetClearFlags() const { return m_clearFlags; }

 protected:
  static bool CheckAttachmentIndex(int32_t attachment);

  uint8_t m_state = 0;
  uint8_t m_clearFlags = 0;  // used by BindAndClearRenderTarget
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_samples = 1;

 public:
  qenRefCountPtr<qenRHITexture> m_pColorAttachments[RHI_MAX_COLORATTACHMENTS];
};

class qenRHIOcclusionQuery : public qenRefResource {
 public:
  explicit qenRHIOcclusionQuery(qenRefResourceList* owner) : qenRefResource(owner) {}
  virtual void BeginQuery() {}
  virtual void EndQuery() {}
  // True when the result is available; with wait, blocks until it is.
  virtual bool GetResult(uint64_t& /*samples*/, bool /*wait*/) { return false; }
  virtual bool IsSupported() { return false; }
  virtual void Reset() {}
};

class qenRHITimerQuery : public qenRefResource {
 public:
  explicit qenRHITimerQuery(qenRefResourceList* owner) : qenRefResource(owner) {}
  virtual void BeginQuery() {}
  virtual void EndQuery() {}
  virtual double GetElapsedMS() { return 0.0; }
  virtual bool IsPending() { return false; }
};

// A compiled program; uniforms are addressed by name and a name the program does not
// have is ignored.
class qenRHIShader : public qenResource {
 public:
  qenRHIShader(qenResourceList* list, const char* name) : qenResource(list, name) {}

  // True when the program was already current.
  virtual bool Bind() { return false; }
  virtual void Release() {}
  virtual void SetUniformMat4Array(const qenStr& /*name*/, const float* /*data*/, bool /*transpose*/,
                                   int32_t /*count*/) {}
  virtual void SetUniformMat4(const qenStr& /*name*/, const float* /*data*/, bool /*transpose*/) {}
  virtual void SetUniformVec4(const qenStr& /*name*/, const float* /*data*/) {}
  virtual void SetUniformVec4Array(const qenStr& /*name*/, const float* /*data*/, int32_t /*count*/) {}
  virtual void SetUniformVec3Array(const qenStr& /*name*/, const float* /*data*/, int32_t /*count*/) {}
  virtual void SetUniformVec2Array(const qenStr& /*name*/, const float* /*data*/, int32_t /*count*/) {}
  virtual void SetUniformVec3(const qenStr& /*name*/, const float* /*data*/) {}
  virtual void SetUniformVec2(const qenStr& /*name*/, const float* /*data*/) {}
  virtual void SetUniformFloat(const qenStr& /*name*/, float /*value*/) {}
  virtual void SetUniformFloatArray(const qenStr& /*name*/, const float* /*data*/, int32_t /*count*/) {}
  virtual void SetUniformIntArray(const qenStr& /*name*/, const int32_t* /*data*/, int32_t /*count*/) {}
  virtual void SetUniformInt(const qenStr& /*name*/, int32_t /*value*/) {}

  bool HasFailed() const { return m_bFailed; }

  bool m_bFailed = false;  // drawing binds the default shader instead
  qenStr m_szSourceA;      // for the back ends' own use
  qenStr m_szSourceB;
};

// ---------------------------------------------------------------------------------------
// The services.

class qenRHIContext {
 public:
  virtual ~qenRHIContext() = default;

  // Creates the device for the current window and fills the vendor, renderer and
  // version texts; throws qenException on failure; sets initialised last.
  virtual void Init() = 0;
  virtual void Shutdown() = 0;
  // The platform destroyed the window's graphics context: the objects made in it went with
  // it, and none may be deleted through a later context. Init of a new context ends this.
  virtual void OnContextDestroyed() {}
  virtual bool SupportsOcclusionQueries() { return false; }
  virtual bool SupportsBlitFramebuffer() { return false; }
  virtual bool SupportsAnisotropicFiltering() { return false; }
  virtual bool SupportsUniformBuffers() { return false; }
  virtual bool SupportsBaseInstance() { return false; }
  // True: texture row 0 is the bottom row.
  virtual bool IsTextureOriginLowerLeft() { return false; }
  virtual bool IsVendorATI() { return false; }
  virtual bool IsVendorNVIDIA() { return false; }
  virtual bool IsVendorIntel() { return false; }
  virtual void SetWindowedMode(bool /*windowed*/) {}
  virtual bool IsMesa() { return false; }
  virtual bool IsNouveauOrVMware() { return false; }
  virtual uint64_t GetVideoMemoryInfo(rhiVideoMemoryInfo_t& out) {
    out = rhiVideoMemoryInfo_t{};
    return 0;
  }

  // Without a user configuration, runs the GPU preset file for the vendor: the
  // OpenGL back end calls it at the end of its Init.
  void ExecDefaultGPUConfig();

  bool IsInitialised() const { return m_bInitialised; }

  int32_t m_maxLimitA = 0;  // OpenGL: texture units
  int32_t m_maxLimitB = 0;  // OpenGL: colour attachments
  float m_maxAnisotropy = 0.0f;
  bool m_bInitialised = false;
  qenStr m_szVendor;
  qenStr m_szRenderer;
  qenStr m_szVersion;
};

class qenRHIState {
 public:
  struct textureUnit_t {
    uint32_t nativeHandle = 0;
    qenRHITexture* pTexture = nullptr;
  };

  virtual ~qenRHIState() = default;

  virtual void Init() = 0;
  virtual void Resize() {}
  // Presents the frame and adds 1 to the frame counter.
  virtual void SwapBuffers() = 0;
  // Whole target, whatever the scissor rectangle.
  virtual void Clear(uint32_t clearFlags) = 0;
  virtual void Finish() = 0;
  virtual void SetClearColor(float r, float g, float b, float a) = 0;
  virtual void ResetTextureUnits() = 0;
  virtual void SetBlend(bool enable) = 0;
  virtual void SetDepthTest(bool enable) = 0;
  virtual void SetDepthFunc(int32_t func) = 0;
  virtual void SetBlendFunc(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) = 0;
  virtual void SetCull(bool enable) = 0;
  virtual void SetCullMode(int32_t face) = 0;
  virtual void SetPolygonMode(int32_t mode) = 0;
  // 1 writes depth; any other value does not.
  virtual void SetDepthMask(int32_t mask) = 0;
  // 1 writes all four channels; any other value none.
  virtual void SetColorMask(int32_t mask) = 0;
  virtual void SetStencilMask(uint32_t mask) = 0;
  virtual void SetLineWidth(float width) = 0;
  virtual void SetDepthRange(float zNear, float zFar) = 0;
  virtual void SetClearDepth(float depth) = 0;
  // Units of MAX_TEXTURE_UNITS or more are ignored.
  virtual void SetTextureUnit(int32_t unit) = 0;
  virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SetScissor(bool enable) = 0;
  // Ignored while the scissor test is off.
  virtual void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void ResetScissorRect() = 0;
  virtual void SetStencilTest(bool enable) = 0;
  virtual void SetClearStencil(int32_t value) = 0;
  virtual void SetMultisample(bool enable) = 0;
  virtual void BeginFrameTiming() {}
  virtual void EndFrameTiming() {}
  virtual void OnWindowMinimized() {}
  virtual void OnWindowRestored() {}
  virtual void SetStencilFuncOp(int32_t funcA, int32_t funcB, int32_t ref, uint32_t mask, int32_t failA,
                                int32_t depthFailA, int32_t passA, int32_t failB, int32_t depthFailB,
                                int32_t passB) = 0;
  virtual void ResetViewport() = 0;
  virtual qenRHI1DTexture* Create1DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                           uint32_t attributeFlags, int32_t width) = 0;
  // Samples, mips and layers below 1 count as 1; data may be null (storage only).
  virtual qenRHI2DTexture* Create2DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                           uint32_t attributeFlags, int32_t width, int32_t height,
                                           int32_t samples, int32_t mips, int32_t layers) = 0;
  virtual qenRHI3DTexture* Create3DTexture(const void* /*data*/, int32_t /*wrap*/, int32_t /*filter*/,
                                           int32_t /*pixelFormat*/, uint32_t /*ignored*/, int32_t /*width*/,
                                           int32_t /*height*/, int32_t /*depth*/) {
    return nullptr;
  }
  // faceData: six face pointers (+x, -x, +y, -y, +z, -z), any may be null.
  virtual qenRHICubeMapTexture* CreateCubeMapTexture(const void* const* /*faceData*/, int32_t /*wrap*/,
                                                     int32_t /*filter*/, int32_t /*pixelFormat*/,
                                                     uint32_t /*ignored*/, int32_t /*width*/, int32_t /*height*/) {
    return nullptr;
  }
  virtual void BindTexture(qenRHITexture* pTexture) = 0;
  virtual void UnbindTexture(qenRHITexture* pTexture) = 0;
  virtual qenRHIBuffer* CreateVertexBuffer(const void* data, uint32_t count, uint32_t elementSize,
                                           int32_t usage) = 0;
  virtual qenRHIBuffer* CreateIndexBuffer(const void* data, uint32_t count, uint32_t indexSize, int32_t usage) = 0;
  // A read-back buffer of width x height pixels (blocks) of the format.
  virtual qenRHIBuffer* CreatePixelBuffer(const void* data, int32_t width, int32_t height, int32_t pixelFormat) = 0;
  virtual qenSharedPtr<qenRHIUniformBuffer>& CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out,
                                                                 const char* structName, uint32_t size,
                                                                 int32_t usage,
                                                                 qenUniformMemberFn_t pGetMemberFunc) = 0;
  virtual void DrawArrays(int32_t /*primitive*/, const rhiVertexLayoutSet_t* /*pVertexLayoutSet*/,
                          int32_t /*nLayouts*/, int32_t /*count*/, int32_t /*first*/) {}
  // Index count 0 draws the whole index buffer.
  virtual void DrawElements(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet, int32_t nLayouts,
                            qenRHIBuffer* pIndexBuffer, int32_t count, int32_t first);
  // First index counts indices, not bytes; index count 0 draws the whole index buffer.
  virtual void DrawIndexedGeometry(int32_t primitive, qenRHIBuffer* pVertexBuffer, qenRHIBuffer* pIndexBuffer,
                                   const rhiVertexAttribute_t* attributes, int32_t numAttributes, int32_t count,
                                   int32_t first) = 0;
  virtual void DrawInstancedIndexedGeometry(int32_t /*primitive*/, const rhiVertexLayoutSet_t* /*pVertexLayoutSet*/,
                                            int32_t /*nLayouts*/, qenRHIBuffer* /*pIndexBuffer*/,
                                            int32_t /*instances*/, int32_t /*count*/, int32_t /*first*/,
                                            int32_t /*firstInstance*/) {}
  virtual qenRHIRenderTarget* CreateRenderTarget(int32_t width, int32_t height, uint32_t clearFlags,
                                                 int32_t samples) = 0;
  // Bit i of attachmentMask enables colour attachment i.
  virtual void BindRenderTarget(qenRHIRenderTarget* target, uint32_t attachmentMask) = 0;
  virtual void BindAndClearRenderTarget(qenRHIRenderTarget* target, float r, float g, float b, float a,
                                        uint32_t attachmentMask);
  virtual void UnbindRenderTarget() = 0;
  virtual void Flush() {}
  virtual void BlitFramebuffer(qenRHIRenderTarget* target, int32_t attachment, uint32_t clearFlags, int32_t srcX0,
                               int32_t srcY0, int32_t dstX0, int32_t dstY0, int32_t srcX1, int32_t srcY1,
                               int32_t dstX1, int32_t dstY1) = 0;
  // Copies the current viewport of the back buffer as RGBA8 rows into *destination.
  virtual void ReadPixels(void** destination) = 0;
  virtual qenRHIOcclusionQuery* CreateOcclusionQuery() = 0;
  virtual qenRHITimerQuery* CreateTimerQuery() { return nullptr; }
  // {x, y, width, height} as last set.
  virtual const int32_t* GetViewport() = 0;

  uint64_t GetFrameCount() const { return m_frameCount; }
  int32_t GetCurrentUnit() const { return m_currentUnit; }

  // Stores both faces' stencil function and operations with the shared reference and
  // mask; false when every value was already cached.
  bool StoreStencilFuncOp(int32_t funcA, int32_t funcB, int32_t ref, uint32_t mask, int32_t failA,
                          int32_t depthFailA, int32_t passA, int32_t failB, int32_t depthFailB, int32_t passB);

  // Cached render states; back ends skip an API call when the value is unchanged.
  bool m_bBlend = false;
  int32_t m_blendSrcColor = RBF_ONE;
  int32_t m_blendDstColor = RBF_ZERO;
  int32_t m_blendSrcAlpha = RBF_ONE;
  int32_t m_blendDstAlpha = RBF_ZERO;
  bool m_bDepthTest = false;
  float m_clearDepth = 1.0f;
  int32_t m_depthFunc = RCF_LEQUAL;
  int32_t m_polygonMode = RPM_FILL;
  bool m_bDepthMask = true;
  bool m_bStencilTest = false;
  uint32_t m_stencilWriteMask = 0xffffffffu;
  int32_t m_stencilFunc[2] = {RCF_ALWAYS, RCF_ALWAYS};
  int32_t m_stencilRef = 0;
  uint32_t m_stencilMask = 0xffffffffu;
  int32_t m_stencilOps[2][3] = {{0, 0, 0}, {0, 0, 0}};  // fail, depth-fail, pass per face
  textureUnit_t m_textureUnits[MAX_TEXTURE_UNITS];
  int32_t m_currentUnit = 0;
  bool m_bCull = false;
  bool m_bScissor = false;
  bool m_bMultisample = false;
  bool m_bColorMask = true;
  int32_t m_cullFace = RCULL_BACK;

  // Live resources; each links itself in at construction.
  qenRefResourceList m_textures;
  qenRefResourceList m_occlusionQueries;
  qenRefResourceList m_timerQueries;
  qenRefResourceList m_renderTargets;
  qenRefResourceList m_vertexBuffers;
  qenRefResourceList m_indexBuffers;
  qenRefResourceList m_pixelBuffers;
  qenRefResourceList m_uniformBuffers;

  uint64_t m_frameCount = 0;  // incremented by every SwapBuffers
};

class qenRHIShaderManager {
 public:
  static constexpr uint32_t NUM_BUCKETS = 2048;

  virtual ~qenRHIShaderManager() = default;

  // Loads or compiles the programs and creates m_pDefaultShader ("_default").
  virtual void Init() = 0;
  virtual void Shutdown() = 0;
  // The program of this exact name, else a new one compiled now; never null (one that
  // fails to build has its failed flag set).
  virtual qenRHIShader* LoadShader(const char* name) = 0;
  virtual void BindDefaultShader() = 0;
  virtual void ReloadShaders() {}

  // The bucket of a name: h = (h * 63 + c) mod 65536 over its bytes, then h & 2047.
  static uint32_t BucketOf(const char* name);
  qenResourceList& Bucket(const char* name) { return m_buckets[BucketOf(name)]; }
  // The program of this exact name, or null.
  qenRHIShader* FindShader(const char* name);

  qenResourceList m_buckets[NUM_BUCKETS];
  qenRHIShader* m_pDefaultShader = nullptr;
};

// ---------------------------------------------------------------------------------------
// Globals and free operations.

namespace qenRHI {

// Null until an adapter's factory has run; then the chosen back end's objects.
extern qenRHIContext* cCtx;
extern qenRHIState* cState;
extern qenRHIShaderManager* cShaders;

extern const pixelFormatInfo_t g_pixelFormatInfo[PF_NUM_FORMATS];

inline bool IsValidPixelFormat(int32_t pixelFormat) { return pixelFormat >= 0 && pixelFormat < PF_NUM_FORMATS; }

// Bytes of one mip level (see the rule in RHI.cpp); 0 for a format outside the table.
uint32_t GetTextureDataSize(int32_t width, int32_t height, int32_t depth, int32_t pixelFormat, int32_t mip);

// True when the context exists and has finished its Init: GPU objects may be made now.
inline bool IsInitialised() { return cCtx != nullptr && cCtx->m_bInitialised; }

// Chooses and starts the back end named by r_rhirenderfamily, falling back through the
// other registered adapters (RHIAdapter.h). Main thread.
void Initialize();

// The shader manager's Shutdown, then the context's (video restart, engine shutdown);
// nothing before a back end was chosen.
void Shutdown();

// Tells the back end that the platform destroyed its graphics context (the window went,
// a video restart); nothing before a back end was chosen.
void ContextDestroyed();

// The state's SwapBuffers; nothing before a back end was chosen.
void SwapBuffers();

// The anisotropy of filter mode 4: the context's limit capped by r_rhimaxanisotropic,
// and at least 1.
float GetAnisotropy(float contextLimit);

}  // namespace qenRHI
