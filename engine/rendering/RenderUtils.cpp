/*
 * Draws screen-space quads, sets render state presets, fills and copies render targets, and
 * measures which pixels a run of indexed draws touches. The quad helpers install a pixel-space
 * matrix for their own scope, add vertices to the shared batch, set the state and flush; texture,
 * program and blending come from the caller. Copying a target builds on the render-target cache
 * and on the viewport-sized quad. The bounds probe is one global record: Begin resets it,
 * AddIndexed feeds it while it is open, and End closes it and hands out the boxes.
 */
#include "engine/rendering/RenderUtils.h"

#include <cmath>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderView.h"
#include "engine/rendering/TextureManager.h"

namespace {

constexpr qenColor_t kWhite{255, 255, 255, 255};

// The third value is the byte offset inside screenQuadVertex_t: three position floats, two texture
// coordinates at 12, four colour bytes at 20 and an integer at 24. A change to that struct must be
// repeated here.
constexpr rhiVertexAttribute_t kScreenQuadAttributes[4] = {
    {0, RVA_FLOAT3, 0, 0, 0, 0},
    {1, RVA_FLOAT2, 12, 0, 0, 0},
    {2, RVA_UBYTE4_NORM, 20, 0, 0, 0},
    {3, RVA_INT1, 24, 0, 0, 0},
};

// Corners are numbered upper left, upper right, lower left, lower right; the two triangles share
// the diagonal from 1 to 2.
constexpr uint16_t kScreenQuadIndices[6] = {0, 2, 1, 1, 2, 3};

// Whether the full-target vertex data was rewritten after the buffer's creation.
uint8_t g_screenQuadTag[4] = {0, 0, 0, 255};

// Both stay null until the first DrawFullscreenQuadIndexed, and they are set together, so testing
// one is enough.
qenGlobalRenderResource<qenVertexBuffer>* g_pScreenQuadVertices = nullptr;
qenGlobalRenderResource<qenIndexBuffer>* g_pScreenQuadIndices = nullptr;

float WindowWidth() { return static_cast<float>(qenPlatform::cApp->GetWindowWidth()); }
float WindowHeight() { return static_cast<float>(qenPlatform::cApp->GetWindowHeight()); }

bool TextureOriginLowerLeft() { return qenRHI::cCtx != nullptr && qenRHI::cCtx->IsTextureOriginLowerLeft(); }

// The caller's matrices are put back when the scope ends (model-view first).
class qenScoped2DMatrices {
 public:
  qenScoped2DMatrices(float width, float height) {
    // The pixel-to-clip mapping goes into the model-view matrix and the projection is identity;
    // the product that places a vertex is the same as the other way round.
    m_modelView.Begin(qenRenderUtils::WindowProjection(width, height));
    m_projection.Begin(qenMatrix());
  }
  ~qenScoped2DMatrices() {
    m_modelView.End();
    m_projection.End();
  }
  qenScoped2DMatrices(const qenScoped2DMatrices&) = delete;
  qenScoped2DMatrices& operator=(const qenScoped2DMatrices&) = delete;

 private:
  qenScopedModelViewMatrix m_modelView;
  qenScopedProjectionMatrix m_projection;
};

// The state every screen quad draws with.
void SetQuadState() {
  // Culling is off so that a quad shows whichever way it winds. Blending is deliberately not among
  // these settings: the caller's blend state applies to the quad.
  qenRHI::cState->SetCull(false);
  qenRHI::cState->SetCullMode(0);
  qenRHI::cState->SetPolygonMode(RPM_FILL);
  qenRenderUtils::ResetDepthStencilState();
}

void DrawIfPending() {
  if (qenBatchedVertices::m_numVertices != 0) {
    qenBatchedVertices::DrawTriangles();
  }
}

// Binds a texture's RHI texture, else the default texture's (unless it is the default
// itself or the default has none).
void BindOrDefault(qenTextureRenderResource* texture) {
  qenRHI2DTexture* rhiTexture = texture != nullptr ? texture->GetRHITexture() : nullptr;
  if (rhiTexture == nullptr) {
    qenTextureRenderResource* fallback = qenTextures::Default();
    // With no usable fallback nothing is bound, so the texture bound before stays in effect.
    if (fallback == nullptr || fallback == texture || fallback->GetRHITexture() == nullptr) {
      return;
    }
    rhiTexture = fallback->GetRHITexture();
  }
  qenRHI::cState->BindTexture(rhiTexture);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// State presets

void qenRenderUtils::ResetDepthStencilState() {
  qenRHIState* state = qenRHI::cState;
  // Leaves both the depth test and depth writes off, so a pass that needs depth has to turn them
  // on again afterwards.
  state->SetDepthFunc(RCF_ALWAYS);
  state->SetDepthTest(false);
  state->SetDepthMask(0);
  state->SetStencilTest(false);
  state->SetStencilMask(255);
  state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, -1, 255, 1, 1, 1, 1, 1, 1);
}

void qenRenderUtils::ResetCullState() {
  qenRHIState* state = qenRHI::cState;
  state->SetCull(true);
  state->SetCullMode(RCULL_BACK);
  state->SetPolygonMode(RPM_FILL);
}

void qenRenderUtils::ResetBlendState() {
  qenRHIState* state = qenRHI::cState;
  state->SetBlend(false);
  // The factors are set even though blending is off, so code that later only switches blending on
  // gets ordinary alpha blending.
  state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
}

void qenRenderUtils::SetPostPassState() {
  ResetCullState();
  ResetBlendState();
  ResetDepthStencilState();
}

// ---------------------------------------------------------------------------------------
// Projections

qenMatrix qenRenderUtils::OrthoProjection(float left, float top, float right, float bottom) {
  qenMatrix matrix;
  for (float& value : matrix.m) {
    value = 0.0f;
  }
  // For left 0, top 0, right 800 and bottom 600, m[0] is 0.0025, m[5] is -1/300, m[12] is -1 and
  // m[13] is 1. Point (0, 0) then lands at clip (-1, 1) and (800, 600) at (1, -1). Left and right
  // must differ, and so must top and bottom, because their differences are divisors.
  matrix.m[0] = 2.0f / (right - left);
  matrix.m[5] = 2.0f / (top - bottom);
  matrix.m[10] = -1.0f;
  matrix.m[12] = -(left + right) / (right - left);
  matrix.m[13] = -(top + bottom) / (top - bottom);
  matrix.m[14] = -0.0f;
  matrix.m[15] = 1.0f;
  return matrix;
}

void qenRenderUtils::SetOrthoProjection(float left, float top, float right, float bottom) {
  const qenMatrix matrix = OrthoProjection(left, top, right, bottom);
  qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get();
  if (block != nullptr) {
    const qenMatrix identity;
    // The block holds two matrices of 64 bytes, projection first and model-view second. Both are
    // written so that no earlier projection is multiplied into this one; qenDrawBounds::AddIndexed
    // reads the same layout.
    block->Update(identity.m, 0, 64);
    block->Update(matrix.m, 64, 64);
  }
}

void qenRenderUtils::SetOverlayState(float width, float height) {
  SetOrthoProjection(0.0f, 0.0f, width, height);
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
  // Back faces are culled here, unlike in the screen quad helpers, so overlay triangles must be
  // wound to face the front.
  qenRHI::cState->SetCull(true);
  qenRHI::cState->SetCullMode(RCULL_BACK);
  qenRHI::cState->SetPolygonMode(RPM_FILL);
  qenRHI::cState->SetBlend(true);
  qenRHI::cState->SetBlendFunc(4, 5, 0, 0);
  ResetDepthStencilState();
}

qenMatrix qenRenderUtils::WindowProjection(float width, float height) {
  return qenMatrix::Ortho(0.0f, width, height, 0.0f, -1.0f, 1.0f);
}

// ---------------------------------------------------------------------------------------
// Screen quads

void qenRenderUtils::DrawScreenQuad(float x, float y, float width, float height, qenColor_t color) {
  qenRHIState* state = qenRHI::cState;
  // Any clipping left by earlier passes is removed first, since it could cut the quad. These
  // settings are not put back at the end; only the matrices are.
  state->SetScissor(false);
  state->ResetScissorRect();
  state->ResetViewport();
  const float windowWidth = WindowWidth();
  const float windowHeight = WindowHeight();
  qenScoped2DMatrices matrices(windowWidth, windowHeight);
  const bool lowerLeft = TextureOriginLowerLeft();
  // A size of 0 stands for the whole window on that axis. The position is still applied, so a full
  // cover also needs x and y at 0.
  if (height == 0.0f) {
    height = windowHeight;
  }
  if (width == 0.0f) {
    width = windowWidth;
  }
  // With a lower-left texture origin the upper edge of the quad takes v 1 and the lower edge v 0,
  // which keeps the image upright; otherwise the two are exchanged.
  qenBatchedVertices::AddQuad(x, y, 0.0f, width, height, 0.0f, lowerLeft ? 1.0f : 0.0f, 1.0f,
                              lowerLeft ? 0.0f : 1.0f, color);
  SetQuadState();
  DrawIfPending();
}

void qenRenderUtils::DrawLetterboxedQuad(float aspectWidth, float aspectHeight, qenColor_t color) {
  const float windowWidth = WindowWidth();
  const float windowHeight = WindowHeight();
  qenScoped2DMatrices matrices(windowWidth, windowHeight);
  float width = windowWidth;
  float height = windowHeight;
  // A shape narrower than the window keeps the full height: 4:3 in 1920 x 1080 gives a width of
  // 1440 and bars of 240 at the left and right. A wider one keeps the full width: 2:1 gives a
  // height of 960 and bars of 60 above and below. Neither aspect value may be 0.
  if (aspectWidth / aspectHeight < windowWidth / windowHeight) {
    height = windowHeight;
    width = windowHeight * aspectWidth / aspectHeight;
  } else {
    width = windowWidth;
    height = windowWidth * aspectHeight / aspectWidth;
  }
  const float x = width < windowWidth ? (windowWidth - width) * 0.5f : 0.0f;
  const float y = height < windowHeight ? (windowHeight - height) * 0.5f : 0.0f;
  qenBatchedVertices::AddQuad(x, y, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, color);
  // Unlike DrawScreenQuad, this sets no scissor, viewport, cull or depth state and does not flip v
  // for the texture origin, so the caller prepares all of that.
  DrawIfPending();
}

void qenRenderUtils::DrawFullscreenQuad() {
  // The size comes from the viewport, not the window, so the quad also fills a render target of
  // another size. The viewport must therefore be set before this call.
  const int32_t* viewport = qenRHI::cState->GetViewport();
  if (viewport == nullptr) {
    return;
  }
  const float width = static_cast<float>(viewport[2]);
  const float height = static_cast<float>(viewport[3]);
  qenScoped2DMatrices matrices(width, height);
  const bool lowerLeft = TextureOriginLowerLeft();
  qenBatchedVertices::AddQuad(0.0f, 0.0f, 0.0f, width, height, 0.0f, lowerLeft ? 1.0f : 0.0f, 1.0f,
                              lowerLeft ? 0.0f : 1.0f, kWhite);
  SetQuadState();
  DrawIfPending();
}

void qenRenderUtils::DrawFullscreenQuadIndexed() {
  if (g_pScreenQuadVertices == nullptr) {
    // Function statics put off construction to the first draw; being global resources, they enter
    // the process-wide resource list at that moment. The GPU buffers themselves are made further
    // down whenever m_pBuffer is empty.
    static qenGlobalRenderResource<qenVertexBuffer> vertexBuffer;
    static qenGlobalRenderResource<qenIndexBuffer> indexBuffer;
    g_pScreenQuadVertices = &vertexBuffer;
    g_pScreenQuadIndices = &indexBuffer;
  }
  const float width = WindowWidth();
  const float height = WindowHeight();
  const bool lowerLeft = TextureOriginLowerLeft();
  const float vUpper = lowerLeft ? 1.0f : 0.0f;
  const float vLower = lowerLeft ? 0.0f : 1.0f;
  const screenQuadVertex_t vertices[4] = {
      {0.0f, 0.0f, 0.0f, 0.0f, vUpper, {255, 255, 255, 255}, 0},
      {width, 0.0f, 0.0f, 1.0f, vUpper, {255, 255, 255, 255}, 1},
      {0.0f, height, 0.0f, 0.0f, vLower, {255, 255, 255, 255}, 2},
      {width, height, 0.0f, 1.0f, vLower, {255, 255, 255, 255}, 3},
  };
  qenRHIState* state = qenRHI::cState;
  qenRefCountPtr<qenRHIBuffer>& vertexBuffer = g_pScreenQuadVertices->m_pBuffer;
  if (vertexBuffer) {
    if (!(g_screenQuadTag[0] == 0xff && g_screenQuadTag[1] == 0xff && g_screenQuadTag[2] == 0xff &&
          g_screenQuadTag[3] == 0xff)) {
      void* target = vertexBuffer->Map(RBMM_WRITE, true, 0, 0);
      if (target != nullptr) {
        std::memcpy(target, vertices, sizeof(vertices));
      }
      vertexBuffer->Unmap();
      std::memset(g_screenQuadTag, 0xff, sizeof(g_screenQuadTag));
    }
  } else {
    vertexBuffer = state->CreateVertexBuffer(vertices, 4, sizeof(screenQuadVertex_t), RBOU_DYNAMIC);
  }
  qenRefCountPtr<qenRHIBuffer>& indexBuffer = g_pScreenQuadIndices->m_pBuffer;
  if (!indexBuffer) {
    indexBuffer = state->CreateIndexBuffer(kScreenQuadIndices, 6, sizeof(uint16_t), RBOU_STATIC);
  }
  qenScoped2DMatrices matrices(width, height);
  SetQuadState();
  // When either buffer could not be made the draw is skipped, though the quad state has already
  // been set.
  if (vertexBuffer && indexBuffer) {
    state->DrawIndexedGeometry(RPT_TRIANGLES, vertexBuffer.Get(), indexBuffer.Get(), kScreenQuadAttributes, 4, 0, 0);
  }
}

// Null before the first DrawFullscreenQuadIndexed; callers have to check.
qenVertexBuffer* qenRenderUtils::GetFullscreenVertexBuffer() { return g_pScreenQuadVertices; }
qenIndexBuffer* qenRenderUtils::GetFullscreenIndexBuffer() { return g_pScreenQuadIndices; }

void qenRenderUtils::ResetFullscreenQuadForTests() {
  if (g_pScreenQuadVertices != nullptr) {
    g_pScreenQuadVertices->ReleaseRHI();
    g_pScreenQuadIndices->ReleaseRHI();
  }
  // Matches the tag's static initial value, so the next indexed draw behaves like the first one.
  const uint8_t initial[4] = {0, 0, 0, 255};
  std::memcpy(g_screenQuadTag, initial, sizeof(g_screenQuadTag));
}

void qenRenderUtils::DrawScreenFade(float fraction) {
  // The low byte of the truncated product; values no integer holds give 0.
  const float scaled = fraction * 255.0f;
  uint8_t alpha = 0;
  // Converting a float outside the int64_t range is undefined, hence the limit just under 2^63;
  // NaN and infinity fail the first test. A fraction of 0.5 gives 127 and 1 gives 255, but values
  // above 1 wrap instead of clamping: 1.5 gives 382, whose low byte is 126.
  if (std::isfinite(scaled) && std::fabs(scaled) < 9.0e18f) {
    alpha = static_cast<uint8_t>(static_cast<int64_t>(scaled) & 0xff);
  }
  BindOrDefault(qenTextures::White());
  // Four zeros cover the whole window. The caller has to have blending enabled for alpha to act as
  // a fade, since nothing on this path turns it on.
  DrawScreenQuad(0.0f, 0.0f, 0.0f, 0.0f, qenColor_t{0, 0, 0, alpha});
}

void qenRenderUtils::BindPlainColor() {
  // The texture matters even though the colour program does not read one: Bind falls back to the
  // default program when this one is missing or failed.
  BindOrDefault(qenTextures::White());
  VertexColorShader().Bind();
}

// ---------------------------------------------------------------------------------------
// Render targets

void qenRenderUtils::BindAndClearTarget(qenRHIRenderTarget* target, float r, float g, float b, float a) {
  QEN_ASSERT(target);
  if (target == nullptr) {
    return;
  }
  qenRHIState* state = qenRHI::cState;
  state->BindAndClearRenderTarget(target, r, g, b, a, 15);
  // The viewport set here is what DrawFullscreenQuad takes its size from. The scissor stays
  // enabled at the target's size after the return.
  state->SetViewport(0, 0, target->Width(), target->Height());
  state->SetScissor(true);
  state->SetScissorRect(0, 0, target->Width(), target->Height());
}

void qenRenderUtils::CopyRenderTargetToTexture(qenRHIRenderTarget* pSourceRenderTarget,
                                               qenRHI2DTexture* pDest2DTexture) {
  QEN_ASSERT(pSourceRenderTarget);
  QEN_ASSERT(pDest2DTexture);
  if (pSourceRenderTarget == nullptr || pDest2DTexture == nullptr) {
    return;
  }
  const int32_t width = pDest2DTexture->Width();
  const int32_t height = pDest2DTexture->Height();
  qenRHI::cShaders->BindDefaultShader();
  qenRHIState* state = qenRHI::cState;
  // Blending has to be off so that source pixels replace the cleared ones, alpha included, instead
  // of mixing with them.
  state->SetBlend(false);
  state->SetTextureUnit(0);
  state->SetMultisample(false);
  // Holding a counted reference keeps the cache from handing the same target to another request
  // during the copy. It is dropped at the end of the scope, which makes the target free for reuse.
  qenRefCountPtr<qenRHIRenderTarget> target = GetCachedRenderTarget(width, height, 1);
  if (!target) {
    return;
  }
  // The destination becomes colour attachment 0, so drawing into the borrowed target writes
  // straight into it. It is not detached here; the cache detaches colour textures when it next
  // hands this target out.
  target->AttachColorTexture(0, pDest2DTexture, 1, 0, 0);
  state->BindAndClearRenderTarget(target.Get(), 0.0f, 0.0f, 0.0f, 1.0f, 15);
  // This must precede DrawFullscreenQuad, which reads the viewport. As the size is the
  // destination's, a source of another size is stretched to fit. Viewport and scissor are not
  // restored by this function.
  state->SetViewport(0, 0, target->Width(), target->Height());
  state->SetScissor(true);
  state->SetScissorRect(0, 0, target->Width(), target->Height());
  state->BindTexture(pSourceRenderTarget->GetColorAttachment(0));
  DrawFullscreenQuad();
  state->UnbindRenderTarget();
}

// ---------------------------------------------------------------------------------------
// qenTextureRenderResource::Draw

void qenTextureRenderResource::Draw(float x, float y, qenColor_t color, float width, float height) {
  // Zero or negative sizes select the texture's own size, separately for each axis.
  if (width <= 0.0f) {
    width = static_cast<float>(m_width);
  }
  if (height <= 0.0f) {
    height = static_cast<float>(m_height);
  }
  BindOrDefault(this);
  // The triangles name the four vertices added here, even behind other pending ones.
  qenBatchedVertices::CheckNewFrame();
  // Indices count from m_firstVertex. With 8 vertices already pending, base is 8 and the triangles
  // are 8, 10, 9 and 9, 10, 11.
  const uint32_t base = qenBatchedVertices::m_numVertices - qenBatchedVertices::m_firstVertex;
  qenBatchedVertices::AddVertex(x, y, 0.0f, 0.0f, 0.0f, color);
  qenBatchedVertices::AddVertex(x + width, y, 0.0f, 1.0f, 0.0f, color);
  qenBatchedVertices::AddVertex(x, y + height, 0.0f, 0.0f, 1.0f, color);
  qenBatchedVertices::AddVertex(x + width, y + height, 0.0f, 1.0f, 1.0f, color);
  qenBatchedVertices::AddTriangle(base + 0, base + 2, base + 1);
  qenBatchedVertices::AddTriangle(base + 1, base + 2, base + 3);
  DrawIfPending();
}

// ---------------------------------------------------------------------------------------
// qenDrawBounds

namespace {

// The state between Begin and End. Only the first count boxes are valid. Once whole is set, the
// touched area is unknown and further draws are ignored until the next Begin.
struct drawProbe_t {
  bool open = false;
  bool whole = false;
  int32_t count = 0;
  qenDrawBounds::box_t boxes[qenDrawBounds::MAX_BOXES] = {};
};
drawProbe_t g_drawProbe;

// column-major 4 x 4 times (x, y, z, w)
void Transform(const float* m, const float in[4], float out[4]) {
  // The input is read again for each output row, so in and out must be different arrays.
  for (int i = 0; i < 4; i++) {
    out[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2] + m[12 + i] * in[3];
  }
}

qenDrawBounds::box_t Union(const qenDrawBounds::box_t& a, const qenDrawBounds::box_t& b) {
  return {std::fmin(a.x0, b.x0), std::fmin(a.y0, b.y0), std::fmax(a.x1, b.x1), std::fmax(a.y1, b.y1)};
}

float Area(const qenDrawBounds::box_t& box) { return (box.x1 - box.x0) * (box.y1 - box.y0); }

// A box that meets a kept one (within two pixels) joins it; with every place taken the
// new one joins the box that grows least.
void AddBox(const qenDrawBounds::box_t& box) {
  drawProbe_t& probe = g_drawProbe;
  int32_t meets = -1;
  int32_t cheapest = 0;
  float growth = 1e30f;
  // The search ends at the first box that meets the new one; the growth figures only count when
  // none does.
  for (int32_t i = 0; i < probe.count && meets < 0; i++) {
    const qenDrawBounds::box_t& kept = probe.boxes[i];
    if (box.x0 <= kept.x1 + 2.0f && kept.x0 <= box.x1 + 2.0f && box.y0 <= kept.y1 + 2.0f &&
        kept.y0 <= box.y1 + 2.0f) {
      meets = i;
    } else if (Area(Union(kept, box)) - Area(kept) < growth) {
      // Growth is the area added by joining. A kept box from (0, 0) to (10, 10) and a new one from
      // (20, 0) to (30, 10) give a union of 300, so the growth is 200.
      growth = Area(Union(kept, box)) - Area(kept);
      cheapest = i;
    }
  }
  if (meets >= 0 || probe.count == qenDrawBounds::MAX_BOXES) {
    const int32_t into = meets >= 0 ? meets : cheapest;
    probe.boxes[into] = Union(probe.boxes[into], box);
    // The enlarged box may now overlap others that were separate before. This pass has no
    // two-pixel margin, so boxes that are merely close can remain apart.
    probe.count = qenDrawBounds::MergeOverlapping(probe.boxes, probe.count);
    return;
  }
  probe.boxes[probe.count++] = box;
}

}  // namespace

void qenDrawBounds::Begin() {
  g_drawProbe = drawProbe_t();
  g_drawProbe.open = true;
}

bool qenDrawBounds::IsOpen() { return g_drawProbe.open; }

void qenDrawBounds::AddIndexed(const void* vertices, uint32_t stride, const uint32_t* indices, int32_t first,
                               int32_t count) {
  drawProbe_t& probe = g_drawProbe;
  if (!probe.open || probe.whole || count <= 0) {
    return;
  }
  qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get();
  // The matrices are read at the time of the call, so the block must already hold those of the
  // draw being measured.
  const float* matrices = block != nullptr ? static_cast<const float*>(block->GetShadowCopy()) : nullptr;
  const int32_t* viewport = qenRHI::cState != nullptr ? qenRHI::cState->GetViewport() : nullptr;
  if (matrices == nullptr || viewport == nullptr || vertices == nullptr || indices == nullptr) {
    // Without matrices, viewport or geometry the extent cannot be worked out, so the probe gives
    // up on boxes and End reports -1.
    probe.whole = true;
    return;
  }
  // The programs place a vertex at projection x model-view x position.
  const float* projection = matrices;
  const float* modelView = matrices + 16;
  // Starts inside out, so the first vertex sets all four sides.
  box_t box{1e30f, 1e30f, -1e30f, -1e30f};
  for (int32_t i = first; i < first + count; i++) {
    const auto* position = reinterpret_cast<const float*>(static_cast<const uint8_t*>(vertices) +
                                                          static_cast<size_t>(indices[i]) * stride);
    const float in[4] = {position[0], position[1], position[2], 1.0f};
    float eye[4];
    float clip[4];
    Transform(modelView, in, eye);
    Transform(projection, eye, clip);
    // A vertex with w at or below 0 has no usable position after the division. The test is written
    // as a negation so that a NaN w is caught as well.
    if (!(clip[3] > 0.0f) || !std::isfinite(clip[0]) || !std::isfinite(clip[1])) {
      probe.whole = true;
      return;
    }
    // Maps clip -1..1 onto the viewport: with a viewport of 0, 0, 800, 600, clip (0, 0) gives
    // (400, 300). Clip y 1 gives 600, so y grows upwards here, unlike in the quad helpers. Boxes
    // are not clamped and may reach outside the viewport.
    const float x =
        static_cast<float>(viewport[0]) + (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(viewport[2]);
    const float y =
        static_cast<float>(viewport[1]) + (clip[1] / clip[3] + 1.0f) * 0.5f * static_cast<float>(viewport[3]);
    box.x0 = std::fmin(box.x0, x);
    box.y0 = std::fmin(box.y0, y);
    box.x1 = std::fmax(box.x1, x);
    box.y1 = std::fmax(box.y1, y);
  }
  AddBox(box);
}

int32_t qenDrawBounds::MergeOverlapping(box_t* boxes, int32_t count) {
  bool merged = true;
  while (merged) {
    // Each merge restarts the scan, as the larger box can reach ones already passed. On the same
    // rows, x ranges 0-10, 20-30 and 5-25 first become 0-25 and 20-30, then 0-30. The count falls
    // with each merge, so the loop ends.
    merged = false;
    for (int32_t i = 0; i < count && !merged; i++) {
      for (int32_t j = i + 1; j < count && !merged; j++) {
        const box_t& a = boxes[i];
        const box_t& b = boxes[j];
        // The comparisons are strict, so boxes that only share an edge are not merged.
        if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) {
          boxes[i] = Union(a, b);
          // The last box fills the gap, which keeps the array dense but does not preserve its
          // order.
          boxes[j] = boxes[--count];
          merged = true;
        }
      }
    }
  }
  return count;
}

int32_t qenDrawBounds::End(box_t boxes[MAX_BOXES]) {
  drawProbe_t& probe = g_drawProbe;
  probe.open = false;
  if (probe.whole) {
    // The output array is left untouched in this case. A result of 0 is different: it means that
    // no box was recorded.
    return -1;
  }
  for (int32_t i = 0; i < probe.count; i++) {
    boxes[i] = probe.boxes[i];
  }
  return probe.count;
}
