#pragma once
// The save's player block (SavePlayers.cpp). Current layout: one block holding, for players
// 0..7, the player's record (its body, its automap's record, its tail with the HUD
// widgets' records of an active local player), then the lowest local user playing it (-1
// none), local user n's client and assigned player ids and active flag, and the local
// player count. Saves before 1.9.7 nest every value in a block of their own. A damaged
// block is reported ("qenSkarnPlayerMgrLocal::ReadArchive: damaged <what>"), the level is
// cleared and false returned.
//
// Threading: game thread only.

class qenArchive;
class qenBufferStream;
class qenSkarnPlayer;

void WritePlayerBlock(qenArchive& archive);
bool ReadPlayerBlock(qenArchive& archive);

// One player's record in the block: the record's body, its automap's record, the record's
// tail and, while the player SavesHudWidgets, its back and front user objects (read into
// the local user's widget set, built anew). False, reported ("qenSkarnPlayer::<method>: damaged <what>"), when damaged.
void WritePlayerRecord(qenSkarnPlayer& player, qenBufferStream& out);
bool ReadPlayerRecord(qenSkarnPlayer& player, qenBufferStream& stream);
// The older layout, from the archive's next blocks.
bool ReadPlayerRecordLegacy(qenSkarnPlayer& player, qenArchive& archive);
