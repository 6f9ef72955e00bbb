#pragma once
// Tile-based motion blur: per-pixel motion packed into an RGBA8 target, reduced to the
// largest motion of each tile of a fixed 20 x 20 grid, spread to neighbouring tiles, and
// the scene colour blurred along it. Offered as a service; nothing calls it yet.
//
// Threading: main thread only (render-command bodies).

#include <cstdint>

#include "engine/rhi/RHI.h"

class qenCvar;

extern qenCvar cvarMotionBlur;              // r_motionBlur
extern qenCvar cvarMotionBlurShutterSpeed;  // r_motionBlurShutterSpeed
extern qenCvar cvarMotionBlurVisualize;     // r_motionBlurVisualize

constexpr int32_t MOTIONBLUR_TILES = 20;

class qenRenderPostProcessMotionBlur {
 public:
  virtual ~qenRenderPostProcessMotionBlur() = default;
  // Blurs the colour texture in place; X feeds unit 1 and Y unit 0 of the velocity pass.
  virtual void Apply(qenRHI2DTexture* color, qenRHITexture* auxX, qenRHITexture* auxY) = 0;
  virtual bool IsEnabled() = 0;
};

namespace qen {
extern qenRenderPostProcessMotionBlur* const cPostProcessMotionBlur;
}

namespace qenMotionBlur {
// The motion scale: 1 / shutter speed / frame milliseconds, each at least 0.000001.
float MotionScale(float shutterSpeed, double frameSeconds);
// The pixel size of one tile of the grid.
int32_t TileSize(int32_t pixels);
}  // namespace qenMotionBlur
