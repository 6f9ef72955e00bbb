#pragma once
// What the HUD reads of parts of the game built alongside it: the player's view (its 2D
// set-up over the view rectangle, the chase camera) and the player's automap. Each is one
// named entry; the view's and the automap's owners put their real calls here, and tests
// put recorders.
//
// Threading: game thread.

#include <cstdint>

class qenSkarnPlayer;

struct qenSkarnHudHooks_t {
  // The player's 2D view over its view rectangle: 320 x 240 units (wider with `wide`),
  // y down, and with `stretch` the status-bar scaling (y x 1.2 - 48).
  void (*setup2D)(qenSkarnPlayer* player, bool stretch, bool wide);
  // The player's view rectangle: x, y, width, height in window pixels, y counted from the
  // bottom.
  void (*viewRect)(qenSkarnPlayer* player, int32_t rect[4]);
  // The chase camera of the player's view is on.
  bool (*chaseCamera)(qenSkarnPlayer* player);
  // The player's automap is open.
  bool (*automapOpen)(qenSkarnPlayer* player);
};

qenSkarnHudHooks_t& HudHooks();
const qenSkarnHudHooks_t& DefaultHudHooks();
