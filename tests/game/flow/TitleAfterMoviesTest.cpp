// The title menu after the logo movies, through the program's own start: a child process
// (this test program again, on a "TitleAfterMoviesChild" test) starts the engine on the
// generated sample set with the five logo movies playing, and presses keys into the
// platform's input queue at moments over them: from the movie player's picture observer
// while a picture of a movie shows, then while the start ends (before the main loop's
// first pass) and while the title's first frame is drawn (before the second pass), as a
// player hurrying through the movies presses on. Then the title menu must be open on its
// first page and stay open, and Escape pressed once the title has shown (longer than the
// half second a movie takes no skip key) must close it, and open it again, as a player's
// Escape does. Each check prints "ok <name>" or "FAIL <name>:
// <what happened>"; the two children, each a different run of presses, run side by side.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/root/Engine.h"
#include "engine/movie/theora/MoviePlayerTheora.h"
#include "engine/platform/Input.h"
#include "engine/platform/Timer.h"
#include "game/GameInstance.h"
#include "game/core/MenuState.h"
#include "game/core/PlayState.h"
#include "game/menu/MenuPages.h"
#include "tests/game/SampleProgramChild.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace qenTest::childReport;
using program_t = qenTest::sampleProgramChild_t;
using keys_t = std::vector<std::pair<int32_t, int32_t>>;  // (event type, key) in order

// Keys pushed at the first picture of movie `movie` (0 to 4) at or after `ms` of its time;
// when the movie ended before (a press skipped it), at the next movie's first picture, or
// once the movies are over.
struct moment_t {
  int movie;
  int ms;
  keys_t keys;
};

// A player's run over the movies and the title's first frames.
struct run_t {
  std::vector<moment_t> overMovies;
  keys_t whileStartEnds;   // pushed once the movies are over, before the first pass
  keys_t withFirstFrame;   // pushed after the first pass, before the second
  keys_t afterTitleShows;  // pushed once the title has shown (the releases of held keys)
};

// The picture observer's count of movies and the moments still to come.
struct watch_t {
  const run_t* run = nullptr;
  int movie = -1;
  int lastMs = -1;
  size_t next = 0;
};

void Push(const keys_t& keys) {
  for (const auto& [type, key] : keys) {
    program_t::KeyEvent(type, key);
  }
}

// On the playing thread, after each picture's upload: a movie's time starts again with the
// next movie.
void OnPicture(qenMoviePlayerTheora& player, void* user) {
  watch_t& watch = *static_cast<watch_t*>(user);
  const int ms = player.GetState().m_videoTimeMs.load();
  if (watch.movie < 0 || ms <= watch.lastMs) {
    watch.movie++;
  }
  watch.lastMs = ms;
  const std::vector<moment_t>& moments = watch.run->overMovies;
  while (watch.next < moments.size() && (moments[watch.next].movie < watch.movie ||
                                         (moments[watch.next].movie == watch.movie && ms >= moments[watch.next].ms))) {
    Push(moments[watch.next].keys);
    watch.next++;
  }
}

bool TitleMenuShows() {
  return qenSkarnGame::g_currentGameState == GAMESTATE_TITLESCREEN && g_pCurrentMenu == &g_cTitleMainMenu;
}

// Passes until `done`, at most `passes`; whether it came.
template <class F>
bool PassesUntil(F done, int passes) {
  for (int i = 0; i < passes && !done(); i++) {
    qen::EngineLocal().RunPass();
  }
  return done();
}

void PlayRun(const run_t& run) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  watch_t watch;
  watch.run = &run;
  MoviePlayerTheora().SetUploadObserver(OnPicture, &watch);
  program_t program;
  const bool started = program.Start({"-window", "-width", "320", "-height", "240"}, true);
  MoviePlayerTheora().SetUploadObserver(nullptr, nullptr);
  if (!started) {
    Check("start", false, "the main loop did not begin");
    std::_Exit(1);
  }
  Check("the five movies played", watch.movie == QEN_NUM_LOGO_MOVIES - 1, Text("%g seen", watch.movie + 1));

  qenEngineLocal& engine = qen::EngineLocal();
  for (; watch.next < run.overMovies.size(); watch.next++) {
    Push(run.overMovies[watch.next].keys);
  }
  Push(run.whileStartEnds);
  engine.RunPass();
  Push(run.withFirstFrame);
  engine.RunPass();
  Check("the title menu opens", PassesUntil(TitleMenuShows, 600), "no title menu on its first page");
  const int64_t shownUs = Timer_Microseconds();
  int closedAt = -1;
  for (int pass = 0; pass < 30 && closedAt < 0; pass++) {
    if (pass == 5) {
      Push(run.afterTitleShows);
    }
    engine.RunPass();
    closedAt = TitleMenuShows() ? -1 : pass;
  }
  Check("the title menu stays open", closedAt < 0, Text("gone after %g more passes", closedAt + 1));

  // A player's own Escape, once the title has shown longer than a player takes to see it
  // (the movies' skip delay), closes the menu and opens it again.
  const int64_t heldUs = static_cast<int64_t>(qenMoviePlayer::SKIP_DELAY_SECONDS * 1e6f);
  while (Timer_Microseconds() < shownUs + 2 * heldUs) {
    engine.RunPass();
  }
  program_t::PressKey(qenKey::ESCAPE);
  Check("Escape closes it", PassesUntil([] { return !Menu_IsOpen(); }, 60), "the menu stayed open");
  program_t::PressKey(qenKey::ESCAPE);
  Check("Escape opens it again", PassesUntil(TitleMenuShows, 60), "no title menu");
  Done();
  // The parent reads what was printed; the engine is not taken down here.
  std::_Exit(0);
}

constexpr int32_t DOWN = IE_KEY_DOWN;
constexpr int32_t REPEAT = IE_KEY_REPEAT;
constexpr int32_t UP = IE_KEY_UP;
constexpr int32_t ESC = qenKey::ESCAPE;
const keys_t TAP = {{DOWN, ESC}, {UP, ESC}};

// Escape pressed once a movie may be skipped (past its first half second: the press skips
// it, its release comes with the next), tapped within a movie's first half second (which
// the movie ignores) and tapped with the press and its release read together; then tapped
// on while the start ends and while the first frame is drawn.
TEST(TitleAfterMoviesChild, Hurried) {
  run_t run;
  run.overMovies = {{0, 0, TAP},
                    {1, 750, {{DOWN, ESC}}}, {1, 875, {{UP, ESC}}},
                    {2, 750, TAP},
                    {3, 750, {{DOWN, ESC}}}, {3, 875, {{UP, ESC}}},
                    {4, 750, {{DOWN, ESC}}}, {4, 875, {{UP, ESC}}}};
  run.whileStartEnds = {{DOWN, ESC}, {UP, ESC}, {DOWN, ESC}, {UP, ESC}};
  run.withFirstFrame = TAP;
  PlayRun(run);
}

// Enter and Space, which skip movies too, tapped in each movie's first half second; Escape
// held from the last movie on, its repeats running on over the start's end and the first
// frame and its release once the title shows; Space and Enter (Enter selects the menu's
// row) tapped after the movies.
TEST(TitleAfterMoviesChild, EarlyAndHeld) {
  run_t run;
  for (int movie = 0; movie < QEN_NUM_LOGO_MOVIES - 1; movie++) {
    const int32_t key = movie % 2 == 0 ? qenKey::ENTER : qenKey::SPACE;
    run.overMovies.push_back({movie, 125, {{DOWN, key}, {UP, key}}});
  }
  run.overMovies.push_back({4, 750, {{DOWN, ESC}}});
  run.overMovies.push_back({4, 875, {{REPEAT, ESC}}});
  run.whileStartEnds = {{REPEAT, ESC}, {REPEAT, ESC}, {DOWN, qenKey::SPACE}, {UP, qenKey::SPACE}};
  run.withFirstFrame = {{REPEAT, ESC}, {DOWN, qenKey::ENTER}, {UP, qenKey::ENTER}, {REPEAT, ESC}};
  run.afterTitleShows = {{UP, ESC}};
  PlayRun(run);
}

TEST(TitleAfterMoviesTest, EscapesOverTheMoviesNeverCloseTheTitleMenu) {
  const std::vector<std::string> runs = {"Hurried", "EarlyAndHeld"};
  std::vector<qenTest::childProcess_t> children;
  for (const std::string& run : runs) {
    children.push_back(qenTest::SpawnChild({"/proc/self/exe", "--gtest_filter=TitleAfterMoviesChild." + run}));
    ASSERT_GT(children.back().pid, 0) << run;
  }
  std::vector<qenTest::childProcess_t*> all;
  for (qenTest::childProcess_t& child : children) {
    all.push_back(&child);
  }
  qenTest::ReadChildren(all, [] { return false; });
  for (size_t i = 0; i < runs.size(); i++) {
    SCOPED_TRACE(runs[i]);
    const int status = qenTest::FinishChild(children[i]);
    const std::string& out = children[i].text;
    ASSERT_NE(out.find("\ndone "), std::string::npos) << "the run did not finish (status " << status << "):\n" << out;
    EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
    for (const char* name : {"the five movies played", "the title menu opens", "the title menu stays open",
                             "Escape closes it", "Escape opens it again"}) {
      EXPECT_NE(out.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << out;
    }
    EXPECT_EQ(status, 0) << out;
  }
}

}  // namespace
