/*
 * Reads the "Powerup" blocks into one record per type id and reports the highest id to the rest of
 * the game. OnGameStart first checks each id against 0 to MAX_TYPE, then fills the record, and
 * calls the powerupsLoaded hook at the end. Find looks up the records and returns null for an id
 * that was refused or never defined.
 */
#include "game/definitions/PlayerPowerups.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/StartupScreen.h"
#include "game/definitions/DefinitionHooks.h"

using namespace qenSkarnDefinitionFields;

qenPlayerPowerups::qenPlayerPowerups() : qenSkarnReloadableResource(ORDER_PLAYER_POWERUPS) {}

void qenPlayerPowerups::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing powerup definitions\n");
  qenIndexedDefManager manager;
  manager.Load("Powerup", "defs/");
  // Stays 0 both when there are no blocks and when id 0 is the only one, so the number alone does
  // not tell the hook which it was.
  int32_t highest = 0;
  if (const qenIndexedDefManager::indexMap_t* blocks = manager.GetMap()) {
    for (const auto& node : *blocks) {
      // Every player holds a slot for each id up to the highest: a negative or huge id
      // from a file would size those arrays.
      if (node.key < 0 || node.key > MAX_TYPE) {
        qenSkarnDeveloperMessages::Warning("qenPlayerPowerups::OnGameStart: refused powerup id %d (0..%d)\n",
                                           node.key, MAX_TYPE);
        // Skipping here keeps a refused id out of the highest as well: with ids 2, 5 and 2000 the
        // hook gets 5.
        continue;
      }
      powerupInfo_s& info = FindOrAdd(m_map, node.key, node.key);
      info.type = node.key;
      // Blocks sharing an id are read in turn into the same record, so where two of them have the
      // same key the later one decides.
      for (const qenIndexedDefManager::indexedDefEntry_s& entry : node.value) {
        const qenDict& def = *entry.def;
        ReadBool(def, "isUnique", info.isUnique);
        ReadBool(def, "isTimed", info.isTimed);
        ReadBool(def, "isPortable", info.isPortable);
        ReadBool(def, "netSnaphotActivateHax", info.netSnaphotActivateHax);
        ReadInt(def, "maxPower", info.maxPower);
        ReadInt(def, "inventoryIcon", info.inventoryIcon);
        ReadInt(def, "activateCallback", info.activateCallback);
        ReadInt(def, "deactivateCallback", info.deactivateCallback);
        ReadInt(def, "updateCallback", info.updateCallback);
      }
      if (node.key > highest) {
        highest = node.key;
      }
    }
  }
  // Called after the loop, when the accepted records are complete, because the hook receives the
  // table itself. It runs even when no block was found.
  DefinitionHooks().powerupsLoaded(*this, highest);
}

const powerupInfo_s* qenPlayerPowerups::Find(int32_t type) const {
  const map_t::node_t* node = m_map.Find(type);
  return node ? &node->value : nullptr;
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenPlayerPowerups g_playerPowerups;

qenPlayerPowerups& PlayerPowerups() { return g_playerPowerups; }
