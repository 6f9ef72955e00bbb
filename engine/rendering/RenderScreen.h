#pragma once
// The virtual screen: game code draws 2D in a fixed virtual resolution, and the screen
// builds the transform that maps that area into the current viewport, scaled to fit,
// centred and keeping its aspect ratio. SetVirtualScreen writes the transform into the
// "RenderView" uniform block; the game calls it before drawing each 2D layer.
//
// Threading: main thread (render-command bodies).

#include "engine/math/Matrix.h"

class qenRenderScreen {
 public:
  virtual ~qenRenderScreen() = default;
  virtual void SetVirtualScreen(float width, float height) = 0;
  // Window pixels to virtual coordinates, in place.
  virtual void ScreenToVirtual(float* x, float* y) = 0;
  // Virtual coordinates and sizes to window pixels, in place.
  virtual void VirtualToScreen(float* x, float* y, float* width, float* height) = 0;
};

class qenRenderScreenLocal final : public qenRenderScreen {
 public:
  void SetVirtualScreen(float width, float height) override;
  void ScreenToVirtual(float* x, float* y) override;
  void VirtualToScreen(float* x, float* y, float* width, float* height) override;

  const qenMatrix& GetTransform() const { return m_transform; }

  float m_fVirtualWidth = 0.0f;
  float m_fVirtualHeight = 0.0f;
  qenMatrix m_transform;  // identity until the first SetVirtualScreen
  float m_fViewportWidth = 0.0f;  // of the last SetVirtualScreen
  float m_fViewportHeight = 0.0f;
};

namespace qen {
extern qenRenderScreen* const cRenderScreen;
}
