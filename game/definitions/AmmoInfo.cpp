#include "game/definitions/AmmoInfo.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/flow/Game.h"
#include "game/flow/StartupScreen.h"
#include "game/player/Player.h"

using namespace qenSkarnDefinitionFields;

qenSkarnAmmoInfo::qenSkarnAmmoInfo() : qenSkarnReloadableResource(ORDER_AMMO_INFO) {}

void qenSkarnAmmoInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing ammo definitions\n");
  qenIndexedDefManager blocks;
  blocks.Load("Ammo", "defs/");
  m_nCount = 0;
  if (const qenIndexedDefManager::indexMap_t* map = blocks.GetMap()) {
    for (const auto& node : *map) {
      data_s& info = FindOrAdd(m_map, node.key, node.key);
      info = data_s();
      info.id = node.key;
      m_nCount++;
      for (const qenIndexedDefManager::indexedDefEntry_s& entry : node.value) {
        ReadInt(*entry.def, "max", info.max);
      }
    }
  }
  for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(i));
    if (player == nullptr) {
      continue;
    }
    player->m_ammo.Clear();
    player->m_ammo.ShrinkToFit();
    player->m_ammo.SetLength(static_cast<uint32_t>(m_nCount));
    for (int32_t& count : player->m_ammo) {
      count = 0;
    }
  }
}

const qenSkarnAmmoInfo::data_s* qenSkarnAmmoInfo::Find(int32_t id) const {
  const map_t::node_t* node = m_map.Find(id);
  return node ? &node->value : nullptr;
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnAmmoInfo g_ammoInfo;

qenSkarnAmmoInfo& AmmoInfo() { return g_ammoInfo; }
