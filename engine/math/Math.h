#pragma once
// The scalar half of the engine's math: constants, the fast square roots and the small
// helpers that movement, view and script code share. Everything works in 32-bit floats
// and is built without contraction or fast-math, so that host, clients and demo
// playback compute the same bits. Stateless and safe on any thread; the random-number
// functions of the same group live in Random.h.

#include <bit>
#include <cmath>
#include <cstdint>

namespace Math {

inline constexpr float pi = 3.1415927f;
inline constexpr float halfPi = 1.5707964f;
inline constexpr float twoPi = 6.2831855f;
inline constexpr float degToRad = 0.017453292f;
inline constexpr float radToDeg = 57.295776f;

// Fast inverse square root: a bit-pattern estimate and one Newton step (relative error
// about 0.2 %). Per-tic code relies on exactly these bits, so keep the operation order.
inline float InvSqrt(float x) {
  const float xHalf = 0.5f * x;
  float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(x) >> 1));
  y = y * (1.5f - xHalf * y * y);
  return y;
}

// Fast square root: x times its fast inverse square root; 0 for 0.
inline float Sqrt(float x) { return x == 0.0f ? 0.0f : x * InvSqrt(x); }

inline float Sin(float x) { return std::sin(x); }
inline float Cos(float x) { return std::cos(x); }
inline float Tan(float x) { return std::tan(x); }
inline float ATan2(float y, float x) { return std::atan2(y, x); }
inline float Pow(float x, float y) { return std::pow(x, y); }
inline float Floor(float x) { return std::floor(x); }
inline float Ceil(float x) { return std::ceil(x); }
inline float Log(float x) { return std::log(x); }
inline float Fabs(float x) { return std::fabs(x); }
// Wraps like the hardware for the most negative value instead of overflowing.
inline int Abs(int x) { return x < 0 ? static_cast<int>(0u - static_cast<uint32_t>(x)) : x; }

// Arc cosine from a 1024-entry table, linearly interpolated; 0 for x >= 1 (and for
// NaN), pi for x <= -1.
float ACos(float x);

inline float Deg2Rad(float x) { return x * degToRad; }
inline float Rad2Deg(float x) { return x * radToDeg; }

inline float Lerp(float a, float b, float t) { return (b - a) * t + a; }

// The second operand wins when the two are equal or unordered.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }

// Raises the value to low, then lowers it to high: high wins when the bounds cross.
inline void Clamp(float& value, float low, float high) {
  if (value < low) {
    value = low;
  }
  if (value > high) {
    value = high;
  }
}

// Moves value toward target by step without passing it.
float IncMax(float value, float step, float target);
// value + (target - value) * t, never past the target; t exactly 1 gives the target.
float NLerp(float value, float t, float target);
// Adds delta to value within [-limit, limit]; a delta against the value's sign counts
// one and a half times (turning round is quicker than speeding up).
float Accelerate(float value, float delta, float limit);

float SmoothStep(float a, float b, float x);
// Cubic from 0 to 1 over t in [0, 1] with slope a at 0 and slope b at 1.
inline float HermiteBlend(float a, float b, float t) {
  return (3.0f - b - 2.0f * a) * t * t + (b - 2.0f + a) * t * t * t + a * t;
}
inline float CosTween(float x) { return 0.5f - std::cos(x * pi) * 0.5f; }
// 0 at x = 0, 1 at x = 0.5, 0 again at x = 1.
inline float CosArc(float x) { return (1.0f - std::cos(x * 360.0f * degToRad)) * 0.5f; }

}  // namespace Math
