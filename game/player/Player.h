#pragma once
// The eight player records and the player manager, as far as the level uses them: a
// record's number and the object of its body. The players subsystem completes both.
//
// Threading: game thread only.

#include <cstdint>

#include "game/flow/Game.h"

class qenSkarnObject;

class qenSkarnPlayer {
 public:
  int32_t m_nPlayerNum = 0;               // 0 to 7
  qenSkarnObject* m_pObject = nullptr;    // the body, set by the player body spawn
};

class qenSkarnPlayerMgrLocal {
 public:
  qenSkarnPlayerMgrLocal();
  // Record id (below qenSkarnGame::MAX_PLAYERS, checked; out of range gives record 0).
  qenSkarnPlayer* GetPlayer(uint32_t id);

 private:
  qenSkarnPlayer m_players[qenSkarnGame::MAX_PLAYERS];
};

qenSkarnPlayerMgrLocal* PlayerMgr();
