// Textures: images from the allocator, their views and layouts, uploads and read-backs
// through staging (each complete before returning), samplers shared by content, and the
// state's texture units.

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/HashAlgorithm.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// ---------------------------------------------------------------------------------------
// Layout barriers.

void qenVKLayoutAccess(VkImageLayout layout, VkAccessFlags& access, VkPipelineStageFlags& stage) {
  // Gives the access mask and pipeline stage that stand for an image's use in a layout. The same
  // pair serves both sides of a barrier: for the old layout it names the work to wait for, for the
  // new one the work that must wait. A layout not listed here asserts and yields zero for both, so
  // a new layout needs its own case.
  switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED:
      // Undefined contents hold no earlier write worth keeping, so there is nothing to make
      // available and nothing to wait for.
      access = 0;
      stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
      return;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      access = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
      stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
      return;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      access = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
      // Depth is tested and written either before or after the fragment shader, so both test
      // stages are named.
      stage = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
      return;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      // The stage is the fragment shader alone, so the barrier orders sampling there and in no
      // other shader stage.
      access = VK_ACCESS_SHADER_READ_BIT;
      stage = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
      return;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
      access = VK_ACCESS_TRANSFER_READ_BIT;
      stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
      return;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
      access = VK_ACCESS_TRANSFER_WRITE_BIT;
      stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
      return;
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
      access = VK_ACCESS_MEMORY_READ_BIT;
      stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
      return;
    default:
      QEN_ASSERT(0);
      access = 0;
      stage = 0;
      return;
  }
}

// Records one barrier that moves levels 0 to levelCount - 1 of the given layers from oldLayout to
// newLayout, with masks and stages looked up from the two layouts. oldLayout must be the layout
// the image is really in, or UNDEFINED, which lets the driver discard the texels.
void qenVKImagePipelineBarrier(VkCommandBuffer commandBuffer, VkImage image, VkImageAspectFlags aspect,
                               VkImageLayout oldLayout, VkImageLayout newLayout, uint32_t baseLayer,
                               uint32_t layerCount, uint32_t levelCount) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  VkPipelineStageFlags sourceStage = 0;
  VkPipelineStageFlags destinationStage = 0;
  qenVKLayoutAccess(oldLayout, barrier.srcAccessMask, sourceStage);
  qenVKLayoutAccess(newLayout, barrier.dstAccessMask, destinationStage);
  barrier.oldLayout = oldLayout;
  barrier.newLayout = newLayout;
  // Both families are ignored because the barrier changes layout only; the image stays with the
  // queue family that owns it.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {aspect, 0, levelCount, baseLayer, layerCount};
  // A stage mask of zero is not valid in core Vulkan. The fallbacks are the neutral ends of the
  // pipe: top as a source waits for nothing, bottom as a destination holds nothing back.
  if (sourceStage == 0) {
    sourceStage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
  }
  if (destinationStage == 0) {
    destinationStage = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
  }
  vkCmdPipelineBarrier(commandBuffer, sourceStage, destinationStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// ---------------------------------------------------------------------------------------
// Formats.

bool qenVKIsDepthFormat(int32_t pixelFormat) {
  // The range test comes first because the format number indexes the table directly; an invalid
  // number counts as not depth.
  return qenRHI::IsValidPixelFormat(pixelFormat) && qenRHI::g_pixelFormatInfo[pixelFormat].bDepth != 0;
}

// Bytes per block as the device sees them in a buffer copy, which can differ from the engine's own
// figure. Packed RGB takes 3 bytes per texel in caller memory, yet 4 once it is held in an
// R8G8B8A8 image. Hence the Vulkan format is consulted first and the engine table only for formats
// not listed.
uint32_t qenVKDeviceBytesPerBlock(int32_t pixelFormat, VkFormat format) {
  switch (format) {
    case VK_FORMAT_D16_UNORM: return 2;
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    // A buffer copy moves one aspect at a time. The depth aspect of a D24 format is laid out in a
    // 32-bit word, and that of a D32 format is a 32-bit float, so both take 4 bytes whether or not
    // the image has stencil.
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return 4;  // the depth aspect alone
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_UNORM: return 4;
    default: break;
  }
  return qenRHI::IsValidPixelFormat(pixelFormat)
             ? static_cast<uint32_t>(qenRHI::g_pixelFormatInfo[pixelFormat].bytesPerBlock)
             : 4u;
}

namespace {

qenVKDevice* Device() { return qenRHIVulkan::Context().Device(); }

// Next multiple of alignment at or above value: 84 with 16 gives (84 + 15) / 16 * 16 = 96. It
// divides rather than masks, so the alignment need not be a power of two, and 0 or 1 returns the
// value unchanged without dividing by zero.
uint32_t RoundUp(uint64_t value, uint64_t alignment) {
  if (alignment <= 1) {
    return static_cast<uint32_t>(value);
  }
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

// An invalid format falls back to the PF_RGBA8 entry, the same substitute the texture constructors
// use, so the block sizes agree with the image that was made.
const pixelFormatInfo_t& FormatInfo(int32_t pixelFormat) {
  return qenRHI::g_pixelFormatInfo[qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8];
}

// Packed RGB rows into RGBA with alpha 255.
void ExpandRGB(const uint8_t* source, uint8_t* destination, uint32_t texels) {
  // The two buffers must not overlap. Output runs ahead of input: texel 1 is read from bytes 3 to
  // 5 but written to 4 to 7, which in place would destroy texel 2 before it was read.
  for (uint32_t i = 0; i < texels; i++) {
    destination[i * 4 + 0] = source[i * 3 + 0];
    destination[i * 4 + 1] = source[i * 3 + 1];
    destination[i * 4 + 2] = source[i * 3 + 2];
    destination[i * 4 + 3] = 255;
  }
}

// Inverse of ExpandRGB for read-backs: the fourth byte of each texel is dropped, so 100 texels
// shrink from 400 bytes to 300.
void CompactRGB(const uint8_t* source, uint8_t* destination, uint32_t texels) {
  for (uint32_t i = 0; i < texels; i++) {
    destination[i * 3 + 0] = source[i * 4 + 0];
    destination[i * 3 + 1] = source[i * 4 + 1];
    destination[i * 3 + 2] = source[i * 4 + 2];
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Surfaces.

VkImageUsageFlags qenVKSurface::DropUnsupportedUsage(VkImageUsageFlags usage, VkFormatFeatureFlags features) {
  // Creating an image with a usage its format does not support is an error in Vulkan, so each
  // optional usage is kept only if its feature bit is present. Transfer usages are not touched.
  // With features of 0 all four optional bits go and the transfer bits alone remain.
  if ((features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) == 0) {
    usage &= ~VK_IMAGE_USAGE_SAMPLED_BIT;
  }
  if ((features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) == 0) {
    usage &= ~VK_IMAGE_USAGE_STORAGE_BIT;
  }
  if ((features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) == 0) {
    usage &= ~VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  if ((features & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) == 0) {
    usage &= ~VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  }
  return usage;
}

// Turns a requested sample count into one the device offers. A request of 8 on a device whose mask
// holds 1 and 4 tests 8, fails, halves to 4 and stops there. At 1 the loop ends without a test,
// and counts outside 1 to 64 are treated as 1.
int32_t qenVKSurface::ChooseSamples(int32_t samples, bool bLinearTiling, VkSampleCountFlags supported) {
  // Linear tiling comes first because it rules out multisampling whatever the device's mask says.
  if (bLinearTiling && samples > 1) {
    qenPlatform::cApp->Warning("qenVKSurface::qenVKSurface: Cannot create a multisampled linear texture\n");
    samples = 1;
  }
  if (samples > 64 || samples < 1) {
    samples = 1;
  }
  while (samples > 1 && (static_cast<VkSampleCountFlags>(samples) & supported) == 0) {
    samples >>= 1;
  }
  return samples;
}

// Derives the aspects an image is made of. The kind decides when it names depth or stencil;
// otherwise the pixel format does, and what remains is colour. The result is never zero, which
// barriers, views and copies rely on.
VkImageAspectFlags qenVKSurface::AspectOf(int32_t kind, int32_t pixelFormat) {
  VkImageAspectFlags aspect = 0;
  if ((kind & KIND_DEPTH) != 0) {
    aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
  }
  if ((kind & KIND_STENCIL) != 0) {
    aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
  }
  // A depth format made through the texture slots (kind colour) cannot have a colour
  // aspect: it takes the aspects of its format.
  if (aspect == 0 && qenVKIsDepthFormat(pixelFormat)) {
    aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    if (FormatInfo(pixelFormat).bStencil != 0) {
      aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
  }
  return aspect != 0 ? aspect : static_cast<VkImageAspectFlags>(VK_IMAGE_ASPECT_COLOR_BIT);
}

// Creates the image and its memory from a description. Sizes and counts are first raised to at
// least 1, then adjusted to what the image type, sample count and format allow, and the members
// keep the adjusted values. Later code must therefore read the surface's members, not the
// description it passed in.
qenVKSurface::qenVKSurface(qenVKDevice* device, const createInfo_t& info) : m_pDevice(device) {
  const VkPhysicalDeviceLimits& limits = device->Properties().limits;
  m_imageType = info.imageType;
  m_pixelFormat = info.pixelFormat;
  m_flags = info.flags;
  m_width = std::max(info.width, 1u);
  m_height = std::max(info.height, 1u);
  m_depth = std::max(info.depth, 1u);
  m_mips = std::max(info.mips, 1);
  m_layers = std::max(info.layers, 1);
  m_aspect = static_cast<int32_t>(AspectOf(info.kind, info.pixelFormat));
  // The swap-chain flag overrides the pixel format, so m_format and m_pixelFormat may then
  // describe different layouts. Code that sizes buffers passes both to qenVKDeviceBytesPerBlock
  // for that reason.
  m_format = (info.flags & FLAG_SWAP_CHAIN_FORMAT) != 0 ? qenVKSwapChain::kFormat : device->GetFormat(info.pixelFormat);
  QEN_ASSERT(m_format != VK_FORMAT_UNDEFINED);

  VkImageCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  create.format = m_format;
  // A flat, single-layer image is the starting point; the 1D, array, 3D and cube cases below
  // replace the fields that differ.
  create.extent = {m_width, m_height, 1};
  create.mipLevels = static_cast<uint32_t>(m_mips);
  create.arrayLayers = 1;
  create.tiling = static_cast<VkImageTiling>(m_tiling);
  create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageUsageFlags usage =
      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  switch (m_imageType) {
    case TYPE_1D:
      QEN_ASSERT(m_width <= limits.maxImageDimension1D);
      create.imageType = VK_IMAGE_TYPE_1D;
      // Height and layers are forced to 1 in the members too, since the upload loops and barriers
      // size themselves from them.
      create.extent = {m_width, 1, 1};
      m_height = 1;
      m_layers = 1;
      break;
    case TYPE_2D:
    case TYPE_2D_ARRAY:
      QEN_ASSERT(m_width <= limits.maxImageDimension2D && m_height <= limits.maxImageDimension2D);
      create.imageType = VK_IMAGE_TYPE_2D;
      create.arrayLayers = static_cast<uint32_t>(m_layers);
      break;
    case TYPE_3D:
      QEN_ASSERT(m_width <= limits.maxImageDimension3D && m_height <= limits.maxImageDimension3D &&
                 m_depth <= limits.maxImageDimension3D);
      create.imageType = VK_IMAGE_TYPE_3D;
      create.extent = {m_width, m_height, m_depth};
      // Vulkan allows no array layers on a 3D image: its slices are counted by the extent's depth,
      // and a copy addresses them by z rather than by layer.
      m_layers = 1;
      break;
    case TYPE_CUBE:
      QEN_ASSERT(m_width <= limits.maxImageDimensionCube && m_width == m_height);
      create.imageType = VK_IMAGE_TYPE_2D;
      // A cube is a 2D image with six square layers, and the compatibility flag is what allows a
      // cube view over them. The layer count asked for is ignored.
      create.arrayLayers = 6;
      create.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
      m_layers = 6;
      break;
    default:
      qenPlatform::cApp->Error("qenVKSurface::qenVKSurface: Unknown image type: %d\n", m_imageType);
      return;
  }
  QEN_ASSERT(create.arrayLayers <= limits.maxImageArrayLayers);
  const bool bRenderTarget = (info.flags & FLAG_RENDER_TARGET) != 0;
  if (bRenderTarget) {
    if ((info.kind & (KIND_DEPTH | KIND_STENCIL)) != 0) {
      usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    if ((info.kind & KIND_COLOR) != 0) {
      // Colour targets also ask for storage use. That is a wish: it is taken back below for
      // multisampled images and for formats without the storage feature.
      usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    }
  }
  // Depth and colour have separate sample limits, so a count fit for one may be missing from the
  // other. The depth limits apply just to depth formats made as render targets.
  const VkSampleCountFlags supported = bRenderTarget && qenVKIsDepthFormat(info.pixelFormat)
                                           ? limits.framebufferDepthSampleCounts
                                           : limits.framebufferColorSampleCounts;
  m_samples = ChooseSamples(info.samples, m_tiling == VK_IMAGE_TILING_LINEAR, supported);
  create.samples = static_cast<VkSampleCountFlagBits>(m_samples);
  if (m_samples > 1) {
    // Multisampled images have one level and cannot be stored into.
    create.mipLevels = 1;
    m_mips = 1;
    usage &= ~VK_IMAGE_USAGE_STORAGE_BIT;
  }
  // The feature table is indexed by the Vulkan format number and ends at VK_FORMAT_TABLE_SIZE. A
  // number beyond it reads as no features, which leaves such an image with its transfer usages
  // only.
  const int32_t formatIndex = static_cast<int32_t>(m_format);
  const VkFormatFeatureFlags features =
      formatIndex >= 0 && formatIndex < VK_FORMAT_TABLE_SIZE
          ? (m_tiling == VK_IMAGE_TILING_LINEAR ? device->m_formatProperties[formatIndex].linearTilingFeatures
                                                : device->m_formatProperties[formatIndex].optimalTilingFeatures)
          : 0;
  usage = DropUnsupportedUsage(usage, features);
  if ((features & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) == 0 && features != 0 &&
      (features & VK_FORMAT_FEATURE_BLIT_SRC_BIT) == 0) {
    // Formats without transfer features (1.0 devices) still copy: leave the bits.
  }
  create.usage = usage;
  m_usage = usage;

  VmaAllocationCreateInfo allocation{};
  allocation.usage = VMA_MEMORY_USAGE_GPU_ONLY;
  // Render targets and images in the swap-chain format each get a memory block of their own; other
  // images may share a block through the allocator.
  if (bRenderTarget || (info.flags & FLAG_SWAP_CHAIN_FORMAT) != 0) {
    allocation.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
  }
  QEN_VK_FATAL_IF_FAILED("qenVKSurface::qenVKSurface", vmaCreateImage(device->Allocator(), &create, &allocation,
                                                                      &m_cImage, &m_allocation, &m_allocationInfo));
  // Counted only after the creation has succeeded; Release takes the count back once per image.
  Stat(STAT_IMAGES).Add(1);
}

// Hands the image to the deletion queue instead of destroying it here. The handles are cleared
// afterwards, so a second call returns at once and the live count drops a single time.
void qenVKSurface::Release() {
  if (m_cImage == VK_NULL_HANDLE) {
    return;
  }
  // An image that came with an allocation is queued together with it, so that image and memory go
  // at the same time; one without is queued by its handle alone.
  m_pDevice->DeletionQueue()->Enqueue(
      m_allocation != nullptr ? qenVKDeletionQueue::KIND_IMAGE_WITH_ALLOCATION : qenVKDeletionQueue::KIND_IMAGE,
      reinterpret_cast<uint64_t>(m_cImage), m_allocation);
  m_cImage = VK_NULL_HANDLE;
  m_allocation = nullptr;
  Stat(STAT_IMAGES).Add(-1);
}

// ---------------------------------------------------------------------------------------
// Textures.

qenVKTexture::~qenVKTexture() { ReleaseGPU(); }

// The lookup is a dynamic cast, so it gives null for a null pointer or for a texture that is not
// one of this back end's. Callers test the result.
qenVKTexture* qenVKTextureOf(qenRHITexture* texture) { return dynamic_cast<qenVKTexture*>(texture); }

// Makes a view over a range of levels and layers. bSampled separates views read by shaders from
// views used as attachments, which matters for images holding both depth and stencil. The caller
// owns the handle and must pass it through ReleaseGPU's path to keep the view count right.
VkImageView qenVKTexture::CreateView(qenVKSurface* surface, VkImageViewType type, uint32_t baseMip, uint32_t mips,
                                     uint32_t baseLayer, uint32_t layers, bool bSampled) {
  VkImageViewCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  create.image = surface->m_cImage;
  create.viewType = type;
  create.format = surface->m_format;
  // The swizzle follows the engine's pixel format rather than the Vulkan one, as two engine
  // formats may share one Vulkan format and still need their channels arranged differently.
  create.components = surface->m_pDevice->GetComponentMapping(surface->m_pixelFormat);
  VkImageAspectFlags aspect = static_cast<VkImageAspectFlags>(surface->m_aspect);
  // A sampled view of a depth-stencil image reads depth alone.
  if (bSampled && (aspect & VK_IMAGE_ASPECT_DEPTH_BIT) != 0) {
    aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
  }
  create.subresourceRange = {aspect, baseMip, mips, baseLayer, layers};
  VkImageView view = VK_NULL_HANDLE;
  QEN_VK_FATAL_IF_FAILED("qenVKTexture::CreateView",
                         vkCreateImageView(surface->m_pDevice->Handle(), &create, nullptr, &view));
  Stat(STAT_IMAGE_VIEWS).Add(1);
  return view;
}

namespace {

// A plain cast: the surface's TYPE_ constants must keep the same numeric values as
// VkImageViewType.
VkImageViewType ViewTypeOf(int32_t imageType) { return static_cast<VkImageViewType>(imageType); }

}  // namespace

// Builds everything the texture needs on the device: the main image, a single-sampled companion
// for multisampled targets, the first contents, and the views. Contents come before views only by
// arrangement, but both need the surface's adjusted level, layer and sample counts, so the surface
// has to be made first.
void qenVKTexture::CreateVK(const qenVKSurface::createInfo_t& info, const void* data) {
  qenVKDevice* device = Device();
  m_bSwapChainFormat = (info.flags & qenVKSurface::FLAG_SWAP_CHAIN_FORMAT) != 0;
  m_pSurface = new qenVKSurface(device, info);
  // Set when the device holds packed RGB in some other format, here with four bytes per texel.
  // Uploads then widen each row and read-backs narrow it again, so callers always deal in three
  // bytes per texel.
  m_bExpandedRGB = info.pixelFormat == PF_RGB8 && m_pSurface->m_format != VK_FORMAT_R8G8B8_UNORM;
  const bool bRenderTarget = (info.flags & qenVKSurface::FLAG_RENDER_TARGET) != 0;
  // A multisampled image cannot be sampled as an ordinary texture or copied to a buffer, so it
  // gets a companion with the same description but one sample. The test uses the surface's count,
  // not the requested one: a request lowered to 1 makes no companion.
  if (bRenderTarget && m_pSurface->m_samples > 1) {
    qenVKSurface::createInfo_t single = info;
    single.samples = 1;
    m_pMSAASurface = new qenVKSurface(device, single);
    m_msaaView.cView = CreateView(m_pMSAASurface, VK_IMAGE_VIEW_TYPE_2D, 0, 1, 0, 1, false);
  }

  // Vulkan's buffer copies need an image with one sample. A multisampled image therefore skips
  // this step and keeps the layout its record started with until its first transition.
  if (m_pSurface->m_samples == 1) {
    // Every level of every layer starts defined: the caller's texels or zeros.
    const pixelFormatInfo_t& format = FormatInfo(info.pixelFormat);
    const uint32_t deviceBytes = qenVKDeviceBytesPerBlock(info.pixelFormat, m_pSurface->m_format);
    qenArray<VkBufferImageCopy> regions;
    uint64_t total = 0;
    for (int32_t mip = 0; mip < m_pSurface->m_mips; mip++) {
      const uint32_t w = std::max(m_pSurface->m_width >> mip, 1u);
      const uint32_t h = std::max(m_pSurface->m_height >> mip, 1u);
      const uint32_t d = std::max(m_pSurface->m_depth >> mip, 1u);
      // Partial blocks count as whole ones. With 4 by 4 blocks a level 5 texels wide takes (5 + 3)
      // / 4 = 2 blocks across, and a level of 1 by 1 still takes one full block.
      const uint32_t blocks = ((w + format.blockWidth - 1) / format.blockWidth) *
                              ((h + format.blockHeight - 1) / format.blockHeight) * d;
      for (int32_t layer = 0; layer < m_pSurface->m_layers; layer++) {
        VkBufferImageCopy region{};
        // Each region starts on a multiple of 16, which suits block sizes of 1, 2, 4, 8 and 16
        // bytes. A 4 by 4 RGBA8 texture with three levels puts them at 0, 64 and 80, ends at 84
        // and takes a 96-byte staging buffer.
        region.bufferOffset = RoundUp(total, 16);
        VkImageAspectFlags aspect = static_cast<VkImageAspectFlags>(m_pSurface->m_aspect);
        if ((aspect & VK_IMAGE_ASPECT_DEPTH_BIT) != 0) {
          aspect = VK_IMAGE_ASPECT_DEPTH_BIT;  // a buffer copy takes one aspect
        }
        region.imageSubresource = {aspect, static_cast<uint32_t>(mip), static_cast<uint32_t>(layer), 1};
        region.imageExtent = {w, h, d};
        total = region.bufferOffset + static_cast<uint64_t>(blocks) * deviceBytes;
        regions.Append(region);
      }
    }
    qenVKStagingBuffer::entry_t* staging =
        device->Staging()->AcquireStagingBuffer(RoundUp(total, 16), VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                                VMA_MEMORY_USAGE_CPU_ONLY);
    uint8_t* mapped = static_cast<uint8_t*>(staging->Mapped());
    // Clearing the whole buffer first gives zeros to the gaps between regions and to the entire
    // image when no data is passed or the format is depth.
    std::memset(mapped, 0, RoundUp(total, 16));
    // Depth texels come from rendering or copies, never from caller data.
    if (data != nullptr && !qenVKIsDepthFormat(info.pixelFormat)) {
      const uint8_t* source = static_cast<const uint8_t*>(data);
      // The caller's data is read in the order the regions were appended: all layers of level 0,
      // then all layers of level 1, and so on, tightly packed without the 16-byte gaps. Changing
      // the order of either loop pair alone would put texels in the wrong level or layer.
      uint32_t index = 0;
      for (int32_t mip = 0; mip < m_pSurface->m_mips; mip++) {
        for (int32_t layer = 0; layer < m_pSurface->m_layers; layer++, index++) {
          const VkBufferImageCopy& region = regions[index];
          // This is the size in the engine's format, by which the source pointer advances. For
          // widened RGB it is smaller than the space the region takes in the staging buffer, so
          // the two must not be mixed up.
          const uint32_t size = qenRHI::GetTextureDataSize(static_cast<int32_t>(region.imageExtent.width),
                                                           static_cast<int32_t>(region.imageExtent.height),
                                                           static_cast<int32_t>(region.imageExtent.depth),
                                                           info.pixelFormat, 0);
          if (m_bExpandedRGB) {
            ExpandRGB(source, mapped + region.bufferOffset, size / 3);
          } else {
            std::memcpy(mapped + region.bufferOffset, source, size);
          }
          source += size;
        }
      }
    }
    qenVKCommandBufferManager* manager = device->CommandBuffers();
    qenVKCommandBuffer* copy = manager->GetCopyCommandBuffer();
    // The copy needs the image in the transfer layout, and the transition covers all levels and
    // layers, matching the regions, which between them fill the whole image.
    Transition(copy->Handle(), false, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(copy->Handle(), staging->cBuffer, m_pSurface->m_cImage,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, regions.Length(), regions.Ptr());
    // Textures leave this step ready for sampling. Depth targets also get this layout for now; the
    // later transitions start from whatever the record says.
    Transition(copy->Handle(), false, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The buffer is given back along with the command buffer that reads it, and before the flush,
    // while that command buffer is still the one being recorded.
    device->Staging()->ReleaseStagingBuffer(copy, staging);
    manager->FlushCopyCommandBuffer();
  }

  const uint32_t viewLayers = info.imageType == qenVKSurface::TYPE_CUBE ? 6u : static_cast<uint32_t>(m_pSurface->m_layers);
  // The main view spans every level and layer and is made for sampling, so on a depth-stencil
  // image it shows depth alone.
  m_view.cView = CreateView(m_pSurface, ViewTypeOf(m_pSurface->m_imageType), 0,
                            static_cast<uint32_t>(m_pSurface->m_mips), 0, viewLayers, true);
  // Rendering needs both aspects in one view, which the sampled view above lacks. This second view
  // covers level 0 of layer 0.
  if (m_pSurface->m_aspect == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) {
    m_depthStencilView = CreateView(m_pSurface, VK_IMAGE_VIEW_TYPE_2D, 0, 1, 0, 1, false);
  }
  // An attachment view must select a single level, so targets with more than one level or layer
  // get a view for each pair. Levels run innermost, the order AttachmentView counts on.
  if (bRenderTarget && (m_pSurface->m_mips > 1 || m_pSurface->m_layers > 1)) {
    for (int32_t layer = 0; layer < m_pSurface->m_layers; layer++) {
      for (int32_t mip = 0; mip < m_pSurface->m_mips; mip++) {
        viewRecord_t record;
        record.cView = CreateView(m_pSurface, VK_IMAGE_VIEW_TYPE_2D, static_cast<uint32_t>(mip), 1,
                                  static_cast<uint32_t>(layer), 1, false);
        record.mip = mip;
        record.layer = layer;
        m_views.Append(record);
      }
    }
  }
}

// Picks the view to render into. A depth-stencil image has just the one combined view, whatever
// level and layer are asked for, and an image with one level and layer can use its main view.
VkImageView qenVKTexture::AttachmentView(uint32_t mip, uint32_t layer) const {
  const uint32_t mips = static_cast<uint32_t>(m_pSurface->m_mips);
  const uint32_t layers = static_cast<uint32_t>(m_pSurface->m_layers);
  if (m_depthStencilView != VK_NULL_HANDLE) {
    return m_depthStencilView;
  }
  if (mips == 1 && layers == 1) {
    return m_view.cView;
  }
  QEN_ASSERT(mip < mips);
  QEN_ASSERT(layer < layers);
  // Mirrors the order in which CreateVK appended the views. With 3 levels and 2 layers, level 1 of
  // layer 1 is at 1 + 3 * 1 = 4. Values out of range are held to the last level or layer after the
  // assertions.
  const uint32_t index = std::min(mip, mips - 1) + mips * std::min(layer, layers - 1);
  // The list is empty for textures that are not render targets, and the main view then stands in.
  return index < m_views.Length() ? m_views[index].cView : m_view.cView;
}

// Gives up all views and both surfaces. The device pointer is taken from the main surface, so it
// has to be fetched before the surfaces are deleted. Pointers and handles end up null, which lets
// the destructor call this again after an earlier release.
void qenVKTexture::ReleaseGPU() {
  qenVKDevice* device = m_pSurface != nullptr ? m_pSurface->m_pDevice : nullptr;
  const auto releaseView = [device](VkImageView& view) {
    if (view != VK_NULL_HANDLE && device != nullptr) {
      // The render-pass cache is told first, while the handle still names this view; after the
      // queue has destroyed it, the driver may hand the same value to a new view.
      qenVKRenderPasses().ForgetView(view, device->DeletionQueue());
      device->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_IMAGE_VIEW, reinterpret_cast<uint64_t>(view));
      Stat(STAT_IMAGE_VIEWS).Add(-1);
    }
    view = VK_NULL_HANDLE;
  };
  // Views are queued before the images they look at, so no view is left in use on an image already
  // queued.
  releaseView(m_view.cView);
  releaseView(m_msaaView.cView);
  releaseView(m_depthStencilView);
  for (viewRecord_t& record : m_views) {
    releaseView(record.cView);
  }
  m_views.Clear();
  // The surface objects are deleted at once, but Release has already passed their Vulkan handles
  // to the deletion queue, which does not depend on the objects.
  for (qenVKSurface** surface : {&m_pSurface, &m_pMSAASurface}) {
    if (*surface != nullptr) {
      (*surface)->Release();
      delete *surface;
      *surface = nullptr;
    }
  }
}

// Moves one of the two images, all levels and layers together, to a layout. One layout value per
// image is enough for that reason: a barrier on part of the image would make the record false. If
// the image is absent or already in that layout nothing is recorded, so no ordering is added
// either.
void qenVKTexture::Transition(VkCommandBuffer commandBuffer, bool bCompanion, VkImageLayout layout) {
  qenVKSurface* surface = bCompanion ? m_pMSAASurface : m_pSurface;
  viewRecord_t& record = bCompanion ? m_msaaView : m_view;
  if (surface == nullptr || static_cast<VkImageLayout>(record.layout) == layout) {
    return;
  }
  qenVKImagePipelineBarrier(commandBuffer, surface->m_cImage, static_cast<VkImageAspectFlags>(surface->m_aspect),
                            static_cast<VkImageLayout>(record.layout), layout, 0,
                            static_cast<uint32_t>(surface->m_layers), static_cast<uint32_t>(surface->m_mips));
  // The record follows the barriers as they are recorded, not as the device executes them.
  record.layout = layout;
}

// Prepares an image for rendering in the state's active command buffer, choosing the colour or
// depth-stencil attachment layout from its aspects. Without an active command buffer it does
// nothing and the record keeps the old layout. Barriers on images are restricted inside a render
// pass, so this belongs before one begins.
void qenVKTexture::TransitionToAttachment(bool bCompanion) {
  QEN_ASSERT(!bCompanion || m_pMSAASurface);
  qenVKSurface* surface = bCompanion ? m_pMSAASurface : m_pSurface;
  viewRecord_t& record = bCompanion ? m_msaaView : m_view;
  qenVKCommandBuffer* active = qenRHIVulkan::State().ActiveCommandBuffer();
  if (surface == nullptr || active == nullptr) {
    return;
  }
  const VkImageLayout old = static_cast<VkImageLayout>(record.layout);
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = surface->m_cImage;
  // The range takes in the whole image even when a single level is to be rendered, in keeping with
  // the one layout held per image.
  barrier.subresourceRange = {static_cast<VkImageAspectFlags>(surface->m_aspect), 0,
                              static_cast<uint32_t>(surface->m_mips), 0, static_cast<uint32_t>(surface->m_layers)};
  barrier.oldLayout = old;
  VkAccessFlags access = 0;
  VkPipelineStageFlags sourceStage = 0;
  qenVKLayoutAccess(old, access, sourceStage);
  VkPipelineStageFlags destinationStage = 0;
  // An image has either the colour aspect or depth and stencil aspects, never a mix, so one test
  // settles the branch.
  if ((surface->m_aspect & VK_IMAGE_ASPECT_COLOR_BIT) != 0) {
    if (old == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
      return;
    }
    barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    destinationStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    if (old == VK_IMAGE_LAYOUT_UNDEFINED) {
      barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    }
  } else {
    // Depth leaves only the layouts it can be rendered from again.
    if (old == VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL) {
      return;
    }
    barrier.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    destinationStage = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  }
  // The layout change itself orders the writes after what came before at the source stage.
  if (sourceStage == 0) {
    sourceStage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
  }
  vkCmdPipelineBarrier(active->Handle(), sourceStage, destinationStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
  record.layout = barrier.newLayout;
}

// Counterpart of TransitionToAttachment: after rendering it makes the main image or its companion
// readable by shaders, using the shared Transition with the layout that fits the image's usage.
void qenVKTexture::TransitionToShaderRead(bool bCompanion) {
  QEN_ASSERT(!bCompanion || m_pMSAASurface);
  qenVKSurface* surface = bCompanion ? m_pMSAASurface : m_pSurface;
  qenVKCommandBuffer* active = qenRHIVulkan::State().ActiveCommandBuffer();
  if (surface == nullptr || active == nullptr) {
    return;
  }
  Transition(active->Handle(), bCompanion, ShaderReadLayout(surface));
}

VkImageLayout qenVKTexture::ShaderReadLayout(const qenVKSurface* surface) {
  // The depth read-only layout belongs to images that can be depth attachments.
  const bool bDepth = (surface->m_aspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) != 0;
  // A depth texture made without the render-target flag has the depth aspect but no attachment
  // usage, so it takes the general shader-read layout. A depth target takes the read-only depth
  // layout.
  return bDepth && (surface->m_usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0
             ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
             : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// Copies a box of tightly packed caller texels into one level of one layer through a staging
// buffer. The arguments are not checked here: the public upload methods run RegionInside first,
// and the code relies on a valid level, positive sizes and a box inside the level.
void qenVKTexture::UploadRegion(const void* data, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                int32_t depth, int32_t mip, int32_t layer) {
  qenVKDevice* device = m_pSurface->m_pDevice;
  const pixelFormatInfo_t& format = FormatInfo(m_pSurface->m_pixelFormat);
  const uint32_t deviceBytes = qenVKDeviceBytesPerBlock(m_pSurface->m_pixelFormat, m_pSurface->m_format);
  const uint32_t sourceBytes = static_cast<uint32_t>(format.bytesPerBlock);
  const VkPhysicalDeviceLimits& limits = device->Properties().limits;
  const uint32_t levelWidth = std::max(m_pSurface->m_width >> mip, 1u);
  // Counted in blocks, not texels, so that compressed formats work with the same arithmetic;
  // uncompressed ones have blocks of 1 by 1.
  const uint32_t rowBlocks = (static_cast<uint32_t>(width) + format.blockWidth - 1) / format.blockWidth;
  const uint32_t rows = (static_cast<uint32_t>(height) + format.blockHeight - 1) / format.blockHeight;
  // Rows as wide as the texture, at the device's preferred pitch.
  const uint32_t textureRowBlocks = (levelWidth + format.blockWidth - 1) / format.blockWidth;
  // The staging pitch is that of a full level row, rounded up to the device's preference. An RGBA8
  // level 100 texels wide takes 400 bytes, or 512 if the device prefers multiples of 256.
  uint32_t pitch = RoundUp(static_cast<uint64_t>(textureRowBlocks) * deviceBytes,
                           limits.optimalBufferCopyRowPitchAlignment);
  // Vulkan takes the row length in texels, so the pitch must be a whole number of blocks. With
  // 12-byte texels, 1200 bytes would round to 1280, which 12 does not divide; the unpadded 1200 is
  // used instead.
  if (pitch % deviceBytes != 0) {
    pitch = textureRowBlocks * deviceBytes;
  }
  const uint32_t sliceSize = rows * pitch;
  const uint32_t size = RoundUp(static_cast<uint64_t>(sliceSize) * static_cast<uint32_t>(depth),
                                limits.optimalBufferCopyOffsetAlignment);
  qenVKStagingBuffer::entry_t* staging = device->Staging()->AcquireStagingBuffer(
      std::max(size, 4u), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
  uint8_t* mapped = static_cast<uint8_t*>(staging->Mapped());
  const uint8_t* source = static_cast<const uint8_t*>(data);
  const uint32_t sourceRow = rowBlocks * sourceBytes;
  // Source rows follow one another at sourceRow bytes, destination rows at pitch bytes, so each
  // row is placed separately. The bytes between the end of a row and the next pitch are never read
  // by the copy.
  for (int32_t slice = 0; slice < depth; slice++) {
    for (uint32_t row = 0; row < rows; row++) {
      uint8_t* destination = mapped + static_cast<size_t>(slice) * sliceSize + static_cast<size_t>(row) * pitch;
      const uint8_t* from = source + (static_cast<size_t>(slice) * rows + row) * sourceRow;
      if (m_bExpandedRGB) {
        // For RGB a block is one texel, so the number of blocks in the row is also the number of
        // texels to widen.
        ExpandRGB(from, destination, rowBlocks);
      } else {
        std::memcpy(destination, from, sourceRow);
      }
    }
  }
  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  // Turns the pitch back into texels: 512 / 4 * 1 = 128 for the RGBA8 case. For 8-byte blocks of 4
  // by 4 texels, a pitch of 256 gives 256 / 8 * 4 = 128 as well.
  region.bufferRowLength = pitch / deviceBytes * static_cast<uint32_t>(format.blockWidth);
  // Zero means that slices are packed by the height of the region itself, which is how sliceSize
  // was computed.
  region.bufferImageHeight = 0;
  VkImageAspectFlags aspect = static_cast<VkImageAspectFlags>(m_pSurface->m_aspect);
  if ((aspect & VK_IMAGE_ASPECT_DEPTH_BIT) != 0) {
    aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
  }
  region.imageSubresource = {aspect, static_cast<uint32_t>(mip), static_cast<uint32_t>(layer), 1};
  region.imageOffset = {x, y, z};
  region.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth)};

  qenVKCommandBufferManager* manager = device->CommandBuffers();
  qenVKCommandBuffer* copy = manager->GetCopyCommandBuffer();
  // From the layout the image is in, so the texels outside the region stay; over every
  // layer and level, the uploaded one among them.
  Transition(copy->Handle(), false, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  vkCmdCopyBufferToImage(copy->Handle(), staging->cBuffer, m_pSurface->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         1, &region);
  Transition(copy->Handle(), false, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  device->Staging()->ReleaseStagingBuffer(copy, staging);
  manager->FlushCopyCommandBuffer();
}

// Copies level 0 of every layer into the caller's memory, which must hold the engine-format size
// of one layer times the layer count. It blocks until the device is idle, so it is costly in the
// middle of a frame.
void qenVKTexture::ReadLevelZero(void* destination) {
  // Work already recorded by the state is flushed first, so that rendering into this texture comes
  // ahead of the copy.
  qenRHIVulkan::State().Flush();
  qenVKDevice* device = m_pSurface->m_pDevice;
  // A multisampled image cannot be copied to a buffer, so the single-sampled companion is read in
  // its place. What is returned is therefore whatever was last resolved or drawn into the
  // companion.
  qenVKSurface* surface = m_pMSAASurface != nullptr ? m_pMSAASurface : m_pSurface;
  const int32_t pixelFormat = surface->m_pixelFormat;
  const uint32_t deviceBytes = qenVKDeviceBytesPerBlock(pixelFormat, surface->m_format);
  const pixelFormatInfo_t& format = FormatInfo(pixelFormat);
  const uint32_t blocks = ((surface->m_width + format.blockWidth - 1) / format.blockWidth) *
                          ((surface->m_height + format.blockHeight - 1) / format.blockHeight) * surface->m_depth;
  const uint32_t layers = static_cast<uint32_t>(surface->m_layers);
  // Layers are spaced by the device's size rounded up to 16, which keeps every offset aligned. A 5
  // by 5 layer of RGBA8 holds 100 bytes and takes 112 in the buffer.
  const uint32_t layerBytes = RoundUp(static_cast<uint64_t>(blocks) * deviceBytes, 16);
  qenVKStagingBuffer::entry_t* staging = device->Staging()->AcquireStagingBuffer(
      static_cast<VkDeviceSize>(layerBytes) * layers, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VMA_MEMORY_USAGE_GPU_TO_CPU);
  VkImageAspectFlags aspect = static_cast<VkImageAspectFlags>(surface->m_aspect);
  if ((aspect & VK_IMAGE_ASPECT_DEPTH_BIT) != 0) {
    aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
  }
  qenArray<VkBufferImageCopy> regions;
  for (uint32_t layer = 0; layer < layers; layer++) {
    VkBufferImageCopy region{};
    region.bufferOffset = static_cast<VkDeviceSize>(layer) * layerBytes;
    region.imageSubresource = {aspect, 0, layer, 1};
    region.imageExtent = {surface->m_width, surface->m_height, surface->m_depth};
    regions.Append(region);
  }
  qenVKCommandBufferManager* manager = device->CommandBuffers();
  qenVKCommandBuffer* copy = manager->GetCopyCommandBuffer();
  // The record must be that of the image chosen above, since its layout is both the start of the
  // first transition and the goal of the last.
  viewRecord_t& record = CopyRecord();
  const VkImageLayout before = static_cast<VkImageLayout>(record.layout);
  const bool bCompanion = m_pMSAASurface != nullptr;
  Transition(copy->Handle(), bCompanion, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  vkCmdCopyImageToBuffer(copy->Handle(), surface->m_cImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->cBuffer,
                         regions.Length(), regions.Ptr());
  // The earlier layout is put back so that the caller sees no change. UNDEFINED is not allowed as
  // a target layout, so an image still in it goes to shader-read instead.
  Transition(copy->Handle(), bCompanion,
             before == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : before);
  manager->FlushCopyCommandBuffer();
  // The mapping may be read only once the copy has finished on the device, and the invalidate that
  // follows makes the device's writes visible to the CPU on memory that is not coherent.
  QEN_VK_FATAL_IF_FAILED("qenVKTexture::ReadLevelZero", vkDeviceWaitIdle(device->Handle()));
  device->Staging()->InvalidateForRead(staging);
  // Exactly the caller's size: the engine format's bytes of level 0 of every layer.
  const uint32_t callerLayer = qenRHI::GetTextureDataSize(static_cast<int32_t>(surface->m_width),
                                                          static_cast<int32_t>(surface->m_height),
                                                          static_cast<int32_t>(surface->m_depth), pixelFormat, 0);
  const uint8_t* mapped = static_cast<const uint8_t*>(staging->Mapped());
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (uint32_t layer = 0; layer < layers; layer++) {
    const uint8_t* from = mapped + static_cast<size_t>(layer) * layerBytes;
    // Here layers are packed without padding, so source and destination advance by different
    // strides.
    uint8_t* to = out + static_cast<size_t>(layer) * callerLayer;
    if (m_bExpandedRGB) {
      // A 10 by 10 RGB texture has 300 caller bytes per layer, giving 100 texels to narrow from
      // 400 staging bytes.
      CompactRGB(from, to, callerLayer / 3);
    } else {
      std::memcpy(to, from, std::min(callerLayer, blocks * deviceBytes));
    }
  }
  // Given back only after the last read of the mapping, as a buffer released sooner could be taken
  // up for other work while its contents were still needed.
  device->Staging()->ReleaseStagingBuffer(copy, staging);
}

// ---------------------------------------------------------------------------------------
// The RHI's texture classes.

namespace {

// Translates the engine's arguments into a surface description. Sizes and counts below 1 become 1,
// an invalid format becomes PF_RGBA8, and just two of the attribute flags affect the image: the
// render-target and the back-buffer one.
qenVKSurface::createInfo_t SurfaceInfo(int32_t imageType, int32_t pixelFormat, uint32_t flags, int32_t width,
                                       int32_t height, int32_t depth, int32_t samples, int32_t mips, int32_t layers,
                                       int32_t kind) {
  qenVKSurface::createInfo_t info;
  info.imageType = imageType;
  info.pixelFormat = qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8;
  info.width = static_cast<uint32_t>(std::max(width, 1));
  info.height = static_cast<uint32_t>(std::max(height, 1));
  info.depth = static_cast<uint32_t>(std::max(depth, 1));
  info.samples = std::max(samples, 1);
  info.mips = std::max(mips, 1);
  info.layers = std::max(layers, 1);
  info.kind = kind;
  info.flags = 0;
  if ((flags & RTA_RENDERTARGET) != 0) {
    info.flags |= qenVKSurface::FLAG_RENDER_TARGET;
  }
  if ((flags & RTA_BACKBUFFERTARGET) != 0) {
    info.flags |= qenVKSurface::FLAG_SWAP_CHAIN_FORMAT;
  }
  return info;
}

// Upload arguments inside the level; false (with an assertion) otherwise.
bool RegionInside(const void* data, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t d, int32_t mip,
                  int32_t layer, const qenVKSurface* surface) {
  // The level is checked before it is used as a shift count below. Multisampled surfaces are
  // refused because a buffer copy cannot write them.
  if (surface == nullptr || surface->m_samples > 1 || data == nullptr || mip < 0 || mip >= surface->m_mips ||
      layer < 0 || layer >= surface->m_layers) {
    QEN_ASSERT(0 && "qenVKTexture::Upload: outside the texture");
    return false;
  }
  // Limits are those of the level, not of the texture. Level 2 of a 100 by 60 texture is 25 by 15,
  // so x = 20 with a width of 5 is accepted and a width of 6 is not.
  const int32_t lw = static_cast<int32_t>(std::max(surface->m_width >> mip, 1u));
  const int32_t lh = static_cast<int32_t>(std::max(surface->m_height >> mip, 1u));
  const int32_t ld = static_cast<int32_t>(std::max(surface->m_depth >> mip, 1u));
  const bool bInside = x >= 0 && y >= 0 && z >= 0 && w > 0 && h > 0 && d > 0 && x + w <= lw && y + h <= lh &&
                       z + d <= ld;
  QEN_ASSERT(bInside);
  return bInside;
}

}  // namespace

qenRHI1DTextureVK::qenRHI1DTextureVK(qenRefResourceList* list, const void* data, int32_t wrap, int32_t filter,
                                     int32_t pixelFormat, uint32_t flags, int32_t width)
    : qenRHI1DTexture(list) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8;
  m_attributeFlags = flags;
  m_width = std::max(width, 1);
  m_height = 1;
  // One-dimensional textures have a single level, layer and sample, so the caller's data is one
  // row of width texels.
  CreateVK(SurfaceInfo(qenVKSurface::TYPE_1D, pixelFormat, flags, width, 1, 1, 1, 1, 1, qenVKSurface::KIND_COLOR),
           data);
}

qenRHI1DTextureVK::~qenRHI1DTextureVK() = default;

void qenRHI1DTextureVK::Upload(const void* data, int32_t x, int32_t width, int32_t mip) {
  // An upload that fails the check leaves the texture as it was.
  if (RegionInside(data, x, 0, 0, width, 1, 1, mip, 0, Surface())) {
    UploadRegion(data, x, 0, 0, width, 1, 1, mip, 0);
  }
}

qenRHI2DTextureVK::qenRHI2DTextureVK(qenRefResourceList* list, const void* data, int32_t wrap, int32_t filter,
                                     int32_t pixelFormat, uint32_t flags, int32_t width, int32_t height,
                                     int32_t samples, int32_t mips, int32_t layers, int32_t kind)
    : qenRHI2DTexture(list) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8;
  m_attributeFlags = flags;
  m_width = std::max(width, 1);
  m_height = std::max(height, 1);
  m_mips = std::max(mips, 1);
  m_layers = std::max(layers, 1);
  // Two layers or more make an array image. This decides the view type as well, so a texture with
  // one layer is seen by shaders as a plain 2D texture, not as an array of one.
  CreateVK(SurfaceInfo(m_layers >= 2 ? qenVKSurface::TYPE_2D_ARRAY : qenVKSurface::TYPE_2D, pixelFormat, flags, width,
                       height, 1, samples, mips, layers, kind),
           data);
  // The surface may have lowered the sample count, and multisampling forces one level, so the
  // values reported to the engine are read back from it after creation.
  m_samples = Surface()->m_samples;
  m_mips = Surface()->m_mips;
}

qenRHI2DTextureVK::~qenRHI2DTextureVK() = default;

// The argument is a pointer to the destination pointer, and neither is changed; if one of them is
// null the call does nothing.
void qenRHI2DTextureVK::ReadTexels(void** destination) {
  if (destination == nullptr || *destination == nullptr) {
    return;
  }
  ReadLevelZero(*destination);
}

void qenRHI2DTextureVK::Upload(const void* data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
                               int32_t layer) {
  if (RegionInside(data, x, y, 0, width, height, 1, mip, layer, Surface())) {
    UploadRegion(data, x, y, 0, width, height, 1, mip, layer);
  }
}

qenRHI3DTextureVK::qenRHI3DTextureVK(qenRefResourceList* list, const void* data, int32_t wrap, int32_t filter,
                                     int32_t pixelFormat, int32_t width, int32_t height, int32_t depth)
    : qenRHI3DTexture(list) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8;
  m_width = std::max(width, 1);
  m_height = std::max(height, 1);
  m_depth = std::max(depth, 1);
  // The flags are passed as 0, so a 3D texture is never a render target here, and it has a single
  // level.
  CreateVK(SurfaceInfo(qenVKSurface::TYPE_3D, pixelFormat, 0, width, height, depth, 1, 1, 1, qenVKSurface::KIND_COLOR),
           data);
}

qenRHI3DTextureVK::~qenRHI3DTextureVK() = default;

void qenRHI3DTextureVK::Upload3D(const void* data, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                 int32_t depth) {
  // Depth is addressed by z; level and layer are fixed at 0, the only ones a 3D texture has.
  if (RegionInside(data, x, y, z, width, height, depth, 0, 0, Surface())) {
    UploadRegion(data, x, y, z, width, height, depth, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------
// Copies from render targets.

void qenRHI2DTextureVK::CopyFromRenderTarget(qenRHIRenderTarget* target, int32_t attachment, int32_t x, int32_t y) {
  // Copies a rectangle the size of this texture from a render target into level 0. It works in the
  // active command buffer: the render pass is ended, both images go to transfer layouts, the copy
  // is recorded, the layouts are put back and the pass is opened again. A null target means the
  // back buffer.
  qenRHIStateVK& state = qenRHIVulkan::State();
  auto* source = static_cast<qenRHIRenderTargetVK*>(target != nullptr ? target : state.BackBuffer());
  if (source == nullptr || attachment < 0 || attachment >= RHI_MAX_COLORATTACHMENTS) {
    QEN_ASSERT(attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS);
    return;
  }
  // The format of this texture decides what is read: a depth texture takes the target's depth
  // image and ignores the attachment number.
  qenVKTexture* from = qenVKIsDepthFormat(m_pixelFormat) ? source->m_pDepthImage : source->m_pColorImages[attachment];
  qenVKCommandBuffer* active = state.ActiveCommandBuffer();
  // Copying a texture onto itself is refused, as its image would have to be in the source and
  // destination layouts at once.
  if (from == nullptr || active == nullptr || from == static_cast<qenVKTexture*>(this)) {
    return;
  }
  // Copies and blits are not allowed inside a render pass, so it must end before the first of the
  // transitions below.
  state.EndRenderPass();
  from->TransitionToShaderRead(false);
  const bool bCompanion = from->HasCompanion();
  if (bCompanion) {
    from->TransitionToShaderRead(true);
  }
  // For a multisampled source the companion is the one copied from. Its layout is noted after the
  // shader-read transitions above, so that is the layout it returns to at the end.
  qenVKTexture::viewRecord_t& record = from->CopyRecord();
  const VkImageLayout sourceBefore = static_cast<VkImageLayout>(record.layout);
  const VkCommandBuffer commandBuffer = active->Handle();
  from->Transition(commandBuffer, bCompanion, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  Transition(commandBuffer, false, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);

  qenVKSurface* sourceSurface = from->Surface();
  const int32_t sourceWidth = static_cast<int32_t>(sourceSurface->m_width);
  const int32_t sourceHeight = static_cast<int32_t>(sourceSurface->m_height);
  VkImageAspectFlags aspect = static_cast<VkImageAspectFlags>(Surface()->m_aspect);
  VkImageAspectFlags sourceAspect = static_cast<VkImageAspectFlags>(sourceSurface->m_aspect);
  // The engine's y counts from the bottom; Vulkan's rows from the top.
  const int32_t x0 = std::clamp(x, 0, sourceWidth);
  // With a source 720 rows high, y = 100 and a texture height of 256, the first row is 720 - 100 -
  // 256 = 364, and rows 364 to 619 are copied.
  const int32_t y0 = std::clamp(sourceHeight - y - m_height, 0, sourceHeight);
  const int32_t w = std::min(m_width, sourceWidth - x0);
  // A texture larger than the source is filled in part. With 100 source rows, a height of 200 and
  // y = 0, the start is held at 0 and h becomes 100; the rows then go to 200 - 100 = 100 and
  // below, which is the bottom in the engine's sense.
  const int32_t h = std::min(m_height, sourceHeight - y0);
  qenVKSwapChain* swapChain = qenRHIVulkan::Context().SwapChain();
  const bool bSameFormat = Surface()->m_format == sourceSurface->m_format;
  // An empty rectangle skips the copy alone; the layouts must still be restored and the render
  // pass reopened.
  if (w > 0 && h > 0) {
    // A blit converts between colour formats, while a plain copy moves raw texel bits. Depth can
    // be blitted only between identical formats, hence the extra condition.
    if (swapChain != nullptr && swapChain->CanReadBack() && (!qenVKIsDepthFormat(m_pixelFormat) || bSameFormat)) {
      VkImageBlit blit{};
      // Source and destination must name the same aspects, so those common to both images are
      // used: a depth-stencil source and a depth-only texture meet on depth.
      blit.srcSubresource = {sourceAspect & aspect, 0, 0, 1};
      blit.srcOffsets[0] = {x0, y0, 0};
      blit.srcOffsets[1] = {x0 + w, y0 + h, 1};
      blit.dstSubresource = {sourceAspect & aspect, 0, 0, 1};
      blit.dstOffsets[0] = {0, m_height - h, 0};
      blit.dstOffsets[1] = {w, m_height, 1};
      // Both rectangles have the same size, so nothing is scaled; nearest is also the one filter
      // Vulkan permits for depth blits.
      vkCmdBlitImage(commandBuffer, from->CopyImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, Surface()->m_cImage,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
    } else {
      VkImageCopy copy{};
      copy.srcSubresource = {sourceAspect & aspect, 0, 0, 1};
      copy.srcOffset = {x0, y0, 0};
      copy.dstSubresource = {sourceAspect & aspect, 0, 0, 1};
      copy.dstOffset = {0, m_height - h, 0};
      copy.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
      vkCmdCopyImage(commandBuffer, from->CopyImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, Surface()->m_cImage,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    }
  }
  Transition(commandBuffer, false, ShaderReadLayout(Surface()));
  // The source goes back to its noted layout before the pass is reopened, so its record and the
  // image agree when the pass is set up.
  from->Transition(commandBuffer, bCompanion, sourceBefore);
  state.ReopenRenderPass();
}

// ---------------------------------------------------------------------------------------
// Samplers.

VkSamplerCreateInfo qenVKSamplerInfo::Make(int32_t wrap, int32_t filter, float maxAnisotropyWanted,
                                           float deviceMaximum) {
  VkSamplerCreateInfo info;
  // Padding bytes and pNext must be zero, because the cache hashes and compares the whole
  // structure; stray padding would make equal samplers look different and fill the cache with
  // duplicates.
  std::memset(&info, 0, sizeof(info));  // compared as bytes
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  const bool bNearest = filter == RTF_NEAREST || filter == RTF_NEAREST2;
  info.magFilter = bNearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
  info.minFilter = info.magFilter;
  // RTF_NEAREST takes the nearest texel within a level but still blends between levels;
  // RTF_NEAREST2 takes the nearest level too.
  info.mipmapMode = filter == RTF_NEAREST2 ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR;
  VkSamplerAddressMode address = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  if (wrap == RTW_CLAMP_TO_EDGE) {
    address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  } else if (wrap == RTW_MIRRORED_REPEAT) {
    address = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  info.addressModeU = address;
  info.addressModeV = address;
  info.addressModeW = address;
  float anisotropy = std::min(maxAnisotropyWanted, deviceMaximum);
  // Written as a negated comparison so that a NaN ends up as 0 along with negative values.
  if (!(anisotropy > 0.0f)) {
    anisotropy = 0.0f;
  }
  // With 16 wanted and a device maximum of 8 the sampler uses 8. Wanting 0 turns anisotropy off
  // even for the anisotropic filter, which then acts as plain linear filtering.
  info.anisotropyEnable = filter == RTF_ANISOTROPIC && anisotropy > 0.0f ? VK_TRUE : VK_FALSE;
  // The device requires a value of at least 1 whenever anisotropy is on.
  info.maxAnisotropy = info.anisotropyEnable ? std::max(anisotropy, 1.0f) : anisotropy;
  info.compareEnable = VK_FALSE;
  info.compareOp = VK_COMPARE_OP_NEVER;
  info.minLod = 0.0f;
  // No upper limit from the sampler: the number of levels in the view decides how far sampling can
  // go, so textures with different level counts can share a sampler.
  info.maxLod = FLT_MAX;
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  info.unnormalizedCoordinates = VK_FALSE;
  return info;
}

qenVKSamplerCache& qenVKSamplers() {
  // The cache is never deleted, so no destructor runs at exit when the device may be gone. Its
  // samplers have to be given up through Release while the device still exists.
  static qenVKSamplerCache* s_cache = new qenVKSamplerCache();  // lives with the process
  return *s_cache;
}

// Walks the entries and returns the sampler made from the same bytes, or a null handle. The hash
// is a quick filter; the byte comparison decides, so two descriptions with the same hash are still
// told apart.
VkSampler qenVKSamplerCache::Find(const VkSamplerCreateInfo& info) const {
  const uint32_t hash = CRC32_Update(&info, sizeof(info), 0);
  for (const entry_t& entry : m_entries) {
    if (entry.hash == hash && std::memcmp(&entry.info, &info, sizeof(info)) == 0) {
      return entry.sampler;
    }
  }
  return VK_NULL_HANDLE;
}

// Adds without looking for an existing entry, so it should follow a failed Find. The cache takes
// over the sampler and gives it up in Release.
void qenVKSamplerCache::Insert(const VkSamplerCreateInfo& info, VkSampler sampler) {
  entry_t entry;
  // Copied as bytes to keep the zeroed padding, which an ordinary assignment need not preserve and
  // the comparison in Find depends on.
  std::memcpy(&entry.info, &info, sizeof(info));
  entry.hash = CRC32_Update(&info, sizeof(info), 0);
  entry.sampler = sampler;
  m_entries.Append(entry);
}

// Queues every sampler for deletion and empties the cache, so later lookups create new ones.
// Without a queue the entries are merely forgotten, though the count still falls for each.
void qenVKSamplerCache::Release(qenVKDeletionQueue* queue) {
  for (const entry_t& entry : m_entries) {
    if (queue != nullptr) {
      queue->Enqueue(qenVKDeletionQueue::KIND_SAMPLER, reinterpret_cast<uint64_t>(entry.sampler));
    }
    Stat(STAT_SAMPLERS).Add(-1);
  }
  m_entries.Clear();
}

// ---------------------------------------------------------------------------------------
// The state's textures and units.

qenRHI1DTexture* qenRHIStateVK::Create1DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                                uint32_t flags, int32_t width) {
  return new qenRHI1DTextureVK(&m_textures, data, wrap, filter, pixelFormat, flags, width);
}

qenRHI2DTexture* qenRHIStateVK::Create2DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                                uint32_t flags, int32_t width, int32_t height, int32_t samples,
                                                int32_t mips, int32_t layers) {
  // No kind is passed, so the constructor's default applies; for depth formats AspectOf then works
  // out the aspects from the format.
  return new qenRHI2DTextureVK(&m_textures, data, wrap, filter, pixelFormat, flags, width, height, samples, mips,
                               layers);
}

qenRHI3DTexture* qenRHIStateVK::Create3DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                                uint32_t, int32_t width, int32_t height, int32_t depth) {
  // The attribute flags are accepted to match the interface but have no effect on a 3D texture.
  return new qenRHI3DTextureVK(&m_textures, data, wrap, filter, pixelFormat, width, height, depth);
}

void qenRHIStateVK::ResetTextureUnits() {
  // Two arrays describe the same units, one with the Vulkan handles and one with the engine's view
  // of them. They are cleared together here and must stay in step.
  for (int32_t i = 0; i < MAX_TEXTURE_UNITS; i++) {
    m_vkUnits[i] = vkTextureUnit_t{};
    m_textureUnits[i] = textureUnit_t{};
  }
  m_currentUnit = 0;
  m_dwDirtyBits |= DIRTY_TEXTURES;
}

// Selects the unit that later binds and unbinds act on. A number out of range or already current
// changes nothing.
void qenRHIStateVK::SetTextureUnit(int32_t unit) {
  if (unit >= 0 && unit < MAX_TEXTURE_UNITS && unit != m_currentUnit) {
    m_currentUnit = unit;
    m_dwDirtyBits |= DIRTY_TEXTURES;
  }
}

// Puts a texture in the current unit and marks the textures as changed. The sampler and descriptor
// are filled in later by UpdateTextureDescriptors, so several binds before a draw cost one update.
void qenRHIStateVK::BindTexture(qenRHITexture* pTexture) {
  QEN_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
  QEN_ASSERT(pTexture);
  qenVKTexture* texture = qenVKTextureOf(pTexture);
  QEN_ASSERT(texture);
  if (m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS || texture == nullptr) {
    return;
  }
  vkTextureUnit_t& unit = m_vkUnits[m_currentUnit];
  // The view is compared as well as the pointer, so the same texture object with a new view still
  // counts as a change.
  if (unit.pTexture.Get() == pTexture && unit.cView == texture->View()) {
    return;
  }
  unit.pTexture = pTexture;
  unit.cView = texture->View();
  // The old sampler belonged to the previous texture's wrap and filter modes, so it is cleared
  // until the next update finds the right one.
  unit.cSampler = VK_NULL_HANDLE;
  m_textureUnits[m_currentUnit].pTexture = pTexture;
  m_dwDirtyBits |= DIRTY_TEXTURES;
}

// Clears the current unit whatever it holds; the texture passed in is not compared with it.
void qenRHIStateVK::UnbindTexture(qenRHITexture*) {
  if (m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
    return;
  }
  m_vkUnits[m_currentUnit] = vkTextureUnit_t{};
  m_textureUnits[m_currentUnit] = textureUnit_t{};
  m_dwDirtyBits |= DIRTY_TEXTURES;
}

// Completes the descriptor data of each occupied unit: finds or creates the sampler for the
// texture's modes, then stores it with the view and layout. It runs only when the textures are
// marked as changed, and it leaves that mark for others to clear.
void qenRHIStateVK::UpdateTextureDescriptors() {
  if ((m_dwDirtyBits & DIRTY_TEXTURES) == 0 || m_pDevice == nullptr) {
    return;
  }
  const float deviceMaximum = m_pDevice->Properties().limits.maxSamplerAnisotropy;
  // Anisotropy may be used only if the device feature is on; otherwise 0 is asked for, and Make
  // then disables it in every sampler.
  const float wanted = m_pDevice->Features().samplerAnisotropy != VK_FALSE
                           ? static_cast<float>(cvarRHIMaxAnisotropic.GetInt())
                           : 0.0f;
  for (vkTextureUnit_t& unit : m_vkUnits) {
    qenRHITexture* texture = unit.pTexture.Get();
    if (texture == nullptr) {
      continue;
    }
    const VkSamplerCreateInfo info =
        qenVKSamplerInfo::Make(texture->GetWrapMode(), texture->GetFilterMode(), wanted, deviceMaximum);
    VkSampler sampler = qenVKSamplers().Find(info);
    if (sampler == VK_NULL_HANDLE) {
      // Reached only for a combination not seen before. The new sampler is stored at once, so
      // further units with the same modes in this loop share it.
      QEN_VK_FATAL_IF_FAILED("qenRHIStateVK::UpdateTextureDescriptors",
                             vkCreateSampler(m_pDevice->Handle(), &info, nullptr, &sampler));
      qenVKSamplers().Insert(info, sampler);
      Stat(STAT_SAMPLERS).Add(1);
    }
    unit.cSampler = sampler;
    qenVKTexture* vkTexture = qenVKTextureOf(texture);
    unit.imageInfo.sampler = sampler;
    unit.imageInfo.imageView = unit.cView;
    // The layout is taken from the texture's record at this moment, so transitions meant for the
    // coming draw have to be recorded before this call.
    unit.imageInfo.imageLayout = vkTexture != nullptr ? vkTexture->Layout() : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  }
}

void qenRHIStateVK::ReleaseSamplers() {
  // Without a device there is no queue to hand the samplers to, and the cache is simply emptied.
  qenVKSamplers().Release(m_pDevice != nullptr ? m_pDevice->DeletionQueue() : nullptr);
}
