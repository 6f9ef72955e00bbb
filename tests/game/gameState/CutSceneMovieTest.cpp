// The intro cut scene with the Theora player: the episode INI names a movie of the
// fixture writer, the play command runs at once (render commands are not recorded for
// another thread here), the movie plays to its last frame inside Start, and the next tick
// hands over to the level change; a movie that does not open goes the same way.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/rendering/RenderCommands.h"
#include "game/flow/Game.h"
#include "game/GameInstance.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameState/CutScene.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"
#include "tests/game/gameState/CutSceneTestSupport.h"
#include "tests/movie/MovieTestSupport.h"

namespace {

class CutSceneMovieTest : public qenTest::MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    m_globals = std::make_unique<qenGameTest::CutSceneGlobals>();
  }
  void TearDown() override {
    m_globals.reset();
    MovieTest::TearDown();
  }

  std::unique_ptr<qenGameTest::CutSceneGlobals> m_globals;
};

void CountUpload(qenMoviePlayerTheora&, void* user) { ++*static_cast<int*>(user); }

TEST_F(CutSceneMovieTest, TheIntroPlaysTheMovieItsININamesThenAsksForTheLevel) {
  struct {
    const char* name;
    bool written;
    bool played;
  } cases[] = {{"a movie of the fixture writer", true, true}, {"a movie that is not there", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_globals->UseINI(m_dir.Path(), "[Episode1]\nCutSceneA=movies/intro.avi\n");
    qenFixture::movieSpec_t spec;
    spec.audio = false;
    if (c.written) {
      WriteMovie("movies/intro.ogv", spec);
    } else {
      std::filesystem::remove(m_dir.Path() / "movies/intro.ogv");
    }
    int uploads = 0;
    MoviePlayerTheora().SetUploadObserver(CountUpload, &uploads);
    qenTest::AudioPrinted().clear();
    m_input.baseMs = Timer_Milliseconds();
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnGameStateIntroMovie state;
    state.Start();
    EXPECT_EQ(uploads > 0, c.played);
    EXPECT_EQ(Warnings().empty(), c.played) << Warnings();
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE);
    state.Tick(0);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_CHANGELEVEL);
    state.Stop();
  }
}

}  // namespace
