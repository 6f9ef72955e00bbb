/*
 * Provides a table-based arc cosine and helpers that step or blend a value without overshooting.
 * The table is built on the first ACos call that reaches it; the other functions keep no state.
 */
#include "engine/math/Math.h"

#include <array>

namespace {

// acos(k / 1023) for k = 0 .. 1023, computed once in double and rounded to float.
const std::array<float, 1024>& ACosTable() {
  static const std::array<float, 1024> table = [] {
    std::array<float, 1024> t{};
    for (int k = 0; k < 1024; k++) {
      t[k] = static_cast<float>(std::acos(static_cast<double>(k) / 1023.0));
    }
    return t;
  }();
  return table;
}

}  // namespace

namespace Math {

float ACos(float x) {
  const float scaled = std::fabs(x) * 1023.0f;
  // Also catches NaN before it is turned into an index.
  if (!(scaled < 1023.0f)) {
    return x < 0.0f ? pi : 0.0f;
  }
  const int i = static_cast<int>(scaled);
  const std::array<float, 1024>& table = ACosTable();
  // scaled is below 1023, so i + 1 never passes the last entry. For x = -0.5 it is 511.5, halfway
  // between entries 511 and 512; the result is then mirrored by acos(-x) = pi - acos(x).
  const float v = table[i] + (table[i + 1] - table[i]) * (scaled - static_cast<float>(i));
  return x < 0.0f ? pi - v : v;
}

float IncMax(float value, float step, float target) {
  if (value < target) {
    return Min(value + step, target);
  }
  if (value > target) {
    return Max(value - step, target);
  }
  return value;
}

float NLerp(float value, float t, float target) {
  // value + (target - value) can round to a neighbour of target, so the end point is returned
  // directly.
  if (t == 1.0f) {
    return target;
  }
  const float result = value + (target - value) * t;
  if (value < target) {
    return Min(result, target);
  }
  if (value > target) {
    return Max(result, target);
  }
  return result;
}

float Accelerate(float value, float delta, float limit) {
  if (delta < 0.0f && value <= -limit) {
    return -limit;
  }
  if (delta > 0.0f && value >= limit) {
    return limit;
  }
  if ((value < 0.0f && delta > 0.0f) || (value > 0.0f && delta < 0.0f)) {
    delta *= 1.5f;
  }
  const float sum = value + delta;
  // Only the bound that delta moves toward is applied: value 12 with limit 10 and delta -1 becomes
  // 10.5, not 10.
  return delta < 0.0f ? Max(-limit, sum) : Min(limit, sum);
}

float SmoothStep(float a, float b, float x) {
  float t = (x - a) / (b - a);
  Clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

}  // namespace Math
