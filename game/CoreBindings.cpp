// The ground floor's calls into the rooms at the top of the game, compiled with their
// owners: the menus.

#include "game/core/MenuCalls.h"
#include "game/menu/Menu.h"

namespace {

constexpr qenSkarnMenuCalls_t DEFAULT_MENU_CALLS = {
    .isOpen = Menu_IsOpen,
    .closeAll = Menu_CloseAll,
    .showError = Menu_ShowError,
};

}  // namespace

qenSkarnMenuCalls_t& MenuCalls() {
  static qenSkarnMenuCalls_t s_calls = DEFAULT_MENU_CALLS;
  return s_calls;
}

const qenSkarnMenuCalls_t& DefaultMenuCalls() { return DEFAULT_MENU_CALLS; }
