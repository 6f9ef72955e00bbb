#pragma once
// An SDL input source for the platform input layer in tests: events, focus and mouse state
// without devices or a window. Game controllers still come from SDL (its virtual ones).

#include <SDL.h>

#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/platform/sdl/InputSDL.h"

namespace qenTest {

class FakeInputSource : public qenInputSourceSDL {
 public:
  std::deque<SDL_Event> events;
  uint32_t windowFlags = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS;
  uint32_t modState = 0;
  int mouseX = 0, mouseY = 0;
  uint32_t mouseButtons = 0;
  int relX = 0, relY = 0;
  bool relativeMode = false;
  bool grab = false;
  std::vector<std::pair<int, int>> warps;

  void PumpEvents() override {}
  bool PollEvent(SDL_Event& event) override {
    if (events.empty()) {
      return false;
    }
    event = events.front();
    events.pop_front();
    return true;
  }
  uint32_t GetModState() override { return modState; }
  uint32_t GetMouseState(int* x, int* y) override {
    *x = mouseX;
    *y = mouseY;
    return mouseButtons;
  }
  uint32_t GetRelativeMouseState(int* x, int* y) override {
    *x = relX;
    *y = relY;
    relX = relY = 0;
    return mouseButtons;
  }
  void SetRelativeMouseMode(bool on) override { relativeMode = on; }
  void WarpMouseInWindow(int x, int y) override { warps.emplace_back(x, y); }
  uint32_t GetWindowFlags() override { return windowFlags; }
  void GetWindowSize(int* w, int* h) override {
    *w = 640;
    *h = 480;
  }
  void SetWindowGrab(bool on) override { grab = on; }
  void StartTextInput() override {}
  void StopTextInput() override {}

  void Key(uint32_t type, int32_t sym, SDL_Scancode scan, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scan;
    e.key.repeat = repeat ? 1 : 0;
    events.push_back(e);
  }
  void ControllerButton(uint32_t type, SDL_JoystickID which, uint8_t button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.which = which;
    e.cbutton.button = button;
    events.push_back(e);
  }
  void MouseButton(uint32_t type, uint8_t button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    events.push_back(e);
  }
  // The window going to the background as SDL tells it: its focus flags gone (the input
  // focus and, with the window minimised or the pointer elsewhere, the mouse focus), then
  // the focus event. SDL resets the keyboard before that event: the key-ups of the keys
  // held, already without the focus flag.
  void LoseFocus(std::initializer_list<std::pair<int32_t, SDL_Scancode>> keysHeld = {}) {
    windowFlags = SDL_WINDOW_SHOWN;
    for (const auto& [sym, scan] : keysHeld) {
      Key(SDL_KEYUP, sym, scan);
    }
    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  }
  void RegainFocus() {
    windowFlags = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS;
    WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  }
  void WindowEvent(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    events.push_back(e);
  }
  void DeviceEvent(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    events.push_back(e);
  }
};

}  // namespace qenTest
