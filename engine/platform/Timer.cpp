/*
 * Turns one nanosecond source into two clocks that each start at 0. Both public readers go through
 * ReadClock, which takes one reading from the current source and either stores it as that clock's
 * base or returns the distance from the base in the clock's unit. The bases are independent, so
 * the two clocks can have different zero points.
 */
#include "engine/platform/Timer.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace {

int64_t SteadyNanoseconds() {
  using clock = std::chrono::steady_clock;
  static_assert(clock::period::num == 1, "the steady clock counts whole ticks per second");
  const int64_t counter = clock::now().time_since_epoch().count();
  return Timer_CounterToNanoseconds(static_cast<uint64_t>(counter),
                                    static_cast<uint64_t>(clock::period::den));
}

constexpr int64_t UNREAD = std::numeric_limits<int64_t>::min();

constinit std::atomic<timerClockSource_t> s_clockSource{SteadyNanoseconds};
// Each clock's base; UNREAD until its first reading. The first reader to store its time wins.
constinit std::atomic<int64_t> s_millisecondsBase{UNREAD};
constinit std::atomic<int64_t> s_microsecondsBase{UNREAD};

int64_t ReadClock(std::atomic<int64_t>& base, int64_t divisor) {
  const int64_t now = s_clockSource.load(std::memory_order_relaxed)();
  int64_t start = base.load(std::memory_order_acquire);
  if (start == UNREAD) {
    if (base.compare_exchange_strong(start, now, std::memory_order_acq_rel)) {
      return 0;
    }
    // Another thread read first; `start` now holds its base.
  }
  // Only the difference is divided: with a base of 1500000 and a reading of 3400000, the
  // millisecond clock gives 1900000 / 1000000 = 1.
  return (now - start) / divisor;
}

}  // namespace

int64_t Timer_CounterToNanoseconds(uint64_t counter, uint64_t frequency) {
  if (frequency == 0) {
    return 0;
  }
  // Whole seconds and the remainder are scaled apart to keep the products small: 25 ticks at 10
  // per second give 2 * 1000000000 + 5 * 1000000000 / 10 = 2500000000.
  return static_cast<int64_t>((counter / frequency) * 1000000000ull +
                              (counter % frequency) * 1000000000ull / frequency);
}

int64_t Timer_Milliseconds() { return ReadClock(s_millisecondsBase, 1000000); }

int64_t Timer_Microseconds() { return ReadClock(s_microsecondsBase, 1000); }

timerClockSource_t Timer_SetClockSource(timerClockSource_t source) {
  return s_clockSource.exchange(source ? source : SteadyNanoseconds);
}

void Timer_ResetClocks() {
  s_millisecondsBase.store(UNREAD);
  s_microsecondsBase.store(UNREAD);
}
