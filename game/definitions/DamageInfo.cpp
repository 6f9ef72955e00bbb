/*
 * Gathers pain and death sound lists from definition blocks at game start into one map keyed by
 * damage type, which lookups then read without parsing again.
 */
#include "game/definitions/DamageInfo.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/core/StartupScreen.h"

using namespace qenSkarnDefinitionFields;

qenSkarnDamageInfo::qenSkarnDamageInfo() : qenSkarnReloadableResource(ORDER_DAMAGE_INFO) {}

void qenSkarnDamageInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing player damage definitions\n");
  qenIndexedDefManager manager;
  manager.Load("PlayerDamage", "defs/");
  const qenIndexedDefManager::indexMap_t* blocks = manager.GetMap();
  // With no blocks to read, the records of an earlier load stay as they are.
  if (blocks == nullptr) {
    return;
  }
  for (const auto& node : *blocks) {
    data_t& info = FindOrAdd(m_map, node.key, node.key);
    // Emptied once per type, ahead of the block loop: the reads below append, so a reload would
    // otherwise double the lists.
    info.painSfx.Clear();
    info.deathSfx.Clear();
    info.type = static_cast<int16_t>(node.key);
    for (const qenIndexedDefManager::indexedDefEntry_s& entry : node.value) {
      entry.def->GetShortList("painSfx", info.painSfx);
      entry.def->GetShortList("deathSfx", info.deathSfx);
    }
  }
}

const qenSkarnDamageInfo::data_t* qenSkarnDamageInfo::FindByType(int16_t type) const {
  // Widening keeps the sign, so 0xFFFF looks up key -1, not 65535.
  const map_t::node_t* node = m_map.Find(static_cast<int32_t>(type));
  return node ? &node->value : nullptr;
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnDamageInfo g_damageInfo;

qenSkarnDamageInfo& DamageInfo() { return g_damageInfo; }
