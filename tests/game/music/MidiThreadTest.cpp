/*
 * Stresses the lock between song changes and rendering: a second thread reads the stream without
 * pause while the test thread starts and stops songs. Two atomics tie them together, one counting
 * reads and one telling the reader to end.
 */
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/openAL/AudioOAL.h"
#include "game/music/Midi.h"
#include "tests/fixtures/MidiWriter.h"
#include "tests/game/GameTestSupport.h"

namespace {

class MidiThreadTest : public qenGameTest::GameTest {
 protected:
  void TearDown() override {
    Midi_Shutdown();
    if (qen::cAudio != nullptr) {
      qen::cAudio->Shutdown();
      qen::cAudio = nullptr;
    }
    GameTest::TearDown();
  }
};

// The audio thread renders while the game thread plays, switches and stops songs.
TEST_F(MidiThreadTest, SongsChangeWhileTheStreamIsRead) {
  std::filesystem::create_symlink("/usr/share/sounds/sf2/TimGM6mb.sf2",
                                  std::filesystem::path(m_base.Str()) / "TimGM6mb.sf2");
  // No audio thread is started, so the reader below takes its part.
  StartAudioSystemWithoutThread();
  ASSERT_TRUE(Midi_InitFluidsynth());
  const std::string songs[2] = {qenFixture::OneNoteMidi(60), qenFixture::OneNoteMidi(67, 90, 240)};
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    qenStreamedAudioSeq stream;
    std::vector<uint8_t> chunk(static_cast<size_t>(Midi_StreamChunkBytes()));
    while (!done.load()) {
      EXPECT_TRUE(stream.Read(chunk.data(), chunk.size()));
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 40; ++i) {
    const std::string& song = songs[i % 2];
    EXPECT_TRUE(Midi_PlayImageForTests(song.data(), static_cast<uint32_t>(song.size())));
    // Stops after every fifth song, the last at i = 39, so the reads that follow must succeed with
    // no song at all.
    if (i % 5 == 4) {
      Midi_StopSong();
    }
    std::this_thread::yield();
  }
  // Waiting for 20 reads keeps the test from ending before the reader has run.
  while (reads.load() < 20) {
    std::this_thread::yield();
  }
  done.store(true);
  reader.join();
  Midi_StopSong();
}

}  // namespace
