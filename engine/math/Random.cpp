#include "engine/math/Random.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

#include "engine/common/Assert.h"

namespace {

// Plain loads and stores (no read-modify-write): unlocked by design, yet free of data
// races in the language's sense.
std::atomic<uint64_t> g_state{0};

// The twister is stepped under a lock: its 624 words must never be torn.
std::mutex g_twisterMutex;
std::mt19937 g_twister;  // seeded with 5489

uint64_t SteadyNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::atomic<Math::randomClockFn_t> g_clock{&SteadyNanoseconds};
std::atomic<bool> g_haveStartTime{false};
std::atomic<uint64_t> g_startTime{0};

uint64_t Step() {
  const uint64_t state = g_state.load(std::memory_order_relaxed) * 1664525u + 221297u;
  g_state.store(state, std::memory_order_relaxed);
  return state;
}

uint32_t TwisterDraw() {
  std::lock_guard<std::mutex> lock(g_twisterMutex);
  return static_cast<uint32_t>(g_twister());
}

}  // namespace

namespace Math {

void SetRandomSeed(uint32_t value) {
  g_state.store(static_cast<uint32_t>(value * 138138u + 69069u), std::memory_order_relaxed);

  const randomClockFn_t clock = g_clock.load();
  if (!g_haveStartTime.load()) {
    g_startTime.store(clock());
    g_haveStartTime.store(true);
  }
  const uint64_t elapsed = clock() - g_startTime.load();
  std::lock_guard<std::mutex> lock(g_twisterMutex);
  g_twister.seed(static_cast<uint32_t>(elapsed));
}

int Rand() {
  const uint64_t state = Step();
  const uint64_t a = (state >> 31) + ((state >> 15) & 0x7FFF) + (state & 0x7FFF);
  return static_cast<int>((a + (a >> 15)) & 0x7FFF);
}

uint8_t RandByte() {
  const uint64_t state = Step();
  const uint64_t a = (state >> 15) + ((state >> 7) & 0xFF) + (state & 0xFF);
  return static_cast<uint8_t>((a + (a >> 7)) & 0xFF);
}

int RandMax(int n) { return n == 0 ? 0 : Rand() % n; }

float RandFloat() { return static_cast<float>(Rand()) * (1.0f / 32768.0f); }

float RandCFloat() { return static_cast<float>(Rand() % 20000 - 10000) * 0.0001f; }

float RandRange(float a, float b) {
  const float d = static_cast<float>(Rand() % 10000) * 0.0001f;
  return (1.0f - d) * b + d * a;
}

int SysRand() { return SysRandRange(0, 32767); }

uint32_t SysRandDraw() { return TwisterDraw(); }

int SysRandRange(int a, int b) {
  if (b < a) {
    QEN_ASSERT(a <= b);
    return a;
  }
  // Draws beyond the largest multiple of the range are rejected so that every value is
  // equally likely.
  const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(b) - a) + 1;
  const uint64_t scaling = (uint64_t{1} << 32) / range;
  const uint64_t past = range * scaling;
  uint64_t draw;
  do {
    draw = TwisterDraw();
  } while (draw >= past);
  return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(draw / scaling));
}

float SysRandFloat() {
  // The draw rounds to 24 bits; the few that round up to 2^32 give the float just below 1.
  const float f = static_cast<float>(TwisterDraw()) / 4294967296.0f;
  return f < 1.0f ? f : 0.99999994f;
}

randomClockFn_t SetRandomClock(randomClockFn_t clock) {
  return g_clock.exchange(clock ? clock : &SteadyNanoseconds);
}

uint64_t GetRandomState() { return g_state.load(std::memory_order_relaxed); }
void SetRandomState(uint64_t state) { g_state.store(state, std::memory_order_relaxed); }

void ResetRandom() {
  g_state.store(0, std::memory_order_relaxed);
  g_haveStartTime.store(false);
  g_startTime.store(0);
  std::lock_guard<std::mutex> lock(g_twisterMutex);
  g_twister.seed(std::mt19937::default_seed);
}

}  // namespace Math
