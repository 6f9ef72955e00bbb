// Where a client shows the bodies the host's frames place: the places kept per body, the
// shown clock and the blend between two places.
#include "game/world/ShownPlaces.h"

#include <algorithm>
#include <cstdlib>

#include "engine/network/NetworkObjectPool.h"
#include "game/level/Level.h"
#include "game/world/Object.h"

namespace {

// A step wider than any walk, run or push between two frames is a teleport: taken whole.
constexpr float SNAP_STEP = 96.0f;  // world units per host tic, across
// A clock this far from where it steers to is set there at once (a long outage, a stall).
constexpr int64_t SNAP_TICS = 30;
// How fast the clock steers to its delay: an eighth of the gap a tic, from three quarters
// to one and a half host tics a client tic, so a body never stands and never hops.
constexpr int64_t STEER_DIVISOR = 8;
constexpr int64_t SLOWEST = -qenSkarnShownPlaces::ONE_TIC / 4;
constexpr int64_t FASTEST = qenSkarnShownPlaces::ONE_TIC / 2;

int64_t TicTime(uint32_t tic) { return static_cast<int64_t>(tic) * qenSkarnShownPlaces::ONE_TIC; }

// The clock goes at most two host tics a client tic: a step wider than two snap steps is a
// teleport, a respawn's first place or a long outage, which drawing does not blend into.
void Set(qenSkarnObject& body, const qenVec3& origin, int16_t sector, float yaw) {
  const float dx = origin.x - body.GetOrigin().x, dy = origin.y - body.GetOrigin().y;
  const float reach = 2.0f * SNAP_STEP;
  body.ShowPlace(origin, sector, yaw, dx * dx + dy * dy > reach * reach);
}

}  // namespace

qenSkarnShownPlaces& ShownPlaces() {
  static qenSkarnShownPlaces s_places;
  return s_places;
}

void qenSkarnShownPlaces::Reset() { *this = qenSkarnShownPlaces(); }

void qenSkarnShownPlaces::BeginFrame(uint32_t hostTic) {
  m_frameTic = hostTic;
  if (!m_bFrameSeen || static_cast<int32_t>(hostTic - m_newest) > 0) {
    m_newest = hostTic;
  }
  m_bFrameSeen = true;
}

void qenSkarnShownPlaces::Keep(qenSkarnObject& body, const qenVec3& origin, int16_t sector, float yaw) {
  if (!m_bFrameSeen || body.m_netID < 0) {
    return;
  }
  const auto id = static_cast<size_t>(body.m_netID);
  if (id >= m_tracks.size()) {
    m_tracks.resize(id + 1);
  }
  track_t& track = m_tracks[id];
  if (track.body != &body) {
    track = track_t();
    track.body = &body;
  }
  sample_t sample{m_frameTic, origin, yaw, sector, false};
  if (track.count > 0) {
    const sample_t& last = track.At(track.count - 1);
    const int32_t tics = static_cast<int32_t>(m_frameTic - last.tic);
    if (tics <= 0) {
      return;
    }
    const float dx = origin.x - last.origin.x, dy = origin.y - last.origin.y;
    const float reach = SNAP_STEP * static_cast<float>(tics);
    sample.snap = dx * dx + dy * dy > reach * reach;
  }
  track.samples[track.count % SAMPLES] = sample;
  track.count++;
}

void qenSkarnShownPlaces::KeepLive(qenSkarnObject& body) {
  const sprite_s* sprite = body.m_pSpriteOwner;
  if (sprite != nullptr) {
    Keep(body, body.GetOrigin(), sprite->sectnum, body.m_yaw.Value());
  }
}

void qenSkarnShownPlaces::AdvanceClock() {
  m_clientTic++;
  m_leads[m_leadCount % WINDOW] = static_cast<int32_t>(m_newest - m_clientTic);
  m_leadCount++;
  const uint32_t n = std::min(m_leadCount, WINDOW);
  const auto [low, high] = std::minmax_element(m_leads, m_leads + n);
  // The frames' worst lateness over the window, the newest one on time at its best.
  m_delayTarget = std::clamp(*high - *low, 0, MAX_DELAY);
  // Half a tic more, within the bound: a clock a whole number of tics behind would land
  // on the newest place, and stand there if the next frame is a tic late.
  const int64_t lag = std::min<int64_t>(TicTime(m_delayTarget) + ONE_TIC / 2, TicTime(MAX_DELAY));
  const int64_t newest = TicTime(m_newest);
  const int64_t target = (static_cast<int64_t>(m_clientTic) + *high) * ONE_TIC - lag;
  if (!m_clockSet || std::llabs(target - m_shown) > SNAP_TICS * ONE_TIC) {
    m_shown = std::min(target, newest);
    m_clockSet = true;
    return;
  }
  const int64_t step = ONE_TIC + std::clamp((target - m_shown) / STEER_DIVISOR, SLOWEST, FASTEST);
  const int64_t room = newest - m_shown;
  // Never onto the newest place or past it: short of it, half of what is left.
  m_shown += step < room ? step : std::max<int64_t>(room / 2, 0);
}

void qenSkarnShownPlaces::Show() {
  if (!m_bFrameSeen) {
    return;
  }
  AdvanceClock();
  qenNetworkObjectPool& pool = NetworkObjectPool();
  for (size_t id = 0; id < m_tracks.size(); id++) {
    track_t& track = m_tracks[id];
    if (track.count == 0) {
      continue;
    }
    auto* body = static_cast<qenSkarnObject*>(pool.GetObjectByNetID(static_cast<int>(id)));
    // A body gone, another in its id or one the frames no longer place: nothing kept.
    if (body != track.body || body->m_pSpriteOwner == nullptr || !body->PlacedElsewhere()) {
      track = track_t();
      continue;
    }
    Place(*body, track);
  }
}

void qenSkarnShownPlaces::Place(qenSkarnObject& body, const track_t& track) const {
  const uint32_t first = track.count > SAMPLES ? track.count - SAMPLES : 0;
  // The newest place at or before the shown time; before them all, the oldest kept.
  uint32_t at = first;
  bool before = true;
  for (uint32_t i = track.count; i-- > first;) {
    if (TicTime(track.At(i).tic) <= m_shown) {
      at = i;
      before = false;
      break;
    }
  }
  const sample_t& a = track.At(at);
  if (before || at + 1 == track.count || track.At(at + 1).snap) {
    Set(body, a.origin, a.sector, a.yaw);
    return;
  }
  const sample_t& b = track.At(at + 1);
  const int64_t span = TicTime(b.tic) - TicTime(a.tic);
  const float f = static_cast<float>(m_shown - TicTime(a.tic)) / static_cast<float>(span);
  const qenVec3 origin = a.origin + (b.origin - a.origin) * f;
  const sample_t& nearer = f < 0.5f ? a : b;
  const sector_s* sector = qenSkarnLevel::FindSectorAtPointFromIndex(nearer.sector, origin, false);
  Set(body, origin, sector != nullptr ? static_cast<int16_t>(sector->index) : nearer.sector, nearer.yaw);
}
