#pragma once
// A player's keyboard and mouse for whole-program tests: key and button events through the
// X server's test extension (loaded at run time; setup installs its library), and the
// screen read back.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/XServer.h"

namespace qenTest {

// The Xlib and XTest calls the tests make, looked up in the system's libraries.
struct xTestCalls_t {
  void* x11 = nullptr;
  void* xtst = nullptr;
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  KeyCode (*keysymToKeycode)(Display*, KeySym) = nullptr;
  int (*flush)(Display*) = nullptr;
  XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  int (*destroyImage)(XImage*) = nullptr;
  int (*fakeKey)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*fakeButton)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;

  bool Load() {
    x11 = dlopen("libX11.so.6", RTLD_NOW);
    xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (x11 == nullptr || xtst == nullptr) {
      return false;
    }
    openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(x11, "XOpenDisplay"));
    closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(x11, "XCloseDisplay"));
    keysymToKeycode = reinterpret_cast<decltype(keysymToKeycode)>(dlsym(x11, "XKeysymToKeycode"));
    flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
    getImage = reinterpret_cast<decltype(getImage)>(dlsym(x11, "XGetImage"));
    destroyImage = reinterpret_cast<decltype(destroyImage)>(dlsym(x11, "XDestroyImage"));
    fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
    fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
    fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    return openDisplay && closeDisplay && keysymToKeycode && flush && getImage && destroyImage && fakeKey &&
           fakeButton && fakeMotion;
  }
  ~xTestCalls_t() {
    if (xtst != nullptr) dlclose(xtst);
    if (x11 != nullptr) dlclose(x11);
  }
};

// The test's X display with the pointer resting over the middle of the screen, so that the
// program's window there takes the keyboard; null, with `why` said, when it cannot be had.
inline Display* OpenDisplayPointerCentred(xTestCalls_t& x, std::string& why) {
  if (!x.Load()) {
    why = "no X11 test extension library (libxtst6, which setup installs)";
    return nullptr;
  }
  const std::string& name = XDisplay();
  Display* display = name.empty() ? nullptr : x.openDisplay(name.c_str());
  if (display == nullptr) {
    why = "no X server";
    return nullptr;
  }
  x.fakeMotion(display, -1, DisplayWidth(display, 0) / 2, DisplayHeight(display, 0) / 2, 0);
  x.flush(display);
  return display;
}

// The screen of the test's display read back, each pixel 0xRRGGBB row by row, with the box
// of what is not black on it: the program's window on the otherwise black screen.
struct screenPixels_t {
  int width = 0, height = 0;
  int left = 0, top = 0, right = -1, bottom = -1;  // right below left: all black
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

inline bool ReadScreenPixels(xTestCalls_t& x, Display* display, screenPixels_t& screen) {
  screen = screenPixels_t{};
  screen.width = DisplayWidth(display, DefaultScreen(display));
  screen.height = DisplayHeight(display, DefaultScreen(display));
  XImage* image = x.getImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(screen.width),
                             static_cast<unsigned>(screen.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    return false;
  }
  screen.left = screen.width;
  screen.top = screen.height;
  screen.rgb.resize(static_cast<size_t>(screen.width) * screen.height);
  for (int y = 0; y < screen.height; y++) {
    for (int x0 = 0; x0 < screen.width; x0++) {
      const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, x0, y)) & 0xffffffu;
      screen.rgb[static_cast<size_t>(y) * screen.width + x0] = pixel;
      if (pixel != 0) {
        screen.left = std::min(screen.left, x0);
        screen.right = std::max(screen.right, x0);
        screen.top = std::min(screen.top, y);
        screen.bottom = std::max(screen.bottom, y);
      }
    }
  }
  x.destroyImage(image);
  return true;
}

}  // namespace qenTest
