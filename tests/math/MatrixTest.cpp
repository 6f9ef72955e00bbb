/*
 * Pins the 4x4 matrix conventions and the operations built on them. Points are row vectors with
 * the translation in elements 12 to 14, so in a product the left matrix acts first. The rotation,
 * product and inverse cases combine small rotations and translations so that a swapped order or
 * sign changes the result. The projections are compared element by element with values worked out
 * in the test.
 */
#include "engine/math/Matrix.h"

#include <gtest/gtest.h>

#include "tests/math/ExpectNear.h"

#include <cmath>

namespace {

using qenTest::ExpectQuatNear;
using qenTest::ExpectVecNear;
constexpr float kTolerance = 1e-6f;

void ExpectMatrixNear(const qenMatrix& a, const qenMatrix& b, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(a.m[i], b.m[i], tolerance);
  }
}

// Relies on a default-constructed matrix being the identity.
qenMatrix Translation(float x, float y, float z) {
  qenMatrix t;
  t.m[12] = x, t.m[13] = y, t.m[14] = z;
  return t;
}

TEST(MatrixTest, AxisRotations) {
  struct row_t {
    int axis;
    qenVec3 from, to;
  };
  // A quarter turn takes x to y about axis 2, y to z about axis 0 and z to x about axis 1. About z
  // this is the opposite sense to a quaternion made from the same angle. An axis outside 0 to 2
  // gives the identity.
  const row_t rows[] = {
      {2, {1, 0, 0}, {0, 1, 0}}, {0, {0, 1, 0}, {0, 0, 1}}, {1, {0, 0, 1}, {1, 0, 0}}, {7, {1, 2, 3}, {1, 2, 3}}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.axis);
    ExpectVecNear(qenMatrix(Math::halfPi, row.axis).TransformPoint(row.from), row.to, kTolerance);
  }
  EXPECT_EQ(qenMatrix(1.0f, 3), qenMatrix());

  // In-place rotation is M · R, rotating the translation row as well.
  for (int axis = 0; axis < 3; axis++) {
    SCOPED_TRACE(axis);
    // The starting rotation uses a different axis, since turns about the same axis commute and
    // would hide a wrong order.
    qenMatrix m = Translation(1, 2, 3) * qenMatrix(0.3f, (axis + 1) % 3);
    const qenMatrix expected = m * qenMatrix(0.7f, axis);
    if (axis == 0) {
      m.RotateX(0.7f);
    } else if (axis == 1) {
      m.RotateY(0.7f);
    } else {
      m.RotateZ(0.7f);
    }
    ExpectMatrixNear(m, expected, 1e-6f);
  }
}

TEST(MatrixTest, ProductAppliesTheLeftMatrixFirst) {
  // The origin moves to (1, 0, 0) and the turn then carries it to (0, 1, 0).
  const qenMatrix moveThenTurn = Translation(1, 0, 0) * qenMatrix(Math::halfPi, 2);
  ExpectVecNear(moveThenTurn.TransformPoint({0, 0, 0}), {0, 1, 0}, kTolerance);
  const qenMatrix turnThenMove = qenMatrix(Math::halfPi, 2) * Translation(1, 0, 0);
  ExpectVecNear(turnThenMove.TransformPoint({1, 0, 0}), {1, 1, 0}, kTolerance);

  qenMatrix a = qenMatrix(0.4f, 0) * Translation(3, -1, 2);
  const qenMatrix b = qenMatrix(1.1f, 1) * Translation(-2, 5, 1);
  // The affine product agrees with the full one because both operands are made of rotations and
  // translations alone.
  ExpectMatrixNear(a.AffineMultiply(b), a * b);
  EXPECT_EQ(a.AffineMultiply(b).m[15], 1.0f);
  // Taken before a changes; a *= that read elements it had already overwritten would differ from
  // it.
  const qenMatrix product = a * b;
  a *= b;
  EXPECT_EQ(a, product);
}

TEST(MatrixTest, Inverse) {
  const qenMatrix rotation = qenMatrix(0.5f, 0) * qenMatrix(1.2f, 2);
  EXPECT_EQ(rotation.Inverse(), rotation.Transpose());

  const qenMatrix inverseMove = Translation(1, 2, 3).Inverse();
  EXPECT_EQ(inverseMove, Translation(-1, -2, -3));

  const qenMatrix affine = qenMatrix(0.7f, 1) * Translation(4, -5, 6);
  qenMatrix scaled = affine;
  // Uneven scaling stops the transpose from being the inverse, so this needs the general
  // calculation.
  scaled.m[0] *= 2.0f;
  scaled.m[5] *= 0.5f;
  ExpectMatrixNear(scaled * scaled.Inverse(), qenMatrix());
  ExpectMatrixNear(scaled.Inverse() * scaled, qenMatrix());

  qenMatrix singular = Translation(1, 1, 1);
  // This leaves the first row all zero. A matrix without an inverse is returned unchanged.
  singular.m[0] = 0.0f;
  EXPECT_EQ(singular.Inverse(), singular);
}

TEST(MatrixTest, Projections) {
  // Left, right, bottom, top, near, far: with bottom at 480 and top at 0, y grows downward and (0,
  // 0) maps to the upper left corner.
  const qenMatrix ortho = qenMatrix::Ortho(0.0f, 640.0f, 480.0f, 0.0f, -1.0f, 1.0f);
  const float expected[16] = {2.0f / 640.0f, 0, 0, 0, 0, -2.0f / 480.0f, 0, 0, 0, 0, -1, 0, -1, 1, -0.0f, 1};
  EXPECT_EQ(ortho, qenMatrix(expected));
  ExpectVecNear(ortho.TransformPoint({0, 0, 0}), {-1, 1, 0}, kTolerance);
  ExpectVecNear(ortho.TransformPoint({640, 480, 0}), {1, -1, 0}, kTolerance);

  // Aspect, vertical angle in degrees, near, far. Depth terms for 1 and 3: -(3 + 1) / (3 - 1) = -2
  // and -2 * 3 * 1 / (3 - 1) = -3.
  const qenMatrix p = qenMatrix::Perspective(2.0f, 90.0f, 1.0f, 3.0f);
  const float e = std::tan(90.0f * Math::pi / 360.0f);
  const float expectedP[16] = {1.0f / (e * 2.0f), 0, 0, 0, 0, 1.0f / e, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
  EXPECT_EQ(p, qenMatrix(expectedP));

  // A near plane other than 1 scales e and so leaves elements 0 and 5 as 1 / tan.
  const qenMatrix q = qenMatrix::Perspective(1.5f, 60.0f, 0.5f, 100.0f);
  const float t = std::tan(60.0f * Math::pi / 360.0f);
  const float expectedQ[16] = {1.0f / (t * 1.5f), 0, 0, 0, 0, 1.0f / t, 0, 0, 0, 0, -100.5f / 99.5f, -1,
                               0, 0, -100.0f / 99.5f, 0};
  ExpectMatrixNear(q, qenMatrix(expectedQ), 1e-6f);
}

}  // namespace
