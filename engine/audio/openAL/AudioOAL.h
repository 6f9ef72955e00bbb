#pragma once
// The sound system on OpenAL: the pool's sources, buffers and the qenAudioOAL object.
// Game sound code reads and writes the source fields below directly (buffer array and
// count, buffer size, stream, hold count), as the streaming voices are set up by their
// holders. No OpenAL type appears here.
//
// Cross-thread fields are atomic: the serial and the in-use flag are read by the
// per-index calls of the game thread; the stream and buffer array are published by
// their holder with release order after the buffer count and size are written, and the
// audio thread's streaming pass reads them with acquire order.

#include <atomic>
#include <cstdint>

#include "engine/audio/Audio.h"
#include "engine/common/Map.h"
#include "engine/platform/Thread.h"

class qenAudioBufferOAL final : public qenAudioBuffer {
 public:
  ~qenAudioBufferOAL() override = default;
  // Uploads in the buffer's format. Channel counts other than 1 and 2 and bits other
  // than 8 and 16 are refused with a warning and nothing is uploaded.
  void SetData(const void* samples, uint64_t byteCount) override;
  void Release() override;

  uint16_t m_channels = 0;
  uint64_t m_size = 0;
  uint32_t m_sampleRate = 0;
  uint32_t m_mapId = 0;
  uint32_t m_bits = 0;
  uint32_t m_buffer = 0;  // the OpenAL name
};

class qenAudioSourceOAL final : public qenAudioSource {
 public:
  static constexpr uint32_t INVALID_NAME = 0xFFFFFFFFu;

  // Generates the OpenAL source (INVALID_NAME when that fails).
  qenAudioSourceOAL();

  void Play() override;
  void Stop() override;
  void Pause() override;
  bool IsPaused() override;
  void Resume() override;
  void SetVolume(float volume) override;
  void SetVolumeScale(float scale) override;
  void SetVolumeAndScale(float volume, float scale) override;
  void SetRolloffFactor(float factor) override;
  void SetMaxDistance(float distance) override;
  void SetReferenceDistance(float distance) override;
  void Placeholder() override {}
  bool IsPlaying() override;
  void SetRelative(bool relative) override;
  void SetLooping(bool looping) override;
  void SetPosition(const qenVec3& position) override;
  void Release() override;
  void CheckFinished() override;
  void Reset() override;
  // Playing or paused, or still waiting to start with buffers queued (a streaming voice
  // between its first fill and the pass that starts it).
  bool IsBusy();

  std::atomic<bool> m_bInUse{false};
  bool m_bLooping = false;
  bool m_bRelative = false;
  float m_fVolume = 1.0f;
  float m_fVolumeScale = 1.0f;
  float m_fRolloffFactor = 2.0f;
  float m_fMaxDistance = 4000.0f;
  float m_fReferenceDistance = 400.0f;
  qenVec3 m_position;
  std::atomic<int32_t> m_serial{0};
  uint32_t m_numBuffers = 1;
  uint32_t m_bufferSize = 1024;
  std::atomic<int32_t> m_refCount{0};  // the hold count: 1 while a holder keeps the voice
  std::atomic<qenAudioBufferOAL**> m_ppBuffers{nullptr};
  std::atomic<qenStreamedAudio*> m_pStream{nullptr};
  int32_t m_priority = 1;
  uint32_t m_source = INVALID_NAME;
  uint32_t m_effect = 0;
  bool m_bStarted = false;
  // Which of the buffer array's entries are queued on the source (bit i for entry i),
  // so that a refill never uploads into or queues again a buffer still in the queue.
  uint64_t m_queuedMask = 0;
};

class qenAudioOAL final : public qenAudio {
 public:
  static constexpr int32_t MAX_SOURCES = 64;

  qenAudioData* GetAudioData(const char* path) override;
  qenAudioData* GetAudioDataFromMemory(const char* path, const void* image, uint64_t size) override;
  qenAudioBufferOAL* CreateBuffer() override;
  qenAudioBufferOAL* GetBuffer(qenAudioData* data) override;
  void Init() override;
  void Shutdown() override;
  void Update() override;
  qenAudioSourceOAL* GetSource(int32_t index) override;
  qenAudioSourceOAL* AcquireSource(int32_t unused = 0) override;
  qenAudioSourceOAL* AcquireSourceByPriority(int32_t priority) override;
  int32_t GetSourceIndex(const qenAudioSource* source) override;
  int32_t GetNumSources() override { return m_numSources; }
  void RefreshLowPassFilter() override;
  void SetReverb(const reverbEffectInfo_t* definition) override;
  void ClearReverb() override;
  void SetSourceVolumeAndPosition(int32_t index, float volume, const qenVec3& position) override;
  void StopSource(int32_t index) override;
  bool IsSourcePlaying(int32_t index) override;
  bool IsSourceLooping(int32_t index) override;
  void SetSourceReverb(const reverbEffectInfo_t* definition, int32_t index) override;
  void SetSourceVolume(int32_t index, float volume) override;
  float GetSourceVolume(int32_t index) override;
  void SetSourcePitch(int32_t index, float pitch) override;
  void SetSourcePosition(int32_t index, const qenVec3& position) override;
  int32_t GetSourceSerial(int32_t index) override;
  bool UpdateStreams() override;
  qenAudioBufferOAL* RemoveBuffer(uint32_t bufferId) override;

  bool IsInitialised() const { return m_bInitialised; }
  bool IsEFXAvailable() const { return m_bEFX; }
  int32_t GetMaxAuxSends() const { return m_maxAuxSends; }
  uint32_t GetLowPassFilter() const { return m_lowPassFilter; }
  uint32_t GetEffectSlot() const { return m_effectSlot; }
  uint32_t GetCurrentEffect() const { return m_currentEffect; }
  const char* GetDeviceName() const;
  qenMutexHandle GetMutex() const { return m_mutex; }
  void* GetDeviceHandleForTests() const { return m_pDevice; }

  // Start-up steps of StartAudioSystem: the mutex after Init, then the thread.
  void CreateMutex();
  void StartThread();

 private:
  friend int32_t AudioThreadMain(void*);
  uint32_t EffectFor(const reverbEffectInfo_t* definition);
  uint32_t BuildEffect(const reverbEffectInfo_t* definition);
  void RouteSource(qenAudioSourceOAL& source, uint32_t effect);
  bool ValidIndex(int32_t index) const { return index >= 0 && index < m_numSources; }
  void StopThread();

  qenMutexHandle m_mutex = nullptr;
  uint32_t m_lastBufferId = 0;
  bool m_bInitialised = false;
  std::atomic<bool> m_bShuttingDown{false};
  void* m_pDevice = nullptr;
  void* m_pContext = nullptr;
  bool m_bEFX = false;
  int32_t m_maxAuxSends = 0;
  qenAudioSourceOAL* m_pSources = nullptr;
  int32_t m_numSources = 0;
  qenTMap<uint32_t, const reverbEffectInfo_t*> m_effects;
  uint32_t m_lowPassFilter = 0;
  uint32_t m_effectSlot = 0;
  uint32_t m_currentEffect = 0;
  qenThreadHandle m_pThread = nullptr;
};

// The one instance (also qen::cAudio once started).
qenAudioOAL& AudioOAL();
// The audio thread's entry: streaming passes a few milliseconds apart until shutdown.
int32_t AudioThreadMain(void* unused);
// printsoundinfo's output.
void PrintSoundInfo();

// Test seams over the OpenAL calls; products never set them.
// hook-floors: edge (the audio device's, which tests fake)
struct qenOALTestHooks_t {
  bool bFailDevice = false;        // the default device does not open
  bool bFailContext = false;       // no context is created
  bool bFailMakeCurrent = false;   // the context cannot be made current
  bool bHideEFX = false;           // the device does not report ALC_EXT_EFX
  int32_t failSourceAt = -1;       // the pool entry whose generation fails
  bool bUseLoopback = false;       // Init opens a loopback device instead of the default
  int32_t loopbackRate = 44100;    // its mixing rate (stereo float, so nothing is dithered)
  std::atomic<int32_t> gainCalls{0};  // every AL_GAIN set on a source
};
qenOALTestHooks_t& OAL_TestHooks();
// Resets the hooks to their defaults.
void OAL_ResetTestHooks();
// Sets the last serial handed out (the next Reset gives the one after it).
void OAL_SetSerialForTests(int32_t serial);
// Renders frames of the loopback device into out (stereo float); false without one.
bool OAL_RenderLoopback(float* out, int32_t frames);
// Sets up the sound system for a test without its audio thread (cAudio, the music
// player, Init, the mutex). Shutdown ends it.
void StartAudioSystemWithoutThread();
