/*
 * Holds the parts of the rendering interface that no graphics API needs to supply: the format
 * table, texture size arithmetic, wrappers over the three global objects, and base class bodies.
 * The wrappers test their global for null first, so they may be called before a back end exists.
 * Base methods either check their arguments and do nothing, or do bookkeeping that back ends build
 * on, such as attachment slots, the stencil cache and the shader name buckets. Where a base method
 * has real work to do, it reaches the back end through virtual calls.
 */
#include "engine/rhi/RHI.h"

#include <algorithm>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"

qenCvar cvarRHIMaxOcclusionUnit("r_maxocclusionunit", "0.01", "Determines the threshold to re-issue an occlusion query",
                                CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f, true);

namespace qenRHI {

qenRHIContext* cCtx = nullptr;
qenRHIState* cState = nullptr;
qenRHIShaderManager* cShaders = nullptr;

// D16 counts 4 bytes and D32F8 counts 5: the back ends and the image code size their
// storage from these rows.
const pixelFormatInfo_t g_pixelFormatInfo[PF_NUM_FORMATS] = {
    {"RGB8", 1, 1, 3, 3, 0, 0, 0},    {"RGBA8", 1, 1, 4, 4, 0, 0, 0},   {"R8", 1, 1, 1, 1, 0, 0, 0},
    {"RG8", 1, 1, 2, 2, 0, 0, 0},     {"RGBA16F", 1, 1, 8, 4, 0, 0, 0}, {"R16F", 1, 1, 2, 1, 0, 0, 0},
    {"RG16F", 1, 1, 4, 2, 0, 0, 0},   {"RGBA32F", 1, 1, 16, 4, 0, 0, 0}, {"R32F", 1, 1, 4, 1, 0, 0, 0},
    {"RG32F", 1, 1, 8, 2, 0, 0, 0},   {"D16", 1, 1, 4, 1, 1, 0, 0},     {"D32F", 1, 1, 4, 1, 1, 0, 0},
    {"D248", 1, 1, 4, 2, 1, 1, 0},    {"D32F8", 1, 1, 5, 2, 1, 1, 0},   {"DXT1", 4, 4, 8, 3, 0, 0, 1},
    {"DXT3", 4, 4, 16, 4, 0, 0, 1},   {"DXT5", 4, 4, 16, 4, 0, 0, 1},
};

// Rounds the level up to whole blocks and multiplies by the block size. DXT1 at 10 x 6, mip 0,
// gives 3 columns and 2 rows of 8 bytes, 48 in all. At mip 2 the sides shrink to 2 and 1, are
// raised to one 4 x 4 block, and the result is 8.
uint32_t GetTextureDataSize(int32_t width, int32_t height, int32_t depth, int32_t pixelFormat, int32_t mip) {
  QEN_ASSERT(IsValidPixelFormat(pixelFormat));
  if (!IsValidPixelFormat(pixelFormat)) {
    return 0;
  }
  const pixelFormatInfo_t& info = g_pixelFormatInfo[pixelFormat];
  // Shifting a 32-bit value by 32 or more is undefined, so the mip index wraps: mip 32 is sized
  // like mip 0.
  const uint32_t shift = static_cast<uint32_t>(mip) % 32u;
  const uint32_t bw = static_cast<uint32_t>(info.blockWidth);
  const uint32_t bh = static_cast<uint32_t>(info.blockHeight);
  const uint32_t columns = (std::max(static_cast<uint32_t>(width) >> shift, bw) + bw - 1) / bw;
  const uint32_t rows = (std::max(static_cast<uint32_t>(height) >> shift, bh) + bh - 1) / bh;
  // Depth halves with each mip just as width and height do, so a layer count passed here would
  // shrink too.
  const uint32_t slices = std::max(static_cast<uint32_t>(depth) >> shift, 1u);
  return columns * rows * slices * static_cast<uint32_t>(info.bytesPerBlock);
}

void Shutdown() {
  if (cShaders != nullptr) {
    cShaders->Shutdown();
  }
  if (cCtx != nullptr) {
    cCtx->Shutdown();
  }
}

void ContextDestroyed() {
  if (cCtx != nullptr) {
    cCtx->OnContextDestroyed();
  }
}

void SwapBuffers() {
  if (cState != nullptr) {
    cState->SwapBuffers();
  }
}

float GetAnisotropy(float contextLimit) {
  const float wanted = static_cast<float>(cvarRHIMaxAnisotropic.GetInt());
  // The lower bound is applied last, so a context limit of 0 still yields 1. A limit of 16 with a
  // setting of 8 yields 8.
  return std::max(std::min(contextLimit, wanted), 1.0f);
}

}  // namespace qenRHI

// ---------------------------------------------------------------------------------------
// Resource bases.

void* qenRHIBuffer::Map(int32_t /*mapMode*/, bool /*discard*/, uint32_t /*length*/, uint32_t /*offset*/) {
  QEN_ASSERT(m_usageType != RBOU_STATIC);
  return nullptr;
}

qenRHIUniformBuffer::qenRHIUniformBuffer(const char* structName, uint32_t size, qenUniformMemberFn_t pGetMemberFunc)
    : m_szStructName(structName ? structName : ""), m_size(size) {
  // The callback fills the member list once, during construction; without one the list stays
  // empty. The GPU buffer is not created here.
  if (pGetMemberFunc != nullptr) {
    pGetMemberFunc(m_members);
  }
}

void* qenRHIUniformBuffer::Map() {
  QEN_ASSERT(m_pBuffer.Get() != nullptr);
  // The null test is repeated so that this check does not dereference a missing buffer if the
  // first assert lets execution continue.
  QEN_ASSERT(m_pBuffer.Get() == nullptr || m_pBuffer->IsAllocated());
  return nullptr;
}

void qenRHITexture::ReadTexels(void** destination) {
  if (destination != nullptr) {
    *destination = nullptr;
  }
}

// Returns the result as well as asserting it, so callers can leave before indexing the array even
// when the assert does not stop them.
bool qenRHIRenderTarget::CheckAttachmentIndex(int32_t attachment) {
  QEN_ASSERT(attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS);
  return attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS;
}

void qenRHIRenderTarget::AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t /*flag*/,
                                            int32_t /*mip*/, int32_t /*layer*/) {
  if (!CheckAttachmentIndex(attachment)) {
    return;
  }
  QEN_ASSERT(texture && texture->Get2DTexture());
  if (texture == nullptr || texture->Get2DTexture() == nullptr) {
    return;
  }
  m_pColorAttachments[attachment] = texture;
}

void qenRHIRenderTarget::DetachColorTexture(int32_t attachment) {
  if (!CheckAttachmentIndex(attachment)) {
    return;
  }
  m_pColorAttachments[attachment].Release();
}

void qenRHIRenderTarget::CopyAttachment(qenRHIRenderTarget* source, int32_t sourceAttachment,
                                        int32_t destAttachment) {
  QEN_ASSERT(sourceAttachment >= 0 && sourceAttachment < RHI_MAX_COLORATTACHMENTS);
  QEN_ASSERT(destAttachment >= 0 && destAttachment < RHI_MAX_COLORATTACHMENTS);
  if (source == nullptr || sourceAttachment < 0 || sourceAttachment >= RHI_MAX_COLORATTACHMENTS ||
      destAttachment < 0 || destAttachment >= RHI_MAX_COLORATTACHMENTS) {
    return;
  }
  qenRHITexture* from = source->m_pColorAttachments[sourceAttachment].Get();
  qenRHITexture* to = m_pColorAttachments[destAttachment].Get();
  if (from != nullptr && to != nullptr && to->Get2DTexture() != nullptr) {
    // This target is the destination. The copy starts at the source's (0, 0), and the destination
    // texture's size decides how much is taken.
    to->Get2DTexture()->CopyFromRenderTarget(source, sourceAttachment, 0, 0);
  }
}

qenRHITexture* qenRHIRenderTarget::GetColorAttachment(int32_t index) const {
  if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS) {
    return nullptr;
  }
  return m_pColorAttachments[index].Get();
}

// ---------------------------------------------------------------------------------------
// Service bases.

void qenRHIContext::ExecDefaultGPUConfig() {
  qenEngineServices_t& services = qen::EngineServices();
  if (services.configFileExists("qenengine.cfg")) {
    return;
  }
  const char* preset = "gpu_safemode.cfg";
  // The vendor tests are virtual and false by default, so a back end that overrides none of them
  // gets the safe mode preset.
  if (IsVendorNVIDIA() || IsVendorATI()) {
    preset = "gpu_high.cfg";
  } else if (IsVendorIntel()) {
    preset = "gpu_low.cfg";
  }
  services.execConfigFile(preset, 0);
}

void qenRHIState::DrawElements(int32_t /*primitive*/, const rhiVertexLayoutSet_t* /*pVertexLayoutSet*/,
                               int32_t nLayouts, qenRHIBuffer* pIndexBuffer, int32_t /*count*/, int32_t /*first*/) {
  QEN_ASSERT(pIndexBuffer);
  QEN_ASSERT(nLayouts > 0);
}

void qenRHIState::BindAndClearRenderTarget(qenRHIRenderTarget* target, float r, float g, float b, float a,
                                           uint32_t attachmentMask) {
  // Binding comes first because the clear acts on the bound target, and the colour must be set
  // before the clear uses it. A null target has no stored flags, so it is bound but cleared with
  // 0.
  BindRenderTarget(target, attachmentMask);
  SetClearColor(r, g, b, a);
  Clear(target != nullptr ? target->GetClearFlags() : 0u);
}

uint32_t qenRHIShaderManager::BucketOf(const char* name) {
  uint32_t h = 0;
  if (name != nullptr) {
    for (; *name != 0; ++name) {
      // Going through unsigned char keeps bytes above 127 from being sign-extended, which would
      // change the bucket. For "ab", 97 * 63 + 98 = 6209, and masking with 2047 gives bucket 65.
      h = (h * 63u + static_cast<uint32_t>(static_cast<unsigned char>(*name))) % 65536u;
    }
  }
  // The mask works as a modulo only while NUM_BUCKETS is a power of two. A null or empty name
  // lands in bucket 0.
  return h & (NUM_BUCKETS - 1);
}

qenRHIShader* qenRHIShaderManager::FindShader(const char* name) {
  // The cast relies on the bucket lists holding nothing but qenRHIShader objects.
  return static_cast<qenRHIShader*>(FindResourceByName(name, m_buckets[BucketOf(name)]));
}

bool qenRHIState::StoreStencilFuncOp(int32_t funcA, int32_t funcB, int32_t ref, uint32_t mask, int32_t failA,
                                     int32_t depthFailA, int32_t passA, int32_t failB, int32_t depthFailB,
                                     int32_t passB) {
  // The cache starts from the member defaults, so a first call with exactly those values also
  // returns false. A caller that skips its API call on false therefore needs the device to start
  // in that same state.
  if (m_stencilFunc[0] == funcA && m_stencilFunc[1] == funcB && m_stencilRef == ref && m_stencilMask == mask &&
      m_stencilOps[0][0] == failA && m_stencilOps[0][1] == depthFailA && m_stencilOps[0][2] == passA &&
      m_stencilOps[1][0] == failB && m_stencilOps[1][1] == depthFailB && m_stencilOps[1][2] == passB) {
    return false;
  }
  m_stencilFunc[0] = funcA;
  m_stencilFunc[1] = funcB;
  m_stencilRef = ref;
  m_stencilMask = mask;
  m_stencilOps[0][0] = failA;
  m_stencilOps[0][1] = depthFailA;
  m_stencilOps[0][2] = passA;
  m_stencilOps[1][0] = failB;
  m_stencilOps[1][1] = depthFailB;
  m_stencilOps[1][2] = passB;
  return true;
}
