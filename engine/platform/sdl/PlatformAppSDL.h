#pragma once
// The platform application over SDL: fatal errors and message boxes through SDL's boxes,
// the program's and the user's folders, the clipboard, shared objects and the window
// that the video layer creates. Only platform code includes this header.

#include "engine/platform/services/PlatformApp.h"

struct SDL_Window;
typedef void* SDL_GLContext;

class qenPlatformAppSDL : public qenPlatformApp {
 public:
  qenPlatformAppSDL() = default;
  ~qenPlatformAppSDL() override;

  void Shutdown() override;
  // Video (WindowSDL.cpp).
  void InitVideo() override;
  void DestroyWindow() override;
  void Restart() override;
  void CheckRestart() override;
  void SetSwapInterval(int interval) override;
  void SwapWindow() override;
  void SetWindowSize(int width, int height) override;
  void FindDisplayMode(qenArray<qenDisplayMode_t>& list) override;
  void GetAllDisplayModes(qenArray<qenDisplayMode_t>& list) override;
  void GetDisplayModes(qenArray<qenDisplayMode_t>& list, int display) override;
  void GetDesktopDisplayMode(qenArray<qenDisplayMode_t>& list, int display) override;
  void GetDesktopDisplayModes(qenArray<qenDisplayMode_t>& list) override;
  bool GetDisplayUsableBounds(int display, int* x, int* y, int* w, int* h) override;
  const char* GetDisplayName(int display) override;
  void ApplyRestartDisplayMode() override;
  bool IsRestartRequested() const { return m_bRestartVideo; }
  SDL_GLContext GetGLContext() const { return m_pGLContext; }

  uint32_t GetWindowFlags() override;
  const char* GetWindowTitle() override;
  void SetWindowTitle(const char* title) override;
  void SetWindowGrab(bool on) override;
  const char* GetBasePath() override;
  [[noreturn]] void Error(const char* format, ...) override QEN_PRINTF_FORMAT(2, 3);
  int InfoMessageBox(const char* format, ...) override QEN_PRINTF_FORMAT(2, 3);
  int ShowMessageBox(const qenMessageBoxData_t& data) override;
  const char* GetClipboardText() override;
  void SetClipboardText(const char* text) override;
  void* LoadObject(const char* file) override;
  void* LoadFunction(void* handle, const char* name) override;
  void* GLGetProcAddress(const char* name) override;
  void UnloadObject(void* handle) override;
  int GetCPUCount() override;
  void* GetNativeWindowHandle() override;
  qenStr& GetUserPath(qenStr& out, const char* studio, const char* application) override;
  void* GetWindowHandleField() override { return m_pWindow; }
  // Sends the program's icon to the window; false without a window or an icon.
  virtual bool SetWindowIcon();

  SDL_Window* GetWindow() const { return m_pWindow; }
  // The video layer hands over the window it created (null when it destroyed it).
  void SetWindow(SDL_Window* window) { m_pWindow = window; }

  void ResetState() override;

 protected:
  void MinimizeWindow();
  // InitVideo's helpers.
  void SetupFirstTimeResolutionSetting();
  void FitWindowedModeToDesktop();
  // Logs once that SDL found no display and fell back to drawing off screen.
  void ReportMissingDisplay();
  SDL_Window* CreateVideoWindow(int width, int height, uint32_t flags);
  // Closes the redirected streams before the process ends.
  void CloseRedirectedStreams();

  char* m_pBasePath = nullptr;  // SDL_GetBasePath, released with SDL_free
  SDL_Window* m_pWindow = nullptr;
  SDL_GLContext m_pGLContext = nullptr;
  bool m_bRestartVideo = false;
  bool m_bNoDisplayReported = false;  // once a process, not at every window made
  bool m_bBorderSizesKnown = false;
  int32_t m_borderTop = 0;
  int32_t m_borderBottom = 0;
  int32_t m_borderLeft = 0;
  int32_t m_borderRight = 0;
  char* m_pClipboardText = nullptr;  // SDL_GetClipboardText, released with SDL_free
};

namespace qenPlatformSDL {
// Tells SDL that the program's own entry routine has run its start-up.
void SetMainReady();
// SDL's drivers that draw to no screen: "offscreen" and "dummy".
bool IsHeadlessDriver(const char* driver);
// Whether a message box could be shown now: false with the offscreen or dummy video
// driver and when no display server is reachable, so a box never blocks headless.
bool CanShowMessageBox();
}  // namespace qenPlatformSDL
