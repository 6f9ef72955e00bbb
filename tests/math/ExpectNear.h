/*
 * A failed comparison is reported per component and does not stop the calling test.
 */
#pragma once
// Component-wise float comparisons for the math tests.

#include <gtest/gtest.h>

#include "engine/math/Vector.h"

namespace qenTest {

inline void ExpectVecNear(const qenVec3& v, const qenVec3& expected, float tolerance) {
  EXPECT_NEAR(v.x, expected.x, tolerance);
  EXPECT_NEAR(v.y, expected.y, tolerance);
  EXPECT_NEAR(v.z, expected.z, tolerance);
}

// Signs matter here: q and -q differ although they rotate alike, so callers accepting either must
// align them first.
inline void ExpectQuatNear(const qenQuat& q, const qenQuat& expected, float tolerance) {
  EXPECT_NEAR(q.x, expected.x, tolerance);
  EXPECT_NEAR(q.y, expected.y, tolerance);
  EXPECT_NEAR(q.z, expected.z, tolerance);
  EXPECT_NEAR(q.w, expected.w, tolerance);
}

}  // namespace qenTest
