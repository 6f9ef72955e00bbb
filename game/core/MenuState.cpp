/*
 * Holds the menu state shared across threads, with a lock that both functions take around their
 * access to it.
 */
#include "game/core/MenuState.h"

menu_s* g_pCurrentMenu = nullptr;
bool g_bMenusEnabled = true;
bool g_bMenuErrorPending = false;
qenStr g_szMenuErrorLine1;
qenStr g_szMenuErrorLine2;

// Built on first call, so the lock exists whenever it is asked for, even during static
// initialization.
std::recursive_mutex& Menu_Lock() {
  static std::recursive_mutex s_lock;
  return s_lock;
}

bool Menu_IsOpen() {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  return g_pCurrentMenu != nullptr && g_bMenusEnabled;
}

void Menu_ShowError(const char* line1, const char* line2) {
  std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
  g_szMenuErrorLine1 = line1 != nullptr ? line1 : "";
  g_szMenuErrorLine2 = line2 != nullptr ? line2 : "";
  g_bMenuErrorPending = true;
}
