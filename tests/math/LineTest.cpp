/*
 * Checks the values a 2D segment derives from its end points, and its test for a point within a
 * radius.
 */
#include "engine/math/Line.h"

#include <gtest/gtest.h>

namespace {

TEST(LineTest, FieldsOfASegment) {
  const qenLine line(1, 2, 4, 6);
  EXPECT_EQ(line.start, qenVec2(1, 2));
  EXPECT_EQ(line.end, qenVec2(4, 6));
  EXPECT_EQ(line.direction, qenVec2(3, 4));
  // The normal is (dy, -dx), so direction (3, 4) gives (4, -3).
  EXPECT_EQ(line.normal, qenVec2(4, -3));
  // Length 5 gives 4/5 and -3/5; the tolerance leaves room for an approximate root.
  EXPECT_NEAR(line.unitNormal.x, 0.8f, 0.002f);
  EXPECT_NEAR(line.unitNormal.y, -0.6f, 0.002f);
  static_assert(sizeof(qenLine) == 10 * sizeof(float));
}

TEST(LineTest, IsPointInRadius) {
  const qenLine line(0, 0, 10, 0);
  struct row_t {
    qenVec2 point;
    float radius;
    bool twoSided;
    bool inside;
    // Squared distance to the nearest point of the segment, or -1 behind a one-sided one. The
    // reach is inclusive: 9 fails radius 2 (4) but passes radius 3 (9).
    float distance;
  };
  const row_t rows[] = {
      {{5, 1}, 2, true, true, 1},     // two-sided: plain squared distance
      {{5, 1}, 0.5f, false, true, -1},  // behind a one-sided segment (normal (0, -10)): always within reach
      {{5, -3}, 2, false, false, 9},  // in front, too far
      {{5, -3}, 3, false, true, 9},
      {{-1, 1}, 2, true, true, 2},    // before the start
      {{12, 0}, 1, false, false, 4},  // beyond the end
      {{12, 0}, 2, false, true, 4},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.point.x << " " << row.point.y << " " << row.radius);
    float distance = 0.0f;
    EXPECT_EQ(line.IsPointInRadius(row.point, row.radius, distance, row.twoSided), row.inside);
    EXPECT_EQ(distance, row.distance);
  }
}

}  // namespace
