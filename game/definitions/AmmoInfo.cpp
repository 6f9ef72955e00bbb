#include "game/definitions/AmmoInfo.h"

#include "game/core/StartupScreen.h"
#include "game/definitions/DefinitionFields.h"
#include "game/definitions/DefinitionHooks.h"

using namespace qenSkarnDefinitionFields;

qenSkarnAmmoInfo::qenSkarnAmmoInfo() : qenSkarnIdTable(ORDER_AMMO_INFO) {}

void qenSkarnAmmoInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing ammo definitions\n");
  m_nCount = LoadIndexedRecords(m_map, "Ammo", [](const qenDict& def, data_s& info) { ReadInt(def, "max", info.max); });
  DefinitionHooks().ammoLoaded(m_nCount);
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnAmmoInfo g_ammoInfo;

qenSkarnAmmoInfo& AmmoInfo() { return g_ammoInfo; }
