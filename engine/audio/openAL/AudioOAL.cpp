/*
 * Plays the engine's sounds through OpenAL, using a fixed pool of sources, a map of buffers for
 * non-streamed sounds, one reverb slot and a thread that feeds streamed voices. StartAudio
 * initialises the device and pool, creates the mutex and then starts the thread, which loops on
 * UpdateStreams. A voice is acquired, which gives it a new serial through Reset, started with
 * Play, and returned to the pool by Stop, called directly or by CheckFinished during Update. One
 * mutex guards acquiring, stopping and stream passes. Shutdown joins the thread before it frees
 * sources, buffers, context and device.
 */
#include "engine/audio/openAL/AudioOAL.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <new>

#include "engine/audio/AudioData.h"
#include "engine/common/Array.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/music/Music.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"

namespace {

// A cvar can change before the sound system exists, so both the pointer and the initialised flag
// are tested. A gain set that early is not lost, because Init reads the cvar when it creates the
// filter.
void OnLowPassChanged(qenCvar*) {
  if (qen::cAudio != nullptr && AudioOAL().IsInitialised()) {
    qen::cAudio->RefreshLowPassFilter();
  }
}

}  // namespace

// Master volume, multiplied in by SetSourceVolume. A change reaches a voice at the next
// SetSourceVolume call for it, since no change callback is attached here.
qenCvar cvarSndVolume("snd_volume", "0.85", "Sound volume", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f, true);
qenCvar cvarSndMusicVolume("snd_musicvolume", "1.0", "Music volume", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f, true);
// EffectFor reads this at each reverb request, so switching it off leaves sources routed as they
// are until the next SetReverb or SetSourceReverb.
qenCvar cvarSndHardwareReverb("snd_hardwarereverb", "1", "Enable hardware reverb effects", CVF_BOOL | CVF_ARCHIVE,
                              0.0f, 1.0f, false);
qenCvar cvarSndLowPassFilter("snd_lowpassfilter", "1", "Enable low pass filter for digital sound effects",
                             CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, true);
qenCvar cvarSndLowPassGain("snd_lowpassgain", "0.8", "Low pass filter gain for high frequencies",
                           CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f, true, OnLowPassChanged);
qenCvar cvarSndLowPassCutoffFreq("snd_lowpasscutofffreq", "6833",
                                 "Specifies the cut-off frequency for the low pass filter", CVF_INT | CVF_ARCHIVE,
                                 1000.0f, 8000.0f, true, OnLowPassChanged);
qenCvar cvarSndVoiceLanguage("snd_voicelanguage", "0", "Language of voice effects", CVF_INT | CVF_ARCHIVE, 0.0f,
                             5.0f, true);

namespace {

void PrintSoundInfo_f() { PrintSoundInfo(); }
QEN_COMMAND(printsoundinfo, PrintSoundInfo_f);

// The OpenAL calls that tests steer, and the EFX entry points resolved by name.
qenOALTestHooks_t g_hooks;

// Null until Init resolves them, which happens once the context is current, EFX was found and the
// pool has at least one usable source.
LPALGENEFFECTS pAlGenEffects = nullptr;
LPALDELETEEFFECTS pAlDeleteEffects = nullptr;
LPALISEFFECT pAlIsEffect = nullptr;
LPALEFFECTI pAlEffecti = nullptr;
LPALEFFECTF pAlEffectf = nullptr;
LPALGENFILTERS pAlGenFilters = nullptr;
LPALISFILTER pAlIsFilter = nullptr;
LPALFILTERI pAlFilteri = nullptr;
LPALFILTERF pAlFilterf = nullptr;
LPALGENAUXILIARYEFFECTSLOTS pAlGenAuxiliaryEffectSlots = nullptr;
LPALDELETEAUXILIARYEFFECTSLOTS pAlDeleteAuxiliaryEffectSlots = nullptr;
LPALISAUXILIARYEFFECTSLOT pAlIsAuxiliaryEffectSlot = nullptr;
LPALAUXILIARYEFFECTSLOTI pAlAuxiliaryEffectSloti = nullptr;
using source3iFn_t = void(AL_APIENTRY*)(ALuint, ALenum, ALint, ALint, ALint);
source3iFn_t pAlSource3i = nullptr;

// The template parameter supplies the function signature that alGetProcAddress cannot give. An
// unknown name leaves the pointer null.
template <class T>
void Resolve(T& pointer, const char* name) {
  pointer = reinterpret_cast<T>(alGetProcAddress(name));
}

ALCdevice* OpenDevice() {
  if (g_hooks.bFailDevice) {
    return nullptr;
  }
  // A loopback device has no hardware output: samples appear when OAL_RenderLoopback asks for
  // them, so a test can inspect the mix.
  if (g_hooks.bUseLoopback) {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    return open ? open(nullptr) : nullptr;
  }
  return alcOpenDevice(nullptr);
}

ALCcontext* CreateContext(ALCdevice* device) {
  if (g_hooks.bFailContext) {
    return nullptr;
  }
  if (g_hooks.bUseLoopback) {
    // A loopback context has to be told its output format: here stereo floats at the hook's rate.
    // The final 0 ends the attribute list.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, g_hooks.loopbackRate, 0};
    return alcCreateContext(device, attributes);
  }
  return alcCreateContext(device, nullptr);
}

// Connects auxiliary send 0 of the source to a slot, with no filter on the send.
// AL_EFFECTSLOT_NULL as the slot disconnects it. Callers must know that EFX is available, as the
// pointer is not tested here.
void RouteSend(ALuint source, ALuint slot) {
  pAlSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
}

// Gain changes in this code go through here so that tests can count them. Relaxed order is enough
// because the counter guards no other data.
void SetGain(ALuint source, float gain) {
  g_hooks.gainCalls.fetch_add(1, std::memory_order_relaxed);
  alSourcef(source, AL_GAIN, gain);
}

// The pool entry being constructed, for the source-generation seam.
int32_t g_constructing = 0;
// Serials of Reset: never 0, wrapping from -1 to 1.
int32_t g_serial = 0;

// Counts in unsigned arithmetic because signed overflow would be undefined. From -1 the sum wraps
// to 0, which is replaced by 1, since serial 0 marks a stopped voice; from 2147483647 it goes on
// into the negative numbers.
int32_t NextSerial() {
  uint32_t next = static_cast<uint32_t>(g_serial) + 1u;
  if (next == 0) {
    next = 1;
  }
  g_serial = static_cast<int32_t>(next);
  return g_serial;
}

// The streaming scratch buffer; only touched inside the pass.
qenArray<uint8_t>& Scratch() {
  // Allocated on first use and not deleted, so no static destructor can free it while the audio
  // thread might still be running. The buffer map below is built the same way.
  static qenArray<uint8_t>* s_scratch = new qenArray<uint8_t>;
  return *s_scratch;
}

using bufferMap_t = qenTMap<qenAudioBuffer*, uint32_t>;
bufferMap_t& BufferMap() {
  static bufferMap_t* s_map = new bufferMap_t;
  return *s_map;
}

qenAudioOAL g_audio;

// Lets the source methods lock the system's own mutex. Update and AcquireSource call Stop and
// Reset with it already held, so the mutex has to allow locking again by the same thread.
qenMutexHandle AudioMutex() { return g_audio.GetMutex(); }

// Takes every buffer off a source's queue, one at a time, as many as it reports queued.
void UnqueueAll(ALuint source) {
  ALint queued = 0;
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint name = 0;
    // OpenAL releases just the buffers it has finished with. That is why Stop halts the source
    // first: stopping marks the whole queue as processed.
    alSourceUnqueueBuffers(source, 1, &name);
  }
}

ALint SourceState(ALuint source) {
  ALint state = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

}  // namespace

qenAudioOAL& AudioOAL() { return g_audio; }
qenOALTestHooks_t& OAL_TestHooks() { return g_hooks; }
// Restores the hook defaults. Source indices start at 0, so failSourceAt = -1 matches none of
// them. A device that is already open is not affected.
void OAL_ResetTestHooks() {
  g_hooks.bFailDevice = g_hooks.bFailContext = g_hooks.bFailMakeCurrent = g_hooks.bHideEFX = false;
  g_hooks.failSourceAt = -1;
  g_hooks.bUseLoopback = false;
  g_hooks.loopbackRate = 44100;
  g_hooks.gainCalls = 0;
}
// Sets the last serial handed out, so passing -1 makes the next Reset produce 1 and exercises the
// wrap.
void OAL_SetSerialForTests(int32_t serial) { g_serial = serial; }

// The context is stereo, so out must hold two floats per frame: 512 frames write 1024 floats.
// Returns false and leaves out untouched without the loopback hook, the render extension or an
// open device.
bool OAL_RenderLoopback(float* out, int32_t frames) {
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  void* device = nullptr;
  if (!g_hooks.bUseLoopback || render == nullptr || (device = g_audio.GetDeviceHandleForTests()) == nullptr) {
    return false;
  }
  render(static_cast<ALCdevice*>(device), out, frames);
  return true;
}

// Buffers --------------------------------------------------------------------------------

void qenAudioBufferOAL::SetData(const void* samples, uint64_t byteCount) {
  if (m_bits != 8 && m_bits != 16) {
    qenPlatform::cApp->Warning("qenAudioBufferOAL::SetData: Unsupported bits per sample - %u\n", m_bits);
    return;
  }
  ALenum format;
  if (m_channels == 1) {
    format = m_bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  } else if (m_channels == 2) {
    format = m_bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
  } else {
    qenPlatform::cApp->Warning("qenAudioBufferOAL::SetData: Unsupported number of channels - %i\n",
                               static_cast<int>(m_channels));
    return;
  }
  alBufferData(m_buffer, format, samples, static_cast<ALsizei>(byteCount), static_cast<ALsizei>(m_sampleRate));
}

// Zeroing the name makes a second call harmless. OpenAL refuses to delete a buffer that a source
// still holds, so sources have to let go of it first.
void qenAudioBufferOAL::Release() {
  if (m_buffer != 0) {
    alDeleteBuffers(1, &m_buffer);
  }
  m_buffer = 0;
}

// Sources --------------------------------------------------------------------------------

qenAudioSourceOAL::qenAudioSourceOAL() {
  // Discards any older error, so the check after alGenSources reports on that call alone.
  alGetError();
  ALuint name = 0;
  if (g_constructing == g_hooks.failSourceAt) {
    // INVALID_NAME marks an entry without an OpenAL source. Init ends the usable pool at the first
    // such entry.
    m_source = INVALID_NAME;
    return;
  }
  alGenSources(1, &name);
  if (alGetError() != AL_NO_ERROR) {
    m_source = INVALID_NAME;
    return;
  }
  m_source = name;
  alSourcei(name, AL_LOOPING, AL_FALSE);
  alSourcei(name, 0x201, 1);  // the pre-1.1 "source absolute"; newer libraries refuse it
  // Swallows the error that the legacy property may have raised, so it is not blamed on a later
  // call.
  alGetError();
  SetGain(name, 1.0f);
  alSourcef(name, AL_MIN_GAIN, 0.0f);
  alSourcef(name, AL_PITCH, 1.0f);
  // Under OpenAL's default inverse clamped model these values give full gain up to 400 units. At
  // 800 units the gain is 400 / (400 + 2 * 400), about 0.33, and beyond 4000 it falls no further.
  alSourcef(name, AL_MAX_DISTANCE, 4000.0f);
  alSourcef(name, AL_REFERENCE_DISTANCE, 400.0f);
  alSourcef(name, AL_ROLLOFF_FACTOR, 2.0f);
}

// Queues the voice's buffers in slot order and starts it; without a buffer array nothing happens
// and the voice does not count as started. Both the array and m_numBuffers must be set after
// Reset, which clears them.
void qenAudioSourceOAL::Play() {
  qenAudioBufferOAL** buffers = m_ppBuffers.load(std::memory_order_acquire);
  if (buffers == nullptr) {
    return;
  }
  for (uint32_t i = 0; i < m_numBuffers; ++i) {
    if (buffers[i] != nullptr) {
      alSourceQueueBuffers(m_source, 1, &buffers[i]->m_buffer);
      // Bit i records that slot i is in the queue, so UpdateStreams will not refill it. Slots 0
      // and 2 queued give a mask of 5. The mask has 64 bits, so higher slots are queued without
      // being tracked.
      if (i < 64) {
        m_queuedMask |= uint64_t{1} << i;
      }
    }
  }
  alSourcePlay(m_source);
  m_bStarted = true;
}

// Halts the voice, puts gain, pitch, looping and position back to defaults and returns it to the
// pool. The lock keeps a stream pass from queuing buffers halfway through.
void qenAudioSourceOAL::Stop() {
  qenScopedMutexLock lock(AudioMutex());
  SetGain(m_source, 1.0f);
  alSourcei(m_source, AL_LOOPING, AL_FALSE);
  alSourcef(m_source, AL_PITCH, 1.0f);
  alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourceStop(m_source);
  m_bInUse.store(false, std::memory_order_release);
  m_bStarted = false;
  m_bRelative = false;
  // A stopped voice leaves the reverb slot too, so the next sound on it starts dry.
  if (m_effect != 0 && pAlSource3i != nullptr && g_audio.IsEFXAvailable()) {
    RouteSend(m_source, AL_EFFECTSLOT_NULL);
  }
  m_effect = 0;
  // Serial 0 makes later volume, pitch and position calls by index ignore this voice, and tells
  // holders of the old serial that their sound has ended.
  m_serial.store(0, std::memory_order_release);
  // Must follow alSourceStop, since buffers still waiting to play cannot be unqueued. The mask is
  // cleared with the queue so that the two agree.
  UnqueueAll(m_source);
  m_queuedMask = 0;
}

void qenAudioSourceOAL::Pause() {
  if (m_source != INVALID_NAME) {
    alSourcePause(m_source);
  }
}

bool qenAudioSourceOAL::IsPaused() { return m_source != INVALID_NAME && SourceState(m_source) == AL_PAUSED; }

void qenAudioSourceOAL::Resume() {
  // Limited to paused voices because alSourcePlay on a playing source would restart it from the
  // beginning.
  if (m_source != INVALID_NAME && SourceState(m_source) == AL_PAUSED) {
    alSourcePlay(m_source);
  }
}

// The gain sent is volume times scale, and both are remembered so that either can change alone:
// volume 0.5 with scale 0.8 gives 0.4.
void qenAudioSourceOAL::SetVolume(float volume) {
  m_fVolume = volume;
  SetGain(m_source, m_fVolume * m_fVolumeScale);
}

void qenAudioSourceOAL::SetVolumeScale(float scale) {
  m_fVolumeScale = scale;
  SetGain(m_source, m_fVolumeScale * m_fVolume);
}

void qenAudioSourceOAL::SetVolumeAndScale(float volume, float scale) {
  m_fVolume = volume;
  m_fVolumeScale = scale;
  SetGain(m_source, volume * scale);
}

void qenAudioSourceOAL::SetRolloffFactor(float factor) {
  m_fRolloffFactor = factor;
  alSourcef(m_source, AL_ROLLOFF_FACTOR, factor);
}

void qenAudioSourceOAL::SetMaxDistance(float distance) {
  m_fMaxDistance = distance;
  alSourcef(m_source, AL_MAX_DISTANCE, distance);
}

void qenAudioSourceOAL::SetReferenceDistance(float distance) {
  m_fReferenceDistance = distance;
  alSourcef(m_source, AL_REFERENCE_DISTANCE, distance);
}

// A paused voice counts as playing, because it still holds its place in the sound.
bool qenAudioSourceOAL::IsPlaying() {
  const ALint state = SourceState(m_source);
  return state == AL_PLAYING || state == AL_PAUSED;
}

// Differs from IsPlaying by also counting a voice that has buffers queued but has not been started
// yet.
bool qenAudioSourceOAL::IsBusy() {
  const ALint state = SourceState(m_source);
  if (state == AL_PLAYING || state == AL_PAUSED) {
    return true;
  }
  ALint queued = 0;
  alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
  return state == AL_INITIAL && queued > 0;
}

void qenAudioSourceOAL::SetRelative(bool relative) {
  m_bRelative = relative;
  alSourcei(m_source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
  // The legacy property has the opposite sense of AL_SOURCE_RELATIVE, hence the inverted value.
  // The alGetError after it discards the refusal from libraries that do not know it.
  alSourcei(m_source, 0x201, relative ? 0 : 1);
  alGetError();
}

void qenAudioSourceOAL::SetLooping(bool looping) {
  m_bLooping = looping;
  alSourcei(m_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void qenAudioSourceOAL::SetPosition(const qenVec3& position) {
  m_position = position;
  alSource3f(m_source, AL_POSITION, position.x, position.y, position.z);
}

// Gives the OpenAL source back for good, unlike Stop, which keeps it for reuse. Setting AL_BUFFER
// to 0 detaches what the source holds, so the buffers can be deleted afterwards.
void qenAudioSourceOAL::Release() {
  qenScopedMutexLock lock(AudioMutex());
  if (m_bStarted) {
    Stop();
  }
  alSourcei(m_source, AL_BUFFER, 0);
  alDeleteSources(1, &m_source);
  m_source = 0;
}

// Returns a voice to the pool once its sound has run out. A voice that is referenced is left
// alone, and so is one that was acquired but not started, which would otherwise look finished
// before Play was called.
void qenAudioSourceOAL::CheckFinished() {
  if (m_bInUse.load(std::memory_order_acquire) && m_refCount.load() == 0 && m_bStarted) {
    const ALint state = SourceState(m_source);
    if (state != AL_PLAYING && state != AL_PAUSED) {
      Stop();
    }
  }
}

// Prepares a free voice for a new owner and stamps it with a new serial. It sends no gain to
// OpenAL: the cached volume and scale of 1 match the gain of 1 that the constructor and Stop set.
void qenAudioSourceOAL::Reset() {
  qenScopedMutexLock lock(AudioMutex());
  m_effect = 0;
  m_bInUse.store(true, std::memory_order_release);
  m_fVolume = 1.0f;
  m_fVolumeScale = 1.0f;
  m_numBuffers = 1;
  m_bufferSize = 1024;
  m_ppBuffers.store(nullptr, std::memory_order_release);
  m_pStream.store(nullptr, std::memory_order_release);
  // The acquired voice starts at priority 1 whatever priority was asked for, so the caller has to
  // set its own if it should resist being displaced.
  m_priority = 1;
  m_refCount.exchange(0);
  m_serial.store(NextSerial(), std::memory_order_release);
  UnqueueAll(m_source);
  m_queuedMask = 0;
}

// The sound system -----------------------------------------------------------------------

const char* qenAudioOAL::GetDeviceName() const {
  if (m_pDevice == nullptr) {
    return "";
  }
  const ALCchar* name = alcGetString(static_cast<ALCdevice*>(m_pDevice), ALC_DEVICE_SPECIFIER);
  return name ? name : "";
}

// Opens device and context, then builds the source pool, and sets up EFX last. The context must be
// current before the first source is constructed, since the constructor calls OpenAL.
void qenAudioOAL::Init() {
  m_currentEffect = 0;
  m_bShuttingDown = false;
  ALCdevice* device = OpenDevice();
  if (device == nullptr) {
    qenPlatform::cApp->Error("qenAudioOAL::Init: Failed to create OpenAL device");
  }
  m_pDevice = device;
  ALCcontext* context = CreateContext(device);
  if (context == nullptr) {
    qenPlatform::cApp->Error("qenAudioOAL::Init: Failed to create OpenAL context");
  }
  m_pContext = context;
  if (g_hooks.bFailMakeCurrent || !alcMakeContextCurrent(context)) {
    qenPlatform::cApp->Error("qenAudioOAL::Init: Failed to set current context");
  }

  // Raw aligned storage with placement new, so Shutdown must run the destructors by hand and free
  // the block with the same alignment.
  void* block = ::operator new(sizeof(qenAudioSourceOAL) * MAX_SOURCES, std::align_val_t(16));
  m_pSources = static_cast<qenAudioSourceOAL*>(block);
  for (int32_t i = 0; i < MAX_SOURCES; ++i) {
    // Tells the constructor which pool entry it is building, so that the failSourceAt hook can
    // make a chosen one fail.
    g_constructing = i;
    new (&m_pSources[i]) qenAudioSourceOAL;
  }
  g_constructing = 0;

  m_bEFX = !g_hooks.bHideEFX && alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
  m_maxAuxSends = 0;

  // The usable pool is the unbroken run before the first failure: if entry 5 failed, m_numSources
  // is 5 even when entry 6 got a name. Shutdown deletes such later names separately.
  m_numSources = 0;
  while (m_numSources < MAX_SOURCES && m_pSources[m_numSources].m_source != qenAudioSourceOAL::INVALID_NAME) {
    ++m_numSources;
  }
  if (m_numSources == 0) {
    qenPlatform::cApp->Warning("No sources available for sound system\n");
    // Returns before m_bInitialised is set, so Update does nothing, while Shutdown still frees the
    // pool, context and device.
    return;
  }

  alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
  m_bInitialised = true;
  qenPlatform::cApp->Printf("Sound System Initialized (%s)\n", GetDeviceName());

  if (m_bEFX) {
    ALCint sends = 0;
    ALCint major = 0;
    ALCint minor = 0;
    alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    alcGetIntegerv(device, ALC_EFX_MAJOR_VERSION, 1, &major);
    alcGetIntegerv(device, ALC_EFX_MINOR_VERSION, 1, &minor);
    m_maxAuxSends = sends;
    Resolve(pAlGenEffects, "alGenEffects");
    Resolve(pAlDeleteEffects, "alDeleteEffects");
    Resolve(pAlIsEffect, "alIsEffect");
    Resolve(pAlEffecti, "alEffecti");
    Resolve(pAlEffectf, "alEffectf");
    Resolve(pAlGenFilters, "alGenFilters");
    Resolve(pAlIsFilter, "alIsFilter");
    Resolve(pAlFilteri, "alFilteri");
    Resolve(pAlFilterf, "alFilterf");
    Resolve(pAlGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
    Resolve(pAlDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
    Resolve(pAlIsAuxiliaryEffectSlot, "alIsAuxiliaryEffectSlot");
    Resolve(pAlAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
    Resolve(pAlSource3i, "alSource3i");
    qenPlatform::cApp->Printf("EFX is supported (%i max auxilary effects)\n", m_maxAuxSends);
    qenPlatform::cApp->Printf("EFX version: %i.%i\n", major, minor);
    ALuint filter = 0;
    pAlGenFilters(1, &filter);
    if (pAlIsFilter(filter)) {
      pAlFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
      pAlFilterf(filter, AL_LOWPASS_GAINHF, cvarSndLowPassGain.GetFloat());
    }
    m_lowPassFilter = filter;
    // One effect slot serves the whole pool, so sources with reverb share whichever effect is
    // loaded in it.
    ALuint slot = 0;
    pAlGenAuxiliaryEffectSlots(1, &slot);
    m_effectSlot = slot;
  }
}

// Created once and kept through Shutdown, so a restart reuses it. It has to exist before the
// thread starts, because UpdateStreams locks it.
void qenAudioOAL::CreateMutex() {
  if (m_mutex == nullptr) {
    m_mutex = qenPlatform::cThread->CreateMutex();
  }
}

void qenAudioOAL::StartThread() { m_pThread = qenPlatform::cThread->CreateThread("QenAudioThread", nullptr, AudioThreadMain); }

// Sets the flag before joining, and the next UpdateStreams call sees it and ends the thread. The
// caller must not hold the mutex, as the thread needs it to reach that test and the join would
// wait forever.
void qenAudioOAL::StopThread() {
  m_bShuttingDown.store(true);
  if (m_pThread != nullptr) {
    qenPlatform::cThread->JoinThread(m_pThread, nullptr);
    m_pThread = nullptr;
  }
}

int32_t AudioThreadMain(void*) {
  // A pass every couple of milliseconds keeps four 2048-byte buffers (about 46 ms of
  // 44.1 kHz stereo) well fed without spinning a core.
  while (g_audio.UpdateStreams()) {
    qenPlatform::cTimer->Sleep(2);
  }
  return 0;
}

// Tears down in reverse order of dependence: thread, music, effects, sources, sound data, buffers,
// context, device. It also cleans up after an Init that found no sources, skipping the steps that
// need an initialised system.
void qenAudioOAL::Shutdown() {
  // The audio thread ends before anything it reads is freed.
  const bool wasInitialised = m_bInitialised;
  if (wasInitialised) {
    qenPlatform::cApp->Printf("Shutting down audio\n");
  }
  StopThread();
  if (wasInitialised) {
    // The music voice reads a cached data's stream: it goes first.
    if (qen::cMusic != nullptr) {
      qen::cMusic->Stop();
    }
    if (m_bEFX) {
      for (auto* node = m_effects.First(); node != nullptr; node = m_effects.Next(node)) {
        ALuint effect = node->value;
        if (effect != 0) {
          pAlDeleteEffects(1, &effect);
        }
      }
      if (pAlIsAuxiliaryEffectSlot(m_effectSlot)) {
        ALuint slot = m_effectSlot;
        pAlDeleteAuxiliaryEffectSlots(1, &slot);
      }
      m_effects.Clear();
    }
    // Sources go before the buffers because a buffer attached to a source cannot be deleted.
    for (int32_t i = 0; i < m_numSources; ++i) {
      m_pSources[i].Release();
    }
    AudioData_DestroyAll();
    for (auto* node = BufferMap().First(); node != nullptr; node = BufferMap().Next(node)) {
      node->value->Release();
      delete node->value;
    }
    BufferMap().Clear();
  }
  // Names generated past the first failure were never usable; they go too.
  if (m_pSources != nullptr) {
    for (int32_t i = m_numSources; i < MAX_SOURCES; ++i) {
      if (m_pSources[i].m_source != qenAudioSourceOAL::INVALID_NAME && m_pSources[i].m_source != 0) {
        alDeleteSources(1, &m_pSources[i].m_source);
      }
    }
    for (int32_t i = 0; i < MAX_SOURCES; ++i) {
      m_pSources[i].~qenAudioSourceOAL();
    }
    ::operator delete(m_pSources, std::align_val_t(16));
    m_pSources = nullptr;
  }
  m_numSources = 0;
  // The context is released from current use first, since a current context should not be
  // destroyed, and the device can close once its context is gone.
  alcMakeContextCurrent(nullptr);
  if (m_pContext != nullptr) {
    alcDestroyContext(static_cast<ALCcontext*>(m_pContext));
    m_pContext = nullptr;
  }
  if (m_pDevice != nullptr) {
    alcCloseDevice(static_cast<ALCdevice*>(m_pDevice));
    m_pDevice = nullptr;
  }
  if (wasInitialised) {
    qenMemory::SoundHeap().Purge(__FILE__, __LINE__);
  }
  m_bInitialised = false;
  m_bEFX = false;
  m_lowPassFilter = 0;
  m_effectSlot = 0;
  m_currentEffect = 0;
}

void qenAudioOAL::Update() {
  if (!m_bInitialised) {
    return;
  }
  // OpenAL wants the forward vector followed by the up vector. Forward is the negated third column
  // of the listener matrix and up is its second column, so an identity matrix gives (0, 0, -1) and
  // (0, 1, 0). Row 3 holds the position.
  const float at[6] = {-m_listener[0][2], -m_listener[1][2], -m_listener[2][2],
                       m_listener[0][1],  m_listener[1][1],  m_listener[2][1]};
  alListenerfv(AL_ORIENTATION, at);
  alListener3f(AL_POSITION, m_listener[3][0], m_listener[3][1], m_listener[3][2]);
  // Held over the whole sweep so that no voice is acquired or refilled between the finished test
  // and its Stop.
  qenScopedMutexLock lock(m_mutex);
  for (int32_t i = 0; i < m_numSources; ++i) {
    m_pSources[i].CheckFinished();
  }
}

qenAudioData* qenAudioOAL::GetAudioData(const char* path) { return AudioData_Load(path); }

qenAudioData* qenAudioOAL::GetAudioDataFromMemory(const char* path, const void* image, uint64_t size) {
  return AudioData_LoadFromMemory(path, image, size);
}

// Makes an empty buffer outside the map, so Shutdown's sweep of the map will not free it.
// GetBuffer adds its own buffers to the map afterwards.
qenAudioBufferOAL* qenAudioOAL::CreateBuffer() {
  qenAudioBufferOAL* buffer = new qenAudioBufferOAL;
  alGenBuffers(1, &buffer->m_buffer);
  return buffer;
}

// Returns the shared buffer for a sound, uploading it on first request and finding it by
// m_bufferId from then on. Null or streamed data yields null, as streams are fed piece by piece in
// UpdateStreams.
qenAudioBufferOAL* qenAudioOAL::GetBuffer(qenAudioData* data) {
  if (data == nullptr || data->m_bStreamed) {
    return nullptr;
  }
  if (bufferMap_t::node_t* node = BufferMap().Find(data->m_bufferId)) {
    return static_cast<qenAudioBufferOAL*>(node->value);
  }
  // Tested before a buffer is made, so an unsupported sound leaves neither an OpenAL name nor a
  // map entry behind.
  if ((data->m_channels != 1 && data->m_channels != 2) ||
      (data->m_bitsPerSample != 8 && data->m_bitsPerSample != 16)) {
    qenPlatform::cApp->Warning("qenAudioBufferOAL::SetData: Unsupported number of channels - %i\n",
                               static_cast<int>(data->m_channels));
    return nullptr;
  }
  qenAudioBufferOAL* buffer = CreateBuffer();
  buffer->m_mapId = ++m_lastBufferId;
  data->m_bufferId = buffer->m_mapId;
  BufferMap().Add(buffer->m_mapId, buffer);
  buffer->m_size = data->m_size;
  buffer->m_channels = data->m_channels;
  buffer->m_sampleRate = data->m_sampleRate;
  buffer->m_bits = data->m_bitsPerSample;
  buffer->SetData(data->GetSamples(), data->m_size);
  return buffer;
}

// Takes the buffer out of the map without freeing it. Ownership passes to the caller, because
// Shutdown no longer finds it there. An unknown id yields null.
qenAudioBufferOAL* qenAudioOAL::RemoveBuffer(uint32_t bufferId) {
  bufferMap_t::node_t* node = BufferMap().Find(bufferId);
  if (node == nullptr) {
    return nullptr;
  }
  qenAudioBufferOAL* buffer = static_cast<qenAudioBufferOAL*>(node->value);
  BufferMap().Remove(node);
  buffer->m_mapId = 0;
  return buffer;
}

qenAudioSourceOAL* qenAudioOAL::GetSource(int32_t index) { return ValidIndex(index) ? &m_pSources[index] : nullptr; }

// Hands out the free voice with the lowest index, or null when none is left. The lock spans both
// the test and Reset, so two threads cannot get the same voice. The argument is ignored.
qenAudioSourceOAL* qenAudioOAL::AcquireSource(int32_t) {
  qenScopedMutexLock lock(m_mutex);
  for (int32_t i = 0; i < m_numSources; ++i) {
    qenAudioSourceOAL& source = m_pSources[i];
    if (!source.m_bInUse.load(std::memory_order_acquire) && source.m_refCount.load() == 0) {
      source.Reset();
      return &source;
    }
  }
  return nullptr;
}

qenAudioSourceOAL* qenAudioOAL::AcquireSourceByPriority(int32_t priority) {
  if (qenAudioSourceOAL* source = AcquireSource()) {
    return source;
  }
  qenScopedMutexLock lock(m_mutex);
  for (int32_t i = 0; i < m_numSources; ++i) {
    qenAudioSourceOAL& source = m_pSources[i];
    // Takes the first unreferenced voice whose priority is strictly lower, which need not be the
    // lowest. With priorities 5, 3 and 1, a request at 5 takes the second voice, and a request at
    // 1 gets null.
    if (source.m_refCount.load() == 0 && source.m_priority < priority) {
      source.Stop();
      source.Reset();
      return &source;
    }
  }
  return nullptr;
}

int32_t qenAudioOAL::GetSourceIndex(const qenAudioSource* source) {
  qenScopedMutexLock lock(m_mutex);
  for (int32_t i = 0; i < m_numSources; ++i) {
    if (&m_pSources[i] == source) {
      return i;
    }
  }
  return -1;
}

void qenAudioOAL::RefreshLowPassFilter() {
  if (m_bEFX && pAlIsFilter != nullptr && pAlIsFilter(m_lowPassFilter)) {
    pAlFilterf(m_lowPassFilter, AL_LOWPASS_GAINHF, cvarSndLowPassGain.GetFloat());
  }
}

// Turns a reverb definition into an OpenAL effect and returns 0 if any step fails. Clearing the
// error first lets a single check at the end cover the whole sequence.
uint32_t qenAudioOAL::BuildEffect(const reverbEffectInfo_t* d) {
  alGetError();
  ALuint effect = 0;
  pAlGenEffects(1, &effect);
  pAlEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
  const float values[12] = {d->density,         d->diffusion,        d->gain,
                            d->gainHF,          d->decayTime,        d->decayHFRatio,
                            d->reflectionsGain, d->reflectionsDelay, d->lateReverbGain,
                            d->lateReverbDelay, d->airAbsorptionGainHF, d->roomRolloffFactor};
  static_assert(AL_REVERB_DENSITY == 1 && AL_REVERB_ROOM_ROLLOFF_FACTOR == 12 && AL_REVERB_DECAY_HFLIMIT == 13,
                "the definition's fields map onto the reverb parameters in order");
  for (int i = 0; i < 12; ++i) {
    // The parameter ids run consecutively from AL_REVERB_DENSITY, so values[0] goes to id 1 and
    // values[11] to id 12. The array order must therefore match the ids.
    pAlEffectf(effect, AL_REVERB_DENSITY + i, values[i]);
  }
  pAlEffecti(effect, AL_REVERB_DECAY_HFLIMIT, d->decayHFLimit);
  if (alGetError() != AL_NO_ERROR) {
    if (pAlIsEffect(effect)) {
      pAlDeleteEffects(1, &effect);
    }
    return 0;
  }
  return effect;
}

// Gives the effect for a definition, building it on first use. The result 0 means dry sound: no
// definition, reverb switched off or no EFX.
uint32_t qenAudioOAL::EffectFor(const reverbEffectInfo_t* definition) {
  if (definition == nullptr || !cvarSndHardwareReverb.GetBool() || !m_bEFX) {
    return 0;
  }
  if (auto* node = m_effects.Find(definition)) {
    return node->value;
  }
  const uint32_t effect = BuildEffect(definition);
  // A failed build is stored as 0 as well, so it is not tried again on later requests.
  m_effects.Add(definition, effect);
  return effect;
}

void qenAudioOAL::RouteSource(qenAudioSourceOAL& source, uint32_t effect) {
  if (!m_bEFX) {
    return;
  }
  if (effect != 0) {
    // The effect is loaded before the source is connected. Since the slot is shared, loading a
    // different effect also changes the reverb of sources already routed to it.
    pAlAuxiliaryEffectSloti(m_effectSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    RouteSend(source.m_source, m_effectSlot);
  } else {
    RouteSend(source.m_source, AL_EFFECTSLOT_NULL);
  }
  source.m_effect = effect;
}

void qenAudioOAL::SetReverb(const reverbEffectInfo_t* definition) {
  m_currentEffect = EffectFor(definition);
  for (int32_t i = 0; i < m_numSources; ++i) {
    // Voices already on the wanted effect are skipped, which saves OpenAL calls when the same
    // reverb is set repeatedly.
    if (m_pSources[i].m_effect != m_currentEffect) {
      RouteSource(m_pSources[i], m_currentEffect);
    }
  }
}

void qenAudioOAL::SetSourceReverb(const reverbEffectInfo_t* definition, int32_t index) {
  if (!ValidIndex(index)) {
    return;
  }
  m_currentEffect = EffectFor(definition);
  if (m_pSources[index].m_effect != m_currentEffect) {
    RouteSource(m_pSources[index], m_currentEffect);
  }
}

void qenAudioOAL::ClearReverb() {
  for (int32_t i = 0; i < m_numSources; ++i) {
    RouteSource(m_pSources[i], 0);
  }
}

void qenAudioOAL::SetSourceVolumeAndPosition(int32_t index, float volume, const qenVec3& position) {
  SetSourceVolume(index, volume);
  SetSourcePosition(index, position);
}

void qenAudioOAL::StopSource(int32_t index) {
  if (ValidIndex(index)) {
    m_pSources[index].Stop();
  }
}

bool qenAudioOAL::IsSourcePlaying(int32_t index) { return ValidIndex(index) && m_pSources[index].IsPlaying(); }

bool qenAudioOAL::IsSourceLooping(int32_t index) { return ValidIndex(index) && m_pSources[index].m_bLooping; }

// Applies the master volume and stores the product, so GetSourceVolume reports it with snd_volume
// included. With snd_volume 0.85, volume 0.5 and scale 0.5, it stores 0.425 and sends a gain of
// 0.2125.
void qenAudioOAL::SetSourceVolume(int32_t index, float volume) {
  if (!ValidIndex(index)) {
    return;
  }
  qenAudioSourceOAL& source = m_pSources[index];
  const float v = cvarSndVolume.GetFloat() * volume;
  if (source.m_serial.load(std::memory_order_acquire) == 0) {
    return;
  }
  // Skips the OpenAL call when nothing changes, or when a voice at 0.001 or below would just get
  // quieter still.
  if (v == source.m_fVolume || (source.m_fVolume <= 0.001f && v < source.m_fVolume)) {
    return;
  }
  source.m_fVolume = v;
  SetGain(source.m_source, v * source.m_fVolumeScale);
}

float qenAudioOAL::GetSourceVolume(int32_t index) { return ValidIndex(index) ? m_pSources[index].m_fVolume : 0.0f; }

void qenAudioOAL::SetSourcePitch(int32_t index, float pitch) {
  if (ValidIndex(index) && m_pSources[index].m_serial.load(std::memory_order_acquire) != 0) {
    alSourcef(m_pSources[index].m_source, AL_PITCH, pitch);
  }
}

void qenAudioOAL::SetSourcePosition(int32_t index, const qenVec3& position) {
  if (ValidIndex(index) && m_pSources[index].m_serial.load(std::memory_order_acquire) != 0) {
    m_pSources[index].SetPosition(position);
  }
}

// A caller can keep the serial it got on acquiring and compare it later: a different value means
// the voice was stopped or given to another sound. An invalid index reads as 0, like a stopped
// voice.
int32_t qenAudioOAL::GetSourceSerial(int32_t index) {
  return ValidIndex(index) ? m_pSources[index].m_serial.load(std::memory_order_acquire) : 0;
}

// One pass over the streamed voices, run under the lock: it refills finished buffers, primes idle
// voices and restarts starved ones. Returning false tells the audio thread to end.
bool qenAudioOAL::UpdateStreams() {
  qenScopedMutexLock lock(m_mutex);
  if (m_bShuttingDown.load()) {
    return false;
  }
  qenArray<uint8_t>& scratch = Scratch();
  for (int32_t i = 0; i < m_numSources; ++i) {
    qenAudioSourceOAL& source = m_pSources[i];
    if (!source.m_bInUse.load(std::memory_order_acquire)) {
      continue;
    }
    qenStreamedAudio* stream = source.m_pStream.load(std::memory_order_acquire);
    qenAudioBufferOAL** buffers = source.m_ppBuffers.load(std::memory_order_acquire);
    if (stream == nullptr || buffers == nullptr) {
      continue;
    }
    // Capped at 64 because m_queuedMask has one bit per slot.
    const uint32_t n = source.m_numBuffers < 64 ? source.m_numBuffers : 64;
    const uint32_t size = source.m_bufferSize;
    if (scratch.Length() != size) {
      scratch.SetLength(size);
    }
    auto fill = [&](uint32_t slot) {
      // When the stream yields no data the slot stays out of the queue with its bit clear, so a
      // later pass can try it again once the voice is idle.
      if (!stream->Read(scratch.Ptr(), size)) {
        return;
      }
      buffers[slot]->SetData(scratch.Ptr(), size);
      alSourceQueueBuffers(source.m_source, 1, &buffers[slot]->m_buffer);
      source.m_queuedMask |= uint64_t{1} << slot;
    };
    ALint processed = 0;
    ALint queued = 0;
    alGetSourcei(source.m_source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(source.m_source, AL_BUFFERS_QUEUED, &queued);
    ALint state = SourceState(source.m_source);
    // Finished buffers come off the front of the queue, and refilled ones join at its end. With
    // four slots queued the mask is 15; taking off slot 1 leaves 13, and a successful refill makes
    // it 15 again.
    if (processed > 0) {
      for (ALint k = 0; k < processed; ++k) {
        if (!source.m_bInUse.load(std::memory_order_acquire) || source.m_pStream.load() == nullptr ||
            source.m_ppBuffers.load() == nullptr) {
          break;
        }
        ALuint name = 0;
        alSourceUnqueueBuffers(source.m_source, 1, &name);
        for (uint32_t slot = 0; slot < n; ++slot) {
          if (buffers[slot] != nullptr && buffers[slot]->m_buffer == name) {
            source.m_queuedMask &= ~(uint64_t{1} << slot);
            fill(slot);
            break;
          }
        }
      }
    } else if (state != AL_PLAYING) {
      // A full queue that is not playing is ready to start. A new voice with four slots is filled
      // in one pass and started here in the next, while a paused voice is left for Resume.
      if (static_cast<uint32_t>(queued) == n) {
        if (state != AL_PAUSED) {
          alSourcePlay(source.m_source);
        }
      } else if ((state == AL_STOPPED || state == AL_INITIAL) && n != 0) {
        // Only buffers that are not in the queue are filled: a queued one would be
        // refused the upload and queued a second time with its old samples.
        for (uint32_t slot = 0; slot < n; ++slot) {
          if (buffers[slot] != nullptr && (source.m_queuedMask & (uint64_t{1} << slot)) == 0) {
            fill(slot);
          }
        }
      }
    }
    state = SourceState(source.m_source);
    // A voice that ran dry stops by itself and would stay silent after its refill, so it is
    // started again. One still in AL_INITIAL is not touched here and waits for a full queue.
    if (state == AL_STOPPED) {
      alSourcePlay(source.m_source);
    }
  }
  return true;
}

void PrintSoundInfo() {
  qenPlatform::cApp->ColorPrintf(COLOR_CYAN, "------------- Sound Info -------------\n");
  qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "Device: %s\n", g_audio.GetDeviceName());
  qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "Available Sources: %i\n", g_audio.GetNumSources());
}

namespace {

// The global pointers are set first, then Init, the mutex and the optional thread follow in that
// order. Music is initialised last, when the sound system is already up.
void StartAudio(bool bStartThread) {
  qen::cAudio = &g_audio;
  qen::cMusic = Music_Streaming();
  g_audio.Init();
  g_audio.CreateMutex();
  if (bStartThread) {
    g_audio.StartThread();
  }
  qen::cMusic->Init();
}

}  // namespace

void StartAudioSystem() { StartAudio(true); }
// Without the thread nothing here calls UpdateStreams, so the caller has to run the passes itself
// for streamed sounds to be fed.
void StartAudioSystemWithoutThread() { StartAudio(false); }
