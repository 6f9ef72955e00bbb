/*
 * Routes message boxes, window queries, clipboard, paths, library loading and shutdown to SDL.
 * Error, InfoMessageBox and ShowMessageBox first write their text to stderr and the log, then go
 * through one replaceable handler, whose default declines to open a box when no display is usable.
 * The window pointer is null until the video code sets it, so the window calls test it first.
 * Shutdown and Error both end the process and do not return.
 */
#include "engine/platform/sdl/PlatformAppSDL.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "engine/framework/interface/EngineServices.h"
#include "engine/platform/Termination.h"
#include "engine/platform/Thread.h"

// DefaultShowMessageBox copies box and button flags into SDL's structures without translating
// them, so the values must stay equal; a mismatch stops the build here.
static_assert(QEN_MESSAGEBOX_ERROR == SDL_MESSAGEBOX_ERROR);
static_assert(QEN_MESSAGEBOX_WARNING == SDL_MESSAGEBOX_WARNING);
static_assert(QEN_MESSAGEBOX_INFORMATION == SDL_MESSAGEBOX_INFORMATION);
static_assert(QEN_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT == SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
static_assert(QEN_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT == SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);

namespace qenPlatformSDL {

void SetMainReady() {
  SDL_SetMainReady();
  // The program answers termination requests itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

// Compares only the first 9 or 5 characters, ignoring case, so "Dummy" and any longer name
// starting with "dummy" match too. A null driver does not count as headless.
bool IsHeadlessDriver(const char* driver) {
  return driver && (SDL_strncasecmp(driver, "offscreen", 9) == 0 || SDL_strncasecmp(driver, "dummy", 5) == 0);
}

// Once video runs, the driver in use decides; before that, the environment's request does. With
// SDL_VIDEODRIVER=dummy and DISPLAY=:0 and no video started, the answer is false, because the
// driver test comes first. A variable that is set but empty counts as no server.
bool CanShowMessageBox() {
  const char* driver =
      SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
  if (IsHeadlessDriver(driver)) {
    return false;
  }
  // SDL's boxes on this platform need an X11 or Wayland server.
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  return (x11 && x11[0]) || (wayland && wayland[0]);
}

}  // namespace qenPlatformSDL

namespace qenPlatform {
namespace {

// Returns the pressed button's id, -1 when the box was closed without a button, or -2 when no box
// could be shown. Button ids of -1 or -2 would be indistinguishable from those outcomes.
int DefaultShowMessageBox(const qenMessageBoxData_t& data, void* parentWindow) {
  if (!qenPlatformSDL::CanShowMessageBox()) {
    return -2;
  }
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (int i = 0; i < data.numButtons && data.buttons; i++) {
    buttons.push_back(
        SDL_MessageBoxButtonData{data.buttons[i].flags, data.buttons[i].buttonId, data.buttons[i].text});
  }
  SDL_MessageBoxData box{};
  box.flags = data.flags;
  box.window = static_cast<SDL_Window*>(parentWindow);
  box.title = data.title ? data.title : "";
  box.message = data.message ? data.message : "";
  box.numbuttons = static_cast<int>(buttons.size());
  // Taken after the last push_back, since growing the vector would move the array. The vector has
  // to outlive the SDL_ShowMessageBox call.
  box.buttons = buttons.empty() ? nullptr : buttons.data();
  int id = -1;
  if (SDL_ShowMessageBox(&box, &id) != 0) {
    return -2;
  }
  return id;
}

// Atomic because Error can run off the main thread and read the handler while another thread
// replaces it.
std::atomic<messageBoxFn_t> g_messageBoxHandler{DefaultShowMessageBox};

}  // namespace

// Returns the previous handler, so a caller can put it back later. Null selects the default, which
// keeps the stored pointer callable at all times.
messageBoxFn_t SetMessageBoxHandler(messageBoxFn_t handler) {
  return g_messageBoxHandler.exchange(handler ? handler : DefaultShowMessageBox);
}

int ShowMessageBoxWith(const qenMessageBoxData_t& data, void* parentWindow) {
  return g_messageBoxHandler.load()(data, parentWindow);
}

}  // namespace qenPlatform

qenPlatformAppSDL::~qenPlatformAppSDL() {
  SDL_free(m_pBasePath);
  SDL_free(m_pClipboardText);
}

void qenPlatformAppSDL::ResetState() {
  qenPlatformApp::ResetState();
  m_pWindow = nullptr;
  m_pGLContext = nullptr;
  m_bNoDisplayReported = false;
}

void qenPlatformAppSDL::CloseRedirectedStreams() {
  // _exit does not flush stdio buffers, so everything still buffered has to be written out here.
  std::fflush(nullptr);
  if (m_pStdout) {
    std::fclose(m_pStdout);
    m_pStdout = nullptr;
  }
  if (m_pStderr) {
    std::fclose(m_pStderr);
    m_pStderr = nullptr;
  }
}

// The order matters: the engine shuts down while the window and context still exist, the context
// goes before its window, and both go before SDL_Quit. The streams close last so that the final
// Printf can still reach them.
void qenPlatformAppSDL::Shutdown() {
  m_bShuttingDown = true;
  qen::cEngine->Shutdown();
  SDL_QuitSubSystem(SDL_INIT_TIMER);
  SDL_free(m_pBasePath);
  m_pBasePath = nullptr;
  if (m_pGLContext) {
    SDL_GL_DeleteContext(m_pGLContext);
    m_pGLContext = nullptr;
  }
  if (m_pWindow) {
    SDL_DestroyWindow(m_pWindow);
    m_pWindow = nullptr;
  }
  Printf("Shutting down SDL\n");
  SDL_Quit();
  CloseRedirectedStreams();
  // No destructor runs from here: what must still reach the outside (a network session's
  // leaves) is done on the quit path before.
  _exit(0);
}

uint32_t qenPlatformAppSDL::GetWindowFlags() { return m_pWindow ? SDL_GetWindowFlags(m_pWindow) : 0; }

const char* qenPlatformAppSDL::GetWindowTitle() {
  return m_pWindow ? SDL_GetWindowTitle(m_pWindow) : nullptr;
}

void qenPlatformAppSDL::SetWindowTitle(const char* title) {
  if (m_pWindow) {
    SDL_SetWindowTitle(m_pWindow, title ? title : "");
  }
}

void qenPlatformAppSDL::SetWindowGrab(bool on) {
  if (m_pWindow) {
    SDL_SetWindowGrab(m_pWindow, on ? SDL_TRUE : SDL_FALSE);
  }
}

// Asks SDL once and keeps the string, which this object owns; callers must not free it. A null
// result is not remembered, so the next call asks again.
const char* qenPlatformAppSDL::GetBasePath() {
  if (!m_pBasePath) {
    m_pBasePath = SDL_GetBasePath();
  }
  return m_pBasePath;
}

void qenPlatformAppSDL::Error(const char* format, ...) {
  char text[PRINT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  FormatText(text, format, args);
  va_end(args);

  qenPlatform::CallErrorHook(text);

  std::fprintf(stderr, "Error - %s\n", text);
  std::fflush(stderr);
  // The prefix "Error - " takes 8 characters and the newline 1, so 16 extra bytes hold even a full
  // text buffer.
  char line[PRINT_BUFFER_SIZE + 16];
  std::snprintf(line, sizeof(line), "Error - %s\n", text);
  WriteToStartingTerminal(line);
  LogMessage(text);
  std::fflush(LogStream());
  // From here a termination request ends the process with this error's exit code; the box
  // below may wait for an answer that never comes (no one at the display).
  qenPlatform::MarkFatalError();

  // The window may only be touched on the main thread; elsewhere the box has no parent.
  SDL_Window* parent = qenPlatform::cThread->IsInMainThread() ? m_pWindow : nullptr;
  // A grabbed window would keep the pointer confined and away from the box's button.
  if (parent) {
    SDL_SetWindowGrab(parent, SDL_FALSE);
  }
  static const qenMessageBoxButton_t buttons[] = {{QEN_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "OK"}};
  qenMessageBoxData_t box{QEN_MESSAGEBOX_ERROR, "Error", text, 1, buttons};
  qenPlatform::ShowMessageBoxWith(box, parent);

  Terminate();
  // Terminate of a build without its own process control.
  std::fflush(nullptr);
  _exit(3);
}

// Yes gives 0 and No gives 1, so 0 means agreement. Negative results come from the handler when no
// button was pressed or no box appeared; callers must not take them for Yes.
int qenPlatformAppSDL::InfoMessageBox(const char* format, ...) {
  char text[PRINT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  FormatText(text, format, args);
  va_end(args);

  std::fprintf(stderr, "Info - %s\n", text);
  std::fflush(stderr);
  LogMessage(text);
  std::fflush(LogStream());

  static const qenMessageBoxButton_t buttons[] = {
      {0, 1, "No"},
      {QEN_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Yes"},
  };
  qenMessageBoxData_t box{QEN_MESSAGEBOX_INFORMATION, "Info", text, 2, buttons};
  return qenPlatform::ShowMessageBoxWith(box, nullptr);
}

// Without a window or a redirected stderr stream it returns -2 before logging anything or calling
// the handler.
int qenPlatformAppSDL::ShowMessageBox(const qenMessageBoxData_t& data) {
  if (!m_pWindow || !m_pStderr) {
    return -2;
  }
  const char* message = data.message ? data.message : "";
  std::fprintf(stderr, "ShowMessageBox - %s\n", message);
  std::fflush(stderr);
  LogMessage(message);
  return qenPlatform::ShowMessageBoxWith(data, nullptr);
}

// The returned text belongs to this object and lasts only until the next call, which frees it;
// copy it to keep it longer.
const char* qenPlatformAppSDL::GetClipboardText() {
  SDL_free(m_pClipboardText);
  m_pClipboardText = SDL_GetClipboardText();
  return m_pClipboardText;
}

void qenPlatformAppSDL::SetClipboardText(const char* text) { SDL_SetClipboardText(text ? text : ""); }

void* qenPlatformAppSDL::LoadObject(const char* file) { return SDL_LoadObject(file); }

void* qenPlatformAppSDL::LoadFunction(void* handle, const char* name) {
  return SDL_LoadFunction(handle, name);
}

void* qenPlatformAppSDL::GLGetProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

void qenPlatformAppSDL::UnloadObject(void* handle) { SDL_UnloadObject(handle); }

int qenPlatformAppSDL::GetCPUCount() { return SDL_GetCPUCount(); }

void* qenPlatformAppSDL::GetNativeWindowHandle() {
  SDL_SysWMinfo info;
  // SDL reads the version from the structure to check its layout, so it must be filled in before
  // the query.
  SDL_VERSION(&info.version);
  if (!m_pWindow || !SDL_GetWindowWMInfo(m_pWindow, &info)) {
    // Error does not return, so the switch below only sees a filled-in info.
    Error("qenPlatformAppSDL::GetNativeWindowHandle: Unable to obtain window information\n");
  }
  switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
      // X11 identifies a window by a number, so the result here is that id cast to a pointer and
      // must not be dereferenced; Wayland's is a real surface pointer.
      return reinterpret_cast<void*>(info.info.x11.window);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND:
      return info.info.wl.surface;
#endif
    default:
      break;
  }
  Error("qenPlatformAppSDL::GetNativeWindowHandle: Unable to obtain window information\n");
  return nullptr;
}

// Tries the path already set, then SDL's preference folder, then the program's folder, and finally
// an empty string. The result is written to out in every case.
qenStr& qenPlatformAppSDL::GetUserPath(qenStr& out, const char* studio, const char* application) {
  if (!m_userPath.IsEmpty()) {
    out = m_userPath;
    return out;
  }
  if (char* pref = SDL_GetPrefPath(studio, application)) {
    out = pref;
    SDL_free(pref);
    return out;
  }
  const char* base = GetBasePath();
  out = base ? base : "";
  return out;
}

bool qenPlatformAppSDL::SetWindowIcon() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!m_pWindow || !SDL_GetWindowWMInfo(m_pWindow, &info)) {
    return false;
  }
  // This build carries no icon resource.
  return false;
}

void qenPlatformAppSDL::MinimizeWindow() {
  if (m_pWindow) {
    SDL_MinimizeWindow(m_pWindow);
  }
}
