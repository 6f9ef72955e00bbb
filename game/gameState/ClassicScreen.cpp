/*
 * Builds quads from art tiles and records the render commands that draw them, alone or with texts
 * over them. A quad is filled in first as plain data, and each draw function captures copies, so
 * the caller's objects may be gone when the command runs. Inside a command the order matters:
 * palette check and state, then vertices into the shared pool, then a flush, then texts on top.
 * The set of warnings already given is shared by the building and the drawing side, so a lock
 * guards it.
 */
#include "game/gameState/ClassicScreen.h"

#include <mutex>
#include <set>

#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderScreen.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "engine/rhi/RHI.h"
#include "game/core/DeveloperMessages.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/QAV.h"

namespace {

constexpr int32_t kTargetWidth = 426;
constexpr int32_t kTargetHeight = 240;
// Centres the 320 wide picture in the target: (426 - 320) / 2 = 53 columns on either side.
constexpr int32_t kMargin = 53;

// The shader object is constructed on the first call, which comes from inside a render command,
// and not during static initialisation.
qenShader& ArtShader() {
  static qenShader s_shader("progs/skarnShaderNoFog");
  return s_shader;
}

// Each missing thing is named once per run, not every frame.
std::mutex& WarnedLock() {
  static std::mutex s_lock;
  return s_lock;
}
std::set<int32_t>& Warned() {
  static std::set<int32_t> s_warned;
  return s_warned;
}
// The kinds of warning share one set of keys: a tile uses its number, the palette -1 and a font -2
// minus its first tile, so 4192 gives -4194 and cannot meet a tile number of 0 or more.
void WarnOnce(int32_t key, const char* text) {
  {
    // The inner scope releases the lock before the message is printed.
    std::lock_guard<std::mutex> lock(WarnedLock());
    if (!Warned().insert(key).second) {
      return;
    }
  }
  qenSkarnDeveloperMessages::Warning("%s", text);
}

// Palette 0's texture, without which no art tile can be coloured.
bool PaletteReady() {
  const qenPaletteTexture* texture = g_cPalettes.GetTexture(0);
  if (texture != nullptr && texture->m_pRHITexture.Get() != nullptr) {
    return true;
  }
  WarnOnce(-1, "qenSkarnClassicScreen: palette 0 has no texture, the screen is not drawn\n");
  return false;
}

// The state art tiles are drawn with on the 320 x 240 screen; false when they cannot be.
bool SetArtState() {
  // Checked before any state is changed, so a false result leaves the render state as it was.
  if (!PaletteReady()) {
    return false;
  }
  qenRHIState* state = qenRHI::cState;
  state->SetCull(true);
  state->SetCullMode(2);
  state->SetPolygonMode(0);
  state->SetBlend(false);
  state->SetBlendFunc(4, 5, 0, 0);
  qenRenderUtils::ResetDepthStencilState();
  ArtShader().Bind();
  g_cColormaps.BindColormapTexture();
  g_cPalettes.BindPaletteTexture(0);
  return true;
}

// Adds the valid quads with triangles (0, 2, 1), (1, 2, 3) each.
void AddQuads(const qenSkarnClassicScreen::quad_t* quads, int count) {
  qenSkarnVertexPoolLocal& pool = VertexPool();
  for (int q = 0; q < count; q++) {
    if (!quads[q].bValid) {
      continue;
    }
    // Indices count from the start of the current batch, not of the pool: with 100 vertices in the
    // pool and a batch that began at 96, base is 4.
    const uint32_t base = pool.GetVertexCount() - pool.GetBatchFirstVertex();
    for (const qenSkarnPoolVertex& v : quads[q].v) {
      pool.AddVertex(v);
    }
    pool.AddTriangle(base + 0, base + 2, base + 1);
    pool.AddTriangle(base + 1, base + 2, base + 3);
  }
}

// The tile texture is brought up to date before the flush, because the flushed quads sample it.
void FlushTiles() {
  qenRHI::cState->SetTextureUnit(0);
  ArtTiles()->GetRenderVirtualVRAM().UpdateTexture();
  VertexPool().Flush();
}

void DrawTexts(const std::vector<qenSkarnClassicScreen::text_t>& texts) {
  // The tiles before this left the art shader bound, and the font quads need the default one.
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
  for (const qenSkarnClassicScreen::text_t& text : texts) {
    qenFont* font = qenSkarnClassicScreen::TextFont(text);
    if (font == nullptr) {
      WarnOnce(-2 - text.font, "qenSkarnClassicScreen: an art font is not built, its texts are not drawn\n");
      continue;
    }
    static const qenColor_t white{255, 255, 255, 255};
    const float scale = text.scale > 0.0f ? text.scale : font->GetScale();
    if (text.bShadow) {
      font->DrawStringShadowed(text.text.c_str(), text.x, text.y, scale, text.bCentered, 1.0f, 1.0f, white, white);
    } else {
      font->DrawString(text.text.c_str(), text.x, text.y, scale, text.bCentered, white);
    }
  }
}

// The target's reference while a command body runs (render-command thread only).
qenRefCountPtr<qenRHIRenderTarget> g_pLoadingTarget;

}  // namespace

// The four corners share colour and tile data and differ in position and texture coordinates. A
// 100 x 50 tile at (10, 20) gets the corners (10, 20), (110, 20), (10, 70) and (110, 70).
qenSkarnClassicScreen::quad_t qenSkarnClassicScreen::TileQuad(int32_t picnum, float x, float y, int32_t* width,
                                                              int32_t* height) {
  quad_t quad;
  artTile_t* tile = nullptr;
  const tilePageEntry_t entry = ArtTiles()->GetTileTexture(picnum, false, &tile, 0);
  if (tile == nullptr || tile->width == 0 || tile->height == 0) {
    qenStr text = qenStr::Format("qenSkarnClassicScreen::TileQuad: tile %i is missing, it is not drawn\n", picnum);
    WarnOnce(picnum, text.c_str());
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    // Still has bValid false, which makes AddQuads and DrawTitle pass over it.
    return quad;
  }
  const float w = static_cast<float>(tile->width);
  const float h = static_cast<float>(tile->height);
  qenSkarnPoolVertex corner{};
  corner.color[0] = 0;
  corner.color[1] = 255;
  corner.color[2] = 0;
  corner.color[3] = 0;
  corner.tile[0] = static_cast<int32_t>(static_cast<uint32_t>(entry.offset));
  // Width in the upper 16 bits, height in the lower: 64 x 32 packs to 4194336. The height must fit
  // in 16 bits or it would run into the width.
  corner.tile[1] = static_cast<int32_t>((entry.width << 16) | entry.height);
  corner.tile[2] = static_cast<int32_t>((static_cast<uint32_t>(tile->width) << 16) | tile->height);
  // This corner order is what AddQuads relies on: its two triangles share the edge between corners
  // 1 and 2.
  const float xs[4] = {x, x + w, x, x + w};
  const float ys[4] = {y, y, y + h, y + h};
  const float us[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  const float vs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (int k = 0; k < 4; k++) {
    quad.v[k] = corner;
    quad.v[k].x = xs[k];
    quad.v[k].y = ys[k];
    quad.v[k].z = 0.0f;
    quad.v[k].u = us[k];
    quad.v[k].v = vs[k];
  }
  quad.bValid = true;
  if (width != nullptr) *width = tile->width;
  if (height != nullptr) *height = tile->height;
  return quad;
}

qenSkarnClassicScreen::backdrop_t qenSkarnClassicScreen::Backdrop(int32_t background, int32_t banner) {
  backdrop_t backdrop;
  backdrop.quads[0] = TileQuad(background, 0.0f, 0.0f);
  // Where the banner goes depends on its width: measure it first.
  int32_t w = 0;
  TileQuad(banner, 0.0f, 0.0f, &w);
  // A banner 101 wide starts at 160 - 50 = 110. A missing one measures 0, and its quad is not
  // valid, so the background is drawn alone.
  backdrop.quads[1] = TileQuad(banner, static_cast<float>(160 - w / 2), 10.0f);
  return backdrop;
}

void qenSkarnClassicScreen::DrawTitle(const quad_t& quad) {
  if (!quad.bValid) {
    return;
  }
  EnqueueRenderCommand([quad] {
    qen::cRenderScreen->SetVirtualScreen(320.0f, 240.0f);
    // Leaves before AddQuads, so no vertices stay in the shared pool for a later flush to draw.
    if (!SetArtState()) {
      return;
    }
    AddQuads(&quad, 1);
    qenScopedModelViewMatrix scope;
    // The matrix has to be in place at the flush, where the pooled vertices are drawn, not when
    // they are added.
    scope.Begin(qenSkarnQAVObject::PlaneModelView());
    FlushTiles();
    scope.End();
  });
}

void qenSkarnClassicScreen::DrawTargetVariant(const backdrop_t& backdrop, const std::vector<text_t>& texts) {
  EnqueueRenderCommand([backdrop, texts] {
    qenRHIState* state = qenRHI::cState;
    // Tested before a target is taken or bound. That is why the result of SetArtState further down
    // can be ignored.
    if (!PaletteReady()) {
      return;
    }
    g_pLoadingTarget = GetCachedRenderTarget(kTargetWidth, kTargetHeight, RCLEAR_COLOR | RCLEAR_DEPTH);
    qenRHIRenderTarget* target = g_pLoadingTarget.Get();
    if (target == nullptr) {
      return;
    }
    qenRHITexture* color = GetCachedTexture(kTargetWidth, kTargetHeight, 1, PF_RGBA8, RTF_LINEAR, 1);
    if (color == nullptr) {
      g_pLoadingTarget = nullptr;
      return;
    }
    target->AttachColorTexture(0, color, 1, 0, 0);
    state->BindAndClearRenderTarget(target, 0.0f, 0.0f, 0.0f, 1.0f, 1);
    qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, 320.0f, 240.0f);
    // Art x 0 lands on target column 53 and x 320 on column 373, which leaves the cleared margins
    // black.
    state->SetViewport(kMargin, 0, 320, 240);
    SetArtState();
    // No plane model-view here: it is applied once, when the finished target is drawn to the
    // screen.
    AddQuads(backdrop.quads, 2);
    FlushTiles();
    DrawTexts(texts);
    // The target must be unbound before its colour texture is sampled below; reading a texture
    // while rendering into it is undefined.
    state->UnbindRenderTarget();
    state->ResetViewport();

    qen::cRenderScreen->SetVirtualScreen(320.0f, 240.0f);
    qenScopedModelViewMatrix scope;
    scope.Begin(qenSkarnQAVObject::PlaneModelView());
    if (qenRHI::cShaders != nullptr) {
      qenRHI::cShaders->BindDefaultShader();
    }
    state->SetTextureUnit(0);
    state->BindTexture(color);
    state->SetBlend(false);
    state->SetBlendFunc(4, 5, 0, 0);
    // A back end whose textures start at the lower-left corner has the target's top row last.
    const bool lowerLeft = qenRHI::cCtx != nullptr && qenRHI::cCtx->IsTextureOriginLowerLeft();
    const float vTop = lowerLeft ? 1.0f : 0.0f;
    const float vBottom = lowerLeft ? 0.0f : 1.0f;
    const qenColor_t white{255, 255, 255, 255};
    const float left = -static_cast<float>(kMargin);
    const float right = 320.0f + static_cast<float>(kMargin);
    // Runs from x -53 to 373, 426 units for 426 columns, so the margins fall outside the virtual
    // screen's 0 to 320 and art x 0 returns to x 0.
    qenBatchedVertices::AddQuad(left, 0.0f, 0.0f, right - left, 240.0f, 0.0f, vTop, 1.0f, vBottom, white);
    qenBatchedVertices::DrawTriangles();
    // The target comes from a cache, so the texture is taken off again before the reference is
    // dropped.
    target->DetachColorTexture(0);
    g_pLoadingTarget = nullptr;
    scope.End();
  });
}

void qenSkarnClassicScreen::DrawDirectVariant(const backdrop_t& backdrop, const std::vector<text_t>& texts) {
  EnqueueRenderCommand([backdrop, texts] {
    qen::cRenderScreen->SetVirtualScreen(320.0f, 240.0f);
    if (!SetArtState()) {
      return;
    }
    AddQuads(backdrop.quads, 2);
    qenScopedModelViewMatrix scope;
    scope.Begin(qenSkarnQAVObject::PlaneModelView());
    FlushTiles();
    // Inside the scope, so the texts get the same model-view as the tiles.
    DrawTexts(texts);
    scope.End();
  });
}

// A nonzero fontNumber wins. Otherwise 4384 selects font 7 and any other first tile font 4.
qenFont* qenSkarnClassicScreen::TextFont(const text_t& text) {
  // Fonts 4 and 7 are the plain runs of tiles 4192 and 4384.
  const int32_t number = text.fontNumber != 0 ? text.fontNumber : (text.font == 4384 ? 7 : 4);
  return ArtTileFont(number).GetFont();
}

// Forgets the palette and font warnings too, as they share the set with the tiles.
void qenSkarnClassicScreen::ResetWarningsForTests() {
  std::lock_guard<std::mutex> lock(WarnedLock());
  Warned().clear();
}
