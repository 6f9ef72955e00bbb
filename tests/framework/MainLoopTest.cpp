#include <gtest/gtest.h>

#include "engine/framework/Console.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/platform/Timer.h"
#include "tests/framework/EngineTestSupport.h"
#include "tests/support/QenTest.h"

using engineTest::EngineFixture;
using engineTest::g_clockNs;
using engineTest::Steps;

class MainLoopTest : public EngineFixture {
 protected:
  // Runs passes until the fake clock has moved on by `seconds`; returns the passes run.
  int RunFor(double seconds) {
    int64_t end = g_clockNs.load() + static_cast<int64_t>(seconds * 1e9);
    int passes = 0;
    while (g_clockNs.load() < end) {
      qen::EngineLocal().RunPass();
      passes++;
    }
    return passes;
  }
};

TEST_F(MainLoopTest, PacesFramesAndRunsTheDueTics) {
  struct row_t {
    const char* fps;
    const char* hz;
    int minTics;
    int maxTics;
    int ticsPerPass;  // 0: varies
  } rows[] = {
      {"60", "60", 59, 61, 0},
      {"30", "60", 59, 61, 2},
      {"144", "60", 59, 61, 0},
      {"60", "30", 29, 31, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.fps) + " fps, " + row.hz + " Hz");
    SetUp();
    cvarEngineFPS.Set(row.fps);
    cvarEngineHZ.Set(row.hz);
    ASSERT_TRUE(qen::EngineLocal().BeginRun());
    EXPECT_TRUE(qen::EngineLocal().m_bCursorVisible);
    int passes = RunFor(1.0);
    EXPECT_GE(m_game.tics.load(), row.minTics);
    EXPECT_LE(m_game.tics.load(), row.maxTics);
    // A frame is drawn on every pass, whether a tic was due or not.
    EXPECT_EQ(m_game.draws.load(), passes);
    EXPECT_EQ(qen::EngineLocal().m_nTicCount, m_game.tics.load());
    EXPECT_EQ(qen::EngineLocal().m_nFrameCount, passes);
    EXPECT_NEAR(qen::EngineLocal().m_nFramesPerSecond, atoi(row.fps), 1);
    // Each frame adds its whole milliseconds only.
    EXPECT_GE(qen::EngineLocal().m_nElapsedMs, 900);
    EXPECT_LE(qen::EngineLocal().m_nElapsedMs, 1001);
    if (row.ticsPerPass) {
      int before = m_game.tics.load();
      qen::EngineLocal().RunPass();
      EXPECT_EQ(m_game.tics.load() - before, row.ticsPerPass);
    }
    TearDown();
  }
}

TEST_F(MainLoopTest, AStallRunsAtMostTheLateTicLimit) {
  ASSERT_TRUE(qen::EngineLocal().BeginRun());
  RunFor(0.1);
  int before = m_game.tics.load();
  g_clockNs += 5000000000LL;
  qen::EngineLocal().RunPass();
  EXPECT_EQ(m_game.tics.load() - before, 16);
  EXPECT_DOUBLE_EQ(qen::EngineLocal().m_dFrameTime, 1.0);
  EXPECT_EQ(qen::EngineLocal().m_nFramesPerSecond, 1);

  // The backlog beyond the limit is gone: the next pass runs the usual one or two.
  before = m_game.tics.load();
  qen::EngineLocal().RunPass();
  EXPECT_LE(m_game.tics.load() - before, 2);

  cvarMaxLateTics.Set("4");
  before = m_game.tics.load();
  g_clockNs += 2000000000LL;
  qen::EngineLocal().RunPass();
  EXPECT_EQ(m_game.tics.load() - before, 4);

  // After a game-state change the next pass runs at most one tic.
  before = m_game.tics.load();
  g_clockNs += 2000000000LL;
  qen::EngineLocal().m_bLimitNextTics = true;
  qen::EngineLocal().RunPass();
  EXPECT_EQ(m_game.tics.load() - before, 1);
  EXPECT_FALSE(qen::EngineLocal().m_bLimitNextTics);
}

TEST_F(MainLoopTest, TheGameThreadRunsTheFrameWhenRenderCommandsComeFromIt) {
  Cvar_Set("r_gameThreadRenderCommands", "1");
  ASSERT_TRUE(qen::EngineLocal().BeginRun());
  int passes = RunFor(0.5);
  EXPECT_EQ(m_game.draws.load(), passes);
  EXPECT_GE(m_game.tics.load(), 29);
  EXPECT_LE(m_game.tics.load(), 31);
  EXPECT_FALSE(qen::cEngine->InGameThread());
}

TEST_F(MainLoopTest, AnEngineExceptionInTheGameEndsTheProcessWithItsMessage) {
  for (bool onGameThread : {false, true}) {
    SCOPED_TRACE(onGameThread ? "game thread" : "inline");
    SetUp();
    if (onGameThread) {
      Cvar_Set("r_gameThreadRenderCommands", "1");
    }
    m_game.throwOnTick = true;
    ASSERT_TRUE(qen::EngineLocal().BeginRun());
    std::string fatal;
    for (int i = 0; i < 10 && fatal.empty(); i++) {
      fatal = qenTest::FatalOf([] { qen::EngineLocal().RunPass(); });
    }
    EXPECT_EQ(fatal, "Game thread exception - boom 7\n");
    // The frame ended at the throw: nothing was drawn.
    EXPECT_EQ(m_game.draws.load(), 0);
    EXPECT_TRUE(qen::EngineLocal().GetGameThread()->IsStopRequested());
    TearDown();
  }
}

TEST_F(MainLoopTest, TheFirstRunFrameRateFollowsTheDisplay) {
  qen::EngineServices().configFileExists = [](const char*) { return false; };
  struct row_t {
    int32_t refresh;
    int expected;
  } rows[] = {{144, 144}, {5, 10}, {4000, 1920}, {0, 60}, {75, 75}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.refresh);
    Cvar_Set("v_refresh", std::to_string(row.refresh).c_str());
    qen::EngineLocal().SetFirstRunFrameRate();
    EXPECT_EQ(cvarEngineFPS.GetInt(), row.expected);
  }
  // With a configuration file the configured rate stays.
  qen::EngineServices().configFileExists = [](const char* name) { return std::string(name) == "qenengine.cfg"; };
  cvarEngineFPS.Set("90");
  Cvar_Set("v_refresh", "144");
  qen::EngineLocal().SetFirstRunFrameRate();
  EXPECT_EQ(cvarEngineFPS.GetInt(), 90);
}

TEST_F(MainLoopTest, InputEventsGoToTheConsoleFirstWithAValidLocalUser) {
  qenInputEvent_t grave{};
  grave.type = IE_KEY_DOWN;
  grave.data[1] = qenKey::GRAVE;
  for (int32_t index : {12, -1, 3, 8, 5}) {
    qenInputEvent_t event = grave;
    event.index = index;
    event.data[0] = 'a';
    event.data[1] = index == 5 ? static_cast<int32_t>(qenKey::GRAVE) : 0;
    ASSERT_TRUE(qenPlatform::cInput->PushEvent(event));
  }
  // The console takes its own key.
  ASSERT_FALSE(qen::cConsole->IsOpen());
  qen::EngineLocal().ProcessInputEvents();
  EXPECT_EQ(m_game.inputIndices, (std::vector<int32_t>{0, 0, 3, 0}));
  qenInputEvent_t left;
  EXPECT_FALSE(qenPlatform::cInput->PopEvent(left));
  EXPECT_TRUE(qen::cConsole->IsOpen());
  EXPECT_TRUE(qen::cConsole->ProcessInput(grave));
  EXPECT_FALSE(qen::cConsole->IsOpen());
}

TEST_F(MainLoopTest, EachPassEmptiesTheFrameHeap) {
  ASSERT_TRUE(qen::EngineLocal().BeginRun());
  void* block = qenTaggedMemory::Malloc(64, qenMemory::AutoHeap(), __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(qenMemory::AutoHeap().GetFirstBlock(), nullptr);
  qen::EngineLocal().RunPass();
  EXPECT_EQ(qenMemory::AutoHeap().GetFirstBlock(), nullptr);
}

// The tics a stall drops are counted, those beyond the late-tic limit and those beyond the
// frame time's clamp alike, so that the tics run and dropped keep the stall's whole time.
TEST_F(MainLoopTest, TheTicsAStallDropsAreCounted) {
  const struct {
    int64_t stallMs;
    int dropped;  // of 60 Hz tics: the stall's time less the 16 run
  } rows[] = {{100, 0}, {500, 14}, {1500, 74}, {5000, 284}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.stallMs) + " ms");
    SetUp();
    ASSERT_TRUE(qen::EngineLocal().BeginRun());
    RunFor(0.1);
    const int ran = qen::EngineLocal().m_nTicCount;
    const int dropped = qen::EngineLocal().m_nDroppedTics;
    g_clockNs += r.stallMs * 1000000LL;
    qen::EngineLocal().RunPass();
    const int run = qen::EngineLocal().m_nTicCount - ran;
    // A part of a tic the clock carried from before may make one more.
    EXPECT_NEAR(qen::EngineLocal().m_nDroppedTics - dropped, r.dropped, 1);
    EXPECT_EQ(qen::EngineDroppedTics(), qen::EngineLocal().m_nDroppedTics);
    EXPECT_NEAR(run + qen::EngineLocal().m_nDroppedTics - dropped, r.stallMs * 60 / 1000, 1);
    TearDown();
  }
}

// A moment during a stall falls on the line of tics run and dropped where its time does:
// what a late pass reads of the wire keeps when it came.
TEST_F(MainLoopTest, AMomentFallsOnTheTicsOfItsTime) {
  ASSERT_TRUE(qen::EngineLocal().BeginRun());
  RunFor(0.1);
  double at = 0.0;
  ASSERT_TRUE(qen::EngineTicsAt(Timer_Microseconds(), at));
  const double before = qen::EngineTicCount() + qen::EngineDroppedTics();
  EXPECT_NEAR(at, before, 1.0);
  const int64_t stallBegan = Timer_Microseconds();
  g_clockNs += 1500000000LL;
  qen::EngineLocal().RunPass();
  ASSERT_TRUE(qen::EngineTicsAt(stallBegan + 500000, at));
  EXPECT_NEAR(at, before + 30, 1.5);
  ASSERT_TRUE(qen::EngineTicsAt(Timer_Microseconds(), at));
  EXPECT_NEAR(at, qen::EngineTicCount() + qen::EngineDroppedTics(), 1.0);
}
