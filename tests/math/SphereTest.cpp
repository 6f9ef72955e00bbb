/*
 * Checks a sphere's line intersection in three and two dimensions and its 2D push-out. The
 * fraction passed to LineIntersect goes both ways: it brings in the nearest hit so far and is
 * replaced only by a nearer contact. Expected values come from spheres placed on the x axis or
 * level with the point, where the contact can be worked out by hand.
 */
#include "engine/math/Sphere.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/QenTest.h"

namespace {

TEST(SphereTest, LineIntersectFindsTheFirstContact) {
  const qenSphere sphere(1.0f, qenVec3(5, 0, 0));
  float fraction = 1.0f;
  qenVec3 normal;
  EXPECT_TRUE(sphere.LineIntersect({0, 0, 0}, {10, 0, 0}, fraction, &normal));
  // The line enters at x = 4, which is 4 / 10 of its length; the normal there points back towards
  // the start.
  EXPECT_NEAR(fraction, 0.4f, 0.002f);
  EXPECT_NEAR(normal.x, -1.0f, 0.002f);
  EXPECT_NEAR(normal.y, 0.0f, 1e-6f);
  EXPECT_NEAR(normal.z, 0.0f, 1e-6f);

  fraction = 0.3f;  // something nearer was hit already
  EXPECT_FALSE(sphere.LineIntersect({0, 0, 0}, {10, 0, 0}, fraction, nullptr));
  EXPECT_EQ(fraction, 0.3f);

  fraction = 1.0f;
  // These misses share one fraction, so the check after them shows that none wrote to it. The
  // first would touch at 4 / 2 = 2, past the end; the second passes the centre at about 1.44, more
  // than the radius.
  EXPECT_FALSE(sphere.LineIntersect({0, 0, 0}, {2, 0, 0}, fraction, nullptr));     // stops short
  EXPECT_FALSE(sphere.LineIntersect({0, 0, 0}, {10, 3, 0}, fraction, nullptr));    // passes by
  EXPECT_FALSE(sphere.LineIntersect({0, 0, 0}, {-10, 0, 0}, fraction, nullptr));   // centre behind
  EXPECT_FALSE(sphere.LineIntersect({0, 0, 0}, {0, 0, 0}, fraction, nullptr));     // no length
  EXPECT_EQ(fraction, 1.0f);

  // Starting inside gives a negative fraction.
  EXPECT_TRUE(sphere.LineIntersect({5, 0, 0}, {15, 0, 0}, fraction, nullptr));
  EXPECT_NEAR(fraction, -0.1f, 0.002f);
}

TEST(SphereTest, IncomingFractionIsChecked) {
  const qenSphere sphere(1.0f, qenVec3(5, 0, 0));
  qenTest::AssertionCapture capture;
  float fraction = 2.0f;
  // The assertion reports the 2.0 but does not stop the call, which still finds the hit.
  EXPECT_TRUE(sphere.LineIntersect({0, 0, 0}, {10, 0, 0}, fraction, nullptr));
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Conditions()[0], "fInOutFrac >= -1 && fInOutFrac <= 1");
}

TEST(SphereTest, LineIntersect2DFlattensTheNormal) {
  const qenSphere sphere(4.0f, qenVec3(5, 0, 3));
  float fraction = 1.0f;
  qenVec3 normal;
  EXPECT_TRUE(sphere.LineIntersect2D(0, 0, 10, 0, fraction, &normal));
  // The plane z = 0 lies 3 below the centre and cuts a circle of radius sqrt(16 - 9), so the entry
  // is at 5 - sqrt(7). The unflattened normal would be about (-0.66, 0, -0.75).
  EXPECT_NEAR(fraction, (5.0f - std::sqrt(7.0f)) / 10.0f, 0.002f);
  EXPECT_EQ(normal.z, 0.0f);
  EXPECT_NEAR(normal.x, -1.0f, 0.004f);
}

TEST(SphereTest, PushPointOut2D) {
  const qenSphere sphere(2.0f, qenVec3(1, 1, 9));
  float x = 2.0f, y = 1.0f;
  sphere.PushPointOut2D(x, y);
  // The point is 1 from the centre and moves out to the radius, 1 + 2 = 3; the sphere's z of 9
  // plays no part.
  EXPECT_NEAR(x, 3.0f, 0.006f);
  EXPECT_EQ(y, 1.0f);

  x = 1.0f, y = 1.0f;  // at the centre: no direction to push along
  sphere.PushPointOut2D(x, y);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 1.0f);

  x = 5.0f, y = 1.0f;  // outside stays
  sphere.PushPointOut2D(x, y);
  EXPECT_EQ(x, 5.0f);
}

}  // namespace
