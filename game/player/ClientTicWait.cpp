#include "game/player/ClientTicWait.h"

#include <algorithm>

namespace {

// A wrapping difference of tic numbers; a peer's numbers may lie anywhere.
int64_t Ahead(uint32_t number, uint32_t of) { return static_cast<int32_t>(number - of); }

}  // namespace

void qenSkarnClientTicWait::Came(uint32_t newest) {
  if (!m_bHeard) {
    m_bHeard = true;
    m_newest = newest;
    return;
  }
  const int64_t fresh = Ahead(newest, m_newest);
  if (fresh <= 0) {
    return;  // a repeated, late or overtaken message: nothing of its own
  }
  m_newest = newest;
  // More than a message holds: tics were lost on the way, or the client counts as it likes.
  const int32_t brought = static_cast<int32_t>(std::min<int64_t>(fresh, MESSAGE_MOST));
  if (brought > std::max(Fewest(), 1)) {
    m_sinceUneven = 0;
  }
  int32_t& fewest = m_fewest[m_tics % WINDOW];
  fewest = fewest == 0 ? brought : std::min(fewest, brought);
}

int32_t qenSkarnClientTicWait::Fewest() const {
  int32_t fewest = 0;
  for (const int32_t brought : m_fewest) {
    if (brought != 0 && (fewest == 0 || brought < fewest)) {
      fewest = brought;
    }
  }
  return fewest;
}

int32_t qenSkarnClientTicWait::MostHeld() const {
  const int32_t fewest = Fewest();
  // Twice what a message brings beyond its first: once as it comes, once more for a lost
  // one, whose tics come a message later with the next. Held to once, every loss stood.
  return 2 * (std::max(fewest, 1) - 1) + LINK_MOST;
}

uint32_t qenSkarnClientTicWait::Due(int64_t now, uint32_t last, uint32_t newest) {
  // The time the host's stall dropped: what the client made meanwhile is owed, for a while.
  const int64_t dropped = m_bBegun ? std::clamp<int64_t>(now - m_now - 1, 0, 1 << 20) : 0;
  m_bBegun = true;
  m_now = now;
  if (dropped > 0) {
    m_owed = std::min<int64_t>(m_owed + dropped, 1 << 20);
    m_owedAge = 0;
  } else if (++m_owedAge > OWED_TIME) {
    m_owed = 0;
  }
  const int64_t held = std::max<int64_t>(Ahead(newest, last), 0);
  int64_t play = std::min<int64_t>(held, 1);
  const int64_t owed = std::min(m_owed, held - play);
  play += owed;
  m_owed -= owed;
  const int32_t most = MostHeld();
  if (held - play > most) {
    play = held - most;
  }
  // The fewest tics held after any host tic of the window, as if worked off as since.
  int64_t spare = held - play;
  for (uint32_t k = 1; k < WINDOW; k++) {
    spare = std::min(spare, m_held[(m_tics + k) % WINDOW] - m_drained);
  }
  m_sinceDrain = std::min(m_sinceDrain + 1, DRAIN_TIME);
  m_sinceUneven = std::min(m_sinceUneven + 1, UNEVEN_TIME);
  const bool keepOne = m_sinceUneven < UNEVEN_TIME;
  if (spare >= (keepOne ? 2 : 1) && m_sinceDrain >= DRAIN_TIME) {
    play++;
    m_drained++;
    m_sinceDrain = 0;
  }
  m_held[m_tics % WINDOW] = held - play + m_drained;
  m_tics++;
  m_fewest[m_tics % WINDOW] = 0;
  return static_cast<uint32_t>(play);
}
