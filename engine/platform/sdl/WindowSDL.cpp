// The window, display modes, vertical sync, resizing and the video restart of the SDL
// platform application.

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/ConfigFile.h"
#include "engine/platform/Input.h"
#include "engine/platform/sdl/PlatformAppSDL.h"
#include "engine/platform/sdl/VideoSDL.h"

namespace {

// A vsync change takes effect at once, without a video restart. While no OpenGL context exists
// SetSwapInterval returns without acting, and InitVideo applies the stored value once it has made
// one.
void OnVsyncChanged(qenCvar* cvar) { qenPlatform::cApp->SetSwapInterval(cvar->GetInt()); }

}  // namespace

// Width and height serve as the window size or, in fullscreen, as the mode asked for. The -width
// and -height switches override them for the window being made without writing to these variables.
qenCvar cvarVideoWidth("v_width", "1024", "Video resoultion width", CVF_INT | CVF_ARCHIVE);
qenCvar cvarVideoHeight("v_height", "768", "Video resolution height", CVF_INT | CVF_ARCHIVE);
qenCvar cvarVideoWindowed("v_windowed", "0", "Set either windowed or fullscreen mode", CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarVideoBorderless("v_borderless", "0", "Hide window border for non-fullscreen mode",
                            CVF_BOOL | CVF_ARCHIVE);
// Read when InitVideo looks for the closest fullscreen mode, and again by FindDisplayMode to place
// the configured mode in the list.
qenCvar cvarVideoRefresh("v_refresh", "60", "Video refresh rate (fullscreen only)", CVF_INT | CVF_ARCHIVE);
qenCvar cvarVideoVsync("v_vsync", "1", "Vertical sync (0 = off, 1 = on, -1 = adaptive)", CVF_INT | CVF_ARCHIVE, 0.0f,
                       1.0f, false, OnVsyncChanged);
qenCvar cvarVideoDisplayMonitor("v_displaymonitor", "0", "Set index for which monitor to display",
                                CVF_INT | CVF_ARCHIVE);
// An index into the list FindDisplayMode builds, consumed by ApplyRestartDisplayMode; any negative
// value means no mode was picked. It has no archive flag, unlike the settings above, because an
// index means nothing once the list changes.
qenCvar cvarVideoDisplayRestart("v_displayrestart", "-1", "Internal use only - do not modify", CVF_INT);

namespace {

constexpr const char* kWindowTitle = "Skarn EX - Version Date: Aug  5 2019";

// SDL reads these attributes when it creates an OpenGL window and its context, so this has to run
// before CreateVideoWindow, also on the fallback from Vulkan.
void SetOpenGLAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 32);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// The value after a command-line switch, 0 when the switch or its value is missing.
int ArgValue(const char* name) {
  // FindArg's 0 stands for "not found", which works because index 0 of the arguments is the
  // program itself.
  const int index = qenPlatform::cApp->FindArg(name);
  if (index == 0 || index + 1 >= qenPlatform::cApp->GetArgc()) {
    return 0;
  }
  const char* value = qenPlatform::cApp->GetArgv()[index + 1];
  // Text that is not a number also gives 0, so callers can't tell "-width 0" from a missing
  // switch.
  return value ? std::atoi(value) : 0;
}

// A window position: the switch's value when given, else centred on the display.
int WindowPosition(const char* name, int display) {
  // ArgValue can't be used here because 0 is a valid position: "-xpos 0" must put the window at
  // the left edge, not centre it.
  const int index = qenPlatform::cApp->FindArg(name);
  if (index != 0 && index + 1 < qenPlatform::cApp->GetArgc() && qenPlatform::cApp->GetArgv()[index + 1]) {
    return std::atoi(qenPlatform::cApp->GetArgv()[index + 1]);
  }
  // The macro packs the display index into a special coordinate that SDL resolves to the centre of
  // that display.
  return static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

// A height of 0 gives 0 instead of a division by zero; 1920x1080 gives about 1.778.
float Aspect(int width, int height) {
  return height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
}

qenDisplayMode_t ToDisplayMode(const SDL_DisplayMode& mode, int display) {
  return qenDisplayMode_t{mode.w, mode.h, mode.refresh_rate, display, Aspect(mode.w, mode.h)};
}

// Handed to the platform layer by InitVideo. The entries keep the order of FindDisplayMode, so a
// position in this list is the same index ApplyRestartDisplayMode expects, as long as the
// configured mode has not changed in between.
void ListResolutions(qenArray<qenResolution_t>& out) {
  qenArray<qenDisplayMode_t> modes;
  qenPlatform::cApp->FindDisplayMode(modes);
  for (const qenDisplayMode_t& mode : modes) {
    out.Append(qenResolution_t{mode.width, mode.height, mode.refreshRate});
  }
}

// The back-end family is the RHI's setting; the window reads and rewrites it by name.
const char* RenderFamily() {
  const qenCvar* cvar = Cvar_Find("r_rhirenderfamily");
  return cvar != nullptr ? cvar->GetString() : "";
}
void SetRenderFamily(const char* family) {
  if (qenCvar* cvar = Cvar_Find("r_rhirenderfamily")) {
    cvar->Set(family);
  }
}

// A missing variable counts as false, in which case CheckRestart discards the pending commands
// without running them.
bool GameThreadRenderCommands() {
  const qenCvar* cvar = Cvar_Find("r_gameThreadRenderCommands");
  return cvar != nullptr && cvar->GetBool();
}

}  // namespace

namespace qenPlatform {

// An SDL window is tied to its graphics API by its creation flags, so changing family takes a new
// window. The setting must be written first because InitVideo reads it to choose those flags; a
// null family becomes an empty name, which selects the window without an OpenGL or Vulkan flag.
void RecreateWindowForFamily(const char* family) {
  SetRenderFamily(family ? family : "");
  cApp->DestroyWindow();
  cApp->InitVideo();
}

const char* GetWindowTitleText() { return kWindowTitle; }

// Merges the configuration with the command line, the latter winning. Nothing is written back to
// the variables, so a switch lasts only as long as it is on the command line.
qenWindowSettings_t ChooseWindowSettings(int numDisplays) {
  qenWindowSettings_t settings;
  settings.bWindowed = cvarVideoWindowed.GetBool();
  settings.bBorderless = cvarVideoBorderless.GetBool();
  settings.width = cvarVideoWidth.GetInt();
  settings.height = cvarVideoHeight.GetInt();
  settings.display = cvarVideoDisplayMonitor.GetInt();
  // With two displays, a configured index of 3 becomes 1. With no displays this gives -1, which
  // the next check turns into 0.
  if (settings.display >= numDisplays) {
    settings.display = numDisplays - 1;
  }
  // A negative index from a hand-edited configuration would reach SDL as a bad display.
  if (settings.display < 0) {
    settings.display = 0;
  }
  if (cApp->FindArg("-window")) {
    settings.bWindowed = true;
    settings.bBorderless = false;
  }
  // Tested after -window, so fullscreen wins when both switches are given.
  if (cApp->FindArg("-fullscreen")) {
    settings.bWindowed = false;
  }
  const int width = ArgValue("-width");
  const int height = ArgValue("-height");
  // The pair counts only as a whole: "-width 1280" alone is ignored, since it would otherwise be
  // combined with a configured height of another shape.
  if (width != 0 && height != 0) {
    settings.width = width;
    settings.height = height;
  }
  return settings;
}

// Appends the modes smallest first, without duplicates, and slips the configured mode in at its
// sorted place even if the display does not report it. The input must be sorted largest first, the
// order in which SDL lists modes; with another order the configured mode would land in the wrong
// place.
void BuildSelectableModes(qenArray<qenDisplayMode_t>& list, const qenDisplayMode_t* modesLargestFirst,
                          int32_t numModes, int32_t width, int32_t height, int32_t refreshRate, int32_t display) {
  bool bConfiguredAdded = false;
  // Walking backwards turns largest first into smallest first. A null array ends the loop at once.
  for (int32_t i = numModes - 1; i >= 0 && modesLargestFirst; i--) {
    const qenDisplayMode_t& mode = modesLargestFirst[i];
    // True at the first mode that is not smaller than the configured one, comparing width, then
    // height, then refresh rate. With 1024x768 at 50 Hz configured and modes of 800x600, 1024x768
    // and 1920x1080 at 60 Hz, it first holds at 1024x768, so the 50 Hz entry goes in just before
    // the 60 Hz one.
    if (!bConfiguredAdded && ((mode.width == width && mode.height == height && mode.refreshRate >= refreshRate) ||
                              (mode.width >= width && mode.height > height) || mode.width > width)) {
      list.Append(qenDisplayMode_t{width, height, refreshRate, display, Aspect(width, height)});
      bConfiguredAdded = true;
    }
    // Checked after the insertion above, so a reported mode equal to the configured one is not
    // listed twice. Entries the caller already had in the list count as well.
    bool bKnown = false;
    for (const qenDisplayMode_t& entry : list) {
      if (entry.width == mode.width && entry.height == mode.height && entry.refreshRate == mode.refreshRate) {
        bKnown = true;
        break;
      }
    }
    if (!bKnown) {
      list.Append(qenDisplayMode_t{mode.width, mode.height, mode.refreshRate, display, Aspect(mode.width, mode.height)});
    }
  }
}

// Shrinks a window size until it fits the usable desktop with its borders, keeping its shape; it
// never enlarges. For 1920x1080 in a usable 1920x1040 with borders of 31 at the top and 8 on the
// other sides, 1904x1000 remains; full width would need a height of 1071, so height decides and
// the result is 1777x1000. Returns whether the size changed.
bool FitModeToUsableArea(int32_t& w, int32_t& h, int32_t usableWidth, int32_t usableHeight,
                         const qenBorderSizes_t& borders) {
  // A zero or negative size from a hand-edited configuration has no shape to keep.
  if (w <= 0 || h <= 0) {
    return false;
  }
  int32_t uw = usableWidth;
  int32_t uh = usableHeight;
  if (borders.bKnown) {
    // Rounds the border total up to a multiple of 4: 31 + 8 = 39 becomes 40.
    const int32_t vertical = (borders.top + borders.bottom + 3) & ~3;
    const int32_t horizontal = (borders.left + borders.right + 3) & ~3;
    // Borders as large as the area itself are ignored, so the usable size stays above zero.
    if (horizontal < uw) {
      uw -= horizontal;
    }
    if (vertical < uh) {
      uh -= vertical;
    }
  }
  int32_t newWidth = w;
  int32_t newHeight = h;
  if (uw < w || uh < h) {
    // The height that keeps the shape if the window takes the full usable width. If it does not
    // fit, the height is the tighter limit and the width is derived from it instead.
    const int32_t nh = static_cast<int32_t>(static_cast<float>(h) / static_cast<float>(w) * static_cast<float>(uw));
    if (uh < nh) {
      newWidth = static_cast<int32_t>(static_cast<float>(w) / static_cast<float>(h) * static_cast<float>(uh));
      newHeight = uh;
      // Guards against floating-point rounding pushing the derived width past the usable one.
      if (uw < newWidth) {
        newWidth = uw;
      }
    } else {
      newWidth = uw;
      newHeight = nh;
    }
  }
  const bool bChanged = newWidth != w || newHeight != h;
  w = newWidth;
  h = newHeight;
  return bChanged;
}

qenStr OpenGLContextErrorText(const char* sdlError) {
  const char* text = sdlError ? sdlError : "";
  // This is the Windows text for error code 0: the call failed but the system recorded no reason.
  // Shown as it is, it would make a failure message claim success.
  if (std::strstr(text, "The operation completed successfully")) {
    return qenStr("An unknown error occurred");
  }
  return qenStr(text);
}

}  // namespace qenPlatform

// ---------------------------------------------------------------------------------------
// Start-up of the video layer.

void qenPlatformAppSDL::SetupFirstTimeResolutionSetting() {
  // An existing user configuration holds the player's own choices, so the desktop's values must
  // not overwrite them.
  if (qenPlatform::ConfigFileExists(qenPlatform::USER_CONFIG_NAME, 0)) {
    return;
  }
  cvarVideoDisplayMonitor.SetInt(0);
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
    Warning("qenSystemSDL::SetupFirstTimeResolutionSetting: %s\n", SDL_GetError());
    return;
  }
  cvarVideoWidth.SetInt(desktop.w);
  cvarVideoHeight.SetInt(desktop.h);
  cvarVideoRefresh.SetInt(desktop.refresh_rate);
  m_numDisplays = SDL_GetNumVideoDisplays();
  // With several displays the start is a borderless window of the desktop's size, which fills the
  // first display without taking it over as exclusive fullscreen does.
  if (m_numDisplays >= 2) {
    cvarVideoWindowed.SetInt(1);
    cvarVideoBorderless.SetInt(1);
  }
}

// Called on a restart that moves a window to another display, whose desktop may be smaller. The
// border sizes are those measured on the previous window, as the new one does not exist yet.
void qenPlatformAppSDL::FitWindowedModeToDesktop() {
  int32_t w = cvarVideoWidth.GetInt();
  int32_t h = cvarVideoHeight.GetInt();
  int x = 0;
  int y = 0;
  int uw = 0;
  int uh = 0;
  if (!GetDisplayUsableBounds(cvarVideoDisplayMonitor.GetInt(), &x, &y, &uw, &uh)) {
    return;
  }
  const qenPlatform::qenBorderSizes_t borders{m_bBorderSizesKnown, m_borderTop, m_borderLeft, m_borderBottom,
                                              m_borderRight};
  if (!qenPlatform::FitModeToUsableArea(w, h, uw, uh, borders)) {
    return;
  }
  // Only a dimension that really changed is written, so the other variable is left untouched.
  if (w != cvarVideoWidth.GetInt()) {
    cvarVideoWidth.SetInt(w);
  }
  if (h != cvarVideoHeight.GetInt()) {
    cvarVideoHeight.SetInt(h);
  }
  DPrintf("Changed windowed mode settings to %dx%d to fit desktop\n", w, h);
}

void qenPlatformAppSDL::ReportMissingDisplay() {
  // Without an X11 or Wayland server SDL falls back to a driver that draws off screen:
  // the program runs with no window, and only the log can say why.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  // Stays silent once it has reported, when the driver does draw on a display, and when
  // SDL_VIDEODRIVER names a driver, because then running headless was a deliberate choice.
  if (m_bNoDisplayReported || !qenPlatformSDL::IsHeadlessDriver(driver) || (asked != nullptr && asked[0] != '\0')) {
    return;
  }
  m_bNoDisplayReported = true;
  Printf(
      "qenPlatformApp::InitVideo: No display found: running without a window on SDL's \"%s\" video driver (start "
      "it on a display for a window, or with SDL_VIDEODRIVER=offscreen to run headless on purpose)\n",
      driver);
}

// Needs m_displayIndex to be set already, as it decides on which display the window is centred.
// Each fallback attempt in InitVideo goes through here with its own size and flags.
SDL_Window* qenPlatformAppSDL::CreateVideoWindow(int width, int height, uint32_t flags) {
  const int x = WindowPosition("-xpos", m_displayIndex);
  const int y = WindowPosition("-ypos", m_displayIndex);
  return SDL_CreateWindow(kWindowTitle, x, y, width, height, flags);
}

// Makes the window and, for OpenGL, its context from the current settings, both at start-up and on
// a restart. If creation fails it gives up fullscreen first and Vulkan second, recording each step
// in the settings so that later restarts begin from what worked.
void qenPlatformAppSDL::InitVideo() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Error("Failed to initialize SDL Video: %s", SDL_GetError());
  }
  SDL_ShowCursor(0);
  Printf("SDL Initialized\n");
  ReportMissingDisplay();
  qenPlatform::SetResolutionLister(ListResolutions);

  // The request is taken and cleared here, which is what keeps CheckRestart from restarting again
  // on its next call.
  const bool bRestart = m_bRestartVideo;
  m_bRestartVideo = false;
  m_numDisplays = SDL_GetNumVideoDisplays();

  SetupFirstTimeResolutionSetting();
  // m_displayIndex still holds the old window's display at this point, so this comparison must
  // come before the assignment from settings below.
  if (bRestart && cvarVideoWindowed.GetBool() && m_displayIndex != cvarVideoDisplayMonitor.GetInt()) {
    FitWindowedModeToDesktop();
  }

  // Read only now, because the two steps above may have changed the size, display and window mode
  // variables.
  const qenPlatform::qenWindowSettings_t settings = qenPlatform::ChooseWindowSettings(m_numDisplays);
  bool bWindowed = settings.bWindowed;
  int width = settings.width;
  int height = settings.height;
  m_displayIndex = settings.display;

  // D3D11 stands for every family name other than "vulkan" and "opengl", including an empty one;
  // its window needs no API flag.
  enum class api_t { D3D11, OPENGL, VULKAN } api = api_t::D3D11;
  const char* family = RenderFamily();
  if (family && std::strcmp(family, "vulkan") == 0) {
    // The adapter is gone if an earlier call failed to make a Vulkan window and removed it, so the
    // same failure is not repeated on each restart.
    if (!qenPlatform::VideoServices().hasAdapter("vulkan")) {
      Warning(
          "qenPlatformApp::InitVideo: Vulkan has already been removed from adaptor list - falling back to "
          "OpenGL...\n");
      SetRenderFamily("opengl");
      api = api_t::OPENGL;
    } else {
      api = api_t::VULKAN;
    }
  } else if (family && std::strcmp(family, "opengl") == 0) {
    api = api_t::OPENGL;
  }
  uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS;
  if (api == api_t::OPENGL) {
    SetOpenGLAttributes();
    flags |= SDL_WINDOW_OPENGL;
  } else if (api == api_t::VULKAN) {
    flags |= SDL_WINDOW_VULKAN;
  }
  if (!bWindowed) {
    flags |= SDL_WINDOW_FULLSCREEN;
  }
  if (settings.bBorderless) {
    flags |= SDL_WINDOW_BORDERLESS;
  }

  // Taken before any window exists, since a fullscreen window may change the display's mode. It
  // sizes the windowed fallback.
  SDL_DisplayMode current{};
  SDL_GetCurrentDisplayMode(m_displayIndex, &current);

  SDL_Window* window = CreateVideoWindow(width, height, flags);
  if (!window) {
    if (!bWindowed) {
      Warning("qenPlatformApp::InitVideo: Unable to set fullscreen (%s) - trying windowed mode...\n",
              SDL_GetError());
      cvarVideoWindowed.SetInt(1);
      // Leaves 64 pixels of the screen height free and makes a 4:3 window: on a 1080 line display
      // the height is 1016 and the width 1016 / 3 * 4 = 1352 in integer arithmetic.
      height = current.h - 64;
      width = (height / 3) * 4;
      flags &= ~static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN);
      // The window is windowed from here on, so no fullscreen mode is set for it below.
      bWindowed = true;
    }
    window = CreateVideoWindow(width, height, flags);
    // Fullscreen has been ruled out by now, so what is left to blame is the API; the OpenGL
    // attempt keeps the windowed size and flags.
    if (!window && api == api_t::VULKAN) {
      Warning("qenPlatformApp::InitVideo: Failed to initialize window for Vulkan (%s) - trying OpenGL mode...\n",
              SDL_GetError());
      qenPlatform::VideoServices().removeAdapter("vulkan");
      // The setting must follow the window, otherwise the RHI would be asked for Vulkan on a
      // window made for OpenGL.
      SetRenderFamily("opengl");
      SetOpenGLAttributes();
      flags = (flags & ~static_cast<uint32_t>(SDL_WINDOW_VULKAN)) | SDL_WINDOW_OPENGL;
      api = api_t::OPENGL;
      window = CreateVideoWindow(width, height, flags);
    }
    if (!window) {
      Error("qenPlatformApp::InitVideo: Failed to create window (%s)", SDL_GetError());
    }
  }
  m_pWindow = window;
  m_bWindowed = bWindowed;
  m_windowWidth = width;
  m_windowHeight = height;

  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  // The call returns 0 on success and fails where the system can't tell the sizes. The flag then
  // makes FitModeToUsableArea ignore whatever the border members still hold from an earlier
  // window.
  m_bBorderSizesKnown = SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0;
  if (m_bBorderSizesKnown) {
    m_borderTop = top;
    m_borderLeft = left;
    m_borderBottom = bottom;
    m_borderRight = right;
  }

  SetWindowIcon();

  if (!bWindowed) {
    // The configured size and rate may not exist on this display, so SDL picks the nearest mode
    // that does. It returns null when every mode is smaller than the one asked for.
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    wanted.refresh_rate = cvarVideoRefresh.GetInt();
    SDL_DisplayMode closest{};
    if (!SDL_GetClosestDisplayMode(m_displayIndex, &wanted, &closest) ||
        SDL_SetWindowDisplayMode(window, &closest) != 0) {
      Error("qenPlatformApp::InitVideo: Failed to set display mode (%s)", SDL_GetError());
    }
  }

  Printf("Available video displays: %i\n", m_numDisplays);
  const char* displayName = SDL_GetDisplayName(m_displayIndex);
  Printf("Display monitor: %s\n", displayName ? displayName : "");

  if (api == api_t::OPENGL) {
    m_pGLContext = SDL_GL_CreateContext(window);
    if (!m_pGLContext) {
      const qenStr text = qenPlatform::OpenGLContextErrorText(SDL_GetError());
      Error("qenPlatformApp::InitVideo: Failed to create opengl context (%s)", text.c_str());
    }
    // The swap interval belongs to the current context, so the context is made current before the
    // interval is set.
    SDL_GL_MakeCurrent(window, m_pGLContext);
    SetSwapInterval(cvarVideoVsync.GetInt());
  }

  SDL_DisableScreenSaver();

  m_aspectRatio = Aspect(width, height);
  // One divided by the number of pixels, about 0.00000127 for 1024x768, and 0 for an empty window
  // so that nothing divides by zero.
  m_inversePixelCount = width > 0 && height > 0 ? 1.0f / (static_cast<float>(height) * static_cast<float>(width)) : 0.0f;

  qenPlatform::cInput->UpdateMouseCapture();
  qenPlatform::cInput->UpdateWindowFocus();
  Printf("Video Initialized\n");
}

// The context goes before the window it was made for. Clearing both pointers makes a second call
// harmless and turns SetSwapInterval and SwapWindow into no-ops until InitVideo has run again.
void qenPlatformAppSDL::DestroyWindow() {
  if (m_pGLContext) {
    SDL_GL_DeleteContext(m_pGLContext);
    m_pGLContext = nullptr;
    // Tells the RHI that its OpenGL context no longer exists; windows of the other families have
    // none and skip this.
    qenPlatform::VideoServices().rhiContextDestroyed();
  }
  if (m_pWindow) {
    SDL_DestroyWindow(m_pWindow);
    m_pWindow = nullptr;
  }
}

// ---------------------------------------------------------------------------------------
// Restart, vertical sync, presenting and resizing.

void qenPlatformAppSDL::Restart() {
  Printf("qenPlatformAppSDL::Restart: Requesting video restart...\n");
  m_bRestartVideo = true;
}

// Replaces the window, then restarts the back end and the renderer. It must be called at a point
// where nothing is still recording or using render resources.
void qenPlatformAppSDL::CheckRestart() {
  if (!m_bRestartVideo) {
    return;
  }
  // Pending commands may refer to resources that are about to go.
  if (GameThreadRenderCommands()) {
    qenPlatform::VideoServices().flushRenderCommands();
  }
  // Drops what is still queued in both command lists. It follows the flush above, which would
  // otherwise find nothing left to run.
  qenPlatform::VideoServices().clearRenderFrames();
  // The device finishes its work before the resources are released, and they are released before
  // DestroyWindow takes away the context they may belong to.
  qenPlatform::VideoServices().rhiFinish();
  qenPlatform::VideoServices().rhiFlush();
  qenPlatform::VideoServices().rhiSwapBuffers();
  qenPlatform::VideoServices().releaseRHIResources();
  Printf("-----------RESTARTING VIDEO-----------\n");
  DestroyWindow();
  InitVideo();
  // The new window already stands here. The back end is shut down before it is started again, and
  // initializeRHI does nothing if there was none before; the renderer comes last because it builds
  // on a running back end.
  qenPlatform::VideoServices().shutdownRHI();
  qenPlatform::VideoServices().initializeRHI();
  qenPlatform::VideoServices().rendererRestart();
}

// Applies the interval to the OpenGL context and writes the variable back when another value had
// to be used. An interval of 2 becomes 0, and so does -1 on a driver without adaptive sync, so the
// variable shows what is in effect.
void qenPlatformAppSDL::SetSwapInterval(int interval) {
  if (!m_pGLContext) {
    return;
  }
  int set = interval;
  bool bWrite = false;
  if (set < -1 || set > 1) {
    set = 0;
    bWrite = true;
  }
  // A refused 0 is left alone, as there is no simpler value to fall back to.
  if (SDL_GL_SetSwapInterval(set) != 0 && set != 0) {
    SDL_GL_SetSwapInterval(0);
    set = 0;
    bWrite = true;
  }
  if (bWrite) {
    // Without the callback: it would ask for the interval again.
    cvarVideoVsync.Set(qenStr::Format("%i", set), true);
  }
}

void qenPlatformAppSDL::SwapWindow() {
  // Without an OpenGL context there is nothing for SDL to present, so this does nothing for the
  // other families.
  if (m_pGLContext && m_pWindow) {
    SDL_GL_SwapWindow(m_pWindow);
  }
}

// Brings the recorded size and the renderer in line with a new size; it does not resize the SDL
// window itself.
void qenPlatformAppSDL::SetWindowSize(int width, int height) {
  Printf("qenPlatformAppSDL::SetWindowSize: Changing to %dx%d\n", width, height);
  if (!qenPlatform::VideoServices().rhiInitialised()) {
    Printf("qenPlatformAppSDL::SetWindowSize: Aborted (not inited)\n");
    return;
  }
  if (width == m_windowWidth && height == m_windowHeight) {
    Printf("qenPlatformAppSDL::SetWindowSize: Aborted (no change)\n");
    return;
  }
  int currentWidth = 0;
  int currentHeight = 0;
  if (m_pWindow) {
    SDL_GetWindowSize(m_pWindow, &currentWidth, &currentHeight);
  }
  if (currentWidth == m_windowWidth && currentHeight == m_windowHeight && currentWidth == cvarVideoWidth.GetInt() &&
      currentHeight == cvarVideoHeight.GetInt()) {
    Warning(
        "qenPlatformAppSDL::SetWindowSize: Attempted to resize to an old resolution. (no change to "
        "resolution)\n");
  } else {
    m_windowWidth = width;
    m_windowHeight = height;
  }
  m_aspectRatio = Aspect(m_windowWidth, m_windowHeight);
  m_inversePixelCount = m_windowWidth > 0 && m_windowHeight > 0
                            ? 1.0f / (static_cast<float>(m_windowHeight) * static_cast<float>(m_windowWidth))
                            : 0.0f;
  // Queued commands are dropped and the device finishes before the resize, so no work from the old
  // size is left over. The viewport and scissor are reset last, on the resized state.
  qenPlatform::VideoServices().clearRenderFrames();
  qenPlatform::VideoServices().rhiFinish();
  qenPlatform::VideoServices().rhiResize();
  qenPlatform::VideoServices().rendererNotifyResize();
  qenPlatform::VideoServices().rhiResetViewportAndScissor();
  Printf("qenPlatformAppSDL::SetWindowSize: Resized to %dx%d\n", m_windowWidth, m_windowHeight);
}

// ---------------------------------------------------------------------------------------
// Display modes.

void qenPlatformAppSDL::FindDisplayMode(qenArray<qenDisplayMode_t>& list) {
  const int display = m_displayIndex;
  // Negative on failure, in which case the loop below does not run and the list stays as it was.
  const int numModes = SDL_GetNumDisplayModes(display);
  qenArray<qenDisplayMode_t> modes;
  for (int i = 0; i < numModes; i++) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(display, i, &mode) == 0) {
      modes.Append(ToDisplayMode(mode, display));
    }
  }
  // Without a display (no video, headless) there are no modes to hand over.
  qenPlatform::BuildSelectableModes(list, modes.IsEmpty() ? nullptr : modes.Ptr(),
                                    static_cast<int32_t>(modes.Length()), cvarVideoWidth.GetInt(),
                                    cvarVideoHeight.GetInt(), cvarVideoRefresh.GetInt(), display);
}

// Appends display by display. Unlike FindDisplayMode it keeps duplicates, leaves SDL's
// largest-first order and does not add the configured mode.
void qenPlatformAppSDL::GetAllDisplayModes(qenArray<qenDisplayMode_t>& list) {
  const int numDisplays = SDL_GetNumVideoDisplays();
  for (int display = 0; display < numDisplays; display++) {
    GetDisplayModes(list, display);
  }
}

void qenPlatformAppSDL::GetDisplayModes(qenArray<qenDisplayMode_t>& list, int display) {
  const int numModes = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < numModes; i++) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(display, i, &mode) == 0) {
      list.Append(ToDisplayMode(mode, display));
    }
  }
}

// Appends at most one entry; an index out of range or a failed query leaves the list unchanged.
void qenPlatformAppSDL::GetDesktopDisplayMode(qenArray<qenDisplayMode_t>& list, int display) {
  SDL_DisplayMode mode{};
  if (display >= 0 && display < SDL_GetNumVideoDisplays() && SDL_GetDesktopDisplayMode(display, &mode) == 0) {
    list.Append(ToDisplayMode(mode, display));
  }
}

void qenPlatformAppSDL::GetDesktopDisplayModes(qenArray<qenDisplayMode_t>& list) {
  const int numDisplays = SDL_GetNumVideoDisplays();
  for (int display = 0; display < numDisplays; display++) {
    // A display whose query fails adds no entry, so take the display number from the entry, not
    // from its place in the list.
    GetDesktopDisplayMode(list, display);
  }
}

bool qenPlatformAppSDL::GetDisplayUsableBounds(int display, int* x, int* y, int* w, int* h) {
  SDL_Rect bounds{};
  // Falls back to the first display when the one asked for is gone, for example after a monitor
  // was unplugged. The outputs are written only on success, and each may be null.
  if (SDL_GetDisplayUsableBounds(display, &bounds) != 0 && SDL_GetDisplayUsableBounds(0, &bounds) != 0) {
    return false;
  }
  if (x) *x = bounds.x;
  if (y) *y = bounds.y;
  if (w) *w = bounds.w;
  if (h) *h = bounds.h;
  return true;
}

const char* qenPlatformAppSDL::GetDisplayName(int display) {
  // Counted afresh because displays can come and go while the program runs; the stored count is
  // updated along the way.
  m_numDisplays = SDL_GetNumVideoDisplays();
  if (display < 0 || display >= m_numDisplays) {
    return nullptr;
  }
  return SDL_GetDisplayName(display);
}

// Turns the picked list index into width, height and refresh rate. It changes only the variables;
// the mode itself is set when InitVideo next runs.
void qenPlatformAppSDL::ApplyRestartDisplayMode() {
  const int index = cvarVideoDisplayRestart.GetInt();
  if (index < 0) {
    return;
  }
  qenArray<qenDisplayMode_t> list;
  // Built before the variables are written, because the list depends on them: the configured mode
  // is one of its entries.
  FindDisplayMode(list);
  // An index past the end, as after a change to a display with fewer modes, leaves the settings as
  // they are.
  if (static_cast<uint32_t>(index) < list.Length()) {
    cvarVideoWidth.SetInt(list[static_cast<uint32_t>(index)].width);
    cvarVideoHeight.SetInt(list[static_cast<uint32_t>(index)].height);
    cvarVideoRefresh.SetInt(list[static_cast<uint32_t>(index)].refreshRate);
  }
}
