// A movie with sound plays to its end on the decoding task, the audio thread and this
// (presenting) thread; another is skipped half-way.
#include "tests/movie/MovieTestSupport.h"

using qenFixture::movieSpec_t;
using qenTest::MovieTest;
using qenTest::ScriptedInput;

TEST_F(MovieTest, MoviesWithSoundPlayToTheirEndOrTheirSkip) {
  movieSpec_t spec;
  spec.frames = 6;
  spec.audioFrames = 13230;  // 0.6 s
  WriteMovie("movie/full.ogv", spec);
  spec.frames = 40;
  spec.audioFrames = 88200;  // 4 s
  WriteMovie("movie/skipped.ogv", spec);
  StartAudioSystem();

  std::vector<int32_t> shown;
  MoviePlayerTheora().SetUploadObserver(
      [](qenMoviePlayerTheora& player, void* user) {
        static_cast<std::vector<int32_t>*>(user)->push_back(player.GetState().m_videoTimeMs.load());
      },
      &shown);
  Play("movie/full.ogv");
  EXPECT_EQ(Warnings(), "");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 600);

  shown.clear();
  m_input.events = {{1000, ScriptedInput::Key(IE_KEY_DOWN, qenKey::ESCAPE)}};
  m_input.next = 0;
  Play("movie/skipped.ogv");
  EXPECT_EQ(Warnings(), "");
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.back(), 2000);
  EXPECT_EQ(MoviePlayerTheora().GetVoice(), nullptr);
  qen::cAudio->Shutdown();
  qen::cAudio = nullptr;
}
