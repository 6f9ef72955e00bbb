// The host's clock of a client's tics: its time with the tics the main loop dropped, and
// the run time a silence is judged on.
#include <gtest/gtest.h>

#include <string>

#include "engine/framework/root/Engine.h"
#include "game/player/clientTics/HostClock.h"

namespace hostClockTest {

class HostClockTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dropped = qen::EngineLocal().m_nDroppedTics; }
  void TearDown() override { qen::EngineLocal().m_nDroppedTics = m_dropped; }
  // The main loop drops `tics` tics of time.
  static void Drop(int32_t tics) { qen::EngineLocal().m_nDroppedTics += tics; }
  int32_t m_dropped = 0;
};

// Five tics, a stand of three, three tics, a stand of one not yet followed by a tic: a time
// inside a stand ran nothing, one after the coming tic runs on with the host's time.
TEST_F(HostClockTest, TheRunTimeIsTheHostsTimeLessEveryStandBeforeIt) {
  qenSkarnHostClock clock;
  for (int t = 0; t < 5; t++) {
    clock.Tic();
  }
  Drop(3);
  for (int t = 0; t < 3; t++) {
    clock.Tic();
  }
  Drop(1);
  EXPECT_EQ(clock.Now(), 11);
  EXPECT_EQ(clock.Next(), 13);
  const struct {
    int64_t time, run;
    const char* what;
  } rows[] = {
      {3, 3, "before the stands"},    {5, 5, "the tic before the stand"}, {6, 5, "the stand's first tic"},
      {8, 5, "the stand's last tic"}, {9, 6, "the tic after the stand"},  {11, 8, "the last tic"},
      {12, 8, "the stand now"},       {13, 9, "the coming tic"},          {16, 12, "a late pass's"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ", time " + std::to_string(row.time));
    EXPECT_EQ(clock.RunAt(row.time), row.run);
  }
  clock.Tic();
  EXPECT_EQ(clock.Now(), 13);
  EXPECT_EQ(clock.RunAt(12), 8) << "the stand, kept";
  // A level's load: the main loop's drop is no time of the clock's.
  Drop(200);
  clock.PassOverStand();
  EXPECT_EQ(clock.Next(), 14);
  EXPECT_EQ(clock.RunAt(14), 10);
}

}  // namespace hostClockTest
