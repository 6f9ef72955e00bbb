#include "game/hudWidgets/PlayerHudHooks.h"

#include "game/player/Player.h"
#include "game/view/Viewport.h"

const qenSkarnPlayerHudHooks_t& DefaultPlayerHudHooks() {
  static const qenSkarnPlayerHudHooks_t s_defaults = {
      [](qenSkarnPlayer* player, const char* text, bool flag) { player->KillMessage(text, flag); },
      [](qenSkarnPlayer* player, bool on) {
        if (player->m_pView != nullptr) {
          player->m_pView->m_bBeastVision = on;
        }
      },
      // The script's ninth argument is the tile, its tenth the flags.
      [](qenSkarnPlayer* player, bool front, const playerHudPicnum_s& t) {
        (player->*(front ? &qenSkarnPlayer::AddFrontUserHudPicnum : &qenSkarnPlayer::AddUserHudPicnum))(
            t.id, t.x, t.y, t.scaleX, t.scaleY, t.shade, t.palette, t.angle, t.flags, t.alpha, t.u, t.v);
      },
      [](qenSkarnPlayer* player, bool front, int32_t id, float x, float y, int8_t shade, int32_t qav, bool loop) {
        (player->*(front ? &qenSkarnPlayer::AddFrontUserHudQAV : &qenSkarnPlayer::AddUserHudQAV))(id, x, y, shade,
                                                                                                 qav, loop);
      },
      [](qenSkarnPlayer* player, bool front, int32_t id) {
        (player->*(front ? &qenSkarnPlayer::RemoveFrontUserHudObject : &qenSkarnPlayer::RemoveUserHudObject))(id);
      },
      [](const qenSkarnPlayer* player, bool front, int32_t id) {
        return front ? player->FrontUserHudObjectExists(id) : player->UserHudObjectExists(id);
      },
  };
  return s_defaults;
}

qenSkarnPlayerHudHooks_t& PlayerHudHooks() {
  static qenSkarnPlayerHudHooks_t s_hooks = DefaultPlayerHudHooks();
  return s_hooks;
}
