#pragma once
// Which buttons each step of a client's tics plays on the host. A client counts its
// presses of the held actions (a press: a tic that has the action after one that had not)
// and each tic says the counts through it (the intake keeps them with what the tic said),
// so a press is known by its number in that count. A press acts once, in the first step
// that brings it:
// - a tic that plays with the action down acts its press; the press's later tics keep
//   the action held while the steps before them held it, and show it up once a step let it
//   go (the press acted elsewhere: a bridged tic's buttons coming late, a step of its own);
// - a tic that comes late (bridged or passed over, then come after all) acts its press only
//   if no step has;
// - a press whose tics no step brought (a host stall whose socket dropped them, two of a
//   slow client's messages lost) shows in the counts of a later tic. It acts before that
//   tic, oldest first, in steps of its own out of the host's time: the weapon stepped with
//   the action up until it is at rest, then the press, so each takes as many steps as its
//   weapon needs; as many steps as the missed tics give, and more while the tic's own press
//   of the weapon would otherwise act first or find the gun busy. A press that finds no step
//   acts with a later tic whose action is up. The presses of a cut link stay dropped: their
//   tics can still come late, and act then.
// - a jump acts only where the client's own body could jump at that tic, judged first by
//   what the host has: at the place the tic began at, when the client sent it (its place
//   after the tic before), where the host's body stood there; elsewhere (a tic bridged,
//   late or between two places, a press's own step) where the tic, or a record of its
//   press, says the client's body stood; with neither, where the client's last place at or
//   before the tic's beginning stood and no jump has acted since, the body being in the air
//   from a jump until a place says it stands. The client's word may refuse a jump anywhere
//   but grants none against a place the host has. A jump press whose tic never came is
//   judged at once, and again at its own tic as it acts with a later one (waiting, or held
//   on into it): one the client's body could not make never acts; of one span of such
//   tics, by their records the last the body made standing acts where its landing is still
//   to come, and without records the first alone may act (no place of theirs says the body
//   stood again after it). A waiting jump press never acts after a newer one acted.
// - the presses of tics made for no live body of the player (and of a cut after them)
//   stay dropped: ranges to drop that no step has passed yet join.
// Arithmetic on counts, buttons and the jump's record, reading the places the client sent
// from what the intake keeps of each tic: the player plays the steps it gives
// (PlayerTics.cpp).
//
// Threading: game thread only.

#include <cstdint>

#include "game/core/InputCommand.h"
#include "game/player/clientTics/ClientTicIntake.h"

class qenSkarnClientTicPresses {
 public:
  using counts_s = qenSkarnClientTicIntake::counts_s;
  static constexpr uint32_t ACTIONS = INPUT_HELD_PRESS_COUNT;
  static constexpr uint32_t WEAPON = (1u << INPUT_ACTION_ATTACK) | (1u << INPUT_ACTION_ALTATTACK);
  static constexpr uint32_t JUMP = 1u << INPUT_ACTION_JUMP;
  // The jump's number among the counted held actions.
  static constexpr uint32_t JUMP_ACTION = 2;
  static_assert(InputHeldPressBit(JUMP_ACTION) == JUMP);
  // The actions whose presses get steps of their own: the weapon's and the jump (a crouch
  // is the body's, which the client places).
  static constexpr uint32_t ACTING = WEAPON | JUMP;
  // Host tics the host listened between datagrams bringing new tics of the client: a cut,
  // not a stall or a lost message.
  static constexpr int32_t CUT_SILENCE = 30;
  // Steps a waiting press of the weapon waits for the gun to come to rest; then it acts
  // anyway.
  static constexpr int32_t WAIT_MOST = 120;
  // How far back a place the client sent still says whether the body stood where a tic
  // began: as far as a slow client's frame (7 a second send a place each 9 tics).
  static constexpr uint32_t GROUND_BACK = 9;
  // Tics a jump that acted keeps the body in the air, no place since saying it came down.
  static constexpr uint32_t AIR_KEPT = 16;

  // What the presses ask of the player whose steps they are.
  class player_i {
   public:
    virtual ~player_i() = default;
    // The gun is at rest for a press (no change of weapon pending).
    virtual bool WeaponReady() const = 0;
    // The body stands where a jump can act (and no jump is held).
    virtual bool JumpReady() const = 0;
    // One step of the host's time, if the player's budget has one.
    virtual bool TakeStep() = 0;
    // A step between the client's tics: the weapon and the jump with `buttons`, the jump
    // acting only where `canJump`, aimed from `facing` (null: the body's). Returns whether a
    // jump acted.
    virtual bool PlayBetween(uint32_t buttons, bool canJump, const inputTic_s* facing) = 0;
  };

  // Nothing known: the next tic's counts are where the stream's presses begin.
  void Reset();
  // The presses of the tics after `after` and before `before` stay dropped (a cut's, or
  // those of blocks made for no live body).
  void Drop(uint32_t after, uint32_t before);
  // Those of the tics after the last a step played, up to `number`, stay dropped.
  void DropUpTo(uint32_t number) { Drop(m_stepped, number + 1); }
  // A press whose tic the host may not have, as the client recorded it: acting in a step of
  // its own, it aims from its tic's facing, and a jump acts by its tic's footing; those are
  // kept with the tic in `tics`. A record a peer sent of no counted action, or with a facing
  // that is no number, is passed over.
  // Returns whether the record is new (not the same press's again).
  bool Record(const inputPressRecord_s& record, qenSkarnClientTicIntake& tics);

  // A step of tic `number` with what it said (`late`: it was bridged or passed over and
  // came after all), `tics` holding what the tics before it left. First plays, through
  // `player`, the steps of their own that presses whose tics no step brought need; returns
  // the buttons the tic plays with.
  uint32_t Step(uint32_t number, bool late, const qenSkarnClientTicIntake& tics,
                const qenSkarnClientTicIntake::said_s& said, player_i& player);
  // Whether the jump of the step of tic `number` can act, `onGround` saying whether the body
  // stands on the host (`late`: the tic plays out of turn), `began` what the tic said it
  // began with: by JumpCouldAt at that tic, or, for a press of a missed tic that the last
  // Step acts with it (waiting, or held on into it), at the press's own tic by its record.
  bool JumpCould(uint32_t number, const qenSkarnClientTicIntake& tics, const inputTic_s& began, bool late,
                 bool onGround) const;
  // The step of tic `number` played: whether its jump acted.
  void Played(uint32_t number, bool jumped);
  // The facing the last Step's waiting press acting with its tic aimed with, when that press
  // came with a record (null: the tic's own).
  const inputTic_s* Aimed() const { return m_aimed; }

 private:
  struct action_s {
    bool known = false;
    uint8_t newest = 0;        // the highest press number a step brought
    uint64_t acted[4] = {};    // press numbers (mod 256) that acted
    uint64_t waiting[4] = {};  // press numbers that wait for a step
    bool down = false;         // down in the last step
    bool turnDown = false;     // down in the last step in turn (not a late tic's out of it)
    int32_t waited = 0;        // steps the oldest waiting press could not act
  };
  // A press's record, kept by its number: its tic (the facing and footing that tic began
  // with are the intake's).
  struct record_s {
    bool known = false;
    uint32_t tic = 0;
  };
  static bool Bit(const uint64_t (&set)[4], uint8_t n) { return (set[n >> 6] >> (n & 63)) & 1u; }
  // The record of press `n` of action `k` (null: none came).
  const record_s* RecordOf(uint32_t k, uint8_t n) const {
    return m_records[k][n].known ? &m_records[k][n] : nullptr;
  }
  // Whether the presses of tic `tic` stay dropped.
  bool DroppedTic(uint32_t tic) const;
  // A jump of a newer tic than `number` acted.
  bool NewerJumpActed(uint32_t number) const;
  static void SetBit(uint64_t (&set)[4], uint8_t n, bool on);

  // The one rule of a jump pressed in tic `number`. Never after a jump of a newer tic, nor
  // where the client's word (`began`: the tic's, or a record's; null: none) says its body
  // was in the air. At the place the tic began at, when the client sent it: in turn by the
  // host's body there (`onGround`), `away` (late, or a press of its own) by the footing the
  // host found there. Without that place, by the client's word; without either, by the
  // client's last place at or before the tic's beginning, unless a jump acted since.
  bool JumpCouldAt(uint32_t number, const qenSkarnClientTicIntake& tics, const inputTic_s* began, bool away,
                   bool onGround) const;
  // The actions with a press waiting, among `actions`.
  uint32_t Waiting(uint32_t actions = ACTING) const;
  // The oldest waiting press of each action that can act in a step whose own buttons are
  // `buttons`: up in that step and the last, and ready (or waited long enough). Marks them
  // acted; returns their bits (`jumped`: the acting jump's record, null for none).
  uint32_t ActWaiting(uint32_t buttons, uint32_t ready, const record_s** aimed,
                      const record_s** jumped = nullptr);
  // The rules of a step, in its order:
  // A press acts once, in the first step that brings it: the presses new in a tic's
  // counts, its own (returned: they act in it) and those of the missed tics before it,
  // which wait (none where dropped; of the jump's, the first the body could make). A jump
  // press of a missed tic held on into this one acts in it only as their records judge it.
  uint32_t TakePresses(const qenSkarnClientTicIntake& tics, const qenSkarnClientTicIntake::said_s& said,
                       uint32_t number, uint32_t missed, bool dropped, bool jumpCould);
  // Of the jump presses `from` to `to` of missed tics, the one that may act by their
  // records: the last jump the client's body made standing, where the host's places do not
  // refuse it (JumpCouldAt at its tic), whose landing is still to come in the places the
  // host gets (the tic after them, `after`, did not begin standing), so it is heard with its
  // landing or not at all. False: no record answers, the places judge.
  bool RecordedJumps(const qenSkarnClientTicIntake& tics, uint8_t from, uint8_t to, const inputTic_s& after,
                     uint8_t& acts) const;
  // The presses of missed tics act before tic `number`, oldest first, in steps of their
  // own out of the host's time, the gun brought to rest before each and after.
  void PlayMissedSteps(const qenSkarnClientTicIntake& tics, uint32_t number, uint32_t fresh,
                       player_i& player);
  // The tic's own press of the weapon that would act before an older one, or meet the gun
  // a press of a step of its own left busy, waits behind them rather than act out of
  // order or be lost: the tic's buttons without it.
  uint32_t WaitBehind(const qenSkarnClientTicIntake::said_s& said, uint32_t& fresh, bool late,
                      const player_i& player);
  // Whether a press of `actions` newer than a tic's (`counts`: its own counts) has acted.
  bool NewerActed(const uint8_t* counts, uint32_t actions) const;
  // A press that acted in another step shows held only while the step before held it; a
  // late tic out of turn (`late`: older than the last tic a step played) lets go of nothing
  // the steps in turn hold, and holds no press made after it (`counts`: its own counts of
  // presses).
  uint32_t ShowHeld(uint32_t said, uint32_t fresh, bool late, const uint8_t* counts) const;
  // What still waits acts with a tic in turn where it can: the presses that acted.
  uint32_t ActWithTic(const qenSkarnClientTicIntake& tics, uint32_t buttons, const player_i& player);
  // The buttons shown in a step: each action down or up in it (`inTurn`: not a late tic's
  // out of turn).
  void Shown(uint32_t buttons, bool inTurn = true);

  action_s m_actions[ACTIONS];
  int64_t m_owed = 0;        // missed tics left for the waiting presses' own steps
  bool m_bGunOwed = false;   // a press that waited, or came late, left the gun busy
  int64_t m_gunBehind = 0;   // missed tics the busy gun has not stepped through
  bool m_bStepped = false;   // m_stepped holds the newest tic a step played
  uint32_t m_stepped = 0;
  bool m_bDrop = false;      // the tics after m_dropAfter and before m_dropBefore are dropped
  uint32_t m_dropAfter = 0;
  uint32_t m_dropBefore = 0;
  bool m_bJumped = false;    // a jump acted, in tic m_jumpTic (or a step just before it)
  uint32_t m_jumpTic = 0;
  record_s m_records[ACTIONS][256];
  const inputTic_s* m_aimed = nullptr;
  bool m_bJumpFrom = false;  // the last Step's tic acts the recorded jump press of missed tic m_jumpFrom
  uint32_t m_jumpFrom = 0;
};
