// Resources, render targets and present. The buffers, textures and targets of the
// back end are not built yet: creation hands out nothing and drawing does nothing.

#include "engine/rhi/d3d11/D3D11RHI.h"

// Presents the swap chain and stores the clear colour and the current texture unit as plain
// values. The creation calls return null or an empty shared pointer, so callers have to test the
// result before using it. Drawing, binding, clearing and reading back have no effect.
void qenRHIStateD3D11::SwapBuffers() {
  IDXGISwapChain* swapChain = qenRHID3D11::Context().m_pSwapChain;
  if (swapChain != nullptr) {
    // Sync interval 0 presents at once, without waiting for the vertical blank.
    QEN_D3D11_CHECK("Present", swapChain->Present(0, 0));
  }
  // Counts the call even when there is no swap chain, so code that watches the frame number still
  // sees it advance.
  ++m_frameCount;
}

void qenRHIStateD3D11::Clear(uint32_t /*clearFlags*/) {}

void qenRHIStateD3D11::SetClearColor(float r, float g, float b, float a) {
  m_clearColor[0] = r;
  m_clearColor[1] = g;
  m_clearColor[2] = b;
  m_clearColor[3] = a;
}

void qenRHIStateD3D11::ResetTextureUnits() { m_currentUnit = 0; }

void qenRHIStateD3D11::SetTextureUnit(int32_t unit) {
  // An out-of-range unit is ignored and the former one stays current; MAX_TEXTURE_UNITS itself is
  // already out of range.
  if (unit >= 0 && unit < MAX_TEXTURE_UNITS) {
    m_currentUnit = unit;
  }
}

qenRHI1DTexture* qenRHIStateD3D11::Create1DTexture(const void*, int32_t, int32_t, int32_t, uint32_t, int32_t) {
  return nullptr;
}

qenRHI2DTexture* qenRHIStateD3D11::Create2DTexture(const void*, int32_t, int32_t, int32_t, uint32_t, int32_t,
                                                   int32_t, int32_t, int32_t, int32_t) {
  return nullptr;
}

void qenRHIStateD3D11::BindTexture(qenRHITexture*) {}
void qenRHIStateD3D11::UnbindTexture(qenRHITexture*) {}

qenRHIBuffer* qenRHIStateD3D11::CreateVertexBuffer(const void*, uint32_t, uint32_t, int32_t) { return nullptr; }
qenRHIBuffer* qenRHIStateD3D11::CreateIndexBuffer(const void*, uint32_t, uint32_t, int32_t) { return nullptr; }
qenRHIBuffer* qenRHIStateD3D11::CreatePixelBuffer(const void*, int32_t, int32_t, int32_t) { return nullptr; }

qenSharedPtr<qenRHIUniformBuffer>& qenRHIStateD3D11::CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out,
                                                                         const char*, uint32_t, int32_t,
                                                                         qenUniformMemberFn_t) {
  // Overwrites whatever the caller passed in, dropping its hold on an earlier buffer. The returned
  // reference is that same variable, not a new object.
  out = qenSharedPtr<qenRHIUniformBuffer>();
  return out;
}

void qenRHIStateD3D11::DrawIndexedGeometry(int32_t, qenRHIBuffer*, qenRHIBuffer*, const rhiVertexAttribute_t*,
                                           int32_t, int32_t, int32_t) {}

qenRHIRenderTarget* qenRHIStateD3D11::CreateRenderTarget(int32_t, int32_t, uint32_t, int32_t) { return nullptr; }
void qenRHIStateD3D11::BindRenderTarget(qenRHIRenderTarget*, uint32_t) {}
void qenRHIStateD3D11::UnbindRenderTarget() {}
// The caller's memory is left as it was, so its contents must not be taken for pixels.
void qenRHIStateD3D11::ReadPixels(void**) {}
