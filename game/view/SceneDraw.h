#pragma once
// Drawing the world of a frame: one shared scene render target (RGBA8 colour and an R32F
// target that holds the window-space depth for ambient occlusion) that every local
// player's view draws into, then ambient occlusion with a single view, anti-aliasing and
// the copy to the back buffer. Each built scene is drawn with the world shader on the
// palette and shade tables of its player's view: the opaque lists, the voxel models, then
// the translucent lists without depth writes, all through the vertex pool.
//
// Threading: the Record* calls and DrawLocalPlayerViews run on the game thread; the
// steps they record (or run at once when render commands are off) run on the main
// thread.

#include <cstdint>

#include "engine/common/RefCount.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"
#include "game/core/VertexPool.h"

struct sceneDrawLists_t;
class qenSkarnPlayer;

// The render state a scene is drawn with, recorded by value.
struct sceneDrawState_t {
  bool mirror = false;  // draw only where the stencil holds 1
  bool flip = false;    // cull front faces (true mirrors)
  uint8_t palette = 0;
  int32_t visibility = 0;
  int16_t damage = 0;
  int16_t pickup = 0;
  int16_t subtract = 0;
  int16_t drown = 0;
};

// The world programs.
qenShader& WorldShaderMRT();         // "progs/skarnShaderCommonMRT", the scene's
qenShader& WorldShaderCommon();      // "progs/skarnShaderCommon", registered only
qenShader& WorldShaderNoFog();       // "progs/skarnShaderNoFog", 2D art-tile drawing
qenShader& WorldShaderRGBANoFog();   // "progs/skarnShaderRGBANoFog", 2D tile pictures

namespace qenSkarnSceneDraw {

// The draw state of a player's view of a scene whose build added `flash`.
sceneDrawState_t MakeDrawState(const qenSkarnPlayer* player, int32_t flash, bool mirror, bool flip);

// Main thread: the steps of one scene.
void ApplyDrawState(const sceneDrawState_t& state);
void DrawOpaque(const qenSkarnPoolVertex* vertices, const uint32_t* indices, uint32_t opaqueIndices,
                uint32_t opaqueVertices);
void DrawTranslucent(const qenSkarnPoolVertex* vertices, const uint32_t* indices, uint32_t numVertices,
                     uint32_t numIndices, uint32_t opaqueIndices, uint32_t opaqueVertices);

// Game thread: the commands of one built scene (the scene's draw hook by default).
void RecordSceneDraws(const sceneDrawLists_t& lists);

// Main thread: the frame's steps. A frame of `numViews` views that no pass reads back
// (no multisampling, anti-aliasing filter or ambient occlusion) is drawn straight into the
// back buffer and has no scene target.
void BeginSceneTarget(int32_t numViews = 1);
void EndSceneViews(int32_t numViews);
// The R32F target as a single-sample texture (a counted reference).
qenRefCountPtr<qenRHI2DTexture> ResolveSceneFloatTarget();
void ApplyAmbientOcclusion(qenRHI2DTexture* depth);
qenRefCountPtr<qenRHI2DTexture> ResolveForDisplay();

// The scene render target of this frame (null before the first frame and after
// "OnRHIRelease").
qenRHIRenderTarget* GetSceneTarget();
// Drops the scene render target (tests, "OnRHIRelease").
void ReleaseSceneTarget();
// Tests: every frame through the scene target and its copy to the window, as frames with
// a pass reading the scene are drawn (false by default).
bool& KeepSceneTargetForTests();

}  // namespace qenSkarnSceneDraw
