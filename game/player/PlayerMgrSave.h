#pragma once
// The player manager's save block (PlayerMgrSave.cpp), over the manager's own tables.
// Current layout: one block holding, for players 0..7, the player's record, then the
// lowest local user playing it (-1 none), local user n's client and assigned player ids
// and active flag, and the local player count. Saves before 1.9.7 nest every value in a
// block of their own. A damaged block is reported ("qenSkarnPlayerMgrLocal::ReadArchive:
// damaged <what>"), the level is cleared and false returned.
//
// Threading: game thread only.

#include <cstdint>

class qenArchive;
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

void WritePlayerMgrArchive(qenArchive& archive, const playerMgrTables_t& tables);
bool ReadPlayerMgrArchive(qenArchive& archive, const playerMgrTables_t& tables);
