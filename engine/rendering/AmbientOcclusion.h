#pragma once
// Screen-space ambient occlusion (a depth mip chain, one obscurance pass, a separable
// edge-aware blur), the blur passes it uses, and the deinterleave pass that rebuilds a
// full frame from reduced frames of alternating parity. The game's scene drawing calls
// Render once per frame while r_ambientOcclusion is on; SimpleBlur and the deinterleave
// pass are complete but have no caller yet.
//
// Threading: main thread only (render-command bodies). The parameters and the
// deinterleave history are unsynchronised state owned by that thread.

#include <cstddef>
#include <cstdint>

#include "engine/common/RefCount.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"

class qenCvar;

extern qenCvar cvarAmbientOcclusion;  // r_ambientOcclusion
extern qenCvar cvarVisualizeAO;       // r_visualizeAO

struct cUniformBufferSAOParams {
  float uParams1[4] = {};
  float uParams2[4] = {};
  float uTextureSizes[6][4] = {};
  static void GetMembers(qenArray<uniformMember_t>& members);
};
static_assert(sizeof(cUniformBufferSAOParams) == 128, "the SAO block is 128 bytes");
static_assert(offsetof(cUniformBufferSAOParams, uTextureSizes) == 32);

struct cUniformBufferDeinterleaveParams {
  int32_t uEventAtFrameN = 0;
  float uWidthFrac = 0.0f;
  float uHeightFrac = 0.0f;
  float pad = 0.0f;
  static void GetMembers(qenArray<uniformMember_t>& members);
};
static_assert(sizeof(cUniformBufferDeinterleaveParams) == 16, "the deinterleave block is 16 bytes");

class qenRenderPostProcessAO {
 public:
  virtual ~qenRenderPostProcessAO() = default;
  // Leaves the blurred occlusion in the occlusion texture.
  virtual void Render(qenRHI2DTexture* occlusion, qenRHI2DTexture* depth) = 0;
  virtual bool IsEnabled() = 0;
  virtual bool IsVisualizing() = 0;
  virtual void SetParam0(float value) = 0;
  virtual void SetParam1(float value) = 0;
  virtual void SetParam2(float value) = 0;
  virtual void SetParam3(float value) = 0;
  virtual void SetParam4(float value) = 0;
  virtual void SetParam5(float value) = 0;
};

class qenRenderPostProcessBlur {
 public:
  virtual ~qenRenderPostProcessBlur() = default;
  // Two passes from the source at the destination's size; the result lands in the destination.
  virtual void BilateralBlur(qenRHI2DTexture* destination, qenRHITexture* source, float strides) = 0;
  // A blurred copy at 1 / 2^shift of the source's size; the caller takes its own reference.
  virtual qenRHITexture* SimpleBlur(qenRHITexture* source, int32_t shift, int32_t a, float b) = 0;
};

class qenRenderPostProcessDeinterleave {
 public:
  virtual ~qenRenderPostProcessDeinterleave() = default;
  // On success the handle is replaced by the full-size result.
  virtual bool Apply(qenRefCountPtr<qenRHI2DTexture>& texture, float fullWidth, float fullHeight) = 0;
  virtual int32_t Advance() = 0;
  virtual void Reset() = 0;
};

namespace qen {
extern qenRenderPostProcessAO* const cPostProcessAO;
extern qenRenderPostProcessBlur* const cPostProcessBlur;
extern qenRenderPostProcessDeinterleave* const cPostProcessDeinterleave;
}  // namespace qen

// The global uniform blocks "PostProcess_SAO" and "PostProcess_Deinterleave".
qenUniformBuffer<cUniformBufferSAOParams>& SAOUniformBuffer();
qenUniformBuffer<cUniformBufferDeinterleaveParams>& DeinterleaveUniformBuffer();
// The SAO block the last Render wrote (tests and diagnostics).
const cUniformBufferSAOParams& LastSAOParams();
