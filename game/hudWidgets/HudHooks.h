#pragma once
// What the HUD asks of the rooms above it: the current game mode's team scores, and the
// chat line's message to the host in a network game. Bound at the game's composition
// root (game/HudBindings.cpp).
//
// Threading: game thread.

#include <cstdint>

struct qenSkarnHudHooks_t {
  // The current game mode's team scores and their flash timers, blue then red.
  void (*teamScores)(int32_t scores[2], int32_t timers[2]);
  // The game's chat message to the host in a network game.
  void (*sendChatMessage)(int32_t playerNum, const char* text, uint32_t length);
};

qenSkarnHudHooks_t& HudHooks();
const qenSkarnHudHooks_t& DefaultHudHooks();
