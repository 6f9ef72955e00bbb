/*
 * Advances the clock by played and dropped tics, and keeps the long gaps between socket reads for
 * Listened to subtract.
 */
#include "game/player/clientTics/HostClock.h"

#include <algorithm>

void qenSkarnHostClock::Tic(uint32_t dropped) {
  m_time = Next(dropped);
  // Only after Next, which counts drops from the old value.
  m_droppedSeen = dropped;
}

void qenSkarnHostClock::Read(int64_t at) {
  if (m_bRead && at <= m_read) {
    return;  // a read is never earlier than the last
  }
  if (Deaf(at)) {
    // The ninth gap overwrites the oldest, which then counts as listened.
    m_deaf[m_deafKept++ % DEAF_KEPT] = {m_read, at};
  }
  m_bRead = true;
  m_read = at;
}

int64_t qenSkarnHostClock::Listened(int64_t from, int64_t to) const {
  int64_t listened = std::max<int64_t>(to - from, 0);
  for (uint32_t k = 0; k < std::min(m_deafKept, DEAF_KEPT); k++) {
    const deaf_s& deaf = m_deaf[k];
    // Only the overlap goes: a gap 10 to 30 leaves 10 of the 20 tics from 20 to 40.
    listened -= std::max<int64_t>(std::min(to, deaf.to) - std::max(from, deaf.from), 0);
  }
  return std::max<int64_t>(listened, 0);
}
