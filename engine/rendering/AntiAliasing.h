#pragma once
// Anti-aliasing of the 3D scene, chosen by r_antialiasing: multisampled scene targets
// (2 to 16 samples), or a full-screen filter over the drawn scene texture (FXAA in two
// qualities, or SMAA with its area and search lookup textures). The game's scene drawing
// asks GetMSAASamples first each frame, then, unless multisampled, calls Apply with the
// scene's colour texture, which is filtered in place (same texture, same size).
//
// Also the scratch-target helper the post effects share.
//
// Threading: main thread only (render-command bodies); the multisampling flag is read and
// written there.

#include <cstdint>

#include "engine/common/RefCount.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"

class qenCvar;

extern qenCvar cvarAntialiasing;  // r_antialiasing

class qenRenderPostProcessAA {
 public:
  virtual ~qenRenderPostProcessAA() = default;
  virtual bool IsMultisampled() = 0;
  // 2, 4, 8 or 16 for r_antialiasing 1 to 4 (setting the multisampling flag), else 0
  // (clearing it).
  virtual int32_t GetMSAASamples() = 0;
  virtual void ApplyFXAA(qenRHI2DTexture* texture, bool fast) = 0;
  virtual void ApplySMAA(qenRHI2DTexture* texture) = 0;
  // The filter r_antialiasing names; nothing while the multisampling flag is set.
  virtual void Apply(qenRHI2DTexture* texture) = 0;
  // True when Apply draws: FXAA or SMAA named and the multisampling flag clear.
  virtual bool AppliesFilter() = 0;
  virtual int32_t GetMode() = 0;
};

namespace qen {
extern qenRenderPostProcessAA* const cPostProcessAA;
}

// SMAA's lookup textures, computed by our own code from the published area and search
// definitions.
constexpr int32_t SMAA_AREATEX_WIDTH = 160;
constexpr int32_t SMAA_AREATEX_HEIGHT = 560;
constexpr int32_t SMAA_SEARCHTEX_WIDTH = 64;
constexpr int32_t SMAA_SEARCHTEX_HEIGHT = 16;

class qenSMAAAreaTexture : public qenTextureRenderResource {
 public:
  explicit qenSMAAAreaTexture(const char* name) : m_configuredName(name) {}
  void InitRHI() override;
  const char* m_configuredName;
};

class qenSMAASearchTexture : public qenTextureRenderResource {
 public:
  explicit qenSMAASearchTexture(const char* name) : m_configuredName(name) {}
  void InitRHI() override;
  const char* m_configuredName;
};

namespace qenSMAA {
// RG8 texels, top row first (160 x 560 x 2 bytes), computed once.
const uint8_t* AreaTexData();
// R8 texels, top row first (64 x 16 bytes), computed once.
const uint8_t* SearchTexData();
// The two texture resources while they exist (between Renderer_Init and shutdown), else null.
qenTextureRenderResource* AreaTexture();
qenTextureRenderResource* SearchTexture();
// Tests: creates or destroys both resources through their start-up hooks.
void CreateTexturesForTests();
void DestroyTexturesForTests();
}  // namespace qenSMAA

namespace qenPostFx {

// A render target from the cache (flags 1) with a cached colour texture of its size as
// attachment 0. Both go back to their caches when the object is dropped.
class cScratchTarget {
 public:
  // False (and nothing held) when the caches give nothing.
  bool Acquire(int32_t width, int32_t height, int32_t pixelFormat, int32_t filter);
  void Release() { m_pTarget = nullptr; }
  qenRHIRenderTarget* Target() const { return m_pTarget.Get(); }
  qenRHITexture* Color() const { return m_pTarget ? m_pTarget->GetColorAttachment(0) : nullptr; }
  explicit operator bool() const { return static_cast<bool>(m_pTarget); }

 private:
  qenRefCountPtr<qenRHIRenderTarget> m_pTarget;
};

// Binds a texture on a unit (null leaves the unit as it is).
void BindOnUnit(int32_t unit, qenRHITexture* texture);

}  // namespace qenPostFx
