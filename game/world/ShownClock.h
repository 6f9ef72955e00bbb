#pragma once
// On a network client, the clock the bodies the host's frames place are shown on: which
// moment of the host's world each client tic shows. It is fed, each client tic, the host
// tics of the frames that arrived, and knows nothing else of the game.
//
// Each frame's host tic goes on the clock's own line of tics (64 bits, so it never wraps):
// the first frame's tic, then each newer frame as many tics on as its tic is past the
// newest, a host count that leaps further than MAX_LEAP (a broken or hostile host) taken as
// the next tic. The host's tic is estimated from how early the frames come against the
// client's own tics: the earliest that two frames in a row came, over a window. The clock
// steers a tic behind the newest frame at its latest, never more than MAX_DELAY behind the
// host's tic. How late the newest frame is at its latest (its lateness, and the frames
// lost or never sent after it: a lost frame after a late one, a hitch of the host or of
// this machine) is what the clock needs; the need rises at once and is held, coming down
// a tic at a time each HOLD client tics in which the frames needed less, so a loss that
// comes once in a while does not find the clock short of it each time, and the tic more
// than the need is room for one more frame lost than any before (two tics where the need
// shows a link that loses frames as well as delays them). It steers by its pace,
// never standing and never stepping twice a tic: the pace changes a little each tic,
// planned to reach the target in about two thirds of a second, braking evenly onto it, so
// a tic or two off is a run a few per cent fast or slow, and a clock far behind (this
// machine lost many tics) catches up faster, up to three quarters over its pace, and is on
// its delay again within a second. It never reaches the newest frame: when the frames stop
// it eases towards it, each tic less. Two frames in a row far later (the host's clock
// stood) or far earlier (this machine's lost tics) than the estimate start it afresh, the
// need with it; two earlier than any over the window by less (a few lost tics) put what
// the window holds on the new footing; a client tic that ran late and caught up moves
// nothing. Held short of the newest frame, the pace waits for the frames as it was, but
// comes down to a step of a tic or more that the frames allowed: a catch-up pace does not
// outlive the catch-up and hold the clock half a tic short of steady frames.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnShownClock {
 public:
  static constexpr int64_t ONE_TIC = 1 << 16;  // the shown time's fixed-point unit
  static constexpr int64_t MAX_DELAY = 8;      // tics behind the host's tic at most
  static constexpr int32_t HOLD = 120;         // client tics a tic of the need is held
  static constexpr uint32_t WINDOW = 128;      // client tics the frames' arrivals are judged over
  static constexpr int64_t MAX_LEAP = 4096;    // tics a newer frame may be past the newest

  // Nothing seen, the clock unset.
  void Reset() { *this = qenSkarnShownClock(); }
  // A frame of the host's tic `hostTic` arrived this client tic; its time on the line (tics).
  // A frame not newer than the newest changes nothing.
  int64_t Arrive(uint32_t hostTic);
  // Once a client tic, after the tic's arrivals: the shown time moves on.
  void Advance();

  bool Running() const { return m_bRunning; }
  // The time shown (ONE_TIC units on the line) and the host tic number it falls in.
  int64_t Shown() const { return m_shown; }
  uint32_t ShownTic() const { return static_cast<uint32_t>(m_shown >> 16); }
  // The newest frame's time (tics), and how far the shown time is behind it (ONE_TIC units).
  int64_t Newest() const { return m_newest; }
  int64_t Delay() const { return m_newest * ONE_TIC - m_shown; }
  // The estimate of the host's tic at this client tic (tics on the line).
  int64_t HostTic() const { return m_client + m_hostLead; }
  // What the frames need, in whole tics up to MAX_DELAY: how late the newest frame was at
  // its latest, held. The clock steers a tic or two further behind.
  int32_t DelayTarget() const { return m_delayTarget; }

 private:
  static constexpr int64_t NONE = INT64_MIN;

  void Restart();
  // The window's leads, `tics` more: its arrivals on a new footing.
  void Shift(int64_t tics);
  // This tic's steering (ONE_TIC units the pace is over one tic), `error` short of the
  // target at one tic's pace.
  int64_t Steer(int64_t error) const;
  // The time the clock steers to this tic (ONE_TIC units).
  int64_t Target();

  bool m_bFrameSeen = false;
  bool m_bRunning = false;
  uint32_t m_newestTic = 0;  // the host's number of the newest frame
  int64_t m_newest = 0;      // its time on the line
  int64_t m_client = 0;      // client tics advanced
  int64_t m_shown = 0;
  int64_t m_steer = 0;  // the pace over one tic, last tic (ONE_TIC units)
  // This tic's newest arrival, and the one of the last tic a frame arrived in (leads: the
  // frame's time less the client tic it arrived in).
  int64_t m_arrival = NONE;
  int64_t m_lastArrivalLead = NONE;
  // Per client tic over the window: the newest frame's lead after the tic, and the lead
  // two arrivals in a row at least had (NONE: no arrival that tic).
  int64_t m_newestLeads[WINDOW] = {};
  int64_t m_pairLeads[WINDOW] = {};
  uint32_t m_ticsKept = 0;  // of the window, since the last restart
  int64_t m_hostLead = 0;   // the host's tic less the client's
  int32_t m_delayTarget = 0;  // the need held
  int32_t m_sinceNeeded = 0;  // client tics the frames needed less than it
};
