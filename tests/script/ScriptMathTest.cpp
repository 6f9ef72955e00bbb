/*
 * Checks the math types and the Math functions as scripts see them: vectors, quaternions, angles,
 * planes, clamping, random draws and constants. A test compiles small script functions, runs them
 * by declaration and compares the result with one computed natively or by hand. The fixture takes
 * a bool parameter, so each test runs under both ways of binding and has to pass under both. Many
 * functions pack several results into one number, weighting each by a power of ten, so the digits
 * of a wrong total show which part failed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/math/Angle.h"
#include "engine/math/Math.h"
#include "engine/math/Quat.h"
#include "engine/math/Random.h"
#include "engine/math/Vector.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

using namespace AngelScript;

// An angle holding 7 radians, unwrapped: only native code can make one.
qenAngle RawSevenRadians() {
  // The bytes are copied in because constructing from 7.0f would wrap the value to about 0.717.
  qenAngle angle;
  const float seven = 7.0f;
  // The copy fills the angle completely only if the type is exactly one float in size.
  static_assert(sizeof(angle) == sizeof(seven));
  std::memcpy(static_cast<void*>(&angle), &seven, sizeof(seven));
  return angle;
}
// Lives at namespace scope because the engine keeps the address it is given in RegisterRawAngle,
// so the object has to outlast every engine.
qenAngle g_rawAngle = RawSevenRadians();

class ScriptMathTest : public qenTest::ScriptBindingTest {
 protected:
  void SetUp() override {
    ScriptBindingTest::SetUp();
    OnScriptObjectInit(this, &ScriptMathTest::RegisterRawAngle);
  }
  void RegisterRawAngle() {
    ASSERT_GE(qen::cScriptManager->GetEngine()->RegisterGlobalProperty("qAngle rawAngle", &g_rawAngle), 0);
  }
};

TEST_P(ScriptMathTest, OperationsGiveTheNativeResultsWhateverTheBinding) {
  Start(
      // By-value results of every type, chained.
      "float ByValue() {\n"
      "  qVec3 a(1, 2, 3);\n"
      "  qVec3 b = a + qVec3(1, 1, 1);\n"
      "  qVec3 c = b.Cross(qVec3(0, 0, 1));\n"
      "  qQuat q = qQuat(0, 0, 0) * qQuat();\n"
      "  qAngle g = qAngle(1.0f) + 0.5f;\n"
      "  qPlane p(qVec3(0, 0, 1), qVec3(0, 0, 2));\n"
      "  return c.x + c.y * 10 + b.z * 100 + q.w * 1000 + g + p.Distance(qVec3(0, 0, 12)) * 10000;\n"
      "}\n"
      "float Operators() {\n"
      "  qVec3 v(2, 4, 8);\n"
      "  v += qVec3(1, 1, 1); v -= qVec3(1, 1, 1); v *= 2.0f; v /= qVec3(2, 2, 2);\n"
      "  qVec3 w = -v * qVec3(1, 2, 3) / 2.0f - qVec3(0, 0, 1);\n"
      "  v[1] = 5;\n"
      "  return v[0] + v[1] * 10 + w.z * 100 + v.Dot(qVec3(1, 0, 0)) * 1000;\n"
      "}\n"
      "float Lengths() { qVec3 v(3, 4, 0); return v.Unit() + v.UnitSq() * 10 + v.Distance(qVec3(0, 0, 0)) * 1000; }\n"
      "float Normalized() { qVec3 z; z.Normalize(); qVec3 v(0, 0, 9); v.Normalize(); return z.UnitSq() + v.z * 10; }\n"
      "float LerpBoth() { qVec3 a(0, 0, 0); qVec3 b = a.Lerp(qVec3(10, 0, 0), 0.5f); a.Lerp(qVec3(0, 4, 0), 0.25f);\n"
      "  return b.x + a.y * 10; }\n"
      "float QuatAngleAxis() { qQuat q(Math::pi, 0, 0, 1); return q.z * 10 + q.w; }\n"
      "float QuatAngleVector() { qVec3 axis(0, 1, 0); qQuat q(Math::pi, axis); return q.y; }\n"
      "float Rotate() { qVec3 v(1, 0, 0); qQuat q(Math::pi / 2, 0, 0, 1); qVec3 r = v * q; v *= q;\n"
      "  return r.y + v.y * 10; }\n"
      "float AngleSeven() { qAngle a(7.0f); return a; }\n"
      "float AngleCopyUnwrapped() { qAngle b; b = rawAngle; qAngle c(rawAngle); float fb = b; float fc = c; return fb + fc * 10; }\n"
      "float AngleAssignFloat() { qAngle b; b = 7.0f; return b; }\n"
      "float AngleOps() { qAngle a(3.0f); a += 1.0f; qAngle b = a - 1.0f; qAngle c = -b; a -= qAngle(1.0f);\n"
      "  return c.Diff(0.0f) + a * 10; }\n"
      "float ACosOne() { return Math::ACos(1.0f); }\n"
      "float ACosMinusOne() { return Math::ACos(-1.0f); }\n"
      "float NLerpOne() { return Math::NLerp(0.3f, 1.0f, 0.7f); }\n"
      "float ClampCrossed() { float v = 2; Math::Clamp(v, 3, 1); return v; }\n"
      "float Collinear() { qPlane p(qVec3(0, 0, 0), qVec3(1, 1, 1), qVec3(2, 2, 2));\n"
      "  return p.Normal().UnitSq() + Math::Fabs(p.Distance(qVec3(1, 2, 3))); }\n"
      "int OnSide() { qPlane p(qVec3(0, 0, 1), qVec3(0, 0, 5));\n"
      "  return p.PointOnSide(qVec3(3, 4, 5)) * 100 + p.PointOnSide(qVec3(0, 0, 9)) * 10 + p.PointOnSide(qVec3(0, 0, 1))\n"
      "    + (p.PointOnSide(qVec3(0, 0, 5)) == PSIDE_ON ? 1000 : 0); }\n"
      "float PlaneFacing() { qPlane p(0, -1, 0, 0); return (p.IsFacing(0) ? 1 : 0) + (p.IsFacing(Math::pi) ? 10 : 0); }\n"
      "float MathFunctions() { return Math::Sqrt(16) + Math::Min(2, 3) * 10 + Math::Max(2, 3) * 100\n"
      "  + Math::Abs(-5) * 1000 + Math::CosArc(0.5f) * 10000 + Math::RandMax(0) + Math::IncMax(1, 5, 3) * 100000; }\n"
      "qStr ToText() { qVec3 v(1, 2.5f, -3); return v.ToString(); }\n");

  // b is (2, 3, 4) and its cross product with the z axis (3, -2, 0), hence 3 - 20 + 400. The
  // identity product has w = 1, the angle is 1.5, and z = 12 lies 10 above the plane at z = 2.
  EXPECT_EQ(RunFloat("float ByValue()"), 3.0f - 20.0f + 400.0f + 1000.0f + 1.5f + 100000.0f);
  // The compound steps bring v back to (2, 4, 8). Then w.z is -8 * 3 / 2 - 1 = -13, and v[1] is
  // overwritten with 5.
  EXPECT_EQ(RunFloat("float Operators()"), 2.0f + 50.0f - 1300.0f + 2000.0f);
  // Lengths use the fast inverse square root, not an exact root.
  const float fastFive = 25.0f * Math::InvSqrt(25.0f);
  // The squared length of (3, 4, 0) is exactly 25, giving the 250; Unit and Distance each yield
  // the approximate 5.
  EXPECT_EQ(RunFloat("float Lengths()"), fastFive + 250.0f + fastFive * 1000.0f);
  // A zero vector has to stay zero when normalised, adding nothing. The other becomes roughly (0,
  // 0, 1), and the tolerance covers the fast root.
  EXPECT_NEAR(RunFloat("float Normalized()"), 10.0f, 0.02f);
  // Lerp changes its own vector and also returns the result: b.x is 5, and the second call, whose
  // return value is dropped, moves a.y from 0 to 1.
  EXPECT_EQ(RunFloat("float LerpBoth()"), 5.0f + 10.0f);
  // Half of pi goes into the quaternion, so z is the sine, 1, and w the cosine, about 0.
  EXPECT_NEAR(RunFloat("float QuatAngleAxis()"), 10.0f, 1e-5f);
  EXPECT_NEAR(RunFloat("float QuatAngleVector()"), 1.0f, 1e-6f);
  // The expected value comes from the native operators, so the direction of rotation is not fixed
  // here, only that the length stays 1. Script must then match it exactly, through * as well as
  // *=.
  const float rotatedY = (qenVec3(1, 0, 0) * qenQuat(Math::pi / 2, qenVec3(0, 0, 1))).y;
  EXPECT_NEAR(std::fabs(rotatedY), 1.0f, 1e-6f);
  EXPECT_EQ(RunFloat("float Rotate()"), rotatedY + rotatedY * 10);
  EXPECT_EQ(RunFloat("float AngleSeven()"), 7.0f - 6.2831855f);
  // Copy assignment and copy construction both keep the raw 7, giving 7 + 70. Assigning a float,
  // as in the next check, wraps.
  EXPECT_EQ(RunFloat("float AngleCopyUnwrapped()"), 77.0f);
  EXPECT_EQ(RunFloat("float AngleAssignFloat()"), 7.0f - 6.2831855f);
  // 3 + 1 wraps to 4 - 2pi; minus 1 wraps back near 3; negated; a - 1 wraps to 3 again.
  EXPECT_NEAR(RunFloat("float AngleOps()"), -3.0f + 30.0f, 1e-4f);
  EXPECT_EQ(RunFloat("float ACosOne()"), 0.0f);
  EXPECT_EQ(RunFloat("float ACosMinusOne()"), Math::pi);
  EXPECT_EQ(RunFloat("float NLerpOne()"), 0.7f);
  EXPECT_EQ(RunFloat("float ClampCrossed()"), 1.0f);
  // Three points on one line span no plane, so the normal is zero and so is the distance to any
  // point.
  EXPECT_EQ(RunFloat("float Collinear()"), 0.0f);
  // The point on the plane gives 2, the one in front 0 and the one behind 1; the 1000 confirms
  // that the first equals PSIDE_ON.
  EXPECT_EQ(RunInt("int OnSide()"), 1000 + 200 + 0 + 1);
  EXPECT_EQ(RunFloat("float PlaneFacing()"), 1.0f);
  // The sum is 315324, where neighbouring floats lie 0.03125 apart, so this tolerance accepts only
  // the exact value.
  EXPECT_NEAR(RunFloat("float MathFunctions()"), 4.0f + 20.0f + 300.0f + 5000.0f + 10000.0f + 300000.0f, 0.02f);
  // The returned object belongs to the context, so it is compared at once, before another call is
  // prepared.
  EXPECT_STREQ(qenScript::ScriptObject<const qenStr>(Run("qStr ToText()")->GetReturnObject())->c_str(),
               "1.000000 2.500000 -3.000000");
}

TEST_P(ScriptMathTest, RandomizeWithFactorZeroKeepsTheVectorAndStillTakesThreeDraws) {
  Start("float Keep() { qVec3 v(1, 2, 3); v.Randomize(0); return v.x + v.y * 10 + v.z * 100; }\n");
  // Puts the generator into a known state, so the same start can be recreated for the comparison
  // below.
  Math::ResetRandom();
  const uint64_t before = Math::GetRandomState();
  EXPECT_EQ(RunFloat("float Keep()"), 321.0f);
  const uint64_t after = Math::GetRandomState();

  Math::ResetRandom();
  // Shows that the reset is repeatable; without that, comparing the two end states would prove
  // nothing.
  ASSERT_EQ(Math::GetRandomState(), before);
  // One draw per component: skipping them at factor 0 would shift every later random number.
  for (int i = 0; i < 3; ++i) {
    Math::RandCFloat();
  }
  EXPECT_EQ(after, Math::GetRandomState());
}

TEST_P(ScriptMathTest, AComponentIndexAboveTwoFailsItsCheckAndStaysInsideTheVector) {
  Start("float Outside() { qVec3 v(1, 2, 3); v[3] = 9; v[7] = 9; const qVec3 c = v; return v[5] + c[3] + v.x + v.y + v.z; }\n");
  qenTest::AssertionCapture capture;
  // The result is just 1 + 2 + 3: the two stray writes reach no component, and the two stray reads
  // add up to 0.
  EXPECT_EQ(RunFloat("float Outside()"), 6.0f);
  // Two writes and two reads, one of them through the const vector, each fail once.
  EXPECT_EQ(capture.Count(), 4u);
  for (const std::string& condition : capture.Conditions()) {
    EXPECT_EQ(condition, "index >= 0 && index < 3");
  }
}

TEST_P(ScriptMathTest, PiAndVecZeroAreConstants) {
  Start("float Read() { return Math::pi + Math::vecZero.x; }\n");
  EXPECT_EQ(RunFloat("float Read()"), Math::pi);
  // Compiled through CallFile because a failure there is only a warning. In the text given to
  // Start it would be fatal, and Read could not be run again.
  Outer().Write("base/writes.txt", "void Go() { Math::pi = 3; Math::vecZero.x = 1; }\n");
  qen::cScriptManager->CallFile("writes.txt", "void Go()");
  EXPECT_TRUE(WasPrinted("qenScriptManager::CallFile: writes.txt did not compile\n"));
  EXPECT_EQ(RunFloat("float Read()"), Math::pi);
}

TEST_P(ScriptMathTest, ClampWorksOnTheCallersValue) {
  // Clamp returns nothing useful here and works through a reference, so it is tried on a
  // parameter, a class member and an array element.
  Start(
      "float Clamped(float v, float lo, float hi) { Math::Clamp(v, lo, hi); return v; }\n"
      "class Holder { float v = 5; }\n"
      "float InPlace() { Holder h; Math::Clamp(h.v, 0, 2); array<float> a = {-3}; Math::Clamp(a[0], -1, 1);\n"
      "  return h.v + a[0] * 10; }\n");
  struct row_t {
    float value, low, high, expected;
  };
  // Inside, above, below and on the bounds; in the last row the bounds are crossed, and the upper
  // one wins.
  for (const row_t& row : {row_t{5.0f, 0.0f, 1.0f, 1.0f}, row_t{0.5f, 0.0f, 1.0f, 0.5f}, row_t{-2.0f, 0.0f, 1.0f, 0.0f},
                           row_t{0.0f, 0.0f, 1.0f, 0.0f}, row_t{2.0f, 3.0f, 1.0f, 1.0f}}) {
    SCOPED_TRACE(row.value);
    ASSERT_TRUE(qen::cScriptManager->PrepareByDecl("float Clamped(float, float, float)"));
    asIScriptContext* context = qen::cScriptManager->GetContext();
    // Arguments belong to the prepared call, so they are set after preparing and before Execute.
    context->SetArgFloat(0, row.value);
    context->SetArgFloat(1, row.low);
    context->SetArgFloat(2, row.high);
    ASSERT_TRUE(qen::cScriptManager->Execute());
    EXPECT_EQ(context->GetReturnFloat(), row.expected);
  }
  // The member 5 comes down to 2 and the element -3 up to -1, which is weighted by 10.
  EXPECT_EQ(RunFloat("float InPlace()"), 2.0f - 10.0f);

  // The library's unsafe references stay off for scripts: their own value references
  // may still not be read and written.
  EXPECT_EQ(qen::cScriptManager->GetEngine()->GetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES), 0u);
  Outer().Write("base/inout.txt", "void Go(float &inout v) { v = 1; }\n");
  qen::cScriptManager->CallFile("inout.txt", "void Go(float &inout)");
  EXPECT_TRUE(WasPrinted("qenScriptManager::CallFile: inout.txt did not compile\n"));
}

// Bool supplies false and true, one run of the whole suite for each.
INSTANTIATE_TEST_SUITE_P(Bindings, ScriptMathTest, ::testing::Bool(), qenTest::BindingName);

}  // namespace
