// Render targets: render passes and framebuffers made on demand from the bound target and
// shared by content through two caches, the state's bind, clear and read-back operations,
// and the back buffer with its copy into the swap-chain image.

#include <algorithm>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/HashAlgorithm.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// ---------------------------------------------------------------------------------------
// Keys.

renderTargetInfo_s::renderTargetInfo_s() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// Both the hash and the comparison read the whole object as raw bytes, padding included. The
// constructor's memset makes that work: two keys filled with the same values then agree byte for
// byte. Size and clear values are part of the bytes, so passes that differ in these alone are
// separate cache entries.
uint32_t renderTargetInfo_s::Hash() const { return CRC32_Update(this, sizeof(*this), 0); }

bool renderTargetInfo_s::operator==(const renderTargetInfo_s& other) const {
  return std::memcmp(this, &other, sizeof(*this)) == 0;
}

// Zeroing also starts numAttachments at 0, and GetFramebuffer counts up from there as it appends
// views.
frameBufferCacheInfo_s::frameBufferCacheInfo_s() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// Hashed field by field, each CRC seeding the next, and only over the views in use. layers is left
// out because GetFramebuffer sets it to 1 in each key it builds.
uint32_t frameBufferCacheInfo_s::Hash() const {
  uint32_t crc = CRC32_Update(&renderPass, sizeof(renderPass), 0);
  crc = CRC32_Update(&numAttachments, sizeof(numAttachments), crc);
  crc = CRC32_Update(&width, sizeof(width), crc);
  crc = CRC32_Update(&height, sizeof(height), crc);
  // The second bound keeps a wrong count from reading past the nine view slots.
  for (uint32_t i = 0; i < numAttachments && i < 9; i++) {
    crc = CRC32_Update(&views[i], sizeof(views[i]), crc);
  }
  return crc;
}

// Has to look at the same fields as Hash; a field compared here but not hashed is harmless, while
// one hashed but not compared would make equal keys miss each other.
bool frameBufferCacheInfo_s::operator==(const frameBufferCacheInfo_s& other) const {
  if (renderPass != other.renderPass || numAttachments != other.numAttachments || width != other.width ||
      height != other.height) {
    return false;
  }
  // The counts were found equal above, so one bound serves both arrays.
  for (uint32_t i = 0; i < numAttachments && i < 9; i++) {
    if (views[i] != other.views[i]) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Caches.

qenVKRenderPassCache& qenVKRenderPasses() {
  // Release empties the cache but leaves this object in place, so it can be filled again
  // afterwards.
  static qenVKRenderPassCache* s_cache = new qenVKRenderPassCache();  // lives with the process
  return *s_cache;
}

// A linear search. The hash is a cheap first filter and the full comparison decides, since two
// different keys can share a CRC. Null means the caller has to create the pass and insert it.
qenVKRenderPass* qenVKRenderPassCache::Find(const renderTargetInfo_s& key, uint32_t hash) const {
  for (const passEntry_t& entry : m_renderPasses) {
    if (entry.hash == hash && entry.key == key) {
      return entry.pRenderPass;
    }
  }
  return nullptr;
}

// Takes over the pass, which Release later deletes. Duplicates are not looked for: BuildRenderPass
// inserts only after Find has missed with the same key.
void qenVKRenderPassCache::Insert(const renderTargetInfo_s& key, uint32_t hash, qenVKRenderPass* renderPass) {
  m_renderPasses.Append(passEntry_t{key, hash, renderPass});
}

// The key holds the handles of the render pass and the views, not their contents, so an entry is
// valid only while those handles mean the same objects. ForgetView keeps that true for views.
qenVKFramebuffer* qenVKRenderPassCache::FindFramebuffer(const frameBufferCacheInfo_s& key, uint32_t hash) const {
  for (const framebufferEntry_t& entry : m_framebuffers) {
    if (entry.hash == hash && entry.key == key) {
      return entry.pFramebuffer;
    }
  }
  return nullptr;
}

void qenVKRenderPassCache::InsertFramebuffer(const frameBufferCacheInfo_s& key, uint32_t hash,
                                             qenVKFramebuffer* framebuffer) {
  m_framebuffers.Append(framebufferEntry_t{key, hash, framebuffer});
}

// Frees one framebuffer but leaves its array entry alone; the callers remove the entry or clear
// the array. The Vulkan handle goes to the deletion queue instead of being destroyed here, because
// command buffers already recorded may still use it, while the CPU object goes at once.
void qenVKRenderPassCache::DestroyFramebuffer(qenVKFramebuffer* framebuffer, qenVKDeletionQueue* queue) {
  if (queue != nullptr) {
    queue->Enqueue(qenVKDeletionQueue::KIND_FRAMEBUFFER, reinterpret_cast<uint64_t>(framebuffer->cFramebuffer));
  }
  Stat(STAT_FRAME_BUFFERS).Add(-1);
  delete framebuffer;
}

void qenVKRenderPassCache::PurgeFramebuffers(const qenVKFramebuffer* keep, qenVKDeletionQueue* queue) {
  // Walks from the end so that removing entry i does not disturb the indices still to be visited.
  for (uint32_t i = m_framebuffers.Length(); i-- > 0;) {
    qenVKFramebuffer* framebuffer = m_framebuffers[i].pFramebuffer;
    // Kept are the framebuffer the caller is about to use, those never stamped with a command
    // buffer, and those whose stamp IsStale does not yet count as old. The stamp is the use count
    // GetFramebuffer saved, compared with the same command buffer's count now.
    if (framebuffer == keep || framebuffer->pLastCommandBuffer == nullptr ||
        !IsStale(framebuffer->pLastCommandBuffer->UseCount(), framebuffer->lastUseCount)) {
      continue;
    }
    m_framebuffers.RemoveIndex(i);
    DestroyFramebuffer(framebuffer, queue);
  }
}

// Drops the framebuffers built on a view that is going away. Vulkan may give a later view the same
// handle value, and an entry left behind would then match a new key while pointing at the dead
// view. Unlike the purge, this does not ask how recently the framebuffer was used.
void qenVKRenderPassCache::ForgetView(VkImageView view, qenVKDeletionQueue* queue) {
  for (uint32_t i = m_framebuffers.Length(); i-- > 0;) {
    const frameBufferCacheInfo_s& key = m_framebuffers[i].key;
    bool bUses = false;
    for (uint32_t k = 0; k < key.numAttachments && k < 9; k++) {
      bUses = bUses || key.views[k] == view;
    }
    if (bUses) {
      // The pointer is taken out before RemoveIndex, as key refers into the array and must not be
      // read after the removal.
      qenVKFramebuffer* framebuffer = m_framebuffers[i].pFramebuffer;
      m_framebuffers.RemoveIndex(i);
      DestroyFramebuffer(framebuffer, queue);
    }
  }
}

// Framebuffers go first because they refer to the render passes. The entries hold dead pointers
// between the deletes and each Clear, so nothing may search the cache in between.
void qenVKRenderPassCache::Release(qenVKDeletionQueue* queue) {
  for (framebufferEntry_t& entry : m_framebuffers) {
    DestroyFramebuffer(entry.pFramebuffer, queue);
  }
  m_framebuffers.Clear();
  for (passEntry_t& entry : m_renderPasses) {
    if (queue != nullptr) {
      queue->Enqueue(qenVKDeletionQueue::KIND_RENDER_PASS, reinterpret_cast<uint64_t>(entry.pRenderPass->cRenderPass));
    }
    Stat(STAT_RENDER_PASSES).Add(-1);
    delete entry.pRenderPass;
  }
  m_renderPasses.Clear();
}

// ---------------------------------------------------------------------------------------
// Render targets.

qenRHIRenderTargetVK::qenRHIRenderTargetVK(qenRefResourceList* list, int32_t width, int32_t height, uint32_t flags,
                                           int32_t samples)
    : qenRHIRenderTarget(list) {
  // Zero and negative sizes or sample counts become 1, so the depth texture below is never asked
  // for with an empty size.
  m_width = std::max(width, 1);
  m_height = std::max(height, 1);
  m_samples = std::max(samples, 1);
  m_flags = flags;
  m_clearFlags = static_cast<uint8_t>(flags);
  // The constructor makes the depth image only; colour textures come later through
  // AttachColorTexture. Asking for stencil alone also selects the combined format, so such a
  // target has an image with a depth part that its flags do not mention. BuildRenderPass and
  // ClearByLoad both check the flags for this reason.
  if ((flags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) != 0) {
    const bool bStencil = (flags & RCLEAR_STENCIL) != 0;
    auto* depth = new qenRHI2DTextureVK(
        &qenRHIVulkan::State().m_textures, nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, bStencil ? PF_D248 : PF_D32F,
        RTA_RENDERTARGET, m_width, m_height, m_samples, 1, 1,
        qenVKSurface::KIND_DEPTH | (bStencil ? qenVKSurface::KIND_STENCIL : 0));
    m_pDepthTexture = depth;
    // The same object as m_pDepthTexture, kept under its Vulkan type for the pass code.
    m_pDepthImage = depth;
  }
}

qenRHIRenderTargetVK::~qenRHIRenderTargetVK() {
  for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; i++) {
    DetachColorTexture(i);
  }
  m_pDepthImage = nullptr;
  m_pDepthTexture = nullptr;
}

void qenRHIRenderTargetVK::AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t, int32_t mip,
                                              int32_t layer) {
  if (!CheckAttachmentIndex(attachment) || texture == nullptr) {
    return;
  }
  // A texture that is not 2D or has no Vulkan image is refused, and the slot keeps what it held
  // before.
  QEN_ASSERT(texture->Get2DTexture());
  qenVKTexture* image = qenVKTextureOf(texture);
  if (texture->Get2DTexture() == nullptr || image == nullptr) {
    return;
  }
  // The two arrays must change together: CopyAttachment works from the first, the pass code from
  // the second. Attaching does not touch a pass that is already built; the new texture counts from
  // the next BuildRenderPass.
  m_pColorAttachments[attachment] = texture;
  m_pColorImages[attachment] = image;
  // The mip is later used as a shift count on the surface size, so a negative value has to be
  // ruled out here.
  m_colorMips[attachment] = static_cast<uint32_t>(std::max(mip, 0));
  m_colorLayers[attachment] = static_cast<uint32_t>(std::max(layer, 0));
}

void qenRHIRenderTargetVK::DetachColorTexture(int32_t attachment) {
  if (!CheckAttachmentIndex(attachment)) {
    return;
  }
  m_pColorAttachments[attachment] = nullptr;
  m_pColorImages[attachment] = nullptr;
  m_colorMips[attachment] = 0;
  m_colorLayers[attachment] = 0;
}

// Only records the copy into the active command buffer. The pixel buffer holds the data once the
// GPU has executed it, not when this returns.
void qenRHIRenderTargetVK::ReadPixels(int32_t attachment, qenRHIBuffer* pPixelBuffer) {
  QEN_ASSERT(pPixelBuffer);
  if (pPixelBuffer == nullptr || !CheckAttachmentIndex(attachment) || m_pColorImages[attachment] == nullptr) {
    return;
  }
  auto* buffer = dynamic_cast<qenVKPixelBuffer*>(pPixelBuffer);
  qenVKTexture* texture = m_pColorImages[attachment];
  qenVKSurface* surface = texture->Surface();
  // Widened to 64 bits before multiplying. A 1920 x 1080 surface with 4 bytes per pixel needs
  // 8,294,400 bytes.
  const uint64_t needed = static_cast<uint64_t>(surface->m_width) * surface->m_height *
                          qenVKDeviceBytesPerBlock(surface->m_pixelFormat, surface->m_format);
  // The copy must fit the buffer's storage.
  QEN_ASSERT(buffer != nullptr && buffer->GetSize() >= needed);
  if (buffer == nullptr || buffer->GetSize() < needed || buffer->Handle() == VK_NULL_HANDLE) {
    return;
  }
  qenRHIStateVK& state = qenRHIVulkan::State();
  qenVKCommandBuffer* active = state.ActiveCommandBuffer();
  if (active == nullptr) {
    return;
  }
  // Asked before EndRenderPass, which would make the answer false. Copies are not allowed inside a
  // render pass, so the pass is closed around them. If a clear was still waiting, ending the pass
  // performs it, and the copy sees the cleared pixels.
  const bool bReopen = state.HasOpenPass();
  state.EndRenderPass();
  qenVKTexture::viewRecord_t& record = texture->CopyRecord();
  // Saved before the transition so that the image can be put back into this layout after the copy.
  const VkImageLayout before = static_cast<VkImageLayout>(record.layout);
  // Vulkan copies to a buffer only from a single-sample image. Where the texture has a companion,
  // the image that multisampled colour is resolved into, the companion is the one to transition.
  texture->Transition(active->Handle(), texture->HasCompanion(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  // Level 0 of layer 0 at full size. Row length and image height equal the surface's own, so the
  // rows lie in the buffer without gaps.
  VkBufferImageCopy region{};
  region.bufferRowLength = surface->m_width;
  region.bufferImageHeight = surface->m_height;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {surface->m_width, surface->m_height, 1};
  vkCmdCopyImageToBuffer(active->Handle(), texture->CopyImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         buffer->Handle(), 1, &region);
  // UNDEFINED is not a legal layout to move an image into, so an image that had no layout yet ends
  // up ready for sampling instead.
  texture->Transition(active->Handle(), texture->HasCompanion(),
                      before == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : before);
  buffer->MarkWritten(active);
  // Reopened with its contents kept, so drawing goes on over what was there before the copy.
  if (bReopen) {
    state.ReopenRenderPass();
  }
}

namespace {

// Rows of a top-first image turned into bottom-first rows.
void FlipRows(uint8_t* rows, uint32_t rowBytes, uint32_t count) {
  qenArray<uint8_t> swap;
  swap.SetLength(rowBytes);
  // Swaps rows from both ends towards the middle: with 5 rows, 0 with 4 and 1 with 3, and row 2
  // stays. count must be at least 1, because count - 1 is unsigned and would wrap at 0.
  for (uint32_t top = 0, bottom = count - 1; top < bottom; top++, bottom--) {
    std::memcpy(swap.Ptr(), rows + static_cast<size_t>(top) * rowBytes, rowBytes);
    std::memcpy(rows + static_cast<size_t>(top) * rowBytes, rows + static_cast<size_t>(bottom) * rowBytes, rowBytes);
    std::memcpy(rows + static_cast<size_t>(bottom) * rowBytes, swap.Ptr(), rowBytes);
  }
}

}  // namespace

// Reads level 0 straight into the caller's memory, which must have room for the whole level, and
// turns the rows over in place. The pointer behind destination is not changed.
void qenRHIRenderTargetVK::ReadAttachmentTexels(int32_t attachment, void** destination) {
  if (!CheckAttachmentIndex(attachment) || m_pColorImages[attachment] == nullptr) {
    return;
  }
  QEN_ASSERT(destination && *destination);
  if (destination == nullptr || *destination == nullptr) {
    return;
  }
  qenVKTexture* texture = m_pColorImages[attachment];
  texture->ReadLevelZero(*destination);
  const qenVKSurface* surface = texture->Surface();
  const pixelFormatInfo_t& format = qenRHI::g_pixelFormatInfo[surface->m_pixelFormat];
  // Compressed data stays top-first: its rows are rows of blocks, and swapping them would leave
  // the texels within each block in the old order.
  if (format.bCompressed == 0) {
    FlipRows(static_cast<uint8_t*>(*destination), surface->m_width * static_cast<uint32_t>(format.bytesPerBlock),
             surface->m_height);
  }
}

// The destination texture does the copying, placed at offset 0, 0. An empty slot on either side
// makes this a no-op.
void qenRHIRenderTargetVK::CopyAttachment(qenRHIRenderTarget* source, int32_t sourceAttachment,
                                          int32_t destAttachment) {
  QEN_ASSERT(sourceAttachment >= 0 && sourceAttachment < RHI_MAX_COLORATTACHMENTS);
  QEN_ASSERT(destAttachment >= 0 && destAttachment < RHI_MAX_COLORATTACHMENTS);
  if (source == nullptr || sourceAttachment < 0 || sourceAttachment >= RHI_MAX_COLORATTACHMENTS ||
      destAttachment < 0 || destAttachment >= RHI_MAX_COLORATTACHMENTS) {
    return;
  }
  qenRHITexture* destination = m_pColorAttachments[destAttachment].Get();
  if (destination == nullptr || source->GetColorAttachment(sourceAttachment) == nullptr) {
    return;
  }
  QEN_ASSERT(destination->Get2DTexture());
  if (destination->Get2DTexture() != nullptr) {
    destination->Get2DTexture()->CopyFromRenderTarget(source, sourceAttachment, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------
// The state's render passes.

qenVKCommandBuffer* qenRHIStateVK::ActiveCommandBuffer() const {
  // Null as long as there is no device or it has no command buffers; the callers test for it and
  // then record nothing.
  if (m_pDevice == nullptr || m_pDevice->CommandBuffers() == nullptr) {
    return nullptr;
  }
  return m_pDevice->CommandBuffers()->GetActiveCommandBuffer();
}

namespace {

// Tells whether a pass has an effect even if nothing is drawn in it. Stencil is checked on its own
// because a pass may clear that and load the rest.
bool ClearsOnLoad(const renderTargetInfo_s& key) {
  for (uint32_t i = 0; i < key.numAttachments; i++) {
    if (key.attachments[i].loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR ||
        key.attachments[i].stencilLoadOp == VK_ATTACHMENT_LOAD_OP_CLEAR) {
      return true;
    }
  }
  return false;
}

// An aspect `key` only keeps loads as `earlier` said (cleared to its value, or ignored).
void KeepEarlierLoads(renderTargetInfo_s& key, const renderTargetInfo_s& earlier) {
  // For example, a target is bound and cleared to red, then Clear asks for depth 0.5 before any
  // draw. The new key clears depth and loads colour; the earlier one cleared colour to red. Colour
  // is loaded here and cleared there, so it takes CLEAR and red, and one pass does both. Depth
  // already clears in the new key and keeps 0.5.
  for (uint32_t i = 0; i < key.numAttachments; i++) {
    VkAttachmentDescription& now = key.attachments[i];
    const VkAttachmentDescription& before = earlier.attachments[i];
    // depthReference is zero in a key without depth, which would name attachment 0, so bHasDepth
    // has to be tested as well.
    const bool bDepth = key.bHasDepth != 0 && key.depthReference.attachment == i;
    if (now.loadOp == VK_ATTACHMENT_LOAD_OP_LOAD && before.loadOp != VK_ATTACHMENT_LOAD_OP_LOAD) {
      now.loadOp = before.loadOp;
      // A clear value is a union of colour and depth-stencil. Only the depth half is copied here,
      // because the stencil half may belong to the newer clear.
      if (bDepth) {
        key.clearValues[i].depthStencil.depth = earlier.clearValues[i].depthStencil.depth;
      } else {
        key.clearValues[i].color = earlier.clearValues[i].color;
      }
    }
    // Stencil has its own load operation and is judged apart from depth: one may be newly cleared
    // while the other is inherited.
    if (bDepth && now.stencilLoadOp == VK_ATTACHMENT_LOAD_OP_LOAD &&
        before.stencilLoadOp != VK_ATTACHMENT_LOAD_OP_LOAD) {
      now.stencilLoadOp = before.stencilLoadOp;
      key.clearValues[i].depthStencil.stencil = earlier.clearValues[i].depthStencil.stencil;
    }
  }
}

// The same attachments, in the same order: one pass's loads can stand in another's.
bool SameAttachments(const renderTargetInfo_s& a, const renderTargetInfo_s& b) {
  // KeepEarlierLoads matches the two keys by index, so it may run only when this holds.
  if (a.numAttachments != b.numAttachments || a.bHasDepth != b.bHasDepth ||
      a.depthReference.attachment != b.depthReference.attachment) {
    return false;
  }
  for (uint32_t i = 0; i < a.numAttachments; i++) {
    if (a.attachments[i].format != b.attachments[i].format) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Leaves neither a waiting nor a recording pass behind, and does nothing if there was none. Copies
// and layout changes have to come after it.
void qenRHIStateVK::EndRenderPass() {
  // A waiting pass that clears is begun for its clears; one that only keeps or ignores
  // what its attachments hold records nothing.
  if (m_pDeferredTarget.Get() != nullptr && ClearsOnLoad(m_pDeferredTarget->m_renderPassKey)) {
    // Opens the pass with its clears; the code below closes it again at once.
    BeginDeferredPass();
  }
  m_pDeferredTarget = nullptr;
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  if (active != nullptr && active->IsInsideRenderPass()) {
    active->EndRenderPass();
  }
}

// A waiting pass counts as open, so code that ends passes for a copy knows to reopen one
// afterwards.
bool qenRHIStateVK::HasOpenPass() const {
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  return m_pDeferredTarget.Get() != nullptr || (active != nullptr && active->IsInsideRenderPass());
}

void qenRHIStateVK::BeginDeferredPass() {
  // The local reference keeps the target alive while the member is emptied. Emptying it first
  // means a waiting pass is started at most once, and a call with nothing waiting simply returns.
  qenRefCountPtr<qenRHIRenderTargetVK> target = m_pDeferredTarget;
  m_pDeferredTarget = nullptr;
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  if (target.Get() == nullptr || active == nullptr || !active->StartedBeforePass() || active->IsInsideRenderPass()) {
    return;
  }
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = target->m_pRenderPass->cRenderPass;
  begin.framebuffer = m_cDeferredFramebuffer;
  // The size comes from the key, not the target: rendering into a smaller mip covers just that
  // mip.
  begin.renderArea = {{0, 0}, {target->m_renderPassKey.width, target->m_renderPassKey.height}};
  // Clear values are indexed by attachment, so there is one for each. Vulkan ignores those whose
  // attachment is not cleared on load.
  begin.clearValueCount = target->m_renderPassKey.numAttachments;
  begin.pClearValues = target->m_renderPassKey.clearValues;
  active->BeginRenderPass(begin);
  m_numPassesBegun++;
}

// Describes the target as a key, then finds or creates the matching render pass and stores both on
// the target. Attachments are numbered colours first, then depth, then resolve images: two
// multisampled colours with depth give 0 and 1, 2, then 3 and 4. GetFramebuffer must list its
// views in the same order. The images change layout here, so no pass may be recording.
void qenRHIStateVK::BuildRenderPass(qenRHIRenderTargetVK* target, uint32_t attachmentBits, int32_t loadMode,
                                    const renderTargetInfo_s* earlier) {
  QEN_ASSERT(attachmentBits != 0);
  renderTargetInfo_s key;
  int32_t samples = target->Samples();
  key.samples = static_cast<uint32_t>(samples);
  target->m_attachmentBits = attachmentBits;
  const bool bAsked = loadMode == LOAD_CLEAR_ASKED;
  // The load of an aspect cleared when asked for (bit), else kept.
  const auto askedOp = [&](uint32_t bit) {
    // m_passClearBits is filled in by ClearByLoad just for the length of its call.
    return (m_passClearBits & bit) != 0 ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  };
  // The clear colour enters the key only when colour is cleared. Otherwise it stays zero, so that
  // passes which do not clear share one entry whatever the current clear colour is.
  const bool bClear = loadMode == LOAD_CLEAR || (bAsked && (m_passClearBits & RCLEAR_COLOR) != 0);
  // LOAD_KEEP loads the old contents. LOAD_DONT_CARE, used by a plain bind, leaves them undefined
  // until something is drawn or cleared.
  const VkAttachmentLoadOp loadOp = bAsked ? askedOp(RCLEAR_COLOR)
                                    : loadMode == LOAD_CLEAR
                                        ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                        : (loadMode == LOAD_KEEP ? VK_ATTACHMENT_LOAD_OP_LOAD
                                                                 : VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  bool bSized = false;
  for (int32_t slot = 0; slot < RHI_MAX_COLORATTACHMENTS; slot++) {
    qenVKTexture* texture = target->m_pColorImages[slot];
    // Skipped slots leave no gap: with slots 0 and 2 in use, slot 2 becomes attachment 1 and the
    // subpass's colour output 1.
    if ((attachmentBits & (1u << slot)) == 0 || texture == nullptr) {
      continue;
    }
    texture->TransitionToAttachment(false);
    const qenVKSurface* surface = texture->Surface();
    // The first colour attachment in use sets the size, at its mip. A 1024 x 512 surface at mip 3
    // gives 128 x 64; a side of 4 would shift to 0 and is raised to 1.
    if (!bSized) {
      key.width = std::max(surface->m_width >> target->m_colorMips[slot], 1u);
      key.height = std::max(surface->m_height >> target->m_colorMips[slot], 1u);
      key.layers = 1;
      bSized = true;
    }
    VkAttachmentDescription& description = key.attachments[key.numAttachments];
    description.format = surface->m_format;
    description.samples = static_cast<VkSampleCountFlagBits>(surface->m_samples);
    description.loadOp = loadOp;
    // Colour is stored in every pass, as the pass may be ended for a copy and reopened with its
    // contents loaded.
    description.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Starting and ending in the same layout means the pass itself leaves the image where
    // TransitionToAttachment put it.
    description.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    description.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (bClear) {
      std::memcpy(key.clearValues[key.numAttachments].color.float32, m_clearColor, sizeof(m_clearColor));
    }
    key.colorReferences[key.numColorAttachments] = {key.numAttachments, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    key.numColorAttachments++;
    key.numAttachments++;
    // The sample count of a multisampled texture overrides the one the target was created with.
    if (surface->m_samples > 1) {
      samples = surface->m_samples;
      key.bHasResolve = 1;
    }
  }
  key.samples = static_cast<uint32_t>(samples);
  // The attachments of a subpass need one common sample count. This checks the multisampled
  // colours against the last one seen.
  for (int32_t slot = 0; slot < RHI_MAX_COLORATTACHMENTS; slot++) {
    const qenVKTexture* texture = target->m_pColorImages[slot];
    if ((attachmentBits & (1u << slot)) != 0 && texture != nullptr && texture->Surface()->m_samples > 1) {
      QEN_ASSERT(texture->Surface()->m_samples == samples);
    }
  }

  qenVKTexture* depth = target->m_pDepthImage;
  // Depth depends on the target's flags, not on attachmentBits, which select colour slots only.
  if ((target->Flags() & (RCLEAR_DEPTH | RCLEAR_STENCIL)) != 0 && depth != nullptr) {
    depth->TransitionToAttachment(false);
    const qenVKSurface* surface = depth->Surface();
    const bool bDepthBit = (target->Flags() & RCLEAR_DEPTH) != 0;
    const bool bStencilBit = (target->Flags() & RCLEAR_STENCIL) != 0;
    // An aspect the target was not created with is neither loaded nor cleared, even if the image's
    // format has it.
    const auto load = [&](bool bBit, uint32_t bit) {
      if (!bBit) {
        return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      }
      return bAsked ? askedOp(bit) : loadOp;
    };
    VkAttachmentDescription& description = key.attachments[key.numAttachments];
    description.format = surface->m_format;
    description.samples = static_cast<VkSampleCountFlagBits>(surface->m_samples);
    description.loadOp = load(bDepthBit, RCLEAR_DEPTH);
    description.storeOp = bDepthBit ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    const bool bFormatStencil = (surface->m_aspect & VK_IMAGE_ASPECT_STENCIL_BIT) != 0;
    description.stencilLoadOp = bFormatStencil ? load(bStencilBit, RCLEAR_STENCIL) : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp =
        bStencilBit && bFormatStencil ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    description.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    description.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // A clear that comes with binding uses depth 1 and stencil 0. The state's own clear depth and
    // stencil count only for an explicit Clear.
    key.clearValues[key.numAttachments].depthStencil = {1.0f, 0};
    if (bAsked) {
      key.clearValues[key.numAttachments].depthStencil = {m_clearDepth, static_cast<uint32_t>(m_clearStencil)};
    }
    key.depthReference = {key.numAttachments, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    key.numAttachments++;
    key.bHasDepth = 1;
    // A target with depth but no colour in use takes its size from the target itself.
    if (!bSized) {
      key.width = static_cast<uint32_t>(target->Width());
      key.height = static_cast<uint32_t>(target->Height());
      key.layers = 1;
      bSized = true;
    }
    QEN_ASSERT(surface->m_samples == samples);
  }
  // With no attachments at all, the framebuffer still needs a size.
  if (!bSized) {
    key.width = static_cast<uint32_t>(target->Width());
    key.height = static_cast<uint32_t>(target->Height());
    key.layers = 1;
  }

  // The resolve images come in a second pass over the slots, because their numbers follow depth.
  // colorIndex counts the used slots just as the first loop did, so it finds the matching colour
  // reference.
  uint32_t colorIndex = 0;
  for (int32_t slot = 0; slot < RHI_MAX_COLORATTACHMENTS; slot++) {
    qenVKTexture* texture = target->m_pColorImages[slot];
    if ((attachmentBits & (1u << slot)) == 0 || texture == nullptr) {
      continue;
    }
    if (texture->HasCompanion()) {
      texture->TransitionToAttachment(true);
      // A copy of the colour's description, with the same format and load operation but one
      // sample, as a resolve target must have.
      VkAttachmentDescription description = key.attachments[key.colorReferences[colorIndex].attachment];
      description.samples = VK_SAMPLE_COUNT_1_BIT;
      key.attachments[key.numAttachments] = description;
      key.resolveReferences[colorIndex] = {key.numAttachments, VK_IMAGE_LAYOUT_GENERAL};
      key.numAttachments++;
    } else if (key.bHasResolve != 0) {
      // Once a resolve array is given, it needs an entry for each colour. One left at zero would
      // name attachment 0, so a colour without a companion is marked unused.
      key.resolveReferences[colorIndex] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
    }
    colorIndex++;
  }

  // Done last, when the attachment list is complete, and before hashing, because inherited loads
  // and clear values are part of the key.
  if (earlier != nullptr && SameAttachments(key, *earlier)) {
    KeepEarlierLoads(key, *earlier);
  }
  // BeginDeferredPass and Clear later read size, clear values and counts from this copy.
  target->m_renderPassKey = key;
  const uint32_t hash = key.Hash();
  qenVKRenderPass* renderPass = qenVKRenderPasses().Find(key, hash);
  if (renderPass == nullptr) {
    // These structures point into the local key, which is enough: Vulkan does not use them after
    // the create call returns.
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = key.numColorAttachments;
    subpass.pColorAttachments = key.numColorAttachments > 0 ? key.colorReferences : nullptr;
    subpass.pResolveAttachments = key.bHasResolve != 0 ? key.resolveReferences : nullptr;
    subpass.pDepthStencilAttachment = key.bHasDepth != 0 ? &key.depthReference : nullptr;
    VkRenderPassCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    create.attachmentCount = key.numAttachments;
    create.pAttachments = key.numAttachments > 0 ? key.attachments : nullptr;
    create.subpassCount = 1;
    create.pSubpasses = &subpass;
    renderPass = new qenVKRenderPass();
    renderPass->pDevice = m_pDevice;
    Stat(STAT_RENDER_PASSES).Add(1);
    QEN_VK_FATAL_IF_FAILED("Error", vkCreateRenderPass(m_pDevice->Handle(), &create, nullptr, &renderPass->cRenderPass));
    qenVKRenderPasses().Insert(key, hash, renderPass);
  }
  target->m_pRenderPass = renderPass;
  target->m_renderPassHash = hash;
}

// Finds or creates the framebuffer for the pass that BuildRenderPass has just put on the target,
// so it must run after it. It reads the attachment bits, key and render pass from there.
qenVKFramebuffer* qenRHIStateVK::GetFramebuffer(qenRHIRenderTargetVK* target) {
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  const uint64_t useCount = active != nullptr ? active->UseCount() : 0;
  const uint32_t bits = target->m_attachmentBits;
  frameBufferCacheInfo_s key;
  key.renderPass = target->m_pRenderPass->cRenderPass;
  for (int32_t slot = 0; slot < RHI_MAX_COLORATTACHMENTS; slot++) {
    const qenVKTexture* texture = target->m_pColorImages[slot];
    if ((bits & (1u << slot)) != 0 && texture != nullptr) {
      // The same order as in BuildRenderPass: colours in slot order, then depth, then companions.
      // The view is that of the attached mip and layer, so each mip or layer gets a framebuffer of
      // its own.
      key.views[key.numAttachments++] = texture->AttachmentView(target->m_colorMips[slot], target->m_colorLayers[slot]);
    }
  }
  if (target->m_renderPassKey.bHasDepth != 0) {
    key.views[key.numAttachments++] = target->m_pDepthImage->AttachmentView(0, 0);
  }
  for (int32_t slot = 0; slot < RHI_MAX_COLORATTACHMENTS; slot++) {
    const qenVKTexture* texture = target->m_pColorImages[slot];
    if ((bits & (1u << slot)) != 0 && texture != nullptr && texture->HasCompanion()) {
      key.views[key.numAttachments++] = texture->CompanionView();
    }
  }
  key.width = target->m_renderPassKey.width;
  key.height = target->m_renderPassKey.height;
  key.layers = 1;
  const uint32_t hash = key.Hash();
  qenVKRenderPassCache& cache = qenVKRenderPasses();
  qenVKFramebuffer* framebuffer = cache.FindFramebuffer(key, hash);
  if (framebuffer != nullptr) {
    // Old framebuffers are purged when a lookup hits in a frame whose number is a multiple of 256.
    // The one found is passed as the one to keep, since its stamp is renewed only further down and
    // may still look old.
    if ((m_frameCount & 0xFF) == 0) {
      cache.PurgeFramebuffers(framebuffer, m_pDevice->DeletionQueue());
    }
  } else {
    framebuffer = new qenVKFramebuffer();
    framebuffer->pRenderPass = target->m_pRenderPass;
    framebuffer->key = target->m_renderPassKey;
    VkFramebufferCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    create.renderPass = key.renderPass;
    create.attachmentCount = key.numAttachments;
    create.pAttachments = key.numAttachments > 0 ? key.views : nullptr;
    create.width = key.width;
    create.height = key.height;
    create.layers = 1;
    Stat(STAT_FRAME_BUFFERS).Add(1);
    QEN_VK_FATAL_IF_FAILED("Error",
                           vkCreateFramebuffer(m_pDevice->Handle(), &create, nullptr, &framebuffer->cFramebuffer));
    cache.InsertFramebuffer(key, hash, framebuffer);
  }
  // The stamp PurgeFramebuffers goes by, renewed on each use. Without an active command buffer it
  // is null, and the purge then leaves the framebuffer alone.
  framebuffer->pLastCommandBuffer = active;
  framebuffer->lastUseCount = useCount;
  framebuffer->pDepthTexture = target->m_pDepthTexture;
  return framebuffer;
}

// Closes the current pass and prepares the next one. A pass that clears or ignores its contents
// stays waiting, so that a following Clear can still join its loads; BeginDeferredPass starts it.
void qenRHIStateVK::BeginRenderPass(qenRHIRenderTargetVK* target, uint32_t attachmentBits, int32_t loadMode) {
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  if (target == nullptr || active == nullptr) {
    return;
  }
  // Must come before the new key is built. A waiting pass reads its clear values from the target's
  // key, and BuildRenderPass overwrites that key if the same target is bound again.
  EndRenderPass();
  if (!active->StartedBeforePass()) {
    return;  // an ended buffer records nothing until the next frame's
  }
  DeferRenderPass(target, attachmentBits, loadMode);
  // A pass that keeps its contents starts right away, so a Clear after it finds no waiting pass to
  // join and is given a new one by ClearByLoad.
  if (loadMode == LOAD_KEEP) {
    BeginDeferredPass();
  }
}

void qenRHIStateVK::DeferRenderPass(qenRHIRenderTargetVK* target, uint32_t attachmentBits, int32_t loadMode,
                                    const renderTargetInfo_s* earlier) {
  BuildRenderPass(target, attachmentBits, loadMode, earlier);
  m_cDeferredFramebuffer = GetFramebuffer(target)->cFramebuffer;
  m_pDeferredTarget = target;
  // ClearByLoad may replace this pass only while the flag is set.
  m_bPassRestartable = true;
  // A Vulkan pipeline is made for a compatible render pass, so the current one has to be looked up
  // again.
  m_dwDirtyBits |= DIRTY_PIPELINE;
}

void qenRHIStateVK::ReopenRenderPass() {
  qenRHIRenderTargetVK* target = m_pBoundTarget.Get();
  if (target == nullptr) {
    return;
  }
  // Reopening keeps what the pass drew so far (a clear pass would clear it again).
  BeginRenderPass(target, target->m_attachmentBits, LOAD_KEEP);
}

// Makes the drawn images readable by shaders, companions included. Call it after the pass has
// ended and while the target still has the attachment bits it was drawn with.
void qenRHIStateVK::TransitionForSampling(qenRHIRenderTargetVK* target) {
  if (target == nullptr) {
    return;
  }
  for (int32_t slot = 0; slot < RHI_MAX_COLORATTACHMENTS; slot++) {
    qenVKTexture* texture = target->m_pColorImages[slot];
    if ((target->m_attachmentBits & (1u << slot)) == 0 || texture == nullptr) {
      continue;
    }
    texture->TransitionToShaderRead(false);
    if (texture->HasCompanion()) {
      texture->TransitionToShaderRead(true);
    }
  }
  if (target->m_pDepthImage != nullptr) {
    target->m_pDepthImage->TransitionToShaderRead(false);
  }
}

// ---------------------------------------------------------------------------------------
// The state's render-target operations.

qenRHIRenderTarget* qenRHIStateVK::CreateRenderTarget(int32_t width, int32_t height, uint32_t flags,
                                                      int32_t samples) {
  return new qenRHIRenderTargetVK(&m_renderTargets, width, height, flags, samples);
}

void qenRHIStateVK::RefreshViewportForTarget() {
  // The stored values are sent through the setters again so that they are worked out anew for the
  // bound target; m_pBoundTarget must therefore be set first.
  SetViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
  if (!m_bScissor) {
    ResetScissorRect();
  } else {
    SetScissorRect(m_scissorRect[0], m_scissorRect[1], m_scissorRect[2], m_scissorRect[3]);
  }
}

void qenRHIStateVK::BindRenderTarget(qenRHIRenderTarget* target, uint32_t attachmentBits) {
  auto* vkTarget = static_cast<qenRHIRenderTargetVK*>(target);
  if (vkTarget == nullptr || attachmentBits == 0) {
    return;
  }
  // The old contents are not kept by this bind. Code that needs them has to reopen the pass with
  // LOAD_KEEP.
  BeginRenderPass(vkTarget, attachmentBits, LOAD_DONT_CARE);
  m_pBoundTarget = vkTarget;
  // The flip of viewport and scissor follows the target's height.
  RefreshViewportForTarget();
}

void qenRHIStateVK::BindAndClearRenderTarget(qenRHIRenderTarget* target, float r, float g, float b, float a,
                                             uint32_t attachmentBits) {
  auto* vkTarget = static_cast<qenRHIRenderTargetVK*>(target);
  if (vkTarget == nullptr || attachmentBits == 0) {
    return;
  }
  // Set before the pass is built, because BuildRenderPass copies the colour into the key. It also
  // remains the state's clear colour for later calls.
  SetClearColor(r, g, b, a);
  BeginRenderPass(vkTarget, attachmentBits, LOAD_CLEAR);
  m_pBoundTarget = vkTarget;
  RefreshViewportForTarget();
}

void qenRHIStateVK::UnbindRenderTarget() {
  // Nothing to do if the back buffer is bound already or does not exist.
  if (m_pBoundTarget.Get() == m_pBackBuffer.Get() || m_pBackBuffer.Get() == nullptr) {
    return;
  }
  // The order matters: the pass must end before its images change layout, and the old target must
  // be handled before the bind replaces m_pBoundTarget. The 15 selects colour slots 0 to 3, of
  // which empty ones are skipped.
  EndRenderPass();
  TransitionForSampling(m_pBoundTarget.Get());
  BindRenderTarget(m_pBackBuffer.Get(), 15);
}

// Clears in one of two ways. If the pass can still be restarted, the clear becomes a load
// operation through ClearByLoad; otherwise it is recorded as a command inside the running pass,
// over what has been drawn.
void qenRHIStateVK::Clear(uint32_t clearBits) {
  if ((clearBits & 0xFF) == 0) {
    return;
  }
  qenRHIRenderTargetVK* target = m_pBoundTarget.Get();
  QEN_ASSERT(target != nullptr);
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  if (target == nullptr || active == nullptr) {
    return;
  }
  if (!HasOpenPass()) {
    // Reopening fails if the command buffer has already ended; then there is nothing to clear
    // into.
    ReopenRenderPass();
    if (!HasOpenPass()) {
      return;
    }
  }
  if (ClearByLoad(target, clearBits)) {
    m_numClearsRecorded++;
    return;
  }
  // The clear command is valid only inside a recording pass, so one that is still waiting has to
  // start now.
  BeginDeferredPass();
  VkClearAttachment clears[5];
  uint32_t count = 0;
  if ((clearBits & RCLEAR_COLOR) != 0) {
    // The index counts the pass's colour outputs, not the target's slots; BuildRenderPass has
    // closed the gaps.
    for (uint32_t i = 0; i < target->m_renderPassKey.numColorAttachments; i++) {
      VkClearAttachment& clear = clears[count++];
      clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
      clear.colorAttachment = i;
      std::memcpy(clear.clearValue.color.float32, m_clearColor, sizeof(m_clearColor));
    }
  }
  if ((clearBits & (RCLEAR_DEPTH | RCLEAR_STENCIL)) != 0 && target->m_renderPassKey.bHasDepth != 0) {
    const VkImageAspectFlags aspects = static_cast<VkImageAspectFlags>(target->m_pDepthImage->Surface()->m_aspect);
    VkImageAspectFlags aspect = 0;
    // Only aspects the image has may be named. A stencil clear on a depth-only format leaves
    // aspect at 0 and adds no entry.
    if ((clearBits & RCLEAR_DEPTH) != 0) {
      aspect |= VK_IMAGE_ASPECT_DEPTH_BIT & aspects;
    }
    if ((clearBits & RCLEAR_STENCIL) != 0) {
      aspect |= VK_IMAGE_ASPECT_STENCIL_BIT & aspects;
    }
    if (aspect != 0) {
      VkClearAttachment& clear = clears[count++];
      clear.aspectMask = aspect;
      clear.colorAttachment = 0;
      clear.clearValue.depthStencil = {m_clearDepth, static_cast<uint32_t>(m_clearStencil)};
    }
  }
  if (count == 0) {
    return;
  }
  // Covers the whole pass area. The scissor rectangle does not limit this command.
  VkClearRect rect{};
  rect.rect = {{0, 0}, {target->m_renderPassKey.width, target->m_renderPassKey.height}};
  rect.baseArrayLayer = 0;
  rect.layerCount = 1;
  vkCmdClearAttachments(active->Handle(), count, clears, 1, &rect);
  m_numClearsRecorded++;
}

// Turns a clear into load operations of a new or still waiting pass. False means nothing was
// changed and Clear has to record a command instead.
bool qenRHIStateVK::ClearByLoad(qenRHIRenderTargetVK* target, uint32_t clearBits) {
  if (!m_bPassRestartable || target->m_pRenderPass == nullptr) {
    return false;
  }
  uint32_t bits = clearBits & RCLEAR_COLOR;
  if (target->m_renderPassKey.bHasDepth != 0) {
    // An aspect the pass does not load (nor store) would come out of its clear untouched.
    const uint32_t aspects = static_cast<uint32_t>(target->m_pDepthImage->Surface()->m_aspect);
    const uint32_t present = ((aspects & VK_IMAGE_ASPECT_DEPTH_BIT) != 0 ? RCLEAR_DEPTH : 0u) |
                             ((aspects & VK_IMAGE_ASPECT_STENCIL_BIT) != 0 ? RCLEAR_STENCIL : 0u);
    const uint32_t asked = clearBits & present;
    // For example, a target created with the stencil flag alone whose image also has depth:
    // BuildRenderPass gives that depth DONT_CARE, so a depth clear is turned down here.
    if ((asked & ~target->Flags()) != 0) {
      return false;
    }
    bits |= asked;
  }
  // A colour clear on a pass without colour attachments cannot be done by loading; any depth part
  // of the request is then left to the clear command.
  if (bits == 0 || (target->m_renderPassKey.numColorAttachments == 0 && (bits & RCLEAR_COLOR) != 0)) {
    return false;
  }
  // Read by BuildRenderPass through askedOp, so it must be set before either call below and reset
  // after.
  m_passClearBits = bits;
  if (m_pDeferredTarget.Get() == target) {
    // Nothing drawn since the pass was bound or cleared: this clear joins its loads.
    const renderTargetInfo_s earlier = target->m_renderPassKey;
    // The earlier key has to be a copy, since BuildRenderPass overwrites the target's key while
    // the merge still needs the old loads.
    DeferRenderPass(target, target->m_attachmentBits, LOAD_CLEAR_ASKED, &earlier);
  } else {
    // The pass has begun already: it is ended, and a new one loads the aspects that were not asked
    // to be cleared.
    BeginRenderPass(target, target->m_attachmentBits, LOAD_CLEAR_ASKED);
  }
  m_passClearBits = 0;
  return true;
}

// Reads the whole back buffer into a temporary image and cuts the viewport out of it. The caller's
// memory must hold viewport width x height x 4 bytes; it is filled with RGBA pixels, bottom row
// first and without gaps.
void qenRHIStateVK::ReadPixels(void** destination) {
  QEN_ASSERT(destination && *destination);
  qenRHIRenderTargetVK* backBuffer = m_pBackBuffer.Get();
  if (destination == nullptr || *destination == nullptr || backBuffer == nullptr ||
      backBuffer->m_pColorImages[0] == nullptr) {
    return;
  }
  qenVKTexture* texture = backBuffer->m_pColorImages[0];
  const qenVKSurface* surface = texture->Surface();
  const uint32_t width = surface->m_width;
  const uint32_t height = surface->m_height;
  qenArray<uint8_t> image;
  image.SetLength(width * height * 4);
  texture->ReadLevelZero(image.Ptr());
  const bool bBGRA = surface->m_format == VK_FORMAT_B8G8R8A8_UNORM;
  // The viewport counts y from the bottom; Vulkan's row 0 is the top.
  const int32_t x0 = m_viewport[0];
  const int32_t y0 = m_viewport[1];
  const int32_t w = m_viewport[2];
  const int32_t h = m_viewport[3];
  uint8_t* out = static_cast<uint8_t*>(*destination);
  for (int32_t row = 0; row < h; row++) {
    // Turns a row counted from the bottom into one counted from the top. With height 720 and y0 =
    // 100, row 0 reads image row 619 and row 1 reads 618.
    const int32_t imageRow = static_cast<int32_t>(height) - 1 - (y0 + row);
    for (int32_t column = 0; column < w; column++) {
      uint8_t* pixel = out + (static_cast<size_t>(row) * w + column) * 4;
      const int32_t x = x0 + column;
      // The viewport may reach beyond the image; pixels out there come out as zeros, so the output
      // keeps its full size.
      if (imageRow < 0 || imageRow >= static_cast<int32_t>(height) || x < 0 || x >= static_cast<int32_t>(width)) {
        std::memset(pixel, 0, 4);
        continue;
      }
      const uint8_t* from = image.Ptr() + (static_cast<size_t>(imageRow) * width + x) * 4;
      // Output is RGBA, so red and blue change places when the surface stores BGRA.
      pixel[0] = bBGRA ? from[2] : from[0];
      pixel[1] = from[1];
      pixel[2] = bBGRA ? from[0] : from[2];
      pixel[3] = from[3];
    }
  }
}

// ---------------------------------------------------------------------------------------
// The back buffer.

void qenRHIStateVK::CreateBackBufferRenderTarget() {
  qenVKSwapChain* swapChain = qenRHIVulkan::Context().SwapChain();
  int32_t width = m_windowWidth;
  int32_t height = m_windowHeight;
  // Follows the swap chain's size where there is one, because CopyToSwapChain does not scale. The
  // window size is the fallback.
  if (swapChain != nullptr && swapChain->Width() > 0 && swapChain->Height() > 0) {
    width = static_cast<int32_t>(swapChain->Width());
    height = static_cast<int32_t>(swapChain->Height());
  }
  qenRefCountPtr<qenRHIRenderTargetVK> target(
      static_cast<qenRHIRenderTargetVK*>(CreateRenderTarget(width, height, 7, 1)));
  m_pBackBuffer = target;
  // The target's constructor makes only depth and stencil, so the colour texture is created and
  // attached separately.
  qenRefCountPtr<qenRHI2DTexture> color(Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, 1, PF_RGBA8,
                                                        RTA_RENDERTARGET | RTA_BACKBUFFERTARGET, width, height, 1, 1,
                                                        1));
  target->AttachColorTexture(0, color.Get(), 0, 0, 0);
  m_pBoundTarget = target;
}

// Records the copy of the finished back buffer into the acquired swap-chain image and leaves that
// image ready to present. Without a swap chain, an acquired image or an active command buffer it
// records nothing.
void qenRHIStateVK::CopyToSwapChain() {
  qenVKSwapChain* swapChain = qenRHIVulkan::Context().SwapChain();
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  qenRHIRenderTargetVK* backBuffer = m_pBackBuffer.Get();
  if (swapChain == nullptr || !swapChain->IsCreated() || m_currentImage == qenVKSwapChain::kNoImage ||
      active == nullptr || backBuffer == nullptr || backBuffer->m_pColorImages[0] == nullptr) {
    return;
  }
  // Also performs a clear that is still waiting, so a frame that only clears shows its colour.
  EndRenderPass();
  qenVKTexture* color = backBuffer->m_pColorImages[0];
  const VkCommandBuffer commandBuffer = active->Handle();
  const VkImage target = swapChain->Image(m_currentImage);
  color->Transition(commandBuffer, false, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  // Naming UNDEFINED as the old layout drops the image's previous contents, so its last layout
  // need not be known.
  qenVKImagePipelineBarrier(commandBuffer, target, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkImageCopy region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // The sizes can differ, so only the area both images have is copied. A 1920 x 1080 back buffer
  // and a 1280 x 720 swap chain give 1280 x 720 from the top left corner.
  region.extent = {std::min(swapChain->Width(), color->Surface()->m_width),
                   std::min(swapChain->Height(), color->Surface()->m_height), 1};
  vkCmdCopyImage(commandBuffer, color->Surface()->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  // The back buffer returns to its attachment layout for further drawing, and the swap-chain image
  // gets the layout that presenting requires.
  color->Transition(commandBuffer, false, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  qenVKImagePipelineBarrier(commandBuffer, target, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
}

void qenRHIStateVK::ReleaseRenderPassCaches() {
  // Without a device there is no deletion queue, and the cache then frees only its own objects.
  qenVKRenderPasses().Release(m_pDevice != nullptr ? m_pDevice->DeletionQueue() : nullptr);
}
