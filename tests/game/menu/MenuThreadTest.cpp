// The menus across threads: the deferred command queue with many producers, and input on
// the main thread while the game thread ticks.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/framework/Cmd.h"
#include "engine/framework/Cvar.h"
#include "engine/platform/Input.h"
#include "game/menu/Menu.h"

namespace {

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
  std::vector<int> next(PRODUCERS, 0);
  int received = 0;
  qenStr command;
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
  EXPECT_FALSE(Menu_PopCommand(command));
}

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
  done = true;
  game.join();
  Menu_ResetForTests();
  Cvar_ResetAll();
}

}  // namespace
