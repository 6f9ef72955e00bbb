/*
 * Pins exact results for the game's unit conversions, fixed-point arithmetic, random numbers,
 * distances and 120 Hz clock. Most checks are plain calls compared with a number worked out by
 * hand, including inputs that overflow, divide by zero or are not finite. The random seed and the
 * timer's clock source are shared state: the tests that use them set them before each group of
 * checks and leave a known state behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/platform/Timer.h"
#include "game/core/GameUnits.h"

namespace {

TEST(GameUnitsTest, ConversionsTruncateTowardZeroAndOutOfRangeFloatsGiveTheSmallestInt) {
  // One unit is -128 in z and 8 in x and y. So -0.1 becomes -0.8 and truncates to 0, while -0.2
  // becomes -1.6 and gives -1; rounding down would give -1 and -2.
  EXPECT_EQ(ZToBuild(1.0f), -128);
  EXPECT_EQ(XYToBuild(-0.1f), 0);
  EXPECT_EQ(XYToBuild(-0.2f), -1);
  EXPECT_EQ(FloatToFixed3(2.99f), 23);
  EXPECT_FLOAT_EQ(XYToQen(-12), -1.5f);
  EXPECT_FLOAT_EQ(ZToQen(256), -2.0f);
  EXPECT_FLOAT_EQ(ZToQen(-2147483647 - 1), 16777216.0f);
  EXPECT_FLOAT_EQ(BAngleToRad(512), 512 * 0.0030679617f);
  EXPECT_EQ(RadToBAngle(-0.0030679617f * 3), -3);
  EXPECT_EQ(TimeToTicks(10), 120);
  EXPECT_EQ(FloatToFixed16(-1.5f), -98304);
  EXPECT_FLOAT_EQ(FixedToFloat14(-8192), -0.5f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 2147483648 is the first float above the int range and -2147483904 the next float below it, so
  // both limits are tested at their nearest neighbours.
  for (float value : {nan, inf, -inf, 2147483648.0f, -2147483904.0f, 1e20f}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(TruncToInt(value), -2147483647 - 1);
  }
  EXPECT_EQ(TruncToInt(-2147483648.0f), -2147483647 - 1);
  EXPECT_EQ(TruncToInt(2147483520.0f), 2147483520);
  EXPECT_EQ(FloatToFixed16(nan), -2147483647 - 1);
  EXPECT_EQ(ZToBuild(1e30f), -2147483647 - 1);
}

TEST(GameUnitsTest, TheOrientationRoundTripHoldsForEveryAngle) {
  for (int a = 0; a < 2048; a++) {
    ASSERT_EQ(OrientQenLevelYawToBAngle(OrientAngleToQenLevel(a)), a) << a;
  }
  EXPECT_FLOAT_EQ(OrientAngleToQenLevel(-1), OrientAngleToQenLevel(2047));
  EXPECT_FLOAT_EQ(OrientAngleToQenLevel(1536), 0.0f);
}

TEST(GameUnitsTest, FixedPointProductsAre64BitWithArithmeticShiftsAndLow32Bits) {
  struct row_t {
    const char* what;
    int result, expected;
  };
  // Worked rows: 2^30 times 5 x 2^28, shifted right by 28, is 0x140000000, whose low 32 bits are
  // 0x40000000. DotScalar16 of four ones is (2 + 2^29) >> 16 = 8192, so the rounding term stays
  // 2^29 whatever the shift.
  const row_t rows[] = {
      {"Mul30 of 2^30 and 3", Mul30(1 << 30, 3), 3},
      {"Mul30 of -2^30 and 3", Mul30(-(1 << 30), 3), -3},
      {"Mul28 of 2^28 and 5", Mul28(1 << 28, 5), 5},
      {"Mul28 keeps the low 32 bits of 5 x 2^30", Mul28(1 << 30, 0x50000000), 0x40000000},
      {"Mul28 of -1 and 1 (arithmetic shift)", Mul28(-1, 1), -1},
      {"Mul16 of -1 and 1 (arithmetic shift)", Mul16(-1, 1), -1},
      {"Mul8 keeps the low 32 bits", Mul8(0x7fffffff, 0x7fffffff), static_cast<int>(0xff000000u)},
      {"Div16", Div16(3, 2), 98304},
      {"Div16 truncates toward zero", Div16(-1, 3), -21845},
      {"Div27 in 64 bits", Div27(1000, 1), static_cast<int>((1000LL << 27) & 0xffffffff)},
      {"Div8 by zero", Div8(5, 0), 0},
      {"Div27 by zero", Div27(-5, 0), 0},
      {"MulDiv", MulDiv(1 << 20, 1 << 20, 1 << 10), 1 << 30},
      {"MulDiv by zero", MulDiv(7, 7, 0), 0},
      {"MulDiv of the smallest int by -1", MulDiv(-2147483647 - 1, -1, 1), -2147483647 - 1},
      {"Len4", Len4(-100, 60), 10},
      {"Len8 across the range", Len8(-2147483647 - 1, 2147483647), 16777215},
      {"DotScale14", DotScale14(1 << 14, 3, -(1 << 14), 1), 2},
      {"DotScalar8 adds 2^29 as well", DotScalar8(0, 0, 0, 0), 1 << 21},
      {"DotScalar30 rounds", DotScalar30(1 << 29, 1, 0, 0), 1},
      {"DotScalar16", DotScalar16(1, 1, 1, 1), 8192},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(row.result, row.expected) << row.what;
  }
}

TEST(GameUnitsTest, TheGameRandomGeneratorAndWhatDrawsFromIt) {
  SetRandomSeed(1);
  EXPECT_EQ(Random(), 16838);
  EXPECT_EQ(GetRandomSeed(), 1103527590u);

  // Chance(0) succeeds exactly for a draw of 0 and always advances the seed.
  // The seed whose next step is 0: (0 - 12345) times the inverse of the multiplier.
  uint32_t inverse = 1103515245u;
  // Newton's iteration for an inverse modulo 2^32: an odd number is its own inverse in the lowest
  // 3 bits, and each pass doubles the correct bits, so five passes are more than enough.
  for (int i = 0; i < 5; i++) {
    inverse *= 2u - 1103515245u * inverse;
  }
  const uint32_t zeroSeed = (0u - 12345u) * inverse;
  ASSERT_EQ(zeroSeed * 1103515245u + 12345u, 0u);
  SetRandomSeed(zeroSeed);
  EXPECT_TRUE(Chance(0));
  EXPECT_EQ(GetRandomSeed(), 0u);
  SetRandomSeed(1);
  EXPECT_FALSE(Chance(0));
  EXPECT_EQ(GetRandomSeed(), 1103527590u);
  SetRandomSeed(1);
  EXPECT_TRUE(Chance(32767));

  SetRandomSeed(1);
  EXPECT_EQ(RandomMul8(256), 16838);
  SetRandomSeed(1);
  EXPECT_EQ(BiRandomA15(100), 16838 * 100 / 32768 - 100);
  SetRandomSeed(1);
  const int first = Random();
  const int second = Random();
  SetRandomSeed(1);
  // One call uses up two draws, unlike BiRandomA15 above, which matches a single draw.
  EXPECT_EQ(BiRandomB16(1000), static_cast<int>(((static_cast<int64_t>(first) + second) * 1000) >> 16) - 1000);
  SetRandomSeed(1);
}

TEST(GameUnitsTest, DistancesTakeMagnitudesIn64Bits) {
  // The results fit the larger side plus three eighths of the smaller: 8 + 9 / 8 gives 9, and 8 +
  // 3 gives 11.
  EXPECT_EQ(Dist(-3, 8), 9);
  EXPECT_EQ(Dist(0, 0), 0);
  EXPECT_EQ(Dist(8, 8), 11);
  EXPECT_EQ(Dist(-2147483647 - 1, 0), -2147483647 - 1) << "2^31 kept to its low 32 bits, without overflow";
  EXPECT_EQ(Dist(0, -8), 8);
}

// The millisecond clock of the tests: a nanosecond count the test sets.
int64_t g_nowNs = 0;
int64_t TestClock() { return g_nowNs; }

TEST(GameUnitsTest, TheGameClockCountsWhole120HzTicksOfTheMillisecondTimer) {
  timerClockSource_t previous = Timer_SetClockSource(TestClock);
  g_nowNs = 5'000'000'000;
  Timer_ResetClocks();
  // The clock source and its time must be in place before both resets, because later readings
  // count from here.
  ResetGameClock();

  EXPECT_EQ(GetGameClock(), 0);
  EXPECT_EQ(GetGameClock(), 0) << "two readings in one millisecond";
  g_nowNs += 8'000'000;  // 8 ms: 0.96 of a tick
  EXPECT_EQ(GetGameClock(), 0);
  g_nowNs += 1'000'000;  // 9 ms: 1.08 ticks
  EXPECT_EQ(GetGameClock(), 1);
  // 1009 ms since the reset is 121.08 ticks. Ticks follow the total time, so fractions from
  // earlier readings are not lost.
  g_nowNs += 1'000'000'000;
  EXPECT_EQ(GetGameClock(), 121);

  Timer_SetClockSource(previous);
  Timer_ResetClocks();
  ResetGameClock();
}

}  // namespace
