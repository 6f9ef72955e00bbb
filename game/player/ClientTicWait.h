#pragma once
// How long the host holds back a client's tics: arithmetic on tic numbers and the host's
// clock alone, no game state (PlayerTics.cpp feeds it and plays what it says).
//
// A link brings a client's tics unevenly: a datagram late or lost (its tics come with the
// next), a client drawing fewer frames than it runs tics (each message brings 3 or 4). Played
// as they come, the body would stand a tic and leap the next. So each host tic plays one tic
// while any waits, and tics that came together wait behind it: the wait grows by itself to
// what the link needs, and what it holds is remembered over a window, as the tics still held
// after each host tic. Only when a tic stood spare through the whole window is one worked
// off, one at a time, a while apart. Beyond the most a message and the link hold back, tics
// play at once (a stall of the link), and the time the host's own stall dropped is owed to
// the client: that many of its tics play at once, so a stall of the host leaves no client
// late.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnClientTicWait {
 public:
  static constexpr int32_t WINDOW = 120;      // host tics remembered: two seconds
  static constexpr int32_t LINK_MOST = 3;     // the most the link's unevenness holds back
  static constexpr int32_t MESSAGE_MOST = 8;  // the most tics one message brings
  static constexpr int32_t DRAIN_TIME = 30;   // host tics between two spare tics worked off
  static constexpr int32_t OWED_TIME = 60;    // host tics a stall's dropped time stays owed
  // Host tics the last spare tic is kept after a message brought more than messages do (one
  // lost or late came with it): a clean stretch of the window between losses would work it
  // off, and the next loss would find the wait empty and stand.
  static constexpr int32_t UNEVEN_TIME = 600;

  // A message of the client's came before the coming host tic, `newest` its newest tic.
  // The tics newer than every one before are the message's own.
  void Came(uint32_t newest);
  // The host tic at the host's time `now` (in tics: its own and those a stall of it dropped),
  // with `last` the client's last tic played and `newest` the newest held: how many of the
  // tics after `last` it plays.
  uint32_t Due(int64_t now, uint32_t last, uint32_t newest);
  // The most tics held after a host tic: what a message brings beyond its first, twice (a
  // lost message's tics come with the next), and the link's unevenness.
  int32_t MostHeld() const;

 private:
  // The fewest tics one message of the window brought (0: none brought any).
  int32_t Fewest() const;

  bool m_bBegun = false;     // a host tic was seen: m_now holds its time
  bool m_bHeard = false;     // a message was seen: m_newest holds its newest tic
  int64_t m_now = 0;         // the time of the last host tic
  uint32_t m_newest = 0;     // the newest tic of any message
  uint32_t m_tics = 0;       // host tics seen; the slots below by it
  int64_t m_drained = 0;     // spare tics worked off so far
  int32_t m_sinceDrain = 0;  // host tics since the last one worked off
  int32_t m_sinceUneven = UNEVEN_TIME;  // host tics since a message brought more than the fewest
  int64_t m_owed = 0;        // tics a stall of the host dropped, not yet played
  int32_t m_owedAge = 0;     // host tics since the last stall
  // Each host tic's tics held after it played, plus m_drained then; and the fewest tics
  // one of the messages before it brought (0: none brought any).
  int64_t m_held[WINDOW] = {};
  int32_t m_fewest[WINDOW] = {};
};
