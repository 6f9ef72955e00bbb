#pragma once
// The player manager's tables that the save's player block (game/flow/SavePlayers.h)
// writes and restores, and the save version from which the block is flat.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnPlayer;

struct playerMgrTables_t {
  qenSkarnPlayer* players;         // 8 records
  qenSkarnPlayer** localPlayers;   // per local user
  uint8_t* clientPlayerID;         // per local user
  uint8_t* assignedPlayerID;       // per local user
  bool* localUserActive;           // per local user
  int* numLocalPlayers;
};

inline constexpr uint32_t SAVE_VERSION_FLAT_PLAYERS = 0x010907;
