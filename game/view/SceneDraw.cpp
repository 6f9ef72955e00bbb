/*
 * Carries a built scene from its vertex lists to the window, mostly through commands queued for
 * the main thread. DrawLocalPlayerViews queues BeginSceneTarget, lets the views draw, then queues
 * EndSceneViews, and the frame depends on that order. BeginSceneTarget chooses between the back
 * buffer and an offscreen target and leaves the choice in a static record, which the resolve,
 * occlusion and display steps read. RecordSceneDraws queues one scene: state, opaque triangles,
 * voxel models, the state again, then translucent triangles.
 */
#include "game/view/SceneDraw.h"

#include <algorithm>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/AmbientOcclusion.h"
#include "engine/rendering/AntiAliasing.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/view/Voxel.h"
#include "game/view/Scene.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"

namespace {

constexpr int32_t STENCIL_KEEP = 1;
constexpr int32_t CULL_FRONT = 1;
constexpr int32_t CULL_BACK = 2;
constexpr uint32_t CLEAR_ALL = 15;
constexpr int32_t LINEAR = 1;

qenShader g_worldShaderMRT("progs/skarnShaderCommonMRT");
qenShader g_worldShaderCommon("progs/skarnShaderCommon");
qenShader g_worldShaderNoFog("progs/skarnShaderNoFog");
qenShader g_worldShaderRGBANoFog("progs/skarnShaderRGBANoFog");

// The frame's scene target, kept until the next frame replaces it or the RHI goes.
struct sceneTarget_t {
  // Null in a direct frame, and also when the cache had no target to give; `direct` tells the two
  // cases apart.
  qenRefCountPtr<qenRHIRenderTarget> target;
  bool multisampled = false;
  // This frame's views draw straight into the back buffer: no pass reads the scene.
  bool direct = false;
  qenSharedPtr<qenDelegateCallbackBase> onRelease;

  void Release() { target = nullptr; }
  void Subscribe() {
    if (!onRelease) {
      onRelease = qenMakeDelegate(this, &sceneTarget_t::Release, "OnRHIRelease");
      AddDelegate(EngineEvents(), onRelease);
    }
  }
};
sceneTarget_t& SceneTarget() {
  static sceneTarget_t s_target;
  return s_target;
}

int32_t WindowWidth() { return qenPlatform::cApp ? qenPlatform::cApp->GetWindowWidth() : 0; }
int32_t WindowHeight() { return qenPlatform::cApp ? qenPlatform::cApp->GetWindowHeight() : 0; }

qenRHI2DTexture* As2D(qenRHITexture* texture) { return static_cast<qenRHI2DTexture*>(texture); }

// A colour texture of the cache attached as attachment 0 of a cached single-sample target
// of the window's size, with `source`'s attachment copied (resolved) into it.
qenRefCountPtr<qenRHI2DTexture> ResolveAttachment(qenRHIRenderTarget* source, int32_t attachment,
                                                  int32_t pixelFormat) {
  qenRefCountPtr<qenRHIRenderTarget> target = GetCachedRenderTarget(WindowWidth(), WindowHeight(), 0);
  qenRefCountPtr<qenRHI2DTexture> texture =
      As2D(GetCachedTexture(WindowWidth(), WindowHeight(), 1, pixelFormat, LINEAR, 1));
  if (!target || !texture || source == nullptr) {
    return texture;
  }
  target->AttachColorTexture(0, texture.Get(), 1, 0, 0);
  target->CopyAttachment(source, attachment, 0);
  return texture;
}

// Ambient occlusion runs over a frame of `numViews` views.
bool OcclusionRuns(int32_t numViews) {
  // SceneNeedsTarget asks this so that a target exists, and EndSceneViews asks it before using
  // that target. Both therefore need the same view count for a frame.
  return cvarAmbientOcclusion.GetInt() == 1 && numViews == 1 && qen::cPostProcessAO != nullptr;
}

// A pass reads the finished scene as a texture: multisampling (resolved), a filter or
// ambient occlusion. Without one, the scene's target would only be copied to the window.
bool SceneNeedsTarget(int32_t numViews) {
  if (qenSkarnSceneDraw::KeepSceneTargetForTests()) {
    return true;
  }
  if (qen::cPostProcessAA != nullptr &&
      (qen::cPostProcessAA->GetMSAASamples() > 1 || qen::cPostProcessAA->AppliesFilter())) {
    return true;
  }
  return OcclusionRuns(numViews);
}

void DefaultShader() {
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
}

}  // namespace

qenShader& WorldShaderMRT() { return g_worldShaderMRT; }
qenShader& WorldShaderCommon() { return g_worldShaderCommon; }
qenShader& WorldShaderNoFog() { return g_worldShaderNoFog; }
qenShader& WorldShaderRGBANoFog() { return g_worldShaderRGBANoFog; }

namespace qenSkarnSceneDraw {

// Runs when the scene is recorded, so the result is a snapshot that later changes to the player
// don't touch. Without a player the four screen effects keep their 0.
sceneDrawState_t MakeDrawState(const qenSkarnPlayer* player, int32_t flash, bool mirror, bool flip) {
  sceneDrawState_t state;
  state.mirror = mirror;
  state.flip = flip;
  state.palette = static_cast<uint8_t>(ScenePaletteHook()(player));
  const int32_t extra = player ? player->m_wExtraVisibility * 32 : 0;
  // Extra visibility and flash both lower the value, which stops at 0. With g_visibility 800, an
  // extra visibility of 2 and a flash of 256 it is 800 - (64 + 256) = 480.
  state.visibility = std::max(0, qenSkarnLevel::g_visibility - (extra + flash));
  if (player != nullptr) {
    state.damage = player->m_wDamageFlash;
    state.pickup = player->m_wPickupFlash;
    state.subtract = player->m_wSubtractFlash;
    state.drown = player->m_wDrownCounter;
  }
  return state;
}

void ApplyDrawState(const sceneDrawState_t& draw) {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr) {
    return;
  }
  // Drawn straight into the back buffer, the program's second target (the depth for
  // ambient occlusion) has no attachment and goes nowhere.
  g_worldShaderMRT.Bind();
  g_cColormaps.BindColormapTexture();
  g_cPalettes.BindPaletteTexture(draw.palette);
  // The int16 effects widen here, so the block receives five consecutive 32-bit integers, 20
  // bytes, in the order the shader has to read them.
  const int32_t values[5] = {draw.visibility, draw.damage, draw.pickup, draw.subtract, draw.drown};
  if (qenRHIUniformBuffer* block = ColorPaletteUniformBuffer().uniformBuffer.Get()) {
    block->Update(values, 0, sizeof(values));
  }
  state->SetCull(true);
  state->SetCullMode(draw.flip ? CULL_FRONT : CULL_BACK);
  state->SetPolygonMode(0);
  state->SetDepthFunc(RCF_LEQUAL);
  state->SetDepthTest(true);
  state->SetDepthMask(1);
  // A stencil mask of 0 blocks writes, so drawing is confined to the marked pixels without
  // altering the marks. The other branch opens the mask again, since the scene before may have
  // been a mirror.
  if (draw.mirror) {
    state->SetStencilTest(true);
    state->SetStencilMask(0);
    state->SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 255, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP,
                            STENCIL_KEEP, STENCIL_KEEP);
  } else {
    state->SetStencilTest(false);
    state->SetStencilMask(255);
  }
  state->SetBlend(true);
  state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
  if (cvarShowWireframe.GetBool()) {
    state->SetPolygonMode(1);
  }
  state->SetTextureUnit(0);
  if (ArtTiles() != nullptr) {
    ArtTiles()->GetRenderVirtualVRAM().UpdateTexture();
  }
}

// Copies the opaque lists into the vertex pool and flushes them as one batch. The indices go in
// unchanged, which relies on the pool being empty on entry.
void DrawOpaque(const qenSkarnPoolVertex* vertices, const uint32_t* indices, uint32_t opaqueIndices,
                uint32_t opaqueVertices) {
  qenSkarnVertexPoolLocal& pool = VertexPool();
  for (uint32_t i = 0; i < opaqueVertices; i++) {
    pool.AddVertex(vertices[i]);
  }
  // Comparing i + 2 leaves out an incomplete last triple, and a count of 0 needs no special case,
  // where subtracting 2 from it would wrap. Seven indices give two triangles.
  for (uint32_t i = 0; i + 2 < opaqueIndices; i += 3) {
    pool.AddTriangle(indices[i], indices[i + 1], indices[i + 2]);
  }
  // Every vertex of the opaque part has alpha 255, at which the blend gives the source
  // unchanged: without it the rasteriser neither reads nor mixes the target's pixels.
  qenRHIState* state = qenRHI::cState;
  const bool blend = state != nullptr && state->m_bBlend;
  if (blend) {
    state->SetBlend(false);
  }
  pool.Flush();
  if (blend) {
    state->SetBlend(true);
  }
}

// Draws the tail of the arrays whose head DrawOpaque took. Depth writes are off so that one
// translucent surface can't hide another drawn after it, while the depth test still hides both
// behind opaque ones.
void DrawTranslucent(const qenSkarnPoolVertex* vertices, const uint32_t* indices, uint32_t numVertices,
                     uint32_t numIndices, uint32_t opaqueIndices, uint32_t opaqueVertices) {
  if (qenRHI::cState != nullptr) {
    qenRHI::cState->SetDepthMask(0);
  }
  qenSkarnVertexPoolLocal& pool = VertexPool();
  for (uint32_t i = opaqueVertices; i < numVertices; i++) {
    pool.AddVertex(vertices[i]);
  }
  for (uint32_t i = opaqueIndices; i + 2 < numIndices; i += 3) {
    // The pool numbers its batch from 0 but the indices count from the start of the whole list:
    // with 100 opaque vertices, index 103 becomes 3. A translucent triangle must not use an opaque
    // vertex, or the unsigned subtraction wraps.
    pool.AddTriangle(indices[i] - opaqueVertices, indices[i + 1] - opaqueVertices, indices[i + 2] - opaqueVertices);
  }
  pool.Flush();
  if (qenRHI::cState != nullptr) {
    qenRHI::cState->SetDepthMask(1);
  }
}

// The commands copy the draw state but capture the vertex and index arrays as bare pointers, so
// those arrays must stay alive and unchanged until the queued commands have run.
void RecordSceneDraws(const sceneDrawLists_t& lists) {
  const sceneDrawState_t state = MakeDrawState(lists.player, lists.flash, lists.mirror, lists.flip);
  const qenSkarnPoolVertex* vertices = lists.vertices;
  const uint32_t* indices = lists.indices;
  const uint32_t opaqueIndices = lists.opaqueIndices, opaqueVertices = lists.opaqueVertices;
  EnqueueRenderCommand([state] { ApplyDrawState(state); });
  EnqueueRenderCommand([vertices, indices, opaqueIndices, opaqueVertices] {
    DrawOpaque(vertices, indices, opaqueIndices, opaqueVertices);
  });
  if (lists.numVoxels > 0) {
    for (uint32_t i = 0; i < lists.numVoxels; i++) {
      const sceneVoxel_t& voxel = lists.voxels[i];
      // The object already bound to the sprite: looking it up through the level would bind
      // it afresh and wipe the state the game keeps in it.
      qenSkarnObject* object = voxel.sprite ? voxel.sprite->object : nullptr;
      const float offset[3] = {voxel.sector ? voxel.sector->viewBlock[0] : 0.0f,
                               voxel.sector ? voxel.sector->viewBlock[1] : 0.0f,
                               voxel.sector ? voxel.sector->viewBlock[2] : 0.0f};
      if (object != nullptr) {
        KVMManager().DrawSpriteVoxel(object, offset);
      }
    }
    // The voxel draws may leave their own program and state bound, and DrawTranslucent sets
    // nothing but the depth mask, so the whole state is applied again.
    EnqueueRenderCommand([state] { ApplyDrawState(state); });
  }
  if (lists.numIndices > lists.opaqueIndices) {
    const uint32_t numVertices = lists.numVertices, numIndices = lists.numIndices;
    EnqueueRenderCommand([vertices, indices, numVertices, numIndices, opaqueIndices, opaqueVertices] {
      DrawTranslucent(vertices, indices, numVertices, numIndices, opaqueIndices, opaqueVertices);
    });
  }
}

void BeginSceneTarget(int32_t numViews) {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr) {
    return;
  }
  sceneTarget_t& scene = SceneTarget();
  scene.Subscribe();
  // Dropped before the paths below split, so that a frame without a target can't be mistaken for
  // one that still holds last frame's picture.
  scene.target = nullptr;
  state->SetBlend(false);
  state->SetDepthMask(1);
  const int32_t samples = qen::cPostProcessAA != nullptr ? qen::cPostProcessAA->GetMSAASamples() : 1;
  int32_t width = WindowWidth(), height = WindowHeight();
  scene.multisampled = samples > 1;
  scene.direct = !SceneNeedsTarget(numViews);
  if (scene.direct) {
    // The same pixels as the target copied over the window, without the two full-window
    // passes of the copy.
    state->SetMultisample(false);
    state->UnbindRenderTarget();
    state->SetViewport(0, 0, width, height);
    state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    state->Clear(CLEAR_ALL);
    return;
  }
  if (scene.multisampled) {
    state->SetMultisample(true);
    scene.target = GetCachedMultisampleRenderTarget(width, height, samples);
  } else {
    state->SetMultisample(false);
    scene.target = GetCachedRenderTarget(width, height, 7);
  }
  // With neither a target nor the direct flag, EndSceneViews returns at once.
  if (!scene.target) {
    return;
  }
  // The textures take the size of the target actually obtained, since attachments and viewport
  // have to agree with it.
  width = scene.target->Width();
  height = scene.target->Height();
  const int32_t textureSamples = scene.multisampled ? samples : 1;
  scene.target->AttachColorTexture(0, GetCachedTexture(width, height, textureSamples, PF_RGBA8, LINEAR, 1), 1, 0, 0);
  scene.target->AttachColorTexture(1, GetCachedTexture(width, height, textureSamples, PF_R32F, LINEAR, 1), 1, 0, 0);
  state->BindRenderTarget(scene.target.Get(), 3);
  state->SetViewport(0, 0, width, height);
  state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  state->Clear(CLEAR_ALL);
}

qenRefCountPtr<qenRHI2DTexture> ResolveSceneFloatTarget() {
  sceneTarget_t& scene = SceneTarget();
  if (!scene.target) {
    return nullptr;
  }
  // With one sample per pixel the attachment itself is handed out, not a copy; the counted
  // reference keeps it valid after EndSceneViews detaches it.
  if (!scene.multisampled) {
    return qenRefCountPtr<qenRHI2DTexture>(As2D(scene.target->GetColorAttachment(1)));
  }
  return ResolveAttachment(scene.target.Get(), 1, PF_R32F);
}

// Copies the scene's colour into a half-size texture, lets the pass work with it and the depth,
// then draws that same texture over the scene as a factor. The caller must already have detached
// attachment 1, since `depth` may be that very texture.
void ApplyAmbientOcclusion(qenRHI2DTexture* depth) {
  qenRHIState* state = qenRHI::cState;
  sceneTarget_t& scene = SceneTarget();
  if (state == nullptr || !scene.target || qen::cPostProcessAO == nullptr) {
    return;
  }
  const int32_t width = WindowWidth(), height = WindowHeight();
  qenRefCountPtr<qenRHI2DTexture> half = As2D(GetCachedTexture(width / 2, height / 2, 1, PF_RGBA8, LINEAR, 1));
  if (!half) {
    return;
  }
  if (scene.multisampled) {
    qenRefCountPtr<qenRHI2DTexture> resolved = ResolveAttachment(scene.target.Get(), 0, PF_RGBA8);
    qenRefCountPtr<qenRHIRenderTarget> source = GetCachedRenderTarget(width, height, 0);
    if (source && resolved) {
      source->AttachColorTexture(0, resolved.Get(), 1, 0, 0);
      qenRenderUtils::CopyRenderTargetToTexture(source.Get(), half.Get());
    }
  } else {
    qenRenderUtils::CopyRenderTargetToTexture(scene.target.Get(), half.Get());
  }
  state->SetViewport(0, 0, width, height);
  qen::cPostProcessAO->Render(half.Get(), depth);
  state->BindRenderTarget(scene.target.Get(), 1);
  state->SetViewport(0, 0, scene.target->Width(), scene.target->Height());
  DefaultShader();
  state->SetTextureUnit(0);
  state->BindTexture(half.Get());
  if (cvarVisualizeAO.GetBool()) {
    state->SetBlend(false);
  } else {
    state->SetBlend(true);
    // Source times destination with nothing added: a factor of 1 leaves the scene as it is, and
    // 0.5 over a colour of 0.8 gives 0.4.
    state->SetBlendFunc(RBF_DST_COLOR, RBF_ZERO, RBF_DST_COLOR, RBF_ZERO);
  }
  qenRenderUtils::DrawFullscreenQuad();
}

// Gives EndSceneViews a single-sample texture to draw on the window: a resolve for a multisampled
// scene, the scene's own attachment when no filter applies, otherwise a filtered copy. A
// multisampled scene returns before the filter is considered. Null means there is nothing to show.
qenRefCountPtr<qenRHI2DTexture> ResolveForDisplay() {
  qenRHIState* state = qenRHI::cState;
  sceneTarget_t& scene = SceneTarget();
  if (state == nullptr || !scene.target) {
    return nullptr;
  }
  if (scene.multisampled) {
    return ResolveAttachment(scene.target.Get(), 0, PF_RGBA8);
  }
  // Without a filter the copy would be the scene's pixels unchanged: show the target's own.
  if (qen::cPostProcessAA == nullptr || !qen::cPostProcessAA->AppliesFilter()) {
    state->ResetViewport();
    state->ResetScissorRect();
    return qenRefCountPtr<qenRHI2DTexture>(As2D(scene.target->GetColorAttachment(0)));
  }
  qenRefCountPtr<qenRHI2DTexture> texture =
      As2D(GetCachedTexture(WindowWidth(), WindowHeight(), 1, PF_RGBA8, LINEAR, 1));
  if (!texture) {
    return texture;
  }
  qenRenderUtils::CopyRenderTargetToTexture(scene.target.Get(), texture.Get());
  state->ResetViewport();
  state->ResetScissorRect();
  if (qen::cPostProcessAA != nullptr) {
    qen::cPostProcessAA->Apply(texture.Get());
  }
  return texture;
}

// Last step of a frame, queued after the views with the same count that BeginSceneTarget got. A
// direct frame is finished in place; otherwise the resolved picture is drawn on the window.
void EndSceneViews(int32_t numViews) {
  qenRHIState* state = qenRHI::cState;
  sceneTarget_t& scene = SceneTarget();
  if (state == nullptr || (!scene.target && !scene.direct)) {
    return;
  }
  if (scene.direct) {
    // The views are on the window already; the state the copy would have left.
    state->SetMultisample(false);
    DefaultShader();
    state->SetPolygonMode(0);
    state->SetBlend(false);
    state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
    state->SetTextureUnit(0);
    state->ResetViewport();
    state->ResetScissorRect();
    state->SetScissor(false);
    state->SetCull(false);
    state->SetCullMode(0);
    qenRenderUtils::ResetDepthStencilState();
    return;
  }
  if (OcclusionRuns(numViews)) {
    state->Flush();
    // Detaching attachment 1 drops the target's reference; this one keeps the depth
    // texture alive until the pass has read it.
    qenRefCountPtr<qenRHI2DTexture> depth = ResolveSceneFloatTarget();
    // The occlusion quad is drawn into this same target, so the depth must stop being an output
    // before it is read as a texture.
    scene.target->DetachColorTexture(1);
    qen::cPostProcessAO->SetParam0(6.0f);
    qen::cPostProcessAO->SetParam1(3.0f);
    qen::cPostProcessAO->SetParam2(2.0f);
    qen::cPostProcessAO->SetParam3(1000.0f);
    qen::cPostProcessAO->SetParam4(0.02f);
    qen::cPostProcessAO->SetParam5(3.0f);
    ApplyAmbientOcclusion(depth.Get());
  }
  // The resolve and copy passes below draw too, so leftovers from the views, such as wireframe,
  // blending or a mirror's culling and stencil, are cleared before them.
  state->SetMultisample(false);
  DefaultShader();
  state->SetCull(true);
  state->SetCullMode(CULL_BACK);
  state->SetPolygonMode(0);
  qenRenderUtils::ResetDepthStencilState();
  state->SetBlend(false);
  state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
  state->SetTextureUnit(0);
  // Held to the end of the function, because it may be the scene target's own attachment.
  qenRefCountPtr<qenRHI2DTexture> picture = ResolveForDisplay();
  state->UnbindRenderTarget();
  state->ResetViewport();
  state->SetScissor(false);
  if (picture) {
    DefaultShader();
    state->BindTexture(picture.Get());
    qenRenderUtils::DrawFullscreenQuad();
  }
}

// A borrowed pointer: the static record holds the reference, and the next BeginSceneTarget or a
// release drops it. It is also null during a direct frame.
qenRHIRenderTarget* GetSceneTarget() { return SceneTarget().target.Get(); }
bool& KeepSceneTargetForTests() {
  static bool s_keep = false;
  return s_keep;
}
void ReleaseSceneTarget() { SceneTarget().Release(); }

}  // namespace qenSkarnSceneDraw

// The view count is captured by value once, so both ends of the frame work from the same number.
// EndSceneViews is queued even if no view was drawn.
void DrawLocalPlayerViews() {
  qenSkarnPlayerMgr* manager = PlayerMgr();
  const int32_t views = manager->GetNumLocalPlayers();
  EnqueueRenderCommand([views] { qenSkarnSceneDraw::BeginSceneTarget(views); });
  // The views show moving geometry between its last two tics; the tics never see it.
  const qenSkarnLevel::drawnGeometryScope_t drawn;
  // Walks the fixed user slots, not the first `views` of them, because active slots may have gaps.
  for (uint32_t user = 0; user < 8; user++) {
    if (!manager->IsLocalUserActive(user)) {
      continue;
    }
    qenSkarnPlayer* player = manager->GetLocalPlayer(user);
    qenSkarnViewport* view = player != nullptr && player->m_pObject != nullptr ? PlayerView(player) : nullptr;
    if (view == nullptr) {
      continue;
    }
    view->ComputeRect(0, 0);
    view->Draw();
  }
  EnqueueRenderCommand([views] { qenSkarnSceneDraw::EndSceneViews(views); });
}
