#include "game/player/Player.h"

#include "engine/common/Assert.h"

qenSkarnPlayerMgrLocal::qenSkarnPlayerMgrLocal() {
  for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
    m_players[i].m_nPlayerNum = i;
  }
}

qenSkarnPlayer* qenSkarnPlayerMgrLocal::GetPlayer(uint32_t id) {
  QEN_ASSERT(id < qenSkarnGame::MAX_PLAYERS);
  return &m_players[id < qenSkarnGame::MAX_PLAYERS ? id : 0];
}

qenSkarnPlayerMgrLocal* PlayerMgr() {
  static qenSkarnPlayerMgrLocal s_manager;
  return &s_manager;
}
