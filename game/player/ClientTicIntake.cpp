#include "game/player/ClientTicIntake.h"

#include <algorithm>
#include <iterator>

namespace {

// A wrapping difference of tic numbers; a peer's numbers may lie anywhere.
int32_t Ahead(uint32_t number, uint32_t of) { return static_cast<int32_t>(number - of); }

constexpr int64_t WINDOW_TICS = qenSkarnClientTicIntake::WINDOW;

}  // namespace

void qenSkarnClientTicIntake::Reset() {
  m_bHeard = m_bScheduled = m_bBegun = false;
  m_last = m_newest = m_now = m_newestAt = m_offset = 0;
  m_budget = CATCH_UP;
  m_sinceDrain = 0;
  m_came = 0;
  m_neverCame = 0;
  m_judged = m_judgeBelow = m_judgeAfter = 0;
  std::fill(std::begin(m_slots), std::end(m_slots), slot_s());
  std::fill(std::begin(m_arrivals), std::end(m_arrivals), arrival_s());
  std::fill(std::begin(m_spreads), std::end(m_spreads), 0);
  m_spreadsKept = 0;
}

void qenSkarnClientTicIntake::Begin(uint32_t last) {
  Reset();
  m_last = last;
  m_newest = last;
  m_judged = last;
  m_judgeBelow = last + 1;
}

int64_t qenSkarnClientTicIntake::Line(uint32_t number) const {
  return m_last + Ahead(number, static_cast<uint32_t>(m_last));
}

bool qenSkarnClientTicIntake::HoldsAt(int64_t number) const {
  const slot_s& slot = Slot(number);
  return number > m_last && slot.number == static_cast<uint32_t>(number) && slot.state == slot_e::HELD;
}

bool qenSkarnClientTicIntake::Holds(uint32_t number) const { return HoldsAt(Line(number)); }

bool qenSkarnClientTicIntake::Wants(uint32_t number) const {
  const int64_t at = Line(number);
  const slot_s& slot = Slot(at);
  if (at > m_last) {
    return at - m_last <= WINDOW_TICS && !(slot.number == number && slot.state == slot_e::HELD);
  }
  return slot.number == number && slot.state == slot_e::WAITS;
}

uint32_t qenSkarnClientTicIntake::Came(uint32_t first, uint32_t count, int64_t arrived) {
  if (count == 0) {
    return 0;
  }
  const int64_t newest = Line(first + count - 1);
  uint32_t dropped = 0;
  if (newest - m_last > WINDOW_TICS) {
    // Further ahead than the window holds: the oldest make room.
    for (int64_t n = m_last + 1; n <= newest - WINDOW_TICS && n <= m_last + WINDOW_TICS; n++) {
      dropped += HoldsAt(n) ? 1 : 0;
    }
    PassTo(static_cast<uint32_t>(newest - WINDOW_TICS));
  }
  for (uint32_t k = 0; k < count; k++) {
    const uint32_t number = first + k;
    if (!Wants(number)) {
      continue;
    }
    const int64_t at = Line(number);
    slot_s& slot = Slot(at);
    if (at <= m_last) {
      slot.state = slot_e::CAME;  // bridged or passed over: its buttons play late
      m_came++;
    } else {
      slot = {number, slot_e::HELD};
    }
  }
  if (!m_bHeard) {
    m_bHeard = true;
    m_newest = std::max(newest, m_last);
    m_newestAt = arrived;
    return dropped;
  }
  if (newest <= m_newest) {
    return dropped;  // nothing newer than before: a repeat, a late or overtaken datagram
  }
  // The newest message repeats nothing older than its first tic: a tic before it that has
  // not come can come only in a datagram the link overtook. Whether one did is judged a
  // while later (a stalled host reads such a backlog over several frames).
  if (m_judgeBelow <= m_judged + 1) {
    m_judgeAfter = arrived + JUDGE_TIME;
  }
  m_judgeBelow = std::max(m_judgeBelow, Line(first));
  // Read after the host's own stall, the message came at some time during it; the first
  // after a long silence (a cut) says how long the silence was, not how the link brings
  // tics: neither is judged.
  const bool known = (!m_bBegun || arrived - m_now <= 1) && arrived - m_newestAt <= CUT;
  if (known) {
    arrival_s& entry = m_arrivals[static_cast<uint64_t>(arrived) % TIME_WINDOW];
    if (entry.time != arrived) {
      entry = {arrived, arrived - newest};
      m_spreads[m_spreadsKept++ % SPREAD_MEMORY] = 0;
    } else {
      entry.late = std::min(entry.late, arrived - newest);
    }
    int64_t least = entry.late;
    LeastLate(least);
    int64_t& spread = m_spreads[(m_spreadsKept - 1) % SPREAD_MEMORY];
    spread = std::max(spread, arrived - 1 - m_newest - least);
  }
  m_newest = newest;
  m_newestAt = arrived;
  return dropped;
}

void qenSkarnClientTicIntake::PassTo(uint32_t number) {
  const int64_t to = Line(number);
  if (to <= m_last) {
    return;
  }
  // Each slot visited once, whatever the leap.
  for (int64_t n = std::max(m_last + 1, to - WINDOW_TICS + 1); n <= to; n++) {
    slot_s& slot = Slot(n);
    if (slot.number == static_cast<uint32_t>(n)) {
      slot.state = slot_e::EMPTY;
    }
  }
  m_last = to;
  m_newest = std::max(m_newest, m_last);
}

bool qenSkarnClientTicIntake::LeastLate(int64_t& late) const {
  bool any = false;
  for (const arrival_s& entry : m_arrivals) {
    if (entry.time != INT64_MIN && entry.time > m_now - TIME_WINDOW) {
      late = any ? std::min(late, entry.late) : entry.late;
      any = true;
    }
  }
  return any;
}

bool qenSkarnClientTicIntake::Needed(int64_t& offset) const {
  int64_t late = 0;
  if (!LeastLate(late)) {
    return false;
  }
  const int64_t spread = *std::max_element(std::begin(m_spreads), std::end(m_spreads));
  offset = late + std::min<int64_t>(spread, HOLD_MOST);
  return true;
}

bool qenSkarnClientTicIntake::LaterHeld(int64_t number, int64_t& held) const {
  for (int64_t n = number + 1; n <= m_newest; n++) {
    if (HoldsAt(n)) {
      held = n;
      return true;
    }
  }
  return false;
}

uint32_t qenSkarnClientTicIntake::TakeNeverCame() {
  const uint32_t never = m_neverCame;
  m_neverCame = 0;
  return never;
}

uint32_t qenSkarnClientTicIntake::Due(int64_t now) {
  uint32_t steps = 0;
  // The host's time: one tic, and the tics its own stall dropped. What the stall owes may
  // play at once, no more.
  const int64_t elapsed = m_bBegun ? std::clamp<int64_t>(now - m_now, 0, 1 << 20) : 1;
  m_bBegun = true;
  m_now = now;
  m_budget = std::min(m_budget + elapsed, std::max<int64_t>(CATCH_UP, elapsed));

  // The schedule follows what the arrivals say the link needs: at once when it holds far
  // more (a cut's silence grew it), a tic a while apart when a little more.
  int64_t needed = 0;
  const bool known = Needed(needed);
  m_sinceDrain = std::min(m_sinceDrain + 1, DRAIN_TIME);
  if (!m_bScheduled) {
    if (!known && !m_bHeard) {
      return 0;
    }
    m_offset = known ? needed : m_newestAt - m_newest;
    m_bScheduled = true;
  } else if (known && m_offset > needed) {
    if (m_offset - needed > HOLD_MOST) {
      m_offset = needed;
    } else if (m_sinceDrain >= DRAIN_TIME) {
      m_offset--;
      m_sinceDrain = 0;
    }
  }

  // Bridged or passed-over tics that came after all, oldest first.
  for (int64_t n = m_last - WINDOW_TICS + 1; m_came > 0 && n <= m_last && m_budget > 0 && steps < WINDOW; n++) {
    slot_s& slot = Slot(n);
    if (slot.number == static_cast<uint32_t>(n) && slot.state == slot_e::CAME) {
      slot.state = slot_e::EMPTY;
      m_came--;
      m_steps[steps++] = {slot.number, play_e::LATE};
      m_budget--;
    }
  }

  if (m_judgeBelow > m_judged + 1 && now >= m_judgeAfter) {
    for (int64_t n = std::max(m_judged + 1, m_judgeBelow - WINDOW_TICS); n < m_judgeBelow; n++) {
      const slot_s& slot = Slot(n);
      const bool mine = slot.number == static_cast<uint32_t>(n);
      m_neverCame +=
          (n > m_last ? !(mine && slot.state == slot_e::HELD) : mine && slot.state == slot_e::WAITS) ? 1 : 0;
    }
    m_judged = m_judgeBelow - 1;
  }

  // The tics due: tic n plays at host time n + offset.
  const int64_t due = now - m_offset;
  int64_t laterHeld = m_last;  // a held tic after a gap, once looked for
  while (m_budget > 0 && m_last < due && steps < WINDOW) {
    const int64_t next = m_last + 1;
    if (HoldsAt(next)) {
      Slot(next).state = slot_e::EMPTY;
      m_last = next;
      m_steps[steps++] = {static_cast<uint32_t>(next), play_e::PLAY};
      m_budget--;
      continue;
    }
    if (laterHeld <= next && !LaterHeld(next, laterHeld)) {
      // Nothing to play or bridge: the body stands, and the schedule goes as much later as
      // it stood, so that what comes next plays in turn, not all at once.
      m_offset += due - m_last;
      break;
    }
    Slot(next) = {static_cast<uint32_t>(next), slot_e::WAITS};
    m_last = next;
    if (next == due) {
      m_steps[steps++] = {static_cast<uint32_t>(next), play_e::BRIDGE};
      m_budget--;
    }  // overdue: the catch-up passes it over
  }
  return steps;
}
