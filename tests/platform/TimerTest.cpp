/*
 * Checks the timer's millisecond and microsecond clocks, its counter conversions and its sleep.
 * The clock tests replace the time source with a variable they advance by hand, so their expected
 * values are exact; the last test uses the real clocks and leaves room for scheduling. Source and
 * clock bases are global, so the fixture restores them after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine/platform/Timer.h"

namespace {

std::atomic<int64_t> g_fakeNanoseconds{0};
int64_t FakeClock() { return g_fakeNanoseconds.load(); }

// Drives both clocks from a fake source with fresh bases; restores everything after.
class TimerClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A start far from zero shows that readings count from a clock's own base and not from the
    // source's zero.
    g_fakeNanoseconds = 5'000'000'000'000;
    m_previous = Timer_SetClockSource(FakeClock);
    // Comes after the switch of source, so that no base taken from the real clock is compared with
    // fake time. TearDown keeps the same order for the way back.
    Timer_ResetClocks();
  }
  void TearDown() override {
    Timer_SetClockSource(m_previous);
    Timer_ResetClocks();
  }
  timerClockSource_t m_previous = nullptr;
};

TEST_F(TimerClockTest, EachClockStartsAtZeroOnItsOwnFirstReading) {
  EXPECT_EQ(Timer_Milliseconds(), 0);
  g_fakeNanoseconds += 1'500'000'000;  // 1.5 s
  EXPECT_EQ(Timer_Milliseconds(), 1500);
  EXPECT_EQ(Timer_Microseconds(), 0);  // first reading, though the other clock has run
  // The millisecond clock has now run 1,502,345,678 ns, which gives 1502. The microsecond clock
  // started at the line above and has run 2,345,678 ns, which gives 2345.
  g_fakeNanoseconds += 2'345'678;
  EXPECT_EQ(Timer_Milliseconds(), 1502);  // whole milliseconds, rounded down
  EXPECT_EQ(Timer_Microseconds(), 2345);
}

TEST_F(TimerClockTest, SecondsCountFromTheFirstMicrosecondReading) {
  qenPlatformTimer* timer = qenPlatform::cTimer;
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->GetMilliseconds(), 0);
  EXPECT_DOUBLE_EQ(timer->GetSeconds(), 0.0);
  g_fakeNanoseconds += 2'500'000'000;
  EXPECT_NEAR(timer->GetSeconds(), 2.5, 1e-6);
  EXPECT_EQ(timer->GetMilliseconds(), 2500);
}

TEST(qenPlatformTimer, CounterConversions) {
  qenPlatformTimer* timer = qenPlatform::cTimer;
  const uint64_t frequency = timer->GetPerformanceFrequency();
  ASSERT_GT(frequency, 0u);
  EXPECT_DOUBLE_EQ(timer->CounterToMilliseconds(frequency), 1000.0);
  EXPECT_DOUBLE_EQ(timer->CounterToMilliseconds(0), 0.0);
  EXPECT_DOUBLE_EQ(timer->CounterToMilliseconds(frequency * 3), 3000.0);

  // Three ticks at 3 GHz make 1 ns. A frequency of 0 gives 0 instead of a division by zero.
  struct row_t {
    uint64_t counter, frequency;
    int64_t nanoseconds;
  } rows[] = {
      {0, 1000, 0},
      {1, 1000, 1'000'000},
      {1'234'567, 1'000'000, 1'234'567'000},
      {3, 3'000'000'000, 1},
      {10'000'000, 0, 0},
      // A year of uptime at 10 MHz: counter × 10^9 alone would overflow 64 bits.
      {315'360'000'000'000, 10'000'000, 31'536'000'000'000'000},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.counter);
    EXPECT_EQ(Timer_CounterToNanoseconds(row.counter, row.frequency), row.nanoseconds);
  }
}

TEST(qenPlatformTimer, RealClocksAreMonotonicAndSleepWaits) {
  qenPlatformTimer* timer = qenPlatform::cTimer;
  timer->Init();
  const uint64_t counterBefore = timer->GetPerformanceCounter();
  // Read before the sleep starts, so the differences below cover all of it.
  const int64_t msBefore = Timer_Milliseconds();
  const int64_t usBefore = Timer_Microseconds();
  const auto start = std::chrono::steady_clock::now();
  timer->Sleep(20);
  timer->Sleep(0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // One millisecond less than was asked for, to allow for rounding.
  EXPECT_GE(elapsed, std::chrono::milliseconds(19));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_GE(Timer_Milliseconds(), msBefore + 19);
  EXPECT_GE(Timer_Microseconds(), usBefore + 19000);
  EXPECT_GE(timer->CounterToMilliseconds(timer->GetPerformanceCounter() - counterBefore), 19.0);
}

}  // namespace
