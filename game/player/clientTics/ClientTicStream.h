#pragma once
// A client's tics on its host, kept by the client's player record (PlayerTics.cpp): the
// intake of its tics and the body their places move. The world knows nothing of them; it
// reads only the role they give the body (bodyRole_e).
//
// Threading: game thread only.

#include <cstdint>

#include "game/player/clientTics/ClientTicIntake.h"
#include "game/player/clientTics/ClientTicPresses.h"

class qenSkarnObject;

// A client's tics on its host (the player's TakeClientTics and PlayClientTics) with the
// body their places move: one record, begun afresh by a block naming a new body and dropped
// whole (a death, a spawn, a client that stops sending tics). What each tic said, which
// are held, when each plays and what each left, is the intake's. The body's role says
// whether the client places it: while the record names it and its newest place has seen
// every move the host made of it.
struct clientTicStream_s {
  static constexpr uint32_t WINDOW = qenSkarnClientTicIntake::WINDOW;
  int16_t body = -1;             // the net id of the body the tics play on; -1: begin afresh
  uint32_t placedTic = 0;        // the tic whose place last moved the body
  bool placedAny = false;        // placedTic holds one
  uint32_t sentTic = 0;          // the last of them whose place the client sent (not one between)
  bool sentAny = false;          // sentTic holds one
  qenSkarnClientTicIntake intake;
  // Which buttons each step plays: the presses that act, and the jump's judging.
  qenSkarnClientTicPresses presses;
  // When a message last brought a new tic (`heard`): the host's time it came by
  // (qenSkarnHostClock); a cut's presses stay dropped.
  bool heard = false;
  int64_t heardAt = 0;
  // The body the client's places move, from the first block of the stream that brought a
  // place, and the count of the host's moves of it the client's newest place had seen.
  const qenSkarnObject* placed = nullptr;
  uint16_t placeMoves = 0;

  // What the tic whose place the body is at left there (its fall), and what the last tic
  // whose place the client sent left (null: none known).
  const qenSkarnClientTicIntake::left_s* AtPlace() const {
    return placedAny ? intake.Left(placedTic) : nullptr;
  }
  const qenSkarnClientTicIntake::left_s* LastSent() const { return sentAny ? intake.Left(sentTic) : nullptr; }

  // Begun afresh, in place (the record is large).
  void Reset() {
    body = -1;
    placedTic = 0;
    placedAny = false;
    sentTic = 0;
    sentAny = false;
    intake.Reset();
    presses.Reset();
    heard = false;
    heardAt = 0;
    placed = nullptr;
    placeMoves = 0;
  }
};
