// The title screen, the level change and the add-on change against the recorders of the
// state hooks.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameState/ChangeGame.h"
#include "game/gameState/ChangeLevel.h"
#include "game/gameState/ClassicScreen.h"
#include "game/gameState/TitleScreen.h"
#include "game/level/LevelInfo.h"
#include "tests/game/gameState/StateTestSupport.h"

namespace {

using qenGameTest::LoopCalls;
using calls_t = std::vector<std::string>;

class FrontEndStatesTest : public qenGameTest::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    qenSkarnClassicScreen::ResetWarningsForTests();
    m_savedLevel = qenSkarnGame::g_pLevelInfo;
    m_level.m_mapFile = "e1m1";
    m_level.m_title = "The Sample";
    m_level.m_bValid = true;
    qenSkarnGame::g_pLevelInfo = &m_level;
    m_savedGamePath = qenSkarnGame::g_gamePath;
  }
  void TearDown() override {
    qenSkarnGame::g_pLevelInfo = m_savedLevel;
    qenSkarnGame::g_gamePath = m_savedGamePath;
    qenSkarnClassicScreen::ResetWarningsForTests();
    StateTest::TearDown();
  }

  qenSkarnLevelInfo m_level;

 private:
  qenSkarnLevelInfo* m_savedLevel = nullptr;
  qenStr m_savedGamePath;
};

TEST_F(FrontEndStatesTest, TheTitleScreenOpensTheMainMenuUnlessAPageIsOpenAndHandsTheInputBackWhenLeft) {
  struct {
    bool menuOpen;
    calls_t start;
  } cases[] = {
      {false, {"sendReturnToTitle", "setMouseCapture 0", "runMenuCommand menu_activate", "menuTick", "clearMenuSwallow"}},
      {true, {"sendReturnToTitle", "setMouseCapture 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menuOpen);
    LoopCalls().clear();
    m_menuOpen = c.menuOpen;
    qenTitleScreen title;
    title.Start();
    EXPECT_EQ(LoopCalls(), c.start);
  }
  LoopCalls().clear();
  qenTitleScreen title;
  title.Tick(0);
  title.Stop();
  EXPECT_EQ(LoopCalls(), (calls_t{"readNetworkFrame", "setMouseCapture 1", "recenterMouse", "setMenuCursor 0"}));
}

TEST_F(FrontEndStatesTest, TheTitleShowsTheScoreboardInNetworkGamesOrWithTwoPlayersAndNamesAMissingPictureOnce) {
  struct {
    bool network;
    uint32_t inUse;
    bool scoreboard;
  } cases[] = {{false, 0b1, false}, {true, 0b1, true}, {false, 0b101, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inUse);
    LoopCalls().clear();
    qenGameTest::Printed().clear();
    m_network = c.network;
    m_inUse = c.inUse;
    qenTitleScreen title;
    title.Draw();
    title.Draw();
    EXPECT_EQ(LoopCalls(), (c.scoreboard ? calls_t{"drawScoreboard 1", "drawScoreboard 1"} : calls_t{}));
  }
  // No tile 2046 in this set: the picture is left out with one warning, frame after frame.
  int warnings = 0;
  qenSkarnClassicScreen::ResetWarningsForTests();
  qenGameTest::Printed().clear();
  qenTitleScreen title;
  title.Draw();
  title.Draw();
  for (const auto& line : qenGameTest::Printed()) {
    warnings += line.text.find("tile 2046 is missing") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);
}

TEST_F(FrontEndStatesTest, TheLevelChangeLoadsTheMapOnTheFourthTickOnly) {
  struct {
    const char* name;
    bool loadPending;
    bool loads;
    int32_t killsAfter;
    int32_t pendingAfter;
    calls_t calls;
  } cases[] = {
      {"a fresh level", false, true, 0, GAMESTATE_PLAYLOOP, {"loadMap e1m1"}},
      {"a save being loaded keeps its kills", true, true, 7, GAMESTATE_PLAYLOOP, {"loadMap e1m1"}},
      {"a map that does not load", false, false, 0, GAMESTATE_TITLESCREEN,
       {"loadMap e1m1", "shutdownNetwork", "showMenuError Content load failure / Unable to load map e1m1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_loadPending = c.loadPending;
    m_mapLoads = c.loads;
    m_level.m_dwKills = 7;
    m_level.m_dwTotalKills = 7;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    LoopCalls().clear();
    qenSkarnChangeLevel state;
    state.m_nTicks = 99;
    state.Start();
    EXPECT_EQ(LoopCalls(), (calls_t{"setMouseCapture 0", "setMenuCursor 1"}));
    EXPECT_EQ(state.m_nTicks, 0);
    LoopCalls().clear();
    for (int tick = 1; tick <= 3; tick++) {
      state.Tick(0);
    }
    EXPECT_EQ(LoopCalls(), calls_t{});
    EXPECT_EQ(m_level.m_dwKills, 7);
    // The change waits to be applied while the state keeps ticking: no second load.
    for (int tick = 4; tick <= 12; tick++) {
      state.Tick(0);
    }
    EXPECT_EQ(LoopCalls(), c.calls);
    EXPECT_EQ(m_level.m_dwKills, c.killsAfter);
    EXPECT_EQ(m_level.m_dwTotalKills, c.killsAfter);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, c.pendingAfter);
    EXPECT_EQ(qenSkarnGame::g_pLevelInfo, &m_level) << "the level info stays";
  }
  LoopCalls().clear();
  qenSkarnChangeLevel state;
  state.Stop();
  EXPECT_EQ(LoopCalls(), (calls_t{"stopAllSounds", "setMouseCapture 1", "recenterMouse", "setMenuCursor 0"}));
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
}

TEST_F(FrontEndStatesTest, TheAddonChangeReloadsOnTheNinthTickAndAsksForTheTitleOnTheTenth) {
  struct {
    const char* name;
    bool found;
    int32_t pendingBefore;  // set by something else before the tenth tick
    int32_t pendingAfter;
    calls_t reload;
  } cases[] = {
      {"an add-on that exists (or the current one again)", true, GAMESTATE_NONE, GAMESTATE_TITLESCREEN,
       {"reloadGame"}},
      {"a missing folder", false, GAMESTATE_NONE, GAMESTATE_TITLESCREEN,
       {"reloadGame", "shutdownNetwork", "showMenuError Content mismatch / Addon addons\\gone\\ not found"}},
      {"another state already asked for", true, GAMESTATE_CHANGELEVEL, GAMESTATE_CHANGELEVEL, {"reloadGame"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenSkarnGame::g_gamePath = "addons\\gone\\";
    m_addonFound = c.found;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnChangeGame state;
    state.m_bDone = true;
    state.m_nTicks = 5;
    LoopCalls().clear();
    state.Start();
    EXPECT_EQ(LoopCalls(), (calls_t{"setMouseCapture 0", "setMenuCursor 1"}));
    EXPECT_FALSE(state.m_bDone);
    LoopCalls().clear();
    for (int tick = 1; tick <= 8; tick++) {
      state.Tick(0);
    }
    EXPECT_EQ(LoopCalls(), calls_t{});
    state.Tick(0);
    EXPECT_EQ(LoopCalls(), c.reload);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE) << "nothing asked for on the ninth tick";
    qenSkarnGame::g_pendingGameState = c.pendingBefore;
    state.Tick(0);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, c.pendingAfter);
    EXPECT_EQ(std::count(LoopCalls().begin(), LoopCalls().end(), "reloadGame"), 1);
  }
  LoopCalls().clear();
  qenSkarnChangeGame state;
  state.Stop();
  EXPECT_EQ(LoopCalls(), (calls_t{"setMouseCapture 1", "recenterMouse", "setMenuCursor 0"}));
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
}

}  // namespace
