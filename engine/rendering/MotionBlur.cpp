/*
 * Blurs a colour texture along per-pixel motion in a chain of full-screen passes, each drawing
 * into its own scratch target. Velocity is packed at full size, reduced first across and then down
 * to a small square of tiles, and spread over neighbouring tiles; the blur pass reads that result
 * together with the packed velocity and the colour. The colour texture is written only by the copy
 * at the very end, so giving up at any earlier pass leaves the picture as it was.
 */
#include "engine/rendering/MotionBlur.h"

#include <algorithm>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/rendering/AntiAliasing.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderUtils.h"

qenCvar cvarMotionBlur("r_motionBlur", "0", "Enables motion blur", CVF_BOOL | CVF_ARCHIVE);
// Read again on each Apply, so a change takes effect with the next call; a larger value gives a
// smaller velocity scale.
qenCvar cvarMotionBlurShutterSpeed(
    "r_motionBlurShutterSpeed", "250.0",
    "Sets the motion blur shutter speed. Smaller the value, the more sensitive the blur will become",
    CVF_FLOAT | CVF_ARCHIVE);
// Not archived, unlike the two settings above.
qenCvar cvarMotionBlurVisualize("r_motionBlurVisualize", "0", "Enables debugging visualization of motion blur",
                                CVF_BOOL);

namespace {

qenShader g_motionBlurShader("progs/motionBlur");
qenShader g_velocityPackShader("progs/velocityPack");
qenShader g_velocityTileGenShader("progs/velocityTileGen");
qenShader g_velocityTileNeighborhoodShader("progs/velocityTileNeighborhood");
qenShader g_motionBlurVisualizeShader("progs/motionBlurVisualize");

void SetStandardState() { qenRenderUtils::SetPostPassState(); }

// The passes share one uniform name, but the meaning of the four values differs from shader to
// shader. A shader without a program is skipped.
void SetParams(const qenShader& shader, float x, float y, float z, float w) {
  if (shader.program != nullptr) {
    const float params[4] = {x, y, z, w};
    shader.program->SetUniformVec4("uMotionBlurParams", params);
  }
}

// A scratch target cleared to opaque black, with the viewport over it.
bool Begin(qenPostFx::cScratchTarget& scratch, int32_t width, int32_t height, int32_t filter) {
  // On failure nothing has been bound or cleared, so the caller can return without undoing any
  // state.
  if (!scratch.Acquire(width, height, PF_RGBA8, filter)) {
    return false;
  }
  qenRHI::cState->BindAndClearRenderTarget(scratch.Target(), 0.0f, 0.0f, 0.0f, 1.0f, 15);
  qenRHI::cState->SetViewport(0, 0, width, height);
  return true;
}

class qenRenderPostProcessMotionBlurLocal final : public qenRenderPostProcessMotionBlur {
 public:
  void Apply(qenRHI2DTexture* color, qenRHITexture* auxX, qenRHITexture* auxY) override;
  bool IsEnabled() override { return cvarMotionBlur.GetBool(); }
};

void qenRenderPostProcessMotionBlurLocal::Apply(qenRHI2DTexture* color, qenRHITexture* auxX, qenRHITexture* auxY) {
  // A blur program marked as failed turns the effect off, while one that is still null does not.
  if (!cvarMotionBlur.GetBool() || (g_motionBlurShader.program != nullptr && g_motionBlurShader.program->m_bFailed)) {
    return;
  }
  QEN_ASSERT(color);
  if (color == nullptr) {
    return;
  }
  qenRHIState* state = qenRHI::cState;
  const int32_t width = color->Width();
  const int32_t height = color->Height();
  // Computed once per call from the current frame time and handed only to the packing pass; later
  // passes work on velocity that is already scaled.
  const float scale =
      qenMotionBlur::MotionScale(cvarMotionBlurShutterSpeed.GetFloat(), qen::EngineFrameTime());
  const auto unbind = [state] { state->UnbindRenderTarget(); };

  qenPostFx::cScratchTarget velocity;
  if (!Begin(velocity, width, height, RTF_NEAREST)) {
    return;
  }
  g_velocityPackShader.Bind();
  SetParams(g_velocityPackShader, scale, 0.05f, 0.05f, 0.0f);
  qenPostFx::BindOnUnit(1, auxX);
  qenPostFx::BindOnUnit(0, auxY);
  SetStandardState();
  qenRenderUtils::DrawFullscreenQuad();
  unbind();

  // First half of the reduction: the width shrinks to MOTIONBLUR_TILES while the full height is
  // kept. The last parameter is 0 here and 1 in the pass down the columns.
  qenPostFx::cScratchTarget rows;
  if (!Begin(rows, MOTIONBLUR_TILES, height, RTF_NEAREST)) {
    return;
  }
  g_velocityTileGenShader.Bind();
  SetParams(g_velocityTileGenShader, static_cast<float>(width), static_cast<float>(height),
            static_cast<float>(qenMotionBlur::TileSize(width)), 0.0f);
  qenPostFx::BindOnUnit(0, velocity.Color());
  qenRenderUtils::DrawFullscreenQuad();
  unbind();

  qenPostFx::cScratchTarget tiles;
  if (!Begin(tiles, MOTIONBLUR_TILES, MOTIONBLUR_TILES, RTF_NEAREST)) {
    return;
  }
  // The tile shader is still bound from the previous pass, so only its parameters change. The
  // source is now MOTIONBLUR_TILES wide, and the tile size comes from the height.
  SetParams(g_velocityTileGenShader, static_cast<float>(MOTIONBLUR_TILES), static_cast<float>(height),
            static_cast<float>(qenMotionBlur::TileSize(height)), 1.0f);
  qenPostFx::BindOnUnit(0, rows.Color());
  qenRenderUtils::DrawFullscreenQuad();
  unbind();

  qenPostFx::cScratchTarget neighbourhood;
  if (!Begin(neighbourhood, MOTIONBLUR_TILES, MOTIONBLUR_TILES, 1)) {
    return;
  }
  g_velocityTileNeighborhoodShader.Bind();
  SetParams(g_velocityTileNeighborhoodShader, 0.05f, 0.05f, 0.0f, 0.0f);
  qenPostFx::BindOnUnit(0, tiles.Color());
  qenRenderUtils::DrawFullscreenQuad();
  unbind();

  qenPostFx::cScratchTarget blurred;
  if (!Begin(blurred, width, height, RTF_NEAREST)) {
    return;
  }
  // The blur pass reads colour on unit 0, velocity on unit 1 and the neighbourhood tiles on unit
  // 2.
  qenPostFx::BindOnUnit(2, neighbourhood.Color());
  qenPostFx::BindOnUnit(1, velocity.Color());
  qenPostFx::BindOnUnit(0, color);
  g_motionBlurShader.Bind();
  SetParams(g_motionBlurShader, 0.05f, 0.05f, 0.0f, 0.0f);
  SetStandardState();
  state->SetViewport(0, 0, width, height);
  qenRenderUtils::DrawFullscreenQuad();
  // Drawn over the finished blur while its target is still bound, so the overlay goes into the
  // colour texture with the copy below. Unit 0 can be reused because the blur has already been
  // drawn.
  if (cvarMotionBlurVisualize.GetBool()) {
    g_motionBlurVisualizeShader.Bind();
    qenPostFx::BindOnUnit(0, neighbourhood.Color());
    SetParams(g_motionBlurVisualizeShader, 0.05f, 0.05f, 0.0f, 0.0f);
    state->SetBlend(true);
    state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    qenRenderUtils::DrawFullscreenQuad();
  }
  unbind();
  state->ResetViewport();
  // The blur samples the colour texture, so it cannot draw into it at the same time; the result is
  // copied back once the target is unbound.
  color->CopyFromRenderTarget(blurred.Target(), 0, 0, 0);
}

qenRenderPostProcessMotionBlurLocal g_postProcessMotionBlur;

}  // namespace

namespace qen {
qenRenderPostProcessMotionBlur* const cPostProcessMotionBlur = &g_postProcessMotionBlur;
}

// The inverse of shutter speed times frame time in milliseconds: 250 with a 0.02 s frame gives 1 /
// 250 / 20 = 0.0002, and a frame twice as long halves it. Both divisors have a tiny floor, so zero
// or negative input cannot divide by zero or flip the sign.
float qenMotionBlur::MotionScale(float shutterSpeed, double frameSeconds) {
  const float frameMs = static_cast<float>(frameSeconds * 1000.0);
  return 1.0f / std::max(shutterSpeed, 0.000001f) / std::max(frameMs, 0.000001f);
}

// Rounds up so that MOTIONBLUR_TILES tiles cover the whole side: exactly twice that many pixels
// gives 2, one pixel more gives 3.
int32_t qenMotionBlur::TileSize(int32_t pixels) { return (pixels + MOTIONBLUR_TILES - 1) / MOTIONBLUR_TILES; }
