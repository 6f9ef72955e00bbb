#include "game/player/clientTics/HostClock.h"

#include <algorithm>

#include "engine/framework/interface/EngineServices.h"

namespace {

uint32_t DroppedTics() { return static_cast<uint32_t>(qen::EngineDroppedTics()); }

}  // namespace

int64_t qenSkarnHostClock::Next() const { return m_time + 1 + (DroppedTics() - m_droppedSeen); }

void qenSkarnHostClock::Tic() {
  const int64_t next = Next();
  if (next > m_time + 1) {
    m_stands[m_standsKept++ % STANDS_KEPT] = {m_time + 1, next};
  }
  m_time = next;
  m_run++;
  m_droppedSeen = DroppedTics();
}

void qenSkarnHostClock::PassOverStand() { m_droppedSeen = DroppedTics(); }

int64_t qenSkarnHostClock::Stood(int64_t from, int64_t to) const {
  // The stand since the last tic is there by the main loop's count.
  int64_t stood = std::max<int64_t>(std::min(to + 1, Next()) - std::max(from + 1, m_time + 1), 0);
  for (uint32_t k = 0; k < std::min(m_standsKept, STANDS_KEPT); k++) {
    const stand_s& stand = m_stands[k];
    stood += std::max<int64_t>(std::min(to + 1, stand.to) - std::max(from + 1, stand.from), 0);
  }
  return stood;
}

int64_t qenSkarnHostClock::RunAt(int64_t time) const {
  // From the last tic's run time: the host's time on, less what it stood on the way, or
  // back, less what it stood on the way back.
  return m_run + (time - m_time) - Stood(m_time, time) + Stood(time, m_time);
}
