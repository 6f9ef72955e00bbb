#pragma once
// The engine's clocks and its one sleeping call.
//
// Two process-wide monotonic clocks, one in milliseconds and one in microseconds, each
// read 0 on its own first reading and count from there; they may be read from any
// thread. The main loop paces frames with the microsecond clock; game time, job
// statistics and the render-command flush time-out use the millisecond clock.
//
// Tests replace the source of both clocks (Timer_SetClockSource) or the whole timer
// object (qenPlatform::cTimer) and reset the clocks' first readings (Timer_ResetClocks).

#include <cstdint>

// Milliseconds since the first call of this function (the first call returns 0).
int64_t Timer_Milliseconds();
// Microseconds since the first call of this function (the first call returns 0).
int64_t Timer_Microseconds();

// Source of both clocks: a monotonic time in nanoseconds.
using timerClockSource_t = int64_t (*)();
// Installs a clock source (null restores the system's monotonic counter); returns the
// previous one. Does not reset the clocks' bases.
timerClockSource_t Timer_SetClockSource(timerClockSource_t source);
// Makes the next reading of each clock its first again (it returns 0).
void Timer_ResetClocks();
// counter ticks at `frequency` ticks per second, in nanoseconds, without overflowing
// for any realistic uptime. 0 for a zero frequency.
int64_t Timer_CounterToNanoseconds(uint64_t counter, uint64_t frequency);

class qenPlatformTimer {
 public:
  virtual ~qenPlatformTimer() = default;

  // Brings up whatever the platform needs for its timers; the result may be ignored.
  virtual int32_t Init() = 0;
  // Sleeps at least `milliseconds`; 0 gives up the time slice.
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Timer_Milliseconds().
  virtual int64_t GetMilliseconds() = 0;
  // Timer_Microseconds() in seconds.
  virtual double GetSeconds() = 0;
  // The high-resolution counter for statistics timers, and its ticks per second.
  virtual uint64_t GetPerformanceCounter() = 0;
  virtual uint64_t GetPerformanceFrequency() = 0;
  // Counter ticks in milliseconds.
  virtual double CounterToMilliseconds(uint64_t count) = 0;
};

namespace qenPlatform {
// The timer object. Points at the process's one instance from before main; tests may
// point it elsewhere and must restore it.
extern qenPlatformTimer* cTimer;
}  // namespace qenPlatform
