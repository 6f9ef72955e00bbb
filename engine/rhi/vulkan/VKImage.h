#pragma once
// Images of the Vulkan back end: surfaces (one VkImage each), textures with their views
// and recorded layouts, render targets with the render-pass and framebuffer caches, and
// the swap chain. Included by VKRHI.h; main thread only.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/RefCount.h"
#include "engine/rhi/RHI.h"

class qenVKDevice;
class qenVKCommandBuffer;
class qenRHIStateVK;
class qenRHIContextVK;
struct qenVKFence;

// One barrier of an image between two layouts, with the access masks and stages of the
// layout table; recorded into the command buffer.
void qenVKImagePipelineBarrier(VkCommandBuffer commandBuffer, VkImage image, VkImageAspectFlags aspect,
                               VkImageLayout oldLayout, VkImageLayout newLayout, uint32_t baseLayer = 0,
                               uint32_t layerCount = 1, uint32_t levelCount = 1);
// The access mask and pipeline stage of a layout in barriers (none for layouts outside
// the table).
void qenVKLayoutAccess(VkImageLayout layout, VkAccessFlags& access, VkPipelineStageFlags& stage);

// The bytes of one block of the engine format as the device stores it (an RGB8 texture
// kept as RGBA8 has 4; depth formats count their depth aspect only).
uint32_t qenVKDeviceBytesPerBlock(int32_t pixelFormat, VkFormat format);
bool qenVKIsDepthFormat(int32_t pixelFormat);

// One Vulkan image.
class qenVKSurface {
 public:
  enum : int32_t { TYPE_1D = 0, TYPE_2D = 1, TYPE_3D = 2, TYPE_CUBE = 3, TYPE_2D_ARRAY = 5 };
  enum : int32_t { KIND_COLOR = 1, KIND_DEPTH = 2, KIND_STENCIL = 4 };
  enum : int32_t { FLAG_RENDER_TARGET = 1, FLAG_SWAP_CHAIN_FORMAT = 2 };

  struct createInfo_t {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    int32_t imageType = TYPE_2D;
    int32_t pixelFormat = PF_RGBA8;
    int32_t samples = 1;
    int32_t mips = 1;
    int32_t layers = 1;
    int32_t kind = KIND_COLOR;
    int32_t flags = 0;
  };

  qenVKSurface(qenVKDevice* device, const createInfo_t& info);
  ~qenVKSurface() = default;
  qenVKSurface(const qenVKSurface&) = delete;
  qenVKSurface& operator=(const qenVKSurface&) = delete;

  // Queues the image for deferred deletion.
  void Release();

  // The rules of creation, apart for tests without a device.
  static VkImageUsageFlags DropUnsupportedUsage(VkImageUsageFlags usage, VkFormatFeatureFlags features);
  // Linear tiling takes one sample (with a warning); above 64 means 1; halved until the
  // device supports it.
  static int32_t ChooseSamples(int32_t samples, bool bLinearTiling, VkSampleCountFlags supported);
  static VkImageAspectFlags AspectOf(int32_t kind, int32_t pixelFormat);

  qenVKDevice* m_pDevice;
  VkImage m_cImage = VK_NULL_HANDLE;
  VkFormat m_format = VK_FORMAT_UNDEFINED;
  int32_t m_tiling = VK_IMAGE_TILING_OPTIMAL;
  int32_t m_imageType = TYPE_2D;
  int32_t m_aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  int32_t m_pixelFormat = PF_RGBA8;
  int32_t m_samples = 1;
  int32_t m_mips = 1;
  int32_t m_layers = 1;
  uint32_t m_width = 1;
  uint32_t m_height = 1;
  uint32_t m_depth = 1;
  VkImageUsageFlags m_usage = 0;
  VmaAllocationInfo m_allocationInfo{};
  VmaAllocation m_allocation = nullptr;
  int32_t m_flags = 0;
};

// The Vulkan part of every texture: its image, views and the image's current layout.
class qenVKTexture {
 public:
  struct viewRecord_t {
    VkImageView cView = VK_NULL_HANDLE;
    int32_t layout = VK_IMAGE_LAYOUT_UNDEFINED;
    int32_t mip = 0;
    int32_t layer = 0;
  };

  qenVKTexture() = default;
  virtual ~qenVKTexture();
  qenVKTexture(const qenVKTexture&) = delete;
  qenVKTexture& operator=(const qenVKTexture&) = delete;

  // Surface, initial data (every level, each level holding every layer; zeros without
  // data) and views.
  void CreateVK(const qenVKSurface::createInfo_t& info, const void* data);
  void ReleaseGPU();

  void TransitionToAttachment(bool bCompanion);
  void TransitionToShaderRead(bool bCompanion);
  static VkImageLayout ShaderReadLayout(const qenVKSurface* surface);
  // Records a barrier of the main (or companion) image into the command buffer to the
  // layout, over every level and layer, and remembers it.
  void Transition(VkCommandBuffer commandBuffer, bool bCompanion, VkImageLayout layout);

  // Copies a region of one level and layer from packed rows through staging; the copy
  // command buffer is flushed before returning.
  void UploadRegion(const void* data, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                    int32_t mip, int32_t layer);
  // Level 0 of every layer, exactly GetTextureDataSize bytes a layer, top row first.
  void ReadLevelZero(void* destination);

  qenVKSurface* Surface() const { return m_pSurface; }
  VkImageView View() const { return m_view.cView; }
  VkImageLayout Layout() const { return static_cast<VkImageLayout>(m_view.layout); }
  void SetLayout(VkImageLayout layout) { m_view.layout = layout; }
  bool HasCompanion() const { return m_pMSAASurface != nullptr; }
  // The image copies and read-backs use: the single-sample companion when there is one.
  VkImage CopyImage() const { return m_pMSAASurface != nullptr ? m_pMSAASurface->m_cImage : m_pSurface->m_cImage; }
  viewRecord_t& CopyRecord() { return m_pMSAASurface != nullptr ? m_msaaView : m_view; }
  // The view a framebuffer takes for a mip level and layer.
  VkImageView AttachmentView(uint32_t mip, uint32_t layer) const;
  VkImageView CompanionView() const { return m_msaaView.cView; }
  bool IsExpandedRGB() const { return m_bExpandedRGB; }

 protected:
  VkImageView CreateView(qenVKSurface* surface, VkImageViewType type, uint32_t baseMip, uint32_t mips,
                         uint32_t baseLayer, uint32_t layers, bool bSampled);

  qenVKSurface* m_pSurface = nullptr;
  viewRecord_t m_view;
  qenVKSurface* m_pMSAASurface = nullptr;
  viewRecord_t m_msaaView;
  qenArray<viewRecord_t> m_views;
  VkImageView m_depthStencilView = VK_NULL_HANDLE;  // both aspects, for attachments
  bool m_bSwapChainFormat = false;
  bool m_bExpandedRGB = false;  // RGB8 data kept as RGBA8 texels
};

// The Vulkan texture of an RHI texture, or null.
qenVKTexture* qenVKTextureOf(qenRHITexture* texture);

class qenRHI1DTextureVK final : public qenRHI1DTexture, public qenVKTexture {
 public:
  qenRHI1DTextureVK(qenRefResourceList* list, const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                    uint32_t flags, int32_t width);
  ~qenRHI1DTextureVK() override;
  void Upload(const void* data, int32_t x, int32_t width, int32_t mip) override;
};

class qenRHIRenderTargetVK;

class qenRHI2DTextureVK final : public qenRHI2DTexture, public qenVKTexture {
 public:
  qenRHI2DTextureVK(qenRefResourceList* list, const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                    uint32_t flags, int32_t width, int32_t height, int32_t samples, int32_t mips, int32_t layers,
                    int32_t kind = qenVKSurface::KIND_COLOR);
  ~qenRHI2DTextureVK() override;
  void ReadTexels(void** destination) override;
  void Upload(const void* data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
              int32_t layer) override;
  void CopyFromRenderTarget(qenRHIRenderTarget* target, int32_t attachment, int32_t x, int32_t y) override;
};

class qenRHI3DTextureVK final : public qenRHI3DTexture, public qenVKTexture {
 public:
  qenRHI3DTextureVK(qenRefResourceList* list, const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                    int32_t width, int32_t height, int32_t depth);
  ~qenRHI3DTextureVK() override;
  // A box of texels of level 0.
  void Upload3D(const void* data, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth);
};

// The sampler of a texture's modes, shared through a process-wide cache keyed by the
// whole create info.
struct qenVKSamplerInfo {
  static VkSamplerCreateInfo Make(int32_t wrap, int32_t filter, float maxAnisotropyWanted, float deviceMaximum);
};
class qenVKSamplerCache {
 public:
  VkSampler Find(const VkSamplerCreateInfo& info) const;
  void Insert(const VkSamplerCreateInfo& info, VkSampler sampler);
  // Hands every sampler to the queue (kind 5) and empties the cache.
  void Release(qenVKDeletionQueue* queue);
  uint32_t Count() const { return m_entries.Length(); }

 private:
  struct entry_t {
    VkSamplerCreateInfo info;
    uint32_t hash;
    VkSampler sampler;
  };
  qenArray<entry_t> m_entries;
};
qenVKSamplerCache& qenVKSamplers();

// ---------------------------------------------------------------------------------------
// Render targets.

// The render-pass key: built in a zero-filled record, hashed and compared as bytes.
struct renderTargetInfo_s {
  VkAttachmentReference colorReferences[4];
  VkAttachmentReference resolveReferences[4];
  VkAttachmentReference depthReference;
  VkAttachmentDescription attachments[9];
  VkClearValue clearValues[9];
  uint32_t numAttachments;
  uint32_t numColorAttachments;
  uint8_t bHasDepth;
  uint8_t bHasResolve;
  uint8_t padding[2];
  uint32_t samples;
  uint32_t width;
  uint32_t height;
  uint32_t layers;

  renderTargetInfo_s();
  uint32_t Hash() const;
  bool operator==(const renderTargetInfo_s& other) const;
};
static_assert(sizeof(renderTargetInfo_s) == 568, "the render-pass key is 568 bytes");

struct frameBufferCacheInfo_s {
  VkRenderPass renderPass;
  uint32_t numAttachments;
  VkImageView views[9];
  uint32_t width;
  uint32_t height;
  uint32_t layers;

  frameBufferCacheInfo_s();
  uint32_t Hash() const;
  // Layers are not compared.
  bool operator==(const frameBufferCacheInfo_s& other) const;
};

struct qenVKRenderPass {
  VkRenderPass cRenderPass = VK_NULL_HANDLE;
  qenVKDevice* pDevice = nullptr;
};

struct qenVKFramebuffer {
  VkFramebuffer cFramebuffer = VK_NULL_HANDLE;
  qenVKRenderPass* pRenderPass = nullptr;
  qenVKCommandBuffer* pLastCommandBuffer = nullptr;
  renderTargetInfo_s key;
  uint64_t lastUseCount = 0;
  qenRefCountPtr<qenRHITexture> pDepthTexture;
};

class qenRHIRenderTargetVK final : public qenRHIRenderTarget {
 public:
  qenRHIRenderTargetVK(qenRefResourceList* list, int32_t width, int32_t height, uint32_t flags, int32_t samples);
  ~qenRHIRenderTargetVK() override;

  void AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t flag, int32_t mip,
                          int32_t layer) override;
  void DetachColorTexture(int32_t attachment) override;
  void ReadPixels(int32_t attachment, qenRHIBuffer* pPixelBuffer) override;
  // Bottom row first, like the OpenGL back end.
  void ReadAttachmentTexels(int32_t attachment, void** destination) override;
  void CopyAttachment(qenRHIRenderTarget* source, int32_t sourceAttachment, int32_t destAttachment) override;

  uint32_t Flags() const { return m_flags; }
  qenRHI2DTextureVK* DepthTexture() const { return static_cast<qenRHI2DTextureVK*>(m_pDepthTexture.Get()); }

  qenVKRenderPass* m_pRenderPass = nullptr;
  qenVKTexture* m_pColorImages[4] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_colorMips[4] = {0, 0, 0, 0};
  uint32_t m_colorLayers[4] = {0, 0, 0, 0};
  qenVKTexture* m_pDepthImage = nullptr;
  qenRefCountPtr<qenRHITexture> m_pDepthTexture;
  uint32_t m_renderPassHash = 0;
  renderTargetInfo_s m_renderPassKey;
  uint32_t m_attachmentBits = 15;
  uint32_t m_flags = 0;
};

// The two caches; process-wide, like the pipelines.
class qenVKRenderPassCache {
 public:
  qenVKRenderPass* Find(const renderTargetInfo_s& key, uint32_t hash) const;
  void Insert(const renderTargetInfo_s& key, uint32_t hash, qenVKRenderPass* renderPass);
  qenVKFramebuffer* FindFramebuffer(const frameBufferCacheInfo_s& key, uint32_t hash) const;
  void InsertFramebuffer(const frameBufferCacheInfo_s& key, uint32_t hash, qenVKFramebuffer* framebuffer);
  // Framebuffers other than keep whose command buffer has been used more than 10 times
  // since their last use.
  void PurgeFramebuffers(const qenVKFramebuffer* keep, qenVKDeletionQueue* queue);
  // A view going away takes the framebuffers made with it (a later view may reuse the
  // handle value).
  void ForgetView(VkImageView view, qenVKDeletionQueue* queue);
  void Release(qenVKDeletionQueue* queue);
  uint32_t NumRenderPasses() const { return m_renderPasses.Length(); }
  uint32_t NumFramebuffers() const { return m_framebuffers.Length(); }

  // True when the framebuffer's last use lies more than 10 uses of its command buffer back.
  static bool IsStale(uint64_t currentUseCount, uint64_t lastUseCount) { return currentUseCount > lastUseCount + 10; }

 private:
  struct passEntry_t {
    renderTargetInfo_s key;
    uint32_t hash;
    qenVKRenderPass* pRenderPass;
  };
  struct framebufferEntry_t {
    frameBufferCacheInfo_s key;
    uint32_t hash;
    qenVKFramebuffer* pFramebuffer;
  };
  static void DestroyFramebuffer(qenVKFramebuffer* framebuffer, qenVKDeletionQueue* queue);

  qenArray<passEntry_t> m_renderPasses;
  qenArray<framebufferEntry_t> m_framebuffers;
};
qenVKRenderPassCache& qenVKRenderPasses();

// ---------------------------------------------------------------------------------------
// Swap chain.

struct qenVKSemaphore {
  qenVKDevice* pDevice = nullptr;
  VkSemaphore cSemaphore = VK_NULL_HANDLE;
};

class qenVKSwapChain {
 public:
  static constexpr uint32_t kNoImage = 0xFFFFFFFFu;
  static constexpr VkFormat kFormat = VK_FORMAT_B8G8R8A8_UNORM;

  // Throws qenException when the surface, its formats or the swap chain fail.
  qenVKSwapChain(qenVKDevice* device, VkInstance instance);
  ~qenVKSwapChain();
  qenVKSwapChain(const qenVKSwapChain&) = delete;
  qenVKSwapChain& operator=(const qenVKSwapChain&) = delete;

  VkResult AcquireNextImage(VkSemaphore& semaphore, uint32_t& imageIndex);
  VkResult Present(VkSemaphore renderFinished, qenVKQueue* queue);

  // The choices, apart for tests over recorded surface answers.
  static int32_t ClampVSync(int32_t vsync);
  static VkPresentModeKHR ChoosePresentMode(bool bSync, const VkPresentModeKHR* modes, uint32_t count);
  static uint32_t ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities);
  // The index of the first format 44, -1 when there is none.
  static int32_t ChooseFormat(const VkSurfaceFormatKHR* formats, uint32_t count);
  static bool CanReadBack(VkFormatFeatureFlags optimalFeatures);
  // The live surfaces the process has made and not destroyed.
  static int32_t LiveSurfaces();

  bool IsCreated() const { return m_bCreated; }
  bool CanReadBack() const { return m_bCanReadBack; }
  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  uint32_t CurrentImage() const { return m_currentImage; }
  VkImage Image(uint32_t index) const { return m_images[index]; }
  uint32_t NumImages() const { return m_images.Length(); }
  VkSwapchainKHR Handle() const { return m_cSwapChain; }
  VkSurfaceKHR Surface() const { return m_cSurface; }
  VkSemaphore RenderFinished(uint32_t image) const { return m_renderFinished[image]->cSemaphore; }
  uint32_t Presented() const { return m_presented; }
  VkPresentModeKHR PresentMode() const { return m_presentMode; }

  // Tests: changes the surface's answer before it is used (a zero extent, say).
  static void (*s_capabilitiesForTests)(VkSurfaceCapabilitiesKHR& capabilities);

 private:
  // Everything the swap chain holds, surface included.
  void ReleaseAll();

  VkSwapchainKHR m_cSwapChain = VK_NULL_HANDLE;
  VkSurfaceKHR m_cSurface = VK_NULL_HANDLE;
  qenVKDevice* m_pDevice;
  VkInstance m_cInstance;
  qenArray<VkImage> m_images;
  qenArray<VkImageView> m_imageViews;
  uint32_t m_currentImage = kNoImage;
  uint32_t m_slot = 0;
  qenArray<qenVKSemaphore*> m_imageAvailable;
  qenArray<qenVKSemaphore*> m_renderFinished;
  qenArray<qenVKFence*> m_fences;
  uint32_t m_acquired = 0;
  uint32_t m_presented = 0;
  qenArray<uint8_t> m_acquiring;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  VkPresentModeKHR m_presentMode = VK_PRESENT_MODE_FIFO_KHR;
  bool m_bCanReadBack = false;
  bool m_bCreated = false;
};
