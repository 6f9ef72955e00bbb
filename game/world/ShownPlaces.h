#pragma once
// On a network client, where the bodies and monsters that the host's frames place are
// shown. The frames come late, bunched or not at all, so a body set to each frame's place
// on arrival would stand and then hop. Instead every place a frame brings is kept with the
// host's tic it belongs to, and each client tic the body is set to the place at the shown
// time: a steady delay behind the newest frame, on a clock that goes one host tic a client
// tic, blended between the two places received around it. The delay follows how the
// frames arrive (how far the newest one fell behind the client's own clock over the last
// two seconds, and half a tic more), at most MAX_DELAY tics. A place far from the last
// one (a teleport) and a new body are not blended: they are taken when their tic is
// shown. The shown time never reaches the newest place: when the frames stop the body
// eases towards it, slower each tic.
//
// The client's own live body is its own prediction and is never kept here. The host,
// demo playback, single player and split screen never come here.
//
// Threading: game thread only.

#include <cstdint>
#include <vector>

#include "engine/math/Vector.h"

class qenSkarnObject;

class qenSkarnShownPlaces {
 public:
  static constexpr int32_t ONE_TIC = 1 << 16;  // the clock's fixed-point unit
  static constexpr int32_t MAX_DELAY = 3;       // tics
  static constexpr uint32_t SAMPLES = 32;       // places kept per body

  // A level start, a new session: nothing kept, the clock unset.
  void Reset();
  // The frame about to be read is the host's frame of this tic.
  void BeginFrame(uint32_t hostTic);
  // The place the frame being read gives a body the frames place (a body new to this
  // machine is kept at its live place).
  void Keep(qenSkarnObject& body, const qenVec3& origin, int16_t sector, float yaw);
  void KeepLive(qenSkarnObject& body);
  // Once a client tic, after the frame's read: the clock advances and every kept body is
  // set to its place at the shown time.
  void Show();

  bool Running() const { return m_clockSet; }
  // The host tic of the frame being read, and the host tic shown (whole tics).
  uint32_t FrameTic() const { return m_frameTic; }
  uint32_t ShownTic() const { return static_cast<uint32_t>(m_shown / ONE_TIC); }
  // The host tic shown, in ONE_TIC units, and how far it is behind the newest frame.
  int64_t Shown() const { return m_shown; }
  int64_t Delay() const { return static_cast<int64_t>(m_newest) * ONE_TIC - m_shown; }
  // The delay the clock steers to, in tics.
  int32_t DelayTarget() const { return m_delayTarget; }

 private:
  struct sample_t {
    uint32_t tic = 0;
    qenVec3 origin;
    float yaw = 0.0f;
    int16_t sector = -1;
    bool snap = false;  // reached from the sample before without a blend
  };
  struct track_t {
    const qenSkarnObject* body = nullptr;
    sample_t samples[SAMPLES];
    uint32_t count = 0;  // samples kept, the newest at (count - 1) % SAMPLES
    const sample_t& At(uint32_t i) const { return samples[i % SAMPLES]; }
  };
  static constexpr uint32_t WINDOW = 128;  // client tics the arrival spread is judged over

  void AdvanceClock();
  void Place(qenSkarnObject& body, const track_t& track) const;

  std::vector<track_t> m_tracks;  // by network id
  bool m_bFrameSeen = false;
  bool m_clockSet = false;
  uint32_t m_frameTic = 0;  // of the frame being read
  uint32_t m_newest = 0;
  uint32_t m_clientTic = 0;
  int64_t m_shown = 0;
  int32_t m_leads[WINDOW] = {};  // the newest frame's tic less the client's, a tic each
  uint32_t m_leadCount = 0;
  int32_t m_delayTarget = 0;
};

qenSkarnShownPlaces& ShownPlaces();
