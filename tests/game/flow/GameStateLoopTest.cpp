/*
 * Drives the loop that switches between game states and checks the order of its steps, its
 * handling of errors and the requests that feed it. A test puts an id in m_pendingGameState,
 * directly or through a request call, and Change() carries out the switch. States and events write
 * their steps to one shared log, where entries starting with A come from the title screen state
 * and those with B from the play loop. The loop, the log, the printed lines and the session state
 * outlive a single statement, so tests clear or restore them between steps.
 */
#include <gtest/gtest.h>

#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/Stats.h"
#include "engine/math/Random.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "game/GameInstance.h"
#include "game/flow/Network.h"
#include "game/gameState/PlayLoop.h"
#include "game/gameState/TitleScreen.h"
#include "game/level/LevelInfo.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/flow/FlowTestSupport.h"

namespace {

using qenFlowTest::Log;
using Strings = std::vector<std::string>;

// Adds a mounted package system to the flow fixture. TearDown resets it before the base class
// cleans up, the reverse of the order in SetUp.
class GameStateLoopTest : public qenFlowTest::FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    // The packages mounted (none) and their key built, as at the game's start: a host's
    // level message carries the key.
    qen::cPakFile->Init();
    qen::cPakFile->WrapUp();
  }
  void TearDown() override {
    qen::ResetPakFile();
    FlowTest::TearDown();
  }
};

TEST(GameStateTableTest, TheBaseTitleAndPlayStatesAreRegisteredUnderTheirIds) {
  EXPECT_EQ(g_gameStateObjects[0], &qenGameState::s_runtimeClass);
  EXPECT_EQ(g_gameStateObjects[1], &qenTitleScreen::s_runtimeClass);
  EXPECT_EQ(g_gameStateObjects[2], &qenPlayLoop::s_runtimeClass);
  // Ids 6 and 7 have no state class, which ARequestForNoStateGoesToTheTitleScreenWithAWarning
  // relies on for its fallback cases.
  EXPECT_EQ(g_gameStateObjects[6], nullptr);
  EXPECT_EQ(g_gameStateObjects[7], nullptr);
  EXPECT_STREQ(qenTitleScreen::s_runtimeClass.GetParent()->GetName(), "qenGameState");
  EXPECT_STREQ(qenGameState::s_runtimeClass.GetParent()->GetName(), "qenObject");
  EXPECT_EQ(qenGameState::s_runtimeClass.GetId(), qenRuntimeClass::ReservedId("qenGameState"));
}

TEST_F(GameStateLoopTest, ASwitchRunsItsStepsInOrderAndReseedsFromThePlatformClock) {
  SwitchTo(GAMESTATE_TITLESCREEN);
  qenFlowTest::eventRecorder_t events({"OnGameStateStop", "OnStateChange"});
  // The clock reads 19759 ms. Divided by 16 that is 1234 with 15 left over, so the seed checked
  // below must be the whole quotient, with the remainder dropped.
  m_timer.m_ms = 16 * 1234 + 15;
  // The live mode is made after the old state stops and before the new one starts.
  qenSkarnGame::DestroyGameMode();
  // The probe adds its entry after a state's Stop, Init and Start, which is how the expected log
  // can tell that the mode is missing after A.Stop and present by B.Init.
  qenFlowTest::Behaviour().probe = [](const std::string&) {
    Log().push_back(qenSkarnGame::GameMode() != nullptr ? "mode" : "no mode");
  };
  Loop().m_pendingGameState = GAMESTATE_PLAYLOOP;
  EXPECT_TRUE(Loop().Change());
  // "ids 2/0" is the current and the pending id as Start sees them: the new id is already current
  // and the request already cleared.
  EXPECT_EQ(Log(), (Strings{"OnGameStateStop", "A.Stop", "no mode", "B.Init", "mode", "B.Start ids 2/0", "mode",
                            "OnStateChange"}));
  qenFlowTest::Behaviour().probe = nullptr;
  EXPECT_EQ(Loop().m_currentGameState, GAMESTATE_PLAYLOOP);
  EXPECT_EQ(Loop().m_pendingGameState, GAMESTATE_NONE);
  EXPECT_TRUE(qen::EngineLocal().m_bLimitNextTics);
  // The first number drawn after the switch must equal the first one drawn after seeding with 1234
  // by hand. A random draw between the reseed and this line would break the match.
  const int drawn = Math::Rand();
  Math::SetRandomSeed(1234);
  EXPECT_EQ(drawn, Math::Rand());

  // Nothing pending: no switch, nothing run.
  Log().clear();
  EXPECT_FALSE(Loop().Change());
  EXPECT_TRUE(Log().empty());
}

TEST_F(GameStateLoopTest, TheLaterRequestOfATicWinsAndTheCurrentIdStillSwitchesFully) {
  SwitchTo(GAMESTATE_TITLESCREEN);
  // Both requests write the same pending id, so the second replaces the first. It names the state
  // that is already current, and the log still has to show a complete Stop, Init and Start.
  qenSkarnGame::RequestGameState(GAMESTATE_PLAYLOOP);
  qenSkarnGame::RequestGameState(GAMESTATE_TITLESCREEN);
  qenSkarnGame::DestroyGameMode();
  EXPECT_TRUE(Loop().Change());
  EXPECT_EQ(Log(), (Strings{"A.Stop", "A.Init", "A.Start ids 1/0"}));
  EXPECT_NE(qenSkarnGame::GameMode(), nullptr);

  // A request made by Start takes effect at the next tic.
  Log().clear();
  // The pending id is cleared before Start runs. Clearing it afterwards would wipe out the request
  // that Start makes here.
  qenFlowTest::Behaviour().requestInStart = GAMESTATE_PLAYLOOP;
  Loop().m_pendingGameState = GAMESTATE_TITLESCREEN;
  EXPECT_TRUE(Loop().Change());
  EXPECT_EQ(Loop().m_currentGameState, GAMESTATE_TITLESCREEN);
  EXPECT_EQ(Loop().m_pendingGameState, GAMESTATE_PLAYLOOP);
}

TEST_F(GameStateLoopTest, AStateThatThrowsGoesBackToTheTitleScreen) {
  // Tick: one warning, no further tick, the next Change enters the title.
  SwitchTo(GAMESTATE_PLAYLOOP);
  qenFlowTest::Behaviour().throwInTick = true;
  // TickState catches the exception itself and turns it into a request for the title screen; the
  // switch waits for the next Change.
  Loop().TickState();
  EXPECT_EQ(Loop().m_pendingGameState, GAMESTATE_TITLESCREEN);
  ASSERT_EQ(qenGameTest::Printed().size(), 1u);
  EXPECT_EQ(qenGameTest::Printed()[0].text, "Aborted with game State Exception:\ntick failed\n");
  qenFlowTest::Behaviour().throwInTick = false;
  EXPECT_TRUE(Loop().Change());
  EXPECT_EQ(Loop().m_currentGameState, GAMESTATE_TITLESCREEN);

  // Start, and a subscriber of "OnStateChange": silent, the failing state stays current.
  qenGameTest::Printed().clear();
  qenFlowTest::Behaviour().throwInStart = true;
  Loop().m_pendingGameState = GAMESTATE_PLAYLOOP;
  EXPECT_TRUE(Loop().Change());
  EXPECT_EQ(Loop().m_currentGameState, GAMESTATE_PLAYLOOP);
  EXPECT_EQ(Loop().m_pendingGameState, GAMESTATE_TITLESCREEN);
  EXPECT_TRUE(qenGameTest::Printed().empty());

  qenFlowTest::Behaviour().throwInStart = false;
  struct thrower_t {
    void Fire() { throw qenException("subscriber failed"); }
  } thrower;
  // "OnStateChange" fires after the new state's Start, so this exception arrives when the switch
  // is nearly complete. It must lead to the title screen just as one from Start does.
  AddDelegate(GameEvents(), qenMakeDelegate(&thrower, &thrower_t::Fire, "OnStateChange"));
  Loop().m_pendingGameState = GAMESTATE_PLAYLOOP;
  EXPECT_TRUE(Loop().Change());
  // The delegate refers to a local object, so it has to go before the test returns.
  RemoveDelegate(GameEvents(), "OnStateChange", &thrower);
  EXPECT_EQ(Loop().m_pendingGameState, GAMESTATE_TITLESCREEN);
}

// A broken map during a state's tick: the title screen, with the red line still counting.
TEST_F(GameStateLoopTest, ADeveloperErrorInAStateTickEndsInTheTitleScreenWithItsRedLine) {
  qenSkarnDeveloperMessages::Clear();
  SwitchTo(GAMESTATE_PLAYLOOP);
  qenFlowTest::Behaviour().errorInTick = true;
  // The first Tick meets the error and requests the title screen, the second carries out that
  // switch. The error is turned off in between so that it is raised once and leaves one red line.
  SkarnGameInstance().Tick(0);
  qenFlowTest::Behaviour().errorInTick = false;
  EXPECT_TRUE(qenGameTest::WasPrinted("Aborted with game State Exception:\nmap E1M1 is broken\n"));
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(Loop().m_currentGameState, GAMESTATE_TITLESCREEN);
  const auto lines = qenSkarnDeveloperMessages::Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_STREQ(lines[0].text, "map E1M1 is broken");
  EXPECT_EQ(lines[0].color, (qenColor_t{255, 0, 0, 255}));
  EXPECT_EQ(lines[0].ticks, qenSkarnDeveloperMessages::ERROR_TICS - 1);  // the failed tic counted it down
  qenSkarnDeveloperMessages::Clear();
}

TEST_F(GameStateLoopTest, ARequestForNoStateGoesToTheTitleScreenWithAWarning) {
  for (const int32_t id : {-1, 6, 7, 4, 12, 1000}) {
    SCOPED_TRACE(id);
    SwitchTo(GAMESTATE_PLAYLOOP);
    // Only the ids without a state: the states still to come register theirs.
    if (id >= 0 && id < QEN_NUM_GAME_STATES && g_gameStateObjects[id] != nullptr) {
      continue;
    }
    Loop().m_pendingGameState = id;
    qenSkarnGame::DestroyGameMode();
    EXPECT_TRUE(Loop().Change());
    EXPECT_EQ(Loop().m_currentGameState, GAMESTATE_TITLESCREEN);
    EXPECT_EQ(Log(), (Strings{"B.Stop", "A.Init", "A.Start ids 1/0"}));
    EXPECT_NE(qenSkarnGame::GameMode(), nullptr);
    ASSERT_FALSE(qenGameTest::Printed().empty());
    EXPECT_EQ(qenGameTest::Printed()[0].text,
              "qenSkarnGameStateLoop::CreatePending: no game state " + std::to_string(id) + "\n");
  }
}

// Change() sets the counter before it switches. The first call therefore still shows the title
// screen, and the second, with nothing pending, shows the play loop.
TEST_F(GameStateLoopTest, TheCounterShowsTheStateBeforeTheTicsSwitch) {
  SwitchTo(GAMESTATE_TITLESCREEN);
  Loop().m_pendingGameState = GAMESTATE_PLAYLOOP;
  Loop().Change();
  EXPECT_EQ(qenSkarnGame::CurrentGameStateStat().Get(), GAMESTATE_TITLESCREEN);
  Loop().Change();
  EXPECT_EQ(qenSkarnGame::CurrentGameStateStat().Get(), GAMESTATE_PLAYLOOP);
}

TEST_F(GameStateLoopTest, TheFourStateTestsReadBothIds) {
  struct row_t {
    int32_t current, pending;
    bool settled, busy, commands, inLevel;
  };
  // Settled needs current id 1 or 2 with nothing pending. With 2/3 the loop is busy and refuses
  // commands yet still counts as in a level, because that test follows the current id. Id 4 is
  // neither settled nor busy, while 3 and 8 are busy even with nothing pending.
  const row_t rows[] = {
      {1, 0, true, false, true, false},  {2, 0, true, false, true, true},   {4, 0, false, false, true, false},
      {3, 0, false, true, false, false}, {2, 3, false, true, false, true},  {0, 1, false, true, false, false},
      {8, 0, false, true, false, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.current) + "/" + std::to_string(row.pending));
    Loop().m_currentGameState = row.current;
    Loop().m_pendingGameState = row.pending;
    EXPECT_EQ(Loop().IsSettledInTitleOrPlay(), row.settled);
    EXPECT_EQ(Loop().IsBusy(), row.busy);
    EXPECT_EQ(Loop().AcceptsCommands(), row.commands);
    EXPECT_EQ(Loop().IsInLevel(), row.inLevel);
  }
  Loop().m_pendingGameState = 0;
}

TEST_F(GameStateLoopTest, ChangeLevelByNameLowerCasesAsciiOnlyAndResetsTheAchievementState) {
  qenSkarnAchievementState achievements;
  achievements.m_bInnocentKilled = true;
  achievements.m_nSpeedrunKills = 7;
  qenSkarnAchievementState* previous = qenSkarnGame::g_pAchievementState;
  // The global points at a local object from here on, so the previous pointer must be put back
  // before the test ends.
  qenSkarnGame::g_pAchievementState = &achievements;
  // A host tells its clients of the new level: what the network session is handed.
  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  std::vector<std::string> sent;
  {
    // The recorder lives only in this block. The messages are copied into sent, which is declared
    // outside, so they can be checked after the recorder is gone.
    qenGameTest::NetSessionRecorder session;
    qenSkarnGame::ChangeLevelByName("E1M1.Map\xC4");
    for (const qenGameTest::sessionSent_t& message : session.Record().sent) {
      if (message.route == "command") {
        sent.emplace_back(message.bytes.begin(), message.bytes.end());
      }
    }
  }
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  qenSkarnGame::g_pAchievementState = previous;
  EXPECT_EQ(Loop().m_pendingGameState, GAMESTATE_CHANGELEVEL);
  EXPECT_FALSE(achievements.m_bInnocentKilled);
  EXPECT_EQ(achievements.m_nSpeedrunKills, 0);
  ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
  // The letters A to Z are lowered, while the byte 0xC4 passes through unchanged. The same name
  // must appear in the message for the clients.
  EXPECT_STREQ(qenSkarnGame::g_pLevelInfo->m_mapFile.c_str(), "e1m1.map\xC4");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("e1m1.map\xC4"), std::string::npos);
}

TEST_F(GameStateLoopTest, ChangeLevelByNumberPlaysTheIntroOnlyOutsideANetworkGame) {
  struct row_t {
    bool withIntro;
    int session;
    int32_t expected;
  };
  // The intro needs both the flag and a session that is neither hosting nor connected. A session
  // that is still connecting counts as outside a network game, so the last row plays it.
  const row_t rows[] = {
      {true, qenNetwork::STATE_OFFLINE, GAMESTATE_INTROMOVIE},
      {false, qenNetwork::STATE_OFFLINE, GAMESTATE_CHANGELEVEL},
      {true, qenNetwork::STATE_HOSTING, GAMESTATE_CHANGELEVEL},
      {true, qenNetwork::STATE_CONNECTED, GAMESTATE_CHANGELEVEL},
      {true, qenNetwork::STATE_CONNECTING, GAMESTATE_INTROMOVIE},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.withIntro) + " " + std::to_string(row.session));
    qenNetwork::SetSessionState(row.session);
    Loop().m_pendingGameState = 0;
    qenSkarnGame::ChangeLevelByNumber(0, 1, row.withIntro);
    EXPECT_EQ(Loop().m_pendingGameState, row.expected);
  }
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  // The level info made by these calls is held by a global. It is deleted and the pointer cleared
  // so that later code does not see a dangling one.
  delete qenSkarnGame::g_pLevelInfo;
  qenSkarnGame::g_pLevelInfo = nullptr;
}

}  // namespace
