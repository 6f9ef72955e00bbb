#pragma once
// A sound manager at the audio edge: the object sounds the world asks to start or stop and
// the sounds with no source go to the test's functions, everything else to the game's own
// manager. Installed with SetSFX for the life of the recorder.

#include <cstdint>
#include <functional>

#include "game/world/SFX.h"

namespace qenGameTest {

class SfxRecorder final : public qenSkarnSFX {
 public:
  SfxRecorder() { SetSFX(this); }
  ~SfxRecorder() override { SetSFX(nullptr); }
  SfxRecorder(const SfxRecorder&) = delete;
  SfxRecorder& operator=(const SfxRecorder&) = delete;

  // What Play3DSound returns is the test's; a call without a function goes to the game's manager.
  std::function<int32_t(qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags)> play;
  std::function<void(qenSkarnObject* object, int32_t id, int32_t channel)> stop;
  // The sounds with no source asked to start.
  std::function<void(int32_t id, int32_t volume, bool loop)> sample;

  int32_t Play3DSound(qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags) override {
    return play ? play(object, id, channel, flags) : SFXLocal().Play3DSound(object, id, channel, flags);
  }
  int32_t Kill3DSound(qenSkarnObject* object, int32_t id, int32_t channel) override {
    if (!stop) {
      return SFXLocal().Kill3DSound(object, id, channel);
    }
    stop(object, id, channel);
    return 0;
  }
  int32_t Create3DSound(const qenVec3& position, int32_t id) override { return SFXLocal().Create3DSound(position, id); }
  int32_t StartSample(int32_t id, int32_t volume, bool loop) override {
    if (!sample) {
      return SFXLocal().StartSample(id, volume, loop);
    }
    sample(id, volume, loop);
    return 0;
  }
  void ReleaseAllChannels() override { SFXLocal().ReleaseAllChannels(); }
  qenVec3 ToListenerSpace(const qenVec3& position) override { return SFXLocal().ToListenerSpace(position); }
  void ProcessAmbience() override { SFXLocal().ProcessAmbience(); }
  sfxChannel_t* FindChannel(qenSkarnObject* object) override { return SFXLocal().FindChannel(object); }
  void StopAll() override { SFXLocal().StopAll(); }
  void SetReverbEffect(const char* name) override { SFXLocal().SetReverbEffect(name); }
  void ClearReverbEffect() override { SFXLocal().ClearReverbEffect(); }
  void PrecacheAmbientSfx() override { SFXLocal().PrecacheAmbientSfx(); }
  void PrecacheAllSfx() override { SFXLocal().PrecacheAllSfx(); }
};

}  // namespace qenGameTest
