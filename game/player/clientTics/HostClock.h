#pragma once
// The host's clock as a client's tics play by it, kept by the client's player record. Its
// time counts each host tic the player plays and each tic of time the main loop dropped
// (the host stood: a stop, a pass that ran fewer tics than fell due), so a tic of the
// client's keeps its place on it whatever the host did; a datagram is stamped on it by when
// it reached the machine, which may be inside a stand. The caller gives it the host's time:
// the main loop's count of dropped tics.
//
// A client's silence is judged only over the time the host listened. The host reads its
// socket once a pass; between two reads far apart (a stand, a stop between a pass's timing
// and its read, the catch-up tics of the pass after one, which run back to back after its
// read) its socket may have dropped what came, and a late read stamps what it kept late: that
// time is the host's deafness, never the client's silence.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnHostClock {
 public:
  // Host tics between two reads that a host reading every pass never leaves (a host drawing
  // seven frames a second reads each eight or nine tics): a longer gap is deafness.
  static constexpr int64_t DEAF_GAP = 9;

  // The coming host tic's time: the last tic's, one on, and the tics dropped since
  // (`dropped`: the main loop's count of dropped tics now).
  int64_t Next(uint32_t dropped) const { return m_time + 1 + (dropped - m_droppedSeen); }
  // The last tic's time.
  int64_t Now() const { return m_time; }
  // The coming tic plays, at Next(dropped).
  void Tic(uint32_t dropped);
  // What the main loop dropped until now is no time of this clock's (a level's load): it
  // goes on from its last tic.
  void PassOverStand(uint32_t dropped) { m_droppedSeen = dropped; }
  // The host read its socket at its time `at`.
  void Read(int64_t at);
  // Whether a read at `at` ends a gap of deafness; the last read's time.
  bool Deaf(int64_t at) const { return m_bRead && at - m_read > DEAF_GAP; }
  int64_t LastRead() const { return m_read; }
  // The time in (from, to] the host listened: its time less every gap between its reads.
  int64_t Listened(int64_t from, int64_t to) const;

 private:
  // The host's times (from, to) between two of its reads far apart.
  struct deaf_s {
    int64_t from = 0;
    int64_t to = 0;
  };
  static constexpr uint32_t DEAF_KEPT = 8;
  int64_t m_time = 0;          // the last tic's
  uint32_t m_droppedSeen = 0;  // the main loop's count of dropped tics by the last tic
  bool m_bRead = false;        // m_read holds the last read
  int64_t m_read = 0;
  deaf_s m_deaf[DEAF_KEPT];
  uint32_t m_deafKept = 0;
};
