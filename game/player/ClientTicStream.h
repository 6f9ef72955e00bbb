#pragma once
// A client's tics on its host, kept by the client's player record (PlayerTics.cpp): where
// the client had its body at a tic, and the window of tics not yet played. The world knows
// nothing of them; it reads only the role they give the body (bodyRole_e).
//
// Threading: game thread only.

#include <cstdint>
#include <optional>

#include "engine/math/Vector.h"
#include "game/core/InputCommand.h"
#include "game/player/ClientTicWait.h"

class qenSkarnObject;

// Where a client had its body when it sampled one of its tics, as its input block says:
// the body's origin, sector and facing, and the count of the host's own moves of the body
// the client had seen.
struct bodyPlace_s {
  qenVec3 origin;
  float yaw = 0.0f;
  float pitch = 0.0f;
  int16_t sector = -1;
  uint16_t forcedMoves = 0;
};

// A client's tics on its host (the player's TakeClientTics and PlayClientTics) with the
// body their places move: one record, begun afresh by a block naming a new body and dropped
// whole in one assignment (a death, a spawn, a client that stops sending tics). The body's
// role says whether the client places it: while the record names it and its newest place
// has seen every move the host made of it.
struct clientTicStream_s {
  static constexpr uint32_t WINDOW = 256;  // four seconds
  // A tic not yet played, with where the client had its body at it when a block said so.
  // An empty slot is a default one.
  struct slot_s {
    inputTic_s tic;
    std::optional<bodyPlace_s> place;
    bool waits = false;
  };
  slot_s slots[WINDOW];  // tic n in slot n % WINDOW
  int16_t body = -1;     // the net id of the body the tics play on; -1: begin afresh
  uint32_t last = 0;     // the last tic played or passed over
  uint32_t newest = 0;   // the newest tic of a block taken
  int32_t unplaced = 0;  // tics played since the body last went to a place, this one's included
  int32_t gapWait = 0;   // host tics the next tic has been missing with later ones waiting
  uint32_t gapRead = 0;  // the host's reads when the next tic was found missing
  qenSkarnClientTicWait wait;  // how many tics each host tic plays
  // The body the client's places move, from the first block of the stream that brought a
  // place, and the count of the host's moves of it the client's newest place had seen.
  const qenSkarnObject* placed = nullptr;
  uint16_t placeMoves = 0;
};
