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
#include "game/player/ClientTicIntake.h"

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
// whole (a death, a spawn, a client that stops sending tics). Which tics
// are held, and when each plays, is the intake's; the slots keep what each says. The
// body's role says whether the client places it: while the record names it and its newest
// place has seen every move the host made of it.
struct clientTicStream_s {
  static constexpr uint32_t WINDOW = qenSkarnClientTicIntake::WINDOW;
  // What a tic held says, with where the client had its body at it when a block said so.
  struct slot_s {
    inputTic_s tic;
    std::optional<bodyPlace_s> place;
  };
  slot_s slots[WINDOW];  // tic n in slot n % WINDOW
  int16_t body = -1;             // the net id of the body the tics play on; -1: begin afresh
  uint32_t placedTic = 0;        // the tic whose place last moved the body
  bool placedAny = false;        // placedTic holds one
  qenSkarnClientTicIntake intake;
  // The body the client's places move, from the first block of the stream that brought a
  // place, and the count of the host's moves of it the client's newest place had seen.
  const qenSkarnObject* placed = nullptr;
  uint16_t placeMoves = 0;

  // Begun afresh, in place (the record is large).
  void Reset() {
    body = -1;
    placedTic = 0;
    placedAny = false;
    intake.Reset();
    placed = nullptr;
    placeMoves = 0;
  }
  slot_s& Slot(uint32_t number) { return slots[number % WINDOW]; }
  const slot_s& Slot(uint32_t number) const { return slots[number % WINDOW]; }
};
