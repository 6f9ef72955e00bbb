#pragma once
// The world frame's decoder: reads a frame (its layout in game/flow/Snapshot.h) into a
// record of what it says and checks every value a peer gives against what the map can hold
// (places finite and within the map, plane heights and wall points within the map's bound,
// counts within the level's), so that the frame is applied whole or not at all. The
// client's session asks it before a frame is taken (qenNetSkarnInterface::AcceptsFrame),
// and the reader of the session's and a demo's frames asks it again before applying, since
// the level may have changed in between.
//
// A frame of the current form leads its players', mode's and script's blocks with their
// lengths, and names its level by the map's CRC and the level's load: the decoder reads it
// whole without running any reader. Form 3 (an older demo) is read the same way but names
// no load. In a frame of an earlier form those blocks have lengths only their readers
// know: the decoder reads its head, the players', mode's and script's readers then read
// their blocks from the frame, and the decoder reads the rest from where they stopped;
// such a frame names no level, and counts unlike the level's mean another level.
//
// Threading: game thread only.

#include <cstdint>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "game/core/GameSettings.h"
#include "game/world/Object.h"

namespace qenSkarnGame {

// The game mode's block is read through a command-sized buffer; no mode writes more.
inline constexpr uint64_t MODE_BLOCK_CAPACITY = qenNetBuffer::MESSAGE_CAPACITY;
// The first form whose blocks are led by their lengths and that names its map.
inline constexpr int FIRST_LENGTH_LED_FORM = 3;
// The first form whose player blocks say through which of a client's tics the host has
// its presses.
inline constexpr int FIRST_HEARD_FORM = 5;

// Bytes of the frame: where a block starts and its length.
struct frameSpan_s {
  uint64_t at = 0;
  uint64_t size = 0;
};

struct frameWall_s {
  int32_t x = 0, y = 0;
  uint16_t cstat = 0;
  int8_t shade = 0;
};

struct frameSector_s {
  int32_t floorZ = 0, ceilingZ = 0;
  int8_t floorShade = 0, ceilingShade = 0;
};

struct frameSlot_s {
  uint8_t kind = 0;  // 0: an empty slot
  uint16_t type = 0;
  qenSkarnObject::snapshotEntry_s entry;
};

enum class frameVerdict_e {
  TAKEN,        // every value fits: apply it
  OTHER_LEVEL,  // a frame of a level other than this one: nothing of it is used
  OTHER_LOAD,   // of this map, but of another load of it (before it started again): likewise
  REFUSED,      // a value beyond what the map can hold: nothing of it is used
  DAMAGED,      // cut short, bytes left over or a length beyond the frame
};

struct worldFrame_s {
  int form = 0;  // 1 to qenNetwork::WORLD_FRAME_FORM
  // The host's kill tallies; negative: the frame carries none.
  int32_t kills = -1, totalKills = -1;
  // Form 3 on names its level by the map's CRC, the current form its load too.
  bool levelNamed = false, loadNamed = false;
  uint32_t mapCRC = 0, load = 0;
  // The length-led blocks (form 3 on).
  frameSpan_s players[MAX_PLAYERS];
  frameSpan_s mode, script;
  std::vector<frameWall_s> walls;
  std::vector<frameSector_s> sectors;
  std::vector<frameSlot_s> slots;
  frameVerdict_e verdict = frameVerdict_e::TAKEN;
  // What was refused, or which level the frame belongs to (developer text).
  char reason[160] = {};
  // A damaged frame: whether a read ran past its end (else bytes were left over).
  bool cut = false;
};

// The form and head, and for a length-led form the blocks. For an earlier form the frame's
// position is left where its players' blocks start.
frameVerdict_e DecodeFrameHead(qenBitDeltaBuffer& frame, worldFrame_s& out);
// The walls, sectors and object slots from the frame's position to its end, checked against
// the level the frame belongs to (the map this machine has loaded and, where the frame
// names it, the load of it this machine's frames come from (g_levelLoad); a frame that
// names no map must have the level's counts).
frameVerdict_e DecodeFrameLevel(qenBitDeltaBuffer& frame, worldFrame_s& out);
// A whole frame from its read position: the head and, for a length-led form, the rest.
frameVerdict_e DecodeFrame(qenBitDeltaBuffer& frame, worldFrame_s& out);

}  // namespace qenSkarnGame
