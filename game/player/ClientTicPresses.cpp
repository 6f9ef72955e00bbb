#include "game/player/ClientTicPresses.h"

#include <algorithm>
#include <iterator>

namespace {

// Missed tics kept for the waiting presses' own steps: a stall's worth, as the intake
// may play beyond the host's time.
constexpr int64_t OWED_MOST = 1024;

}  // namespace

qenSkarnClientTicPresses::counts_s qenSkarnClientTicPresses::Before(const counts_s& through, uint32_t buttons,
                                                                     uint32_t before) {
  counts_s out = through;
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const bool press = (buttons & ~before & InputHeldPressBit(k)) != 0;
    out.held[k] = static_cast<uint8_t>(out.held[k] - (press ? 1 : 0));
  }
  return out;
}

void qenSkarnClientTicPresses::SetBit(uint64_t (&set)[4], uint8_t n, bool on) {
  const uint64_t mask = uint64_t{1} << (n & 63);
  set[n >> 6] = on ? (set[n >> 6] | mask) : (set[n >> 6] & ~mask);
}

void qenSkarnClientTicPresses::Reset() {
  std::fill(std::begin(m_actions), std::end(m_actions), action_s());
  m_owed = 0;
}

uint32_t qenSkarnClientTicPresses::Take(uint32_t buttons, const counts_s& counts, bool late, uint32_t missed,
                                        bool dropped) {
  uint32_t shown = buttons;
  bool queued = false;
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const uint32_t bit = InputHeldPressBit(k);
    action_s& a = m_actions[k];
    const bool down = (buttons & bit) != 0;
    const uint8_t count = counts.held[k];
    if (!a.known) {
      // Presses before the stream's first tic are not its own; one under way in it is.
      a = action_s();
      a.known = true;
      a.newest = static_cast<uint8_t>(count - (down ? 1 : 0));
    }
    // Counts a peer sends may go anywhere: one far behind reads as ahead, and brings no
    // more than half the count's range.
    const int8_t ahead = static_cast<int8_t>(static_cast<uint8_t>(count - a.newest));
    for (int32_t i = 1; i <= ahead; i++) {
      const uint8_t n = static_cast<uint8_t>(a.newest + i);
      // A number 256 presses back leaves the window as its successor comes.
      const bool waits = (i < ahead || !down) && !dropped && (bit & ACTING) != 0;
      SetBit(a.acted, n, false);
      SetBit(a.waiting, n, waits);
      queued = queued || waits;
    }
    if (ahead > 0) {
      a.newest = count;
    }
    if (!down) {
      continue;
    }
    if (!Bit(a.acted, count)) {
      SetBit(a.acted, count, true);
      SetBit(a.waiting, count, false);
    } else if (late) {
      // Its press acted in another step: a late tic of it shows the action up.
      shown &= ~bit;
    }
  }
  if (queued) {
    m_owed = std::min<int64_t>(m_owed + missed, OWED_MOST);
  }
  if (!Waits()) {
    m_owed = 0;
  }
  return shown;
}

bool qenSkarnClientTicPresses::Waits(uint32_t buttons) const {
  for (uint32_t k = 0; k < ACTIONS; k++) {
    if ((buttons & InputHeldPressBit(k)) == 0) {
      continue;
    }
    for (const uint64_t word : m_actions[k].waiting) {
      if (word != 0) {
        return true;
      }
    }
  }
  return false;
}

uint32_t qenSkarnClientTicPresses::Waiting(uint32_t buttons, uint32_t ready, bool ownStep) {
  uint32_t show = 0;
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const uint32_t bit = InputHeldPressBit(k);
    action_s& a = m_actions[k];
    // The oldest waiting press: the furthest back from the newest.
    int32_t back = 255;
    while (back >= 0 && !Bit(a.waiting, static_cast<uint8_t>(a.newest - back))) {
      back--;
    }
    if (back < 0 || (buttons & bit) != 0 || a.down) {
      continue;  // none, or the action is not up in this step and the last
    }
    if ((ready & bit) == 0 && a.waited < WAIT_MOST) {
      a.waited++;
      continue;
    }
    const uint8_t n = static_cast<uint8_t>(a.newest - back);
    SetBit(a.waiting, n, false);
    SetBit(a.acted, n, true);
    a.waited = 0;
    show |= bit;
  }
  if (ownStep && m_owed > 0) {
    m_owed--;
  }
  if (!Waits()) {
    m_owed = 0;
  }
  return show;
}

void qenSkarnClientTicPresses::Played(uint32_t buttons) {
  for (uint32_t k = 0; k < ACTIONS; k++) {
    m_actions[k].down = (buttons & InputHeldPressBit(k)) != 0;
  }
}
