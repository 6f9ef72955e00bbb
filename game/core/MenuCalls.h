#pragma once
// What the rooms below the menus ask of them: whether a page is open (a local game does
// not advance then), closing every page, and the two-line error notice shown at the title
// screen. The menus sit near the top of the game; these calls are compiled with theirs at
// the game's composition root (game/CoreBindings.cpp). Tests may replace them.

struct qenSkarnMenuCalls_t {
  // A page is open and the menus are enabled.
  bool (*isOpen)();
  void (*closeAll)();
  void (*showError)(const char* line1, const char* line2);
};

qenSkarnMenuCalls_t& MenuCalls();
const qenSkarnMenuCalls_t& DefaultMenuCalls();
