#pragma once
// The splash screen over SDL: "splash/splash.bmp" from the program's folder in a
// borderless window centred on the screen. No events are pumped for it; it shows one
// still picture until Hide. Only platform code and tests include this header.

#include "engine/common/Str.h"
#include "engine/platform/Splash.h"

struct SDL_Window;
struct SDL_Surface;

class qenPlatformSplashSDL : public qenPlatformSplash {
 public:
  qenPlatformSplashSDL() = default;
  ~qenPlatformSplashSDL() override;
  qenPlatformSplashSDL(const qenPlatformSplashSDL&) = delete;
  qenPlatformSplashSDL& operator=(const qenPlatformSplashSDL&) = delete;

  void Show() override;
  void Hide() override;
  bool IsShown() override { return m_pWindow != nullptr; }

  SDL_Window* GetWindow() const { return m_pWindow; }
  // Tests: the folder searched instead of the program's folder (ending with a
  // separator); null or empty restores the program's folder.
  void SetPictureFolder(const char* folder) { m_pictureFolder = folder ? folder : ""; }

 private:
  SDL_Window* m_pWindow = nullptr;
  SDL_Surface* m_pWindowSurface = nullptr;  // owned by the window
  SDL_Surface* m_pPicture = nullptr;        // in the window surface's format, owned
  qenStr m_pictureFolder;
};
