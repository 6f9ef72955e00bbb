#pragma once
// How the host takes in a client's tics: what each says, which of them it holds, when each
// plays, when a missing one is bridged or passed over, and what the host's time lets play.
// Arithmetic on tic numbers and the host's time, and a store of what each tic said: the
// player record plays what this unit tells it (PlayerTics.cpp).
//
// A client runs a tic each tic of its time and sends a datagram a tic repeating its last
// eight, but the link brings them unevenly: bunched (a client drawing 15 frames a second
// sends four at once), late, lost (a lost one's tics come with the next), cut for seconds.
// So the host plays tic n at its own time n + S, S being the schedule's offset, as a jitter
// buffer does. Each datagram that brings newer tics is stamped with the host tic it reached
// the machine in (not when the host got round to reading it), and tells how late its
// oldest new tic came: the offset that tic needed. The schedule holds a high share of the
// needs of the last arrivals, and a tic more (gaps up to a slow client's frames are
// unevenness; a silence of half a second is a cut, and teaches nothing). It rises at once
// when a due tic is missing with nothing later held (the body stands, once), and works
// spare tics off one at a time: slowly when a few, a host tic each when more, and at once
// when many (a cut's silence, or a stall of the client's, grew the schedule); the last
// spare tic a late tic taught stays ten seconds, as the link's worst comes again. When the
// client's frame rate falls (its arrivals turn to frames of several tics, or of many) the
// schedule takes what the arrivals need at once, its margin with it, so the change costs
// its stands there, not one at each new worst over the seconds after.
//
// Each host tic plays the tics due by the schedule, in order, one while the schedule holds:
// - a held tic plays;
// - a missing tic due this host tic, with a later one held, is bridged (the body goes its
//   share of the way to the next place) and waits: should it come after all, its buttons
//   play then (late), once;
// - a missing tic overdue (a stall's or a cut's catch-up) is passed over, and waits the same;
// - a missing tic with nothing later held stands.
// The tics a stall of the host piled up are overdue when it goes on and play at once. The
// player's budget of the host's time bounds what plays (qenSkarnClientTicBudget).
//
// Threading: game thread only.

#include <cstdint>
#include <optional>

#include "engine/math/Vector.h"
#include "game/core/InputCommand.h"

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

// How many of a client's tics the host's time lets play: one a host tic, and a bounded
// catch-up beyond it, or all a stall of the host owes, kept while the messages of the
// stall's time still come. The player keeps it whatever the client's numbering does to its
// intake (a restart, a new body), so no numbering of tics plays faster than the host's
// clock.
class qenSkarnClientTicBudget {
 public:
  static constexpr int64_t CATCH_UP = 256;  // tics beyond the host's time: four seconds of a backlog
  // Host tics a stall's time beyond the catch-up is kept once the host reads its socket
  // again after it: the link brings what the client sent meanwhile (the presses whose tics
  // the socket dropped) within a second.
  static constexpr int64_t STALL_KEPT = 60;

  // The host read its socket at its time `at`.
  void Read(int64_t at);
  // The host tic at `now` (its own tics and those its stall dropped).
  void Advance(int64_t now);
  // One tic plays, if the budget has one.
  bool Take();
  int64_t Left() const { return m_left; }

 private:
  bool m_bBegun = false;
  int64_t m_now = 0;
  int64_t m_left = CATCH_UP;
  int64_t m_stall = 0;       // the last stall's time
  int64_t m_stallEnds = 0;   // the host time its time is kept to
  int64_t m_read = INT64_MIN;  // the host time of the last read of the socket
  uint32_t m_reads = 0;        // reads so far
  uint32_t m_stallReads = 0;   // reads by the last stall's first tic
};

class qenSkarnClientTicIntake {
 public:
  static constexpr uint32_t WINDOW = 2048;  // tics held by number: longer than a session's 20 s silence
  static constexpr int32_t CUT = 30;        // host tics with nothing new that make a cut: half a second
  static constexpr int32_t MEMORY = 90;     // host tics the link's needs are kept: a second and a half
  static constexpr int32_t MEMORY_LEAST = 8;  // arrivals kept however old: how the link was before a silence
  static constexpr int32_t KEPT = 256;      // arrivals kept at all: four a host tic over the memory
  static constexpr int32_t SHARE = 98;      // percent of the remembered needs the schedule covers
  static constexpr int32_t MARGIN = 1;      // a tic over them: an arrival a tic later than any remembered costs no stand
  static constexpr int32_t HOLD_MOST = 24;  // the most held beyond the lateness: a 5 fps client's frame and the link
  static constexpr int32_t SPARE_SLOW = 8;   // host tics between spare tics worked off, while a few
  static constexpr int32_t SPARE_FEW = 3;    // spare tics worked off slowly: what a link's unevenness comes and goes by
  static constexpr int32_t SPARE_MANY = 8;   // spare tics beyond it go at once: a stall's backlog, a cut's silence
  // Host tics the last spare tic a late tic taught is kept: the link's worst comes again.
  static constexpr int32_t SPARE_KEPT = 600;
  static constexpr int32_t STAND_LONG = 3;  // tics stood in a row that are a stall's, not the link's worst
  // New tics one host tic's arrivals bring that make a frame of several (twice as many: of
  // many), and such arrivals among the last BURSTS_OF that say the client's frames grew.
  static constexpr int32_t BURST = 3;
  static constexpr int32_t BURSTS_SEEN = 4;
  static constexpr int32_t BURSTS_OF = 8;
  static constexpr int32_t JUDGE_TIME = 30;  // host tics before a tic no message repeats is judged gone

  enum class play_e : uint8_t {
    PLAY,    // a held tic in its turn
    BRIDGE,  // a missing tic whose place goes between its neighbours; its buttons wait
    LATE,    // a bridged or passed-over tic that came after all: its buttons only
  };
  struct step_s {
    uint32_t number = 0;
    play_e how = play_e::PLAY;
  };
  // The client's count of each held action's presses through a tic (a press: a tic that has
  // the action after one that had not).
  struct counts_s {
    uint8_t held[INPUT_HELD_PRESS_COUNT] = {};
  };
  // What a tic said: its buttons and weapon, its press counts, and where the client had its
  // body at it when it was the newest of a block.
  struct said_s {
    inputTic_s tic;
    counts_s presses;
    std::optional<bodyPlace_s> place;
  };
  // What a tic left on the host as it played, when its place moved the body: whether the
  // client sent that place (not one between two), whether the body stood there, its height
  // and sector, and whether it fell freely there and at what speed. The jump's judging
  // reads where a tic began (what the tic before left), the fall the host follows between
  // places reads the last.
  struct left_s {
    bool known = false;
    bool sent = false;
    bool grounded = false;
    float z = 0.0f;
    int16_t sector = -1;
    bool falls = false;
    float fallSpeed = 0.0f;
  };

  // Nothing held, nothing learned (in place: the unit is large).
  void Reset();
  // Tics begin after `last`: nothing up to it plays.
  void Begin(uint32_t last);
  // Whether a message's tic `number` is taken: a new one after the last played, or one
  // bridged or passed over that waits for its buttons.
  bool Wants(uint32_t number) const;
  // A message with the tics first..first+count-1 (what each said in `tics`, the body's place
  // at the newest when the message has one, and the press counts through the newest, from
  // which each tic's follow) reached the host's machine at its time `arrived`. Returns how
  // many held tics a leap beyond the window passed over.
  uint32_t Came(uint32_t first, uint32_t count, const inputTic_s* tics, const bodyPlace_s* place,
                int64_t arrived, const uint8_t* presses = nullptr);
  // Passes over every tic up to `number` (the tics of a block that names no live body).
  void PassTo(uint32_t number);
  // The host tic at the host's time `now`: how many tics it plays, in order, as Steps()
  // then holds them, each taken from the budget.
  uint32_t Due(int64_t now, qenSkarnClientTicBudget& budget);
  const step_s* Steps() const { return m_steps; }
  // What tic `number` said, while it is held or just stepped.
  const said_s& Said(uint32_t number) const { return m_slots[number % WINDOW].said; }
  // What tic `number` left as it played (its slot is the tic's from then on); a slot that
  // holds a newer tic, or one still to play, is left alone.
  void Leaves(uint32_t number, const left_s& left);
  // The facing and footing tic `number` began with (`began.began` set), as a record of a
  // press in it says, kept for the tic while it has not come itself.
  void Recorded(uint32_t number, const inputTic_s& began);
  // The facing and footing tic `number` began with, from the tic or a record of a press in
  // it (null: neither came, or its slot is a newer tic's).
  const inputTic_s* Began(uint32_t number) const;
  // What tic `number` left, while its slot is the tic's (null: nothing).
  const left_s* Left(uint32_t number) const;

  // Whether tic `number` is held and not yet played.
  bool Holds(uint32_t number) const;
  uint32_t Last() const { return static_cast<uint32_t>(m_last); }
  uint32_t Newest() const { return static_cast<uint32_t>(m_newest); }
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
    said_s said;  // what a tic that came said
    // The facing and footing a press's record gave of the tic, apart from what the tic
    // said: a tic that never came says nothing, not "no buttons".
    inputTic_s recorded;
    left_s left;  // kept while the slot is the same tic's: a bridged tic's, when it comes late
  };
  // A host tic's arrivals that brought newer tics: when, how late their oldest new tic came
  // against its number (the offset it needed), how late their newest, and how many new
  // tics they brought.
  struct arrival_s {
    int64_t time = 0;
    int64_t need = 0;
    int64_t late = 0;
    uint32_t silences = 0;  // silences before it
    int64_t brought = 0;
  };

  slot_s& Slot(int64_t number) { return m_slots[static_cast<uint32_t>(number) % WINDOW]; }
  const slot_s& Slot(int64_t number) const { return m_slots[static_cast<uint32_t>(number) % WINDOW]; }
  // The slot of tic `number`, what an older tic said and left in it forgotten.
  slot_s& Claim(int64_t number);
  // Whether the slot of tic `number` (on the line) is its own or an older tic's no longer
  // to play: one a record or what a tic left may take.
  bool Claimable(int64_t number) const;
  // A tic's number on the unit's own line (64 bits, never wrapping), by its wrapped
  // difference from the last played.
  int64_t Line(uint32_t number) const;
  bool HoldsAt(int64_t number) const;
  // Whether a tic after `number` is held, and the first that is.
  bool LaterHeld(int64_t number, int64_t& held) const;

  // The steps of a host tic, in order.
  // What the arrivals say the schedule needs (false: none remembered).
  bool Needed(int64_t& offset) const;
  // The schedule follows the link: false while nothing has come to set it by.
  bool FollowLink();
  // What a stand just ended by a late tic teaches, and whether the client's frames grew
  // (its frame rate fell), in which case the schedule takes what the arrivals need at once:
  // the schedule it calls for.
  int64_t Learn(int64_t needed);
  // Whether the last arrivals turned to frames of more tics than before.
  bool FramesGrew();
  // Bridged or passed-over tics that came after all, oldest first: their buttons.
  void PlayLateTics(qenSkarnClientTicBudget& budget);
  // Counts the tics no message can bring any more, once the judging time has passed.
  void JudgeNeverCame();
  // The tics due by the schedule: played, bridged, passed over, or the body stands.
  void PlayDueTics(qenSkarnClientTicBudget& budget);
  void Step(int64_t number, play_e how, qenSkarnClientTicBudget& budget);

  bool m_bHeard = false;      // a message came: m_newest holds its newest tic
  bool m_bScheduled = false;  // m_offset is set
  int64_t m_last = 0;         // the last tic played, bridged or passed over (on the line)
  int64_t m_newest = 0;       // the newest tic that came (on the line)
  int64_t m_now = 0;          // the time of the host tic being played
  int64_t m_newestAt = 0;     // the host time the newest tic came
  int64_t m_arrivedAt = INT64_MIN;  // the host time of the last arrival that brought newer tics
  int64_t m_newestBefore = 0;  // the newest tic before that host time's arrivals
  bool m_bSilence = false;     // that host time's arrivals came after a silence
  uint32_t m_silences = 0;
  int64_t m_offset = 0;       // tic n plays at host time n + m_offset (n on the line)
  int32_t m_sinceSpare = 0;   // host tics since a spare tic was worked off
  int64_t m_stood = 0;        // host tics the body has stood in a row
  int64_t m_standing = 0;     // host tics the last host tic stood, for the schedule to take
  int64_t m_learned = 0;      // the schedule a late tic or a change of frames taught, kept a while
  int64_t m_learnedAt = 0;    // the host time it was taught
  int32_t m_frames = -1;      // the client's frames bring a tic or two (0), several (1), many (2); -1 unknown
  uint32_t m_neverCame = 0;
  uint32_t m_came = 0;        // bridged or passed-over tics that came after all
  int64_t m_judged = 0;       // tics up to it judged whether they can still come
  int64_t m_judgeBelow = 0;   // tics before it to judge, at the host time m_judgeAfter
  int64_t m_judgeAfter = 0;
  bool m_bJudgeFromNow = false;  // m_judgeAfter counts from the next host tic
  uint32_t m_stepCount = 0;
  slot_s m_slots[WINDOW] = {};
  step_s m_steps[WINDOW] = {};
  arrival_s m_arrivals[KEPT] = {};
  uint32_t m_arrivalsKept = 0;  // the latest in m_arrivals[(m_arrivalsKept - 1) % KEPT]
};
