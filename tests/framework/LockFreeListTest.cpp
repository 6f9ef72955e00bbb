#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/base/LockFreeList.h"
#include "tests/support/QenTest.h"

namespace {

struct item_t {
  char payload[256];
  int owner = -1;
};

TEST(qenLockFreeList, BorrowsReturnedItemsAndCountsThem) {
  qenLockFreeList<item_t> pool;
  EXPECT_EQ(pool.Borrow(), nullptr);  // empty: the caller allocates
  EXPECT_EQ(pool.UsedCount(), 1);
  item_t* item = new item_t;
  pool.Return(item);
  EXPECT_EQ(pool.UsedCount(), 0);
  EXPECT_EQ(pool.FreeCount(), 1);

  EXPECT_EQ(pool.Borrow(), item);
  EXPECT_EQ(pool.UsedCount(), 1);
  EXPECT_EQ(pool.FreeCount(), 0);
  pool.Return(item);
  pool.Teardown();
  EXPECT_EQ(pool.FreeCount(), 0);
  EXPECT_EQ(pool.Borrow(), nullptr);
  pool.Return(new item_t);
}

TEST(qenLockFreeList, TeardownWithABorrowedItemAsserts) {
  qenTest::AssertionCapture capture;
  {
    item_t* outstanding = nullptr;
    qenLockFreeList<item_t> pool;
    EXPECT_EQ(pool.Borrow(), nullptr);
    pool.Return(new item_t);  // what the caller allocated goes into the pool
    outstanding = pool.Borrow();
    EXPECT_NE(outstanding, nullptr);
    pool.Teardown();
    EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"m_nUsed.Get() == 0"});
    pool.Return(outstanding);
  }
  // Everything was back when the pool went away.
  EXPECT_EQ(capture.Count(), 1u);
}

TEST(qenLockFreeList, ThreadsShareThePool) {
  qenLockFreeList<item_t> pool;
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  std::atomic<int> allocated{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&pool, &allocated, t] {
      for (int i = 0; i < kRounds; i++) {
        item_t* item = pool.Borrow();
        if (!item) {
          item = new item_t;
          allocated++;
        }
        // Nobody else may hold this item while we do.
        item->owner = t;
        item->payload[0] = static_cast<char>(t);
        ASSERT_EQ(item->owner, t);
        pool.Return(item);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(pool.UsedCount(), 0);
  // Every item ever made is back in the pool, and reuse kept them few.
  EXPECT_EQ(pool.FreeCount(), allocated.load());
  EXPECT_LT(allocated.load(), kThreads * kRounds / 10);
}

}  // namespace
