// The clock a network client shows the frames' bodies on: the host's tic estimated from
// the frames' arrivals, the delay behind it and the steering to it.
#include "game/world/ShownClock.h"

#include <algorithm>

namespace {

constexpr int64_t ONE_TIC = qenSkarnShownClock::ONE_TIC;
constexpr int64_t HALF_TIC = ONE_TIC / 2;
// How the clock steers: its pace changes by a little each tic, planned to bring it onto its
// target in about CATCH_UP tics, and brakes evenly as it comes, so a body never changes its
// pace at once. Half a tic off is a run at most 3 per cent fast, a tic 5, five tics 25; never
// more than FASTEST, and never slower than three quarters: a body never stands and never
// steps twice its own step.
constexpr int64_t CATCH_UP = 32;
constexpr int64_t LEAST_CHANGE = ONE_TIC / 2048;
constexpr int64_t LANDED = ONE_TIC / 256;
constexpr int64_t SLOWEST = -ONE_TIC / 4;
constexpr int64_t FASTEST = 3 * ONE_TIC / 4;
// A need of this many tics is a link that loses frames too: the clock keeps a tic more room.
constexpr int32_t LOSSY = 3;
// Further behind its target than this (a long outage) the clock is set there at once.
constexpr int64_t SNAP = 30 * ONE_TIC;

}  // namespace

int64_t qenSkarnShownClock::Arrive(uint32_t hostTic) {
  if (!m_bFrameSeen) {
    m_bFrameSeen = true;
    m_newestTic = hostTic;
    m_newest = hostTic;
    m_arrival = m_newest;
    return m_newest;
  }
  // The host's numbers wrap: a frame is as far past the newest as the wrapped difference
  // says, and a count that leaped beyond any outage goes on from the newest.
  const int64_t past = static_cast<int32_t>(hostTic - m_newestTic);
  if (past <= 0) {
    return m_newest + past;
  }
  m_newestTic = hostTic;
  m_newest += past <= MAX_LEAP ? past : 1;
  m_arrival = m_newest;
  return m_newest;
}

void qenSkarnShownClock::Restart() {
  m_ticsKept = 0;
  m_delayTarget = 0;
  m_sinceNeeded = 0;
}

void qenSkarnShownClock::Shift(int64_t tics) {
  for (uint32_t i = 0; i < m_ticsKept; i++) {
    const uint64_t slot = static_cast<uint64_t>(m_client - 1 - i) % WINDOW;
    m_newestLeads[slot] += tics;
    if (m_pairLeads[slot] != NONE) {
      m_pairLeads[slot] += tics;
    }
  }
}

int64_t qenSkarnShownClock::Steer(int64_t error) const {
  const int64_t toward = error > 0 ? 1 : -1;
  const int64_t distance = error > 0 ? error : -error;
  const int64_t change = std::max(LEAST_CHANGE, distance * 4 / (CATCH_UP * CATCH_UP));
  // Braking evenly from this pace would stop it on the target by this much a tic.
  const int64_t braking = distance > 0 ? m_steer * m_steer / (2 * distance) : 0;
  int64_t steer = m_steer + toward * change;
  if (distance <= LANDED) {
    steer = error;
  } else if (m_steer * toward > 0 && braking >= change) {
    steer = m_steer - toward * braking;
  }
  steer = std::clamp(steer, SLOWEST, FASTEST);
  // Never past the target: it lands there.
  return steer * toward > distance ? error : steer;
}

void qenSkarnShownClock::Advance() {
  if (!m_bFrameSeen) {
    return;
  }
  m_client++;
  int64_t pairLead = NONE;
  if (m_arrival != NONE) {
    const int64_t lead = m_arrival - m_client;
    const int64_t last = m_lastArrivalLead != NONE ? m_lastArrivalLead : lead;
    pairLead = std::min(lead, last);
    // Two frames in a row far later than the host's tic allows (its clock stood, the link
    // slowed) or far earlier (this machine lost tics): what the window holds is past.
    int64_t hostLead = NONE;
    for (uint32_t i = 0; i < m_ticsKept; i++) {
      hostLead = std::max(hostLead, m_pairLeads[static_cast<uint64_t>(m_client - 1 - i) % WINDOW]);
    }
    if (hostLead == NONE || std::max(lead, last) < hostLead - MAX_DELAY || pairLead > hostLead + MAX_DELAY) {
      Restart();
    } else if (pairLead > hostLead) {
      // Two frames in a row earlier than any over the window: this machine lost tics of its
      // own (or the link quickened). What the window holds goes on the new footing, the
      // frames' lateness as it was.
      Shift(pairLead - hostLead);
    }
    m_lastArrivalLead = lead;
    m_arrival = NONE;
  }
  const uint32_t slot = static_cast<uint32_t>(static_cast<uint64_t>(m_client) % WINDOW);
  m_newestLeads[slot] = m_newest - m_client;
  m_pairLeads[slot] = pairLead;
  m_ticsKept = std::min(m_ticsKept + 1, WINDOW);

  const int64_t newest = m_newest * ONE_TIC;
  const int64_t target = Target();
  if (!m_bRunning) {
    m_shown = std::min(target, newest - HALF_TIC);
    m_bRunning = true;
    return;
  }
  // The target is this tic's: how far it is from a clock that goes one tic on.
  const int64_t error = target - (m_shown + ONE_TIC);
  if (error > SNAP && std::min(target, newest - HALF_TIC) > m_shown) {
    m_shown = std::min(target, newest - HALF_TIC);
    m_steer = 0;
    return;
  }
  const int64_t steer = Steer(error);
  const int64_t pace = ONE_TIC + steer;
  // Never onto the newest frame: half a tic short of it, then half of what is left. Held
  // short, the steering waits for the frames as it was; but a step of a tic or more is frames
  // that came, and a pace above it would hold the clock half a tic short of them for good.
  const int64_t room = newest - m_shown;
  const int64_t easy = room >= 2 * HALF_TIC ? room - HALF_TIC : room / 2;
  if (pace <= easy) {
    m_steer = steer;
    m_shown += pace;
  } else {
    m_shown += std::max<int64_t>(easy, 0);
    if (easy >= ONE_TIC) {
      m_steer = std::min(m_steer, easy - ONE_TIC);
    }
  }
}

int64_t qenSkarnShownClock::Target() {
  int64_t hostLead = NONE;
  int64_t newestLead = INT64_MAX;
  for (uint32_t i = 0; i < m_ticsKept; i++) {
    const uint32_t slot = static_cast<uint32_t>(static_cast<uint64_t>(m_client - i) % WINDOW);
    hostLead = std::max(hostLead, m_pairLeads[slot]);
    newestLead = std::min(newestLead, m_newestLeads[slot]);
  }
  if (hostLead != NONE) {
    m_hostLead = hostLead;
  }
  // The need rises at once and comes down a tic at a time, each HOLD tics it is not met.
  const auto need = static_cast<int32_t>(std::clamp<int64_t>(m_hostLead - newestLead, 0, MAX_DELAY));
  if (need >= m_delayTarget) {
    m_delayTarget = need;
    m_sinceNeeded = 0;
  } else if (++m_sinceNeeded >= HOLD) {
    m_delayTarget--;
    m_sinceNeeded = 0;
  }
  // A tic behind the newest frame at its latest (room for one more frame lost than any
  // before), two where the frames needed LOSSY tics or more (a link that loses frames as well
  // as delays them, or a machine that hitches), and no further than the bound behind the host.
  const int64_t room = m_delayTarget >= LOSSY ? 2 : 1;
  const int64_t behindNewest = (m_client + m_hostLead - m_delayTarget - room) * ONE_TIC;
  const int64_t behindHost = (m_client + m_hostLead - MAX_DELAY) * ONE_TIC;
  return std::max(behindNewest, behindHost);
}
