// Game messages formatted on two threads at once: each line keeps its own text.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/StartupScreen.h"

namespace {

// Two threads send long formatted lines through the developer messages and the start-up screen at
// once, while a console sink collects them under a lock. After the join, every collected or stored
// line must be exactly one thread's text.
std::mutex g_printedLock;
std::vector<std::string> g_printed;

TEST(FlowThreadTest, TwoThreadsFormattingMessagesAtOnceKeepTheirOwnTexts) {
  qenPlatform::ResetApp();
  qenPlatform::SetConsoleSink([](const qenColor_t&, const char* text) {
    std::lock_guard<std::mutex> lock(g_printedLock);
    g_printed.push_back(text);
  });
  qenSkarnStartupScreen::ResetForTests();
  // Once finished, Printf only reaches the console, so the threads draw nothing.
  qenSkarnStartupScreen::SetFinished(true);
  qenSkarnDeveloperMessages::Clear();
  // Different letters and lengths make a mixed or cut line match neither text.
  const std::string texts[2] = {std::string(900, 'a'), std::string(700, 'b')};
  constexpr int ROUNDS = 200;
  std::vector<std::thread> threads;
  for (const std::string& text : texts) {
    threads.emplace_back([&text] {
      for (int i = 0; i < ROUNDS; i++) {
        qenSkarnDeveloperMessages::Warning("%s", text.c_str());
        qenSkarnStartupScreen::Printf("%s", text.c_str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  qenPlatform::ResetApp();
  // Two threads, 200 rounds, two calls each: 800 lines, read without the lock after the join.
  ASSERT_EQ(g_printed.size(), 4u * ROUNDS);
  for (const std::string& printed : g_printed) {
    ASSERT_TRUE(printed == texts[0] || printed == texts[1]) << printed.substr(0, 40);
  }
  const auto lines = qenSkarnDeveloperMessages::Lines();
  // Only the warnings are kept here, 400 of them.
  ASSERT_EQ(lines.size(), 2u * ROUNDS);
  for (const auto& line : lines) {
    ASSERT_TRUE(line.text == texts[0] || line.text == texts[1]);
  }
  qenSkarnDeveloperMessages::Clear();
  qenSkarnStartupScreen::ResetForTests();
}

}  // namespace
