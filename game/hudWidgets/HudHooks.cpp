#include "game/hudWidgets/HudHooks.h"

#include "engine/platform/PlatformApp.h"

namespace {

// Until the view and the automap exist: no 2D set-up of their own, the whole window as
// the view, no chase camera, no open map.
const qenSkarnHudHooks_t s_defaults = {
    /*setup2D*/ [](qenSkarnPlayer*, bool, bool) {},
    /*viewRect*/
    [](qenSkarnPlayer*, int32_t rect[4]) {
      rect[0] = 0;
      rect[1] = 0;
      rect[2] = qenPlatform::cApp->GetWindowWidth();
      rect[3] = qenPlatform::cApp->GetWindowHeight();
    },
    /*chaseCamera*/ [](qenSkarnPlayer*) { return false; },
    /*automapOpen*/ [](qenSkarnPlayer*) { return false; },
};

}  // namespace

qenSkarnHudHooks_t& HudHooks() {
  static qenSkarnHudHooks_t s_hooks = s_defaults;
  return s_hooks;
}

const qenSkarnHudHooks_t& DefaultHudHooks() { return s_defaults; }
