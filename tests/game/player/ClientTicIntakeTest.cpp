// The host's intake of a client's tics, fed what a link brings: the client runs a tic each
// tic of its time and, at the end of each of its frames, sends a datagram for each tic the
// frame ran (each repeating the last eight tics), so a client drawing 15 frames a second
// sends four at once. The link delays each by its base and a jitter, or loses it; a cut
// loses all for a while; a stall of the host's process leaves them in its socket until it
// goes on. Each row is checked for what a player sees: once settled, one tic moves the body
// on every host tic; no tic plays twice; every tic that came plays, in order, its buttons
// late only where its place was bridged; the hold stays within what the link needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/player/ClientTicIntake.h"

namespace clientTicIntakeTest {

using step_s = qenSkarnClientTicIntake::step_s;
using play_e = qenSkarnClientTicIntake::play_e;

constexpr uint32_t TICS_SENT = 8;  // a datagram repeats the last eight tics

// What the host tic at `now` plays.
std::vector<step_s> DueSteps(qenSkarnClientTicIntake& intake, int64_t now) {
  const uint32_t count = intake.Due(now);
  return {intake.Steps(), intake.Steps() + count};
}

// Runs of equal numbers: "1*3 0 2" for 1 1 1 0 2.
std::string Runs(const std::vector<int>& values) {
  std::string out;
  for (size_t k = 0; k < values.size();) {
    size_t end = k;
    while (end < values.size() && values[end] == values[k]) {
      end++;
    }
    out += (out.empty() ? "" : " ") + std::to_string(values[k]);
    if (end - k > 1) {
      out += "*" + std::to_string(end - k);
    }
    k = end;
  }
  return out;
}

// A stretch of host tics [from, from + length).
struct span_t {
  int from = 0;
  int length = 0;
  bool Holds(double t) const { return t >= from && t < from + length; }
};

struct link_t {
  const char* name = "";
  int tics = 1200;          // host tics of real time the row runs
  double framePeriod = 1.0;  // the client's frames, in host tics
  double clockRate = 1.0;    // client tics per host tic
  int base = 0;              // the link's delay, host tics
  int jitter = 0;            // plus 0 to jitter, by a fixed sequence
  int lossEvery = 0;         // one datagram in this many lost (0: none)
  int lossRun = 1;           // that many in a row
  std::vector<span_t> cuts;      // the link loses everything
  std::vector<span_t> stalls;    // the host's process stands
  int settle = 60;               // host tics after the start to settle in
  int eventSettle = 8;           // host tics after a cut or a stall: the hold's time
};

uint32_t Hash(uint32_t k) {
  uint32_t r = 99u + k * 2654435761u;
  r ^= r >> 13;
  r *= 1103515245u;
  return r >> 16;
}

struct played_t {
  std::vector<int> moves;     // tics that moved the body (played or bridged) at each host tic run
  std::vector<int> held;      // tics held after it beyond the last played
  std::vector<double> at;     // its real time
  std::map<uint32_t, int> plays, bridges, lates;
  std::set<uint32_t> came;    // every tic some delivered datagram brought
  std::vector<std::string> faults;
  int64_t mostHeld = 0;
};

played_t PlayLink(const link_t& link, uint32_t firstTic = 0) {
  // The datagrams: (arrival at the host, newest tic).
  struct datagram_t {
    double arrives;
    uint32_t newest;
  };
  std::vector<datagram_t> datagrams;
  uint32_t made = 0;  // tics the client ran
  uint32_t sent = 0;
  // The client stops a little before the host, so that all it sent can play.
  for (double frame = link.framePeriod; frame < link.tics - 30; frame += link.framePeriod) {
    const auto upTo = static_cast<uint32_t>(std::floor(frame * link.clockRate));
    for (; made < upTo; made++, sent++) {
      const bool lost = (link.lossEvery > 0 && static_cast<int>(sent % static_cast<uint32_t>(link.lossEvery)) <
                                                   link.lossRun && sent > 100) ||
                        std::any_of(link.cuts.begin(), link.cuts.end(), [&](const span_t& s) { return s.Holds(frame); });
      if (!lost) {
        const double late = link.base + (link.jitter > 0 ? Hash(sent) % static_cast<uint32_t>(link.jitter + 1) : 0);
        datagrams.push_back({frame + late, made});
      }
    }
  }
  std::stable_sort(datagrams.begin(), datagrams.end(),
                   [](const datagram_t& a, const datagram_t& b) { return a.arrives < b.arrives; });

  played_t out;
  qenSkarnClientTicIntake intake;
  intake.Begin(firstTic - 1);
  size_t next = 0;
  uint32_t lastPlayed = firstTic - 1;
  bool anyPlayed = false;
  int64_t now = 1000;
  for (int t = 0; t < link.tics; t++) {
    if (std::any_of(link.stalls.begin(), link.stalls.end(), [&](const span_t& s) { return s.Holds(t); })) {
      continue;  // the host stands: its socket keeps what comes
    }
    now = 1000 + t;
    // The host reads its socket at the start of its tic t: what came up to then.
    for (; next < datagrams.size() && datagrams[next].arrives <= t; next++) {
      const uint32_t newest = datagrams[next].newest;
      const uint32_t first = newest >= TICS_SENT - 1 ? newest - (TICS_SENT - 1) : 0;
      for (uint32_t n = first; n <= newest; n++) {
        out.came.insert(n);
      }
      intake.Came(firstTic + first, newest - first + 1, now);
    }
    const uint32_t count = intake.Due(now);
    int moves = 0;
    for (uint32_t k = 0; k < count; k++) {
      const step_s& step = intake.Steps()[k];
      const uint32_t n = step.number - firstTic;
      if (step.how == play_e::LATE) {
        if (out.bridges.count(n) == 0 || out.lates[n]++ > 0) {
          out.faults.push_back("late tic " + std::to_string(n) + " not bridged, or twice");
        }
        continue;
      }
      moves++;
      if (anyPlayed && static_cast<int32_t>(n - lastPlayed) <= 0) {
        out.faults.push_back("tic " + std::to_string(n) + " after " + std::to_string(lastPlayed));
      }
      anyPlayed = true;
      lastPlayed = n;
      if (out.plays.count(n) + out.bridges.count(n) > 0) {
        out.faults.push_back("tic " + std::to_string(n) + " twice");
      }
      (step.how == play_e::PLAY ? out.plays : out.bridges)[n]++;
    }
    out.moves.push_back(moves);
    out.at.push_back(t);
    out.held.push_back(static_cast<int>(intake.Held()));
  }
  return out;
}

// Host tics after `settle` from the start and from the end of each cut and stall where the
// body stood (no tic played or bridged), up to the last tic that came.
int Stands(const link_t& link, const played_t& out) {
  int stands = 0;
  const double end = link.tics - 30;
  for (size_t k = 0; k < out.moves.size(); k++) {
    const double t = out.at[k];
    bool settling = t < link.settle || t >= end;
    for (const std::vector<span_t>* events : {&link.cuts, &link.stalls}) {
      for (const span_t& s : *events) {
        settling = settling || (t >= s.from && t < s.from + s.length + link.eventSettle);
      }
    }
    stands += !settling && out.moves[k] == 0 ? 1 : 0;
  }
  return stands;
}

// Every tic that came was played, or bridged and played late once it came, but those a
// leap passed over; and none twice.
void ExpectEveryTicThatCameOnce(const played_t& out) {
  for (const std::string& fault : out.faults) {
    ADD_FAILURE() << fault;
  }
  int missing = 0;
  for (const uint32_t n : out.came) {
    const bool played = out.plays.count(n) > 0 || (out.bridges.count(n) > 0 && out.lates.count(n) > 0);
    missing += played ? 0 : 1;
  }
  EXPECT_EQ(missing, 0) << "tics that came and never played";
}

// Each row's play is written out as runs ("1*59 0 2" is 59 host tics that moved the body a
// tic each, one that moved it none, one that moved it two). A stand comes where the link
// first does its worst (a loss meeting the most lateness): the hold grows by it and keeps it.
TEST(ClientTicIntakeTest, OnceSettledEachHostTicMovesTheBodyOneTicThroughAHoldTheLinkNeeds) {
  const struct row_t {
    link_t link;
    int hold;          // the most tics held beyond the one in play, once settled
    const char* runs;  // the tics that moved the body at each host tic
  } rows[] = {
      {{.name = "60 frames a second, clean"}, 0, "0 1*1169 0*30"},
      {{.name = "60 frames a second, late 0 to 2, one in twenty lost", .base = 1, .jitter = 2, .lossEvery = 20,
        .settle = 240},
       4, "0*4 3 0 1*2 0 1*215 0 1*949 0*26"},
      {{.name = "60 frames a second, two in a row lost in twenty", .base = 1, .jitter = 2, .lossEvery = 20,
        .lossRun = 2, .settle = 240},
       5, "0*4 3 0 1*2 0 1*135 0*2 1*1029 0*25"},
      {{.name = "15 frames a second, clean", .framePeriod = 4.0}, 3, "0*4 4 0*3 1*1164 0*28"},
      {{.name = "15 frames a second (4.1), late 0 to 2, one in twenty lost", .framePeriod = 4.1, .base = 1,
        .jitter = 2, .lossEvery = 20, .settle = 180},
       7, "0*6 3 1 0*2 1*12 0 1*78 0 1*1074 0*24"},
      {{.name = "15 frames a second (4.1), two in a row lost", .framePeriod = 4.1, .base = 1, .jitter = 2,
        .lossEvery = 20, .lossRun = 2, .settle = 180},
       8, "0*6 3 1 0*2 1*12 0 1*78 0 1*26 0 1*1048 0*23"},
      {{.name = "20 frames a second (3.1), late 0 to 2, one in twenty lost", .framePeriod = 3.1, .base = 1,
        .jitter = 2, .lossEvery = 20, .settle = 240},
       6, "0*5 3 0*2 1*12 0 1*12 2 1*2 0*2 1*969 0 1*168 0*24"},
      {{.name = "20 frames a second (3.1), two in a row lost", .framePeriod = 3.1, .base = 1, .jitter = 2,
        .lossEvery = 20, .lossRun = 2, .settle = 180},
       7, "0*5 3 0*2 1*12 0 1*12 2 1*2 0*2 1*109 0 1*1028 0*24"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.link.name);
    const played_t out = PlayLink(row.link);
    ExpectEveryTicThatCameOnce(out);
    EXPECT_EQ(Runs(out.moves), row.runs);
    const int most = *std::max_element(out.held.begin() + row.link.settle, out.held.end() - 30);
    EXPECT_LE(most, row.hold) << Runs(out.held);
    std::printf("%s: %d stands after %d host tics; held at most %d\n", row.link.name, Stands(row.link, out),
                row.link.settle, most);
  }
}

TEST(ClientTicIntakeTest, AfterACutOrAStallOfAnyLengthTheBodyMovesAgainWithinTheHold) {
  const struct row_t {
    link_t link;
  } rows[] = {
      {{.name = "cut 3 s", .tics = 900, .base = 1, .jitter = 2, .cuts = {{300, 180}}}},
      {{.name = "cut 5 s", .tics = 1100, .base = 1, .jitter = 2, .cuts = {{300, 300}}}},
      {{.name = "cut 10 s", .tics = 1500, .base = 1, .jitter = 2, .cuts = {{300, 600}}}},
      {{.name = "cut 60 s", .tics = 4500, .base = 1, .jitter = 2, .cuts = {{300, 3600}}}},
      {{.name = "cut 10 s at 15 frames a second", .tics = 1500, .framePeriod = 4.1, .base = 1, .jitter = 2,
        .cuts = {{300, 600}}, .settle = 180}},
      {{.name = "host stall 1.5 s", .tics = 900, .base = 1, .jitter = 2, .stalls = {{300, 90}}}},
      {{.name = "host stall 6 s", .tics = 1100, .base = 1, .jitter = 2, .stalls = {{300, 360}}}},
      {{.name = "host stall 10 s", .tics = 1500, .base = 1, .jitter = 2, .stalls = {{300, 600}}}},
      {{.name = "host stall 10 s at 15 frames a second", .tics = 1500, .framePeriod = 4.1, .base = 1, .jitter = 2,
        .stalls = {{300, 600}}, .settle = 180}},
      {{.name = "six host stalls of 1.5 s", .tics = 2400, .base = 1, .jitter = 2,
        .stalls = {{300, 90}, {600, 90}, {900, 90}, {1200, 90}, {1500, 90}, {1800, 90}}}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.link.name);
    const played_t out = PlayLink(row.link);
    ExpectEveryTicThatCameOnce(out);
    // Within the hold of the messages coming again, every host tic moves the body.
    EXPECT_EQ(Stands(row.link, out), 0) << Runs(out.moves);
  }
}

TEST(ClientTicIntakeTest, AClientClockFastOrSlowIsFollowed) {
  for (const double rate : {1.01, 0.99}) {
    SCOPED_TRACE("client clock at " + std::to_string(rate));
    const link_t link = {.name = "", .tics = 3600, .clockRate = rate, .base = 1, .jitter = 2};
    const played_t out = PlayLink(link);
    ExpectEveryTicThatCameOnce(out);
    // A slow client makes fewer tics than the host's: the body stands once in a hundred.
    EXPECT_LE(Stands(link, out), rate < 1.0 ? 36 : 0) << Runs(out.moves);
    const int most = *std::max_element(out.held.begin() + 60, out.held.end() - 30);
    EXPECT_LE(most, 4) << Runs(out.held);
  }
}

// Tic numbers run across their wrap as anywhere else.
TEST(ClientTicIntakeTest, TicNumbersAcrossTheirWrap) {
  const link_t link = {.name = "", .tics = 600, .framePeriod = 4.1, .base = 1, .jitter = 2, .lossEvery = 20};
  const played_t plain = PlayLink(link);
  const played_t wrapped = PlayLink(link, 0xFFFFFF00u);
  EXPECT_EQ(Runs(wrapped.moves), Runs(plain.moves));
  ExpectEveryTicThatCameOnce(wrapped);
}

// A bridged tic's buttons play when it comes, once; one that never comes stays bridged.
TEST(ClientTicIntakeTest, ABridgedTicPlaysLateWhenItComes) {
  qenSkarnClientTicIntake intake;
  intake.Begin(99);
  std::vector<step_s> steps;
  int64_t now = 0;
  // Tics 100 to 104 one a host tic, on time.
  for (uint32_t n = 100; n <= 104; n++) {
    intake.Came(n, 1, ++now);
    steps = DueSteps(intake, now);
  }
  // 105 lost on its way, 106 comes with it missing; then 105 arrives late, with 107.
  intake.Came(106, 1, ++now);
  steps = DueSteps(intake, now);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].number, 105u);
  EXPECT_EQ(steps[0].how, play_e::BRIDGE);
  intake.Came(105, 3, ++now);
  steps = DueSteps(intake, now);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].number, 105u);
  EXPECT_EQ(steps[0].how, play_e::LATE);
  EXPECT_EQ(steps[1].number, 106u);
  EXPECT_EQ(steps[1].how, play_e::PLAY);
  // It came once: a repeat brings nothing.
  EXPECT_FALSE(intake.Wants(105));
  intake.Came(100, 8, ++now);
  steps = DueSteps(intake, now);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].number, 107u);
}

// However many tics a client claims, no more play than the host's time allows.
TEST(ClientTicIntakeTest, NoMoreTicsPlayThanTheHostsTimeAndTheCatchUp) {
  qenSkarnClientTicIntake intake;
  intake.Begin(0);
  std::vector<step_s> steps;
  uint32_t newest = 0;
  int played = 0;
  for (int64_t now = 1; now <= 600; now++) {
    for (int k = 0; k < 8; k++) {
      intake.Came(newest + 1, 8, now);
      newest += 8;
    }
    steps = DueSteps(intake, now);
    played += static_cast<int>(steps.size());
  }
  EXPECT_LE(played, 600 + qenSkarnClientTicIntake::CATCH_UP);
}

}  // namespace clientTicIntakeTest
