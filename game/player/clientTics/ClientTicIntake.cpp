#include "game/player/clientTics/ClientTicIntake.h"

#include <algorithm>
#include <iterator>

namespace {

// A wrapping difference of tic numbers; a peer's numbers may lie anywhere.
int32_t Ahead(uint32_t number, uint32_t of) { return static_cast<int32_t>(number - of); }

constexpr int64_t WINDOW_TICS = qenSkarnClientTicIntake::WINDOW;

// The counts through the tic before one with `buttons`, whose buttons were `before`.
qenSkarnClientTicIntake::counts_s CountsBefore(const qenSkarnClientTicIntake::counts_s& through, uint32_t buttons,
                                               uint32_t before) {
  qenSkarnClientTicIntake::counts_s out = through;
  for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
    const bool press = (buttons & ~before & InputHeldPressBit(k)) != 0;
    out.held[k] = static_cast<uint8_t>(out.held[k] - (press ? 1 : 0));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Budget

void qenSkarnClientTicBudget::Read(int64_t at) {
  m_read = std::max(m_read, at);
  m_reads++;
}

void qenSkarnClientTicBudget::Advance(int64_t now) {
  // One tic of the host's time, or all a stall dropped: what the stall owes may play at
  // once, no more.
  const int64_t elapsed = m_bBegun ? std::clamp<int64_t>(now - m_now, 0, 1 << 20) : 1;
  m_bBegun = true;
  m_now = now;
  if (elapsed > CATCH_UP) {
    // Kept from the read after it (which may be late, or time the catch-up's last tic) and
    // from the catch-up's last tic, which run back to back after one read: the messages of
    // the stall's time come only once the host reads again.
    m_stall = elapsed;
    m_stallReads = m_reads;
    m_stallEnds = std::max(now, m_read) + STALL_KEPT;
  } else if (m_stall > 0 && m_reads == m_stallReads) {
    m_stallEnds = std::max(m_stallEnds, now + STALL_KEPT);
  }
  const int64_t most = now <= m_stallEnds ? std::max(CATCH_UP, m_stall) : CATCH_UP;
  m_left = std::min(m_left + elapsed, most);
}

bool qenSkarnClientTicBudget::Take() {
  if (m_left <= 0) {
    return false;
  }
  m_left--;
  return true;
}

// ---------------------------------------------------------------------------------------
// Intake

void qenSkarnClientTicIntake::Reset() {
  m_bHeard = m_bScheduled = false;
  m_last = m_newest = m_now = m_newestAt = m_offset = 0;
  m_sinceSpare = 0;
  m_stood = m_standing = m_learned = m_learnedAt = 0;
  m_frames = -1;
  m_came = 0;
  m_neverCame = 0;
  m_judged = m_judgeBelow = m_judgeAfter = 0;
  m_bJudgeFromNow = false;
  m_stepCount = 0;
  std::fill(std::begin(m_slots), std::end(m_slots), slot_s());
  m_arrivalsKept = 0;
  m_arrivedAt = INT64_MIN;
  m_newestBefore = 0;
  m_bSilence = false;
  m_silences = 0;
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

qenSkarnClientTicIntake::slot_s& qenSkarnClientTicIntake::Claim(int64_t number) {
  slot_s& slot = Slot(number);
  if (slot.number != static_cast<uint32_t>(number)) {
    slot = slot_s();
    slot.number = static_cast<uint32_t>(number);
  }
  return slot;
}

bool qenSkarnClientTicIntake::Claimable(int64_t number) const {
  const slot_s& slot = Slot(number);
  if (slot.number == static_cast<uint32_t>(number)) {
    return true;
  }
  // One that keeps nothing (never used: its number says nothing near a wrap) is free too.
  const bool keepsNothing =
      slot.state == slot_e::EMPTY && !slot.left.known && !slot.said.tic.began && !slot.recorded.began;
  return slot.state != slot_e::HELD && (Line(slot.number) < number || keepsNothing);
}

void qenSkarnClientTicIntake::Leaves(uint32_t number, const left_s& left) {
  const int64_t at = Line(number);
  if (!Claimable(at)) {
    return;
  }
  slot_s& slot = Claim(at);
  slot.left = left;
  slot.left.known = true;
}

const qenSkarnClientTicIntake::left_s* qenSkarnClientTicIntake::Left(uint32_t number) const {
  const slot_s& slot = Slot(Line(number));
  return slot.number == number && slot.left.known ? &slot.left : nullptr;
}

void qenSkarnClientTicIntake::Recorded(uint32_t number, const inputTic_s& began) {
  const int64_t at = Line(number);
  if (!began.began || !Claimable(at) || Began(number) != nullptr) {
    return;  // the tic itself, or an earlier record of it, said so already
  }
  inputTic_s& tic = Claim(at).recorded;
  tic.began = true;
  tic.stood = began.stood;
  tic.yaw = began.yaw;
  tic.pitch = began.pitch;
}

const inputTic_s* qenSkarnClientTicIntake::Began(uint32_t number) const {
  const slot_s& slot = Slot(Line(number));
  if (slot.number != number) {
    return nullptr;
  }
  // The tic's own word once it came; a record's until then.
  return slot.said.tic.began ? &slot.said.tic : slot.recorded.began ? &slot.recorded : nullptr;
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

uint32_t qenSkarnClientTicIntake::Came(uint32_t first, uint32_t count, const inputTic_s* tics,
                                       const bodyPlace_s* place, int64_t arrived, const uint8_t* presses) {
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
  // The counts through each tic, back from those through the newest.
  counts_s through;
  if (presses != nullptr) {
    std::copy(presses, presses + INPUT_HELD_PRESS_COUNT, through.held);
  }
  for (uint32_t k = count; k-- > 0;) {
    const uint32_t number = first + k;
    const counts_s counts = through;
    if (k > 0) {
      through = CountsBefore(through, tics[k].buttons, tics[k - 1].buttons);
    }
    if (!Wants(number)) {
      continue;
    }
    const int64_t at = Line(number);
    const bool late = at <= m_last;  // bridged or passed over: its buttons play late
    slot_s& slot = Claim(at);
    slot.state = late ? slot_e::CAME : slot_e::HELD;
    slot.said = {tics[k], counts, std::nullopt};
    m_came += late ? 1 : 0;
  }
  if (place != nullptr && HoldsAt(newest)) {
    Slot(newest).said.place = *place;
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
  // while after the host could read the message, not after it came: a stalled host reads
  // the backlog its socket kept, and the link's, over the frames after it goes on.
  if (m_judgeBelow <= m_judged + 1) {
    m_bJudgeFromNow = true;
  }
  m_judgeBelow = std::max(m_judgeBelow, Line(first));
  // The arrivals of one host tic are one: the first tic after the newest before them came
  // now, and had it played at its number plus the offset, this is the offset it needed.
  // What comes after a silence (a cut, the client's own stall, a link that held it back)
  // says how long the silence was, not how the link brings tics; the client's numbers may
  // stand further behind the host's time after it (its stall dropped some of its time).
  // Tics between the newest before and this message's first never came (more were lost in
  // a row than a message repeats): no wait would have brought them, so they need nothing.
  if (arrived != m_arrivedAt) {
    m_arrivedAt = arrived;
    m_newestBefore = m_newest;
    m_bSilence = arrived - m_newestAt > CUT;
    if (m_bSilence) {
      m_silences++;
    } else {
      const int64_t oldestNew = std::max(m_newestBefore + 1, Line(first));
      m_arrivals[m_arrivalsKept++ % KEPT] = {arrived, arrived - oldestNew, arrived - newest, m_silences,
                                             newest - m_newestBefore};
    }
  } else if (!m_bSilence && m_arrivalsKept > 0) {
    arrival_s& arrival = m_arrivals[(m_arrivalsKept - 1) % KEPT];
    arrival.late = arrived - newest;
    arrival.brought = newest - m_newestBefore;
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

bool qenSkarnClientTicIntake::Needed(int64_t& offset) const {
  // The arrivals of the memory, and however old the last few: a silence forgets nothing of
  // how the link brought tics before it.
  const arrival_s* kept[KEPT];
  int32_t count = 0;
  for (uint32_t k = 1; k <= std::min<uint32_t>(m_arrivalsKept, KEPT); k++) {
    const arrival_s& arrival = m_arrivals[(m_arrivalsKept - k) % KEPT];
    if (k > static_cast<uint32_t>(MEMORY_LEAST) && arrival.time <= m_now - MEMORY) {
      break;
    }
    kept[count++] = &arrival;
  }
  if (count == 0) {
    return false;
  }
  // Each need beyond the least lateness of the newest tics between the same silences: how
  // much the link's unevenness and the client's frames add to how late tics come. Newest
  // first, so each run between silences is together.
  int64_t spreads[KEPT];
  int64_t lateNow = m_newestAt - m_newest;  // after a silence with nothing learned since
  for (int32_t from = 0; from < count;) {
    int32_t to = from;
    int64_t least = kept[from]->late;
    for (; to < count && kept[to]->silences == kept[from]->silences; to++) {
      least = std::min(least, kept[to]->late);
    }
    for (int32_t k = from; k < to; k++) {
      spreads[k] = kept[k]->need - least;
    }
    lateNow = kept[from]->silences == m_silences && from == 0 ? least : lateNow;
    from = to;
  }
  // A high share of them, as a jitter buffer takes, and a tic more.
  const int32_t at = (count * SHARE + 99) / 100 - 1;
  std::nth_element(spreads, spreads + at, spreads + count);
  offset = lateNow + std::min<int64_t>(spreads[at] + MARGIN, HOLD_MOST);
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

void qenSkarnClientTicIntake::Step(int64_t number, play_e how, qenSkarnClientTicBudget& budget) {
  if (budget.Take()) {
    m_steps[m_stepCount++] = {static_cast<uint32_t>(number), how};
  }
}

uint32_t qenSkarnClientTicIntake::Due(int64_t now, qenSkarnClientTicBudget& budget) {
  budget.Advance(now);
  m_now = now;
  m_stepCount = 0;
  if (!FollowLink()) {
    return 0;
  }
  PlayLateTics(budget);
  JudgeNeverCame();
  PlayDueTics(budget);
  return m_stepCount;
}

bool qenSkarnClientTicIntake::FollowLink() {
  // The schedule's one writer: the stand the last host tic made moves it as much later.
  m_offset += m_standing;
  m_stood += m_standing;
  m_standing = 0;
  int64_t needed = 0;
  const bool known = Needed(needed);
  if (!m_bScheduled) {
    if (!known && !m_bHeard) {
      return false;
    }
    m_offset = known ? needed : m_newestAt - m_newest;
    m_bScheduled = true;
    m_sinceSpare = 0;
    return true;
  }
  if (known) {
    m_offset = Learn(needed);
  }
  if (!known || needed >= m_offset) {
    // A late arrival has already grown the schedule by the stand it made.
    m_sinceSpare = 0;
    return true;
  }
  // Spare tics: many (a silence grew the schedule) go at once, the few the link's
  // unevenness leaves one a while apart, those between a host tic each; but the last of
  // what a late tic taught stays a while, as the link's worst comes again.
  const int64_t spare = m_offset - needed;
  m_sinceSpare++;
  if (spare > SPARE_MANY) {
    m_offset = needed;
  } else if (spare == 1 && m_offset <= m_learned && m_now - m_learnedAt < SPARE_KEPT) {
    m_sinceSpare = 0;
  } else if (spare > SPARE_FEW || m_sinceSpare >= SPARE_SLOW) {
    m_offset--;
    m_sinceSpare = 0;
  }
  return true;
}

int64_t qenSkarnClientTicIntake::Learn(int64_t needed) {
  // A stand ends when something to play or bridge comes. A short one, ended by a late tic,
  // showed the link's worst, which the schedule now holds; a long one is a stall's (the
  // client's, the link's), whose backlog teaches only the memory's while it lasts.
  const bool ended = m_stood > 0 && m_newest > m_last;
  const bool late = ended && m_stood < STAND_LONG && !m_bSilence;
  m_stood = ended ? 0 : m_stood;
  // The client's frame rate fell: the first tics of its frames come later. The schedule
  // takes what the arrivals need at once, its margin with it, and keeps it as what a late
  // tic taught, rather than a stand at each new worst over the seconds after.
  const bool grew = FramesGrew();
  if (!grew && !late) {
    return m_offset;
  }
  const int64_t offset = grew ? std::max(m_offset, needed) : m_offset;
  m_learned = offset;
  m_learnedAt = m_now;
  return offset;
}

bool qenSkarnClientTicIntake::FramesGrew() {
  // How many tics the client's frames bring together, frames of a tic or two, of several or
  // of many: as many as half the last arrivals brought at once (a loss now and then makes
  // one such arrival); fewer again once hardly any arrival of the memory brings that many.
  int32_t count = 0;
  int32_t bursts[3] = {};  // arrivals of the memory of several, of many tics
  int32_t lastBursts[3] = {};
  for (uint32_t k = 1; k <= std::min<uint32_t>(m_arrivalsKept, KEPT); k++) {
    const arrival_s& arrival = m_arrivals[(m_arrivalsKept - k) % KEPT];
    if (arrival.silences != m_silences || (count >= BURSTS_OF && arrival.time <= m_now - MEMORY)) {
      break;
    }
    // Frames of several tics in half the last BURSTS_OF arrivals; of many (which a loss or
    // a stall hardly ever brings twice in a row) in half the last few.
    for (int32_t frames = 1; frames < 3; frames++) {
      const bool burst = arrival.brought >= BURST * frames;
      bursts[frames] += burst ? 1 : 0;
      lastBursts[frames] += burst && count < BURSTS_OF / frames ? 1 : 0;
    }
    count++;
  }
  if (count < BURSTS_OF) {
    return false;
  }
  const int32_t was = m_frames;
  int32_t frames = lastBursts[2] >= BURSTS_SEEN / 2 ? 2 : lastBursts[1] >= BURSTS_SEEN ? 1 : 0;
  // Frames as large as before until the memory shows hardly any.
  frames = was > frames && bursts[was] > 1 ? was : frames;
  m_frames = frames;
  return was >= 0 && frames > was;
}

void qenSkarnClientTicIntake::PlayLateTics(qenSkarnClientTicBudget& budget) {
  for (int64_t n = m_last - WINDOW_TICS + 1; m_came > 0 && n <= m_last && budget.Left() > 0 && m_stepCount < WINDOW;
       n++) {
    slot_s& slot = Slot(n);
    if (slot.number == static_cast<uint32_t>(n) && slot.state == slot_e::CAME) {
      slot.state = slot_e::EMPTY;
      m_came--;
      Step(n, play_e::LATE, budget);
    }
  }
}

void qenSkarnClientTicIntake::JudgeNeverCame() {
  if (m_bJudgeFromNow) {
    m_bJudgeFromNow = false;
    m_judgeAfter = m_now + JUDGE_TIME;
  }
  if (m_judgeBelow <= m_judged + 1 || m_now < m_judgeAfter) {
    return;
  }
  for (int64_t n = std::max(m_judged + 1, m_judgeBelow - WINDOW_TICS); n < m_judgeBelow; n++) {
    const slot_s& slot = Slot(n);
    const bool mine = slot.number == static_cast<uint32_t>(n);
    m_neverCame += (n > m_last ? !(mine && slot.state == slot_e::HELD) : mine && slot.state == slot_e::WAITS) ? 1 : 0;
  }
  m_judged = m_judgeBelow - 1;
}

void qenSkarnClientTicIntake::PlayDueTics(qenSkarnClientTicBudget& budget) {
  // Tic n plays at host time n + offset.
  const int64_t due = m_now - m_offset;
  int64_t laterHeld = m_last;  // a held tic after a gap, once looked for
  while (budget.Left() > 0 && m_last < due && m_stepCount < WINDOW) {
    const int64_t next = m_last + 1;
    if (HoldsAt(next)) {
      Slot(next).state = slot_e::EMPTY;
      m_last = next;
      Step(next, play_e::PLAY, budget);
      continue;
    }
    if (laterHeld <= next && !LaterHeld(next, laterHeld)) {
      // Nothing to play or bridge: the body stands, and the schedule goes as much later as
      // it stood (from the next host tic), so that what comes next plays in turn, not all
      // at once.
      m_standing = due - m_last;
      return;
    }
    Claim(next).state = slot_e::WAITS;
    m_last = next;
    if (next == due) {
      Step(next, play_e::BRIDGE, budget);
    }  // overdue: the catch-up passes it over
  }
}
