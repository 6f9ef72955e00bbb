/*
 * Checks the music player through the one source it holds: starting and keeping a track, fading,
 * volume, pausing, and refusing files it cannot stream. Play takes a source and gives it a stream
 * and four buffers; UpdateStreams queues those buffers on one pass and starts the source on the
 * next, so the cases that need a playing voice call it twice. MusicVoice finds the held source
 * again by its hold count and priority, which lets a case look at the source's own fields and its
 * OpenAL state.
 */
#include "tests/audio/AudioTestSupport.h"

using qenTest::AudioTest;

namespace {

// The voice the music player holds: the only source with hold count 1 and priority 2.
qenAudioSourceOAL* MusicVoice() {
  for (int32_t i = 0; i < qen::cAudio->GetNumSources(); ++i) {
    qenAudioSourceOAL* source = qen::cAudio->GetSource(i);
    if (source->m_refCount.load() == 1 && source->m_priority == 2) {
      return source;
    }
  }
  return nullptr;
}

}  // namespace

class MusicTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    const std::vector<int16_t> pcm = qenFixture::SineSamples(8000, 2, 22050, 220.0);
    m_files["music/track1.ogg"] = qenFixture::WriteOggVorbis(pcm, 2, 22050);
    // The interleaved stereo samples are written as one channel, so changing from track1 to track2
    // also changes the channel count.
    m_files["music/track2.ogg"] = qenFixture::WriteOggVorbis(pcm, 1, 22050);
    qenFixture::wavSpec_t wav;
    wav.samples = qenFixture::PcmBytes(pcm);
    m_files["music/track.wav"] = qenFixture::WriteWav(wav);
    // The array holds 300 frames of three channels; the value 5 does not matter, since the channel
    // count is what gets this file refused.
    std::vector<int32_t> three(300 * 3, 5);
    m_files["music/three.flac"] = qenFixture::WriteFlac(three, 3, 22050, 16);
  }
  void TearDown() override {
    // Music stops while the audio system still exists, before the base class takes it down. The
    // volume goes back to 1 because cases here leave it at 0 or 0.3.
    if (qen::cMusic != nullptr) {
      qen::cMusic->Stop();
      qen::cMusic->SetVolume(1.0f);
    }
    AudioTest::TearDown();
  }
};

TEST_F(MusicTest, PlayHoldsAFourBufferVoiceAndKeepsARunningTrack) {
  StartAudio(/*loopback=*/true);
  qenMusic& music = *qen::cMusic;
  ASSERT_TRUE(music.Play("music/track1.ogg", true));
  qenAudioSourceOAL* voice = MusicVoice();
  ASSERT_NE(voice, nullptr);
  EXPECT_TRUE(music.IsPlaying());
  EXPECT_EQ(voice->m_numBuffers, 4u);
  EXPECT_EQ(voice->m_bufferSize, 2048u);
  EXPECT_TRUE(voice->m_bRelative);
  EXPECT_EQ(voice->m_fRolloffFactor, 0.0f);
  ASSERT_NE(voice->m_pStream.load(), nullptr);
  EXPECT_TRUE(voice->m_pStream.load()->m_bLoop);
  qenAudioBufferOAL** buffers = voice->m_ppBuffers.load();
  // A buffer of 2048 bytes holds 512 frames of 16-bit stereo, so the four together hold the 2048
  // frames rendered below.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(buffers[i]->m_channels, 2);
    EXPECT_EQ(buffers[i]->m_sampleRate, 22050u);
    EXPECT_EQ(buffers[i]->m_size, 2048u);
    EXPECT_EQ(buffers[i]->m_bits, 16u);
  }
  // The device plays the track's own PCM: as its bytes handed straight to OpenAL play on
  // a source set like the voice (rendered while the voice is only queued).
  std::unique_ptr<qenStreamedAudio> reference(qen::cAudio->GetAudioData("music/track1.ogg")->CreateStream());
  // Four buffers of 2048 bytes are 8192 bytes, which at 4 bytes a frame is again 2048 frames. The
  // separate stream starts at the beginning of the track and does not move the voice's own
  // position.
  std::string expected(4 * 2048, '\0');
  reference->Read(expected.data(), expected.size());
  qen::cAudio->UpdateStreams();
  const std::vector<float> alone = RenderBytes(AL_FORMAT_STEREO16, 22050, expected, 2048, voice->m_source);
  qen::cAudio->UpdateStreams();
  EXPECT_EQ(State(voice), AL_PLAYING);
  const std::vector<float> played = Render(2048);
  // Two silent renders would also be equal, so the played one must first be shown to hold sound.
  EXPECT_NE(played, std::vector<float>(played.size(), 0.0f));
  EXPECT_EQ(played, alone);

  // A restart would give the voice a new serial, so an unchanged one shows that the second Play
  // left the running track alone.
  const int32_t serial = voice->m_serial.load();
  EXPECT_TRUE(music.Play("music/track1.ogg", true));
  EXPECT_EQ(MusicVoice(), voice);
  EXPECT_EQ(voice->m_serial.load(), serial);
  // Another track passes through Stop; the same name after Stop starts again.
  EXPECT_TRUE(music.Play("music/track2.ogg", false));
  EXPECT_NE(MusicVoice()->m_serial.load(), serial);
  music.Stop();
  EXPECT_FALSE(music.IsPlaying());
  EXPECT_EQ(MusicVoice(), nullptr);
  EXPECT_TRUE(music.Play("music/track2.ogg", false));
  EXPECT_TRUE(music.IsPlaying());
}

TEST_F(MusicTest, FadesAreLinearAndEndInStop) {
  StartAudio();
  qenMusic& music = *qen::cMusic;
  music.SetVolume(0.8f);
  ASSERT_TRUE(music.Play("music/track1.ogg", true));
  music.FadeOut(1000);
  EXPECT_TRUE(music.IsFading());
  // Half of the 1000 ms has passed, so the voice is at 0.8 * 0.5 = 0.4, while GetVolume still
  // gives the 0.8 that was set. The fade scales the voice and leaves the chosen volume as it is.
  music.Update(0.5f);
  EXPECT_FLOAT_EQ(MusicVoice()->m_fVolume, 0.4f);
  EXPECT_FLOAT_EQ(music.GetVolume(), 0.8f);
  music.Update(0.5f);
  EXPECT_FALSE(music.IsPlaying());
  EXPECT_FALSE(music.IsFading());

  // With a volume of 0 there is nothing to fade, so FadeOut stops the track at once without
  // waiting for an Update.
  music.SetVolume(0.0f);
  ASSERT_TRUE(music.Play("music/track1.ogg", true));
  music.FadeOut(1000);
  EXPECT_FALSE(music.IsPlaying());
}

TEST_F(MusicTest, TracksThatCannotStreamAreRefused) {
  StartAudio();
  qenMusic& music = *qen::cMusic;
  struct row_t {
    const char* name;
    const char* warning;
  };
  // The rows are refused at different stages: the WAV by Play itself, the three-channel file when
  // a buffer is filled, and the absent file when it is opened. The whole printed text is compared,
  // so a second message would fail the row.
  const row_t rows[] = {
      {"music/track.wav", "qenMusicStreaming::Play: music/track.wav cannot be streamed\n"},
      {"music/three.flac", "qenAudioBufferOAL::SetData: Unsupported number of channels - 3\n"},
      {"music/none.ogg", "qenAudioDataVorbis::Init - Unable to open file music/none.ogg\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenTest::AudioPrinted().clear();
    EXPECT_FALSE(music.Play(row.name, true));
    EXPECT_EQ(AllText(), row.warning);
    EXPECT_FALSE(music.IsPlaying());
    // A refused track must give its source back, or the voice would stay held with nothing to
    // play.
    EXPECT_EQ(MusicVoice(), nullptr);
  }
  // Every source held elsewhere: no voice, no message.
  for (int32_t i = 0; i < qen::cAudio->GetNumSources(); ++i) {
    // The loop takes as many sources as the pool has and holds them as it goes. It relies on the
    // refused tracks above having left none of them held, because the result of AcquireSource is
    // used without a check.
    qen::cAudio->AcquireSource()->m_refCount.exchange(1);
  }
  qenTest::AudioPrinted().clear();
  EXPECT_FALSE(music.Play("music/track1.ogg", true));
  EXPECT_EQ(AllText(), "");
  for (int32_t i = 0; i < qen::cAudio->GetNumSources(); ++i) {
    qen::cAudio->GetSource(i)->m_refCount.exchange(0);
  }
}

TEST_F(MusicTest, TheFrameStepAppliesAChangedMusicVolume) {
  StartAudio();
  ASSERT_TRUE(qen::cMusic->Play("music/track1.ogg", true));
  cvarSndMusicVolume.SetFloat(0.3f);
  // The frame step carries the changed variable to the player, the voice and OpenAL, which is why
  // all three are checked for 0.3.
  UpdateAudioFrame();
  EXPECT_FLOAT_EQ(qen::cMusic->GetVolume(), 0.3f);
  EXPECT_FLOAT_EQ(MusicVoice()->m_fVolume, 0.3f);
  ALfloat gain = 0;
  alGetSourcef(MusicVoice()->m_source, AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.3f);
}

TEST_F(MusicTest, PauseAndResumeActOnTheHeldVoice) {
  StartAudio(/*loopback=*/true);
  qenMusic& music = *qen::cMusic;
  ASSERT_TRUE(music.Play("music/track1.ogg", true));
  // The first pass queues the buffers and the second starts the source, so Pause finds a voice
  // that is playing.
  qen::cAudio->UpdateStreams();
  qen::cAudio->UpdateStreams();
  music.Pause();
  EXPECT_TRUE(music.IsPaused());
  // A stream pass restarts voices that have run out of sound, so it has to tell a paused voice
  // from a stopped one.
  qen::cAudio->UpdateStreams();
  EXPECT_TRUE(music.IsPaused());
  music.Resume();
  EXPECT_FALSE(music.IsPaused());
  EXPECT_EQ(State(MusicVoice()), AL_PLAYING);
}
