/*
 * Checks how values are blended between tics and how the shared interpolant manager times that
 * blend. The fixture swaps the timer's source for a clock that stands still until it is set, so
 * expected fractions follow from a few chosen milliseconds. A tic fixes the start and length of
 * the blend, saving keeps the old state, the test then changes the live values, and a later update
 * mixes the two. Saving after the change would leave nothing to blend. The angle case drives its
 * interpolants directly, without the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/Interpolation.h"
#include "engine/framework/base/Stats.h"
#include "engine/framework/WorkThread.h"
#include "engine/math/Vector.h"
#include "engine/platform/Timer.h"
#include "tests/support/QenTest.h"

namespace {

// At file scope because the timer's source is a plain function, which has no fixture object to
// read the time from.
std::atomic<int64_t> g_nowNs{0};
int64_t FakeClock() { return g_nowNs.load(); }

class qenInterpolantManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = Timer_SetClockSource(FakeClock);
    // The clock must stand at 0 before the reset and the first reading, so that SetNow(1000) later
    // reads as 1000 ms.
    g_nowNs = 0;
    Timer_ResetClocks();
    (void)Timer_Milliseconds();  // the first reading is the clock's zero
    qen::cInterpolantManager->ResetTiming();
    qen::cInterpolantManager->SetTicRate(60.0);
  }
  void TearDown() override {
    // One test switches interpolation off, and the cvar and the manager outlive it, so both are
    // put back.
    Cvar_Set("cl_interpolation", "1");
    qen::cInterpolantManager->ResetTiming();
    Timer_SetClockSource(m_previous);
    // Reset once the old source is back, so that a zero taken from the fake clock is not applied
    // to its readings.
    Timer_ResetClocks();
  }
  static void SetNow(int64_t ms) { g_nowNs = ms * 1000000; }

  // A tic at `ticMs` after a frame whose drawing took `drawMs`.
  static void TicAfterDraw(int64_t ticMs, int64_t drawMs) {
    // For ticMs 1000 and drawMs 4, drawing runs from 995 to 999 and the tic begins at 1000, so the
    // measured duration is 4.
    SetNow(ticMs - drawMs - 1);
    qen::cInterpolantManager->BeginDraw();
    SetNow(ticMs - 1);
    qen::cInterpolantManager->EndDraw();
    SetNow(ticMs);
    qen::cInterpolantManager->BeginTic();
  }

  timerClockSource_t m_previous = nullptr;
};

TEST_F(qenInterpolantManagerTest, TicLengthAtSixtyHertz) {
  EXPECT_DOUBLE_EQ(qen::cInterpolantManager->SetTicRate(60.0), 0.06);
  SetNow(1000);
  // (1000 * 0.06 + 1) / 0.06 = 1016.67, cut to 1016.
  EXPECT_EQ(qen::cInterpolantManager->BeginTic(), 16);
  EXPECT_EQ(qen::cInterpolantManager->GetTicTime(), 1000);
  EXPECT_EQ(qen::cInterpolantManager->GetNextTicTime(), 1016);
  // The given reading is used, not the clock.
  EXPECT_EQ(qen::cInterpolantManager->BeginTic(2000), 16);
  EXPECT_EQ(qen::cInterpolantManager->GetTicTime(), 2000);
}

TEST_F(qenInterpolantManagerTest, FractionCountsTheLastDrawDuration) {
  struct row_t {
    int64_t drawMs;
    int64_t nowMs;
    float expected;
  };
  // The fraction is (now - tic time + draw duration) / tic length, held between 0 and 1. Draw 4 at
  // 1004 gives (4 + 4) / 16 = 0.5, draw 0 at 1030 gives 30 / 16, cut to 1, and 990 gives -10 / 16,
  // raised to 0.
  const row_t rows[] = {
      {0, 1000, 0.0f}, {0, 1004, 0.25f}, {0, 1008, 0.5f}, {0, 1016, 1.0f},
      {4, 1004, 0.5f}, {4, 1012, 1.0f},  {0, 1030, 1.0f},  // more than a tic later: live value
      {0, 990, 0.0f},                                      // before the tic: clamped
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(::testing::Message() << "draw " << row.drawMs << " now " << row.nowMs);
    TicAfterDraw(1000, row.drawMs);
    ASSERT_EQ(qen::cInterpolantManager->GetTicLength(), 16);
    ASSERT_EQ(qen::cInterpolantManager->GetDrawDuration(), row.drawMs);
    SetNow(row.nowMs);
    EXPECT_FLOAT_EQ(qen::cInterpolantManager->GetFraction(), row.expected);
  }
}

// Before the first tic there is no tic length to divide by; frames show live values.
TEST_F(qenInterpolantManagerTest, NoTicYetGivesTheLiveValue) {
  SetNow(5);
  EXPECT_EQ(qen::cInterpolantManager->GetTicLength(), 0);
  EXPECT_FLOAT_EQ(qen::cInterpolantManager->GetFraction(), 1.0f);
  // With a rate of 0 even a begun tic has no length, so the fraction must stay 1.
  qen::cInterpolantManager->SetTicRate(0.0);
  EXPECT_EQ(qen::cInterpolantManager->BeginTic(), 0);
  EXPECT_FLOAT_EQ(qen::cInterpolantManager->GetFraction(), 1.0f);
}

TEST_F(qenInterpolantManagerTest, UpdateBlendsEveryInterpolantBetweenTics) {
  float height = 0.0f;
  qenVec3 origin(0.0f, 0.0f, 0.0f);
  qenFixedArray<qenVec3, 4> corners{};
  qenInterpolant<float> heightLerp(&height);
  qenInterpolant<qenVec3> originLerp(&origin);
  qenInterpolant<qenFixedArray<qenVec3, 4>> cornersLerp(&corners);

  // The tic saves the old state, then the game moves things.
  TicAfterDraw(1000, 0);
  qen::cInterpolantManager->SaveAllPrevious();
  height = 8.0f;
  origin = qenVec3(16.0f, -4.0f, 32.0f);
  corners[3] = qenVec3(4.0f, 4.0f, 4.0f);

  // 4 ms into a 16 ms tic is 0.25: height becomes 8 * 0.25 = 2, and each vector component moves a
  // quarter of its way.
  SetNow(1004);
  EXPECT_FLOAT_EQ(qen::cInterpolantManager->Update(), 0.25f);
  EXPECT_FLOAT_EQ(heightLerp.Get(), 2.0f);
  EXPECT_EQ(originLerp.Get(), qenVec3(4.0f, -1.0f, 8.0f));
  EXPECT_EQ(cornersLerp.Get()[3], qenVec3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(cornersLerp.Get()[0], qenVec3(0.0f, 0.0f, 0.0f));

  // With interpolation off every frame shows the live values.
  Cvar_Set("cl_interpolation", "0");
  // A blend at 1002 would give a height of 8 * 2 / 16 = 1, so the 8 below cannot come from
  // blending.
  SetNow(1002);
  qen::cInterpolantManager->Update();
  EXPECT_FLOAT_EQ(heightLerp.Get(), 8.0f);
  EXPECT_EQ(originLerp.Get(), origin);
  EXPECT_EQ(cornersLerp.Get()[3], corners[3]);
}

TEST_F(qenInterpolantManagerTest, NewInterpolantDrawsItsLiveValueUntilATicChangesIt) {
  float value = 5.0f;
  qenInterpolant<float> lerp(&value);
  EXPECT_FLOAT_EQ(lerp.Get(), 5.0f);
  TicAfterDraw(1000, 0);
  // Half-way through the tic the blend is between 5 and 5, because the previous value of a new
  // interpolant equals its live one.
  SetNow(1008);
  qen::cInterpolantManager->Update();
  EXPECT_FLOAT_EQ(lerp.Get(), 5.0f);

  // A jump resets: the next frame does not slide from the old place.
  qen::cInterpolantManager->SaveAllPrevious();
  value = 100.0f;
  // Without the reset, the update at fraction 0.5 would give 5 + 95 * 0.5 = 52.5.
  lerp.Reset();
  qen::cInterpolantManager->Update();
  EXPECT_FLOAT_EQ(lerp.Get(), 100.0f);
  EXPECT_FLOAT_EQ(lerp.GetPrevious(), 100.0f);
}

TEST_F(qenInterpolantManagerTest, InterpolantsJoinAndLeaveTheList) {
  // The manager is shared and may already hold interpolants, so the counts below are relative to
  // this one.
  const uint32_t before = qen::cInterpolantManager->GetNumInterpolants();
  float a = 0.0f;
  float b = 0.0f;
  {
    qenInterpolant<float> first(&a);
    {
      qenInterpolant<float> second(&b);
      EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before + 2);
    }
    EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before + 1);
    // The remaining one still works after its neighbour left.
    qen::cInterpolantManager->SaveAllPrevious();
    a = 4.0f;
    first.Interpolate(0.5f);
    EXPECT_FLOAT_EQ(first.Get(), 2.0f);
  }
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), before);
}

TEST_F(qenInterpolantManagerTest, TotalInterpolantsCountsTheLastUpdate) {
  qenStatSimpleCounter* total = nullptr;
  for (qenStatBase* stat : GetEngineStatGroup()->GetStats()) {
    if (stat->GetName() == "Total Interpolants") {
      // The group hands out base pointers; a stat of another type would leave total null and stop
      // the test at the assertion.
      total = dynamic_cast<qenStatSimpleCounter*>(stat);
    }
  }
  ASSERT_NE(total, nullptr);
  float a = 0.0f;
  float b = 0.0f;
  qenInterpolant<float> first(&a);
  qenInterpolant<float> second(&b);
  const int32_t expected = static_cast<int32_t>(qen::cInterpolantManager->GetNumInterpolants());
  SetEnabled(GetEngineStatGroup(), true);
  qen::cInterpolantManager->Update();
  EXPECT_EQ(total->Get(), expected);
  // The second update must give the same number: the count is set afresh, not added up.
  qen::cInterpolantManager->Update();
  EXPECT_EQ(total->Get(), expected);
  SetEnabled(GetEngineStatGroup(), false);
}

TEST_F(qenInterpolantManagerTest, NullLiveValueIsAnAssertionAndDoesNothing) {
  qenTest::AssertionCapture capture;
  qenInterpolant<float> lerp(nullptr);
  lerp.Interpolate(0.5f);
  lerp.SavePrevious();
  lerp.Reset();
  qen::cInterpolantManager->Update();
  // One assertion for each of the four calls above; as a lower bound it also allows one from the
  // constructor.
  ASSERT_GE(capture.Count(), 4u);
  for (const std::string& condition : capture.Conditions()) {
    EXPECT_EQ(condition, "m_pRefValue");
  }
  EXPECT_FLOAT_EQ(lerp.Get(), 0.0f);
}

TEST(qenInterpolantTest, AnglesTakeTheShortWayRound) {
  struct row_t {
    float from;
    float to;
    float fraction;
    float expected;
  };
  const float pi = 3.14159265f;
  // From 3 to -3 the short way is 2 * pi - 6 = 0.283 forwards, so half of it ends near 3.1416 and
  // not at 0.
  const row_t rows[] = {
      {3.0f, -3.0f, 0.5f, pi},  // through pi, not through 0
      {-3.0f, 3.0f, 0.5f, pi},    {0.5f, 1.5f, 0.5f, 1.0f},  {-0.5f, 0.5f, 0.25f, -0.25f},
      {3.0f, -3.0f, 1.0f, -3.0f}, {3.0f, -3.0f, 0.0f, 3.0f},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.from << " -> " << row.to << " at " << row.fraction);
    qenAngle live(row.from);
    qenInterpolant<qenAngle> lerp(&live);
    // The interpolant was built while the angle stood at from, which is therefore its previous
    // value; only the live side changes here.
    live = row.to;
    lerp.Interpolate(row.fraction);
    const float value = lerp.Get().Value();
    EXPECT_GE(value, -3.1415927f);
    EXPECT_LE(value, 3.1415927f);
    // pi and -pi are the same angle, so either sign passes. The exact comparison works because
    // those rows copy this very constant.
    if (std::fabs(row.expected) == pi) {
      EXPECT_NEAR(std::fabs(value), pi, 1e-5f);
    } else {
      EXPECT_NEAR(value, row.expected, 1e-6f);
    }
  }
}

}  // namespace
