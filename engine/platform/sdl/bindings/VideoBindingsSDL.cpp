// The SDL window's video hooks compiled with their owners: the render hardware interface,
// the renderer and its render-command lists.

#include "engine/platform/sdl/VideoSDL.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/RHIAdapter.h"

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
};

constinit qenVideoServices_t g_videoServices = kDefaultVideoServices;

}  // namespace

namespace qenPlatform {

qenVideoServices_t& VideoServices() { return g_videoServices; }
const qenVideoServices_t& DefaultVideoServices() { return kDefaultVideoServices; }

}  // namespace qenPlatform
