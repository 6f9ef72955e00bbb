/*
 * Pins the scalar helpers: approximate roots, a table-based arc cosine, stepping and clamping, and
 * blend curves. Many expectations are exact because the edge behaviour is the contract, including
 * the operand returned on a tie. Tolerances appear where a helper approximates or where
 * trigonometry rounds.
 */
#include "engine/math/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One call: a, b and c are passed in that order to the function under test.
struct scalarRow_t {
  float a, b, c;
  float expected;
};

TEST(MathTest, FastRootsStayWithinTheirErrorAndKeepZero) {
  for (float x : {1e-6f, 0.01f, 0.5f, 1.0f, 2.0f, 3.0f, 100.0f, 12345.0f, 1e8f}) {
    SCOPED_TRACE(x);
    // Multiplying by the true root turns the check into a relative error of 0.2%, which suits 1e-6
    // as well as 1e8.
    EXPECT_NEAR(Math::InvSqrt(x) * std::sqrt(x), 1.0f, 0.002f);
    EXPECT_NEAR(Math::Sqrt(x) / std::sqrt(x), 1.0f, 0.002f);
    // One Newton step from the estimate, never the exact result for these values.
    EXPECT_NE(Math::Sqrt(x), std::sqrt(x));
  }
  EXPECT_EQ(Math::Sqrt(0.0f), 0.0f);
}

TEST(MathTest, ACosUsesTheTableAndItsEdges) {
  struct row_t {
    float x, expected;
  };
  // Inputs beyond ±1 take the result of the nearer end, and NaN gives 0.
  const row_t rows[] = {{1.0f, 0.0f},  {-1.0f, Math::pi}, {0.0f, 1.5707964f},   {2.0f, 0.0f},
                        {-2.0f, Math::pi}, {1e30f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.x);
    EXPECT_EQ(Math::ACos(row.x), row.expected);
  }
  // Between table entries the interpolation stays close to the real function (except
  // right next to ±1, where the curve is too steep for a straight line).
  for (float x : {0.1f, 0.5f, -0.5f, 0.9f, -0.95f}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(Math::ACos(x), std::acos(x), 2e-3f);
  }
  EXPECT_NEAR(Math::ACos(0.5f), 1.0471976f, 1e-5f);
}

TEST(MathTest, Accelerate) {
  // Value, delta, limit. In the first row 5 - 1 * 1.5 = 3.5, and -4 + 2 * 1.5 = -1 works the same
  // way. Past the limit with no delta the signs differ: 6 drops to 5, while -6 stays.
  const scalarRow_t rows[] = {
      {5, -1, 5, 3.5f},  // the opposing delta counts 1.5 times
      {-5, -1, 5, -5}, {4, 2, 5, 5}, {-2, -1, 5, -3}, {-6, 0, 5, -6}, {6, 0, 5, 5}, {-4, 2, 5, -1}, {6, 1, 5, 5},
  };
  for (const scalarRow_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a << " " << row.b << " " << row.c);
    EXPECT_EQ(Math::Accelerate(row.a, row.b, row.c), row.expected);
  }
}

TEST(MathTest, StepsTowardATargetNeverPassIt) {
  // Start, fraction, target; a fraction above 1 ends on the target.
  const scalarRow_t nlerp[] = {{10, 0.5f, 0, 5}, {0, 0.5f, 10, 5}, {3, 1, 7, 7}, {0, 2, 10, 10}, {10, 3, 0, 0}};
  for (const scalarRow_t& row : nlerp) {
    SCOPED_TRACE(testing::Message() << "NLerp " << row.a << " " << row.b << " " << row.c);
    EXPECT_EQ(Math::NLerp(row.a, row.b, row.c), row.expected);
  }
  // Value, step, target. The step is a size whose direction comes from the target: 20 goes down to
  // 16, and 12 stops at 10 instead of reaching 8.
  const scalarRow_t incMax[] = {{9, 4, 10, 10}, {12, 4, 10, 10}, {2, 4, 10, 6}, {20, 4, 10, 16}, {10, 4, 10, 10}};
  for (const scalarRow_t& row : incMax) {
    SCOPED_TRACE(testing::Message() << "IncMax " << row.a << " " << row.b << " " << row.c);
    EXPECT_EQ(Math::IncMax(row.a, row.b, row.c), row.expected);
  }
}

TEST(MathTest, ClampMinAndMax) {
  float v = 5.0f;
  Math::Clamp(v, 10.0f, 2.0f);  // crossed bounds: the upper one wins
  EXPECT_EQ(v, 2.0f);
  v = -1.0f;
  Math::Clamp(v, 0.0f, 1.0f);
  EXPECT_EQ(v, 0.0f);

  // The second operand wins on ties and when unordered.
  EXPECT_TRUE(std::signbit(Math::Min(0.0f, -0.0f)));
  EXPECT_TRUE(std::signbit(Math::Max(0.0f, -0.0f)));
  EXPECT_EQ(Math::Min(std::nanf(""), 1.0f), 1.0f);
  EXPECT_EQ(Math::Max(std::nanf(""), 1.0f), 1.0f);
  EXPECT_EQ(Math::Min(2.0f, 3.0f), 2.0f);
  EXPECT_EQ(Math::Max(2.0f, 3.0f), 3.0f);
  EXPECT_EQ(Math::Abs(-7), 7);
}

TEST(MathTest, BlendCurves) {
  EXPECT_EQ(Math::Lerp(2.0f, 4.0f, 0.25f), 2.5f);
  // Positions outside the two edges are held at 0 and 1.
  EXPECT_EQ(Math::SmoothStep(0.0f, 10.0f, -5.0f), 0.0f);
  EXPECT_EQ(Math::SmoothStep(0.0f, 10.0f, 5.0f), 0.5f);
  EXPECT_EQ(Math::SmoothStep(0.0f, 10.0f, 50.0f), 1.0f);
  EXPECT_EQ(Math::HermiteBlend(0.0f, 0.0f, 0.5f), 0.5f);
  EXPECT_EQ(Math::HermiteBlend(1.0f, 1.0f, 0.25f), 0.25f);  // slopes 1: the straight line
  EXPECT_NEAR(Math::CosTween(0.5f), 0.5f, 1e-6f);
  EXPECT_EQ(Math::CosTween(1.0f), 1.0f);
  // Unlike CosTween, which ends at 1, this curve peaks halfway and is back at 0 at the end.
  EXPECT_NEAR(Math::CosArc(0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(Math::CosArc(1.0f), 0.0f, 1e-6f);
  EXPECT_EQ(Math::Deg2Rad(180.0f), 180.0f * 0.017453292f);
  EXPECT_NEAR(Math::Deg2Rad(180.0f), Math::pi, 1e-6f);
  EXPECT_EQ(Math::Rad2Deg(1.0f), 57.295776f);
}

}  // namespace
