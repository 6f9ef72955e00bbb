/*
 * Plays sound effects on a fixed set of channel records, each tied to one voice of the audio
 * engine. Play3DSound, Create3DSound and ProcessAmbience find the SFX through GetSFX, take a
 * record and pass it to StartChannel, which acquires the voice. OnSoundUpdate then moves the
 * listener, repositions sounds that follow an emitter and releases those that have ended. A voice
 * can pass to another sound, so records compare serial numbers before touching it. The active
 * count is refreshed by OnSoundUpdate and not by starts or releases, so between updates it can lag
 * behind the records.
 */
#include "game/world/SFX.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/audio/openAL/AudioOAL.h"
#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/base/Stats.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/definitions/ReverbInfo.h"
#include "game/level/Level.h"
#include "game/resources/RFF.h"
#include "game/resources/Tables.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"

qenCvar cvarAudioVelocity("g_audioVelocity", "1", "Enables pitch-shifting of audio sources", CVF_BOOL | CVF_ARCHIVE,
                          0.0f, 1.0f, true);

namespace {

// The SFX being loaded, for the "raw" loader.
sfx_t* g_pCurrentSFX = nullptr;

qenStatGroup& GameStatGroup() {
  static qenStatGroup s_group("Game", "game");
  return s_group;
}

// The initializer calls GameStatGroup(), which makes sure the group exists before the counter that
// points to it.
qenStatSimpleCounter& ActiveSfxStat() {
  static qenStatSimpleCounter s_stat("Active SFX", &GameStatGroup());
  return s_stat;
}

// Builds the value byte by byte, low byte first, so the data needs no alignment. The bytes 00 00
// 01 00 give 65536. Shifting as unsigned keeps the top byte from overflowing a signed int.
int32_t ReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// The sample rate is not in the raw data, so it comes from the format of the SFX that GetSFX is
// loading at that moment. Called at another time, with g_pCurrentSFX null, the loader returns
// null.
qenAudioData* LoadRaw(const char* path) {
  qenSkarnRFF::rffLumpInfo_s* info = g_cRFF.GetLumpInfoFromName(path);
  if (info == nullptr || g_pCurrentSFX == nullptr) {
    return nullptr;
  }
  void* bytes = g_cRFF.GetDataFromLumpInfo(info, qenMemory::SoundHeap());
  if (bytes == nullptr || info->size == 0) {
    return nullptr;
  }
  auto* data = new qenAudioDataWaveSkarnRaw();
  // Format tag 1 is PCM in the WAVE convention. With one channel of 8 bits a sample is one byte,
  // so the byte rate equals the sample rate and the block size is 1.
  data->m_formatTag = 1;
  data->m_channels = 1;
  data->m_sampleRate = qenSkarnSFXLocal::SampleRateOfFormat(g_pCurrentSFX->format);
  data->m_byteRate = data->m_sampleRate;
  data->m_blockAlign = 1;
  data->m_bitsPerSample = 8;
  data->m_size = info->size;
  const auto* first = static_cast<const uint8_t*>(bytes);
  // m_pData points into the object's own copy of the samples, so m_samples must not be resized
  // afterwards.
  data->m_samples.assign(first, first + info->size);
  data->m_pData = data->m_samples.data();
  AudioData_AddCached(path, data);
  return data;
}

qenAudioData* LoadRawFromMemory(const char*, const void*, uint64_t) { return nullptr; }

}  // namespace

qenSkarnSFXLocal& SFXLocal() {
  static qenSkarnSFXLocal s_sfx;
  return s_sfx;
}

namespace {
qenSkarnSFX* s_pSfx = nullptr;
}

// Passing null to SetSFX brings the built-in implementation back. The pointer is not owned, so a
// replacement must outlive its use here.
qenSkarnSFX* SFX() { return s_pSfx != nullptr ? s_pSfx : &SFXLocal(); }
void SetSFX(qenSkarnSFX* sfx) { s_pSfx = sfx; }

void SFX_RegisterLoaders() {
  qenAudio::AddFileLoader("raw", LoadRaw);
  qenAudio::AddMemoryLoader("raw", LoadRawFromMemory);
  // Touching the counter at registration creates it before the first sound update.
  ActiveSfxStat();
}

qenSkarnSFXLocal::qenSkarnSFXLocal() {
  // The delegates are found by these names: StopAllSounds invokes "OnStopSounds", which arrives at
  // ReleaseAllChannels.
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenSkarnSFXLocal::OnSoundUpdate, "OnSoundUpdate"));
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenSkarnSFXLocal::ReleaseAllChannels, "OnStopSounds"));
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenSkarnSFXLocal::OnGameRestart, "OnGameRestart"));
}

qenSkarnSFXLocal::~qenSkarnSFXLocal() = default;

// Three groups of four format numbers share a rate: 3 gives 11025, 5 gives 22050 and 12 gives
// 44100. Zero marks an unknown format, and StartChannel and StartSample refuse to play such a
// sample.
uint32_t qenSkarnSFXLocal::SampleRateOfFormat(int32_t format) {
  if (format >= 1 && format <= 4) {
    return 11025;
  }
  if (format >= 5 && format <= 8) {
    return 22050;
  }
  if (format >= 9 && format <= 12) {
    return 44100;
  }
  return 0;
}

// Five 32-bit values are followed by the name, which ends at a zero byte, at MAX_NAME characters
// or at the end of the lump, whichever comes first. When the result is false, `out` is untouched.
bool qenSkarnSFXLocal::ParseLump(const uint8_t* data, uint64_t size, sfx_t& out) {
  if (data == nullptr || size < HEADER_SIZE) {
    return false;
  }
  out.relVolume = ReadInt32(data);
  out.pitch = ReadInt32(data + 4);
  out.pitchRange = ReadInt32(data + 8);
  out.format = ReadInt32(data + 12);
  out.loopStart = ReadInt32(data + 16);
  std::memset(out.name, 0, sizeof(out.name));
  const uint64_t available = size - HEADER_SIZE;
  for (uint64_t i = 0; i < available && i < MAX_NAME; ++i) {
    const char c = static_cast<char>(data[HEADER_SIZE + i]);
    if (c == '\0') {
      break;
    }
    out.name[i] = c;
  }
  return true;
}

int32_t qenSkarnSFXLocal::Now() const { return qen::EngineLocal().m_nElapsedMs; }

// The entry goes into the cache before anything is loaded, so a missing or broken SFX is
// remembered as well and its lump is not read again. Entries are held by unique_ptr, which keeps
// their addresses fixed while the cache grows; channel records rely on that.
sfx_t* qenSkarnSFXLocal::GetSFX(int32_t id) {
  auto found = m_cache.find(id);
  if (found != m_cache.end()) {
    return found->second->IsUsable() ? found->second.get() : nullptr;
  }
  auto entry = std::make_unique<sfx_t>();
  sfx_t* sfx = entry.get();
  m_cache.emplace(id, std::move(entry));
  qenSkarnRFF::rffLumpInfo_s* info = g_cRFF.GetLumpInfoFromNameSpace(id, qenSkarnRFF::RFF_SFX);
  if (info != nullptr) {
    const void* bytes = g_cRFF.GetDataFromLumpInfo(info, qenMemory::SoundHeap());
    if (bytes != nullptr) {
      ParseLump(static_cast<const uint8_t*>(bytes), info->size, *sfx);
    }
  }
  sfx->serial = ++m_serialCounter;
  sfx->id = id;
  if (sfx->name[0] != '\0' && qen::cAudio != nullptr) {
    // LoadRaw reads this pointer during GetAudioData. It is cleared right after, so a later raw
    // load cannot pick up the wrong format.
    g_pCurrentSFX = sfx;
    qenStr path = qenStr(sfx->name) + ".RAW";
    sfx->pAudioData = qen::cAudio->GetAudioData(path.c_str());
    g_pCurrentSFX = nullptr;
  }
  return sfx->IsUsable() ? sfx : nullptr;
}

// A free record is preferred. Otherwise a sound that does not loop is cut off: the latest one that
// started before the current millisecond. At time 1000, with starts at 400, 900 and 1000, the one
// from 900 goes. The record is not marked as taken until StartChannel, so a second call before
// that can return the same one. Null means that nothing could be given up.
sfxChannel_t* qenSkarnSFXLocal::AllocChannel() {
  for (sfxChannel_t& record : m_channels) {
    if (!record.bActive) {
      return &record;
    }
  }
  const int32_t now = Now();
  sfxChannel_t* best = nullptr;
  for (sfxChannel_t& record : m_channels) {
    if (qen::cAudio != nullptr && qen::cAudio->IsLooping(record.voice)) {
      continue;
    }
    if (record.startTime < now && (best == nullptr || record.startTime > best->startTime)) {
      best = &record;
    }
  }
  if (best != nullptr) {
    ReleaseChannel(best);
  }
  return best;
}

// The seed advances at most once per millisecond, so sounds started together share the same random
// step. Values are 16.16 fixed point: pitch 65536 with range 8192 and r = 16384 gives 65536 + 4096
// = 69632, or 1.0625.
float qenSkarnSFXLocal::RandomPitch(const sfx_t* sfx) {
  const int32_t now = Now();
  if (now != m_randomTime) {
    m_randomTime = now;
    m_randomSeed = m_randomSeed * 1103515245u + 12345u;
  }
  const int64_t r = (m_randomSeed >> 16) & 0x7FFF;
  const int64_t fixed = ((r * sfx->pitchRange) >> 15) + sfx->pitch;
  return static_cast<float>(fixed) / 65536.0f;
}

// The caller must have checked that cAudio exists. The result is the voice index, or -1 with the
// source stopped again.
int32_t qenSkarnSFXLocal::AcquireVoice(sfx_t* sfx, qenAudioSourceOAL*& source) {
  source = qen::cAudio->AllocateSource();
  qenAudioBufferOAL* buffer = source != nullptr ? qen::cAudio->GetBuffer(sfx->pAudioData) : nullptr;
  const int32_t voice = source != nullptr ? qen::cAudio->GetSourceIndex(source) : -1;
  if (source == nullptr || buffer == nullptr || voice < 0 || voice >= MAX_VOICES) {
    if (source != nullptr) {
      source->Stop();
    }
    return -1;
  }
  // The source keeps a pointer to a list of buffers, so the list needs a lasting place: one slot
  // per voice. This is why the voice index was checked against MAX_VOICES.
  m_voiceBuffers[voice] = buffer;
  source->m_numBuffers = 1;
  // The release store comes last, so a thread that reads the pointer with acquire also sees the
  // buffer slot and the count.
  source->m_ppBuffers.store(&m_voiceBuffers[voice], std::memory_order_release);
  return voice;
}

// Fills the record first and then looks for a voice; each failure path clears the record again.
// The position must already be in listener space, except for the local player's own body, where
// Play3DSound passes zero.
int32_t qenSkarnSFXLocal::StartChannel(sfxChannel_t* record, sfx_t* sfx, qenSkarnObject* emitter,
                                       const qenVec3& position, int32_t channel, int32_t volume, bool loop) {
  const bool relative = emitter != nullptr && SFX_World().isLocalPlayersBody(emitter);
  record->position = position;
  record->sector = emitter != nullptr ? SpriteSector(emitter) : -1;
  record->previousOrigin = emitter != nullptr ? emitter->GetOrigin() : qenVec3();
  record->pSfx = sfx;
  record->pEmitter = emitter;
  // Channel 60 ignores the volume argument and uses 2.0. On other channels 255 is full volume, so
  // 51 gives 0.2.
  record->volume = channel == 60 ? 2.0f : static_cast<float>(volume) / 255.0f;
  record->pitch = RandomPitch(sfx);
  record->bActive = true;
  record->startTime = Now();
  record->channel = channel;

  // A sample without a rate is never started. A start that fails never counted on the
  // emitter's sprite, so its release must not take another sound's count away.
  if (qen::cAudio == nullptr || sfx->pAudioData == nullptr || sfx->pAudioData->m_sampleRate == 0) {
    record->pEmitter = nullptr;
    ReleaseChannel(record);
    return -1;
  }
  qenAudioSourceOAL* source = nullptr;
  const int32_t voice = AcquireVoice(sfx, source);
  if (voice < 0) {
    record->pEmitter = nullptr;
    ReleaseChannel(record);
    return -1;
  }
  record->voice = voice;
  source->SetLooping(loop);
  source->Play();
  // This serial ties the record to its use of the voice. Once the voice's serial differs,
  // ReleaseChannel leaves the voice alone and UpdateChannel drops the record.
  record->voiceSerial = qen::cAudio->GetSourceSerial(voice);
  qen::cAudio->SetPitch(voice, record->pitch);
  qen::cAudio->SetVolume(voice, record->volume);
  source->SetMaxDistance(MAX_DISTANCE);
  source->SetReferenceDistance(REFERENCE_DISTANCE);
  source->SetRelative(relative);
  qen::cAudio->SetPosition(voice, record->position);
  if (emitter != nullptr) {
    // Counted only after a successful start, to pair with the decrement in ReleaseChannel.
    AddSoundCount(emitter, 1);
  }
  return voice;
}

// The voice is stopped only while its serial still matches; otherwise it belongs to a newer sound.
// The emitter is read to lower its count, so it must still exist when its record is released.
void qenSkarnSFXLocal::ReleaseChannel(sfxChannel_t* record) {
  if (qen::cAudio != nullptr && record->voice >= 0 && record->voiceSerial != 0 &&
      qen::cAudio->GetSourceSerial(record->voice) == record->voiceSerial) {
    qen::cAudio->StopSource(record->voice);
  }
  if (record->pEmitter != nullptr) {
    AddSoundCount(record->pEmitter, -1);
  }
  *record = sfxChannel_t();
}

// Returns 1 when the sound plays, 0 when no voice could be started and -1 when the request was
// turned down earlier. A negative channel takes whatever record AllocChannel offers, while a given
// channel first tries to replace the sound that this object has on it.
int32_t qenSkarnSFXLocal::Play3DSound(qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags) {
  if ((object != nullptr && object->m_pSpriteOwner == nullptr) || id < 0) {
    return -1;
  }
  // Id 0 on an object is a request for silence and releases its sounds on all channels.
  if (id == 0 && object != nullptr) {
    Kill3DSound(object, -1, -1);
    return -1;
  }
  CountRequest(id);
  sfx_t* sfx = GetSFX(id);
  if (sfx == nullptr) {
    return -1;
  }
  sfxChannel_t* record = nullptr;
  if (channel < 0) {
    if (m_activeCount == NUM_CHANNELS) {
      return -1;
    }
    // A looping sound would not end by itself, so a second copy from the same emitter is refused.
    if (sfx->Loops()) {
      for (const sfxChannel_t& other : m_channels) {
        if (other.bActive && other.pSfx == sfx && other.pEmitter == object) {
          return -1;
        }
      }
    }
    record = AllocChannel();
  } else {
    int32_t unmatched = 0;
    bool released = false;
    for (sfxChannel_t& other : m_channels) {
      const bool matches = other.channel == channel && (other.pEmitter == object || (flags & PLAY_ANY_OBJECT) != 0);
      if (!matches) {
        ++unmatched;
        continue;
      }
      // The two flags differ: PLAY_NO_INTERRUPT gives way to any sound found on the channel,
      // PLAY_NO_RESTART only to the same id.
      if ((flags & PLAY_NO_INTERRUPT) != 0) {
        return -1;
      }
      if ((flags & PLAY_NO_RESTART) != 0 && other.pSfx != nullptr && other.pSfx->id == id) {
        return -1;
      }
      // A looping sound on the channel is left running and the search goes on, so the new sound
      // may end up beside it in another record.
      if (qen::cAudio != nullptr && qen::cAudio->IsLooping(other.voice)) {
        continue;
      }
      ReleaseChannel(&other);
      record = &other;
      released = true;
      break;
    }
    if (!released) {
      // This holds when no record matched and the last update found them all in use. Then the
      // oldest sound that does not loop makes room. Otherwise AllocChannel decides, which looks
      // for a free record first.
      if (unmatched == m_activeCount && m_activeCount == NUM_CHANNELS) {
        sfxChannel_t* oldest = nullptr;
        for (sfxChannel_t& other : m_channels) {
          if (qen::cAudio != nullptr && qen::cAudio->IsLooping(other.voice)) {
            continue;
          }
          if (oldest == nullptr || other.startTime < oldest->startTime) {
            oldest = &other;
          }
        }
        if (oldest != nullptr) {
          ReleaseChannel(oldest);
        }
        record = oldest;
      } else {
        record = AllocChannel();
      }
    }
  }
  if (record == nullptr) {
    return -1;
  }

  // The position stays zero for a sound without an object or from the local player's body, so such
  // a sound passes the distance test.
  qenVec3 position;
  if (object != nullptr && !SFX_World().isLocalPlayersBody(object)) {
    position = ToListenerSpace(object->GetOrigin());
  }
  // Comparing squares gives the same answer without a square root.
  const float distanceSquared = position.x * position.x + position.y * position.y + position.z * position.z;
  if (distanceSquared >= MAX_DISTANCE * MAX_DISTANCE) {
    return -1;
  }

  // At most eight copies of one sound on one channel within 4 ms.
  const int32_t now = Now();
  int32_t copies = 0;
  sfxChannel_t* farthest = nullptr;
  sfxChannel_t* nearest = nullptr;
  float farthestDistance = 0.0f;
  float nearestDistance = 0.0f;
  for (sfxChannel_t& other : m_channels) {
    if (&other == record || other.pSfx == nullptr || other.channel != channel || other.pSfx->id != id ||
        now - other.startTime > 4) {
      continue;
    }
    const qenVec3& p = other.position;
    const float d = p.x * p.x + p.y * p.y + p.z * p.z;
    ++copies;
    if (farthest == nullptr || d > farthestDistance) {
      farthest = &other;
      farthestDistance = d;
    }
    if (nearest == nullptr || d < nearestDistance) {
      nearest = &other;
      nearestDistance = d;
    }
  }
  // With eight copies between 100 and 400 units away, a new one at 250 replaces the one at 400,
  // while a new one at 500 is dropped.
  if (copies >= 8) {
    if (farthestDistance > distanceSquared) {
      ReleaseChannel(farthest);
    } else if (distanceSquared > nearestDistance) {
      ReleaseChannel(record);
      return -1;
    }
  }

  const int32_t voice = StartChannel(record, sfx, object, position, channel, sfx->relVolume, sfx->Loops());
  if (voice < 0) {
    return 0;
  }
  qen::cAudio->SetSourceEffect(m_pReverb, voice);
  return 1;
}

// The sound has no emitter, so it stays at the position computed here, and no sprite counts it.
// The return values are those of Play3DSound.
int32_t qenSkarnSFXLocal::Create3DSound(const qenVec3& position, int32_t id) {
  CountRequest(id);
  sfx_t* sfx = GetSFX(id);
  if (sfx == nullptr || m_activeCount == NUM_CHANNELS) {
    return -1;
  }
  sfxChannel_t* record = AllocChannel();
  if (record == nullptr) {
    return -1;
  }
  const int32_t voice = StartChannel(record, sfx, nullptr, ToListenerSpace(position), m_activeCount - 1,
                                     sfx->relVolume, sfx->Loops());
  if (voice < 0) {
    return 0;
  }
  qen::cAudio->SetSourceEffect(m_pReverb, voice);
  return 1;
}

// Plays at the listener without a channel record. Updates and ReleaseAllChannels therefore do not
// reach it, and the returned voice is the caller's only hold on it. A negative volume selects the
// SFX's own.
int32_t qenSkarnSFXLocal::StartSample(int32_t id, int32_t volume, bool loop) {
  CountRequest(id);
  sfx_t* sfx = GetSFX(id);
  if (sfx == nullptr || qen::cAudio == nullptr || sfx->pAudioData->m_sampleRate == 0) {
    return -1;
  }
  if (volume < 0) {
    volume = sfx->relVolume;
  }
  qenAudioSourceOAL* source = nullptr;
  const int32_t voice = AcquireVoice(sfx, source);
  if (voice < 0) {
    return -1;
  }
  qen::cAudio->SetVolume(voice, static_cast<float>(volume) / 255.0f);
  source->SetRelative(true);
  source->SetPosition(qenVec3());
  source->SetLooping(loop);
  source->Play();
  return voice;
}

// A negative id or channel matches anything. A null object selects the records without an emitter.
// The result is 0 whether or not something was released.
int32_t qenSkarnSFXLocal::Kill3DSound(qenSkarnObject* object, int32_t id, int32_t channel) {
  for (sfxChannel_t& record : m_channels) {
    if (record.pEmitter != object) {
      continue;
    }
    if (id >= 0 && (record.pSfx == nullptr || record.pSfx->id != id)) {
      continue;
    }
    if (channel >= 0 && record.channel != channel) {
      continue;
    }
    ReleaseChannel(&record);
  }
  return 0;
}

void qenSkarnSFXLocal::ReleaseAllChannels() {
  for (sfxChannel_t& record : m_channels) {
    ReleaseChannel(&record);
  }
}

// Moves the point relative to the nearest listener, turns it by yaw around z and then by pitch
// around x. With the listener at (100, 0, 0), a yaw of a quarter turn and no pitch, the point
// (110, 0, 0) becomes (0, 10, 0). Without a listener the result is zero, which places the sound at
// the listener.
qenVec3 qenSkarnSFXLocal::ToListenerSpace(const qenVec3& p) {
  qenVec3 origin;
  float yaw = 0.0f;
  float pitch = 0.0f;
  if (!SFX_World().nearestListener(p, origin, yaw, pitch)) {
    return qenVec3();
  }
  qenVec3 v(p.x - origin.x, p.y - origin.y, p.z - origin.z);
  const float ca = std::cos(yaw), sa = std::sin(yaw);
  qenVec3 r(v.x * ca - v.y * sa, v.y * ca + v.x * sa, v.z);
  const float cb = std::cos(pitch), sb = std::sin(pitch);
  return qenVec3(r.x, r.y * cb - r.z * sb, r.z * cb + r.y * sb);
}

// Starts, fades and stops one looping sound per ambience sprite. Nothing is remembered between
// calls except the channel records, which FindChannel looks up by emitter.
void qenSkarnSFXLocal::ProcessAmbience() {
  static ambience_t s_list[1024];
  const int32_t count = AmbienceSprites(s_list, 1024);
  for (int32_t ordinal = 0; ordinal < count; ++ordinal) {
    const ambience_t& a = s_list[ordinal];
    if (!a.hasXSprite || !a.on || a.object == nullptr) {
      continue;
    }
    const qenVec3 p = ToListenerSpace(a.object->GetOrigin());
    // The scales and shifts leave half a world unit on each axis: an x of 40 becomes 320 >> 4 =
    // 20, and a z of 40 becomes -5120 >> 8 = -20. data1 and data2 are compared in these halved
    // units.
    const int64_t dx = static_cast<int32_t>(p.x * 8.0f) >> 4;
    const int64_t dy = static_cast<int32_t>(p.y * -8.0f) >> 4;
    const int64_t dz = static_cast<int32_t>(p.z * -128.0f) >> 8;
    const int64_t dist = TableSqrt(static_cast<uint32_t>(dx * dx + dy * dy + dz * dz));
    const int64_t full = (static_cast<int64_t>(a.busy) * a.data4) >> 16;
    int64_t v = 0;
    // The volume falls from full at data1 to zero at data2. With 100 and 300, and a full volume of
    // 200, a distance of 200 gives 200 - 100 * 200 / 200 = 100. Values outside the range are
    // clamped below. Equal radii would divide by zero, so they leave the volume at 0.
    if (a.data1 != a.data2) {
      v = full - ((dist - a.data1) * full) / (a.data2 - a.data1);
    }
    v = v < 0 ? 0 : (v > full ? full : v);
    sfxChannel_t* playing = FindChannel(a.object);
    if (playing != nullptr) {
      // A running sound only has its volume changed. Below 1 its record is released, and the sound
      // starts afresh once it can be heard again.
      if (v >= 1) {
        if (qen::cAudio != nullptr) {
          qen::cAudio->SetVolume(playing->voice, static_cast<float>(v) / 255.0f);
        }
      } else {
        ReleaseChannel(playing);
      }
      continue;
    }
    if (v < 1) {
      continue;
    }
    // No free record or no usable SFX: the sprite waits for the next tick.
    sfx_t* sfx = GetSFX(a.data3);
    if (sfx == nullptr) {
      continue;
    }
    sfxChannel_t* record = AllocChannel();
    if (record == nullptr) {
      continue;
    }
    StartChannel(record, sfx, a.object, p, ordinal, static_cast<int32_t>(v), true);
  }
}

sfxChannel_t* qenSkarnSFXLocal::FindChannel(qenSkarnObject* object) {
  for (sfxChannel_t& record : m_channels) {
    if (record.bActive && record.pEmitter == object) {
      return &record;
    }
  }
  return nullptr;
}

// The delegate releases the channel records first. The loop then stops voices that have no record,
// such as those of StartSample, but leaves a source alone while its reference count is above zero.
void qenSkarnSFXLocal::StopAllSounds() {
  InvokeDelegate(GameEvents(), "OnStopSounds");
  if (qen::cAudio == nullptr) {
    return;
  }
  const int32_t count = qen::cAudio->GetSourceCount();
  for (int32_t i = 0; i < count; ++i) {
    qenAudioSourceOAL* source = qen::cAudio->GetSource(i);
    if (source != nullptr && source->m_refCount.load() == 0) {
      qen::cAudio->StopSource(i);
    }
  }
}

void qenSkarnSFXLocal::StopAll() {
  ReleaseAllChannels();
  StopAllSounds();
}

// An unknown name keeps the current reverb. The new one applies to sounds that Play3DSound and
// Create3DSound start from now on.
void qenSkarnSFXLocal::SetReverbEffect(const char* name) {
  if (const reverbEffectInfo_t* info = ReverbInfo().Find(name)) {
    m_pReverb = info;
  }
}

void qenSkarnSFXLocal::ClearReverbEffect() {
  if (qen::cAudio != nullptr) {
    qen::cAudio->ClearEffects();
  }
  m_pReverb = nullptr;
}

// Sprites that are switched off are loaded too, so turning one on later does not have to wait for
// its lump.
void qenSkarnSFXLocal::PrecacheAmbientSfx() {
  static ambience_t s_list[1024];
  const int32_t count = AmbienceSprites(s_list, 1024);
  for (int32_t i = 0; i < count; ++i) {
    if (!s_list[i].hasXSprite) {
      continue;
    }
    if (GetSFX(s_list[i].data3) == nullptr) {
      qenSkarnDeveloperMessages::Warning("qenSkarnSFXLocal::PrecacheAmbientSfx: Invalid ambience sfx (%d) at sprite %d\n",
                                         s_list[i].data3, s_list[i].sprite);
    }
  }
}

void qenSkarnSFXLocal::PrecacheAllSfx() {
  qenArray<int32_t> ids;
  g_cRFF.GetNameSpaceIDs(ids, qenSkarnRFF::RFF_SFX);
  for (int32_t id : ids) {
    GetSFX(id);
  }
}

// The listener's movement since the last update must be known before the channels are updated,
// because the pitch shift uses it. The count covers the records active at the start of their turn,
// including those that UpdateChannel then releases.
void qenSkarnSFXLocal::OnSoundUpdate() {
  const qenVec3 position = SFX_World().listenerPosition();
  m_listenerMovement = qenVec3(position.x - m_listener.x, position.y - m_listener.y, position.z - m_listener.z);
  m_listener = position;
  ActiveSfxStat().Set(0);
  m_activeCount = 0;
  for (sfxChannel_t& record : m_channels) {
    if (!record.bActive) {
      continue;
    }
    UpdateChannel(&record);
    ActiveSfxStat().Add(1);
    ++m_activeCount;
  }
}

void qenSkarnSFXLocal::UpdateChannel(sfxChannel_t* record) {
  // A sound that has ended, or whose voice has gone to another sound, gives up its record here.
  if (qen::cAudio == nullptr || qen::cAudio->GetSourceSerial(record->voice) != record->voiceSerial ||
      !qen::cAudio->IsPlaying(record->voice)) {
    ReleaseChannel(record);
    return;
  }
  qenSkarnObject* emitter = record->pEmitter;
  // Sounds without an emitter, and those of players, keep the position and pitch they started
  // with.
  if (emitter == nullptr || emitter->m_pPlayer != nullptr) {
    return;
  }
  const qenVec3 o = emitter->GetOrigin();
  record->position = ToListenerSpace(o);
  qen::cAudio->SetPosition(record->voice, record->position);
  if (cvarAudioVelocity.GetBool()) {
    // Finds the direction from listener to emitter in 2048 steps per turn; 512 steps back in the
    // cosine table gives the sine. Both movements are projected onto that line, and adding 1 << 29
    // before the shift by 30 rounds to nearest. An emitter 12.5 units further away along the line,
    // with the listener still, gives ve = 5953 and vl = 5853, so pitch 1.0 drops to about 0.983.
    const int a = BAtan2(static_cast<int>((o.x - m_listener.x) * 8.0f), static_cast<int>((o.y - m_listener.y) * -8.0f));
    const int64_t c = g_cCosineLoader.m_cosineTable[a & 2047];
    const int64_t s = g_cCosineLoader.m_cosineTable[(a - 512) & 2047];
    const int64_t ex = static_cast<int>((o.x - record->previousOrigin.x) * 8.0f);
    const int64_t ey = static_cast<int>((o.y - record->previousOrigin.y) * -8.0f);
    const int64_t lx = static_cast<int>(m_listenerMovement.x * 8.0f);
    const int64_t ly = static_cast<int>(m_listenerMovement.y * -8.0f);
    int64_t ve = ((ex * c + ey * s + (int64_t{1} << 29)) >> 30) + 5853;
    int64_t vl = ((lx * c + ly * s + (int64_t{1} << 29)) >> 30) + 5853;
    // ve is the divisor below and must not reach zero.
    ve = ve < 1 ? 1 : ve;
    vl = vl < 1 ? 1 : vl;  // a listener outrunning sound would give no pitch or a negative one
    // The shift starts from the pitch chosen at the start, which stays unchanged in the record, so
    // it does not build up from update to update.
    const int64_t pitch = static_cast<int64_t>(record->pitch * 65536.0f) * vl / ve;
    qen::cAudio->SetPitch(record->voice, static_cast<float>(pitch) / 65536.0f);
  }
  // Stored even with the setting off, so switching it on does not turn a long journey into one
  // sudden movement.
  record->previousOrigin = o;
}

void qenSkarnSFXLocal::AddSoundCount(qenSkarnObject* object, int32_t delta) {
  if (sprite_s* sprite = object != nullptr ? object->m_pSpriteOwner : nullptr) {
    const int32_t count = sprite->soundCount + delta;
    // The count is held at zero if a release finds nothing left to take away.
    sprite->soundCount = count < 0 ? 0 : count;
  }
}

int32_t qenSkarnSFXLocal::SpriteSector(qenSkarnObject* object) {
  const sprite_s* sprite = object != nullptr ? object->m_pSpriteOwner : nullptr;
  return sprite != nullptr ? sprite->sectnum : -1;
}

// Copies what the callers need from the ambience list, at most `max` entries. Objects marked
// AF_POST or without a sprite are left out. A sprite without an xsprite still takes an entry, with
// hasXSprite unset, and the callers skip it.
int32_t qenSkarnSFXLocal::AmbienceSprites(ambience_t* out, int32_t max) {
  using namespace qenSkarnLevel;
  if (g_statusSpriteList.ListCount() <= STAT_AMBIENCE) {
    return 0;
  }
  int32_t count = 0;
  // A damaged chain cannot hold the walk longer than there are sprites.
  int64_t budget = static_cast<int64_t>(g_nSprites.Length());
  for (int i = g_statusSpriteList.Head(STAT_AMBIENCE); i >= 0 && count < max && budget-- > 0;
       i = g_statusSpriteList.Next(i)) {
    const sprite_s* sprite = GetSprite(i);
    if (sprite == nullptr) {
      break;
    }
    qenSkarnObject* object = sprite->object;
    if (object == nullptr || object->m_pSpriteOwner == nullptr || (object->m_flags & AF_POST)) {
      continue;
    }
    ambience_t& a = out[count++];
    a = ambience_t();
    a.object = object;
    a.sprite = i;
    if (const xsprite_s* x = sprite->extra >= 0 ? sprite->GetXSprite() : nullptr) {
      a.hasXSprite = true;
      a.on = x->bState;
      a.data1 = x->data1;
      a.data2 = x->data2;
      a.data3 = x->data3;
      a.data4 = x->data4;
      a.busy = x->busy;
    }
  }
  return count;
}

void qenSkarnSFXLocal::OnGameRestart() {
  qenPlatform::cApp->Printf("qenSkarnSFXLocal::OnGameRestart: Purging all sfx data and buffers\n");
  // Records point at cached SFX and playing sources point at their buffers, so the channels must
  // be let go before any of that is freed.
  ReleaseAllChannels();
  for (auto& [id, sfx] : m_cache) {
    qenAudioData* data = sfx->pAudioData;
    if (data == nullptr || qen::cAudio == nullptr) {
      continue;
    }
    if (data->m_bufferId != 0) {
      if (qenAudioBufferOAL* buffer = qen::cAudio->RemoveBuffer(data->m_bufferId)) {
        buffer->Release();
        delete buffer;
      }
    }
    // The name is built just as in GetSFX. Dropping it from the audio cache keeps a later load
    // from finding data that is about to be deleted.
    qenStr path = qenStr(sfx->name) + ".RAW";
    qenAudio::RemoveCachedData(path.c_str());
    delete data;
  }
  m_cache.clear();
  qenPlatform::cApp->Printf("qenSkarnSFXLocal::OnGameRestart: Precaching Sounds\n");
  PrecacheAllSfx();
}

void qenSkarnSFXLocal::CountRequest(int32_t id) {
  // Made-up ids from scripts cannot grow the tally without bound.
  constexpr size_t MAX_TALLIED_IDS = 4096;
  // Once the tally is full, ids already in it are still counted and new ones are ignored. Callers
  // count before looking up the SFX, so requests for missing sounds show up too.
  if (id > 0 && (m_requests.size() < MAX_TALLIED_IDS || m_requests.count(id) != 0)) {
    m_requests[id]++;
  }
}

int32_t qenSkarnSFXLocal::Requests(int32_t id) const {
  const auto found = m_requests.find(id);
  return found != m_requests.end() ? found->second : 0;
}

void qenSkarnSFXLocal::ResetForTests() {
  m_requests.clear();
  // The records are overwritten without ReleaseChannel, so no voice is stopped and no emitter,
  // which may be gone by now, is touched.
  for (sfxChannel_t& record : m_channels) {
    record = sfxChannel_t();
  }
  m_cache.clear();
  m_serialCounter = 0;
  m_activeCount = 0;
  m_pReverb = nullptr;
  m_randomSeed = 0;
  // A time of -1 makes the next RandomPitch step the seed. From 0 it becomes 12345, whose upper
  // bits give r = 0, so the first pitch is exactly the SFX's own.
  m_randomTime = -1;
  m_listener = qenVec3();
  m_listenerMovement = qenVec3();
}

namespace {

void PlaySfx_f() {
  if (Cmd_Argc() != 2) {
    qenPlatform::cApp->Printf("playsfx <num>\n");
    return;
  }
  // With no object the sound plays at the listener on channel 0, and a repeated command replaces
  // the earlier sound unless that one loops.
  SFX()->Play3DSound(nullptr, std::atoi(Cmd_Argv(1)), 0, 0);
}

QEN_COMMAND(playsfx, PlaySfx_f);

}  // namespace
