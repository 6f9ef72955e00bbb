/*
 * Checks the music player by rendering its stream directly in the test thread instead of through
 * an audio thread. The fixture points the global level info and INI at its own data and puts the
 * old values back afterwards. A test then links the SoundFont, starts the synthesizer, writes an
 * archive with an episode INI, and asks for a song by section name. Whether a song plays is read
 * from Midi_IsPlaying, and whether it sounds from the samples of the stream.
 */
#include "game/music/Midi.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/openAL/AudioOAL.h"
#include "engine/framework/interface/Cmd.h"
#include "game/flow/GameStateLoop.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"
#include "tests/fixtures/MidiWriter.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/GameTestSupport.h"

using qenFixture::BuildRff;
using qenFixture::OneNoteMidi;
using qenFixture::RffLump;

namespace {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class MidiTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    m_savedLevel = qenSkarnGame::g_pLevelInfo;
    // Episode 0 plays no song, as the last row of the song table below shows, so the fixture
    // starts from 1.
    m_level.m_episode = 1;
    qenSkarnGame::g_pLevelInfo = &m_level;
    // An INI an earlier test left is set aside: opening the test's own would free it.
    m_savedINI = qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = nullptr;
    StartAudioSystemWithoutThread();
  }
  void TearDown() override {
    // The music goes first because its stream voice belongs to the audio system that is shut down
    // below.
    Midi_Shutdown();
    // Frees the INI the test opened, or does nothing if it opened none; only then can the saved
    // pointer go back without being lost.
    delete qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = m_savedINI;
    qenSkarnGame::g_pLevelInfo = m_savedLevel;
    if (qen::cAudio != nullptr) {
      qen::cAudio->Shutdown();
      qen::cAudio = nullptr;
    }
    GameTest::TearDown();
  }
  // The SoundFont the package installs, linked into the base folder as the build links it
  // beside the program.
  void LinkSoundFont() {
    ASSERT_TRUE(std::filesystem::exists(kSoundFont)) << "setup installs timgm6mb-soundfont";
    std::filesystem::create_symlink(kSoundFont, std::filesystem::path(m_base.Str()) / "TimGM6mb.sf2");
  }
  // An archive with the song lumps and an episode INI naming them.
  void WriteLevelData(const std::string& ini) {
    // The second lump has ".MID" inside its name as well as its type, so that an INI value of
    // E1M1.MID can be found with the extension added.
    m_base.Write("SOUNDS.RFF", BuildRff({RffLump("SONG", "MID", OneNoteMidi(60, 100, 480, 4800)),
                                         RffLump("E1M1.MID", "MID", OneNoteMidi(72))}));
    ASSERT_NE(g_cRFF.AddFile("SOUNDS.RFF"), nullptr);
    m_base.Write("skarn.ini", ini);
    ASSERT_TRUE(qenSkarnGame::OpenINIFile("skarn.ini"));
  }
  // Renders about half a second of stream and tells whether any sample is not silent.
  static bool RendersSound() {
    const int32_t chunk = Midi_StreamChunkBytes();
    EXPECT_EQ(chunk, 4096);
    // A failed EXPECT does not leave the function, and with a chunk of 0 the loop below would not
    // advance.
    if (chunk <= 0) {
      return false;
    }
    std::vector<int16_t> pcm(static_cast<size_t>(chunk) / 2);
    qenStreamedAudioSeq stream;
    bool loud = false;
    // 44100 frames of 4 bytes, halved, are 88200 bytes; with chunks of 4096 the loop runs 22 times
    // and reads 90112 bytes.
    for (int32_t rendered = 0; rendered < 44100 * 4 / 2; rendered += chunk) {
      EXPECT_TRUE(stream.Read(pcm.data(), static_cast<uint64_t>(chunk)));
      for (int16_t s : pcm) {
        // The threshold of 64 out of 32767 keeps a faint remainder of a note from counting as
        // sound.
        loud = loud || std::abs(s) > 64;
      }
    }
    return loud;
  }

  qenSkarnLevelInfo m_level;
  qenSkarnLevelInfo* m_savedLevel = nullptr;
  qenSkarnINI* m_savedINI = nullptr;
};

TEST_F(MidiTest, MissingSoundFontWarnsAndNoSongEverPlays) {
  cvarSoundFontFile.Set("nothere.sf2");
  EXPECT_FALSE(Midi_InitFluidsynth());
  EXPECT_TRUE(qenGameTest::WasPrinted("...Initializing Fluidsynth\n"));
  bool warned = false;
  for (const auto& line : qenGameTest::Printed()) {
    warned = warned || line.text.find("Midi_InitFluidsynth: Unable to open nothere.sf2\n") != std::string::npos;
  }
  EXPECT_TRUE(warned);
  // The same data plays in the tests that have a SoundFont, so the silence here comes from the
  // failed start.
  WriteLevelData("[E1M1]\nSong=SONG\n");
  Midi_PlaySong("E1M1");
  EXPECT_FALSE(Midi_IsPlaying());
}

TEST_F(MidiTest, StartUpSetsTheHeldStreamVoiceAndGain) {
  LinkSoundFont();
  ASSERT_TRUE(Midi_InitFluidsynth());
  EXPECT_EQ(Midi_StreamChunkBytes(), 4096);
  const int32_t voice = Midi_StreamVoice();
  ASSERT_GE(voice, 0);
  qenAudioSourceOAL* source = qen::cAudio->GetSource(voice);
  EXPECT_EQ(source->m_refCount.load(), 1);
  // Ten buffers of 4096 bytes hold 40960 bytes, about 0.23 seconds at the rate RendersSound
  // reckons with.
  EXPECT_EQ(source->m_numBuffers, 10u);
  EXPECT_EQ(source->m_bufferSize, 4096u);
  EXPECT_TRUE(source->m_bRelative);
  EXPECT_FALSE(source->m_bLooping);
  EXPECT_TRUE(source->m_pStream.load()->IsEndless());
  EXPECT_FLOAT_EQ(Midi_Gain(), 0.125f);
  cvarSndMusicVolume.Set("0.5");
  Midi_UpdateGain();
  // Halving the volume halves the gain: 0.5 * 0.125 = 0.0625.
  EXPECT_FLOAT_EQ(Midi_Gain(), 0.0625f);
}

TEST_F(MidiTest, SongsFromTheEpisodeSectionAndWhenTheyDoNotPlay) {
  LinkSoundFont();
  ASSERT_TRUE(Midi_InitFluidsynth());
  WriteLevelData("[E1M1]\nSong=SONG\n[E1M2]\nSong=E1M1.MID\n[E1M3]\nTitle=none\n[E1M4]\nSong=MISSING\n");
  struct case_t {
    const char* section;
    int32_t episode;
    bool plays;
  };
  const case_t cases[] = {
      {"E1M1", 1, true},   {"e1m1", 1, true},    {"E1M2", 1, true},  // "E1M1.MID" + ".MID"
      {"E1M3", 1, false},  {"E1M4", 1, false},   {"E9M9", 1, false},
      {"E1M1", 0, false},  // a map opened by file name
  };
  // The order of the rows matters: E1M3 follows a row that plays, so it also shows that asking for
  // a section without a song ends the one before.
  for (const case_t& c : cases) {
    m_level.m_episode = c.episode;
    Midi_PlaySong(c.section);
    EXPECT_EQ(Midi_IsPlaying(), c.plays) << c.section << " episode " << c.episode;
  }
}

TEST_F(MidiTest, OneNoteRendersRealSamplesAndReplayingRestartsIt) {
  LinkSoundFont();
  ASSERT_TRUE(Midi_InitFluidsynth());
  WriteLevelData("[E1M1]\nSong=SONG\n");
  Midi_PlaySong("E1M1");
  ASSERT_TRUE(Midi_IsPlaying());
  EXPECT_TRUE(RendersSound());
  // The note lasts half a second and the song rests five more: two seconds on it is quiet...
  for (int i = 0; i < 3; ++i) {
    RendersSound();
  }
  // Four calls have rendered a little over two seconds by now, so this fifth one reads from the
  // rest after the note.
  EXPECT_FALSE(RendersSound());
  // ...and playing the section again starts the song from its beginning.
  Midi_PlaySong("E1M1");
  EXPECT_TRUE(RendersSound());
  Midi_StopSong();
  EXPECT_FALSE(Midi_IsPlaying());
}

TEST_F(MidiTest, PlaymusicNeedsExactlyOneName) {
  Cmd_Execute("playmusic");
  Cmd_Execute("playmusic a b");
  int usage = 0;
  for (const auto& line : qenGameTest::Printed()) {
    usage += line.text == "playmusic <name>\n" ? 1 : 0;
  }
  EXPECT_EQ(usage, 2);
}

}  // namespace
