#pragma once
// On a network client, where the bodies and monsters that the host's frames place are
// shown. The frames come late, bunched or not at all, so a body set to each frame's place
// on arrival would stand and then hop. Instead every place a frame brings is kept with the
// frame's time on the shown clock (qenSkarnShownClock), and each client tic the body is set
// to the place at the shown time, blended between the two places received around it: a
// steady delay behind the host, half a tic more than the frames' lateness varies, at most
// MAX_DELAY tics. The shown time never reaches the newest place: when the frames stop the
// body eases towards it, slower each tic.
//
// A body's places are kept by its network id and its spawn on this machine: a body new in
// an id (a new monster in a dead one's id, a respawned player's body), whatever storage it
// took, starts afresh at its own place. Taken whole, never blended: a new body's first
// place, a partner's teleport (its frame's teleport count rose with no plane or wall of its
// sector moved by the frame: the count also rises while a lift carries it), a monster's step
// wider than any walk (it has no count), and the places after a level start.
//
// The planes the frames move are the newest frame's, for this machine's own simulation and
// drawing alike (its own body rides them, and on a teleport count the host's newest place
// is taken); each frame's plane heights are kept with its time too. A body the frames place
// that stood on its sector's moving floor at the shown time is raised with that floor to
// the newest frame's, so it stands on the floor drawn rather than sunk into it or floating
// over it; one that did not (held up by a neighbour's floor under its edge as it steps off,
// or in the air) stays where the host had it, only never drawn sunk into the floor. Either
// way a body is never shown above the highest place the host had it since the shown time.
//
// The client's own live body is its own prediction and is never kept here. The host,
// demo playback, single player and split screen never come here.
//
// Threading: game thread only.

#include <cstdint>
#include <vector>

#include "engine/math/Vector.h"
#include "game/world/ShownClock.h"

class qenSkarnObject;

class qenSkarnShownPlaces {
 public:
  static constexpr int64_t ONE_TIC = qenSkarnShownClock::ONE_TIC;
  static constexpr int32_t MAX_DELAY = static_cast<int32_t>(qenSkarnShownClock::MAX_DELAY);
  static constexpr uint32_t SAMPLES = 32;  // places (and plane heights) kept per body (sector)

  // A level start, a new session: nothing kept, the clock unset.
  void Reset();
  // The frame about to be read is the host's frame of this tic.
  void BeginFrame(uint32_t hostTic);
  // The frame being read gives the partner whose body has network id `netID` this
  // teleport count.
  void CountTeleports(int netID, uint16_t count);
  // The frame being read moved walls of sector `sector`.
  void SectorMoved(int sector);
  // The frame being read gives sector `sector` these plane heights, other than its live ones.
  void KeepPlanes(int sector, int32_t floorZ, int32_t ceilingZ, int32_t liveFloorZ, int32_t liveCeilingZ);
  // The place the frame being read gives a body the frames place.
  void Keep(qenSkarnObject& body, const qenVec3& origin, int16_t sector, float yaw);
  // The frame being read spawned `body` in its network id: whatever was kept of that id is
  // another body's; a body the frames place starts at its live place.
  void Spawned(qenSkarnObject& body);
  // Once a client tic, after the frame's read: the clock advances and every kept body is
  // set to its place at the shown time.
  void Show();

  bool Running() const { return m_clock.Running(); }
  // The frame being read and the time shown, as tics of the clock's line (its low 32 bits:
  // the host's numbers but for a host count that leaped).
  uint32_t FrameTic() const { return static_cast<uint32_t>(m_frameTime); }
  uint32_t ShownTic() const { return m_clock.ShownTic(); }
  // The time shown, in ONE_TIC units, and how far it is behind the newest frame.
  int64_t Shown() const { return m_clock.Shown(); }
  int64_t Delay() const { return m_clock.Delay(); }
  // The lateness spread the clock steers by, in tics.
  int32_t DelayTarget() const { return m_clock.DelayTarget(); }

 private:
  struct sample_t {
    int64_t time = 0;
    qenVec3 origin;
    float yaw = 0.0f;
    int16_t sector = -1;
    bool snap = false;  // reached from the sample before without a blend
  };
  struct track_t {
    const qenSkarnObject* body = nullptr;
    uint32_t generation = 0;
    bool counted = false;  // a partner's body: its teleports are counted
    uint16_t teleports = 0;
    sample_t samples[SAMPLES];
    uint32_t count = 0;  // samples kept, the newest at (count - 1) % SAMPLES
    const sample_t& At(uint32_t i) const { return samples[i % SAMPLES]; }
  };
  struct plane_t {
    int64_t time = 0;
    int32_t floorZ = 0;
    int32_t ceilingZ = 0;
  };
  struct planes_t {
    plane_t samples[SAMPLES];
    uint32_t count = 0;
    const plane_t& At(uint32_t i) const { return samples[i % SAMPLES]; }
  };
  struct teleports_t {
    int netID;
    uint16_t count;
  };

  track_t& TrackOf(int netID);
  bool MovedByTheFrame(int sector) const;
  bool Teleported(track_t& track, int netID, const sample_t& last, const sample_t& next);
  void Place(qenSkarnObject& body, const track_t& track) const;
  // How much higher the newest frame has the floor of `sector` than the shown time has
  // it, in world units.
  float FloorRise(int sector) const;
  // How much a body placed at `origin` in `sector` at the shown time (its sample `at`
  // before it) is raised (lowered, on a floor going down) to stand on the floor drawn,
  // the newest frame's.
  float RaiseOnItsFloor(const qenSkarnObject& body, const track_t& track, uint32_t at, const qenVec3& origin,
                        int16_t sector) const;

  qenSkarnShownClock m_clock;
  std::vector<track_t> m_tracks;           // by network id
  std::vector<uint32_t> m_generations;     // by network id: bodies spawned in it
  std::vector<int32_t> m_planesOf;         // by sector: its index in m_planes, -1 none
  std::vector<planes_t> m_planes;
  std::vector<teleports_t> m_frameTeleports;  // of the frame being read
  std::vector<int32_t> m_frameSectors;        // sectors the frame being read moved
  bool m_bFrameSeen = false;
  bool m_bPreviousFrame = false;  // a frame was read before the one being read
  int64_t m_frameTime = 0;     // of the frame being read
  int64_t m_previousTime = 0;  // of the frame read before it
};

qenSkarnShownPlaces& ShownPlaces();
