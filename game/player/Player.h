#pragma once
// The eight player records and the player manager, as far as the level uses them: a
// record's number and the object of its body. The players subsystem completes both.
//
// Threading: game thread only.

#include <cstdint>

#include "game/flow/Game.h"

class qenSkarnObject;

// Bits of the player flags that the world simulation reads and writes.
enum EnumPlayerFlags : uint32_t {
  PF_NOCLIP = 0x1,
  PF_FLY = 0x2,
  PF_JUMPHELD = 0x10,
  PF_FALLSCREAM = 0x200,
};

class qenSkarnPlayer {
 public:
  int32_t m_nPlayerNum = 0;               // 0 to 7
  qenSkarnObject* m_pObject = nullptr;    // the body, set by the player body spawn
  bool m_bActive = false;                 // in the game; a deleted body unlinks a player who left
  uint32_t m_flags = 0;                   // EnumPlayerFlags
  uint16_t m_wTeleportCount = 0;          // raised each time the level moves the body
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
