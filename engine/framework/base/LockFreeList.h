#pragma once
// A pool of reusable items of one type on a lock-free queue, so that threads can borrow
// and return large objects (parsers, fence records, ...) without a lock.
//
// Borrow hands out a pooled item or null; on null the caller allocates a new one with
// `new T`. The caller re-initialises whatever it borrows. Return puts any item of the
// pool's type back, including ones the caller allocated. Teardown (at exit, or when the
// pool is destroyed) deletes every pooled item; every borrowed item must be back by then.

#include <atomic>
#include <cstdint>

// The queue orders block reuse with memory fences, which ThreadSanitizer does not model;
// its reports inside the queue are suppressed (LockFreeList.cpp) and so is the warning.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#include <concurrentqueue/concurrentqueue.h>
#pragma GCC diagnostic pop
#else
#include <concurrentqueue/concurrentqueue.h>
#endif

#include "engine/common/Assert.h"

// An atomic 32-bit counter.
class qenAtomicCounter {
 public:
  int32_t Increment() { return m_value.fetch_add(1) + 1; }
  int32_t Decrement() { return m_value.fetch_sub(1) - 1; }
  // Reads by exchanging 0 for 0, which never changes the value.
  int32_t Get() {
    int32_t expected = 0;
    m_value.compare_exchange_strong(expected, 0);
    return expected;
  }

 private:
  std::atomic<int32_t> m_value{0};
};

template <class T>
class qenLockFreeList {
 public:
  qenLockFreeList() = default;
  ~qenLockFreeList() { Teardown(); }
  qenLockFreeList(const qenLockFreeList&) = delete;
  qenLockFreeList& operator=(const qenLockFreeList&) = delete;

  // A pooled item, or null when the pool is empty (the caller then allocates one). Either
  // way the item counts as borrowed until it is returned.
  T* Borrow() {
    m_nUsed.Increment();
    T* item = nullptr;
    if (m_queue.try_dequeue(item)) {
      m_nFree.Decrement();
      return item;
    }
    return nullptr;
  }

  void Return(T* item) {
    if (item == nullptr) {
      return;
    }
    m_nUsed.Decrement();
    m_queue.enqueue(item);
    m_nFree.Increment();
  }

  // Deletes every pooled item. The pool stays usable (and empty) afterwards.
  void Teardown() {
    QEN_ASSERT(m_nUsed.Get() == 0);
    T* item = nullptr;
    while (m_queue.try_dequeue(item)) {
      delete item;
      m_nFree.Decrement();
    }
    QEN_ASSERT(m_nFree.Get() == 0);
  }

  int32_t UsedCount() { return m_nUsed.Get(); }
  int32_t FreeCount() { return m_nFree.Get(); }

 private:
  moodycamel::ConcurrentQueue<T*> m_queue;
  qenAtomicCounter m_nUsed;
  qenAtomicCounter m_nFree;
};
