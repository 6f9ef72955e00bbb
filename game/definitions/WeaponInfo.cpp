/*
 * Loads the "Weapon" blocks into the table inherited from qenSkarnIdTable and announces how many
 * definitions there are. LoadIndexedRecords walks the blocks and uses ReadKeys to copy their keys
 * into a record. Lookup by id and the count come from the base class.
 */
#include "game/definitions/WeaponInfo.h"

#include "game/definitions/DefinitionFields.h"
#include "game/core/StartupScreen.h"
#include "game/definitions/DefinitionHooks.h"

using namespace qenSkarnDefinitionFields;

namespace {

// Takes no part in choosing the record or its id; it only copies keys, so a new weapon key needs a
// field in data_s and a line here.
void ReadKeys(const qenDict& def, qenSkarnWeaponInfo::data_s& info) {
  ReadBool(def, "defaultWeapon", info.defaultWeapon);
  ReadBool(def, "owned", info.owned);
  ReadInt(def, "initialQAV", info.initialQAV);
  ReadInt(def, "ammo", info.ammo);
  def.GetString("scriptClass", info.scriptClass);
  ReadInt(def, "tileIcon", info.tileIcon);
  ReadFloat(def, "iconOffset", info.iconOffset);
  ReadBool(def, "bAlwaysAutoAim", info.bAlwaysAutoAim);
  ReadBool(def, "bNoAutoSwitch", info.bNoAutoSwitch);
  def.GetShortList("sharedWpnSlot", info.sharedWpnSlot);
  ReadFloat(def, "aiminfo.xyFactor", info.aiminfo.xyFactor);
  ReadFloat(def, "aiminfo.zFactor", info.aiminfo.zFactor);
  ReadInt(def, "aiminfo.fov1", info.aiminfo.fov1);
  ReadInt(def, "aiminfo.fov2", info.aiminfo.fov2);
  ReadInt(def, "aiminfo.slope", info.aiminfo.slope);
}

}  // namespace

qenSkarnWeaponInfo::qenSkarnWeaponInfo() : qenSkarnIdTable(ORDER_WEAPON_INFO) {}

void qenSkarnWeaponInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing weapon definitions\n");
  // The count is stored before the hook runs, so a hook that asks GetCount sees the same number it
  // was given.
  m_nCount = LoadIndexedRecords(m_map, "Weapon", ReadKeys);
  DefinitionHooks().weaponsLoaded(m_nCount);
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnWeaponInfo g_weaponInfo;

// Call this only once main has begun: a constructor of a global in another source file could run
// before this object is built.
qenSkarnWeaponInfo& WeaponInfo() { return g_weaponInfo; }
