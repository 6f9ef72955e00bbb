#include <cmath>

#include "engine/common/RefCount.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "engine/rhi/RHI.h"
#include "game/hudWidgets/HudPlayerState.h"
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

// What the widgets drew into the target this frame: boxes in target pixels (y from the
// bottom), or -1 for the whole target.
struct drawnAreas_t {
  int32_t count = -1;
  qenDrawBounds::box_t boxes[qenDrawBounds::MAX_BOXES] = {};
};
drawnAreas_t& DrawnAreas() {
  static drawnAreas_t s_areas;
  return s_areas;
}

// Window rectangles (x, y from the bottom, width, height) that hold every pixel of the
// composite showing a drawn texel of `areas`, through the composite's own mapping: target
// pixel (tx, ty) at 2D units (tx - margin, height - ty) of the render view block and the
// viewport. The target is mostly transparent texels, which blend to nothing; the rest of
// the window keeps its pixels. False when the mapping is unknown.
bool WindowRects(const drawnAreas_t& areas, int32_t rects[][4], int32_t& count) {
  qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get();
  const float* matrices = block != nullptr ? static_cast<const float*>(block->GetShadowCopy()) : nullptr;
  const int32_t* viewport = qenRHI::cState->GetViewport();
  if (areas.count < 0 || matrices == nullptr || viewport == nullptr) {
    return false;
  }
  const auto toWindow = [&](float tx, float ty, float& wx, float& wy) {
    const float in[4] = {tx - static_cast<float>(kMargin), static_cast<float>(kTargetHeight) - ty, 0.0f,
                         1.0f};
    float eye[4];
    float clip[4];
    for (int i = 0; i < 4; i++) {
      eye[i] =
          matrices[16 + i] * in[0] + matrices[20 + i] * in[1] + matrices[24 + i] * in[2] + matrices[28 + i];
    }
    for (int i = 0; i < 4; i++) {
      clip[i] = matrices[i] * eye[0] + matrices[4 + i] * eye[1] + matrices[8 + i] * eye[2] +
                matrices[12 + i] * eye[3];
    }
    if (!(clip[3] > 0.0f)) {
      return false;
    }
    wx =
        static_cast<float>(viewport[0]) + (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(viewport[2]);
    wy =
        static_cast<float>(viewport[1]) + (clip[1] / clip[3] + 1.0f) * 0.5f * static_cast<float>(viewport[3]);
    return true;
  };
  qenDrawBounds::box_t boxes[qenDrawBounds::MAX_BOXES];
  count = 0;
  for (int32_t i = 0; i < areas.count; i++) {
    // Whole texels around the box, one more each way, and two window pixels beyond.
    const qenDrawBounds::box_t& box = areas.boxes[i];
    const float tx0 = std::floor(box.x0) - 1.0f, ty0 = std::floor(box.y0) - 1.0f;
    const float tx1 = std::ceil(box.x1) + 1.0f, ty1 = std::ceil(box.y1) + 1.0f;
    float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
    if (!toWindow(tx0, ty0, ax, ay) || !toWindow(tx1, ty1, bx, by)) {
      return false;
    }
    const int32_t x0 = static_cast<int32_t>(std::floor(std::fmin(ax, bx))) - 2;
    const int32_t y0 = static_cast<int32_t>(std::floor(std::fmin(ay, by))) - 2;
    const int32_t x1 = static_cast<int32_t>(std::ceil(std::fmax(ax, bx))) + 2;
    const int32_t y1 = static_cast<int32_t>(std::ceil(std::fmax(ay, by))) + 2;
    boxes[count++] = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                      static_cast<float>(y1)};
  }
  // Overlapping rectangles would blend their common pixels twice.
  count = qenDrawBounds::MergeOverlapping(boxes, count);
  for (int32_t i = 0; i < count; i++) {
    rects[i][0] = static_cast<int32_t>(boxes[i].x0);
    rects[i][1] = static_cast<int32_t>(boxes[i].y0);
    rects[i][2] = static_cast<int32_t>(boxes[i].x1 - boxes[i].x0);
    rects[i][3] = static_cast<int32_t>(boxes[i].y1 - boxes[i].y0);
  }
  return true;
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
    qenDrawBounds::Begin();
  });
}

void qenSkarnHudPopRenderTargetWidget::Draw() {
  EnqueueRenderCommand([] {
    drawnAreas_t& areas = DrawnAreas();
    areas.count = qenDrawBounds::IsOpen() ? qenDrawBounds::End(areas.boxes) : -1;
    qenRHI::cState->UnbindRenderTarget();
  });
  HudSetup2D(m_pPlayer, true, false);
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
    // Only where the widgets drew: the same quad, cut by the scissor to those areas. A
    // scissor already in force (a rectangle this does not know) keeps the whole quad.
    int32_t rects[qenDrawBounds::MAX_BOXES][4];
    int32_t count = 0;
    if (!state->m_bScissor && WindowRects(DrawnAreas(), rects, count)) {
      state->SetScissor(true);
      for (int32_t i = 0; i < count; i++) {
        state->SetScissorRect(rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
        // The first draws the quad; the others draw the same range again.
        qenBatchedVertices::DrawTriangles();
      }
      state->SetScissor(false);
      // Batched vertices of no draw stay behind: the next draw's range starts after them.
      qenBatchedVertices::m_firstVertex = qenBatchedVertices::m_numVertices;
      qenBatchedVertices::m_firstIndex = qenBatchedVertices::m_numIndices;
    } else {
      qenBatchedVertices::DrawTriangles();
    }
    DrawnAreas() = drawnAreas_t();
    target->DetachColorTexture(0);
    Target() = nullptr;
  });
}
