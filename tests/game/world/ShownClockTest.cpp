// The shown clock alone, on tables of how a host's frames reach a client. A host body
// steps one unit each host tic; the client keeps the place each frame it reads brings, on
// the clock's line, and shows the body where those places put it at the shown time. For
// each way the frames come, the body moves on every client tic where the host's body
// moved, never more than twice the host's step, never back, never at or past the newest
// place, and on every tic from a second after any event of the link on (the host's stall
// and its end, this machine's stall, a leap of the host's count) within the row's delay
// behind the host; its steps over a stretch are the row's, written out. A loss the clock
// has met is bridged when it comes again.

#include "game/world/ShownClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace qenShownClockTest {

constexpr int64_t ONE_TIC = qenSkarnShownClock::ONE_TIC;
constexpr int REAL_TICS = 900;
constexpr int SETTLE = 60;  // client tics: the second the clock needs

// How frames come: the host runs a tic each real tic but in its stall, each frame arrives
// its lateness later (-1: lost) and the client reads the newest newer one each of its
// tics. The client's own clock may stall, then run the missed tics at once (caught up) or
// not at all. The host numbers its tics from `firstTic`, its count leaping by `leap`
// from its tic `leapAt` (a broken or hostile host). A run of `lostTics` frames from the
// host's count `lostAt` is lost besides.
struct link_t {
  int (*lateness)(int hostCount) = [](int) { return 0; };
  int hostStallAt = -1, hostStallTics = 0;
  int clientStallAt = -1, clientStallTics = 0;
  bool caughtUp = true;
  uint32_t firstTic = 1000;
  int leapAt = -1;
  uint32_t leap = 0;
  int lostAt = -1, lostTics = 0;
};

// What the client showed, a client tic each.
struct shown_t {
  std::vector<double> steps;   // the body's step, in host steps
  std::vector<bool> hostMoved;  // the host ran a tic since the client's tic before
  std::vector<double> delay;    // host tics the body is behind the host's body
  std::vector<bool> drawn;      // the last of the tics run at once, whose picture is seen
  std::vector<bool> shortOfNewest;
  std::vector<int32_t> delayTargets;
  std::vector<int> real;        // the real tic the client tic ran in
};

struct sample_t {
  int64_t time;
  double place;
};

double PlaceAt(const std::vector<sample_t>& samples, double at) {
  if (samples.empty()) {
    return 0.0;
  }
  if (at <= static_cast<double>(samples.front().time)) {
    return samples.front().place;
  }
  for (size_t k = samples.size(); k-- > 0;) {
    if (static_cast<double>(samples[k].time) <= at) {
      if (k + 1 == samples.size()) {
        return samples[k].place;
      }
      const sample_t& a = samples[k];
      const sample_t& b = samples[k + 1];
      const double f = (at - static_cast<double>(a.time)) / static_cast<double>(b.time - a.time);
      return a.place + (b.place - a.place) * f;
    }
  }
  return samples.front().place;
}

shown_t Play(const link_t& link) {
  // The host's count at the end of each real tic.
  std::vector<int> hostCount(REAL_TICS + 1, 0);
  for (int r = 1; r <= REAL_TICS; r++) {
    const bool stalled = r >= link.hostStallAt && r < link.hostStallAt + link.hostStallTics;
    hostCount[static_cast<size_t>(r)] = hostCount[static_cast<size_t>(r - 1)] + (stalled ? 0 : 1);
  }
  // The real tic each host count's frame arrives in (-1: lost).
  std::vector<int> arrives(static_cast<size_t>(hostCount.back()) + 1, -1);
  for (int r = 1; r <= REAL_TICS; r++) {
    const int h = hostCount[static_cast<size_t>(r)];
    if (h != hostCount[static_cast<size_t>(r - 1)]) {
      const bool lost = h >= link.lostAt && h < link.lostAt + link.lostTics;
      const int late = lost ? -1 : link.lateness(h);
      arrives[static_cast<size_t>(h)] = late < 0 ? -1 : r + late;
    }
  }
  const auto number = [&](int h) {
    uint32_t n = link.firstTic + static_cast<uint32_t>(h);
    return link.leapAt >= 0 && h >= link.leapAt ? n + link.leap : n;
  };

  qenSkarnShownClock clock;
  std::vector<sample_t> samples;
  shown_t out;
  int newestRead = 0;
  int received = 0;  // real tic up to which frames are in
  double body = 0.0;
  int lastReal = 0;
  const auto clientTic = [&](int r, bool receive, bool last) {
    if (receive) {
      int newest = -1;
      for (int h = newestRead + 1; h < static_cast<int>(arrives.size()); h++) {
        const int at = arrives[static_cast<size_t>(h)];
        if (at > received && at <= r) {
          newest = h;
        }
      }
      if (newest > newestRead) {
        newestRead = newest;
        samples.push_back({clock.Arrive(number(newest)), static_cast<double>(newest)});
      }
      received = r;
    }
    clock.Advance();
    const double now = PlaceAt(samples, static_cast<double>(clock.Shown()) / ONE_TIC);
    out.steps.push_back(now - body);
    out.hostMoved.push_back(hostCount[static_cast<size_t>(r)] > hostCount[static_cast<size_t>(lastReal)]);
    out.delay.push_back(hostCount[static_cast<size_t>(r)] - now);
    out.drawn.push_back(last);
    out.shortOfNewest.push_back(clock.Shown() < clock.Newest() * ONE_TIC);
    out.delayTargets.push_back(clock.DelayTarget());
    out.real.push_back(r);
    body = now;
    lastReal = r;
  };
  // The first frame comes before the client's first tic.
  samples.push_back({clock.Arrive(number(0)), 0.0});
  for (int r = 1; r <= REAL_TICS; r++) {
    if (r >= link.clientStallAt && r < link.clientStallAt + link.clientStallTics) {
      continue;
    }
    if (r == link.clientStallAt + link.clientStallTics && link.caughtUp) {
      // The tics it missed, then this one, back to back: the network is read once.
      for (int k = 0; k < link.clientStallTics; k++) {
        clientTic(r, k == 0, false);
      }
    }
    clientTic(r, !(r == link.clientStallAt + link.clientStallTics && link.caughtUp), true);
  }
  return out;
}

// Steps in hundredths of the host's step, as the rows write them.
std::string Hundredths(const std::vector<double>& steps, size_t from, size_t count) {
  std::ostringstream text;
  for (size_t i = from; i < from + count && i < steps.size(); i++) {
    text << (i > from ? " " : "") << std::lround(steps[i] * 100.0);
  }
  return text.str();
}

struct row_t {
  const char* name;
  link_t link;
  double maxDelay;       // host tics the body is behind the host's on every tic a second after any event
  int32_t delayTarget;   // the delay target at the end, whole tics
  size_t stepsFrom;      // client tic of the first step written out
  std::string steps;     // the steps from there, in hundredths of the host's step
  int then;              // every step after those (-1: not written out)
};

// `count` steps of `step` hundredths, as a row writes them.
std::string Repeat(int step, int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    text += (i > 0 ? " " : "") + std::to_string(step);
  }
  return text;
}

int Hash(int h) { return static_cast<int>((static_cast<uint32_t>(h) * 2654435761u) >> 16); }

// Whether a client tic is within the second after an event of the link (or the first
// second), while the clock settles: its delay is bounded only from a second after.
bool Settling(const link_t& link, const shown_t& shown, size_t tic) {
  if (tic < SETTLE) {
    return true;
  }
  const int events[] = {link.clientStallAt >= 0 ? link.clientStallAt + link.clientStallTics : -1, link.hostStallAt,
                        link.hostStallAt >= 0 ? link.hostStallAt + link.hostStallTics : -1, link.leapAt};
  for (const int event : events) {
    if (event < 0) {
      continue;
    }
    const size_t first = static_cast<size_t>(
        std::find_if(shown.real.begin(), shown.real.end(), [event](int r) { return r >= event; }) - shown.real.begin());
    if (tic >= first && tic < first + SETTLE) {
      return true;
    }
  }
  return false;
}

void ExpectShownAsWritten(const row_t& row, const shown_t& shown) {
  double worst = 0.0;
  for (size_t tic = 0; tic < shown.steps.size(); tic++) {
    ASSERT_TRUE(shown.shortOfNewest[tic]) << "client tic " << tic << " shows the newest place or past it";
    ASSERT_LE(shown.steps[tic], 2.0) << "client tic " << tic;
    ASSERT_GE(shown.steps[tic], 0.0) << "client tic " << tic << " steps back";
    if (tic < SETTLE) {
      continue;
    }
    if (shown.hostMoved[tic]) {
      EXPECT_GT(shown.steps[tic], 0.0) << "client tic " << tic << " stands while the host's body moved";
    }
    if (!Settling(row.link, shown, tic)) {
      EXPECT_LE(shown.delay[tic], row.maxDelay + 1e-9) << "client tic " << tic << " a second after any event";
      worst = std::max(worst, shown.delay[tic]);
    }
  }
  EXPECT_GT(worst, row.maxDelay - 0.1) << "the delay is not the row's";
  EXPECT_EQ(shown.delayTargets.back(), row.delayTarget);
  const std::string& steps = row.steps;
  const size_t written = steps.empty() ? 0 : static_cast<size_t>(std::count(steps.begin(), steps.end(), ' ') + 1);
  EXPECT_EQ(Hundredths(shown.steps, row.stepsFrom, written), steps);
  if (row.then >= 0) {
    const size_t from = row.stepsFrom + written;
    const size_t rest = shown.steps.size() - from;
    EXPECT_EQ(Hundredths(shown.steps, from, rest), Repeat(row.then, static_cast<int>(rest)));
  }
}

TEST(ShownClockTest, TheBodyMovesEveryTicTheHostsMovedSteadilyBehindItWhateverTheFramesDo) {
  // The cycle of a run of 8 frames lost every 60: at the bound the delay has no tic to
  // spare, and the body takes a half step where the run ends, then makes it up.
  const std::string lostEight =
      "50 100 100 " + Repeat(101, 6) + " " + Repeat(102, 6) + " 103 " + Repeat(102, 9) + " " + Repeat(101, 9) + " " +
      Repeat(100, 26);
  // After a stall of the host's: the body eases into the newest place, goes on from it at
  // once and settles onto its delay again, a few per cent slow for half a second.
  const std::string afterHostStall =
      "50 100 100 " + Repeat(99, 6) + " " + Repeat(98, 6) + " 97 " + Repeat(98, 9) + " " + Repeat(99, 9);
  const row_t rows[] = {
      // Every step a whole one, not a half step every sixth tic.
      {"every frame on time", {}, 1.0, 0, SETTLE, "", 100},
      {"bunched two a tic", {.lateness = [](int h) { return h % 2; }}, 2.0, 1, SETTLE, "", 100},
      {"late by 1 to 2", {.lateness = [](int h) { return 1 + Hash(h) % 2; }}, 3.0, 1, SETTLE, "", 100},
      {"every third lost", {.lateness = [](int h) { return h % 3 == 2 ? -1 : 0; }}, 2.0, 1, SETTLE, "", 100},
      {"runs of 2 lost", {.lateness = [](int h) { return h % 9 < 2 ? -1 : 0; }}, 3.0, 2, SETTLE, "", 100},
      // Four lost in a row and the frame before it on time: the delay bridges them, every
      // step a whole one.
      {"runs of 4 lost", {.lateness = [](int h) { return h % 15 < 4 ? -1 : 0; }}, 6.0, 4, SETTLE, "", 100},
      {"runs of 8 lost",
       {.lateness = [](int h) { return h % 60 < 8 ? -1 : 0; }},
       8.5,
       8,
       302,
       "100 100 100 100 " + lostEight + " " + lostEight,
       -1},
      // A loss that comes again: the first finds the clock short and the body slows short of
      // the newest place; the delay it needed is held, and every later one is bridged.
      {"runs of 3 lost every 3 seconds",
       {.lateness = [](int h) { return h % 180 < 3 ? -1 : 0; }},
       5.0,
       3,
       180,
       "50 25 99 99 98 97 97 96 95 95 94 94 93 93 92 92 91 92 92 92 93 93 94 94 94 95 95 95 96 96 97 97 97 98 98 98 " +
           Repeat(99, 4),
       100},
      // A loss that comes once: the delay it needed is held, then comes down a tic at a time,
      // each a run a few per cent fast.
      {"5 lost once",
       {.lateness = [](int h) { return h >= 300 && h < 305 ? -1 : 0; }},
       7.0,
       2,
       299,
       "50 25 13 6 3 99 98 98 97 96 95 95 94 93 93 92 92 91 91 90 91 91 91 92 92 93 93 94 94 94 95 95 96 96 97 97 97 98 "
       "98 98 99 99 99 " +
           Repeat(100, 209) + " 101 101 102 102 102 103 103 103 104 104 104 " + Repeat(105, 5) + " " + Repeat(104, 4) +
           " " + Repeat(103, 5) + " " + Repeat(102, 5) + " " + Repeat(101, 5),
       -1},
      // Caught up at once: every step a whole one, not a fifth for two seconds.
      {"the client's clock stalls 5 tics", {.clientStallAt = 300, .clientStallTics = 5}, 1.0, 0, SETTLE, "", 100},
      {"the client's clock stalls 20 tics", {.clientStallAt = 300, .clientStallTics = 20}, 1.0, 0, SETTLE, "", 100},
      // Tics this machine lost: the clock gathers pace over a few tics, makes the way up and
      // eases onto its delay again within a second, a faster run the further it was behind.
      {"the client's clock loses 2 tics",
       {.clientStallAt = 300, .clientStallTics = 2, .caughtUp = false},
       1.0,
       0,
       298,
       "100 100 101 102 102 103 104 105 105 106 107 107 108 109 109 110 110 110 109 109 108 108 107 107 107 106 106 "
       "105 105 104 104 104 103 103 102 102 102 101 101 101",
       100},
      {"the client's clock loses 5 tics",
       {.clientStallAt = 300, .clientStallTics = 5, .caughtUp = false},
       1.0,
       0,
       298,
       "100 100 102 104 106 108 110 111 113 115 117 118 120 121 123 124 125 124 123 122 121 120 119 117 116 115 114 "
       "113 112 111 110 109 108 107 106 105 104 103 102 102 101 101",
       100},
      {"the client's clock loses 20 tics",
       {.clientStallAt = 300, .clientStallTics = 20, .caughtUp = false},
       1.0,
       0,
       298,
       "100 100 108 116 123 131 138 146 153 160 167 173 175 175 175 175 175 175 175 175 175 175 172 168 165 162 158 "
       "155 152 148 145 142 139 135 132 129 126 123 120 117 114 111 109 106 104 102 101 101",
       100},
      // The host's body stands as long as its clock: the body eases to the newest place
      // and goes on from it at once.
      {"the host stalls 100 tics",
       {.hostStallAt = 300, .hostStallTics = 100},
       1.0,
       0,
       298,
       "100 50 25 13 6 3 2 1 " + Repeat(0, 93) + " " + afterHostStall,
       100},
      {"the host stalls 20 tics",
       {.hostStallAt = 300, .hostStallTics = 20},
       1.0,
       0,
       298,
       "100 50 25 13 6 3 2 1 " + Repeat(0, 13) + " " + afterHostStall,
       100},
      {"the host's tics wrap", {.firstTic = 0xFFFFFF00u}, 1.0, 0, SETTLE, "", 100},
      // A count that leaps beyond any outage goes on from the newest frame.
      {"the host's count leaps far ahead", {.leapAt = 300, .leap = 0x7FFFFFF0u}, 1.0, 0, SETTLE, "", 100},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const shown_t shown = Play(row.link);
    ExpectShownAsWritten(row, shown);
  }
}

// This machine lost 10 tics and the clock catches up; frames lost while it does, a few more,
// then none while the host stands, then frames steadily: the catch-up pace held through the
// loss and the gap does not keep the clock short of its delay (half a tic behind the newest
// frame for good), and a second after the frames come again it is a tic behind them, as
// the frames need nothing more.
TEST(ShownClockTest, FramesLostWhileCatchingUpThenAGapLeaveTheClockOnItsDelayWithinASecond) {
  const int lostRuns[] = {2, 4, 8};
  const int gaps[] = {10, 16, 30};
  for (const int lost : lostRuns) {
    for (const int gap : gaps) {
      const std::string name = std::to_string(lost) + " lost, then none for " + std::to_string(gap);
      SCOPED_TRACE(name);
      // The client is back at real tic 310, 10 tics behind: the run is lost 4 tics into the
      // catch-up, 5 frames come after it, then the host stands.
      const int lostAt = 314;
      const link_t link = {.hostStallAt = lostAt + lost + 5,
                           .hostStallTics = gap,
                           .clientStallAt = 300,
                           .clientStallTics = 10,
                           .caughtUp = false,
                           .lostAt = lostAt,
                           .lostTics = lost};
      const shown_t shown = Play(link);
      ExpectShownAsWritten({name.c_str(), link, 1.0, 0, SETTLE, "", -1}, shown);
      const int steadyFrom = link.hostStallAt + link.hostStallTics;
      const auto steady = std::find_if(shown.real.begin(), shown.real.end(), [&](int r) { return r >= steadyFrom; });
      for (size_t tic = static_cast<size_t>(steady - shown.real.begin()) + SETTLE; tic < shown.delay.size(); tic++) {
        if (std::abs(shown.delay[tic] - 1.0) > 0.01) {
          ADD_FAILURE() << "client tic " << tic << " is " << shown.delay[tic] << " tics behind the host, not 1";
          break;
        }
      }
    }
  }
}

// The line of tics: the host's numbers by their wrapped difference, an older frame changing
// nothing, a leap past any outage taken as the next tic.
TEST(ShownClockTest, FramesGoOnTheLineByTheirWrappedDifferenceAndALeapIsOneTic) {
  qenSkarnShownClock clock;
  EXPECT_EQ(clock.Arrive(0xFFFFFFFEu), 0xFFFFFFFEll);
  EXPECT_EQ(clock.Arrive(1u), 0x100000001ll) << "across the wrap";
  EXPECT_EQ(clock.Arrive(0xFFFFFFFFu), 0xFFFFFFFFll) << "an older frame";
  EXPECT_EQ(clock.Newest(), 0x100000001ll);
  EXPECT_EQ(clock.Arrive(1u + static_cast<uint32_t>(qenSkarnShownClock::MAX_LEAP)), 0x100000001ll + qenSkarnShownClock::MAX_LEAP);
  EXPECT_EQ(clock.Arrive(0x80000000u), 0x100000002ll + qenSkarnShownClock::MAX_LEAP) << "a leap";
  clock.Advance();
  EXPECT_TRUE(clock.Running());
  EXPECT_EQ(clock.ShownTic(), static_cast<uint32_t>(0x100000001ll + qenSkarnShownClock::MAX_LEAP))
      << "half a tic before the newest, on the line";
}

// A hostile host's lone frame far ahead, then its own count again (older than that frame):
// the clock eases towards the lone frame, never reaches it, never steps back, and its
// arithmetic holds for as long as it runs.
TEST(ShownClockTest, ALoneFrameFarAheadIsNeverReachedOrPassed) {
  qenSkarnShownClock clock;
  uint32_t tic = 0x7FFFFF00u;
  int64_t before = 0;
  for (int client = 0; client < 4000; client++) {
    tic++;
    // The furthest a wrapped difference reaches: 2^31 - 1 past the newest.
    clock.Arrive(client == 200 ? tic + 0x7FFFFFFEu : tic);
    clock.Advance();
    ASSERT_LT(clock.Shown(), clock.Newest() * ONE_TIC) << "client tic " << client;
    if (client > 0) {
      ASSERT_GE(clock.Shown(), before) << "client tic " << client;
      ASSERT_LE(clock.Shown() - before, 2 * ONE_TIC) << "client tic " << client;
    }
    before = clock.Shown();
    ASSERT_LE(clock.DelayTarget(), qenSkarnShownClock::MAX_DELAY);
  }
  EXPECT_EQ(clock.Newest(), 0x7FFFFF00ll + 201) << "the lone frame is the tic after the one before it";
}

}  // namespace qenShownClockTest
