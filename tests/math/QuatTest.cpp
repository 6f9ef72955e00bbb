/*
 * Pins the quaternion conventions: how a vector is rotated, the order of products, and conversion
 * from angles, vectors and matrices. A vector stands on the left of its quaternion, yet in a
 * product of quaternions the right operand acts first, the reverse of the matrix product. Most
 * checks compare rotated vectors or components within a tolerance, using unit quaternions from a
 * fixed seed.
 */
#include "engine/math/Quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <random>

#include "engine/math/Matrix.h"
#include "engine/math/Vector.h"
#include "tests/math/ExpectNear.h"
#include "tests/support/QenTest.h"

namespace {

using qenTest::ExpectQuatNear;
using qenTest::ExpectVecNear;
constexpr float kQuatTolerance = 1e-5f;

// Same rotation: q or -q.
void ExpectSameRotation(const qenQuat& q, const qenQuat& expected) {
  // A negative dot product means the two lie on opposite signs of the same rotation, so q is
  // flipped before comparing.
  const float sign = q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w < 0 ? -1.0f : 1.0f;
  ExpectQuatNear(qenQuat(q.x * sign, q.y * sign, q.z * sign, q.w * sign), expected, kQuatTolerance);
}

std::vector<qenQuat> RandomUnitQuats(int count) {
  // The fixed seed gives the same inputs on each run, so a traced index can be reproduced.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<qenQuat> out;
  while (static_cast<int>(out.size()) < count) {
    qenQuat q(dist(rng), dist(rng), dist(rng), dist(rng));
    const float length = std::sqrt(q.LengthSq());
    // Very short candidates are dropped, as dividing by a tiny length would magnify rounding or
    // divide by zero. The exact root is used because Normalize is checked just to 0.002, too
    // coarse for kQuatTolerance.
    if (length > 0.1f) {
      out.emplace_back(q.x / length, q.y / length, q.z / length, q.w / length);
    }
  }
  return out;
}

TEST(QuatTest, PositiveAngleAboutZTurnsTheWayYawGrows) {
  const qenQuat q(Math::halfPi, qenVec3(0, 0, 1));
  // x goes to -y and y to x, clockwise seen from above, matching the yaw of AnglesToVectors.
  ExpectVecNear(qenVec3(1, 0, 0) * q, {0, -1, 0}, kQuatTolerance);
  ExpectVecNear(qenVec3(0, 1, 0) * q, {1, 0, 0}, kQuatTolerance);
  qenVec3 v(0, 0, 2);
  v *= q;
  ExpectVecNear(v, {0, 0, 2}, kQuatTolerance);
  EXPECT_EQ(qenVec3(1, 2, 3) * quatIdentity, qenVec3(1, 2, 3));
}

TEST(QuatTest, ProductAppliesTheRightOperandFirst) {
  const std::vector<qenQuat> quats = RandomUnitQuats(20);
  for (size_t i = 0; i + 1 < quats.size(); i++) {
    SCOPED_TRACE(i);
    const qenQuat& a = quats[i];
    const qenQuat& b = quats[i + 1];
    // The textbook product of b and a, in that order, written out to pin what a * b means.
    const qenQuat direct(b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
                         b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z);
    ExpectQuatNear(a * b, direct, kQuatTolerance);
    const qenVec3 v(0.3f, -1.2f, 2.0f);
    // Turning by a and then by b equals one turn by b * a, so the operands swap when rotations are
    // merged.
    ExpectVecNear((v * a) * b, v * (b * a), kQuatTolerance);
  }
  ExpectQuatNear(quatIdentity * quats[0], quats[0], 1e-6f);
  const qenQuat sum = quats[0] + quats[1] - quats[1];
  ExpectQuatNear(sum, quats[0], 1e-6f);
}

TEST(QuatTest, FromThreeAngles) {
  // The arguments are angles about x, y and z in that order; one at a time, each must match its
  // axis-angle form.
  ExpectQuatNear(qenQuat(0.0f, 0.0f, 0.8f), qenQuat(0.8f, qenVec3(0, 0, 1)), kQuatTolerance);
  ExpectQuatNear(qenQuat(0.8f, 0.0f, 0.0f), qenQuat(0.8f, qenVec3(1, 0, 0)), kQuatTolerance);
  ExpectQuatNear(qenQuat(0.0f, 0.8f, 0.0f), qenQuat(0.8f, qenVec3(0, 1, 0)), kQuatTolerance);
  EXPECT_NEAR(qenQuat(0.3f, -1.1f, 2.5f).LengthSq(), 1.0f, 1e-6f);
}

TEST(QuatTest, NormalizeAndIndexing) {
  qenQuat q(0, 0, 3, 4);
  q.Normalize();
  EXPECT_NEAR(q.z, 0.6f, 0.002f);
  EXPECT_NEAR(q.w, 0.8f, 0.002f);
  EXPECT_EQ(q[2], q.z);
  EXPECT_EQ(q[3], q.w);
  qenTest::AssertionCapture capture;
  // An index out of range reports the assertion and falls back to x.
  EXPECT_EQ(q[4], q.x);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Conditions()[0], "index >= 0 && index < 4");
}

TEST(QuatTest, MatrixConversionsRoundTrip) {
  // The identity comes back with w = -1, which is the same rotation as w = 1.
  EXPECT_EQ(qenMatrix().ToQuat(), qenQuat(0, 0, 0, -1));
  std::vector<qenQuat> quats = RandomUnitQuats(30);
  // Half turns make the trace negative and take the other branch on each axis.
  quats.emplace_back(1, 0, 0, 0);
  quats.emplace_back(0, 1, 0, 0);
  quats.emplace_back(0, 0, 1, 0);
  quats.emplace_back(0.6f, 0.8f, 0, 0);
  for (size_t i = 0; i < quats.size(); i++) {
    SCOPED_TRACE(i);
    const qenMatrix m(quats[i]);
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[12], 0.0f);
    const qenQuat back = m.ToQuat();
    // The matrix is the same for q and -q, so the sign cannot survive the round trip.
    ExpectSameRotation(back, quats[i]);
    EXPECT_NEAR(back.LengthSq(), 1.0f, 1e-6f);
  }
}

TEST(QuatTest, VectorToQuatTurnsForwardOntoTheVector) {
  EXPECT_EQ(qenVec3(0, 5, 0).ToQuat(), quatIdentity);
  // A zero vector has no direction and yields the identity instead of NaN.
  EXPECT_EQ(qenVec3(0, 0, 0).ToQuat(), quatIdentity);
  ExpectVecNear(qenVec3(0, 1, 0) * qenVec3(1, 0, 0).ToQuat(), {1, 0, 0}, kQuatTolerance);

  // Straight back leaves the turning axis undefined, as the cross product with forward is zero;
  // the half turn is made about z.
  const qenQuat halfTurn = qenVec3(0, -1, 0).ToQuat();
  ExpectQuatNear(halfTurn, qenQuat(0, 0, 1, 0), kQuatTolerance);
  ExpectVecNear(qenVec3(0, 1, 0) * halfTurn, {0, -1, 0}, kQuatTolerance);

  for (const qenVec3& target : {qenVec3(0, 0, -1), qenVec3(3, 4, 0), qenVec3(-1, -2, 2), qenVec3(0.1f, -5, 0.2f)}) {
    SCOPED_TRACE(testing::Message() << target.x << " " << target.y << " " << target.z);
    // Targets need not be unit length: (3, 4, 0) has squared length 25 and is compared as (0.6,
    // 0.8, 0).
    const qenVec3 unit = target / std::sqrt(target.UnitSq());
    ExpectVecNear(qenVec3(0, 1, 0) * target.ToQuat(), unit, kQuatTolerance);
    EXPECT_EQ(target.ToQuaternion(), target.ToQuat());
  }
}

}  // namespace
