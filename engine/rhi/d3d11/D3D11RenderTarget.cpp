// Render targets with their depth buffers, binding and clearing, read-backs, the back
// buffer's target and present.

#include <algorithm>
#include <cstdio>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"
#include "engine/platform/sdl/VideoSDL.h"
#include "engine/rhi/d3d11/D3D11RHI.h"

namespace {

// Keeps render targets, each made of four colour slots plus a depth buffer of its own, and tracks
// which one the output merger draws into. A target builds its depth buffer when constructed, and
// colour textures are attached later, which must happen before it can be bound. Clearing works on
// the target that was bound last, while read-backs and copies go through the attached textures.
// The back buffer is wrapped as an ordinary target, and both unbinding and presenting return to
// it.
ID3D11Device* Device() { return qenRHID3D11::Context().m_pDevice; }
ID3D11DeviceContext* Immediate() { return qenRHID3D11::Context().m_pImmediateContext; }

// Attachment indices come from callers: refuse any outside the four slots.
bool CheckIndex(int32_t attachment, const char* method) {
  if (attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS) {
    return true;
  }
  qenPlatform::cApp->Warning("qenRHIRenderTargetD3D11::%s: attachment %i is not 0 to 3\n", method, attachment);
  return false;
}

}  // namespace

// Builds only the depth side; the colour slots start without a texture. Counting the target in the
// statistics is left to whoever calls new.
qenRHIRenderTargetD3D11::qenRHIRenderTargetD3D11(qenRefResourceList* owner, int32_t width, int32_t height,
                                                 uint32_t flags, int32_t samples)
    : qenRHIRenderTarget(owner) {
  m_width = width;
  m_height = height;
  m_clearFlags = static_cast<uint8_t>(flags);
  m_samples = std::max(samples, 1);
  if ((flags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) == 0) {
    // A colour-only target ends here, with no depth view and without the cap of 8 on its sample
    // count.
    return;
  }
  m_samples = std::min(m_samples, 8);
  // Asking for stencil, with or without depth, gives the combined 24-bit depth and 8-bit stencil
  // format. Depth alone gets 32-bit float.
  const DXGI_FORMAT format = (flags & RCLEAR_STENCIL) != 0 ? DXGI_FORMAT_D24_UNORM_S8_UINT : DXGI_FORMAT_D32_FLOAT;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(std::max(width, 1));
  desc.Height = static_cast<UINT>(std::max(height, 1));
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = static_cast<UINT>(m_samples);
  if (m_samples > 1) {
    UINT levels = 0;
    QEN_D3D11_CHECK("CheckMultisampleQualityLevels",
                    Device()->CheckMultisampleQualityLevels(format, desc.SampleDesc.Count, &levels));
    // Valid quality values run from 0 to levels - 1, so the highest is taken: 4 levels give 3,
    // while 1 or 0 levels give 0. Direct3D needs colour and depth views that are bound together to
    // agree in sample count and quality.
    desc.SampleDesc.Quality = levels >= 2 ? levels - 1 : 0;
  }
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  QEN_D3D11_CHECK("CreateTexture2D", Device()->CreateTexture2D(&desc, nullptr, &m_pDepthTexture));
  if (m_pDepthTexture == nullptr) {
    // The target stays usable for colour after this failure: binding passes a null depth view, and
    // Clear tests for it.
    return;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = format;
  view.ViewDimension = m_samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
  view.MipSlice = 0;
  QEN_D3D11_CHECK("CreateDepthStencilView",
                  Device()->CreateDepthStencilView(m_pDepthTexture, &view, &m_pDepthStencilView));
}

qenRHIRenderTargetD3D11::~qenRHIRenderTargetD3D11() {
  // Balances the Add(1) made beside each new of this class, in CreateRenderTarget and
  // CreateBackBufferRenderTarget. A further creation site has to count as well.
  D3D11Stat(D3D11_STAT_RENDER_TARGETS).Add(-1);
  if (m_pDepthStencilView != nullptr) {
    m_pDepthStencilView->Release();
  }
  if (m_pDepthTexture != nullptr) {
    m_pDepthTexture->Release();
  }
  for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
    m_pRenderTargetViews[i].Release();
    m_pColorAttachments[i].Release();
  }
}

void qenRHIRenderTargetD3D11::AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t /*flag*/,
                                                 int32_t mip, int32_t layer) {
  if (!CheckIndex(attachment, "AttachColorTexture")) {
    return;
  }
  // The cast fails for null and for textures of another kind, and the slot then keeps its former
  // texture and view.
  auto* texture2D = dynamic_cast<qenRHI2DTextureD3D11*>(texture);
  QEN_ASSERT(texture2D != nullptr);
  if (texture2D == nullptr) {
    return;
  }
  // The two arrays are kept in step: read-backs and copies use the texture, binding and clearing
  // use the view. The view covers just the given mip and layer.
  m_pColorAttachments[attachment] = texture;
  m_pRenderTargetViews[attachment] = texture2D->GetRenderTargetView(mip, layer);
}

void qenRHIRenderTargetD3D11::DetachColorTexture(int32_t attachment) {
  if (!CheckIndex(attachment, "DetachColorTexture")) {
    return;
  }
  m_pColorAttachments[attachment].Release();
  // The view would keep drawing and clearing into the detached texture.
  m_pRenderTargetViews[attachment].Release();
}

void qenRHIRenderTargetD3D11::ReadPixels(int32_t attachment, qenRHIBuffer* pPixelBuffer) {
  QEN_ASSERT(pPixelBuffer != nullptr);
  if (pPixelBuffer == nullptr || !CheckIndex(attachment, "ReadPixels")) {
    return;
  }
  auto* buffer = dynamic_cast<qenD3D11PixelBuffer*>(pPixelBuffer);
  auto* texture = dynamic_cast<qenRHI2DTextureD3D11*>(m_pColorAttachments[attachment].Get());
  if (buffer == nullptr || texture == nullptr || buffer->GetTexture() == nullptr || texture->m_pResource == nullptr) {
    return;
  }
  // CopyResource needs both textures to match in type and dimensions and to have compatible
  // formats. The copy is only queued here; Flush submits it without waiting, so the pixels may not
  // have arrived when this returns.
  Immediate()->CopyResource(buffer->GetTexture(), texture->m_pResource);
  Immediate()->Flush();
}

void qenRHIRenderTargetD3D11::ReadAttachmentTexels(int32_t attachment, void** destination) {
  if (destination == nullptr || *destination == nullptr || !CheckIndex(attachment, "ReadAttachment")) {
    return;
  }
  auto* texture = dynamic_cast<qenRHI2DTextureD3D11*>(m_pColorAttachments[attachment].Get());
  if (texture == nullptr || texture->m_pResource == nullptr) {
    return;
  }
  // Unlike ReadPixels, this writes to the caller's memory. Only the pointer is handed on, not a
  // size.
  texture->ReadTexelsBottomUp(*destination);
}

void qenRHIRenderTargetD3D11::CopyAttachment(qenRHIRenderTarget* source, int32_t sourceAttachment,
                                             int32_t destAttachment) {
  if (!CheckIndex(sourceAttachment, "CopyAttachment") || !CheckIndex(destAttachment, "CopyAttachment")) {
    return;
  }
  qenRHITexture* destination = m_pColorAttachments[destAttachment].Get();
  if (destination == nullptr || source == nullptr || source->GetColorAttachment(sourceAttachment) == nullptr) {
    return;
  }
  QEN_ASSERT(destination->Get2DTexture() != nullptr);
  if (destination->Get2DTexture() != nullptr) {
    // The copy is driven by the destination texture, which pulls from the source target, so both
    // slots must hold a texture by now.
    destination->Get2DTexture()->CopyFromRenderTarget(source, sourceAttachment, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------
// State.

qenRHIRenderTarget* qenRHIStateD3D11::CreateRenderTarget(int32_t width, int32_t height, uint32_t flags,
                                                         int32_t samples) {
  D3D11Stat(D3D11_STAT_RENDER_TARGETS).Add(1);
  return new qenRHIRenderTargetD3D11(&m_renderTargets, width, height, flags, samples);
}

void qenRHIStateD3D11::BindRenderTarget(qenRHIRenderTarget* target, uint32_t attachmentMask) {
  auto* d3dTarget = static_cast<qenRHIRenderTargetD3D11*>(target);
  if (d3dTarget == nullptr) {
    return;
  }
  // Skips a repeated bind of the same target and mask. The back buffer is exempt, so the rebind
  // after Present does reach the device.
  if (target != m_pBackBufferTarget.Get() && target == m_pBoundTarget.Get() &&
      attachmentMask == m_boundAttachmentFlags) {
    return;
  }
  ID3D11RenderTargetView* views[RHI_MAX_COLORATTACHMENTS] = {};
  UINT count = 0;
  for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
    if ((attachmentMask & (1u << i)) != 0 && d3dTarget->m_pRenderTargetViews[i]) {
      // Views are packed without gaps: mask 5 with slots 0 and 2 filled puts slot 2 at output 1.
      // Shader outputs follow this packed order, not the slot numbers.
      views[count++] = d3dTarget->m_pRenderTargetViews[i].Get();
    }
  }
  const UINT nAttachments = count;
  QEN_ASSERT(nAttachments != 0);
  if (nAttachments == 0) {
    // With no view selected the previous binding stays in force, so a target that has only depth
    // cannot be bound here.
    return;
  }
  Immediate()->OMSetRenderTargets(count, views, d3dTarget->m_pDepthStencilView);
  // Recorded only after the device call, because Clear and the repeat test above take these two
  // fields as the current binding.
  m_pBoundTarget = target;
  m_boundAttachmentFlags = attachmentMask;
}

// Unbinding means going back to the back buffer; 15 is binary 1111, all four slots.
void qenRHIStateD3D11::UnbindRenderTarget() { BindRenderTarget(m_pBackBufferTarget.Get(), 15); }

void qenRHIStateD3D11::SetClearColor(float r, float g, float b, float a) {
  m_clearColor[0] = r;
  m_clearColor[1] = g;
  m_clearColor[2] = b;
  m_clearColor[3] = a;
}

void qenRHIStateD3D11::Clear(uint32_t clearFlags) {
  auto* target = static_cast<qenRHIRenderTargetD3D11*>(m_pBoundTarget.Get());
  QEN_ASSERT(target != nullptr);
  if (target == nullptr) {
    return;
  }
  if ((clearFlags & RCLEAR_COLOR) != 0) {
    // Goes through all four slots, so a view that the bind mask left out is cleared too.
    for (auto& view : target->m_pRenderTargetViews) {
      if (view) {
        Immediate()->ClearRenderTargetView(view.Get(), m_clearColor);
      }
    }
  }
  if ((clearFlags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) != 0 && target->m_pDepthStencilView != nullptr) {
    // The shift moves bits 1 and 2 of the engine flags onto D3D11_CLEAR_DEPTH (1) and
    // D3D11_CLEAR_STENCIL (2): 6 becomes 3, both. Renumbering the RCLEAR_ flags would break this
    // line.
    Immediate()->ClearDepthStencilView(target->m_pDepthStencilView, (clearFlags >> 1) & 3, m_clearDepth,
                                       m_clearStencil);
  }
}

void qenRHIStateD3D11::ReadPixels(void** destination) {
  qenRHIRenderTarget* backBuffer = m_pBackBufferTarget.Get();
  QEN_ASSERT(backBuffer != nullptr && destination != nullptr);
  if (backBuffer == nullptr || destination == nullptr || *destination == nullptr) {
    return;
  }
  auto* texture = dynamic_cast<qenRHI2DTextureD3D11*>(backBuffer->GetColorAttachment(0));
  QEN_ASSERT(texture != nullptr);
  if (texture == nullptr || texture->m_pResource == nullptr) {
    return;
  }
  // The screenshot code allocates the window's size, whatever the back buffer's.
  const uint64_t limit = static_cast<uint64_t>(std::max(qenPlatform::cApp->GetWindowWidth(), 0)) *
                         static_cast<uint64_t>(std::max(qenPlatform::cApp->GetWindowHeight(), 0)) * 4u;
  // The limit is in bytes at 4 per pixel: a 1280 by 720 window gives 3686400. Negative sizes are
  // raised to 0 before the unsigned cast, which would otherwise turn them into huge values.
  D3D11ReadRows(texture->m_pResource, *destination, true, 0, limit);
}

void qenRHIStateD3D11::CreateBackBufferRenderTarget() {
  D3D11Stat(D3D11_STAT_TEXTURE_RESOURCES).Add(1);
  qenRefCountPtr<qenRHITexture> texture(new qenRHI2DTextureD3D11(
      &m_textures, nullptr, 1, 1, PF_RGBA8, RTA_RENDERTARGET | RTA_BACKBUFFERTARGET,
      qenPlatform::cApp->GetWindowWidth(), qenPlatform::cApp->GetWindowHeight(), 1, 1, 1));
  auto* texture2D = static_cast<qenRHI2DTextureD3D11*>(texture.Get());
  D3D11_TEXTURE2D_DESC desc{};
  // The target takes its size from the real texture rather than the window, so that the depth
  // buffer matches the colour buffer. Without a resource the size stays 0 by 0, and the
  // constructor raises the depth buffer to 1 by 1.
  if (texture2D->m_pResource != nullptr) {
    texture2D->m_pResource->GetDesc(&desc);
  }
  D3D11Stat(D3D11_STAT_RENDER_TARGETS).Add(1);
  m_pBackBufferTarget = new qenRHIRenderTargetD3D11(&m_renderTargets, static_cast<int32_t>(desc.Width),
                                                    static_cast<int32_t>(desc.Height), 7, 1);
  // Must come before the bind, which refuses a target without any view.
  m_pBackBufferTarget->AttachColorTexture(0, texture2D, 0, 0, 0);
  BindRenderTarget(m_pBackBufferTarget.Get(), 15);
}

void qenRHIStateD3D11::SwapBuffers() {
  IDXGISwapChain* swapChain = qenRHID3D11::Context().m_pSwapChain;
  QEN_ASSERT(swapChain != nullptr);
  QEN_ASSERT(qenPlatform::cThread->IsInMainThread());
  if (swapChain == nullptr) {
    return;
  }
  int interval = cvarVideoVsync.GetInt();
  if (interval < 0 || interval > 1) {
    // An out-of-range value is clamped and written back, so the variable shows what is in use: 5
    // becomes 1 and -2 becomes 0.
    interval = interval < 0 ? 0 : 1;
    char text[16];
    std::snprintf(text, sizeof(text), "%i", interval);
    cvarVideoVsync.Set(text);
  }
  QEN_D3D11_CHECK("Error", swapChain->Present(static_cast<UINT>(interval), 0));
  ++m_frameCount;
  qenPlatform::cApp->SwapWindow();
  // These two counters are per frame, so they restart once the frame has been presented.
  D3D11Stat(D3D11_STAT_DRAW_CALLS).Set(0);
  D3D11Stat(D3D11_STAT_STATE_CHANGES).Set(0);
  // Presenting can leave the back buffer unbound, as flip-model swap chains do, so it is bound
  // again for the next frame.
  BindRenderTarget(m_pBackBufferTarget.Get(), 15);
}
