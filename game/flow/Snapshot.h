#pragma once
// The world snapshot frame: one byte image per play tic of the eight players, the game
// mode, the script module's data, every wall's position, every sector's heights and every
// networked object. A host builds it at the end of its tic and hands it to the network
// layer; a client reads the host's frame at the end of its own tic and overwrites its
// world with it; a recording demo stores it and playback reads it back through the same
// reader (game/flow/Demo.h).
//
// Layout, big-endian (the carrier knows its length and tic):
//   int16 the frame's head, the negative of its form (engine/network/NetFrameForm.h)
//   int32 kills, int32 total kills: the level's tallies on the host
//   uint32 the map's CRC: the level the frame belongs to
//   uint32 the level's load: which of the host's level changes began it (g_levelLoad)
//   8 player blocks (ids 0-7; an absent player's is FF FF), each with the host's counts of
//     the player's actions and, at its end, whether and through which of the client's tics
//     the host has every press of the player (uint8, uint32), then the game mode's block, then the script's block ("void
//     OnWriteSnapshot(qBitDelta@ msg)"), each of these ten led by its length (uint32)
//   uint16 wall count, per wall int32 x, int32 y, uint16 cstat, int8 shade (11 bytes)
//   uint16 sector count, per sector int32 floor z, int32 ceiling z, int8 floor shade,
//     int8 ceiling shade (10 bytes)
//   uint16 slot count (the network object table's length), per slot exactly 44 bytes:
//     kind (bit 0 present, bit 1 xsprite, bit 2 its state), int16 sprite type and the
//     object's 41-byte entry, or 44 zero bytes
// Older demos hold the earlier forms, still read: form 4 had no client's tic in its player
// blocks; form 3 had no load; form 2 had no map CRC
// and no lengths either; form 1 began with player 0's body id (never below -1), no
// tallies and no action counts.
//
// A frame is outside input: the decoder (game/flow/FrameDecoder.h) reads it whole and
// checks it before anything of it is applied.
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

// The last frame a demo's playback read, which the next frame record is XORed with; emptied
// at every level start. A recording keeps its own (game/flow/Demo.cpp).
extern qenBitDeltaBuffer g_prevFrame;

// Which load of the level the frames belong to. A host (or a recording) counts the level
// changes it announces, tells the count with each level message and writes it into every
// frame; a client keeps the count its host told it, and a playback the count its demo told
// (0 until told; a recording of the playback writes that one), and a frame of another load
// (one of the same map from before the level started again) is not used. The map's CRC
// alone cannot tell two loads of one map apart.
extern uint32_t g_levelLoad;

// Builds this tic's frame and passes it on, while recording or hosting and the game
// takes network traffic.
void WriteNetworkFrame();
// Reads and applies this tic's frame when one is due (client in a game, or playback).
void ReadNetworkFrame();

// The frame the last WriteNetworkFrame built (its build buffer).
qenBitDeltaBuffer& BuildFrame();
// Builds a frame into out (emptied first) without passing it on.
void BuildNetworkFrame(qenBitDeltaBuffer& out);
// Whether the client's session takes a frame from a host: false, with one line on the
// console, for a frame the decoder refuses or one not of the current form; such a frame is
// dropped before it becomes the client's frame or a baseline. A frame of another level or
// another load is taken here and judged when it is read. While the client's level has not
// loaded (at the title screen, during a level change) there is no level to judge a frame
// against: one of the current form is taken and judged when it is read, and one line per
// load says the frames wait for the level. The read position is kept.
bool AcceptsWorldFrame(qenBitDeltaBuffer& frame);
// Decodes a frame from its read position and applies it whole. False when the frame is
// damaged (reported on the console): cut short, bytes left over, or a block its reader did
// not read whole. A frame the decoder refuses (one line on the console), or one of another
// level or load, gives true and nothing of it is applied: the previous frame stands. An
// earlier form's players', mode's and script's blocks are read, and applied, before the
// rest of the frame can be decoded.
bool ApplyNetworkFrame(qenBitDeltaBuffer& frame);

// Every networked object loses its id and the table's storage is freed (a level stops).
void ClearNetworkObjects();
// A level starts: the demos' previous frames emptied (ResetDemoFrames), and a frame that
// does not match the new level, or that waits for the next one, is reported again; the
// input of this level's load begins (qenNetworkMessages::StartLevelInput).
void ResetLevelFrames();

}  // namespace qenSkarnGame
