/*
 * Fits a virtual 2D area into the current viewport and converts points between the two.
 * SetVirtualScreen computes one matrix and stores it with the viewport size; both conversions read
 * only that stored state, so they follow the viewport of the last SetVirtualScreen call, not the
 * live one.
 */
#include "engine/rendering/RenderScreen.h"

#include "engine/rendering/RenderView.h"
#include "engine/rhi/RHI.h"

namespace {
qenRenderScreenLocal g_renderScreen;
}

qenRenderScreen* const qen::cRenderScreen = &g_renderScreen;

void qenRenderScreenLocal::SetVirtualScreen(float width, float height) {
  float viewportWidth = 0.0f;
  float viewportHeight = 0.0f;
  if (qenRHI::cState != nullptr) {
    const int32_t* viewport = qenRHI::cState->GetViewport();
    if (viewport != nullptr) {
      viewportWidth = static_cast<float>(viewport[2]);
      viewportHeight = static_cast<float>(viewport[3]);
    }
  }
  m_fVirtualWidth = width;
  m_fVirtualHeight = height;
  m_fViewportWidth = viewportWidth;
  m_fViewportHeight = viewportHeight;

  m_transform = qenMatrix::Ortho(0.0f, viewportWidth, viewportHeight, 0.0f, -1.0f, 1.0f);
  // The smaller ratio wins so that the whole area fits. For a 640 x 480 area in a 1920 x 1080
  // viewport, a is 3 and b is 2.25, so s is 2.25 and the area becomes 1440 pixels wide.
  const float a = viewportWidth / width;
  const float b = viewportHeight / height;
  const float s = a < b ? a : b;
  for (int index : {0, 1, 2, 4, 5, 6}) {
    m_transform.m[index] *= s;
  }
  // The axis with spare room is shifted to centre the area: in that example m[12] goes from -1 to
  // -0.75, which puts virtual x 0 at pixel 240.
  if (a > b) {
    m_transform.m[12] += 1.0f - b / a;
  } else {
    m_transform.m[13] -= 1.0f - a / b;
  }

  qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get();
  if (block != nullptr) {
    const qenMatrix identity;
    block->Update(identity.m, 0, 64);
    block->Update(m_transform.m, 64, 64);
  }
}

void qenRenderScreenLocal::ScreenToVirtual(float* x, float* y) {
  if (x == nullptr || y == nullptr || m_fViewportWidth <= 0.0f || m_fViewportHeight <= 0.0f ||
      m_transform.m[0] == 0.0f || m_transform.m[5] == 0.0f) {
    return;
  }
  const float clipX = *x / m_fViewportWidth * 2.0f - 1.0f;
  const float clipY = 1.0f - *y / m_fViewportHeight * 2.0f;
  *x = (clipX - m_transform.m[12]) / m_transform.m[0];
  *y = (clipY - m_transform.m[13]) / m_transform.m[5];
}

void qenRenderScreenLocal::VirtualToScreen(float* x, float* y, float* width, float* height) {
  const float clipX = (x != nullptr ? *x : 0.0f) * m_transform.m[0] + m_transform.m[12];
  const float clipY = (y != nullptr ? *y : 0.0f) * m_transform.m[5] + m_transform.m[13];
  if (x != nullptr) {
    *x = (clipX + 1.0f) * 0.5f * m_fViewportWidth;
  }
  if (y != nullptr) {
    *y = (1.0f - clipY) * 0.5f * m_fViewportHeight;
  }
  if (width != nullptr) {
    *width *= m_transform.m[0] * 0.5f * m_fViewportWidth;
  }
  // m[5] is negative because virtual y runs downwards, so the sign is turned to keep heights
  // positive.
  if (height != nullptr) {
    *height *= -m_transform.m[5] * 0.5f * m_fViewportHeight;
  }
}
