// The audio thread streams several voices while the game thread takes, sets and stops
// sources and plays, fades and stops music; then the sound system shuts down.
#include <atomic>
#include <thread>

#include "tests/audio/AudioTestSupport.h"

using qenTest::AudioTest;

TEST_F(AudioTest, TheAudioThreadStreamsWhileTheGameThreadWorks) {
  const std::vector<int16_t> pcm = qenFixture::SineSamples(6000, 2, 22050, 220.0);
  m_files["a.ogg"] = qenFixture::WriteOggVorbis(pcm, 2, 22050);
  // The FLAC writer takes 32-bit samples even for a 16-bit file, so the same PCM is widened first.
  std::vector<int32_t> wide(pcm.begin(), pcm.end());
  m_files["b.flac"] = qenFixture::WriteFlac(wide, 2, 22050, 16);
  m_files["c.ogg"] = m_files["a.ogg"];
  qenFixture::wavSpec_t wav;
  wav.samples = qenFixture::PcmBytes(qenFixture::SineSamples(500, 1, 22050, 440.0));
  m_files["d.wav"] = qenFixture::WriteWav(wav);
  qen::ResetPakFile();
  qen::cPakFile->Init();
  qenFixture::ZipWriter zip;
  for (const auto& [name, bytes] : m_files) {
    zip.AddStored(name, bytes);
  }
  m_dir.Write("sounds.qpk", zip.Build());
  qen::cPakFile->LoadZipFile("sounds.qpk", false, true);
  StartAudioSystem();  // with its thread
  qenAudio& audio = *qen::cAudio;
  ASSERT_GT(audio.GetNumSources(), 8);

  // Two held voices besides the music.
  struct voice_t {
    qenAudioSourceOAL* source = nullptr;
    qenAudioBufferOAL* buffers[4] = {};
    qenStreamedAudio* stream = nullptr;
  } voices[2];
  const char* names[2] = {"b.flac", "c.ogg"};
  for (int v = 0; v < 2; ++v) {
    qenAudioData* data = audio.GetAudioData(names[v]);
    ASSERT_NE(data, nullptr);
    voice_t& voice = voices[v];
    voice.source = audio.AcquireSource();
    // A hold count of 1 keeps later AcquireSource calls in the loop below from handing this voice
    // out again while it streams.
    voice.source->m_refCount.exchange(1);
    voice.source->SetRelative(true);
    voice.source->m_numBuffers = 4;
    voice.source->m_bufferSize = 4096;
    for (auto*& buffer : voice.buffers) {
      buffer = audio.CreateBuffer();
      // The buffers take the format of the decoded data. At two channels of 16 bits, 4096 bytes
      // are 1024 frames, so four buffers queue 4096 frames.
      buffer->m_channels = data->m_channels;
      buffer->m_sampleRate = data->m_sampleRate;
      buffer->m_size = 4096;
      buffer->m_bits = 16;
    }
    voice.stream = data->CreateStream();
    voice.stream->m_bLoop = true;
    // The buffer list and the stream are stored last and with release order, so a thread that
    // loads them with acquire order also sees the sizes and formats written above.
    voice.source->m_ppBuffers.store(voice.buffers, std::memory_order_release);
    voice.source->m_pStream.store(voice.stream, std::memory_order_release);
  }

  qenAudioData* effect = audio.GetAudioData("d.wav");
  ASSERT_NE(effect, nullptr);
  for (int round = 0; round < 60; ++round) {
    if (round % 20 == 0) {
      // Rounds 0 and 40 start a.ogg and round 20 starts b.flac, which voice 0 is streaming at the
      // same time through a stream of its own.
      ASSERT_TRUE(qen::cMusic->Play(round % 40 == 0 ? "a.ogg" : "b.flac", true));
    }
    // Fades begin in rounds 10, 30 and 50. Ten updates of 5 ms make up the 50 ms, so a fade runs
    // out at about the time the next Play comes.
    if (round % 20 == 10) {
      qen::cMusic->FadeOut(50);
    }
    qen::cMusic->Update(0.005f);
    qenAudioSourceOAL* shot = audio.AcquireSource();
    // No source may be free, in which case the round goes on without a shot.
    if (shot != nullptr) {
      const int32_t index = audio.GetSourceIndex(shot);
      qenAudioBufferOAL* list[1] = {audio.GetBuffer(effect)};
      shot->m_ppBuffers.store(list);
      shot->Play();
      // The list is a local array, so the source must drop its pointer to it before the block
      // ends.
      shot->m_ppBuffers.store(nullptr);
      audio.SetSourceVolume(index, 0.5f);
      audio.SetSourcePitch(index, 1.2f);
      audio.SetSourcePosition(index, qenVec3{1, 2, 3});
      if (round % 3 == 0) {
        audio.StopSource(index);
      }
    }
    audio.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  qen::cMusic->Stop();
  for (voice_t& voice : voices) {
    voice.source->m_refCount.exchange(0);
    voice.source->Stop();
    // The source lets go of the stream and the buffer list before they are freed, since it would
    // otherwise keep pointers to deleted objects.
    voice.source->m_pStream.store(nullptr);
    voice.source->m_ppBuffers.store(nullptr);
    delete voice.stream;
    for (auto* buffer : voice.buffers) {
      buffer->Release();
      delete buffer;
    }
  }
  audio.Shutdown();
  qen::cAudio = nullptr;
  EXPECT_FALSE(AudioOAL().IsInitialised());
}
