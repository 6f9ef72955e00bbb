/*
 * Checks the OpenAL sound system from start-up to shutdown: the sources it gets, the text it
 * prints, how voices are acquired, swept and stopped, and what reaches OpenAL as gain, listener,
 * reverb and filter. Several cases use a loopback device, which renders on request, so its output
 * can be compared with a reference. CountingStream and voice_t build a held streaming voice by
 * hand, and UpdateStreams then moves it along one pass at a time. Test hooks are set before the
 * start-up they are meant to change.
 */
#include <AL/al.h>
#include <AL/efx.h>

#include <functional>

#include "engine/framework/interface/Cmd.h"
#include "tests/audio/AudioTestSupport.h"

using qenTest::AudioPrinted;
using qenTest::AudioTest;

namespace {

// A stream of numbered bytes whose reads can be made to fail.
class CountingStream final : public qenStreamedAudio {
 public:
  // A good read writes a running count cut to 8 bits, so the bytes go 0 to 255 and start over, and
  // a lost, repeated or swapped block shows up in the output. A failed read zeroes the destination
  // and leaves the count alone, so the next good read carries on without a gap.
  bool Read(void* destination, uint64_t byteCount) override {
    ++reads;
    uint8_t* out = static_cast<uint8_t*>(destination);
    // The counter has already been raised, so failRead = 2 fails the second call, and the default
    // of -1 matches no call.
    if (dry || reads == failRead) {
      std::memset(out, 0, byteCount);
      return false;
    }
    for (uint64_t i = 0; i < byteCount; ++i) {
      out[i] = static_cast<uint8_t>(next++);
    }
    // Bytes of failed reads are left out, so this string is what the device should play when
    // nothing is lost or queued twice.
    produced.append(reinterpret_cast<const char*>(out), byteCount);
    return true;
  }
  bool IsEndless() override { return true; }

  int reads = 0;
  int failRead = -1;  // this read (1-based) fails
  bool dry = false;
  uint32_t next = 0;
  std::string produced;
};

// A held streaming voice of n buffers as music and movies set them up.
struct voice_t {
  qenAudioSourceOAL* source = nullptr;
  qenAudioBufferOAL* buffers[4] = {};
  CountingStream stream;

  // An ASSERT here leaves Start but not the case that called it. The size is in bytes and goes to
  // the source and its buffers alike.
  void Start(uint32_t size = 1024) {
    source = qen::cAudio->AcquireSource();
    ASSERT_NE(source, nullptr);
    source->m_refCount.exchange(1);
    source->SetRelative(true);
    source->m_numBuffers = 4;
    source->m_bufferSize = size;
    for (auto*& buffer : buffers) {
      buffer = qen::cAudio->CreateBuffer();
      buffer->m_channels = 2;
      buffer->m_sampleRate = 44100;
      buffer->m_size = size;
      buffer->m_bits = 16;
    }
    // The list and the stream are handed over after the sizes and formats are filled in, since a
    // stream pass works from those fields.
    source->m_ppBuffers.store(buffers);
    source->m_pStream.store(&stream);
  }
  // The stream is a member and is destroyed after this body, so the source must have dropped its
  // pointer by then. The null checks cover a voice whose Start was not called or ended early.
  ~voice_t() {
    if (source != nullptr) {
      source->m_refCount.exchange(0);
      // Stop comes before the buffers are released, because OpenAL refuses to delete a buffer that
      // is still attached to a source.
      source->Stop();
      source->m_pStream.store(nullptr);
      source->m_ppBuffers.store(nullptr);
    }
    for (auto* buffer : buffers) {
      if (buffer != nullptr) {
        buffer->Release();
        delete buffer;
      }
    }
  }
};

// The sound is 16-bit mono, so the data takes two bytes a frame: 200 frames give 400 bytes.
std::string MonoWav(uint32_t frames) {
  qenFixture::wavSpec_t spec;
  spec.samples = qenFixture::PcmBytes(qenFixture::SineSamples(frames, 1, 22050, 440.0));
  return qenFixture::WriteWav(spec);
}

// Plays a one-buffer sound as the game's sound effects do; returns its index.
int32_t PlayOneShot(qenAudioData* data) {
  // Neither the source nor the buffer is checked here, so callers need a free source and data that
  // a buffer can be made from.
  qenAudioSourceOAL* source = qen::cAudio->AcquireSource();
  qenAudioBufferOAL* buffer = qen::cAudio->GetBuffer(data);
  qenAudioBufferOAL* list[1] = {buffer};
  source->m_ppBuffers.store(list);
  source->Play();
  // Play has queued the buffer by now, and the list is a local array, so the source must not keep
  // its address.
  source->m_ppBuffers.store(nullptr);
  return qen::cAudio->GetSourceIndex(source);
}

}  // namespace

TEST_F(AudioTest, StartUpAndShutdownTextsAndSoundInfo) {
  OAL_TestHooks().bUseLoopback = false;
  qen::ResetPakFile();
  qen::cPakFile->Init();
  AudioPrinted().clear();
  StartAudioSystemWithoutThread();
  ASSERT_TRUE(Audio().IsInitialised());
  EXPECT_EQ(Audio().GetNumSources(), 64);
  ASSERT_TRUE(Audio().IsEFXAvailable());
  const std::string text = AllText();
  EXPECT_NE(text.find("Sound System Initialized (OpenAL Soft)\n"), std::string::npos) << text;
  // The number of sends depends on the device, so the expected line is built from the value the
  // system reports.
  EXPECT_NE(text.find("EFX is supported (" + std::to_string(Audio().GetMaxAuxSends()) + " max auxilary effects)\n"),
            std::string::npos);
  EXPECT_NE(text.find("EFX version: 1.0\n"), std::string::npos) << text;

  AudioPrinted().clear();
  Cmd_Execute("printsoundinfo");
  // The count is asserted first because the lines below index the entries directly.
  ASSERT_EQ(AudioPrinted().size(), 3u);
  EXPECT_EQ(AudioPrinted()[0].text, "------------- Sound Info -------------\n");
  EXPECT_EQ(AudioPrinted()[0].color, COLOR_CYAN);
  EXPECT_EQ(AudioPrinted()[1].text, "Device: OpenAL Soft\n");
  EXPECT_EQ(AudioPrinted()[2].text, "Available Sources: 64\n");
  EXPECT_EQ(AudioPrinted()[2].color, COLOR_GREEN);

  AudioPrinted().clear();
  qen::cAudio->Shutdown();
  qen::cAudio = nullptr;
  EXPECT_EQ(AllText(), "Shutting down audio\n");
  EXPECT_FALSE(Audio().IsInitialised());
}

TEST_F(AudioTest, DeviceWithoutEfxPrintsOnlyTheDeviceLineAndRoutesNothing) {
  // Both hooks must be set before start-up, where the device is opened and EFX is looked for.
  OAL_TestHooks().bHideEFX = true;
  OAL_TestHooks().bUseLoopback = true;
  m_files["short.wav"] = MonoWav(200);
  MountSounds();
  AudioPrinted().clear();
  StartAudioSystemWithoutThread();
  EXPECT_EQ(AllText(), "Sound System Initialized (OpenAL Soft)\n");
  reverbEffectInfo_t hall;
  qen::cAudio->SetReverb(&hall);
  qen::cAudio->SetSourceReverb(&hall, 3);
  EXPECT_EQ(Audio().GetCurrentEffect(), 0u);
  // Source 3 plays dry: as the same sound on a source of its own.
  qenAudioData* data = qen::cAudio->GetAudioData("short.wav");
  ASSERT_NE(data, nullptr);
  // A reference on the same source name, with no reverb involved, must match exactly; a reverb
  // sent to source 3 would add to its output.
  EXPECT_EQ(PlayedOn(3, data, 2048), RenderAlone(qen::cAudio->GetBuffer(data)->m_buffer, 2048, SourceName(3)));
  qen::cAudio->ClearReverb();
  EXPECT_EQ(Audio().GetCurrentEffect(), 0u);
}

TEST_F(AudioTest, ThePoolEndsAtTheFirstSourceThatFails) {
  struct row_t {
    int32_t failAt;
    int32_t usable;
  };
  // The hook names the index of the source that fails, so failing at 4 leaves sources 0 to 3,
  // which is 4 usable ones. With -1 nothing fails and the pool has its full 64.
  for (const row_t row : {row_t{4, 4}, row_t{63, 63}, row_t{-1, 64}}) {
    SCOPED_TRACE(row.failAt);
    OAL_TestHooks().failSourceAt = row.failAt;
    StartAudio();
    EXPECT_EQ(qen::cAudio->GetNumSources(), row.usable);
    // The count is also the first index outside the pool, so this probes the boundary itself.
    EXPECT_EQ(qen::cAudio->GetSource(row.usable), nullptr);
    int32_t acquired = 0;
    // No hold count is set here; the loop ends because an acquired source counts as in use by
    // itself.
    while (qen::cAudio->AcquireSource() != nullptr) {
      ++acquired;
    }
    EXPECT_EQ(acquired, row.usable);
    // The next row needs a fresh start-up to build its pool with a new failing index.
    qen::cAudio->Shutdown();
  }
}

TEST_F(AudioTest, NoUsableSourceWarnsAndLeavesTheSystemInert) {
  // Failing at index 0 leaves an empty pool, and the system then reports itself as not
  // initialised. Calls on it must still return null or do nothing.
  OAL_TestHooks().failSourceAt = 0;
  qen::ResetPakFile();
  qen::cPakFile->Init();
  AudioPrinted().clear();
  StartAudioSystemWithoutThread();
  EXPECT_EQ(AllText(), "No sources available for sound system\n");
  EXPECT_FALSE(Audio().IsInitialised());
  EXPECT_EQ(qen::cAudio->AcquireSource(), nullptr);
  EXPECT_EQ(qen::cAudio->AcquireSourceByPriority(100), nullptr);
  EXPECT_EQ(qen::cAudio->GetSource(0), nullptr);
  qen::cAudio->SetSourceVolume(0, 1.0f);
  AudioPrinted().clear();
  qen::cAudio->Shutdown();
  qen::cAudio = nullptr;
  // The shutdown message belongs to an initialised system, so nothing is printed here.
  EXPECT_EQ(AllText(), "");
}

using AudioDeathTest = AudioTest;

// Googletest runs suites whose names end in DeathTest before the others, which is what the alias
// is for: the child processes start before other cases have run.
TEST_F(AudioDeathTest, DeviceFailuresAreFatal) {
  // The threadsafe style runs the program anew for the child process instead of going on from a
  // plain fork, which matters once threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct row_t {
    // A pointer to member lets a row choose which hook flag to raise.
    bool qenOALTestHooks_t::*hook;
    const char* message;
  };
  const row_t rows[] = {
      {&qenOALTestHooks_t::bFailDevice, "qenAudioOAL::Init: Failed to create OpenAL device"},
      {&qenOALTestHooks_t::bFailContext, "qenAudioOAL::Init: Failed to create OpenAL context"},
      {&qenOALTestHooks_t::bFailMakeCurrent, "qenAudioOAL::Init: Failed to set current context"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.message);
    // The hook is raised inside the statement, which runs in the child process, so the parent's
    // hooks stay untouched for the next row. The child must exit with code 3 and print the message
    // to stderr.
    EXPECT_EXIT(
        {
          OAL_TestHooks().*row.hook = true;
          qen::cAudio = &AudioOAL();
          AudioOAL().Init();
        },
        ::testing::ExitedWithCode(3), row.message);
  }
}

TEST_F(AudioTest, SoundVariablesHaveTheirDefaultsAndRanges) {
  struct row_t {
    qenCvar* cvar;
    const char* name;
    const char* defaultValue;
    const char* description;
    float tooHigh;         // set through the typed setter, which clamps where the cvar does
    const char* keptHigh;  // what GetString gives then
  };
  // Two rows probe the lower limit in spite of the field's name: -3 becomes 0 for the music volume
  // and 999 becomes 1000 for the cut-off frequency. snd_hardwarereverb keeps the 5, so it has no
  // clamp at that value, while snd_lowpassfilter brings the same 5 down to 1.
  const row_t rows[] = {
      {&cvarSndVolume, "snd_volume", "0.85", "Sound volume", 2, "1.000000"},
      {&cvarSndMusicVolume, "snd_musicvolume", "1.0", "Music volume", -3, "0.000000"},
      {&cvarSndHardwareReverb, "snd_hardwarereverb", "1", "Enable hardware reverb effects", 5, "5"},
      {&cvarSndLowPassFilter, "snd_lowpassfilter", "1", "Enable low pass filter for digital sound effects", 5, "1"},
      {&cvarSndLowPassGain, "snd_lowpassgain", "0.8", "Low pass filter gain for high frequencies", 7, "1.000000"},
      {&cvarSndLowPassCutoffFreq, "snd_lowpasscutofffreq", "6833",
       "Specifies the cut-off frequency for the low pass filter", 999, "1000"},
      {&cvarSndVoiceLanguage, "snd_voicelanguage", "0", "Language of voice effects", 9, "5"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(row.cvar->GetName(), row.name);
    EXPECT_STREQ(row.cvar->GetDefault(), row.defaultValue);
    EXPECT_STREQ(row.cvar->GetDescription(), row.description);
    EXPECT_TRUE(row.cvar->GetFlags() & CVF_ARCHIVE);
    // The setter decides the text as well as the clamp: float variables read back with six
    // decimals, as in 1.000000, and the others as whole numbers.
    if (row.cvar->GetFlags() & CVF_FLOAT) {
      row.cvar->SetFloat(row.tooHigh);
    } else {
      row.cvar->SetInt(static_cast<int>(row.tooHigh));
    }
    EXPECT_STREQ(row.cvar->GetString(), row.keptHigh);
  }
}

TEST_F(AudioTest, EveryGameNameForwardsToItsOperation) {
  m_files["beep.wav"] = MonoWav(64);
  StartAudio();
  qenAudio& audio = *qen::cAudio;
  reverbEffectInfo_t hall;
  struct row_t {
    const char* name;
    std::function<void()> check;
  };
  // The rows share one audio system and run in order. The first takes source 0 and leaves it in
  // use, which the later rows rely on, because the setters ignore a source that has not been
  // handed out.
  const row_t rows[] = {
      {"AllocateSource",
       [&] {
         qenAudioSourceOAL* source = audio.AllocateSource();
         ASSERT_NE(source, nullptr);
         EXPECT_EQ(audio.GetSourceIndex(source), 0);
         EXPECT_TRUE(source->m_bInUse);
       }},
      {"GetSourceCount", [&] { EXPECT_EQ(audio.GetSourceCount(), audio.GetNumSources()); }},
      {"IsPlaying/IsLooping",
       [&] {
         qenAudioSourceOAL* source = audio.GetSource(0);
         source->SetLooping(true);
         EXPECT_TRUE(audio.IsLooping(0));
         // The two names are compared with each other, not with a fixed value, since the row is
         // about forwarding and not about the state of the source.
         EXPECT_EQ(audio.IsPlaying(0), audio.IsSourcePlaying(0));
       }},
      {"SetSourceEffect/ClearEffects",
       [&] {
         audio.SetSourceEffect(&hall, 0);
         EXPECT_NE(audio.GetSource(0)->m_effect, 0u);
         audio.ClearEffects();
         EXPECT_EQ(audio.GetSource(0)->m_effect, 0u);
       }},
      {"SetVolume/SetPitch/SetPosition",
       [&] {
         cvarSndVolume.Set("0.5");
         audio.SetVolume(0, 0.5f);
         EXPECT_FLOAT_EQ(audio.GetSourceVolume(0), 0.25f);
         audio.SetPitch(0, 1.5f);
         ALfloat pitch = 0;
         alGetSourcef(audio.GetSource(0)->m_source, AL_PITCH, &pitch);
         EXPECT_FLOAT_EQ(pitch, 1.5f);
         audio.SetPosition(0, qenVec3{1, 2, 3});
         EXPECT_EQ(audio.GetSource(0)->m_position.z, 3.0f);
       }},
      {"loaders by extension",
       [&] {
         // Extensions are matched without regard to case, so zzt is refused once ZZT is
         // registered. Memory loaders are kept apart from file loaders, so the same extension is
         // still free there, while wav already has a file loader.
         EXPECT_TRUE(qenAudio::AddFileLoader("ZZT", [](const char*) -> qenAudioData* { return nullptr; }));
         EXPECT_FALSE(qenAudio::AddFileLoader("zzt", [](const char*) -> qenAudioData* { return nullptr; }));
         EXPECT_TRUE(qenAudio::AddMemoryLoader(
             "zzt", [](const char*, const void*, uint64_t) -> qenAudioData* { return nullptr; }));
         EXPECT_FALSE(qenAudio::AddFileLoader("wav", [](const char*) -> qenAudioData* { return nullptr; }));
       }},
      {"cache and buffer removal",
       [&] {
         qenAudioData* data = audio.GetAudioData("beep.wav");
         ASSERT_NE(data, nullptr);
         qenAudioBufferOAL* buffer = audio.GetBuffer(data);
         ASSERT_NE(buffer, nullptr);
         // RemoveBuffer takes the buffer out of the system and hands it to the caller, who must
         // then release and delete it. A second call for the same id finds nothing.
         EXPECT_EQ(audio.RemoveBuffer(data->m_bufferId), buffer);
         EXPECT_EQ(audio.RemoveBuffer(data->m_bufferId), nullptr);
         buffer->Release();
         delete buffer;
         // The cache entry goes before the data is deleted, so a later lookup cannot return a
         // freed object.
         EXPECT_TRUE(qenAudio::RemoveCachedData("beep.wav"));
         EXPECT_EQ(AudioData_FindCached("beep.wav"), nullptr);
         delete data;
       }},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    row.check();
  }
}

TEST_F(AudioTest, AcquisitionByPriorityTakesTheLowestIndexBelowThePriority) {
  StartAudio();
  qenAudio& audio = *qen::cAudio;
  for (int32_t i = 0; i < 64; ++i) {
    qenAudioSourceOAL* source = audio.AcquireSource();
    ASSERT_NE(source, nullptr);
    // The hold is set right after each acquisition, so by the end of the loop all 64 sources are
    // held.
    source->m_refCount.exchange(1);
  }
  EXPECT_EQ(audio.AcquireSource(), nullptr);
  // A held source is out of reach however high the asked priority is, so even 1000 gets nothing.
  EXPECT_EQ(audio.AcquireSourceByPriority(1000), nullptr);

  // Unheld voices: 20 at priority 1, 9 at 0, 40 at -5; 12 stays held at priority -9.
  auto unhold = [&](int32_t index, int32_t priority) {
    audio.GetSource(index)->m_refCount.exchange(0);
    audio.GetSource(index)->m_priority = priority;
  };
  unhold(20, 1);
  unhold(9, 0);
  unhold(40, -5);
  // Source 12 has the lowest priority of all but is still held, so a search that looked at
  // priority alone would wrongly take it.
  audio.GetSource(12)->m_priority = -9;
  struct row_t {
    int32_t priority;
    int32_t expected;
  };
  // The priority must be strictly lower than the one asked for. At -5 source 40 does not qualify;
  // at 0 it does, while 9 does not. At 1 source 9 is taken, and at 2 source 20, with the earlier
  // ones moved out of the way at 100.
  for (const row_t row : {row_t{-5, -1}, row_t{0, 40}, row_t{1, 9}, row_t{2, 20}}) {
    SCOPED_TRACE(row.priority);
    const int32_t serialBefore = row.expected >= 0 ? audio.GetSourceSerial(row.expected) : 0;
    qenAudioSourceOAL* source = audio.AcquireSourceByPriority(row.priority);
    EXPECT_EQ(audio.GetSourceIndex(source), row.expected);
    if (source != nullptr) {
      // A voice taken over gets a new serial, so whoever remembered the old one can tell that the
      // source now belongs to another sound. Its priority also goes back to 1.
      EXPECT_NE(audio.GetSourceSerial(row.expected), serialBefore);
      EXPECT_EQ(source->m_priority, 1);
      source->m_priority = 100;  // taken: out of the way of the next row
    }
  }
}

TEST_F(AudioTest, SerialsAreNeverZeroAndWrapFromMinusOneToOne) {
  StartAudio();
  struct row_t {
    int32_t last;
    int32_t next;
  };
  // Each row sets the last serial given out and expects its successor. After -1 would come 0,
  // which is skipped to 1, and the largest int wraps to the smallest. That one is written as
  // -2147483647 - 1 because 2147483648 does not fit in an int.
  for (const row_t row : {row_t{-2, -1}, row_t{-1, 1}, row_t{0, 1}, row_t{2147483647, -2147483647 - 1}}) {
    SCOPED_TRACE(row.last);
    OAL_SetSerialForTests(row.last);
    qenAudioSourceOAL* source = qen::cAudio->GetSource(7);
    source->Reset();
    EXPECT_EQ(qen::cAudio->GetSourceSerial(7), row.next);
    source->Stop();
    // Stop sets the serial to 0, so 0 has to stay free to mean that the source has no sound; this
    // is why the counter skips it.
    EXPECT_EQ(qen::cAudio->GetSourceSerial(7), 0);
  }
}

TEST_F(AudioTest, PerIndexCallsAreGuardedAndIgnoreStoppedVoices) {
  StartAudio();
  qenAudio& audio = *qen::cAudio;
  // The values are the two nearest misses of the range 0 to 63, one far above it and the smallest
  // int.
  for (int32_t index : {-1, 64, 1000, -2147483647 - 1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(audio.GetSource(index), nullptr);
    EXPECT_EQ(audio.GetSourceSerial(index), 0);
    EXPECT_FALSE(audio.IsSourceLooping(index));
    EXPECT_FALSE(audio.IsSourcePlaying(index));
    audio.StopSource(index);
    audio.SetSourceReverb(nullptr, index);
    audio.SetSourceVolume(index, 1.0f);
    audio.SetSourcePitch(index, 1.0f);
    audio.SetSourcePosition(index, qenVec3{});
  }
  // Source 5 was never handed out: its serial is 0 and the setters do nothing.
  const int32_t gains = OAL_TestHooks().gainCalls.load();
  audio.SetSourceVolume(5, 0.3f);
  audio.SetSourcePosition(5, qenVec3{4, 5, 6});
  audio.SetSourceVolumeAndPosition(5, 0.3f, qenVec3{4, 5, 6});
  EXPECT_EQ(OAL_TestHooks().gainCalls.load(), gains);
  EXPECT_EQ(audio.GetSource(5)->m_position.x, 0.0f);
  EXPECT_FLOAT_EQ(audio.GetSourceVolume(5), 1.0f);
}

TEST_F(AudioTest, SetSourceVolumeSkipsEqualValuesAndKeepsItsFloor) {
  StartAudio();
  qenAudio& audio = *qen::cAudio;
  qenAudioSourceOAL* source = audio.AcquireSource();
  const int32_t index = audio.GetSourceIndex(source);
  // The two factors act at different points: the scale goes into the stored volume and snd_volume
  // into the gain. A volume of 0.8 is stored as 0.4 and reaches OpenAL as 0.2.
  source->SetVolumeScale(0.5f);
  cvarSndVolume.Set("0.5");
  auto gain = [&] {
    // A gain cannot be negative, so a query that wrote nothing would be seen as -1.
    ALfloat g = -1;
    alGetSourcef(source->m_source, AL_GAIN, &g);
    return g;
  };
  struct row_t {
    float volume;
    bool applied;
    float stored;
  };
  // The order of the rows matters, because each value is judged against what the row before left
  // stored. After 0.0005 is stored, 0.0002 would give 0.0001 and is ignored, whereas 0.002 gives
  // 0.001 and is applied.
  const row_t rows[] = {
      {0.8f, true, 0.4f},   {0.8f, false, 0.4f},    // the same value reaches OpenAL once
      {0.001f, true, 0.0005f},                       // at the floor
      {0.0002f, false, 0.0005f},                     // lower still: ignored
      {0.002f, true, 0.001f},                        // higher: applied
      {1.0f, true, 0.5f},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.volume);
    const int32_t before = OAL_TestHooks().gainCalls.load();
    audio.SetSourceVolume(index, row.volume);
    EXPECT_EQ(OAL_TestHooks().gainCalls.load() - before, row.applied ? 1 : 0);
    EXPECT_FLOAT_EQ(audio.GetSourceVolume(index), row.stored);
    EXPECT_FLOAT_EQ(gain(), row.stored * 0.5f);
  }
}

TEST_F(AudioTest, UpdatePlacesTheListenerFromTheMatrix) {
  StartAudio();
  // The twelve numbers differ, so a swapped row or column cannot pass by chance.
  const float m[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}};
  std::memcpy(qen::cAudio->m_listener, m, sizeof(m));
  qen::cAudio->Update();
  ALfloat orientation[6] = {};
  ALfloat position[3] = {};
  alGetListenerfv(AL_ORIENTATION, orientation);
  alGetListenerfv(AL_POSITION, position);
  // OpenAL takes the forward direction first and then up. Forward is the third column negated,
  // (-3, -6, -9), and up is the second column, (2, 5, 8); the position comes from the last row.
  const float expectedOrientation[6] = {-3, -6, -9, 2, 5, 8};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(orientation[i], expectedOrientation[i]) << i;
  }
  EXPECT_FLOAT_EQ(position[0], 10);
  EXPECT_FLOAT_EQ(position[1], 11);
  EXPECT_FLOAT_EQ(position[2], 12);
}

TEST_F(AudioTest, FinishedSoundsAreSweptButHeldVoicesStay) {
  m_files["short.wav"] = MonoWav(200);
  StartAudio(/*loopback=*/true);
  qenAudioData* data = qen::cAudio->GetAudioData("short.wav");
  ASSERT_NE(data, nullptr);
  const int32_t freeIndex = PlayOneShot(data);
  const int32_t heldIndex = PlayOneShot(data);
  // This source differs from the first in its hold alone, so the hold must be what keeps it from
  // the sweep.
  qen::cAudio->GetSource(heldIndex)->m_refCount.exchange(1);
  ASSERT_NE(qen::cAudio->GetSourceSerial(freeIndex), 0);
  // The one buffer of the data was made once, holding the sound, and shared.
  qenAudioBufferOAL* shared = qen::cAudio->GetBuffer(data);
  // The data remembers the id of its buffer, which is how later GetBuffer calls find the shared
  // one.
  EXPECT_EQ(data->m_bufferId, shared->m_mapId);
  EXPECT_EQ(BufferSize(shared->m_buffer), 400);
  EXPECT_EQ(Queued(qen::cAudio->GetSource(freeIndex)), 1);
  EXPECT_EQ(Queued(qen::cAudio->GetSource(heldIndex)), 1);
  qen::cAudio->Update();
  EXPECT_TRUE(qen::cAudio->GetSource(freeIndex)->m_bInUse);  // still playing
  // Loopback time moves on when something is rendered, so the sound was sure to be playing above
  // and is sure to have ended after this.
  Render(4096);
  qen::cAudio->Update();
  EXPECT_FALSE(qen::cAudio->GetSource(freeIndex)->m_bInUse);
  EXPECT_EQ(qen::cAudio->GetSourceSerial(freeIndex), 0);
  EXPECT_TRUE(qen::cAudio->GetSource(heldIndex)->m_bInUse);
  EXPECT_NE(qen::cAudio->GetSourceSerial(heldIndex), 0);
  qen::cAudio->GetSource(heldIndex)->m_refCount.exchange(0);
}

TEST_F(AudioTest, ReverbIsCachedPerDefinitionAndRoutedOnSendZero) {
  m_files["short.wav"] = MonoWav(200);
  StartAudio(/*loopback=*/true);
  qenAudioOAL& audio = Audio();
  qenAudioData* data = qen::cAudio->GetAudioData("short.wav");
  ASSERT_NE(data, nullptr);
  // The dry reference is taken before any reverb exists, since a tail left in the slot would get
  // into a later render.
  const std::vector<float> dry = RenderAlone(qen::cAudio->GetBuffer(data)->m_buffer, 4096, SourceName(5));
  reverbEffectInfo_t hall;
  reverbEffectInfo_t sameValues;
  reverbEffectInfo_t broken;
  broken.density = 7.0f;  // outside the parameter's range: the build fails

  audio.SetReverb(&hall);
  const uint32_t hallEffect = audio.GetCurrentEffect();
  ASSERT_NE(hallEffect, 0u);
  // SetReverb reaches all sources of the pool, including those that are not in use.
  for (int32_t i = 0; i < audio.GetNumSources(); ++i) {
    EXPECT_EQ(audio.GetSource(i)->m_effect, hallEffect) << i;
  }
  audio.SetReverb(&hall);  // every source already has it
  EXPECT_EQ(audio.GetCurrentEffect(), hallEffect);
  // Effects are looked up by the address of the definition and not by its contents, so equal
  // values in another object build a second effect.
  audio.SetReverb(&sameValues);  // another address: another effect
  EXPECT_NE(audio.GetCurrentEffect(), hallEffect);
  EXPECT_NE(audio.GetCurrentEffect(), 0u);
  // A definition that cannot be built turns reverb off instead of leaving the previous effect in
  // place. Asking for it again gives 0 once more.
  audio.SetReverb(&broken);
  EXPECT_EQ(audio.GetCurrentEffect(), 0u);
  EXPECT_EQ(audio.GetSource(0)->m_effect, 0u);
  audio.SetReverb(&broken);
  EXPECT_EQ(audio.GetCurrentEffect(), 0u);

  // A stopped voice leaves the slot; SetReverb(null) afterwards has nothing to undo.
  audio.SetReverb(&hall);
  qenAudioSourceOAL* voice = audio.AcquireSource();
  voice->m_effect = hallEffect;
  audio.SetSourceReverb(&hall, audio.GetSourceIndex(voice));
  voice->Stop();
  EXPECT_EQ(voice->m_effect, 0u);
  // On the device: its next sound plays dry, while another source's plays with the hall's
  // tail after it (last, since the tail rings on in the slot).
  const int32_t voiceIndex = audio.GetSourceIndex(voice);
  EXPECT_EQ(PlayedOn(voiceIndex, data, 4096), dry);
  // The comparison needs a source other than the stopped voice, so 6 stands in when the voice
  // happens to be source 5.
  EXPECT_NE(PlayedOn(voiceIndex == 5 ? 6 : 5, data, 4096), dry);

  // snd_hardwarereverb 0: a definition removes reverb instead.
  cvarSndHardwareReverb.Set("0");
  audio.SetReverb(&hall);
  for (int32_t i = 0; i < audio.GetNumSources(); ++i) {
    EXPECT_EQ(audio.GetSource(i)->m_effect, 0u) << i;
  }
}

TEST_F(AudioTest, LowPassGainReachesTheFilterOnlyOnceInitialised) {
  qen::cAudio = &AudioOAL();  // set, not initialised: the change stops at the flag
  cvarSndLowPassGain.Set("0.25");
  StartAudio();
  ALfloat gain = -1;
  // EFX functions belong to an OpenAL extension, so their addresses have to be asked for at run
  // time.
  auto getFilterf = reinterpret_cast<LPALGETFILTERF>(alGetProcAddress("alGetFilterf"));
  getFilterf(Audio().GetLowPassFilter(), AL_LOWPASS_GAINHF, &gain);
  // The value set before start-up was not lost: initialisation reads the variable when it sets up
  // the filter.
  EXPECT_FLOAT_EQ(gain, 0.25f);
  cvarSndLowPassGain.Set("0.6");
  getFilterf(Audio().GetLowPassFilter(), AL_LOWPASS_GAINHF, &gain);
  EXPECT_FLOAT_EQ(gain, 0.6f);
}

TEST_F(AudioTest, StreamingVoiceQueuesOnTheFirstPassAndPlaysOnTheSecond) {
  StartAudio(/*loopback=*/true);
  voice_t voice;
  voice.Start();
  ASSERT_TRUE(qen::cAudio->UpdateStreams());
  EXPECT_EQ(Queued(voice.source), 4);
  EXPECT_EQ(State(voice.source), AL_INITIAL);
  // A source starts one pass after its buffers were queued, so two passes are needed before there
  // is any sound.
  ASSERT_TRUE(qen::cAudio->UpdateStreams());
  EXPECT_EQ(State(voice.source), AL_PLAYING);

  // 1024-byte buffers of stereo 16-bit are 256 frames: rendering 600 frames uses two.
  std::vector<float> played = Render(600);
  qen::cAudio->UpdateStreams();
  EXPECT_EQ(Queued(voice.source), 4);
  // Four reads filled the queue at first. Rendering 600 frames used up two buffers of 256 and part
  // of a third, so two more reads make six.
  EXPECT_EQ(voice.stream.reads, 6);
  // The device played the stream's bytes in order, the refilled buffers' included.
  const std::vector<float> more = Render(600);
  played.insert(played.end(), more.begin(), more.end());
  qen::cAudio->UpdateStreams();
  // The two renders give 1200 frames of 4 bytes, or 4800 bytes, out of the 6 * 1024 read by the
  // time of the second render. The comparison therefore runs across the change from the first four
  // buffers to the refilled ones.
  EXPECT_EQ(Pcm16(played), voice.stream.produced.substr(0, 1200 * 4));

  // Paused stays paused, with its buffers queued.
  voice.source->Pause();
  // Starting a voice can take two passes, so a single one would not show that a paused voice is
  // left alone.
  qen::cAudio->UpdateStreams();
  qen::cAudio->UpdateStreams();
  EXPECT_EQ(State(voice.source), AL_PAUSED);
  voice.source->Resume();
  EXPECT_EQ(State(voice.source), AL_PLAYING);

  // A voice that runs dry stops; once its stream gives bytes again it is refilled and
  // restarted.
  voice.stream.dry = true;
  // The queue holds at most 1024 frames, so 4096 are more than enough to empty it. The next pass
  // takes the finished buffers off and, with the reads failing, puts none back.
  Render(4096);
  qen::cAudio->UpdateStreams();
  EXPECT_EQ(Queued(voice.source), 0);
  voice.stream.dry = false;
  // Recovery goes like the first start: one pass queues the four buffers and the next starts the
  // source.
  qen::cAudio->UpdateStreams();
  EXPECT_EQ(Queued(voice.source), 4);
  qen::cAudio->UpdateStreams();
  EXPECT_EQ(State(voice.source), AL_PLAYING);
}

TEST_F(AudioTest, AFailedFirstFillNeverQueuesABufferTwice) {
  StartAudio(/*loopback=*/true);
  voice_t voice;
  // The second read belongs to buffer 1, which puts the gap in the middle of the list and not at
  // its end.
  voice.stream.failRead = 2;
  voice.Start();
  qen::cAudio->UpdateStreams();
  // Buffers 0, 2 and 3 went in; 1 did not.
  EXPECT_EQ(Queued(voice.source), 3);
  // A voice with a gap in its first fill does not start yet, even though three buffers are queued.
  EXPECT_EQ(State(voice.source), AL_INITIAL);
  EXPECT_EQ(BufferSize(voice.buffers[1]->m_buffer), 0);
  // This pass must fill buffer 1 alone. Queuing the other three again would play their bytes
  // twice.
  qen::cAudio->UpdateStreams();
  // Buffer 1 got its bytes now.
  EXPECT_EQ(BufferSize(voice.buffers[1]->m_buffer), 1024);
  EXPECT_EQ(Queued(voice.source), 4);
  qen::cAudio->UpdateStreams();
  EXPECT_EQ(State(voice.source), AL_PLAYING);
  // The queue holds each buffer once: four buffers of 256 frames play out and stop, the
  // bytes of the stream's good reads in order.
  const std::vector<float> played = Render(1024 + 64);
  // The failed read added nothing, so the four good ones come to 4 * 1024 = 4096 bytes.
  ASSERT_EQ(voice.stream.produced.size(), 4096u);
  EXPECT_EQ(Pcm16(played), voice.stream.produced + std::string(64 * 4, '\0'));
  ALint processed = 0;
  alGetSourcei(voice.source->m_source, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(processed, 4);
}

TEST_F(AudioTest, ThreeChannelSoundsAreRefusedWithoutUpload) {
  qenFixture::wavSpec_t spec;
  spec.channels = 3;
  // Ten frames of three 16-bit channels take 60 bytes.
  spec.samples = std::string(3 * 2 * 10, '\1');
  m_files["three.wav"] = qenFixture::WriteWav(spec);
  StartAudio();
  qenAudioData* data = qen::cAudio->GetAudioData("three.wav");
  // Loading accepts three channels; the refusal comes later, when the data is turned into an
  // OpenAL buffer.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->m_channels, 3);
  EXPECT_EQ(qen::cAudio->GetBuffer(data), nullptr);
  EXPECT_TRUE(Printed("qenAudioBufferOAL::SetData: Unsupported number of channels - 3\n"));
  qenAudioBufferOAL* buffer = qen::cAudio->CreateBuffer();
  buffer->m_channels = 3;
  buffer->m_bits = 16;
  // The same refusal is checked on a buffer filled directly: SetData goes by the buffer's own
  // channel count and leaves the OpenAL buffer empty.
  buffer->SetData(spec.samples.data(), spec.samples.size());
  EXPECT_EQ(BufferSize(buffer->m_buffer), 0);
  buffer->Release();
  delete buffer;
}
