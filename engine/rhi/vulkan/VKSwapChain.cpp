// The window surface and swap chain, image acquisition and presentation, and the state's
// buffer swap with its minimise and restore handling.

#include <algorithm>
#include <cstdio>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"
#include "engine/platform/Timer.h"
#include "engine/platform/sdl/VideoSDL.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

namespace {

// Counts surfaces created and not yet destroyed: raised in the constructor, lowered in ReleaseAll.
// It is shared by all swap chains.
int32_t s_liveSurfaces = 0;

// Returns a wrapper the caller owns. ReleaseAll later queues the Vulkan handle and deletes the
// wrapper. The semaphore starts unsignalled, as an acquire requires.
qenVKSemaphore* NewSemaphore(qenVKDevice* device) {
  auto* semaphore = new qenVKSemaphore();
  semaphore->pDevice = device;
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  QEN_VK_FATAL_IF_FAILED("Error", vkCreateSemaphore(device->Handle(), &info, nullptr, &semaphore->cSemaphore));
  return semaphore;
}

}  // namespace

// When set, the constructor calls it on the queried capabilities before they are used, so a test
// can stand in for a zero extent or an image limit.
void (*qenVKSwapChain::s_capabilitiesForTests)(VkSurfaceCapabilitiesKHR& capabilities) = nullptr;

int32_t qenVKSwapChain::LiveSurfaces() { return s_liveSurfaces; }

// The setting is reduced to off or on: -1 becomes 0, and 2 becomes 1.
int32_t qenVKSwapChain::ClampVSync(int32_t vsync) { return vsync < 0 ? 0 : (vsync > 1 ? 1 : vsync); }

// With sync on the answer is FIFO, the mode Vulkan requires every surface to support, so the list
// need not be searched. Without sync the outer loop runs over the preferences, so the driver's
// order does not matter: {FIFO, IMMEDIATE, MAILBOX} gives MAILBOX. If neither is offered, FIFO is
// the fallback.
VkPresentModeKHR qenVKSwapChain::ChoosePresentMode(bool bSync, const VkPresentModeKHR* modes, uint32_t count) {
  if (bSync) {
    return VK_PRESENT_MODE_FIFO_KHR;
  }
  for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}) {
    for (uint32_t i = 0; i < count; i++) {
      if (modes[i] == wanted) {
        return wanted;
      }
    }
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

// One image more than the minimum, so that acquiring is less likely to wait for the presentation
// engine. A maximum of 0 means no limit: minimum 2 and maximum 0 give 3, while minimum 2 and
// maximum 2 give 2.
uint32_t qenVKSwapChain::ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities) {
  uint32_t count = capabilities.minImageCount + 1;
  if (capabilities.maxImageCount != 0 && count > capabilities.maxImageCount) {
    count = capabilities.maxImageCount;
  }
  return count;
}

// Returns the index and not the format, because the constructor also needs the colour space stored
// with it. An empty list gives -1, like a list without kFormat.
int32_t qenVKSwapChain::ChooseFormat(const VkSurfaceFormatKHR* formats, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    if (formats[i].format == kFormat) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Either way of reading an image, by blit or by copy, is enough. The result decides whether the
// images are created with the transfer-source usage.
bool qenVKSwapChain::CanReadBack(VkFormatFeatureFlags optimalFeatures) {
  return (optimalFeatures & (VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT)) != 0;
}

// Builds in dependency order: surface, format, present queue, present mode, extent, chain, then
// the objects that belong to each image. It can finish without a chain, when the window has no
// size; IsCreated tells the two outcomes apart.
qenVKSwapChain::qenVKSwapChain(qenVKDevice* device, VkInstance instance) : m_pDevice(device), m_cInstance(instance) {
  QEN_ASSERT(qenPlatform::cThread == nullptr || qenPlatform::cThread->IsInMainThread());
  qenPlatformApp* app = qenPlatform::cApp;
  app->Printf("qenVKSwapChain::qenVKSwapChain: Creating surface...\n");
  qenVKGetPlatform().CreateSurface(m_cSurface, instance);
  s_liveSurfaces++;
  // From here on a throw leaves a half-made object: its destructor is not run, so the
  // surface goes now.
  try {
    const VkPhysicalDevice physical = device->PhysicalDevice();
    uint32_t count = 0;
    // The usual two calls: the first fetches the count, the second fills an array of that length.
    // With a count of 0 the second is skipped and ChooseFormat then fails with -1.
    QEN_VK_THROW_IF_FAILED(vkGetPhysicalDeviceSurfaceFormatsKHR(physical, m_cSurface, &count, nullptr));
    qenArray<VkSurfaceFormatKHR> formats;
    formats.SetLength(count);
    if (count > 0) {
      QEN_VK_THROW_IF_FAILED(vkGetPhysicalDeviceSurfaceFormatsKHR(physical, m_cSurface, &count, formats.Ptr()));
    }
    const int32_t chosen = ChooseFormat(formats.Ptr(), count);
    if (chosen < 0) {
      char text[qenException::kMaxMessage + 1];
      std::snprintf(text, sizeof(text),
                    "qenVKSwapChain::qenVKSwapChain: pixel format '%d' is not supported by this swap chain\n",
                    static_cast<int>(kFormat));
      throw qenException(text);
    }
    const VkColorSpaceKHR colorSpace = formats[chosen].colorSpace;
    // Which queue can present depends on the surface, so this cannot happen before the surface
    // exists.
    device->ChoosePresentQueue(m_cSurface);

    QEN_VK_THROW_IF_FAILED(vkGetPhysicalDeviceSurfacePresentModesKHR(physical, m_cSurface, &count, nullptr));
    qenArray<VkPresentModeKHR> modes;
    modes.SetLength(count);
    if (count > 0) {
      QEN_VK_THROW_IF_FAILED(vkGetPhysicalDeviceSurfacePresentModesKHR(physical, m_cSurface, &count, modes.Ptr()));
    }
    const int32_t vsync = cvarVideoVsync.GetInt();
    const int32_t clamped = ClampVSync(vsync);
    if (clamped != vsync) {
      // The corrected value is written back, so the setting shows what is really in use.
      cvarVideoVsync.Set(qenStr::Format("%i", clamped));
    }
    m_presentMode = ChoosePresentMode(clamped == 1, modes.Ptr(), count);

    VkSurfaceCapabilitiesKHR capabilities{};
    QEN_VK_THROW_IF_FAILED(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, m_cSurface, &capabilities));
    if (s_capabilitiesForTests != nullptr) {
      s_capabilitiesForTests(capabilities);
    }
    // A minimised window can report a zero extent, and a chain of that size cannot be created. The
    // surface is kept, m_bCreated is not set, and SwapBuffers builds a new chain once the window
    // has a size.
    if (capabilities.currentExtent.width == 0 || capabilities.currentExtent.height == 0) {
      app->Printf("qenVKSwapChain::qenVKSwapChain: Extents are invalid, no swap chain will be created...\n");
      // A null placeholder; ReleaseAll checks for null before it touches a semaphore.
      m_imageAvailable.Append(nullptr);
      m_width = static_cast<uint32_t>(std::max(app->GetWindowWidth(), 0));
      m_height = static_cast<uint32_t>(std::max(app->GetWindowHeight(), 0));
      return;
    }
    VkExtent2D extent = capabilities.currentExtent;
    // This special value means that the surface takes its size from the swap chain, so the
    // window's size is used, with at least 1 because a zero extent is invalid.
    if (extent.width == 0xFFFFFFFFu) {
      extent.width = static_cast<uint32_t>(std::max(app->GetWindowWidth(), 1));
    }
    if (extent.height == 0xFFFFFFFFu) {
      extent.height = static_cast<uint32_t>(std::max(app->GetWindowHeight(), 1));
    }
    const VkFormatFeatureFlags features = device->m_formatProperties[kFormat].optimalTilingFeatures;
    m_bCanReadBack = CanReadBack(features);

    VkSwapchainCreateInfoKHR create{};
    create.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    create.surface = m_cSurface;
    create.minImageCount = ChooseImageCount(capabilities);
    create.imageFormat = kFormat;
    create.imageColorSpace = colorSpace;
    create.imageExtent = extent;
    create.imageArrayLayers = 1;
    create.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (m_bCanReadBack) {
      create.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    }
    // Only the usage the surface allows.
    create.imageUsage &= capabilities.supportedUsageFlags | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    create.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Identity is preferred, so the image is presented without rotation. The current transform is
    // the fallback, since the surface is already using it.
    create.preTransform = (capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
                              ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                              : capabilities.currentTransform;
    // Opaque makes the window system ignore the image's alpha, so alpha left by rendering does not
    // let the desktop show through.
    create.compositeAlpha = (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0
                                ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    create.presentMode = m_presentMode;
    create.clipped = VK_TRUE;
    app->Printf("qenVKSwapChain::qenVKSwapChain: Creating swapchain...\n");
    QEN_VK_THROW_IF_FAILED(vkCreateSwapchainKHR(device->Handle(), &create, nullptr, &m_cSwapChain));
    m_width = extent.width;
    m_height = extent.height;

    // The driver may create more images than the minimum asked for, so everything below is sized
    // from this count.
    QEN_VK_THROW_IF_FAILED(vkGetSwapchainImagesKHR(device->Handle(), m_cSwapChain, &count, nullptr));
    m_images.SetLength(count);
    QEN_VK_THROW_IF_FAILED(vkGetSwapchainImagesKHR(device->Handle(), m_cSwapChain, &count, m_images.Ptr()));
    // The second query writes back how many images it really returned, so the array is cut to that
    // number.
    m_images.SetLength(count);
    // One set for each image, but with different keys: the available semaphores and fences are
    // used in turn by m_slot, since the index is unknown before an acquire, while SwapBuffers
    // picks the finished semaphore by image index.
    for (uint32_t i = 0; i < count; i++) {
      m_imageAvailable.Append(NewSemaphore(device));
      m_renderFinished.Append(NewSemaphore(device));
      m_fences.Append(device->Fences()->AcquireFence());
      m_acquiring.Append(0);
    }
    for (uint32_t i = 0; i < count; i++) {
      VkImageViewCreateInfo view{};
      view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
      view.image = m_images[i];
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = kFormat;
      view.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B,
                         VK_COMPONENT_SWIZZLE_A};
      view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkImageView handle = VK_NULL_HANDLE;
      QEN_VK_THROW_IF_FAILED(vkCreateImageView(device->Handle(), &view, nullptr, &handle));
      // Added as soon as it exists, so that if a later view fails, ReleaseAll finds and destroys
      // the earlier ones.
      m_imageViews.Append(handle);
    }
    // Set last: while it is false, AcquireNextImage and Present do not touch the chain.
    m_bCreated = true;
  } catch (...) {
    ReleaseAll();
    throw;
  }
}

// Shared by the destructor and the constructor's failure path, so it must cope with an object
// built only in part. Handles are tested and cleared and lists emptied, which makes a second call
// harmless.
void qenVKSwapChain::ReleaseAll() {
  qenVKDevice* device = m_pDevice;
  if (m_cSwapChain != VK_NULL_HANDLE) {
    vkDestroySwapchainKHR(device->Handle(), m_cSwapChain, nullptr);
    m_cSwapChain = VK_NULL_HANDLE;
  }
  for (qenArray<qenVKSemaphore*>* list : {&m_imageAvailable, &m_renderFinished}) {
    for (qenVKSemaphore*& semaphore : *list) {
      if (semaphore != nullptr) {
        // The handle goes to the deletion queue, as a command buffer may still wait on it or
        // signal it. The wrapper is deleted at once, because the queue keeps just the handle's
        // value.
        device->DeletionQueue()->Enqueue(qenVKDeletionQueue::KIND_SEMAPHORE,
                                         reinterpret_cast<uint64_t>(semaphore->cSemaphore));
        delete semaphore;
        semaphore = nullptr;
      }
    }
    list->Clear();
  }
  for (qenVKFence*& fence : m_fences) {
    device->Fences()->ReleaseFence(fence);
  }
  m_fences.Clear();
  for (VkImageView view : m_imageViews) {
    vkDestroyImageView(device->Handle(), view, nullptr);
  }
  m_imageViews.Clear();
  m_images.Clear();
  m_acquiring.Clear();
  // The surface goes with its swap chain: a driver may refuse a second surface on the
  // same window.
  if (m_cSurface != VK_NULL_HANDLE) {
    // Comes after the chain's own destruction above: Vulkan requires a surface to outlive the swap
    // chains made from it.
    vkDestroySurfaceKHR(m_cInstance, m_cSurface, nullptr);
    m_cSurface = VK_NULL_HANDLE;
    s_liveSurfaces--;
  }
  m_bCreated = false;
  m_currentImage = kNoImage;
}

qenVKSwapChain::~qenVKSwapChain() {
  qenPlatform::cApp->Printf("qenVKSwapChain::~qenVKSwapChain: Destroying resources...\n");
  // The images and views may still be in use by submitted work, and ReleaseAll destroys the chain
  // and its views directly, so the device must be idle first.
  QEN_VK_FATAL_IF_FAILED("Error", vkDeviceWaitIdle(m_pDevice->Handle()));
  qenVKCommandBufferManager* manager = m_pDevice->CommandBuffers();
  if (manager != nullptr) {
    manager->GraphicsPool().RecycleCommandBuffers();
    if (manager->HasSeparateCopyPool()) {
      manager->CopyPool()->RecycleCommandBuffers();
    }
  }
  ReleaseAll();
}

// Moves to the next slot, asks for an image and blocks until it is ready for use. With no chain it
// reports out of date, which callers treat as a chain to be rebuilt. On that result or a lost
// surface, imageIndex is kNoImage and the semaphore argument is left unwritten.
VkResult qenVKSwapChain::AcquireNextImage(VkSemaphore& semaphore, uint32_t& imageIndex) {
  if (!m_bCreated) {
    imageIndex = kNoImage;
    return VK_ERROR_OUT_OF_DATE_KHR;
  }
  const uint32_t previousSlot = m_slot;
  // The slots form a ring: with 3 images, 0 is followed by 1, then 2, then 0 again.
  m_slot = (m_slot + 1) % m_images.Length();
  QEN_ASSERT(!(m_images.Length() == m_acquired + 1 && m_presented == 0) &&
             "qenVKSwapChain::AcquireNextImage: vkAcquireNextImageKHR will fail as no images has been presented "
             "before acquiring all of them");
  qenVKFence* fence = m_fences[m_slot];
  // A fence must be unsignalled when it is given to an acquire, and this one was signalled by its
  // last use.
  m_pDevice->Fences()->ResetFence(fence);
  uint32_t index = 0;
  const VkResult result = vkAcquireNextImageKHR(m_pDevice->Handle(), m_cSwapChain, UINT64_MAX,
                                                m_imageAvailable[m_slot]->cSemaphore, fence->cFence, &index);
  imageIndex = kNoImage;
  m_acquiring[m_slot] = 1;
  if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_ERROR_SURFACE_LOST_KHR) {
    // No image came, so the semaphore will not be signalled. The slot steps back and the next
    // attempt uses the same semaphore and fence.
    m_slot = previousSlot;
    m_currentImage = kNoImage;
    return result;
  }
  m_acquired++;
  semaphore = m_imageAvailable[m_slot]->cSemaphore;
  if (result == VK_ERROR_VALIDATION_FAILED_EXT) {
    qenPlatform::cApp->Error("qenVKSwapChain::AcquireNextImage: Failed with validation error\n");
  }
  QEN_ASSERT(result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR);
  m_currentImage = index;
  // Holds the CPU until the presentation engine has released the image. The fence is then
  // signalled and can be reset when the ring comes back to this slot.
  const bool bWaitResult = m_pDevice->Fences()->WaitForFence(fence, UINT64_MAX);
  QEN_ASSERT(bWaitResult);
  m_acquiring[m_slot] = 0;
  imageIndex = m_currentImage;
  // A suboptimal image is still presented; the caller re-creates afterwards.
  return result == VK_SUBOPTIMAL_KHR ? VK_SUBOPTIMAL_KHR : VK_SUCCESS;
}

// Shows the current image and at once acquires the next, storing its index and semaphore in the
// state for the following frame. With no image or no chain there is nothing to show, and that
// counts as success.
VkResult qenVKSwapChain::Present(VkSemaphore renderFinished, qenVKQueue* queue) {
  if (m_currentImage == kNoImage || !m_bCreated) {
    return VK_SUCCESS;
  }
  VkPresentInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  // With a semaphore, presentation waits until the rendering that signals it has finished; without
  // one it does not wait.
  if (renderFinished != VK_NULL_HANDLE) {
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &renderFinished;
  }
  info.swapchainCount = 1;
  info.pSwapchains = &m_cSwapChain;
  info.pImageIndices = &m_currentImage;
  const VkResult result = vkQueuePresentKHR(queue->cQueue, &info);
  m_presented++;
  if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR ||
      result == VK_ERROR_SURFACE_LOST_KHR) {
    // The image now belongs to the presentation engine. Clearing the index first means that a
    // failed acquire cannot lead to the same image being presented twice.
    m_currentImage = kNoImage;
    qenRHIStateVK& state = qenRHIVulkan::State();
    const VkResult acquired = AcquireNextImage(state.m_cImageAvailable, state.m_currentImage);
    // A suboptimal acquire counts here too: its image is still used for the next frame, and
    // SwapBuffers then rebuilds the chain.
    if (acquired != VK_SUCCESS) {
      state.m_bSwapChainStale = true;
    }
    // This is the result of presenting. A failure of the acquire reaches SwapBuffers through
    // m_bSwapChainStale instead.
    return result;
  }
  qenVKCheckFatal("qenVKSwapChain::Present: Error", result, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------------------
// The state's buffer swap.

void qenRHIStateVK::AcquireFirstImage() {
  // Cleared first, because without a chain no acquire runs and an index or semaphore from the old
  // chain must not survive.
  m_currentImage = qenVKSwapChain::kNoImage;
  m_cImageAvailable = VK_NULL_HANDLE;
  qenVKSwapChain* swapChain = qenRHIVulkan::Context().SwapChain();
  if (swapChain != nullptr && swapChain->IsCreated()) {
    const VkResult result = swapChain->AcquireNextImage(m_cImageAvailable, m_currentImage);
    // Assigned and not just raised, so a clean acquire from a new chain also clears an old mark.
    m_bSwapChainStale = result != VK_SUCCESS;
  }
}

void qenRHIStateVK::SwapBuffers() {
  QEN_ASSERT(qenPlatform::cThread == nullptr || qenPlatform::cThread->IsInMainThread());
  QEN_ASSERT(m_pBackBuffer.Get() != nullptr);
  qenVKCommandBuffer* active = ActiveCommandBuffer();
  // Nothing can be shown, but the frame still counts, so the frame number keeps advancing.
  if (m_pBackBuffer.Get() == nullptr || active == nullptr) {
    m_frameCount++;
    return;
  }
  // The frame ended on another target. Its pass is closed and the target made readable for shaders
  // before the back buffer is bound, so a later frame can sample it.
  if (m_pBoundTarget.Get() != m_pBackBuffer.Get()) {
    if (m_pBoundTarget.Get() != nullptr) {
      EndRenderPass();
      TransitionForSampling(m_pBoundTarget.Get());
    }
    BindRenderTarget(m_pBackBuffer.Get(), 15);
  }
  // The pass must be closed before the copy, as Vulkan allows image copies and blits only outside
  // a render pass.
  EndRenderPass();
  CopyToSwapChain();
  if (active->StartedBeforePass()) {
    active->End();
  }
  qenVKSwapChain* swapChain = qenRHIVulkan::Context().SwapChain();
  qenVKCommandBufferManager* manager = m_pDevice->CommandBuffers();
  qenVKQueue* queue = m_pDevice->PresentQueue() != nullptr ? m_pDevice->PresentQueue() : m_pDevice->GraphicsQueue();
  if (swapChain != nullptr && swapChain->IsCreated() && m_currentImage != qenVKSwapChain::kNoImage) {
    // Read before Present, which acquires the next image and overwrites m_currentImage. Submit
    // signals this semaphore and Present waits on it, so the image is not shown before its drawing
    // is done.
    const VkSemaphore renderFinished = swapChain->RenderFinished(m_currentImage);
    qenVKCommandBuffer::Submit(queue, active, m_cImageAvailable, renderFinished, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    const VkResult result = swapChain->Present(renderFinished, queue);
    if (result != VK_SUCCESS) {
      m_bSwapChainStale = true;
    }
  } else if (active->Ended()) {
    // No image to draw into: the frame's work still runs, and recording goes on in a
    // begun buffer.
    qenVKCommandBuffer::Submit(queue, active, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
  }
  // The buffer has been ended, so recording needs another one. A buffer that is still open is kept
  // and goes on into the next frame.
  if (!active->StartedBeforePass() && !active->IsInsideRenderPass()) {
    if (cvarVKWaitOnCommandDuringPresentation.GetBool() && active->IsSubmitted()) {
      manager->WaitForCommandBuffer(active, 1.0f);
    }
    manager->NextCommandBuffer();
    // A new command buffer inherits no bindings, so the next draw must set everything again.
    m_dwDirtyBits |= DIRTY_ALL;
  }
  m_frameCount++;
  qenPlatform::cApp->SwapWindow();
  // An out-of-date or suboptimal swap chain, or one that could not be made while the
  // window had no size, is made again once the window has one.
  const bool bNoChain = swapChain == nullptr || !swapChain->IsCreated();
  if (m_bSwapChainStale || (bNoChain && m_bRestored)) {
    int32_t width = 0;
    int32_t height = 0;
    WindowDrawableSize(width, height);
    // While the window has no size the flags stay set, and the next SwapBuffers tries again.
    if (width > 0 && height > 0) {
      // Cleared before Resize, since the acquire inside it may mark the new chain stale; clearing
      // afterwards would lose that.
      m_bSwapChainStale = false;
      m_bRestored = false;
      vkDeviceWaitIdle(m_pDevice->Handle());
      Resize();
    }
  }
}

void qenRHIStateVK::OnWindowMinimized() {
  // Blocks the caller until m_bRestored is set. Nothing in the loop sets it directly, so events
  // are polled on each round to let the restore arrive, and the short sleep keeps the wait from
  // using a full CPU core.
  while (!m_bRestored) {
    if (qenPlatform::cInput != nullptr) {
      qenPlatform::cInput->PollEvents();
    }
    qenPlatform::cTimer->Sleep(1);
  }
  // Reset so that the next minimise waits again, and so that SwapBuffers does not take this
  // restore for a new one.
  m_bRestored = false;
  if (m_pDevice != nullptr) {
    // Resize replaces the swap chain and the objects built on it, so no submitted work may still
    // be using them.
    vkDeviceWaitIdle(m_pDevice->Handle());
  }
  Resize();
}
