#pragma once
// The sound system: every sound of the program goes through the one qenAudio object
// (implemented on OpenAL in engine/audio/openAL). It owns a pool of 64 sources, hands
// them out by index, turns audio data into buffers, applies reverb and runs the audio
// thread "QenAudioThread" that keeps streaming voices fed.
//
// Threading: the per-index setters and getters, GetBuffer, CreateBuffer, GetAudioData,
// the reverb operations and Update belong to the game thread. Acquisition, the finished
// source sweep, a source's Stop/Reset/Release and every streaming pass hold the audio
// mutex (recursive). Start-up and shutdown run on the main thread.

#include <cstdint>

#include "engine/math/Vector.h"

class qenAudioData;
class qenAudioBufferOAL;
class qenAudioSourceOAL;
class qenCvar;
class qenStreamedAudio;

// One reverb definition as the reverb table loads it; the sound system reads these
// thirteen fields, in this order, as the EFX reverb parameters.
struct reverbEffectInfo_t {
  float density = 1.0f;
  float diffusion = 1.0f;
  float gain = 0.32f;
  float gainHF = 0.89f;
  float decayTime = 1.49f;
  float decayHFRatio = 0.83f;
  float reflectionsGain = 0.05f;
  float reflectionsDelay = 0.007f;
  float lateReverbGain = 1.26f;
  float lateReverbDelay = 0.011f;
  float airAbsorptionGainHF = 0.994f;
  float roomRolloffFactor = 0.0f;
  int32_t decayHFLimit = 1;
};

// A voice of the pool; see qenAudioSourceOAL for its fields.
class qenAudioSource {
 public:
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual bool IsPaused() = 0;
  virtual void Resume() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual void SetVolumeScale(float scale) = 0;
  virtual void SetVolumeAndScale(float volume, float scale) = 0;
  virtual void SetRolloffFactor(float factor) = 0;
  virtual void SetMaxDistance(float distance) = 0;
  virtual void SetReferenceDistance(float distance) = 0;
  virtual void Placeholder() = 0;
  virtual bool IsPlaying() = 0;
  virtual void SetRelative(bool relative) = 0;
  virtual void SetLooping(bool looping) = 0;
  virtual void SetPosition(const qenVec3& position) = 0;
  virtual void Release() = 0;
  virtual void CheckFinished() = 0;
  virtual void Reset() = 0;

 protected:
  ~qenAudioSource() = default;
};

// One buffer of samples in the device's memory.
class qenAudioBuffer {
 public:
  virtual ~qenAudioBuffer() = default;
  virtual void SetData(const void* samples, uint64_t byteCount) = 0;
  virtual void Release() = 0;
};

// Loader callables of the registries (see AudioData.h).
using qenAudioFileLoader_t = qenAudioData* (*)(const char* path);
using qenAudioMemoryLoader_t = qenAudioData* (*)(const char* path, const void* image, uint64_t size);

class qenAudio {
 public:
  virtual qenAudioData* GetAudioData(const char* path) = 0;
  virtual qenAudioData* GetAudioDataFromMemory(const char* path, const void* image, uint64_t size) = 0;
  virtual qenAudioBufferOAL* CreateBuffer() = 0;
  virtual qenAudioBufferOAL* GetBuffer(qenAudioData* data) = 0;
  virtual void Init() = 0;
  virtual void Shutdown() = 0;
  virtual void Update() = 0;
  virtual qenAudioSourceOAL* GetSource(int32_t index) = 0;
  virtual qenAudioSourceOAL* AcquireSource(int32_t unused = 0) = 0;
  virtual qenAudioSourceOAL* AcquireSourceByPriority(int32_t priority) = 0;
  virtual int32_t GetSourceIndex(const qenAudioSource* source) = 0;
  virtual int32_t GetNumSources() = 0;
  virtual void RefreshLowPassFilter() = 0;
  virtual void SetReverb(const reverbEffectInfo_t* definition) = 0;
  virtual void ClearReverb() = 0;
  virtual void SetSourceVolumeAndPosition(int32_t index, float volume, const qenVec3& position) = 0;
  virtual void StopSource(int32_t index) = 0;
  virtual bool IsSourcePlaying(int32_t index) = 0;
  virtual bool IsSourceLooping(int32_t index) = 0;
  virtual void SetSourceReverb(const reverbEffectInfo_t* definition, int32_t index) = 0;
  virtual void SetSourceVolume(int32_t index, float volume) = 0;
  virtual float GetSourceVolume(int32_t index) = 0;
  virtual void SetSourcePitch(int32_t index, float pitch) = 0;
  virtual void SetSourcePosition(int32_t index, const qenVec3& position) = 0;
  virtual int32_t GetSourceSerial(int32_t index) = 0;
  virtual bool UpdateStreams() = 0;

  // The names the game's sound code uses; each forwards to the operation above.
  qenAudioSourceOAL* AllocateSource() { return AcquireSource(); }
  int32_t GetSourceCount() { return GetNumSources(); }
  bool IsPlaying(int32_t index) { return IsSourcePlaying(index); }
  bool IsLooping(int32_t index) { return IsSourceLooping(index); }
  void SetSourceEffect(const reverbEffectInfo_t* definition, int32_t index) { SetSourceReverb(definition, index); }
  void SetVolume(int32_t index, float volume) { SetSourceVolume(index, volume); }
  void SetPitch(int32_t index, float pitch) { SetSourcePitch(index, pitch); }
  void SetPosition(int32_t index, const qenVec3& position) { SetSourcePosition(index, position); }
  void ClearEffects() { ClearReverb(); }
  // Loader registration by lower-cased extension; the first registration of an
  // extension wins. Returns whether this one was taken.
  static bool AddFileLoader(const char* extension, qenAudioFileLoader_t loader);
  static bool AddMemoryLoader(const char* extension, qenAudioMemoryLoader_t loader);
  // Removes a data from the cache by name (the data itself stays with the caller).
  static bool RemoveCachedData(const char* name);
  // Removes the buffer with this id from the buffer map and returns it (null if none);
  // the caller releases and deletes it.
  virtual qenAudioBufferOAL* RemoveBuffer(uint32_t bufferId) = 0;

  // The listener: rows 0 to 2 orientation, the first three floats of row 3 the position.
  // The game writes it once per tic; Update hands it to the device.
  float m_listener[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

 protected:
  ~qenAudio() = default;
};

namespace qen {
// The sound system; null until StartAudioSystem.
extern qenAudio* cAudio;
}  // namespace qen

// Engine start-up, once: points qen::cAudio and qen::cMusic at their objects, opens the
// device, creates the audio mutex and starts the audio thread.
void StartAudioSystem();
// The engine's per-frame audio step: the sound system's Update, then a changed
// snd_musicvolume applied to the music voice.
void UpdateAudioFrame();

extern qenCvar cvarSndVolume;             // snd_volume
extern qenCvar cvarSndMusicVolume;        // snd_musicvolume
extern qenCvar cvarSndHardwareReverb;     // snd_hardwarereverb
extern qenCvar cvarSndLowPassFilter;      // snd_lowpassfilter
extern qenCvar cvarSndLowPassGain;        // snd_lowpassgain
extern qenCvar cvarSndLowPassCutoffFreq;  // snd_lowpasscutofffreq
extern qenCvar cvarSndVoiceLanguage;      // snd_voicelanguage
