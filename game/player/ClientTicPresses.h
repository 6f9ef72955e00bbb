#pragma once
// Which of a client's presses act on the host, and in which step of its weapon. A client
// counts its presses of the held actions a tic acts on (a press: a tic that has the
// action after one that had not) and each input message says the counts through its
// newest tic, so the count through every tic the message repeats follows from its buttons.
// A press is known by its number in that count, and acts once, in the first step that
// brings it:
// - a tic that plays in turn with the action down acts its press, and the press's later
//   tics keep the action held, as the client held it;
// - a tic that comes late (its place was bridged or passed over) acts its press only if no
//   step has; otherwise the action is up in its step, so a click whose later tics played
//   first does not act again when its first comes;
// - a press whose tics never came (a host stall whose socket dropped them, two of a slow
//   client's messages lost) shows in the counts of the tic after them. It waits, and acts
//   in a step of its own before that tic, with the weapon and the body as the host has
//   them, once the action can act (the gun at rest, the body on the ground), as far as
//   the missed tics and the host's time give steps; a press that finds none acts with a
//   later tic whose action is up. The presses of a cut link stay dropped: their tics can
//   still come late, and act then.
// Arithmetic on counts and buttons alone: the player record plays the steps
// (PlayerTics.cpp).
//
// Threading: game thread only.

#include <cstdint>

#include "game/core/InputCommand.h"

class qenSkarnClientTicPresses {
 public:
  static constexpr uint32_t ACTIONS = INPUT_HELD_PRESS_COUNT;
  // The actions whose waiting presses get steps: a tic acts on the weapon's and the jump
  // (a crouch is the body's, which the client places).
  static constexpr uint32_t ACTING =
      (1u << INPUT_ACTION_ATTACK) | (1u << INPUT_ACTION_ALTATTACK) | (1u << INPUT_ACTION_JUMP);
  // Host tics with no new tic of the client before its tics come again: a cut, not a
  // stall or a lost message.
  static constexpr int32_t CUT_SILENCE = 30;
  // Steps a waiting press waits for its action to be able to act; then it acts anyway.
  static constexpr int32_t WAIT_MOST = 120;

  // The client's count of each action's presses through a tic.
  struct counts_s {
    uint8_t held[ACTIONS] = {};
  };
  // The counts through the tic before one with `buttons`, whose buttons were `before`.
  static counts_s Before(const counts_s& through, uint32_t buttons, uint32_t before);

  // Nothing known: the next tic's counts are where the stream's presses begin.
  void Reset();
  // A tic's step: its buttons and counts, whether it comes late, and the tics before it
  // that no step brought (`missed`; `dropped`: their presses stay dropped, as a cut's).
  // Returns the buttons the step plays with.
  uint32_t Take(uint32_t buttons, const counts_s& counts, bool late, uint32_t missed, bool dropped);
  // Whether a press of one of these actions waits, and whether the tics the waiting
  // presses missed leave a step of their own.
  bool Waits(uint32_t buttons = ACTING) const;
  bool OwesStep() const { return m_owed > 0; }
  // The waiting presses that act in the next step, whose own buttons are `buttons` (0 for
  // a step of their own, which uses one of the missed tics): each action's oldest, when
  // the action is up in both that step and the last, and `ready` has it. Returns their
  // bits; the step played, Played() follows with what it showed.
  uint32_t Waiting(uint32_t buttons, uint32_t ready, bool ownStep);
  void Played(uint32_t buttons);

 private:
  struct action_s {
    bool known = false;
    uint8_t newest = 0;   // the highest press number a step brought
    uint64_t acted[4] = {};    // press numbers (mod 256) that acted
    uint64_t waiting[4] = {};  // press numbers that wait for a step
    bool down = false;    // down in the last step
    int32_t waited = 0;   // steps the oldest waiting press could not act
  };
  static bool Bit(const uint64_t (&set)[4], uint8_t n) { return (set[n >> 6] >> (n & 63)) & 1u; }
  static void SetBit(uint64_t (&set)[4], uint8_t n, bool on);
  action_s m_actions[ACTIONS];
  int64_t m_owed = 0;  // missed tics left for the waiting presses' own steps
};
