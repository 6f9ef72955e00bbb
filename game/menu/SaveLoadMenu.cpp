// The "Save Game" and "Load Game" pages: ten slots labelled by the save manager's
// descriptions, a typed description saved into a slot, the header check before a load with
// its failure page and its question for saves of other game files, and the picture frame
// beside the slots. The files, the check and the load itself are the save manager's.

#include <cstdio>
#include <cstring>

#include "engine/common/Str.h"
#include "game/flow/SaveManager.h"
#include "game/menu/MenuPages.h"

namespace {

constexpr int32_t SLOT_COUNT = 10;
constexpr int32_t TILE_SAVE_FRAME = 2050;
constexpr int32_t TILE_LOAD_FRAME = 2046;

// One store for both pages, rebuilt on every listing.
qenStr s_slotLabels[SLOT_COUNT];
char s_slotNumbers[SLOT_COUNT][12];

void LabelSlots(menu_s& page) {
  const int32_t count = page.ItemCount() < SLOT_COUNT ? page.ItemCount() : SLOT_COUNT;
  for (int32_t i = 0; i < count; i++) {
    menuItem_s& item = page.nItems[static_cast<uint32_t>(i)];
    item.szLabel = s_slotLabels[i].c_str();
    item.szDataString = s_slotNumbers[i];
  }
}

// The load of slot s when the game may take it now; the menus close either way.
void RequestLoad(int32_t slot) {
  SaveManager().RequestLoad(slot);
  Menu_CloseAll();
}

}  // namespace

const char* g_szLoadFailReason = nullptr;

void Menu_ListSaveSlots(menu_s*) {
  for (int32_t i = 0; i < SLOT_COUNT; i++) {
    s_slotLabels[i] = SaveManager().GetSlotDescription(i);
    std::snprintf(s_slotNumbers[i], sizeof(s_slotNumbers[i]), "%i", i);
  }
  LabelSlots(g_cSaveGameMenu);
  LabelSlots(g_cLoadGameMenu);
}

void Menu_SaveToSlot(int slot) {
  if (!g_bMenuTextInput) {
    return;
  }
  char description[sizeof(g_szMenuText)] = {};
  std::memcpy(description, g_szMenuText, sizeof(description) - 1);
  // Refused saves (no game in play, a network game, a dead hero) write nothing, silently.
  SaveManager().SaveGame(slot, description);
  g_bMenuTextInput = false;
  g_bMenuTextWait = true;
  std::memset(g_szMenuText, 0, sizeof(g_szMenuText));
  Menu_ListSaveSlots(&g_cSaveGameMenu);
}

void Menu_LoadFromSlot(int slot) {
  const int32_t result = SaveManager().LoadSaveHeader(slot);
  if (result == -1) {
    RequestLoad(slot);
  } else if (result >= 0 && result <= 5) {
    g_szLoadFailReason = SaveHeaderText(result);
    Menu_OpenOver(&g_cLoadFailedMenu);
  } else if (result == 6) {
    Menu_OpenOver(&g_cLoadMismatchMenu);
  }
}

void Menu_LoadAnyway(int) {
  const menu_s* page = g_pCurrentMenu;
  const menu_s* slots = page != nullptr ? page->pPrevMenu : nullptr;
  if (slots == nullptr) {
    Menu_CloseAll();
    return;
  }
  RequestLoad(slots->nLastItem);
}

void Menu_DrawLoadMismatch(menu_s*) {
  Menu_DrawNoticeText("Save's game files don't match currently loaded ones.", 40.0f);
  Menu_DrawNoticeText("Loading it could result in unexpected behavior.", 50.0f);
  Menu_DrawNoticeText("Continue?", 60.0f);
}

void Menu_DrawLoadFailed(menu_s*) {
  Menu_DrawNoticeText("Failed to load save game.", 70.0f);
  if (g_szLoadFailReason != nullptr && g_szLoadFailReason[0] != '\0') {
    Menu_DrawNoticeText(g_szLoadFailReason, 90.0f);
  }
}

void Menu_SaveDraw(menu_s*) { Menu_DrawSaveFrame(TILE_SAVE_FRAME); }

void Menu_LoadDraw(menu_s*) { Menu_DrawSaveFrame(TILE_LOAD_FRAME); }
