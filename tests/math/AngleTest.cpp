/*
 * Pins the arithmetic of an angle kept in radians from -pi to pi, both ends included, and the
 * direction vectors built from yaw, pitch and roll. Wrapping is mostly compared exactly, since the
 * moment at which rounding happens is part of the contract. Differences and interpolation follow
 * the shorter arc, so several cases straddle the seam at pi.
 */
#include "engine/math/Angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(AngleTest, ArithmeticWraps) {
  EXPECT_EQ(static_cast<float>(qenAngle(7.0f)), 7.0f - 6.2831855f);
  EXPECT_EQ(static_cast<float>(qenAngle(-7.0f)), -7.0f + 6.2831855f);
  EXPECT_EQ(static_cast<float>(qenAngle(Math::pi)), Math::pi);
  EXPECT_EQ(static_cast<float>(qenAngle(3.0f) + 1.0f), 4.0f - 6.2831855f);
  EXPECT_EQ(static_cast<float>(qenAngle(-3.0f) - qenAngle(1.0f)), -4.0f + 6.2831855f);
  EXPECT_EQ(static_cast<float>(-qenAngle(Math::pi)), -Math::pi);
  // The sum is wrapped, not the operand first (which rounds differently for large ones).
  qenAngle a(3.0f);
  // 23 needs four turns taken off and ends near -2.13; wrapping 20 first lands close by but with
  // other low bits.
  a += 20.0f;
  EXPECT_EQ(static_cast<float>(a), qenAngle::Wrap(23.0f));
  EXPECT_NE(static_cast<float>(a), qenAngle::Wrap(3.0f + qenAngle::Wrap(20.0f)));
  EXPECT_EQ(static_cast<float>(qenAngle(3.0f) - 15.0f), qenAngle::Wrap(3.0f - 15.0f));
  EXPECT_NE(static_cast<float>(qenAngle(3.0f) - 15.0f), qenAngle::Wrap(3.0f - qenAngle::Wrap(15.0f)));
  a = 3.0f;
  a -= 15.0f;
  EXPECT_EQ(static_cast<float>(a), qenAngle::Wrap(3.0f - 15.0f));
  a = 10.0f;
  // Assignment wraps too: 10 loses two turns, written as two subtractions because each one rounds.
  EXPECT_EQ(a.Value(), 10.0f - 6.2831855f - 6.2831855f);
}

TEST(AngleTest, WrapEndsForHugeAndInfiniteValues) {
  // Floats near 1e30 lie far more than a turn apart, so subtracting one turn changes nothing and a
  // plain loop would never end.
  const float huge = qenAngle::Wrap(1e30f);
  EXPECT_GE(huge, -Math::pi);
  EXPECT_LE(huge, Math::pi);
  EXPECT_TRUE(std::isnan(qenAngle::Wrap(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(qenAngle::Wrap(std::nanf(""))));
  // Below the reduction threshold the plain loop decides, bit for bit.
  float looped = 1000.0f;
  while (looped > Math::pi) {
    looped -= Math::twoPi;
  }
  EXPECT_EQ(qenAngle::Wrap(1000.0f), looped);
}

TEST(AngleTest, DiffTakesTheShortWay) {
  // The result is this angle minus the argument: 3 - (-3) = 6, which wraps to 6 - 2pi, about
  // -0.283.
  EXPECT_NEAR(qenAngle(3.0f).Diff(-3.0f), -0.2831853f, 1e-6f);
  EXPECT_NEAR(qenAngle(-3.0f).Diff(qenAngle(3.0f)), 0.2831853f, 1e-6f);
  EXPECT_EQ(qenAngle(1.0f).Diff(0.25f), 0.75f);
  EXPECT_NEAR(qenAngle(0.5f).Diff(0.5f + 6.2831855f), 0.0f, 1e-6f);
}

TEST(AngleTest, InterpolateTakesTheShortWay) {
  // The midpoint lies on the seam, where rounding may give either pi or -pi, hence the fabs.
  EXPECT_NEAR(std::fabs(qenAngle(3.0f).Interpolate(-3.0f, 0.5f)), Math::pi, 1e-6f);
  EXPECT_NEAR(std::fabs(qenAngle(-3.0f).Interpolate(3.0f, 0.5f)), Math::pi, 1e-6f);
  EXPECT_NEAR(qenAngle(3.0f).Interpolate(-3.0f, 0.25f), 3.0f + 0.2831853f * 0.25f, 1e-6f);
  EXPECT_EQ(qenAngle(0.0f).Interpolate(1.0f, 0.5f), 0.5f);
  EXPECT_EQ(qenAngle(1.0f).Interpolate(-1.0f, 0.5f), 0.0f);
  EXPECT_EQ(qenAngle(0.0f).Interpolate(1.0f + 6.2831855f, 1.0f), qenAngle::Wrap(1.0f + 6.2831855f));
}

TEST(AngleTest, AnglesToVectors) {
  qenVec3 forward, up, right;
  // Zero yaw looks along +y, and growing yaw turns toward +x.
  AnglesToVectors(&forward, &up, &right, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(forward, qenVec3(0, 1, 0));
  EXPECT_EQ(right, qenVec3(1, 0, 0));
  EXPECT_EQ(up, qenVec3(0, 0, 1));

  AnglesToVectors(&forward, nullptr, &right, Math::halfPi, 0.0f, 0.0f);
  EXPECT_NEAR(forward.x, 1.0f, 1e-6f);
  EXPECT_NEAR(forward.y, 0.0f, 1e-6f);
  EXPECT_NEAR(right.x, 0.0f, 1e-6f);
  EXPECT_NEAR(right.y, -1.0f, 1e-6f);

  // A positive pitch looks down; a roll tips the right vector up or down.
  AnglesToVectors(&forward, nullptr, nullptr, 0.0f, 0.5f, 0.0f);
  EXPECT_LT(forward.z, 0.0f);
  EXPECT_EQ(forward, qenVec3(0.0f, std::cos(0.5f), -std::sin(0.5f)));
  AnglesToVectors(nullptr, nullptr, &right, 0.0f, 0.0f, 0.5f);
  EXPECT_EQ(right, qenVec3(std::cos(0.5f), 0.0f, std::sin(0.5f)));
  // With all three outputs null the call just has to return.
  AnglesToVectors(nullptr, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
}

}  // namespace
