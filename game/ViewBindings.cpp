// The view's calls into the rooms above it, compiled with their owners: the HUD's style.

#include "game/hudWidgets/Hud.h"
#include "game/view/Viewport.h"

namespace {

// The HUD's style is one for every local user.
int32_t HudStyle(int32_t) { return Hud().GetStyle(); }

constexpr qenSkarnViewportHooks_t DEFAULT_HOOKS = {
    .hudStyle = HudStyle,
};

}  // namespace

qenSkarnViewportHooks_t& ViewportHooks() {
  static qenSkarnViewportHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnViewportHooks_t& DefaultViewportHooks() { return DEFAULT_HOOKS; }
