#pragma once
// What the player's script methods reach of the HUD messages and the user-object widgets:
// the kill message, the eight user-object operations (back and front widget) and beast
// vision. The defaults are the player's own calls (beast vision sets its view's flag).
// Tests record them.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnPlayer;

// A tile object's arguments as scripts pass them, in order.
struct playerHudPicnum_s {
  int32_t id;
  float x;
  float y;
  float scaleX;
  float scaleY;
  int8_t shade;
  int32_t palette;
  float angle;
  int32_t flags;
  uint8_t alpha;
  float u;
  float v;
};

struct qenSkarnPlayerHudHooks_t {
  void (*killMessage)(qenSkarnPlayer* player, const char* text, bool flag);
  void (*toggleBeastVision)(qenSkarnPlayer* player, bool on);
  // front: the widget drawn over the others, else the one under them.
  void (*addPicnum)(qenSkarnPlayer* player, bool front, const playerHudPicnum_s& tile);
  void (*addQAV)(qenSkarnPlayer* player, bool front, int32_t id, float x, float y, int8_t shade, int32_t qav,
                 bool loop);
  void (*removeObject)(qenSkarnPlayer* player, bool front, int32_t id);
  bool (*objectExists)(const qenSkarnPlayer* player, bool front, int32_t id);
};
qenSkarnPlayerHudHooks_t& PlayerHudHooks();
const qenSkarnPlayerHudHooks_t& DefaultPlayerHudHooks();
