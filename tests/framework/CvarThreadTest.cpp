#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/framework/interface/Cvar.h"

namespace {

qenCvar t_threadCvar("t_threadCvar", "100", "read and set from two threads", CVF_INT);

// The game thread sets the cvar while another thread reads it through every getter; the
// texts it reads stay whole until the pass ends with Cvar_FreeRetiredValues.
TEST(CvarThreadTest, ReadsAndSetsFromTwoThreadsWithinOnePass) {
  std::atomic<bool> go{false};
  std::atomic<int> badReads{0};
  constexpr int ROUNDS = 2000;

  std::thread setter([&] {
    while (!go.load()) {
    }
    for (int i = 0; i < ROUNDS; i++) {
      t_threadCvar.Set((i % 2) == 0 ? "100" : "2000000");
      if ((i % 3) == 0) {
        t_threadCvar.SetInt(100);
      }
      (void)t_threadCvar.GetInt();
    }
  });
  std::thread reader([&] {
    while (!go.load()) {
    }
    for (int i = 0; i < ROUNDS; i++) {
      const char* text = t_threadCvar.GetString();
      if (std::strcmp(text, "100") != 0 && std::strcmp(text, "2000000") != 0) {
        badReads++;
      }
      const int value = t_threadCvar.GetInt();
      if (value != 100 && value != 2000000) {
        badReads++;
      }
      const float f = t_threadCvar.GetFloat();
      if (f != 100.0f && f != 2000000.0f) {
        badReads++;
      }
    }
  });
  go.store(true);
  setter.join();
  reader.join();

  EXPECT_EQ(badReads.load(), 0);
  EXPECT_GT(Cvar_NumRetiredValues(), 0u);
  // The end of the main-loop pass.
  Cvar_FreeRetiredValues();
  EXPECT_EQ(Cvar_NumRetiredValues(), 0u);
  t_threadCvar.ResetToDefault();
  Cvar_FreeRetiredValues();
}

}  // namespace
