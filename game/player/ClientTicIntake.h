#pragma once
// How the host takes in a client's tics: which of them it holds, when each plays, when a
// missing one is bridged or passed over, and what a stall of the host owes. Arithmetic on
// tic numbers and the host's time alone, no game state: the player record keeps what each
// tic says and plays what this unit tells it (PlayerTics.cpp).
//
// A client runs a tic each tic of its time and sends a datagram a tic repeating its last
// eight, but the link brings them unevenly: bunched (a client drawing 15 frames a second
// sends four at once), late, lost (a lost one's tics come with the next), cut for seconds.
// So the host plays tic n at its own time n + S, S being the schedule's offset: how late
// tics come, and how much more the link and the client's frames need, learned from when the
// newest tic held moves on. Each host tic records, when new tics came, how far the newest
// was behind the host's time at that moment (its lateness) and how far the newest before
// them was just before they came (the most a play position could be behind then). Over a
// window, the least lateness and the most of the latter less it give the offset the link
// needs. The schedule grows when a due tic is missing with nothing later held (the body
// stands: the next tic plays one tic later), works a spare tic off at most one a while
// apart, and jumps down when it holds far more than needed (after a cut).
//
// Each host tic plays the tics due by the schedule, in order, one while the schedule holds:
// - a held tic plays;
// - a missing tic due this host tic, with a later one held, is bridged (the body goes its
//   share of the way to the next place) and waits: should it come after all, its buttons
//   play then (late), once;
// - a missing tic overdue (a stall's or a cut's catch-up) is passed over, and waits the same;
// - a missing tic with nothing later held stands.
// The tics a stall of the host piled up are overdue when it goes on and play at once. A
// budget of the host's time bounds what plays: no client plays more tics than the host's
// time that passed plus a bounded catch-up, however many it claims.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnClientTicIntake {
 public:
  static constexpr uint32_t WINDOW = 2048;      // tics held by number: longer than a session's silence
  static constexpr int32_t TIME_WINDOW = 120;   // host tics the lateness is judged over: two seconds
  static constexpr int32_t SPREAD_MEMORY = 600;  // arrivals the unevenness is kept over: ten seconds or more
  static constexpr int32_t HOLD_MOST = 8;       // the most the link and the client's frames hold back: what a datagram repeats
  static constexpr int32_t CUT = HOLD_MOST;     // host tics with nothing new: a cut, not unevenness
  static constexpr int32_t DRAIN_TIME = 30;     // host tics between two spare tics worked off
  static constexpr int32_t CATCH_UP = 256;      // tics that may play beyond the host's time
  static constexpr int32_t JUDGE_TIME = 30;     // host tics before a tic no message repeats is judged gone

  enum class play_e : uint8_t {
    PLAY,    // a held tic in its turn
    BRIDGE,  // a missing tic whose place goes between its neighbours; its buttons wait
    LATE,    // a bridged or passed-over tic that came after all: its buttons only
  };
  struct step_s {
    uint32_t number = 0;
    play_e how = play_e::PLAY;
  };

  // Nothing held, nothing learned (in place: the unit is large).
  void Reset();
  // Tics begin after `last`: nothing up to it plays.
  void Begin(uint32_t last);
  // Whether a message's tic `number` is taken: a new one after the last played, or one
  // bridged or passed over that waits for its buttons.
  bool Wants(uint32_t number) const;
  // A message with the tics first..first+count-1 came, read at the host's time `arrived`
  // (the time of the host tic that first can play them). Returns how many held tics a leap
  // beyond the window passed over.
  uint32_t Came(uint32_t first, uint32_t count, int64_t arrived);
  // Passes over every tic up to `number` (the tics of a block that names no live body).
  void PassTo(uint32_t number);
  // The host tic at the host's time `now` (its own tics and those its stall dropped): how
  // many tics it plays, in order, as Steps() then holds them.
  uint32_t Due(int64_t now);
  const step_s* Steps() const { return m_steps; }

  // Whether tic `number` is held and not yet played.
  bool Holds(uint32_t number) const;
  uint32_t Last() const { return static_cast<uint32_t>(m_last); }
  uint32_t Newest() const { return static_cast<uint32_t>(m_newest); }
  // The schedule's offset (host tics: tic n plays at n + offset, n on the unit's line), and
  // what the arrivals say it needs (false: nothing came in the window).
  int64_t Offset() const { return m_offset; }
  bool Needed(int64_t& offset) const;
  // Tics held beyond the last played.
  int64_t Held() const { return m_newest - m_last; }
  // Tics bridged or passed over that can no longer come (older than every tic a newer
  // message repeats), since the last call.
  uint32_t TakeNeverCame();

 private:
  enum class slot_e : uint8_t { EMPTY, HELD, WAITS, CAME };
  struct slot_s {
    uint32_t number = 0;
    slot_e state = slot_e::EMPTY;
  };
  // One host tic's arrivals: the least lateness of its newest tic (host time less tic
  // number), and how much further the newest before was behind just before, against the
  // least lateness of the window then: what a play position needed beyond the lateness.
  // The lateness is judged over the host's time; the unevenness over the arrivals, so that
  // a silence (a cut) forgets nothing of how the link brings tics.
  struct arrival_s {
    int64_t time = INT64_MIN;
    int64_t late = 0;
  };
  // The least lateness over the window (false: no arrival in it).
  bool LeastLate(int64_t& late) const;

  slot_s& Slot(int64_t number) { return m_slots[static_cast<uint32_t>(number) % WINDOW]; }
  const slot_s& Slot(int64_t number) const { return m_slots[static_cast<uint32_t>(number) % WINDOW]; }
  // A tic's number on the unit's own line (64 bits, never wrapping), by its wrapped
  // difference from the last played.
  int64_t Line(uint32_t number) const;
  bool HoldsAt(int64_t number) const;
  // Whether a tic after `number` is held, and the first that is.
  bool LaterHeld(int64_t number, int64_t& held) const;

  bool m_bHeard = false;      // a message came: m_newest holds its newest tic
  bool m_bScheduled = false;  // m_offset is set
  bool m_bBegun = false;      // a host tic was seen: m_now holds its time
  int64_t m_last = 0;         // the last tic played, bridged or passed over (on the line)
  int64_t m_newest = 0;       // the newest tic that came (on the line)
  int64_t m_now = 0;          // the time of the last host tic
  int64_t m_newestAt = 0;     // the host time the newest tic came
  int64_t m_offset = 0;       // tic n plays at host time n + m_offset (n on the line)
  int64_t m_budget = CATCH_UP;
  int32_t m_sinceDrain = 0;
  uint32_t m_neverCame = 0;
  uint32_t m_came = 0;        // bridged or passed-over tics that came after all
  int64_t m_judged = 0;       // tics up to it judged whether they can still come
  int64_t m_judgeBelow = 0;   // tics before it to judge, at the host time m_judgeAfter
  int64_t m_judgeAfter = 0;
  slot_s m_slots[WINDOW] = {};
  step_s m_steps[WINDOW] = {};
  arrival_s m_arrivals[TIME_WINDOW] = {};
  int64_t m_spreads[SPREAD_MEMORY] = {};
  uint32_t m_spreadsKept = 0;  // arrivals recorded; the latest in m_spreads[(m_spreadsKept - 1) % SPREAD_MEMORY]
};
