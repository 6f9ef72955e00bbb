#pragma once
// Small drawing services shared by the console, the statistics overlay, text, HUD,
// menus, movies, loading screens and the post effects: the RHI state presets that 2D
// drawing expects, the 2D orthographic projection, quads over the window in pixels (with
// or without a kept aspect ratio), a fade, the full-target quad of the post effects, and
// binding or copying render targets.
//
// The quad operations draw at once through qenBatchedVertices; they borrow the matrices
// of the "RenderView" block and put the caller's back. 2D pixel coordinates count y from
// the top; viewport and scissor rectangles passed to the RHI count y from the bottom.
//
// Threading: main thread only (render-command bodies or main-thread drawing).

#include <cstdint>

#include "engine/common/Color.h"
#include "engine/math/Matrix.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"

// A render resource holding one counted RHI vertex buffer; a subclass's InitRHI makes it.
class qenVertexBuffer : public qenRenderResource {
 public:
  void ReleaseRHI() override { m_pBuffer = nullptr; }
  qenRefCountPtr<qenRHIBuffer> m_pBuffer;
};

// The same for an index buffer.
class qenIndexBuffer : public qenRenderResource {
 public:
  void ReleaseRHI() override { m_pBuffer = nullptr; }
  qenRefCountPtr<qenRHIBuffer> m_pBuffer;
};

// The vertex of the full-target quad buffers.
struct screenQuadVertex_t {
  float x;
  float y;
  float z;
  float u;
  float v;
  uint8_t color[4];
  int32_t corner;  // 0 to 3
};
static_assert(sizeof(screenQuadVertex_t) == 28, "screen quad vertices are 28 bytes");

namespace qenRenderUtils {

// 2D state presets.
void ResetDepthStencilState();
void ResetCullState();
void ResetBlendState();
// The post passes' state: back faces culled, filled, no blending, depth and stencil reset.
void SetPostPassState();

// The orthographic matrix over (left, top) .. (right, bottom) as the model-view of the
// "RenderView" block, with an identity projection.
qenMatrix OrthoProjection(float left, float top, float right, float bottom);
void SetOrthoProjection(float left, float top, float right, float bottom);
// Everything a 2D overlay over the window draws with (the console, the cursor): the
// orthographic projection over width x height pixels, the default program, back faces
// culled, filled polygons, alpha blending of colour and the 2D depth and stencil state.
void SetOverlayState(float width, float height);
// The window projection of a W x H area: pixel (0, 0) is the top-left corner.
qenMatrix WindowProjection(float width, float height);

// A quad over the window in pixels; a width or height of 0 means the window's. The
// caller has bound the texture and the program.
void DrawScreenQuad(float x, float y, float width, float height, qenColor_t color);
// The largest quad of the aspect aw : ah, centred in the window.
void DrawLetterboxedQuad(float aspectWidth, float aspectHeight, qenColor_t color);
// A quad over the current viewport, through the batch.
void DrawFullscreenQuad();
// A quad over the window through two dedicated buffers (corner numbers for the shaders).
void DrawFullscreenQuadIndexed();
// Black with alpha = fraction x 255 over the whole window.
void DrawScreenFade(float fraction);
// For one-colour shapes (the console's panel, veils, passes over the whole window): the
// white texture on unit 0 and the colour-only program, which gives the default program's
// pixels over white without a texture read per pixel, much of a frame on a software
// rasteriser. While that program is missing the default one draws over the white texture.
// The caller binds the default program again once the shapes are drawn.
void BindPlainColor();

// Binds and clears a render target, with viewport and scissor over all of it.
void BindAndClearTarget(qenRHIRenderTarget* target, float r, float g, float b, float a);
// Draws the source's colour attachment 0 into the destination texture.
void CopyRenderTargetToTexture(qenRHIRenderTarget* pSourceRenderTarget, qenRHI2DTexture* pDest2DTexture);

// The full-target quad buffers (null before the first DrawFullscreenQuadIndexed).
qenVertexBuffer* GetFullscreenVertexBuffer();
qenIndexBuffer* GetFullscreenIndexBuffer();
// Tests: both buffers dropped and the rewrite tag cleared, as right after start-up.
void ResetFullscreenQuadForTests();

}  // namespace qenRenderUtils

// Where the 2D vertex sinks (the batched vertices, the game's vertex pool) drew while a
// probe is open: boxes in pixels of the bound target (x from the left, y from the bottom,
// as viewports are given), one a draw, through the render view block and the viewport. A
// pass that shows the target can leave out what no draw reached. Main thread only.
namespace qenDrawBounds {
constexpr int32_t MAX_BOXES = 16;
struct box_t {
  float x0, y0, x1, y1;
};
// Opens the probe with no boxes.
void Begin();
bool IsOpen();
// Adds the box of the vertices that indices [first, first + count) name; each vertex starts
// with its x, y, z floats, `stride` bytes apart. A draw it cannot place (no block copy,
// a vertex behind the eye) marks the whole target.
void AddIndexed(const void* vertices, uint32_t stride, const uint32_t* indices, int32_t first, int32_t count);
// Closes the probe: the boxes (at most MAX_BOXES, boxes that meet merged), their number
// returned, or -1 when the whole target is marked.
int32_t End(box_t boxes[MAX_BOXES]);
// Merges boxes that overlap (sharing more than an edge) into the box around both until
// none do; returns the new count. Drawing through each of the rest touches a pixel once.
int32_t MergeOverlapping(box_t* boxes, int32_t count);
}  // namespace qenDrawBounds
