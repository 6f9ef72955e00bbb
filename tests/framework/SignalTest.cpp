/*
 * Pins down how qenSignal behaves in its auto-reset and manual-reset modes, first on one thread
 * and then with several threads blocked on it. Tests with several waiters use waiters_t, whose
 * threads each wait once and count the outcome in atomics; Join has to come before the final
 * counts are read. Where threads must be waiting before a raise, WaitFor polls those counters. The
 * last test hands a plain int back and forth to show that the signals alone order the memory
 * accesses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/framework/Signal.h"

namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds limit = 10s) {
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(qenSignal, AutoResetRaisedWithoutWaiterServesOneWait) {
  qenSignal signal;
  EXPECT_FALSE(signal.IsManualReset());
  EXPECT_FALSE(signal.Wait(0));
  signal.Raise();
  EXPECT_TRUE(signal.Wait(0));
  EXPECT_FALSE(signal.Wait(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(signal.Wait(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  signal.Raise();
  signal.Clear();
  EXPECT_FALSE(signal.Wait(0));
}

TEST(qenSignal, ManualResetStaysSetUntilCleared) {
  qenSignal signal(true);
  EXPECT_TRUE(signal.IsManualReset());
  signal.Raise();
  EXPECT_TRUE(signal.Wait(0));
  EXPECT_TRUE(signal.Wait(0));
  EXPECT_TRUE(signal.Wait());
  signal.Clear();
  EXPECT_FALSE(signal.Wait(0));
}

// Starts `count` threads that each Wait once (without a time-out, or with `timeout`).
struct waiters_t {
  std::atomic<int> started{0};
  std::atomic<int> woken{0};
  std::atomic<int> timedOut{0};
  std::vector<std::thread> threads;

  void Start(qenSignal& signal, int count, int32_t timeout) {
    for (int i = 0; i < count; i++) {
      threads.emplace_back([this, &signal, timeout] {
        started++;
        if (signal.Wait(timeout)) {
          woken++;
        } else {
          timedOut++;
        }
      });
    }
  }
  void Join() {
    for (std::thread& t : threads) {
      t.join();
    }
  }
};

TEST(qenSignal, ManualResetRaiseWakesEveryWaiter) {
  qenSignal signal(true);
  waiters_t waiters;
  waiters.Start(signal, 4, qenSignal::WAIT_INFINITE);
  ASSERT_TRUE(WaitFor([&] { return waiters.started.load() == 4; }));
  // started rises before Wait is called, so a count of 4 only shows that the threads are close to
  // waiting; the pause gives them time to block.
  std::this_thread::sleep_for(20ms);
  signal.Raise();
  waiters.Join();
  EXPECT_EQ(waiters.woken.load(), 4);
  EXPECT_TRUE(signal.Wait(0));
}

TEST(qenSignal, AutoResetRaiseWakesOneWaiterAtATime) {
  qenSignal signal;
  waiters_t waiters;
  waiters.Start(signal, 2, qenSignal::WAIT_INFINITE);
  ASSERT_TRUE(WaitFor([&] { return waiters.started.load() == 2; }));
  std::this_thread::sleep_for(20ms);

  signal.Raise();
  ASSERT_TRUE(WaitFor([&] { return waiters.woken.load() >= 1; }));
  // A raise that released both waiters would lift woken to 2 during this pause.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(waiters.woken.load(), 1);

  signal.Raise();
  waiters.Join();
  EXPECT_EQ(waiters.woken.load(), 2);
  // Each raise went to a waiter; nothing is left over.
  EXPECT_FALSE(signal.Wait(0));
}

TEST(qenSignal, TimedWaitersTimeOutWithoutARaise) {
  qenSignal signal;
  waiters_t waiters;
  const auto start = std::chrono::steady_clock::now();
  waiters.Start(signal, 3, 30);
  waiters.Join();
  EXPECT_EQ(waiters.timedOut.load(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(qenSignal, PingPongBetweenThreads) {
  qenSignal ping, pong;
  constexpr int kRounds = 500;
  int value = 0;  // handed over by the signals alone
  std::thread other([&] {
    for (int i = 0; i < kRounds; i++) {
      ASSERT_TRUE(ping.Wait());
      value++;
      pong.Raise();
    }
  });
  for (int i = 0; i < kRounds; i++) {
    ping.Raise();
    ASSERT_TRUE(pong.Wait());
    // value is a plain int: each side touches it only between its own Wait and its next Raise, so
    // signals without memory ordering would make this a data race.
    EXPECT_EQ(value, i + 1);
  }
  other.join();
}

}  // namespace
