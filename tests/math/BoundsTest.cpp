/*
 * Checks how a box grows from its empty state and how its indexing treats a bad index.
 */
#include "engine/math/Bounds.h"

#include <gtest/gtest.h>

#include "tests/support/QenTest.h"

namespace {

TEST(BBoxTest, AccumulatesPointsFromEmpty) {
  qenBBox box;
  // The empty box is inside out, so the first point added replaces both corners.
  box.Clear();
  EXPECT_TRUE(box.IsEmpty());
  EXPECT_EQ(box.mins, qenVec3(1e30f, 1e30f, 1e30f));
  EXPECT_EQ(box.maxs, qenVec3(-1e30f, -1e30f, -1e30f));
  box.AddPoint({1, -2, 3});
  box.AddPoint({-1, 4, 0});
  EXPECT_FALSE(box.IsEmpty());
  EXPECT_EQ(box[0], qenVec3(-1, -2, 0));
  EXPECT_EQ(box[1], qenVec3(1, 4, 3));
}

TEST(BBoxTest, IndexingChecksItsRange) {
  qenBBox box({0, 0, 0}, {1, 1, 1});
  qenTest::AssertionCapture capture;
  // Index 2 reports the assertion, then falls back to mins.
  EXPECT_EQ(box[2], box.mins);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Conditions()[0], "index >= 0 && index < 2");
}

}  // namespace
