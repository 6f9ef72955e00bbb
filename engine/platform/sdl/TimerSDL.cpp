// The timer object over SDL's timer subsystem; the clocks themselves live in Timer.cpp.

#include <SDL2/SDL.h>

#include "engine/common/NeverDestroyed.h"
#include "engine/platform/Timer.h"

// The millisecond and second clocks come from the Timer_ functions, while the performance counter
// is SDL's own; their readings must not be mixed.
class qenPlatformTimerSDL : public qenPlatformTimer {
 public:
  // Returns 0 on success and a negative value on failure, as SDL does.
  int32_t Init() override { return SDL_Init(SDL_INIT_TIMER); }
  void Sleep(uint32_t milliseconds) override { SDL_Delay(milliseconds); }
  int64_t GetMilliseconds() override { return Timer_Milliseconds(); }
  double GetSeconds() override {
    return static_cast<double>(static_cast<uint64_t>(Timer_Microseconds())) / 1000000.0;
  }
  uint64_t GetPerformanceCounter() override { return SDL_GetPerformanceCounter(); }
  uint64_t GetPerformanceFrequency() override { return SDL_GetPerformanceFrequency(); }
  // Multiplies as double, so a large count cannot wrap: 2,500,000 ticks at 1,000,000,000 per
  // second give 2.5.
  double CounterToMilliseconds(uint64_t count) override {
    return static_cast<double>(count) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
  }
};

namespace {
// Constant initialisation makes the timer and cTimer usable from other files' static constructors,
// whatever their order.
constinit qenNeverDestroyed<qenPlatformTimerSDL> s_timerStorage;
constinit qenPlatformTimerSDL& s_timer = s_timerStorage.object;
}  // namespace

namespace qenPlatform {
constinit qenPlatformTimer* cTimer = &s_timer;
}
