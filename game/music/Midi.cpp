/*
 * Turns MIDI songs into PCM on demand and feeds them to one voice of the sound system.
 * Midi_InitFluidsynth builds the synthesiser and hands the voice a stream whose Read renders the
 * next samples; Midi_PlaySong looks the song up in the INI, fetches its image from the archive and
 * gives it to a fresh player on that synthesiser. Both sides meet in one midiState_t. The mutex is
 * not recursive, so the functions ending in Locked expect it held, and Midi_StopSong must return
 * before its caller takes the lock. Midi_Shutdown detaches the voice before deleting what it
 * renders from.
 */
#include "game/music/Midi.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <mutex>

#include "engine/audio/openAL/AudioOAL.h"
#include "engine/common/Delegate.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/StartupScreen.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"
#include "game/resources/RFF.h"

qenCvar cvarSoundFontFile("snd_soundfontfile", "TimGM6mb.sf2", "Soundfont file to use for MIDI playback",
                          CVF_STRING | CVF_ARCHIVE, 0.0f, 1.0f, true);


namespace {

constexpr int32_t NUM_STREAM_BUFFERS = 10;
constexpr float BASE_GAIN = 0.125f;

// The defaults mean "not started": null pointers and a soundFont of -1. Midi_Shutdown assigns a
// fresh one to get back to this state.
struct midiState_t {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int32_t soundFont = -1;
  fluid_player_t* player = nullptr;
  qenAudioSourceOAL* voice = nullptr;
  qenAudioBufferOAL* buffers[NUM_STREAM_BUFFERS] = {};
  int32_t chunkBytes = 0;
  float appliedMusicVolume = -1.0f;
  float gain = 0.0f;
};

midiState_t& State() {
  static midiState_t s_state;
  return s_state;
}

// Player changes and rendering exclude each other.
std::mutex& MidiLock() {
  static std::mutex s_lock;
  return s_lock;
}

// The stream object holds no data of its own; Read reaches the synthesiser through State().
qenStreamedAudioSeq g_stream;

void SetGain(float gain) {
  // The gain is stored even without a synthesiser, so Midi_Gain still reports the last value set.
  State().gain = gain;
  if (State().synth != nullptr) {
    fluid_synth_set_gain(State().synth, gain);
  }
}

// Stops, joins and deletes the player and silences the synthesiser; the lock is held.
void StopPlayerLocked() {
  midiState_t& state = State();
  if (state.player != nullptr) {
    fluid_player_stop(state.player);
    fluid_player_join(state.player);
    delete_fluid_player(state.player);
    state.player = nullptr;
    if (state.synth != nullptr) {
      // The reset also clears programs and controllers that the song set on the channels, which
      // would otherwise colour the next one.
      fluid_synth_system_reset(state.synth);
    }
  }
}

// The caller holds the lock, has stopped the previous player and has checked the synthesiser,
// because state.player is overwritten here. On failure it is left null, so Midi_IsPlaying answers
// false.
bool StartPlayerLocked(const void* image, uint32_t size) {
  midiState_t& state = State();
  state.player = new_fluid_player(state.synth);
  if (state.player == nullptr) {
    return false;
  }
  // FluidSynth copies the image, so the caller's memory need not outlive this call.
  if (fluid_player_add_mem(state.player, image, size) != FLUID_OK) {
    delete_fluid_player(state.player);
    state.player = nullptr;
    return false;
  }
  // In FluidSynth -1 repeats the song without end.
  fluid_player_set_loop(state.player, -1);
  fluid_player_play(state.player);
  return true;
}

void SetUpStream(int32_t chunkBytes, uint32_t sampleRate) {
  midiState_t& state = State();
  // Stored before the audio checks, so the chunk size is known even when no voice can be had.
  state.chunkBytes = chunkBytes;
  if (qen::cAudio == nullptr) {
    return;
  }
  qenAudioSourceOAL* source = qen::cAudio->AllocateSource();
  if (source == nullptr) {
    return;
  }
  // The count of 1 marks the voice as held for as long as the music system runs; Midi_Shutdown
  // sets it back to 0.
  source->m_refCount.exchange(1);
  // A position of zero relative to the listener, with no rolloff, keeps the music at the same
  // loudness wherever the listener goes.
  source->SetRelative(true);
  source->SetRolloffFactor(0.0f);
  source->SetLooping(false);
  source->SetPosition(qenVec3());
  source->m_numBuffers = NUM_STREAM_BUFFERS;
  source->m_bufferSize = static_cast<uint32_t>(chunkBytes);
  for (qenAudioBufferOAL*& buffer : state.buffers) {
    buffer = qen::cAudio->CreateBuffer();
    buffer->m_channels = 2;
    buffer->m_sampleRate = sampleRate;
    buffer->m_size = static_cast<uint64_t>(chunkBytes);
    buffer->m_bits = 16;
  }
  state.voice = source;
  // The stream goes last: the audio thread takes a voice up once it sees one.
  source->m_ppBuffers.store(state.buffers, std::memory_order_release);
  source->m_pStream.store(&g_stream, std::memory_order_release);
}

void PlayMusic_f() {
  if (Cmd_Argc() != 2) {
    qenPlatform::cApp->Printf("playmusic <name>\n");
    return;
  }
  Midi_PlaySong(Cmd_Argv(1));
}

QEN_COMMAND(playmusic, PlayMusic_f);

// The per-tick sound update carries a changed music volume to the synthesiser.
struct gainUpdater_t {
  void OnSoundUpdate() { Midi_UpdateGain(); }
};
gainUpdater_t g_gainUpdater;

}  // namespace

bool qenStreamedAudioSeq::Read(void* destination, uint64_t byteCount) {
  std::lock_guard<std::mutex> lock(MidiLock());
  fluid_synth_t* synth = State().synth;
  // A frame is two 16-bit samples, 4 bytes, so 4096 bytes are 1024 frames. The upper bound keeps
  // the cast to int below from overflowing.
  const uint64_t frames = byteCount / 4;
  if (synth == nullptr || frames == 0 || frames > 0x7FFFFFFF) {
    return false;
  }
  // Left and right share one buffer: left starts at sample 0, right at sample 1, and both step by
  // 2, which interleaves them as left, right, left, right.
  return fluid_synth_write_s16(synth, static_cast<int>(frames), destination, 0, 2, destination, 1, 2) == FLUID_OK;
}

// The synthesiser's own messages go to the developer lines instead of stderr.
void SynthLog(int level, const char* message, void*) {
  qenPlatform::cApp->DPrintf("fluidsynth(%d): %s\n", level, message);
}

bool Midi_InitFluidsynth() {
  midiState_t& state = State();
  // Set before the first FluidSynth object is made, so messages from its creation go to SynthLog
  // too.
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
    fluid_set_log_function(level, SynthLog, nullptr);
  }
  qenSkarnStartupScreen::Printf("...Initializing Fluidsynth\n");
  state.settings = new_fluid_settings();
  // These must be set before new_fluid_synth, which reads them when the synthesiser is created.
  fluid_settings_setint(state.settings, "synth.midi-channels", 64);
  fluid_settings_setint(state.settings, "synth.polyphony", 64);
  // Read back below as the stream's chunk: the default period (64 frames) would make ten
  // buffers of about 15 ms, which underrun.
  fluid_settings_setint(state.settings, "audio.period-size", 1024);
  state.synth = new_fluid_synth(state.settings);
  if (state.synth == nullptr) {
    qenPlatform::cApp->Warning("Midi_InitFluidsynth: %s\n", "g_pSynth");
    delete_fluid_settings(state.settings);
    state.settings = nullptr;
    return false;
  }
  // The synthesiser opens the file itself: a path of the platform.
  const qenStr path = BuildBasePath(cvarSoundFontFile.GetString());
  state.soundFont = fluid_synth_sfload(state.synth, path.c_str(), 1);
  if (state.soundFont == FLUID_FAILED) {
    // The synthesiser goes before the settings it was built from. The fields then return to their
    // unstarted values, which make Midi_PlaySong return early.
    delete_fluid_synth(state.synth);
    delete_fluid_settings(state.settings);
    state.synth = nullptr;
    state.settings = nullptr;
    state.soundFont = -1;
    qenPlatform::cApp->Warning("Midi_InitFluidsynth: Unable to open %s\n", cvarSoundFontFile.GetString());
    return false;
  }
  double sampleRate = 44100.0;
  int periods = 0;
  int periodSize = 0;
  fluid_settings_getnum(state.settings, "synth.sample-rate", &sampleRate);
  fluid_settings_getint(state.settings, "audio.periods", &periods);
  fluid_settings_getint(state.settings, "audio.period-size", &periodSize);
  // 1024 frames of 4 bytes make chunks of 4096 bytes. At 44100 Hz that is about 23 ms each, or
  // roughly 230 ms over the ten buffers.
  SetUpStream(periodSize * 4, static_cast<uint32_t>(sampleRate));
  SetGain(BASE_GAIN);
  {
    std::lock_guard<std::mutex> lock(MidiLock());
    state.player = new_fluid_player(state.synth);
    if (state.player != nullptr) {
      fluid_player_set_loop(state.player, 1);
    }
  }
  state.appliedMusicVolume = cvarSndMusicVolume.GetFloat();
  // The subscription outlives Midi_Shutdown, so a later start must not add a second one.
  // Midi_UpdateGain does nothing while there is no synthesiser.
  static bool s_subscribed = false;
  if (!s_subscribed) {
    s_subscribed = true;
    AddDelegate(GameEvents(), qenMakeDelegate(&g_gainUpdater, &gainUpdater_t::OnSoundUpdate, "OnSoundUpdate"));
  }
  return true;
}

void Midi_StopSong() {
  std::lock_guard<std::mutex> lock(MidiLock());
  StopPlayerLocked();
}

void Midi_PlaySong(const char* section) {
  // Stopping comes before all the checks, so a level without a song falls silent instead of
  // keeping the previous music.
  Midi_StopSong();
  midiState_t& state = State();
  if (state.soundFont == -1 || state.synth == nullptr || section == nullptr) {
    return;
  }
  // A map opened by its file name belongs to no episode and has no song.
  const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
  if (level == nullptr || level->m_episode == 0) {
    return;
  }
  qenSkarnINI* ini = qenSkarnGame::g_pINI;
  if (ini == nullptr || !ini->IsOpen() || !ini->FindSection(section) || !ini->FindKey("Song")) {
    return;
  }
  const qenStr name = qenStr(ini->GetValue()) + ".MID";
  qenSkarnRFF::rffLumpInfo_s* info = g_cRFF.GetLumpInfoFromName(name.c_str());
  if (info == nullptr) {
    return;
  }
  // The image is fetched before the lock is taken, so the audio thread does not wait in Read while
  // the archive is accessed.
  const void* image = g_cRFF.GetDataFromLumpInfo(info, qenMemory::SoundHeap());
  if (image == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(MidiLock());
  StartPlayerLocked(image, info->size);
}

bool Midi_PlayImageForTests(const void* image, uint32_t size) {
  Midi_StopSong();
  if (State().synth == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(MidiLock());
  return StartPlayerLocked(image, size);
}

void Midi_SetGain(float gain) { SetGain(gain); }

void Midi_UpdateGain() {
  midiState_t& state = State();
  const float volume = cvarSndMusicVolume.GetFloat();
  // A gain is sent only when the volume differs from the last one applied: a change to 0.5 gives
  // 0.0625, and the following updates do nothing until it changes again.
  if (state.synth != nullptr && volume != state.appliedMusicVolume) {
    state.appliedMusicVolume = volume;
    SetGain(volume * BASE_GAIN);
  }
}

void Midi_Shutdown() {
  midiState_t& state = State();
  if (state.voice != nullptr) {
    // Stop takes the audio mutex, so no streaming pass still reads the stream.
    state.voice->Stop();
    state.voice->m_pStream.store(nullptr, std::memory_order_release);
    state.voice->m_ppBuffers.store(nullptr, std::memory_order_release);
    state.voice->m_refCount.exchange(0);
    state.voice = nullptr;
  }
  // The voice has let go of the buffer array by now, so the buffers can be deleted.
  for (qenAudioBufferOAL*& buffer : state.buffers) {
    if (buffer != nullptr) {
      buffer->Release();
      delete buffer;
      buffer = nullptr;
    }
  }
  std::lock_guard<std::mutex> lock(MidiLock());
  StopPlayerLocked();
  if (state.synth != nullptr) {
    delete_fluid_synth(state.synth);
  }
  if (state.settings != nullptr) {
    delete_fluid_settings(state.settings);
  }
  // Back to the defaults, so a second call finds nothing left to free.
  state = midiState_t();
}

bool Midi_IsPlaying() {
  std::lock_guard<std::mutex> lock(MidiLock());
  // A player alone is not enough: the idle one made at start-up exists without playing.
  return State().player != nullptr && fluid_player_get_status(State().player) == FLUID_PLAYER_PLAYING;
}
int32_t Midi_StreamChunkBytes() { return State().chunkBytes; }
int32_t Midi_StreamVoice() {
  return State().voice != nullptr && qen::cAudio != nullptr ? qen::cAudio->GetSourceIndex(State().voice) : -1;
}
float Midi_Gain() { return State().gain; }
