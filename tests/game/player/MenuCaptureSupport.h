#pragma once
// The menus taking the players' input, set as real state: the main page open with the
// menus enabled, or no page. Reads as whether they take it.

#include <mutex>

#include "game/core/MenuState.h"
#include "game/menu/Menu.h"

namespace qenMenuCapture {

struct menuCapture_t {
  const menuCapture_t& operator=(bool open) const {
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    if (open) {
      g_pCurrentMenu = Menu_GetMainMenu();
      g_bMenusEnabled = true;
    } else {
      g_pCurrentMenu = nullptr;
    }
    return *this;
  }
  operator bool() const { return Menu_IsOpen(); }
};

}  // namespace qenMenuCapture
