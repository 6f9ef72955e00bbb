#pragma once
// The game's sound effects: SFX lumps of the RFF archives (volume, pitch, pitch spread,
// sample-rate class, loop flag and the name of an 8-bit mono ".RAW" sample), loaded on
// demand and played on 63 tracked channel records positioned relative to the listening
// player, plus untracked 2-D samples. The sound system does the playing; this only
// drives it. The level's sprites and ambience list and the world's objects are read
// directly; the local players and their views above are reached through the seam below.
//
// Threading: game thread only; the sound system guards its voices itself.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/AudioData.h"
#include "engine/math/Vector.h"

class qenAudioSourceOAL;
class qenSkarnObject;
class qenCvar;

// One SFX as cached by the manager; usable when it has a name and audio data.
struct sfx_t {
  int32_t relVolume = 0;
  int32_t pitch = 0;
  int32_t pitchRange = 0;
  int32_t format = 0;
  int32_t loopStart = -1;
  char name[12] = {};
  int32_t serial = 0;
  int32_t id = 0;
  qenAudioData* pAudioData = nullptr;

  bool IsUsable() const { return name[0] != '\0' && pAudioData != nullptr; }
  bool Loops() const { return loopStart >= 0; }
};

// The ".RAW" sample: WAVE-shaped PCM data. It keeps its own copy of the lump's bytes, so
// unmounting or purging the archive that held them never leaves it pointing at freed
// memory before its buffer is uploaded.
class qenAudioDataWaveSkarnRaw : public qenAudioDataWave {
 public:
  std::vector<uint8_t> m_samples;
};

// One tracked channel record.
struct sfxChannel_t {
  sfx_t* pSfx = nullptr;
  int32_t startTime = 0;
  int32_t voice = -1;
  int32_t voiceSerial = 0;
  float volume = 1.0f;
  float pitch = 1.0f;
  bool bActive = false;
  qenSkarnObject* pEmitter = nullptr;
  qenVec3 position;
  int32_t channel = -1;
  qenVec3 previousOrigin;
  int32_t sector = -1;
  int32_t reset = 1;
};

// What the sound effects ask of the rooms above them: the player manager's local players
// and their views. Compiled with those owners' calls at the game's composition root
// (game/ResourceBindings.cpp); tests replace the listener entries to place the listener.
struct qenSkarnSFXWorld_t {
  // Whether the object is a local player's sprite.
  bool (*isLocalPlayersBody)(qenSkarnObject* object) = nullptr;
  // The view object of the active local player nearest to p; false when none.
  bool (*nearestListener)(const qenVec3& p, qenVec3& origin, float& yaw, float& pitch) = nullptr;
  // The current local user's view position.
  qenVec3 (*listenerPosition)() = nullptr;
};

class qenSkarnSFX {
 public:
  virtual ~qenSkarnSFX() = default;
  virtual int32_t Play3DSound(qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags) = 0;
  virtual int32_t Create3DSound(const qenVec3& position, int32_t id) = 0;
  virtual int32_t StartSample(int32_t id, int32_t volume, bool loop) = 0;
  virtual int32_t Kill3DSound(qenSkarnObject* object, int32_t id = -1, int32_t channel = -1) = 0;
  virtual void ReleaseAllChannels() = 0;
  virtual qenVec3 ToListenerSpace(const qenVec3& position) = 0;
  virtual void ProcessAmbience() = 0;
  virtual sfxChannel_t* FindChannel(qenSkarnObject* object) = 0;
  virtual void StopAll() = 0;
  virtual void SetReverbEffect(const char* name) = 0;
  virtual void ClearReverbEffect() = 0;
  virtual void PrecacheAmbientSfx() = 0;
  virtual void PrecacheAllSfx() = 0;
};

class qenSkarnSFXLocal final : public qenSkarnSFX {
 public:
  static constexpr int32_t NUM_CHANNELS = 63;
  static constexpr int32_t HEADER_SIZE = 20;
  static constexpr int32_t MAX_NAME = 11;
  static constexpr float MAX_DISTANCE = 8192.0f;
  static constexpr float REFERENCE_DISTANCE = 500.0f;
  enum playFlags_e : int32_t { PLAY_ANY_OBJECT = 1, PLAY_NO_RESTART = 2, PLAY_NO_INTERRUPT = 4 };

  qenSkarnSFXLocal();
  ~qenSkarnSFXLocal() override;

  int32_t Play3DSound(qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags) override;
  int32_t Create3DSound(const qenVec3& position, int32_t id) override;
  int32_t StartSample(int32_t id, int32_t volume, bool loop) override;
  int32_t Kill3DSound(qenSkarnObject* object, int32_t id = -1, int32_t channel = -1) override;
  void ReleaseAllChannels() override;
  qenVec3 ToListenerSpace(const qenVec3& position) override;
  void ProcessAmbience() override;
  sfxChannel_t* FindChannel(qenSkarnObject* object) override;
  void StopAll() override;
  void SetReverbEffect(const char* name) override;
  void ClearReverbEffect() override;
  void PrecacheAmbientSfx() override;
  void PrecacheAllSfx() override;

  // Fires "OnStopSounds", then stops every voice nobody holds.
  static void StopAllSounds();
  sfx_t* GetSFX(int32_t id);
  void OnSoundUpdate();
  void OnGameRestart();

  // Parses an SFX lump into the five values and the name; false when shorter than its
  // header. The name is read up to a zero byte, at most 11 characters, inside the lump.
  static bool ParseLump(const uint8_t* data, uint64_t size, sfx_t& out);
  // Sample rate of a format class: 1-4 11025, 5-8 22050, 9-12 44100, else 0.
  static uint32_t SampleRateOfFormat(int32_t format);

  // For tests and the debugger.
  const sfxChannel_t& Channel(int32_t index) const { return m_channels[index]; }
  int32_t ActiveCount() const { return m_activeCount; }
  int32_t SerialCounter() const { return m_serialCounter; }
  const reverbEffectInfo_t* CurrentReverb() const { return m_pReverb; }
  // How often a sound of that id was asked to start since the last reset, whether or not
  // it could (no such sound, no free channel); for tests and the debugger.
  int32_t Requests(int32_t id) const;
  // Empties the cache, the records and the tally without touching the sound system (tests).
  void ResetForTests();

  // One ambience sprite of the level's ambience status list (objects queued for removal
  // left out), in list order.
  struct ambience_t {
    qenSkarnObject* object = nullptr;
    int32_t sprite = -1;
    bool hasXSprite = false;
    bool on = false;
    int32_t data1 = 0, data2 = 0, data3 = 0, data4 = 0;
    int32_t busy = 0;
  };
  // Fills the list; returns the count (at most max).
  static int32_t AmbienceSprites(ambience_t* out, int32_t max);
  // Adds delta to the object's sprite's soundCount (never below 0); nothing without a sprite.
  static void AddSoundCount(qenSkarnObject* object, int32_t delta);
  // The object's sprite's sector number, -1 when none.
  static int32_t SpriteSector(qenSkarnObject* object);

 private:
  sfxChannel_t* AllocChannel();
  // A free voice with the SFX's buffer attached (not started): its index, or -1.
  int32_t AcquireVoice(sfx_t* sfx, qenAudioSourceOAL*& source);
  int32_t StartChannel(sfxChannel_t* record, sfx_t* sfx, qenSkarnObject* emitter, const qenVec3& position,
                       int32_t channel, int32_t volume, bool loop);
  void ReleaseChannel(sfxChannel_t* record);
  void UpdateChannel(sfxChannel_t* record);
  float RandomPitch(const sfx_t* sfx);
  void CountRequest(int32_t id);
  int32_t Now() const;

  std::unordered_map<int32_t, std::unique_ptr<sfx_t>> m_cache;
  std::unordered_map<int32_t, int32_t> m_requests;
  sfxChannel_t m_channels[NUM_CHANNELS];
  int32_t m_serialCounter = 0;
  qenVec3 m_listener;
  qenVec3 m_listenerMovement;
  const reverbEffectInfo_t* m_pReverb = nullptr;
  int32_t m_activeCount = 0;
  uint32_t m_randomSeed = 0;
  int32_t m_randomTime = -1;
  // The buffer each voice plays, as the voice's one-entry buffer array.
  static constexpr int32_t MAX_VOICES = 64;
  qenAudioBufferOAL* m_voiceBuffers[MAX_VOICES] = {};
};

// The manager, built on first use. SetSFX puts another in its place (a recorder standing
// at the audio edge in tests); null puts the game's own back.
qenSkarnSFX* SFX();
void SetSFX(qenSkarnSFX* sfx);
qenSkarnSFXLocal& SFXLocal();

// The world seam (see qenSkarnSFXWorld_t); tests replace entries.
qenSkarnSFXWorld_t& SFX_World();
const qenSkarnSFXWorld_t& DefaultSFXWorld();
// Registers the "raw" loaders with the sound system (start-up, once).
void SFX_RegisterLoaders();

extern qenCvar cvarAudioVelocity;  // g_audioVelocity
