#pragma once
// The video side of the SDL platform application: the window, display modes, vertical
// sync, resizing and the video restart. The window operations themselves are members
// of qenPlatformAppSDL (WindowSDL.cpp); this header holds what other layers need
// without SDL: the video console variables, the steps of the render hardware interface
// and the renderer that a restart and a resize drive (a table of hooks, since those
// layers arrive later and tests observe the order), the back-end switch the RHI uses
// when it falls back, and the pure parts of the mode logic.
//
// Threading: everything here belongs to the main thread.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/platform/services/PlatformApp.h"

class qenCvar;

extern qenCvar cvarVideoWidth;           // v_width
extern qenCvar cvarVideoHeight;          // v_height
extern qenCvar cvarVideoWindowed;        // v_windowed
extern qenCvar cvarVideoBorderless;      // v_borderless
extern qenCvar cvarVideoRefresh;         // v_refresh
extern qenCvar cvarVideoVsync;           // v_vsync
extern qenCvar cvarVideoDisplayMonitor;  // v_displaymonitor
extern qenCvar cvarVideoDisplayRestart;  // v_displayrestart

// Steps of other layers that the video code drives. Every entry is set (never null).
// The RHI entries call the running back end (nothing while none runs); the renderer's
// entries call the renderer and the render-command lists.
struct qenVideoServices_t {
  // qenRHI::IsInitialised.
  bool (*rhiInitialised)();
  // qenRenderCommandList::FlushCommands, when the game thread issues render commands.
  void (*flushRenderCommands)();
  // Empty the command lists of both render frame buffers without executing them.
  void (*clearRenderFrames)();
  void (*rhiFinish)();
  void (*rhiFlush)();
  void (*rhiSwapBuffers)();
  void (*rhiResize)();
  void (*rhiResetViewportAndScissor)();
  // Renderer_ReleaseRHIResources (it fires "OnRHIRelease").
  void (*releaseRHIResources)();
  // RHI shader manager Shutdown, then RHI context Shutdown.
  void (*shutdownRHI)();
  // qenRHI::ContextDestroyed: the window's graphics context is gone.
  void (*rhiContextDestroyed)();
  // qenRHI::Initialize: choose and start the back end (when one was started before).
  void (*initializeRHI)();
  // Renderer_Restart (it fires "OnRestart", then "OnPostRestart").
  void (*rendererRestart)();
  // Renderer_NotifyResize.
  void (*rendererNotifyResize)();
  // The RHI adapter registry: whether it lists a family, and removing one for good.
  bool (*hasAdapter)(const char* family);
  void (*removeAdapter)(const char* family);
};

namespace qenPlatform {

// The table, compiled with its owners in VideoBindingsSDL.cpp.
qenVideoServices_t& VideoServices();
const qenVideoServices_t& DefaultVideoServices();

// Rewrites r_rhirenderfamily to family, destroys the window and creates it again for
// that family (an OpenGL window for "opengl"). The RHI's back-end fall-back calls it.
void RecreateWindowForFamily(const char* family);

// The window title: "Skarn EX - Version Date: Aug  5 2019".
const char* GetWindowTitleText();

// The window settings that InitVideo takes from the console variables and the command
// line (-window, -fullscreen, -width with -height).
struct qenWindowSettings_t {
  bool bWindowed = false;
  bool bBorderless = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t display = 0;
};
qenWindowSettings_t ChooseWindowSettings(int numDisplays);

// FindDisplayMode's walk over one display's modes as SDL lists them (largest first):
// appends to list, in ascending order, each distinct mode and, once, the configured
// resolution before the first mode at or above it.
void BuildSelectableModes(qenArray<qenDisplayMode_t>& list, const qenDisplayMode_t* modesLargestFirst,
                          int32_t numModes, int32_t width, int32_t height, int32_t refreshRate, int32_t display);

// FitWindowedModeToDesktop's arithmetic: the largest size of the same shape as w x h that
// fits the usable area less the rounded borders (when known). True when it changed.
struct qenBorderSizes_t {
  bool bKnown = false;
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
};
bool FitModeToUsableArea(int32_t& w, int32_t& h, int32_t usableWidth, int32_t usableHeight,
                         const qenBorderSizes_t& borders);

// The text reported when the OpenGL context cannot be created: SDL's text, with
// Windows' "The operation completed successfully" replaced by "An unknown error occurred".
qenStr OpenGLContextErrorText(const char* sdlError);

}  // namespace qenPlatform
