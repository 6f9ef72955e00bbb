// The host's clock of a client's tics: its time with the tics the main loop dropped, and
// the time it listened, which a silence is judged on.
#include <gtest/gtest.h>

#include <string>

#include "game/player/clientTics/HostClock.h"

namespace hostClockTest {

// Five tics, a stand of three, three tics, a stand of one not yet followed by a tic; a
// level's load passed over.
TEST(HostClockTest, TheTimeCountsTheHostsTicsAndTheTicsItDropped) {
  qenSkarnHostClock clock;
  uint32_t dropped = 0;
  for (int t = 0; t < 5; t++) {
    clock.Tic(dropped);
  }
  dropped += 3;
  for (int t = 0; t < 3; t++) {
    clock.Tic(dropped);
  }
  dropped += 1;
  EXPECT_EQ(clock.Now(), 11);
  EXPECT_EQ(clock.Next(dropped), 13);
  clock.Tic(dropped);
  EXPECT_EQ(clock.Now(), 13);
  dropped += 200;
  clock.PassOverStand(dropped);
  EXPECT_EQ(clock.Next(dropped), 14) << "a load's drop is no time of the clock's";
}

// Reads each tic to 100, then one each four tics (a slow host's passes) to 120, then a
// stop until 400, a read at 401, and a catch-up of 60 tics read after at 461; then each
// tic. What the host listened between two times leaves out the gaps no pass that reads its
// socket each frame leaves.
TEST(HostClockTest, TheHostListenedOnlyBetweenReadsThatFollowEachOtherClosely) {
  qenSkarnHostClock clock;
  for (int64_t at = 1; at <= 100; at++) {
    clock.Read(at);
  }
  for (int64_t at = 104; at <= 120; at += 4) {
    clock.Read(at);
  }
  clock.Read(401);
  clock.Read(461);
  for (int64_t at = 462; at <= 500; at++) {
    clock.Read(at);
  }
  clock.Read(300);  // never earlier than the last
  const struct {
    int64_t from, to, listened;
    const char* what;
  } rows[] = {
      {10, 40, 30, "reads each tic"},
      {90, 120, 30, "a slow host's reads"},
      {110, 130, 10, "into the stop"},
      {150, 390, 0, "inside the stop"},
      {200, 430, 0, "from the stop into the catch-up"},
      {300, 470, 9, "from the stop past the catch-up"},
      {100, 480, 39, "across both"},
      {470, 460, 0, "backwards"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(clock.Listened(row.from, row.to), row.listened);
  }
}

}  // namespace hostClockTest
