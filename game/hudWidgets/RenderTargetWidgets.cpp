#include "engine/common/RefCount.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rhi/RHI.h"
#include "game/hudWidgets/HudHooks.h"
#include "game/hudWidgets/HudWidgets.h"

namespace {

// The classic 4:3 area of 320 columns with 53 spare on each side.
constexpr int32_t kTargetWidth = 426;
constexpr int32_t kTargetHeight = 240;
constexpr int32_t kMargin = 53;

qenRefCountPtr<qenRHIRenderTarget>& Target() {
  static qenRefCountPtr<qenRHIRenderTarget> s_target;
  return s_target;
}

}  // namespace

qenRHIRenderTarget* HudRenderTarget() { return Target().Get(); }

void qenSkarnHudPushRenderTargetWidget::Draw() {
  EnqueueRenderCommand([] {
    Target() = GetCachedRenderTarget(kTargetWidth, kTargetHeight, RCLEAR_COLOR | RCLEAR_DEPTH);
    qenRHIRenderTarget* target = Target().Get();
    if (target == nullptr) {
      return;
    }
    qenRHITexture* color = GetCachedTexture(target->Width(), target->Height(), 1, PF_RGBA8, RTF_NEAREST, 1);
    target->AttachColorTexture(0, color, 1, 0, 0);
    qenRHIState* state = qenRHI::cState;
    state->BindRenderTarget(target, 1);
    // Transparent, whatever clear colour the frame left set (the scene target's is opaque
    // black): the composite blends the target over the view, which must show through.
    state->SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    state->Clear(15);
    state->SetBlend(false);
    state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, 320.0f, 240.0f);
    state->SetViewport(kMargin, 0, 320, kTargetHeight);
  });
}

void qenSkarnHudPopRenderTargetWidget::Draw() {
  EnqueueRenderCommand([] { qenRHI::cState->UnbindRenderTarget(); });
  HudHooks().setup2D(m_pPlayer, true, false);
  EnqueueRenderCommand([] {
    qenRHIRenderTarget* target = Target().Get();
    // Without a push this frame there is nothing to show.
    if (target == nullptr) {
      return;
    }
    qenRHIState* state = qenRHI::cState;
    qenRHI::cShaders->BindDefaultShader();
    state->SetTextureUnit(0);
    if (qenRHITexture* color = target->GetColorAttachment(0)) {
      state->BindTexture(color);
    }
    // Rows of a lower-left origin texture run bottom up: read them the other way.
    const float t = (qenRHI::cCtx != nullptr && qenRHI::cCtx->IsTextureOriginLowerLeft()) ? 1.0f : 0.0f;
    const float left = static_cast<float>(-kMargin);
    const float right = static_cast<float>(320 + kMargin);
    const qenColor_t white{255, 255, 255, 255};
    qenBatchedVertices::CheckNewFrame();
    const uint32_t base = qenBatchedVertices::m_numVertices - qenBatchedVertices::m_firstVertex;
    qenBatchedVertices::AddVertex(left, 0.0f, 0.0f, 0.0f, t, white);
    qenBatchedVertices::AddVertex(right, 0.0f, 0.0f, 1.0f, t, white);
    qenBatchedVertices::AddVertex(left, 240.0f, 0.0f, 0.0f, 1.0f - t, white);
    qenBatchedVertices::AddVertex(right, 240.0f, 0.0f, 1.0f, 1.0f - t, white);
    qenBatchedVertices::AddTriangle(base + 0, base + 2, base + 1);
    qenBatchedVertices::AddTriangle(base + 1, base + 2, base + 3);
    state->SetBlend(true);
    qenBatchedVertices::DrawTriangles();
    target->DetachColorTexture(0);
    Target() = nullptr;
  });
}
