// Where a client shows the bodies the host's frames place: the places kept per body, the
// plane heights kept per moving sector and the blend between two places.
#include "game/world/ShownPlaces.h"

#include <algorithm>

#include "engine/network/NetworkObjectPool.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/Object.h"

namespace {

// A monster's step wider than any walk, run or push between two frames is a teleport:
// taken whole. A partner's teleports are counted instead.
constexpr float SNAP_STEP = 96.0f;  // world units per host tic, across
// A body's bottom no further over its floor than this stands on it, as the game judges it.
constexpr float ON_THE_FLOOR = 0.5f;

// The clock goes at most two host tics a client tic: a step wider than two snap steps is a
// teleport, a respawn's first place or a long outage, which drawing does not blend into.
void Set(qenSkarnObject& body, const qenVec3& origin, int16_t sector, float yaw) {
  const float dx = origin.x - body.GetOrigin().x, dy = origin.y - body.GetOrigin().y;
  const float reach = 2.0f * SNAP_STEP;
  body.ShowPlace(origin, sector, yaw, dx * dx + dy * dy > reach * reach);
}

// The newest of `count` samples at or before `time` (the oldest kept when none is).
template <typename Samples>
uint32_t NewestAtOrBefore(const Samples& kept, uint32_t count, uint32_t capacity, int64_t time, bool& before) {
  const uint32_t first = count > capacity ? count - capacity : 0;
  before = true;
  for (uint32_t i = count; i-- > first;) {
    if (kept.At(i).time * qenSkarnShownPlaces::ONE_TIC <= time) {
      before = false;
      return i;
    }
  }
  return first;
}

}  // namespace

qenSkarnShownPlaces& ShownPlaces() {
  static qenSkarnShownPlaces s_places;
  return s_places;
}

void qenSkarnShownPlaces::Reset() { *this = qenSkarnShownPlaces(); }

void qenSkarnShownPlaces::BeginFrame(uint32_t hostTic) {
  m_bPreviousFrame = m_bFrameSeen;
  m_previousTime = m_bFrameSeen ? m_clock.Newest() : 0;
  m_frameTime = m_clock.Arrive(hostTic);
  m_bFrameSeen = true;
  m_frameTeleports.clear();
  m_frameSectors.clear();
}

void qenSkarnShownPlaces::CountTeleports(int netID, uint16_t count) {
  if (m_bFrameSeen && netID >= 0 && m_frameTeleports.size() < qenNetworkObjectPool::MAX_IDS) {
    m_frameTeleports.push_back({netID, count});
  }
}

void qenSkarnShownPlaces::SectorMoved(int sector) {
  if (m_bFrameSeen && sector >= 0 &&
      std::find(m_frameSectors.begin(), m_frameSectors.end(), sector) == m_frameSectors.end()) {
    m_frameSectors.push_back(sector);
  }
}

bool qenSkarnShownPlaces::MovedByTheFrame(int sector) const {
  return std::find(m_frameSectors.begin(), m_frameSectors.end(), sector) != m_frameSectors.end();
}

void qenSkarnShownPlaces::KeepPlanes(int sector, int32_t floorZ, int32_t ceilingZ, int32_t liveFloorZ,
                                     int32_t liveCeilingZ) {
  if (!m_bFrameSeen || sector < 0) {
    return;
  }
  SectorMoved(sector);
  const auto index = static_cast<size_t>(sector);
  if (index >= m_planesOf.size()) {
    m_planesOf.resize(index + 1, -1);
  }
  if (m_planesOf[index] < 0) {
    // A sector that starts to move: it stood at its live heights at the frame before.
    m_planesOf[index] = static_cast<int32_t>(m_planes.size());
    m_planes.emplace_back();
    planes_t& fresh = m_planes.back();
    fresh.samples[0] = {m_previousTime, liveFloorZ, liveCeilingZ};
    fresh.count = m_bPreviousFrame && m_previousTime < m_frameTime ? 1 : 0;
  }
  planes_t& planes = m_planes[static_cast<size_t>(m_planesOf[index])];
  if (planes.count > 0 && planes.At(planes.count - 1).time >= m_frameTime) {
    return;
  }
  planes.samples[planes.count % SAMPLES] = {m_frameTime, floorZ, ceilingZ};
  planes.count++;
}

qenSkarnShownPlaces::track_t& qenSkarnShownPlaces::TrackOf(int netID) {
  const auto id = static_cast<size_t>(netID);
  if (id >= m_tracks.size()) {
    m_tracks.resize(id + 1);
    m_generations.resize(id + 1, 0);
  }
  track_t& track = m_tracks[id];
  if (track.generation != m_generations[id]) {
    track = track_t();
    track.generation = m_generations[id];
  }
  return track;
}

bool qenSkarnShownPlaces::Teleported(track_t& track, int netID, const sample_t& last, const sample_t& next) {
  const auto counted = std::find_if(m_frameTeleports.begin(), m_frameTeleports.end(),
                                    [netID](const teleports_t& t) { return t.netID == netID; });
  if (counted != m_frameTeleports.end()) {
    // A count that rose while the frame moved the planes or walls the body stood among is
    // a lift or a moving sector carrying it: the way between is walked, not jumped.
    const bool rose = track.counted && counted->count != track.teleports;
    track.counted = true;
    track.teleports = counted->count;
    return rose && !MovedByTheFrame(last.sector) && !MovedByTheFrame(next.sector);
  }
  if (track.counted) {
    return false;
  }
  const float dx = next.origin.x - last.origin.x, dy = next.origin.y - last.origin.y;
  const float reach = SNAP_STEP * static_cast<float>(next.time - last.time);
  return dx * dx + dy * dy > reach * reach;
}

void qenSkarnShownPlaces::Keep(qenSkarnObject& body, const qenVec3& origin, int16_t sector, float yaw) {
  if (!m_bFrameSeen || body.m_netID < 0) {
    return;
  }
  track_t& track = TrackOf(body.m_netID);
  if (track.body != &body) {
    // Another object in the id than the one kept (its storage is not that of the kept one).
    const uint32_t generation = track.generation;
    track = track_t();
    track.generation = generation;
    track.body = &body;
  }
  sample_t sample{m_frameTime, origin, yaw, sector, false};
  if (track.count > 0) {
    const sample_t& last = track.At(track.count - 1);
    if (m_frameTime <= last.time) {
      return;
    }
    sample.snap = Teleported(track, body.m_netID, last, sample);
  } else {
    Teleported(track, body.m_netID, sample, sample);
  }
  track.samples[track.count % SAMPLES] = sample;
  track.count++;
}

void qenSkarnShownPlaces::Spawned(qenSkarnObject& body) {
  if (!m_bFrameSeen || body.m_netID < 0) {
    return;
  }
  TrackOf(body.m_netID);
  m_generations[static_cast<size_t>(body.m_netID)]++;
  const sprite_s* sprite = body.m_pSpriteOwner;
  if (body.Role() == bodyRole_e::HOST_FRAMES && sprite != nullptr) {
    Keep(body, body.GetOrigin(), sprite->sectnum, body.m_yaw.Value());
  }
}

void qenSkarnShownPlaces::Show() {
  if (!m_bFrameSeen) {
    return;
  }
  m_clock.Advance();
  qenNetworkObjectPool& pool = NetworkObjectPool();
  for (size_t id = 0; id < m_tracks.size(); id++) {
    track_t& track = m_tracks[id];
    if (track.count == 0) {
      continue;
    }
    auto* body = static_cast<qenSkarnObject*>(pool.GetObjectByNetID(static_cast<int>(id)));
    // A body gone, another in its id or one the frames no longer place: nothing kept.
    if (body != track.body || track.generation != m_generations[id] || body->m_pSpriteOwner == nullptr ||
        !body->PlacedElsewhere()) {
      track = track_t();
      track.generation = m_generations[id];
      continue;
    }
    Place(*body, track);
  }
}

float qenSkarnShownPlaces::FloorRise(int sector) const {
  if (sector < 0 || static_cast<size_t>(sector) >= m_planesOf.size() || m_planesOf[static_cast<size_t>(sector)] < 0) {
    return 0.0f;
  }
  const planes_t& planes = m_planes[static_cast<size_t>(m_planesOf[static_cast<size_t>(sector)])];
  if (planes.count == 0) {
    return 0.0f;
  }
  bool before = false;
  const uint32_t at = NewestAtOrBefore(planes, planes.count, SAMPLES, m_clock.Shown(), before);
  const plane_t& a = planes.At(at);
  int64_t floorZ = a.floorZ;
  if (!before && at + 1 < planes.count) {
    const plane_t& b = planes.At(at + 1);
    const int64_t span = (b.time - a.time) * ONE_TIC;
    floorZ += (static_cast<int64_t>(b.floorZ) - a.floorZ) * (m_clock.Shown() - a.time * ONE_TIC) / span;
  }
  const int32_t newest = planes.At(planes.count - 1).floorZ;
  return ZToQen(newest) - ZToQen(static_cast<int32_t>(floorZ));
}

float qenSkarnShownPlaces::RaiseOnItsFloor(const qenSkarnObject& body, const track_t& track, uint32_t at,
                                          const qenVec3& origin, int16_t sector) const {
  const float rise = FloorRise(sector);
  sector_s* standing = rise != 0.0f ? LevelSectorOrNull(sector) : nullptr;
  if (standing == nullptr) {
    return 0.0f;
  }
  float top = 0.0f, bottom = 0.0f;
  body.GetSpriteExtents(top, bottom);
  const float drawnFloor = standing->GetZOfFloorPlane(origin);
  // A body that stood on that floor at the shown time rides it; one beside it (held up by
  // a neighbour's floor under its edge) or in the air stays where the host had it, but is
  // not drawn sunk into the floor.
  const float raise = origin.z + bottom - (drawnFloor - rise) <= ON_THE_FLOOR
                          ? rise
                          : std::max(drawnFloor - (origin.z + bottom), 0.0f);
  // Never above the highest the host had it since: a body that left the floor before it
  // stopped went no higher than that.
  float highest = origin.z;
  for (uint32_t i = at; i < track.count; i++) {
    highest = std::max(highest, track.At(i).origin.z);
  }
  return std::min(raise, highest - origin.z);
}

void qenSkarnShownPlaces::Place(qenSkarnObject& body, const track_t& track) const {
  bool before = false;
  const uint32_t at = NewestAtOrBefore(track, track.count, SAMPLES, m_clock.Shown(), before);
  const sample_t& a = track.At(at);
  qenVec3 origin = a.origin;
  int16_t sector = a.sector;
  float yaw = a.yaw;
  if (!before && at + 1 < track.count && !track.At(at + 1).snap) {
    const sample_t& b = track.At(at + 1);
    const int64_t span = (b.time - a.time) * ONE_TIC;
    const float f = static_cast<float>(m_clock.Shown() - a.time * ONE_TIC) / static_cast<float>(span);
    origin = a.origin + (b.origin - a.origin) * f;
    const sample_t& nearer = f < 0.5f ? a : b;
    const sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(nearer.sector, origin, false);
    sector = found != nullptr ? static_cast<int16_t>(found->index) : nearer.sector;
    yaw = nearer.yaw;
  }
  // As high over its floor as at the shown time: the floor drawn is the newest frame's.
  origin.z += RaiseOnItsFloor(body, track, at, origin, sector);
  Set(body, origin, sector, yaw);
}
