/*
 * Pins the plane equation, in which a point's distance is normal · point + d and positive means in
 * front. Planes are built from three points or from a normal and a point, then used for side
 * tests, facing, the dominant axis and segment crossings.
 */
#include "engine/math/Plane.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaneTest, ThroughThreePoints) {
  // These points run counter-clockwise seen from +z, which puts the front on that side.
  const qenPlane plane(qenVec3(0, 0, 0), qenVec3(1, 0, 0), qenVec3(1, 1, 0));
  EXPECT_EQ(plane.Normal(), qenVec3(0, 0, 1));
  EXPECT_EQ(plane.d, 0.0f);
  EXPECT_EQ(plane.Distance({0, 0, 2}), 2.0f);
  EXPECT_EQ(plane.PointOnSide({0, 0, 2}), PSIDE_FRONT);
  EXPECT_EQ(plane.PointOnSide({5, 5, -1}), PSIDE_BACK);
  EXPECT_EQ(plane.PointOnSide({5, 5, 0}), PSIDE_ON);

  const qenPlane raised(qenVec3(0, 0, 3), qenVec3(2, 0, 3), qenVec3(2, 2, 3));
  EXPECT_EQ(raised.Normal(), qenVec3(0, 0, 1));
  // Points on the plane have z = 3, so 3 + d = 0.
  EXPECT_EQ(raised.d, -3.0f);

  // Collinear points keep a zero normal.
  const qenPlane flat(qenVec3(0, 0, 0), qenVec3(1, 1, 1), qenVec3(2, 2, 2));
  EXPECT_EQ(flat.Normal(), qenVec3(0, 0, 0));
  EXPECT_EQ(flat.d, 0.0f);
}

TEST(PlaneTest, FromNormalAndPoint) {
  const qenPlane plane(qenVec3(0, 2, 0), qenVec3(7, 3, 1));  // normal kept as given
  EXPECT_EQ(plane.Normal(), qenVec3(0, 2, 0));
  // d = -(2 * 3); with a normal of length 2, distances come out doubled as well.
  EXPECT_EQ(plane.d, -6.0f);
  EXPECT_EQ(plane.Dot(qenVec3(1, 1, 1)), 2.0f);
  // The other plane's d of 100 takes no part.
  EXPECT_EQ(plane.Dot(qenPlane(1, 1, 1, 100)), 2.0f);
  EXPECT_FLOAT_EQ(plane.ToYaw(), 0.0f);
  qenPlane writable;
  // The non-const Normal() refers to the plane's own field, so writing through it changes the
  // plane.
  writable.Normal().Set(1, 0, 0);
  EXPECT_EQ(writable.normal.x, 1.0f);
}

TEST(PlaneTest, FacingAndBestAxis) {
  EXPECT_TRUE(qenPlane(0, -1, 0, 0).IsFacing(0.0f));  // looking along +y at a wall facing back
  EXPECT_FALSE(qenPlane(0, 1, 0, 0).IsFacing(0.0f));
  EXPECT_TRUE(qenPlane(-1, 0, 0, 0).IsFacing(Math::halfPi));
  EXPECT_TRUE(qenPlane(0, 0, 1, 0).IsFacing(0.3f));  // a floor faces every yaw

  struct row_t {
    qenPlane plane;
    int axis;
  };
  // The largest magnitude wins whatever its sign, and a tie goes to the lower axis.
  const row_t rows[] = {{{1, 0, 0, 0}, 0}, {{0, -2, 1, 0}, 1}, {{0, 0, -3, 0}, 2}, {{1, 1, 1, 0}, 0}, {{0, 1, 1, 0}, 1}};
  for (const row_t& row : rows) {
    EXPECT_EQ(row.plane.BestAxis(), row.axis);
  }
}

TEST(PlaneTest, LineIntersect) {
  const qenPlane floor(0, 0, 1, 0);
  // Starts at a value no case expects, so a missing write shows.
  float fraction = -5.0f;
  // Distances 1 and -1 give 1 / (1 + 1) = 0.5. A radius of 0.5 brings the hit forward: (1 - 0.5) /
  // 2 = 0.25.
  EXPECT_TRUE(floor.LineIntersect({0, 0, 1}, {0, 0, -1}, fraction, 0.0f, false));
  EXPECT_EQ(fraction, 0.5f);
  EXPECT_TRUE(floor.LineIntersect({0, 0, 1}, {0, 0, -1}, fraction, 0.5f, false));
  EXPECT_EQ(fraction, 0.25f);
  // Crossing from back to front is not a hit and leaves the fraction at 1.
  EXPECT_FALSE(floor.LineIntersect({0, 0, -1}, {0, 0, 1}, fraction, 0.0f, false));
  EXPECT_EQ(fraction, 1.0f);

  // Wholly behind and moving further back: stops at once only when asked to.
  EXPECT_FALSE(floor.LineIntersect({0, 0, -1}, {0, 0, -2}, fraction, 0.0f, false));
  EXPECT_TRUE(floor.LineIntersect({0, 0, -1}, {0, 0, -2}, fraction, 0.0f, true));
  EXPECT_EQ(fraction, 0.0f);
  // Behind but moving toward the plane is let through even with the flag set.
  EXPECT_FALSE(floor.LineIntersect({0, 0, -2}, {0, 0, -1}, fraction, 0.0f, true));
  // Parallel in front never crosses.
  EXPECT_FALSE(floor.LineIntersect({0, 0, 1}, {5, 0, 1}, fraction, 0.0f, true));
}

}  // namespace
