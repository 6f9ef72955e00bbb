// The SDL window's video hooks compiled with their owners: the render hardware interface,
// the renderer and its render-command lists, and the back-end setting r_rhirenderfamily.

#include <SDL.h>

#include "engine/framework/interface/Cvar.h"
#include "engine/platform/sdl/VideoSDL.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"

namespace {

// The RHI's state is only touched while a back end runs.
bool RHIInitialised() { return qenRHI::IsInitialised(); }
void RHIFinish() {
  if (qenRHI::IsInitialised() && qenRHI::cState) {
    qenRHI::cState->Finish();
  }
}
void RHIFlush() {
  if (qenRHI::IsInitialised() && qenRHI::cState) {
    qenRHI::cState->Flush();
  }
}
void RHISwapBuffers() {
  if (qenRHI::IsInitialised() && qenRHI::cState) {
    qenRHI::cState->SwapBuffers();
  }
}
void RHIResize() {
  if (qenRHI::IsInitialised() && qenRHI::cState) {
    qenRHI::cState->Resize();
  }
}
void RHIResetViewportAndScissor() {
  if (qenRHI::IsInitialised() && qenRHI::cState) {
    qenRHI::cState->ResetViewport();
    qenRHI::cState->ResetScissorRect();
  }
}
void ShutdownRHI() {
  if (qenRHI::cShaders) {
    qenRHI::cShaders->Shutdown();
  }
  if (qenRHI::cCtx) {
    qenRHI::cCtx->Shutdown();
  }
}
// A restart starts the back end again only when one was started before it.
void InitializeRHI() {
  if (qenRHI::cCtx) {
    qenRHI::Initialize();
  }
}
void FlushRenderCommands() { qenRenderCommandList::FlushCommands(); }
// Dropped, not run: they may refer to objects of the device that is about to go.
void ClearRenderFrames() {
  qenRenderCommandList::DiscardCommands(0);
  qenRenderCommandList::DiscardCommands(1);
}
bool HasAdapter(const char* family) { return qenRHIAdapterBase::FindAdapter(family) != nullptr; }
void RemoveAdapter(const char* family) { qenRHIAdapterBase::RemoveAdapter(family); }
const char* RenderFamily() { return cvarRHIRenderFamily.GetString(); }
void SetRenderFamily(const char* family) { cvarRHIRenderFamily.Set(family); }
bool GameThreadRenderCommandsOn() {
  qenCvar* cvar = Cvar_Find("r_gameThreadRenderCommands");
  return cvar != nullptr && cvar->GetBool();
}
int SDLSetSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval); }

constexpr qenVideoServices_t kDefaultVideoServices{
    RHIInitialised,
    FlushRenderCommands,
    ClearRenderFrames,
    RHIFinish,
    RHIFlush,
    RHISwapBuffers,
    RHIResize,
    RHIResetViewportAndScissor,
    Renderer_ReleaseRHIResources,
    ShutdownRHI,
    qenRHI::ContextDestroyed,
    InitializeRHI,
    Renderer_Restart,
    Renderer_NotifyResize,
    HasAdapter,
    RemoveAdapter,
    GameThreadRenderCommandsOn,
    SDLSetSwapInterval,
    RenderFamily,
    SetRenderFamily,
};

constinit qenVideoServices_t g_videoServices = kDefaultVideoServices;

}  // namespace

namespace qenPlatform {

qenVideoServices_t& VideoServices() { return g_videoServices; }
const qenVideoServices_t& DefaultVideoServices() { return kDefaultVideoServices; }

}  // namespace qenPlatform
