// "Choose Game": the installed add-ons, one row each, and "Continue" on the question page
// switching the game to the chosen one through the change-game state.

#include <vector>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "game/flow/Game.h"
#include "game/core/PlayState.h"
#include "game/flow/GameState.h"
#include "game/menu/MenuPages.h"
#include "game/core/GamePath.h"

namespace {

// Index i of the rows, the names and the folders describe the same add-on.
qenArray<qenStr> s_addonNames;
qenArray<qenStr> s_addonFolders;

}  // namespace

void Menu_ListAddons(int) {
  qenArray<qenStr> names;
  qenArray<qenStr> paths;
  ListAddonINIFiles(names, paths);
  s_addonNames.Clear();
  s_addonFolders.Clear();
  for (const qenStr& path : paths) {
    qenStr folder = qenStr("addons/") + path;
    s_addonFolders.Append(folder.StripFile());
  }
  std::vector<menuItem_s> rows;
  for (const qenStr& name : names) {
    s_addonNames.Append(name);
  }
  // Labels point into the name store, which does not change again until the next listing.
  for (const qenStr& name : s_addonNames) {
    rows.push_back(Menu_Button(name.c_str(), &g_cAddonConfirmMenu, nullptr));
  }
  g_cAddonMenu.SetItems(rows.data(), static_cast<uint32_t>(rows.size()));
}

void Menu_LoadSelectedAddon(int) {
  const menu_s* page = g_pCurrentMenu;
  const menu_s* addons = page != nullptr ? page->pPrevMenu : nullptr;
  if (addons == nullptr) {
    return;
  }
  const int32_t chosen = addons->nLastItem;
  // The rows may outlive a shorter listing; an index past the folders chooses nothing.
  if (chosen >= 0 && static_cast<uint32_t>(chosen) < s_addonFolders.Length()) {
    // A folder the game path refuses (leaving the base folder) changes no game.
    if (qenSkarnGame::SetGamePath(s_addonFolders[static_cast<uint32_t>(chosen)].c_str())) {
      qenSkarnGame::g_pendingGameState = GAMESTATE_CHANGEGAME;
    }
  }
  Menu_CloseAll();
}

const qenArray<qenStr>& Menu_AddonFolders() { return s_addonFolders; }
