#pragma once
// The host's clock as a client's tics play by it, kept by the client's player record. Its
// time counts each host tic the player plays and each tic of time the main loop dropped
// (the host stood: a stop, a pass that ran fewer tics than fell due), so a tic of the
// client's keeps its place on it whatever the host did; a datagram is stamped on it by when
// it reached the machine, which may be inside a stand. Its run time counts the host's tics
// alone: what the host did not hear while it stood is no silence of the client's, so a
// silence is judged on the run time, one tic stood or seconds.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnHostClock {
 public:
  // The coming host tic's time: the last tic's, one on, and the tics dropped since.
  int64_t Next() const;
  // The last tic's time.
  int64_t Now() const { return m_time; }
  // The coming tic plays, at Next(); the stand before it is kept.
  void Tic();
  // What the main loop dropped until now is no time of this clock's (a level's load): it
  // goes on from its last tic.
  void PassOverStand();
  // The run time at host time `time`: the time less every stand of the host's before it. A
  // time inside a stand has the run time the stand began with: no tic ran there. Stands are
  // kept a few back from the last tic, as far as a datagram read after them came.
  int64_t RunAt(int64_t time) const;

 private:
  // The tics of time dropped in (from, to] that the clock kept as stands.
  int64_t Stood(int64_t from, int64_t to) const;
  // A stand: the host times [from, to) the host ran no tic at.
  struct stand_s {
    int64_t from = 0;
    int64_t to = 0;
  };
  static constexpr uint32_t STANDS_KEPT = 8;
  int64_t m_time = 0;          // the last tic's
  int64_t m_run = 0;           // the last tic's run time
  uint32_t m_droppedSeen = 0;  // the main loop's count of dropped tics by the last tic
  stand_s m_stands[STANDS_KEPT];
  uint32_t m_standsKept = 0;
};
