// The game flow's call into the menus above it, compiled with its owner.

#include "game/flow/FlowMenuHooks.h"
#include "game/menu/Menu.h"

namespace {

constexpr qenSkarnFlowMenuHooks_t DEFAULT_MENU_HOOKS = {
    .closeMenus = Menu_CloseAll,
};

}  // namespace

qenSkarnFlowMenuHooks_t& FlowMenuHooks() {
  static qenSkarnFlowMenuHooks_t s_hooks = DEFAULT_MENU_HOOKS;
  return s_hooks;
}

const qenSkarnFlowMenuHooks_t& DefaultFlowMenuHooks() { return DEFAULT_MENU_HOOKS; }
