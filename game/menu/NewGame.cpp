// Starting a game from the menus: the episode page from the episode INI, the map lists
// from the archives and the base folder, the difficulty presets and the custom scales,
// and the hand-over to the game flow.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/File.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/definitions/DifficultyInfo.h"
#include "game/menu/MenuPages.h"
#include "game/resources/INI.h"
#include "game/resources/RFF.h"

qenGameModeId_t g_nNewGameMode = GAMEMODE_SINGLEPLAYER;
int32_t g_nNewGameEpisode = -1;
const char* g_szNewGameMap = nullptr;

namespace {

constexpr int32_t MAP_LUMP_TYPE = 3;
constexpr int32_t DIFFICULTY_PRESELECTED = 2;  // "Lightly Broiled"

// Texts the built rows point into; each rebuild empties and refills its own.
struct listStore_t {
  std::vector<std::string> labels;
  std::vector<std::string> data;
  std::vector<menuItem_s> items;

  void Clear() {
    labels.clear();
    data.clear();
    items.clear();
  }
};

listStore_t s_episodes;
listStore_t s_allMaps;
listStore_t s_userMaps;

void SetHeader(menu_s& page, int32_t y, const char* title) {
  page.nX = 160;
  page.nY = y;
  page.nTitleX = -1;
  page.nTitleY = 14;
  page.szTitle = title;
}

// Rows point into the store's texts, so they are set once the store is complete.
void Publish(menu_s& page, listStore_t& store) {
  for (size_t i = 0; i < store.items.size(); i++) {
    if (i < store.labels.size()) {
      store.items[i].szLabel = store.labels[i].c_str();
    }
    if (i < store.data.size() && !store.data[i].empty()) {
      store.items[i].szDataString = store.data[i].c_str();
    }
  }
  page.SetItems(store.items.empty() ? nullptr : store.items.data(), static_cast<uint32_t>(store.items.size()));
}

// A map row (all maps and user maps): label without the path, the whole name as data.
void FillMapList(menu_s& page, listStore_t& store, const char* title, const std::vector<std::string>& names) {
  g_nNewGameEpisode = -1;
  store.Clear();
  SetHeader(page, 40, title);
  for (const std::string& name : names) {
    qenStr label(name.c_str());
    label.StripPath();
    store.labels.emplace_back(label.c_str());
    store.data.push_back(name);
    store.items.push_back(Menu_Button(nullptr, &g_cDifficultyMenu, Menu_SelectMap, 1));
  }
  if (!names.empty()) {
    g_cDifficultyMenu.nLastItem = DIFFICULTY_PRESELECTED;
  }
  Publish(page, store);
}

}  // namespace

void Menu_ListEpisodes() {
  s_episodes.Clear();
  g_szNewGameMap = nullptr;
  SetHeader(g_cEpisodeMenu, 55, "Episodes");
  qenSkarnINI* ini = qenSkarnGame::g_pINI;
  if (ini != nullptr && ini->IsOpen()) {
    for (int32_t n = 1;; n++) {
      const std::string section = "Episode" + std::to_string(n);
      if (!ini->FindSection(section.c_str())) {
        break;
      }
      // Episodes for the SkarnBath modes only (1 with its base from the text).
      if (g_nNewGameMode != GAMEMODE_SKARNBATH && g_nNewGameMode != GAMEMODE_TEAM &&
          ini->GetInt(section.c_str(), "SkarnBathOnly", 0) == 1) {
        continue;
      }
      s_episodes.labels.emplace_back(ini->GetString(section.c_str(), "Title", "No Title"));
      s_episodes.data.push_back(std::to_string(n));
      s_episodes.items.push_back(Menu_Button(nullptr, &g_cDifficultyMenu, Menu_SelectEpisode));
      g_cDifficultyMenu.nLastItem = DIFFICULTY_PRESELECTED;
    }
  }
  if (g_nNewGameMode != GAMEMODE_SINGLEPLAYER) {
    s_episodes.labels.emplace_back("All Maps");
    s_episodes.data.emplace_back();
    s_episodes.items.push_back(Menu_Button(nullptr, &g_cAllMapsMenu, Menu_ListAllMaps));
  }
  s_episodes.labels.emplace_back("User Maps");
  s_episodes.data.emplace_back();
  s_episodes.items.push_back(Menu_Button(nullptr, &g_cUserMapsMenu, Menu_ListUserMaps));
  Publish(g_cEpisodeMenu, s_episodes);
}

void Menu_SelectEpisode(int index) {
  const menu_s* page = g_pCurrentMenu;
  if (page == nullptr || index < 0 || index >= page->ItemCount()) {
    return;
  }
  const char* data = page->nItems[static_cast<uint32_t>(index)].szDataString;
  g_nNewGameEpisode = data != nullptr ? std::atoi(data) : -1;
}

void Menu_ListAllMaps(int) {
  qenArray<qenStr> lumps;
  g_cRFF.GetNameSpaceFileNames(lumps, MAP_LUMP_TYPE);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < lumps.Length(); i++) {
    names.emplace_back(lumps[i].c_str());
  }
  // Byte-wise, case-sensitive.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::strcmp(a.c_str(), b.c_str()) < 0;
  });
  FillMapList(g_cAllMapsMenu, s_allMaps, "All Maps", names);
}

void Menu_ListUserMaps(int) {
  std::vector<std::string> names;
  const qenCvar* base = Cvar_Find("qf_basepath");
  if (base != nullptr && base->GetString()[0] != 0) {
    const qenStr folder = JoinPath(base->GetString(), "");
    for (const char* pattern : {".map", ".MAP"}) {
      qenArray<qenStr> found;
      qenPlatform::cFile->FindFiles(found, pattern, folder.c_str());
      for (uint32_t i = 0; i < found.Length(); i++) {
        names.emplace_back(found[i].c_str());
      }
    }
  }
  FillMapList(g_cUserMapsMenu, s_userMaps, "User Maps", names);
}

void Menu_SelectMap(int index) {
  const menu_s* page = g_pCurrentMenu;
  if (page == nullptr || index < 0 || index >= page->ItemCount()) {
    return;
  }
  g_szNewGameMap = page->nItems[static_cast<uint32_t>(index)].szDataString;
}

void Menu_SelectDifficulty(int index) {
  for (int32_t& scale : qenSkarnGame::g_difficultyScales) {
    scale = index;
  }
  if (g_nNewGameMode == GAMEMODE_SINGLEPLAYER) {
    if (qenCvar* monsters = Cvar_Find("sv_monsterSettings")) {
      monsters->SetInt(1);
    }
  }
  Menu_StartNewGame();
}

void Menu_LabelCustomDifficulty(int) {
  QEN_ASSERT(g_cCustomDifficulty.nItems.Length() - (1 + MENU_START_OF_DIFFICULTY_ITEMS) ==
                 qenSkarnGame::NUMSKILLTYPES &&
             "g_cCustomDifficulty.nItems.Length()-(1 + MENU_START_OF_DIFFICULTY_ITEMS) == qenSkarnGame::NUMSKILLTYPES");
  for (int32_t type = 0; type < qenSkarnGame::NUMSKILLTYPES; type++) {
    const uint32_t row = static_cast<uint32_t>(type + MENU_START_OF_DIFFICULTY_ITEMS);
    if (row >= g_cCustomDifficulty.nItems.Length()) {
      break;
    }
    // The rows keep copies: the definitions may be reloaded while the page exists.
    static std::string s_labels[qenSkarnGame::NUMSKILLTYPES];
    // An empty label counts as none.
    const qenStr* label = DifficultyInfo().GetLabel(type);
    if (label != nullptr && label->Length() > 0) {
      s_labels[type] = label->c_str();
      g_cCustomDifficulty.nItems[row].szLabel = s_labels[type].c_str();
    }
  }
}

void Menu_StartCustomDifficulty(int) {
  for (int32_t type = 0; type < qenSkarnGame::NUMSKILLTYPES; type++) {
    qenSkarnGame::g_difficultyScales[type] = cvarMenuDifficultyScales[type].GetInt();
  }
  Menu_StartNewGame();
}

void Menu_StartNewGame() {
  qenSkarnGame::g_bNewGame = true;
  qenSkarnGame::g_eGameMode = g_nNewGameMode;
  if (g_nNewGameEpisode == -1) {
    if (g_szNewGameMap == nullptr) {
      return;
    }
    std::string map = g_szNewGameMap;
    size_t cut = map.find(".map");
    if (cut == std::string::npos) {
      cut = map.find(".MAP");
    }
    if (cut != std::string::npos) {
      map.resize(cut);
    }
    qenSkarnGame::ChangeLevelByName(map.c_str());
  } else {
    qenSkarnGame::ChangeLevelByNumber(g_nNewGameEpisode - 1, 0, true);
  }
  Menu_CloseAll();
  g_nNewGameEpisode = -1;
  g_szNewGameMap = nullptr;
  g_nNewGameMode = GAMEMODE_SINGLEPLAYER;
  // A clean new game counts achievements again: neither a cheat nor a map command of the
  // game left behind may mark it when its first level starts.
  qenSkarnGame::g_bCheatsUsed = false;
  qenSkarnGame::g_bMapCommandLevel = false;
  if (qen::cSocialManager != nullptr) {
    qen::cSocialManager->SetFlags(qen::cSocialManager->GetFlags() & ~SOCIAL_FLAG_CHEATS);
  }
}
