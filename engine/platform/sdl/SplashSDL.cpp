#include "engine/platform/sdl/SplashSDL.h"

#include <SDL.h>

#include "engine/common/NeverDestroyed.h"

qenPlatformSplashSDL::~qenPlatformSplashSDL() { Hide(); }

void qenPlatformSplashSDL::Show() {
  // Shown once per process; a second call must not lose the first window.
  if (m_pWindow) {
    return;
  }
  qenStr path;
  if (!m_pictureFolder.IsEmpty()) {
    path = m_pictureFolder;
  } else {
    char* basePath = SDL_GetBasePath();
    if (!basePath) {
      return;
    }
    path = basePath;
    SDL_free(basePath);
  }
  path = JoinPath(path.c_str(), "splash/splash.bmp");

  SDL_Surface* loaded = SDL_LoadBMP_RW(SDL_RWFromFile(path.c_str(), "rb"), 1);
  if (!loaded) {
    return;
  }
  m_pWindow = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, loaded->w, loaded->h,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
  if (!m_pWindow) {
    SDL_FreeSurface(loaded);
    return;
  }
  // A software surface: an accelerated one would load the GL library for this window, and
  // destroying the window unloads it again under the game window's context.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  m_pWindowSurface = SDL_GetWindowSurface(m_pWindow);
  if (!m_pWindowSurface) {
    SDL_FreeSurface(loaded);
    Hide();
    return;
  }
  m_pPicture = SDL_ConvertSurface(loaded, m_pWindowSurface->format, 0);
  SDL_FreeSurface(loaded);
  if (!m_pPicture) {
    Hide();
    return;
  }
  SDL_Rect destination{0, 0, m_pWindowSurface->w, m_pWindowSurface->h};
  SDL_BlitScaled(m_pPicture, nullptr, m_pWindowSurface, &destination);
  SDL_UpdateWindowSurface(m_pWindow);
}

void qenPlatformSplashSDL::Hide() {
  if (!m_pWindow) {
    return;
  }
  SDL_FreeSurface(m_pPicture);
  m_pPicture = nullptr;
  m_pWindowSurface = nullptr;
  SDL_DestroyWindow(m_pWindow);
  m_pWindow = nullptr;
}

// Never destroyed: the process ends through _exit, and a destructor running after SDL_Quit
// must not touch SDL.
static qenNeverDestroyed<qenPlatformSplashSDL> g_splashStorage;
qenPlatformSplash* const qenPlatform::cSplash = &g_splashStorage.object;
