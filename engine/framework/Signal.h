#pragma once
// An event object: set, clear, and wait with a time-out. The work threads, the job
// manager and the main loop wake each other with it.
//
// A manual-reset signal stays set until cleared and wakes every waiter. An auto-reset
// signal wakes one waiter; raised with nobody waiting it stays set for the next Wait,
// which consumes it. Raised while threads wait, it wakes one and stays clear. Any
// thread may raise; several may wait. The state changes only under the signal's mutex.

#include <cstdint>

#include "engine/platform/Thread.h"

class qenSignal {
 public:
  static constexpr int32_t WAIT_INFINITE = -1;

  explicit qenSignal(bool manualReset = false);
  ~qenSignal();
  qenSignal(const qenSignal&) = delete;
  qenSignal& operator=(const qenSignal&) = delete;

  void Raise();
  void Clear();
  // True when signalled (at once or by a wake-up), false when `milliseconds` passed
  // first. WAIT_INFINITE waits without a time-out; 0 only tests.
  bool Wait(int32_t milliseconds = WAIT_INFINITE);

  bool IsManualReset() const { return m_bManualReset; }

 private:
  qenMutexHandle m_pMutex = nullptr;
  qenConditionHandle m_pCondition = nullptr;
  uint32_t m_nWaiters = 0;
  bool m_bManualReset = false;
  bool m_bSignalled = false;
};
