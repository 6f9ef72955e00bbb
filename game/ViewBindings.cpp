// The view's calls into the rooms above it, compiled with their owners: the HUD's style.
// The view override (a camera replacing a player's view) has no owner yet.

#include "game/hudWidgets/Hud.h"
#include "game/view/Automap.h"
#include "game/view/Viewport.h"

namespace {

// No part of the game makes a view-override camera: no player ever has one.
bool NoOverride(const qenSkarnPlayer*) { return false; }
void NoOverrideDraw(qenSkarnPlayer*) {}
// The HUD's style is one for every local user.
int32_t HudStyle(int32_t) { return Hud().GetStyle(); }

constexpr qenSkarnViewportHooks_t DEFAULT_HOOKS = {
    .automapActive = PlayerAutomapActive,
    .drawAutomap = DrawPlayerAutomap,
    .viewOverrideActive = NoOverride,
    .drawViewOverride = NoOverrideDraw,
    .hudStyle = HudStyle,
};

}  // namespace

qenSkarnViewportHooks_t& ViewportHooks() {
  static qenSkarnViewportHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnViewportHooks_t& DefaultViewportHooks() { return DEFAULT_HOOKS; }
