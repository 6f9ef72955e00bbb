// The intro and outro cut scenes with a recording movie player: which movie each plays for
// fixture INIs (or none, and the next state at once), the path it is given, the held
// actions dropped, and the hand-over once the movie is over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/RenderCommands.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/GameInstance.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameState/Credits.h"
#include "game/gameState/CutScene.h"
#include "game/gameState/Intermission.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"
#include "tests/game/gameState/CutSceneTestSupport.h"
#include "tests/game/gameState/StateTestSupport.h"

namespace {

using qenGameTest::LoopCalls;
using calls_t = std::vector<std::string>;

// Runs the intro and outro states through Start, Tick and Stop against episode INIs that the tests
// write, and reads the outcome from two shared places: the call record behind LoopCalls() and
// g_pendingGameState. The fixture lays CutSceneGlobals over StateTest, so the INI, level info,
// game path and cvars are swapped in before a test and put back after it. A test sets these before
// Start, because Start already chooses between playing a movie and asking for the next state. The
// registry test needs none of this and uses no fixture.
class CutSceneTest : public qenGameTest::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    m_globals = std::make_unique<qenGameTest::CutSceneGlobals>();
  }
  void TearDown() override {
    // Released here and not left to the fixture's destructor: its destructor puts the saved
    // pointers back, so g_pLevelInfo and g_pINI stop pointing into this object before the base
    // fixture is taken down, the reverse of SetUp.
    m_globals.reset();
    StateTest::TearDown();
  }
  void UseINI(const std::string& text, bool loaded = true) { m_globals->UseINI(m_base.Path(), text, loaded); }

  std::unique_ptr<qenGameTest::CutSceneGlobals> m_globals;
};

TEST(BetweenLevelStatesTest, TheIntermissionCreditsAndCutScenesAreRegisteredUnderTheirIds) {
  struct {
    int32_t id;
    qenRuntimeClass* cls;
    const char* name;
  } cases[] = {{GAMESTATE_INTERMISSION, &qenSkarnIntermission::s_runtimeClass, "qenSkarnIntermission"},
               {GAMESTATE_CREDITS, &qenSkarnCredits::s_runtimeClass, "qenSkarnCredits"},
               {GAMESTATE_INTROMOVIE, &qenSkarnGameStateIntroMovie::s_runtimeClass, "qenSkarnGameStateIntroMovie"},
               {GAMESTATE_OUTROMOVIE, &qenSkarnGameStateOutroMovie::s_runtimeClass, "qenSkarnGameStateOutroMovie"}};
  // The state id is the index into g_gameStateObjects, so a class registered under another id
  // fails on the first check.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g_gameStateObjects[c.id], c.cls);
    EXPECT_STREQ(c.cls->GetName(), c.name);
    EXPECT_STREQ(c.cls->GetParent()->GetName(), "qenGameState");
  }
}

TEST_F(CutSceneTest, TheIntroPlaysItsMovieOnlyBeforeTheMapItNamesAndTheOutroAfterAnyMap) {
  struct {
    const char* name;
    bool intro;
    const char* ini;
    int32_t episode, map;
    bool cinematics;
    bool loaded;
    const char* movie;  // null: none, the next state at once
  } cases[] = {
      {"intro before map 1 by default", true, "[Episode1]\nCutSceneA=movies/intro.avi\n", 1, 1, true, true,
       "movies/intro.ogv"},
      {"no intro before map 2 by default", true, "[Episode1]\nCutSceneA=movies/intro.avi\n", 1, 2, true, true,
       nullptr},
      {"the intro's own map", true, "[Episode2]\nCutSceneA=cut.a.mov\nCutSceneALevel=3\n", 2, 3, true, true,
       "cut.a.ogv"},
      {"another map of that episode", true, "[Episode2]\nCutSceneA=cut.mov\nCutSceneALevel=3\n", 2, 1, true, true,
       nullptr},
      {"a name without extension", true, "[Episode1]\nCutSceneA=intro\n", 1, 1, true, true, "intro.ogv"},
      {"cinematics off", true, "[Episode1]\nCutSceneA=intro.ogv\n", 1, 1, false, true, nullptr},
      {"no episode", true, "[Episode1]\nCutSceneA=intro.ogv\n", 0, 1, true, true, nullptr},
      {"the INI not loaded", true, "[Episode1]\nCutSceneA=intro.ogv\n", 1, 1, true, false, nullptr},
      {"another episode's section", true, "[Episode2]\nCutSceneA=intro.ogv\n", 1, 1, true, true, nullptr},
      {"no intro key", true, "[Episode1]\nCutSceneB=end.ogv\n", 1, 1, true, true, nullptr},
      {"the outro after any map", false, "[Episode1]\nCutSceneA=intro.ogv\nCutSceneB=movies/end.mpg\n", 1, 7, true,
       true, "movies/end.ogv"},
      {"no outro key", false, "[Episode1]\nCutSceneA=intro.ogv\n", 1, 7, true, true, nullptr},
      {"outro with cinematics off", false, "[Episode1]\nCutSceneB=end.ogv\n", 1, 7, false, true, nullptr},
      // Names from an add-on's INI never leave the game's folders.
      {"a name climbing out", true, "[Episode1]\nCutSceneA=../../elsewhere/x.ogv\n", 1, 1, true, true, nullptr},
      {"an absolute name", true, "[Episode1]\nCutSceneA=/tmp/x.ogv\n", 1, 1, true, true, nullptr},
      {"a drive letter", true, "[Episode1]\nCutSceneA=C:\\x.ogv\n", 1, 1, true, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes episode.ini afresh and makes a new INI object current, so no key of the previous row
    // survives. With loaded false the file is there but the object stays empty, as in the row that
    // expects no movie.
    UseINI(c.ini, c.loaded);
    m_globals->level.m_episode = c.episode;
    m_globals->level.m_map = c.map;
    cvarShowCinematics.Set(c.cinematics ? "1" : "0");
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    LoopCalls().clear();
    // An action is held going in, so the check after Start shows that Start itself drops it, with
    // a movie or without.
    HoldAction();
    std::unique_ptr<qenSkarnCutScene> state;
    if (c.intro) {
      state = std::make_unique<qenSkarnGameStateIntroMovie>();
    } else {
      state = std::make_unique<qenSkarnGameStateOutroMovie>();
    }
    const int32_t next = c.intro ? GAMESTATE_CHANGELEVEL : GAMESTATE_CREDITS;
    state->Start();
    EXPECT_FALSE(ActionHeld());
    // The movie's last extension gives way to ogv: cut.a.mov becomes cut.a.ogv, and a bare intro
    // becomes intro.ogv. With a movie Start leaves the pending state alone; without one it asks
    // for the next state itself and plays nothing.
    if (c.movie != nullptr) {
      EXPECT_EQ(LoopCalls(), (calls_t{std::string("playMovie ") + c.movie}));
      EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE);
    } else {
      EXPECT_EQ(LoopCalls(), calls_t{});
      EXPECT_EQ(qenSkarnGame::g_pendingGameState, next);
    }
    // The movie ran inside Start (commands run at once here): the next tick hands over.
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    // The pending state was cleared just above, so the rows without a movie, whose Start had
    // already asked, must ask again from Tick.
    state->Tick(0);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, next);
    LoopCalls().clear();
    // Held a second time to show that Stop drops actions too, and that it does so without a
    // recorded loop call.
    HoldAction();
    state->Stop();
    EXPECT_EQ(LoopCalls(), calls_t{});
    EXPECT_FALSE(ActionHeld());
  }
}

TEST_F(CutSceneTest, TheMovieIsLookedUpInTheAddonFirst) {
  UseINI("[Episode1]\nCutSceneA=movies/intro.avi\n");
  m_globals->level.m_episode = 1;
  m_globals->level.m_map = 1;
  struct {
    bool inAddon;
    const char* movie;
  } cases[] = {{true, "playMovie addons/mine/movies/intro.ogv"}, {false, "playMovie movies/intro.ogv"}};
  // The add-on path has backslashes and a closing one, while the expected movie path has forward
  // slashes throughout. CutSceneGlobals restores the old path.
  qenSkarnGame::g_gamePath = "addons\\mine\\";
  // The order of the rows matters: the first writes the add-on's movie and the second removes it,
  // so the file's presence is the one difference. This test writes no file under the plain name,
  // yet that name is still handed to the player.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inAddon);
    if (c.inAddon) {
      m_base.Write("addons/mine/movies/intro.ogv", "x");
    } else {
      std::filesystem::remove(m_base.Path() / "addons/mine/movies/intro.ogv");
    }
    LoopCalls().clear();
    qenSkarnGameStateIntroMovie state;
    state.Start();
    EXPECT_EQ(LoopCalls(), (calls_t{c.movie}));
  }
}

TEST_F(CutSceneTest, WhileTheMovieIsQueuedTheStateWaitsAndAChangeAlreadyAskedForWins) {
  UseINI("[Episode1]\nCutSceneB=end.ogv\n");
  m_globals->level.m_episode = 1;
  qenSkarnGameStateOutroMovie state;
  state.Start();
  // Something else asked first: the state leaves it alone.
  qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
  // The movie was played in Start, so this tick would ask for the credits if the pending state
  // were still GAMESTATE_NONE.
  state.Tick(0);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
}

}  // namespace
