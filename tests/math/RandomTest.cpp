/*
 * Checks two random sources against values worked out independently. The seeded 15-bit generator
 * is held to fixed sequences and has single draws replayed through its scaling helpers, while the
 * system draws are compared with a std::mt19937 that runs in step. Both sources keep global state,
 * so the fixture resets them around each test. The fake clock supplies the time from which
 * SetRandomSeed reseeds the twister.
 */
#include "engine/math/Random.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

uint64_t g_fakeNow = 0;
uint64_t FakeClock() { return g_fakeNow; }

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { Math::ResetRandom(); }
  void TearDown() override {
    // The fake clock goes out first, so that no later test reseeds the twister from g_fakeNow.
    Math::SetRandomClock(nullptr);
    Math::ResetRandom();
  }
};

TEST_F(RandomTest, SeedsGiveFixedSequences) {
  Math::SetRandomSeed(0);
  EXPECT_EQ(Math::GetRandomState(), 69069u);
  EXPECT_EQ(Math::Rand(), 19258);
  EXPECT_EQ(Math::Rand(), 1547);
  EXPECT_EQ(Math::Rand(), 23675);

  Math::SetRandomSeed(1);
  EXPECT_EQ(Math::GetRandomState(), 207207u);
  EXPECT_EQ(Math::Rand(), 8385);
  Math::SetRandomSeed(1);
  EXPECT_EQ(Math::RandByte(), 98);

  // The seed arithmetic wraps in 32 bits.
  Math::SetRandomSeed(0xFFFFFFFFu);
  // The seed acts as -1 here: 69069 - 138138 = -69069, which wraps to 4294898227.
  EXPECT_EQ(Math::GetRandomState(), static_cast<uint32_t>(0xFFFFFFFFu * 138138u + 69069u));
}

TEST_F(RandomTest, ScaledDrawsFollowTheFifteenBitValue) {
  // Replays the same draws through each scaling.
  for (int i = 0; i < 200; i++) {
    // Reseeding before each call makes every helper consume the same draw r.
    Math::SetRandomSeed(i);
    const int r = Math::Rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    Math::SetRandomSeed(i);
    EXPECT_EQ(Math::RandFloat(), static_cast<float>(r) / 32768.0f);
    Math::SetRandomSeed(i);
    // For r = 23675 this is (3675 - 10000) · 0.0001 = -0.6325.
    EXPECT_EQ(Math::RandCFloat(), static_cast<float>(r % 20000 - 10000) * 0.0001f);
    Math::SetRandomSeed(i);
    EXPECT_EQ(Math::RandMax(7), r % 7);
    Math::SetRandomSeed(i);
    const float d = static_cast<float>(r % 10000) * 0.0001f;
    // The draw weighs the first bound: r = 19258 gives d = 0.9258 and the result 2.4452, and d = 0
    // gives 8.
    EXPECT_EQ(Math::RandRange(2.0f, 8.0f), (1.0f - d) * 8.0f + d * 2.0f);
    // (1 - d) · 5 + d · 5 may land one float step off 5.
    EXPECT_FLOAT_EQ(Math::RandRange(5.0f, 5.0f), 5.0f);
  }
}

TEST_F(RandomTest, RandMaxOfZeroDoesNotDraw) {
  Math::SetRandomSeed(3);
  const uint64_t state = Math::GetRandomState();
  // A limit of 0 must return before the modulo, so the state stays put; a limit of 1 also yields 0
  // but uses up a draw.
  EXPECT_EQ(Math::RandMax(0), 0);
  EXPECT_EQ(Math::GetRandomState(), state);
  EXPECT_EQ(Math::RandMax(1), 0);
  EXPECT_NE(Math::GetRandomState(), state);
}

TEST_F(RandomTest, SystemDrawsStayInRange) {
  std::set<int> seen;
  for (int i = 0; i < 2000; i++) {
    EXPECT_EQ(Math::SysRandRange(3, 3), 3);
    const int r = Math::SysRandRange(-2, 2);
    ASSERT_GE(r, -2);
    ASSERT_LE(r, 2);
    seen.insert(r);
    const int s = Math::SysRand();
    ASSERT_GE(s, 0);
    ASSERT_LE(s, 32767);
    const float f = Math::SysRandFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  EXPECT_EQ(seen.size(), 5u);
  // The whole 32-bit range takes every draw.
  Math::SysRandRange(INT32_MIN, INT32_MAX);
}

TEST_F(RandomTest, TwisterStartsAt5489AndIsReseededFromTheElapsedClock) {
  std::mt19937 reference(5489);
  EXPECT_EQ(Math::SysRandFloat(), static_cast<float>(reference()) / 4294967296.0f);
  EXPECT_EQ(Math::SysRandDraw(), reference()) << "one whole 32-bit draw";

  Math::SetRandomClock(&FakeClock);
  g_fakeNow = 1000;
  Math::SetRandomSeed(9);  // the first call fixes the start time: seed 0
  reference.seed(0);
  EXPECT_EQ(Math::SysRandFloat(), static_cast<float>(reference()) / 4294967296.0f);

  // The start time stays at 1000, so the elapsed time and the new seed are 123456.
  g_fakeNow = 1000 + 123456;
  Math::SetRandomSeed(9);
  reference.seed(123456);
  EXPECT_EQ(Math::SysRandFloat(), static_cast<float>(reference()) / 4294967296.0f);
  // The 15-bit generator is untouched by the clock.
  EXPECT_EQ(Math::GetRandomState(), 9u * 138138u + 69069u);

  g_fakeNow = 1000 + (uint64_t{1} << 32) + 7;  // only the low 32 bits count
  Math::SetRandomSeed(9);
  reference.seed(7);
  EXPECT_EQ(Math::SysRandFloat(), static_cast<float>(reference()) / 4294967296.0f);
}

}  // namespace
