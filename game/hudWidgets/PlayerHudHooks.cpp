#include "game/hudWidgets/PlayerHudHooks.h"

#include "game/player/Player.h"
#include "game/view/Viewport.h"

const qenSkarnPlayerHudHooks_t& DefaultPlayerHudHooks() {
  static const qenSkarnPlayerHudHooks_t s_defaults = {
      [](qenSkarnPlayer*, const char*, bool) {},
      [](qenSkarnPlayer* player, bool on) {
        if (player->m_pView != nullptr) {
          player->m_pView->m_bBeastVision = on;
        }
      },
      [](qenSkarnPlayer*, bool, const playerHudPicnum_s&) {},
      [](qenSkarnPlayer*, bool, int32_t, float, float, int8_t, int32_t, bool) {},
      [](qenSkarnPlayer*, bool, int32_t) {},
      [](const qenSkarnPlayer*, bool, int32_t) { return false; },
  };
  return s_defaults;
}

qenSkarnPlayerHudHooks_t& PlayerHudHooks() {
  static qenSkarnPlayerHudHooks_t s_hooks = DefaultPlayerHudHooks();
  return s_hooks;
}
