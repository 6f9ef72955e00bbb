// A test's child that stands (a deadlock, a stop of its own) is reported with every thread's
// stack before the test ends it, so that a hang in CI says where it stood; a child the test
// stopped itself is no hang. The child is this test program again, on the HungChildReportChild
// test; the test waits for its first line as for any child, then gives it a short patience.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace {

std::mutex g_hungFirst;
std::mutex g_hungSecond;
std::latch g_hungBothHold{2};

// Each thread stands in a function of its own name, which the report must show.
__attribute__((noinline)) void HungChildTakesSecondThenFirst() {
  std::lock_guard<std::mutex> second(g_hungSecond);
  g_hungBothHold.arrive_and_wait();
  std::lock_guard<std::mutex> first(g_hungFirst);
}

__attribute__((noinline)) void HungChildTakesFirstThenSecond() {
  std::lock_guard<std::mutex> first(g_hungFirst);
  g_hungBothHold.arrive_and_wait();
  std::printf("standing\n");
  std::fflush(stdout);
  std::lock_guard<std::mutex> second(g_hungSecond);
}

// Stays stopped: a debugger that attached and left may let it go on.
__attribute__((noinline)) void HungChildStopsItself() {
  std::printf("standing\n");
  std::fflush(stdout);
  for (;;) {
    raise(SIGSTOP);
  }
}

// Shows nothing more until its parent ends it.
__attribute__((noinline)) void HungChildWaitsForTheEnd() {
  std::printf("standing\n");
  std::fflush(stdout);
  for (;;) {
    pause();
  }
}

TEST(HungChildReportChild, Stand) {
  const char* how = std::getenv("QEN_HUNG_CHILD");
  if (how == nullptr) {
    GTEST_SKIP() << "runs only as the child of HungChildReportTest";
  }
  const std::string kind = how;
  if (kind == "deadlock") {
    std::thread other(HungChildTakesSecondThenFirst);
    HungChildTakesFirstThenSecond();
    other.join();
  } else if (kind == "stop") {
    HungChildStopsItself();
  } else {
    HungChildWaitsForTheEnd();
  }
}

qenTest::childProcess_t StartStanding(const std::string& kind) {
  qenTest::childProcess_t child = qenTest::SpawnChild(
      {"/proc/self/exe", "--gtest_filter=HungChildReportChild.Stand"}, {"QEN_HUNG_CHILD=" + kind});
  EXPECT_GT(child.pid, 0);
  EXPECT_TRUE(
      qenTest::ReadChildren({&child}, [&] { return child.text.find("standing\n") != std::string::npos; }))
      << child.text << child.stacks;
  child.patience = std::chrono::seconds(1);
  return child;
}

TEST(HungChildReportTest, AChildThatStandsHasEveryThreadsStackPrintedBeforeItIsEnded) {
  const struct {
    const char* kind;
    std::vector<std::string> functions;
  } rows[] = {
      {"deadlock", {"HungChildTakesFirstThenSecond", "HungChildTakesSecondThenFirst"}},
      {"stop", {"HungChildStopsItself"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    qenTest::childProcess_t child = StartStanding(row.kind);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(qenTest::ReadChildren({&child}, [] { return false; }));
    EXPECT_TRUE(child.hung);
    EXPECT_TRUE(child.Ended());
    // Ended by the request that followed the report, not killed after the grace: a child
    // that stopped itself is let go on to take it.
    EXPECT_EQ(child.status, 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - start, qenTest::STACKS_LIMIT + qenTest::END_GRACE);
    const std::string head =
        "==== threads of child " + std::to_string(child.pid) + " (/proc/self/exe " +
        "--gtest_filter=HungChildReportChild.Stand), taken for hung: nothing shown for 1 s:\n";
    EXPECT_EQ(child.stacks.rfind(head, 0), 0u) << child.stacks;
    for (const std::string& function : row.functions) {
      EXPECT_NE(child.stacks.find(function), std::string::npos) << function << "\n" << child.stacks;
    }
  }
}

TEST(HungChildReportTest, AChildTheTestStoppedIsNotTakenForHung) {
  qenTest::childProcess_t child = StartStanding("wait");
  qenTest::StopChild(child);
  const auto until = std::chrono::steady_clock::now() + 3 * child.patience;
  qenTest::ReadChildren({&child}, [&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(child.hung);
  EXPECT_EQ(child.stacks, "");
  qenTest::ContinueChild(child);
  child.patience = qenTest::HANG_LIMIT;
  EXPECT_EQ(qenTest::EndChild(child), 128 + SIGTERM);
  EXPECT_EQ(child.stacks, "");
}

}  // namespace
