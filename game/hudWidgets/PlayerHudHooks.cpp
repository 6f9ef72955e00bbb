/*
 * Fills a table of function pointers with captureless lambdas that forward to the player, to its
 * view and to the qenSkarnPlayerHud functions. One table is constant, the other starts as a copy
 * of it and can be changed entry by entry, so the defaults stay at hand to put back.
 */
#include "game/hudWidgets/PlayerHudHooks.h"

#include "game/hudWidgets/PlayerHud.h"
#include "game/player/Player.h"
#include "game/view/Viewport.h"

const qenSkarnPlayerHudHooks_t& DefaultPlayerHudHooks() {
  static const qenSkarnPlayerHudHooks_t s_defaults = {
      .killMessage = [](qenSkarnPlayer* player, const char* text,
                        bool flag) { player->KillMessage(text, flag); },
      .toggleBeastVision =
          [](qenSkarnPlayer* player, bool on) {
            if (player->m_pView != nullptr) {
              player->m_pView->m_bBeastVision = on;
            }
          },
      // The script's ninth argument is the tile, its tenth the flags.
      .addPicnum =
          [](qenSkarnPlayer* player, bool front, const playerHudPicnum_s& t) {
            // The values go over by position, not by name: t.flags arrives as AddPicnum's picnum,
            // t.alpha as its flags, and t.u and t.v as uMax and vMax.
            qenSkarnPlayerHud::AddPicnum(*player, front, t.id, t.x, t.y, t.scaleX, t.scaleY, t.shade,
                                         t.palette, t.angle, t.flags, t.alpha, t.u, t.v);
          },
      .addQAV = [](qenSkarnPlayer* player, bool front, int32_t id, float x, float y, int8_t shade,
                   int32_t qav,
                   bool loop) { qenSkarnPlayerHud::AddQAV(*player, front, id, x, y, shade, qav, loop); },
      .removeObject = [](qenSkarnPlayer* player, bool front,
                         int32_t id) { qenSkarnPlayerHud::RemoveObject(*player, front, id); },
      .objectExists = [](const qenSkarnPlayer* player, bool front,
                         int32_t id) { return qenSkarnPlayerHud::ObjectExists(*player, front, id); },
  };
  return s_defaults;
}

qenSkarnPlayerHudHooks_t& PlayerHudHooks() {
  // Copied from the defaults once, on the first call; later calls return the same table with
  // whatever was assigned to it.
  static qenSkarnPlayerHudHooks_t s_hooks = DefaultPlayerHudHooks();
  return s_hooks;
}
