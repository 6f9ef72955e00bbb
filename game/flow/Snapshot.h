#pragma once
// The world snapshot frame: one byte image per play tic of the eight players, the game
// mode, the script module's data, every wall's position, every sector's heights and every
// networked object. A host builds it at the end of its tic and hands it to the network
// layer; a client reads the host's frame at the end of its own tic and overwrites its
// world with it; a recording demo stores it and playback reads it back through the same
// reader (game/flow/Demo.h).
//
// Layout, big-endian (the carrier knows its length and tic):
//   int16 the frame's head, the negative of its form (engine/network/NetFrameForm.h; an
//     earlier form, still read from older demos, began with player 0's body id, never
//     below -1, and its player blocks had no action counts)
//   int32 kills, int32 total kills: the level's tallies on the host
//   8 player blocks (ids 0-7; an absent player is FF FF), each with the host's counts of
//     the player's actions
//   the game mode's block, the script's block ("void OnWriteSnapshot(qBitDelta@ msg)")
//   uint16 wall count, per wall int32 x, int32 y, uint16 cstat, int8 shade (11 bytes)
//   uint16 sector count, per sector int32 floor z, int32 ceiling z, int8 floor shade,
//     int8 ceiling shade (10 bytes)
//   uint16 slot count (the network object table's length), per slot exactly 44 bytes:
//     kind (bit 0 present, bit 1 xsprite, bit 2 its state), int16 sprite type and the
//     object's 41-byte entry, or 44 zero bytes
//
// A frame is outside input: the slot count is checked against the id limit and the bytes
// left before any slot is touched, and every section's count against the bytes left.
//
// The host's hand-off of a built frame and the client's complete frame of the tic reach the
// network session through qenNetwork::GameSession().
//
// Threading: game thread only.

#include <cstdint>

class qenBitDeltaBuffer;


namespace qenSkarnGame {

// The bytes of an object slot and of the sections' records.
inline constexpr uint64_t SNAPSHOT_SLOT_SIZE = 44;
inline constexpr uint64_t SNAPSHOT_WALL_SIZE = 11;
inline constexpr uint64_t SNAPSHOT_SECTOR_SIZE = 10;

// The last frame stored to or read from a demo; emptied at every level start.
extern qenBitDeltaBuffer g_prevFrame;

// Builds this tic's frame and passes it on, while recording or hosting and the game
// takes network traffic.
void WriteNetworkFrame();
// Reads and applies this tic's frame when one is due (client in a game, or playback).
void ReadNetworkFrame();

// The frame the last WriteNetworkFrame built (its build buffer).
qenBitDeltaBuffer& BuildFrame();
// Builds a frame into out (emptied first) without passing it on.
void BuildNetworkFrame(qenBitDeltaBuffer& out);
// Whether a frame, from its read position, puts every object it carries at a finite place
// within the map's bound (qenSkarnObject::OriginFitsTheMap). False, with one line on the
// console, refuses the frame whole: a client drops it before it becomes its frame or a
// baseline, and the reader applies nothing of it. The read position is kept.
bool FrameFitsTheMap(qenBitDeltaBuffer& frame);
// Reads and applies a frame from its read position. False when the frame failed its
// integrity check (reported on the console); everything read before the failure stays
// applied. A frame FrameFitsTheMap refuses is not read at all (true: the previous frame
// stands and the game goes on).
bool ApplyNetworkFrame(qenBitDeltaBuffer& frame);

// Every networked object loses its id and the table's storage is freed (a level stops).
void ClearNetworkObjects();
// A level starts: g_prevFrame emptied, and a frame that does not match the new level is
// reported again.
void ResetLevelFrames();

}  // namespace qenSkarnGame
