// The sounds the game plays by fixed id (the intermission's tally, lava, falling, hard
// landings, idle quips, locked doors, teleports, chat and the flag events) resolve in the
// generated sound archive through the sound manager's own lookup, each with an audible
// sample.

#include <gtest/gtest.h>

#include <vector>

#include "engine/audio/openAL/AudioOAL.h"
#include "game/gameState/Intermission.h"
#include "game/level/LevelInfo.h"
#include "game/resources/RFF.h"
#include "game/world/SFX.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SampleSounds.h"
#include "tests/game/GameTestSupport.h"

namespace {

// The fixture gives each test a freshly copied sound archive and a started audio system, and takes
// both down afterwards. One test walks a table of id ranges, asks the sound manager for each id
// and inspects the decoded wave behind it. The other ticks an intermission state by hand and
// counts requests and playing sources. Both go through the same global archive, sound manager and
// audio pointer, so setup and teardown order matters.
class SampleFixedSoundsTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    qenFixture::CopySampleData(m_base.Path());
    g_cRFF.OnShutdown();
    // The copy above has to come first, as the archive is opened from those files. A failure here
    // leaves SetUp at once, before audio is started.
    ASSERT_NE(g_cRFF.AddFile("SOUNDS.RFF"), nullptr);
    StartAudioSystemWithoutThread();
    SFX_RegisterLoaders();
    SFXLocal().ResetForTests();
  }
  void TearDown() override {
    SFXLocal().ReleaseAllChannels();
    SFXLocal().ResetForTests();
    // TearDown also runs after a fatal failure in SetUp, when the audio system may never have been
    // started.
    if (qen::cAudio != nullptr) {
      qen::cAudio->Shutdown();
      qen::cAudio = nullptr;
    }
    g_cRFF.OnShutdown();
    GameTest::TearDown();
  }
};

TEST_F(SampleFixedSoundsTest, EveryFixedSoundIdOfTheGameResolvesToAnAudibleSample) {
  struct row_t {
    const char* what;
    // Both ends are inclusive: 3100 to 3110 is eleven ids, and a single sound repeats its id.
    int32_t first, last;
  };
  const row_t rows[] = {
      {"teleport", 201, 201},
      {"intermission tally", qenSkarnIntermission::SOUND, qenSkarnIntermission::SOUND},
      {"lava", 352, 352},
      {"hard landing", 701, 701},
      {"falling scream", 719, 719},
      {"dropped flag picked up", 775, 775},
      {"chat", 778, 778},
      {"locked", 3062, 3062},
      {"needs a key", 3063, 3063},
      {"idle quips", 3100, 3110},
      {"flag captured, returned, dropped, stolen", 8000, 8007},
  };
  int ids = 0;
  for (const row_t& row : rows) {
    for (int32_t id = row.first; id <= row.last; id++) {
      SCOPED_TRACE(testing::Message() << row.what << " " << id);
      ids++;
      sfx_t* sfx = SFXLocal().GetSFX(id);
      ASSERT_NE(sfx, nullptr);
      EXPECT_TRUE(sfx->IsUsable());
      EXPECT_FALSE(sfx->Loops());
      EXPECT_GT(sfx->relVolume, 0);
      // The cast gives null both for missing data and for another kind of audio data, so the next
      // check catches either.
      const auto* wave = dynamic_cast<const qenAudioDataWaveSkarnRaw*>(sfx->pAudioData);
      ASSERT_NE(wave, nullptr);
      EXPECT_EQ(wave->m_sampleRate, 22050u);
      int loud = 0;
      for (uint8_t sample : wave->m_samples) {
        // Counts samples more than 32 away from 128, the midpoint of unsigned 8-bit sound: 95 and
        // 161 count, 96 and 160 do not.
        loud += sample < 96 || sample > 160 ? 1 : 0;
      }
      EXPECT_GT(loud, 100);
    }
  }
  // Nine single ids, eleven quips and eight flag sounds; a changed row must change this total.
  EXPECT_EQ(ids, 28);
}

// The intermission's own tick finds its sound in the generated set: a voice plays it.
TEST_F(SampleFixedSoundsTest, TheIntermissionTallyPlaysFromTheGeneratedSet) {
  const auto playing = [] {
    int32_t n = 0;
    for (int32_t i = 0; i < qen::cAudio->GetNumSources(); i++) {
      n += qen::cAudio->IsSourcePlaying(i) ? 1 : 0;
    }
    return n;
  };
  // Starting from silence ties the one voice counted below to the tally.
  ASSERT_EQ(playing(), 0);
  qenSkarnLevelInfo level;
  level.m_bValid = true;
  qenSkarnLevelInfo* saved = qenSkarnGame::g_pLevelInfo;
  // The global points at a local of this test, so it must be put back before the function returns;
  // the checks in between are non-fatal and cannot skip that.
  qenSkarnGame::g_pLevelInfo = &level;
  qenSkarnIntermission state;
  state.Start();
  for (int tick = 0; tick < qenSkarnIntermission::SOUND_TICK; tick++) {
    state.Tick(0);
  }
  EXPECT_EQ(SFXLocal().Requests(qenSkarnIntermission::SOUND), 1);
  EXPECT_EQ(playing(), 1);
  state.Stop();
  qenSkarnGame::g_pLevelInfo = saved;
}

}  // namespace
