// The menus across threads: the deferred command queue with many producers, input on the
// main thread while the game thread ticks, and drawing handed from the game thread to the
// main thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/Input.h"
#include "engine/platform/Thread.h"
#include "game/core/PlayState.h"
#include "game/menu/Menu.h"
#include "game/menu/MenuPages.h"
#include "tests/rendering/Draw2DTestSupport.h"

namespace {

// Eight threads queue 500 strings each while this thread pops them. Strings of different producers
// may interleave freely, but each string carries its producer and index, so the order within one
// producer can be checked.
TEST(MenuCommandQueueTest, EveryProducersStringsRunOnceInTheirOrder) {
  constexpr int PRODUCERS = 8;
  constexpr int EACH = 500;
  std::vector<std::thread> threads;
  for (int p = 0; p < PRODUCERS; p++) {
    threads.emplace_back([p] {
      for (int i = 0; i < EACH; i++) {
        Menu_QueueCommand(qenStr::Format("%i %i", p, i));
      }
    });
  }
  // next[p] is the index expected from producer p: once "3 7" has been popped, next[3] is 8.
  std::vector<int> next(PRODUCERS, 0);
  int received = 0;
  qenStr command;
  // The loop counts to 4000 strings instead of stopping at the first failed pop, because the queue
  // can be empty for a moment while producers still run.
  while (received < PRODUCERS * EACH) {
    if (!Menu_PopCommand(command)) {
      std::this_thread::yield();
      continue;
    }
    int producer = -1;
    int index = -1;
    ASSERT_EQ(std::sscanf(command.c_str(), "%i %i", &producer, &index), 2);
    ASSERT_GE(producer, 0);
    ASSERT_LT(producer, PRODUCERS);
    EXPECT_EQ(index, next[producer]);
    next[producer] = index + 1;
    received++;
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // All 4000 strings are in and no producer is left, so one more could only be a duplicate.
  EXPECT_FALSE(Menu_PopCommand(command));
}

// No row is asserted, since the interleaving differs from run to run; the test is that input and
// ticks get through together. The page and its rows are locals, so the game thread has to be
// joined before they go.
TEST(MenuThreadTest, InputOnTheMainThreadWhileTheGameThreadTicks) {
  Menu_ResetForTests();
  menu_s page(160, 40, -1, 14, "Threads", 0, 0);
  std::vector<menuItem_s> rows(6);
  for (menuItem_s& row : rows) {
    row.szLabel = "Row";
  }
  page.SetItems(rows.data(), 6);
  {
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    g_pNextMenu = &page;
  }
  std::atomic<bool> done{false};
  std::thread game([&done] {
    while (!done.load()) {
      Menu_Tick();
    }
  });
  qenInputEvent_t wheel;
  wheel.type = IE_MOUSE_DOWN;
  wheel.data[0] = qenMouseButton::WHEEL_DOWN;
  for (int i = 0; i < 2000; i++) {
    Cmd_Execute(i % 2 ? "menu_down" : "menu_up");
    Menu_InputEvent(wheel);
  }
  // The flag must be set before the join, or the loop never ends; the reset waits for the join so
  // that no tick runs beside it.
  done = true;
  game.join();
  Menu_ResetForTests();
  Cvar_ResetAll();
}

// Drawing recorded on the game thread runs on the main thread a frame later, with the copies
// taken when it was recorded.
class MenuDrawThreadTest : public qenTest::Draw2DTest {
 protected:
  struct seen_t {
    std::string piece;
    std::string text;
    bool mainThread;
  };
  static std::vector<seen_t>& Seen() {
    static std::vector<seen_t> s_seen;
    return s_seen;
  }
  static void Record(const menuDrawRecord_t& record) {
    // The text is copied and the thread asked for during the call, so the entry shows where the
    // piece was really drawn.
    Seen().push_back({record.piece, record.text.c_str(), qenPlatform::cThread->IsInMainThread()});
  }
  void SetUp() override {
    Draw2DTest::SetUp();
    Menu_ResetForTests();
    Seen().clear();
    MenuDrawObserver() = Record;
  }
  void TearDown() override {
    Draw2DTest::TearDown();
    MenuDrawObserver() = nullptr;
    Menu_ResetForTests();
    Cvar_ResetAll();
  }
};

TEST_F(MenuDrawThreadTest, PiecesRecordedOnTheGameThreadDrawTheirCopiesOnTheMainThread) {
  Menu_ShowError("First", "");
  qenSkarnGame::g_currentGameState = 1;
  qenSkarnGame::g_pendingGameState = 0;
  Menu_Tick();
  ASSERT_EQ(g_pCurrentMenu, &g_cErrorMenu);
  m_host.draw = [] { Menu_Draw(); };
  StartGameThread();
  RunGameFrame();
  EXPECT_TRUE(Seen().empty());
  {
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    // Changed between recording and drawing: a piece that read the global when drawn would show
    // "Second".
    g_szMenuErrorLine1 = "Second";
  }
  ExecutePreviousFrame();
  std::vector<std::string> notices;
  for (const seen_t& seen : Seen()) {
    EXPECT_TRUE(seen.mainThread) << seen.piece;
    if (seen.piece == "notice line") {
      notices.push_back(seen.text);
    }
  }
  // Comparing the whole list also proves that the empty second line draws no notice.
  EXPECT_EQ(notices, std::vector<std::string>{"First"});
  EXPECT_EQ(Seen().front().piece, "2D begin");
  StopGameThread();
  qenSkarnGame::ResetPlayState();
}

}  // namespace
