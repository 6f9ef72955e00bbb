/*
 * Runs four producer threads against the one consumer of the input event queue and checks that no
 * event is lost, repeated or moved ahead of an earlier one from the same producer. Each event
 * carries its producer and a running number.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/platform/Input.h"

// Producers on several threads, the one consumer on this one.
TEST(InputEventQueueThreads, EveryEventArrivesInProducerOrder) {
  constexpr int kProducers = 4;
  constexpr int kEvents = 10000;
  qenInputEventQueue queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEvents; ++i) {
        qenInputEvent_t e;
        e.index = p;
        e.data[0] = i;
        while (!queue.PushEvent(e)) {
        }
      }
    });
  }
  // next[p] is the number due from producer p; events of different producers may interleave
  // freely.
  int next[kProducers] = {};
  int received = 0;
  while (received < kProducers * kEvents) {
    qenInputEvent_t e;
    if (!queue.PopEvent(e)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_GE(e.index, 0);
    ASSERT_LT(e.index, kProducers);
    ASSERT_EQ(e.data[0], next[e.index]) << "producer " << e.index;
    ++next[e.index];
    ++received;
  }
  for (std::thread& t : producers) {
    t.join();
  }
  qenInputEvent_t e;
  EXPECT_FALSE(queue.PopEvent(e));
  EXPECT_EQ(queue.GetNumUsed(), 0);
}
