/*
 * Checks the 3D and 2D vectors with inputs whose results can be worked out by hand. Plain
 * arithmetic is compared exactly, while lengths and pitch get a tolerance because they go through
 * an approximate root. Range errors are caught by an assertion capture, and the random test
 * replays a seed to pin down the order of the draws.
 */
#include "engine/math/Vector.h"

#include <gtest/gtest.h>

#include "engine/common/Str.h"
#include "engine/math/Random.h"
#include "tests/math/ExpectNear.h"
#include "tests/support/QenTest.h"

namespace {

using qenTest::ExpectVecNear;

TEST(Vec3Test, LengthsAndNormalizeUseTheFastRoot) {
  qenVec3 v(3.0f, 4.0f, 0.0f);
  EXPECT_EQ(v.UnitSq(), 25.0f);
  EXPECT_NEAR(v.Unit(), 5.0f, 5.0f * 0.002f);
  EXPECT_EQ(v.Unit(), Math::Sqrt(25.0f));
  v.Normalize();
  ExpectVecNear(v, {0.6f, 0.8f, 0.0f}, 0.002f);
  // Exact equality holds only if Normalize multiplies by the same InvSqrt result, so a change to
  // either one shows here.
  EXPECT_EQ(v.x, 3.0f * Math::InvSqrt(25.0f));

  qenVec3 zero;
  // A zero vector has no direction and must stay zero instead of turning into NaN.
  zero.Normalize();
  EXPECT_EQ(zero, qenVec3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(Math::vecZero, zero);

  EXPECT_EQ(qenVec3(1, 2, 3).DistanceSq(qenVec3(2, 4, 6)), 14.0f);
  EXPECT_NEAR(qenVec3(0, 0, 0).Distance(qenVec3(0, 0, 2)), 2.0f, 0.004f);
}

TEST(Vec3Test, ProductsAndComponentwiseOperators) {
  const qenVec3 a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(a.Dot(b), 32.0f);
  EXPECT_EQ(a.Cross(b), qenVec3(-3, 6, -3));
  EXPECT_EQ(qenVec3(1, 0, 0).Cross(qenVec3(0, 1, 0)), qenVec3(0, 0, 1));
  EXPECT_EQ(a * b, qenVec3(4, 10, 18));
  EXPECT_EQ(b / a, qenVec3(4, 2.5f, 2));
  EXPECT_EQ(qenVec3(1, 1, 1) / 3.0f, qenVec3(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f));
  EXPECT_EQ(-a + b * 2.0f, qenVec3(7, 8, 9));
  qenVec3 c = a;
  c *= b;
  c /= qenVec3(2, 2, 2);
  c -= qenVec3(1, 1, 1);
  // Componentwise: (4, 10, 18) / 2 = (2, 5, 9), less 1 each.
  EXPECT_EQ(c, qenVec3(1, 4, 8));
}

TEST(Vec3Test, IndexingChecksItsRange) {
  qenVec3 v(1, 2, 3);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[2], 3.0f);
  v[1] = 7.0f;
  EXPECT_EQ(v.y, 7.0f);
  qenTest::AssertionCapture capture;
  // An index outside the range reports once and then yields 1, the value of x; y and z hold 7 and
  // 3 at this point.
  EXPECT_EQ(v[3], 1.0f);
  EXPECT_EQ(v[-1], 1.0f);
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_EQ(capture.Conditions()[0], "index >= 0 && index < 3");
}

TEST(Vec3Test, YawAndPitch) {
  struct row_t {
    qenVec3 v;
    float yaw, pitch;
  };
  // Yaw is measured from +y towards +x, so +x gives half pi and -y gives pi. Without a horizontal
  // part the yaw is 0 and the pitch depends on whether z is above 0, which puts the zero vector at
  // minus half pi.
  const row_t rows[] = {
      {{1, 0, 0}, Math::halfPi, 0.0f},   {{0, 1, 0}, 0.0f, 0.0f},          {{0, 0, 5}, 0.0f, 1.5707964f},
      {{0, 0, -1}, 0.0f, -1.5707964f}, {{0, 0, 0}, 0.0f, -1.5707964f},   {{0, -1, 0}, Math::pi, 0.0f},
      {{-1, 0, 1}, -Math::halfPi, Math::pi / 4},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.v.x << " " << row.v.y << " " << row.v.z);
    EXPECT_FLOAT_EQ(row.v.ToYaw(), row.yaw);
    EXPECT_NEAR(row.v.ToPitch(), row.pitch, 0.002f);
  }
}

TEST(Vec3Test, BlendsInPlace) {
  qenVec3 v(0, 0, 0);
  EXPECT_EQ(v.Lerped({4, 8, 0}, 0.25f), qenVec3(1, 2, 0));
  EXPECT_EQ(v, qenVec3(0, 0, 0));
  v.Lerp({4, 8, 0}, 0.5f);
  EXPECT_EQ(v, qenVec3(2, 4, 0));

  qenVec3 r(1, -1, 0);
  r.Reflect({0, 1, 0}, 1.0f);  // mirrors at the plane of the normal
  // The part along the normal is -1; taking it away twice turns y from -1 to 1, where Project
  // takes it away once and leaves 0.
  EXPECT_EQ(r, qenVec3(1, 1, 0));
  qenVec3 p(1, -1, 2);
  p.Project({0, 1, 0}, 1.0f);  // the part along the normal goes
  EXPECT_EQ(p, qenVec3(1, 0, 2));

  qenVec3 c(0, 0, 0);
  // One control point, weighted 0.25, 0.5, 0.25 at the middle: 0.5 · (1, 2, 0) + 0.25 · (2, 0, 0)
  // = (1, 1, 0).
  c.CubicCurve({2, 0, 0}, 0.5f, {1, 2, 0});
  EXPECT_EQ(c, qenVec3(1, 1, 0));
  qenVec3 q(0, 0, 0);
  // Two control points, weighted 0.125, 0.375, 0.375, 0.125: y is 0.375 + 0.375 = 0.75.
  q.QuadraticCurve({1, 0, 0}, 0.5f, {0, 1, 0}, {1, 1, 0});
  EXPECT_EQ(q, qenVec3(0.5f, 0.75f, 0));
  qenVec3 end(3, 3, 3);
  end.QuadraticCurve({1, 0, 0}, 1.0f, {0, 1, 0}, {1, 1, 0});
  EXPECT_EQ(end, qenVec3(1, 0, 0));
}

TEST(Vec3Test, ToStringPrintsThreeFixedNumbers) {
  EXPECT_STREQ(qenVec3(1.0f, -2.5f, 0.0f).ToString().c_str(), "1.000000 -2.500000 0.000000");
  const qenStr big = qenVec3(-3e38f, 3e38f, -3e38f).ToString();
  // 3e38 prints 39 digits, a point and 6 decimals, 46 characters, or 47 with a minus; the middle
  // number has no sign. A shorter buffer would cut the text.
  EXPECT_EQ(big.Length(), 3u * 47u + 2u - 1u);
}

TEST(Vec3Test, RandomizeDrawsZThenYThenX) {
  Math::SetRandomSeed(42);
  const float first = Math::RandCFloat(), second = Math::RandCFloat(), third = Math::RandCFloat();
  const uint64_t stateAfterThree = Math::GetRandomState();

  Math::SetRandomSeed(42);
  qenVec3 unchanged(5, 6, 7);
  // An amount of 0 leaves the vector alone but still uses three draws, so the generator's sequence
  // does not depend on the amount.
  unchanged.Randomize(0.0f);
  EXPECT_EQ(unchanged, qenVec3(5, 6, 7));
  EXPECT_EQ(Math::GetRandomState(), stateAfterThree);

  Math::SetRandomSeed(42);
  qenVec3 v;
  v.Randomize(1.0f);
  qenVec3 expected(third, second, first);
  expected.Normalize();
  EXPECT_EQ(v, expected);
}

TEST(Vec2Test, Arithmetic) {
  const qenVec2 a(1, 2), b(3, 5);
  EXPECT_EQ(a + b, qenVec2(4, 7));
  EXPECT_EQ(b - a, qenVec2(2, 3));
  EXPECT_EQ(a * 2.0f, qenVec2(2, 4));
  EXPECT_EQ(a.Dot(b), 13.0f);
  EXPECT_EQ(a.DistanceSq(b), 13.0f);
}

}  // namespace
