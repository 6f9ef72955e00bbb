// The host's intake of a client's tics, fed what a link brings. The client runs a tic each
// tic of its time and, at the end of each of its frames, sends a datagram for each tic the
// frame ran (each repeating the last eight), so a client drawing 15 frames a second sends
// four at once; after a stall of its own it runs at most 16 late tics and drops the rest of
// its time. The link delays each datagram by its base and a jitter, loses some, cuts all
// for a while, or holds them back. The host runs a tic each tic of its time; a hitch or a
// stall of its process runs the tics it missed back to back in one pass (at most 16, the
// rest dropped), reading its socket once before them, and each datagram read is stamped
// with the host tic it reached the machine by. Each row is checked for what a player sees:
// once settled, one tic moves the body on every host tic; no tic plays twice; every tic that
// came plays, in order, its buttons late only where it was bridged or passed over; the hold
// stays within what the link needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/player/clientTics/ClientTicIntake.h"

namespace clientTicIntakeTest {

using step_s = qenSkarnClientTicIntake::step_s;
using play_e = qenSkarnClientTicIntake::play_e;

constexpr uint32_t TICS_SENT = 8;  // a datagram repeats the last eight tics
constexpr int LATE_TICS = 16;      // the most late tics a pass runs, on either machine

// What a datagram's tics say does not matter here: only their numbers.
const inputTic_s NO_TICS[qenSkarnClientTicIntake::WINDOW] = {};

// A datagram as it reaches the host: when (host tics, with a fraction) and its tics.
struct datagram_t {
  double arrives = 0.0;
  uint32_t first = 0;
  uint32_t count = 0;
};

// A stretch of time [from, from + length), in host tics.
struct span_t {
  int from = 0;
  int length = 0;
  bool Holds(double t) const { return t >= from && t < from + length; }
  int End() const { return from + length; }
};

bool InAny(const std::vector<span_t>& spans, double t) {
  return std::any_of(spans.begin(), spans.end(), [&](const span_t& s) { return s.Holds(t); });
}

// From host tic `from` on, the client's frames come `period` host tics apart.
struct rate_t {
  int from = 0;
  double period = 1.0;
};

struct link_t {
  const char* name = "";
  int tics = 1200;            // host tics of real time the row runs
  double framePeriod = 1.0;   // the client's frames, in host tics
  std::vector<rate_t> rates;  // changes of the frame rate
  double clockRate = 1.0;     // client tics per host tic
  double base = 0.3;          // the link's delay, host tics
  double jitter = 0.0;        // plus 0 to jitter, by a fixed sequence
  int lossEvery = 0;          // one datagram in this many lost (0: none)
  int lossRun = 1;            // that many in a row
  std::vector<span_t> cuts;   // the link loses everything sent
  std::vector<span_t> held;   // the link holds everything sent until the span's end
  std::vector<span_t> clientStalls;  // the client's process stands
  std::vector<span_t> hostStalls;    // the host's process stands (or runs late: a hitch)
  int socketKeeps = 140;      // datagrams the host's socket keeps while it stands
  int jitterAfter = 1 << 30;  // from this host tic on, the link is clean
  uint32_t seed = 0;          // not 0: losses, doubles and lateness by chance, as on the README's link
  int settle = 120;           // host tics after the start to settle in
  int eventSettle = 30;       // host tics after each event
};

uint32_t Hash(uint32_t k) {
  uint32_t r = 99u + k * 2654435761u;
  r ^= r >> 13;
  r *= 1103515245u;
  return r >> 16;
}

// The client's frame period at host tic `at`.
double FramePeriod(const link_t& link, double at) {
  double period = link.framePeriod;
  for (const rate_t& rate : link.rates) {
    period = at >= rate.from ? rate.period : period;
  }
  return period;
}

// What the client sends and the link brings, in order of arrival.
std::vector<datagram_t> Deliver(const link_t& link, uint32_t firstTic) {
  std::vector<datagram_t> out;
  uint32_t made = 0;  // tics the client ran
  uint32_t sent = 0;
  double dropped = 0.0;  // the client's time its own stalls dropped
  std::mt19937 random(link.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // A seeded client's frames and tics fall anywhere between the host's tics, and each frame
  // comes a little late (its pacing waits a moment past its time).
  const double ticPhase = link.seed != 0 ? unit(random) : 0.0;
  const double framePhase = link.seed != 0 ? unit(random) : 0.0;
  const double frameLate = link.seed != 0 ? 0.008 : 0.0;
  // The client stops a little before the host, so that all it sent can play.
  for (double frame = link.framePeriod + framePhase; frame < link.tics - 60;
       frame += FramePeriod(link, frame) + unit(random) * frameLate) {
    if (InAny(link.clientStalls, frame)) {
      continue;
    }
    auto due = static_cast<uint32_t>(std::floor(frame * link.clockRate + ticPhase - dropped));
    if (due > made + LATE_TICS) {
      dropped += due - made - LATE_TICS;
      due = made + LATE_TICS;
    }
    for (; made < due; made++, sent++) {
      const bool lossy = frame < link.jitterAfter;
      const bool lost = (lossy && link.seed == 0 && link.lossEvery > 0 && sent > 100 &&
                         static_cast<int>(sent % static_cast<uint32_t>(link.lossEvery)) < link.lossRun) ||
                        (lossy && link.seed != 0 && link.lossEvery > 0 && unit(random) * link.lossEvery < 1.0) ||
                        InAny(link.cuts, frame);
      if (lost) {
        continue;
      }
      const int copies = link.seed != 0 && unit(random) < 0.02 ? 2 : 1;
      for (int copy = 0; copy < copies; copy++) {
        const double late = link.seed != 0 ? unit(random) : (Hash(sent) % 1000) / 1000.0;
        double arrives = frame + link.base + (lossy ? late * link.jitter : 0.0);
        for (const span_t& s : link.held) {
          arrives = s.Holds(frame) ? std::max(arrives, static_cast<double>(s.End())) : arrives;
        }
        const uint32_t first = made >= TICS_SENT - 1 ? made - (TICS_SENT - 1) : 0;
        out.push_back({arrives, firstTic + first, made - first + 1});
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const datagram_t& a, const datagram_t& b) { return a.arrives < b.arrives; });
  return out;
}

// A count for each tic of a row, by its number (numbers may wrap): a row's tics run from a
// little before its first on.
struct byTic_t {
  static constexpr uint32_t BEFORE = 256;
  uint32_t base = 0;
  std::vector<int> counts;

  explicit byTic_t(uint32_t firstTic) : base(firstTic - BEFORE) {}
  int& operator[](uint32_t n) {
    const size_t k = n - base;
    if (k >= counts.size()) {
      counts.resize(std::min<size_t>(k + 1, size_t{1} << 24));
    }
    return counts[std::min(k, counts.size() - 1)];
  }
  size_t count(uint32_t n) const {
    const size_t k = n - base;
    return k < counts.size() && counts[k] > 0 ? 1 : 0;
  }
};

struct played_t {
  explicit played_t(uint32_t firstTic) : plays(firstTic), bridges(firstTic), lates(firstTic), came(firstTic) {}

  std::vector<int> moves;  // tics that moved the body (played or bridged) at each host tic run
  std::vector<int> held;   // tics held after it beyond the last played
  std::vector<int> time;   // the host tic
  std::vector<double> delay;  // each tic played: host tics from its arrival
  byTic_t plays, bridges, lates;
  byTic_t came;  // every tic some delivered datagram brought
  std::vector<std::string> faults;
};

// The host's passes over the datagrams: each reads the socket once, stamping what it reads
// with when it came, then runs its tics.
played_t PlayHost(const link_t& link, const std::vector<datagram_t>& datagrams, uint32_t firstTic) {
  played_t out(firstTic);
  auto* intake = new qenSkarnClientTicIntake;
  qenSkarnClientTicBudget budget;
  intake->Begin(firstTic - 1);
  std::vector<double> cameAt;  // by tic from the row's base, when it first came (NaN: not yet)
  const auto cameAtOf = [&](uint32_t n) -> double& {
    const size_t k = std::min<size_t>(n - out.came.base, size_t{1} << 24);
    if (k >= cameAt.size()) {
      cameAt.resize(k + 1, std::numeric_limits<double>::quiet_NaN());
    }
    return cameAt[k];
  };
  size_t next = 0;
  uint32_t lastPlayed = firstTic - 1;
  bool anyPlayed = false;
  std::vector<datagram_t> socket;  // what the socket keeps while the host stands
  std::vector<bool> stalled(static_cast<size_t>(std::max(link.tics, 0)));
  for (int wall = 0; wall < link.tics; wall++) {
    stalled[static_cast<size_t>(wall)] = InAny(link.hostStalls, wall);
  }
  for (int wall = 0; wall < link.tics; wall++) {
    for (; next < datagrams.size() && datagrams[next].arrives <= wall; next++) {
      if (!stalled[static_cast<size_t>(wall)] || static_cast<int>(socket.size()) < link.socketKeeps) {
        socket.push_back(datagrams[next]);
      }
    }
    if (stalled[static_cast<size_t>(wall)]) {
      continue;
    }
    // The tics this pass runs: this one, and those a stall left, at most the late ones.
    int from = wall;
    while (from > 0 && stalled[static_cast<size_t>(from - 1)] && wall - from < LATE_TICS) {
      from--;
    }
    // Each datagram read is stamped with the host tic it came by: one that came while the
    // pass was due keeps how much later it came.
    for (const datagram_t& d : socket) {
      for (uint32_t n = d.first; n != d.first + d.count; n++) {
        double& at = cameAtOf(n);
        at = std::isnan(at) ? d.arrives : at;
        out.came[n] = 1;
      }
      const double at = d.arrives;
      const int64_t stamp = at <= from ? static_cast<int64_t>(std::ceil(at)) : from + static_cast<int64_t>(std::floor(at - from));
      intake->Came(d.first, d.count, NO_TICS, nullptr, stamp);
    }
    socket.clear();
    for (int t = from; t <= wall; t++) {
      const uint32_t count = intake->Due(t, budget);
      int moves = 0;
      for (uint32_t k = 0; k < count; k++) {
        const step_s& step = intake->Steps()[k];
        const uint32_t n = step.number;
        if (step.how == play_e::LATE) {
          if (out.plays.count(n) > 0 || out.lates[n]++ > 0) {
            out.faults.push_back("late tic " + std::to_string(n - firstTic) + " played before, or twice");
          }
          continue;
        }
        moves++;
        if (anyPlayed && static_cast<int32_t>(n - lastPlayed) <= 0) {
          out.faults.push_back("tic " + std::to_string(n - firstTic) + " after " + std::to_string(lastPlayed - firstTic));
        }
        anyPlayed = true;
        lastPlayed = n;
        if (out.plays.count(n) + out.bridges.count(n) > 0) {
          out.faults.push_back("tic " + std::to_string(n - firstTic) + " twice");
        }
        (step.how == play_e::PLAY ? out.plays : out.bridges)[n]++;
        if (step.how == play_e::PLAY && !std::isnan(cameAtOf(n))) {
          out.delay.push_back(t - cameAtOf(n));
        }
      }
      out.moves.push_back(moves);
      out.held.push_back(static_cast<int>(intake->Held()));
      out.time.push_back(t);
    }
  }
  delete intake;
  return out;
}

played_t PlayLink(const link_t& link, uint32_t firstTic = 0) { return PlayHost(link, Deliver(link, firstTic), firstTic); }

// The host tics of the row that count: after it settled in, outside each event and the
// time after it, and before the client stops; with `after`, only the host tics from the end
// of that time to `after` host tics later.
std::vector<size_t> Counted(const link_t& link, const played_t& out, int after = 0) {
  std::vector<span_t> events = link.cuts;
  for (const std::vector<span_t>* more : {&link.held, &link.clientStalls, &link.hostStalls}) {
    events.insert(events.end(), more->begin(), more->end());
  }
  std::vector<size_t> counted;
  for (size_t k = 0; k < out.moves.size(); k++) {
    const int t = out.time[k];
    bool settling = t < link.settle || t >= link.tics - 90;
    bool soon = after == 0;
    for (const span_t& s : events) {
      settling = settling || (t >= s.from && t < s.End() + link.eventSettle);
      soon = soon || (t >= s.End() + link.eventSettle && t < s.End() + link.eventSettle + after);
    }
    if (!settling && soon) {
      counted.push_back(k);
    }
  }
  return counted;
}

// Host tics where the body stood (no tic played or bridged).
int Stands(const link_t& link, const played_t& out, int after = 0) {
  int stands = 0;
  for (const size_t k : Counted(link, out, after)) {
    stands += out.moves[k] == 0 ? 1 : 0;
  }
  return stands;
}

// Where the body stood, for a failure's message: "host tic (tics held)".
std::string StandTimes(const link_t& link, const played_t& out) {
  std::string text;
  for (const size_t k : Counted(link, out)) {
    text += out.moves[k] == 0 ? " " + std::to_string(out.time[k]) + " (" + std::to_string(out.held[k]) + ")" : "";
  }
  return text;
}

int MostHeld(const link_t& link, const played_t& out) {
  int most = 0;
  for (const size_t k : Counted(link, out)) {
    most = std::max(most, out.held[k]);
  }
  return most;
}

template <typename T>
T Median(std::vector<T> values) {
  if (values.empty()) {
    return T();
  }
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Every tic that came was played, or bridged or passed over and played late once it came;
// and none twice.
void ExpectEveryTicThatCameOnce(const played_t& out) {
  for (const std::string& fault : out.faults) {
    ADD_FAILURE() << fault;
  }
  std::string missing;
  for (size_t k = 0; k < out.came.counts.size(); k++) {
    const uint32_t n = out.came.base + static_cast<uint32_t>(k);
    const bool played = out.came.counts[k] == 0 || out.plays.count(n) > 0 || out.lates.count(n) > 0;
    missing += played ? "" : " " + std::to_string(n);
  }
  EXPECT_EQ(missing, "") << "tics that came and never played";
}

// A link as the README's (0 to 30 ms late, one in twenty lost).
link_t Lossy(const char* name, double framePeriod, int lossRun = 1) {
  return {.name = name, .framePeriod = framePeriod, .base = 0.3, .jitter = 1.8, .lossEvery = 20, .lossRun = lossRun};
}

// Settled play: the body moves on every host tic but for the link's rare worst, through a
// hold of what the client's frames and the link need.
TEST(ClientTicIntakeTest, OnceSettledEachHostTicMovesTheBodyOneTicThroughAHoldTheLinkNeeds) {
  const struct row_t {
    link_t link;
    int stands;  // at most, in the row's 17 s
    int hold;    // the most tics held beyond the one in play, once settled
  } rows[] = {
      {{.name = "60 frames a second, clean"}, 0, 1},
      {Lossy("60 frames a second, the README's link", 1.0), 2, 4},
      {Lossy("60 frames a second, two in a row lost", 1.0, 2), 2, 5},
      {{.name = "20 frames a second, clean", .framePeriod = 3.0}, 0, 3},
      {Lossy("20 frames a second (3.1), the README's link", 3.1), 2, 6},
      {{.name = "15 frames a second, clean", .framePeriod = 4.0}, 0, 4},
      {Lossy("15 frames a second (4.1), the README's link", 4.1), 2, 7},
      {Lossy("15 frames a second (4.1), two in a row lost", 4.1, 2), 5, 8},
      {{.name = "7 frames a second, clean", .framePeriod = 60.0 / 7}, 0, 10},
      {Lossy("7 frames a second, the README's link", 60.0 / 7), 2, 11},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.link.name);
    const played_t out = PlayLink(row.link);
    ExpectEveryTicThatCameOnce(out);
    const int stands = Stands(row.link, out);
    EXPECT_LE(stands, row.stands) << StandTimes(row.link, out);
    EXPECT_LE(MostHeld(row.link, out), row.hold);
    std::printf("%s: %d stands, held at most %d (median %d), %.1f host tics behind arrival (median)\n", row.link.name,
                stands, MostHeld(row.link, out), Median(out.held), Median(out.delay));
  }
}

// From half a second after each event the body moves on every host tic, held no more than
// the link needs: the host's hitches and stalls teach it nothing false, a cut's silence is
// no unevenness, and the backlog of a stall of the client's is worked off within it.
TEST(ClientTicIntakeTest, AfterACutAHitchOrAStallTheBodyMovesOnEveryTicWithinHalfASecond) {
  const struct row_t {
    link_t link;
    int hold;
    int stands = 0;  // in the second after: a 5-tic frame meeting the link's worst, as settled
  } rows[] = {
      {{.name = "cut 3 s", .tics = 900, .jitter = 1.8, .cuts = {{300, 180}}}, 3},
      {{.name = "cut 10 s", .tics = 1500, .jitter = 1.8, .cuts = {{300, 600}}}, 3},
      {{.name = "cut 60 s", .tics = 4500, .jitter = 1.8, .cuts = {{300, 3600}}}, 3},
      {{.name = "cut 10 s at 15 frames a second", .tics = 1500, .framePeriod = 4.1, .jitter = 1.8, .cuts = {{300, 600}}},
       6},
      {{.name = "link held 1 s", .tics = 900, .jitter = 1.8, .held = {{300, 60}}}, 3},
      {{.name = "host hitch of 5 tics", .tics = 900, .jitter = 1.8, .hostStalls = {{300, 5}}}, 3},
      {{.name = "host hitch of 12 tics", .tics = 900, .jitter = 1.8, .hostStalls = {{300, 12}}}, 3},
      {{.name = "host hitch of 16 tics", .tics = 900, .jitter = 1.8, .hostStalls = {{300, 16}}}, 3},
      {{.name = "host hitch of 12 tics at 15 frames a second", .tics = 900, .framePeriod = 4.1, .jitter = 1.8,
        .hostStalls = {{300, 12}}},
       6},
      {{.name = "hitches of 12 tics each second", .tics = 1200, .jitter = 1.8,
        .hostStalls = {{300, 12}, {360, 12}, {420, 12}, {480, 12}, {540, 12}, {600, 12}}},
       3},
      {{.name = "host stall 1.5 s", .tics = 900, .jitter = 1.8, .hostStalls = {{300, 90}}}, 3},
      {{.name = "host stall 10 s, the socket keeping 2.3 s", .tics = 1500, .jitter = 1.8, .hostStalls = {{300, 600}}}, 3},
      {{.name = "host stall 10 s at 15 frames a second", .tics = 1500, .framePeriod = 4.1, .jitter = 1.8,
        .hostStalls = {{300, 600}}},
       6},
      {{.name = "client stall 0.3 s", .tics = 900, .jitter = 1.8, .clientStalls = {{300, 18}}}, 3},
      {{.name = "client stall 2 s", .tics = 900, .jitter = 1.8, .clientStalls = {{300, 120}}}, 3},
      {{.name = "client stall 5 s at 15 frames a second", .tics = 1200, .framePeriod = 4.1, .jitter = 1.8,
        .clientStalls = {{300, 300}}},
       6},
      {{.name = "both stall 74 tics", .tics = 900, .jitter = 1.8, .clientStalls = {{300, 74}}, .hostStalls = {{300, 74}}},
       3},
      {{.name = "both stall 74 tics at 15 frames a second", .tics = 900, .framePeriod = 4.1, .jitter = 1.8,
        .clientStalls = {{300, 74}}, .hostStalls = {{300, 74}}},
       6},
      {{.name = "host stall 74 tics, the link holding the client's datagrams as long", .tics = 900,
        .framePeriod = 4.1, .jitter = 1.8, .held = {{300, 74}}, .hostStalls = {{300, 74}}},
       6, 1},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.link.name);
    const played_t out = PlayLink(row.link);
    ExpectEveryTicThatCameOnce(out);
    // None in the second after each event, where a lesson it taught would show; as rarely
    // as settled play elsewhere.
    EXPECT_LE(Stands(row.link, out, 60), row.stands) << StandTimes(row.link, out);
    EXPECT_LE(Stands(row.link, out), 1) << StandTimes(row.link, out);
    EXPECT_LE(MostHeld(row.link, out), row.hold);
  }
}

// A minute of a poor link, then a clean one: the hold comes down within two seconds to a
// tic of what the link needs, and that tic, the last a late tic taught, goes once the
// link has brought none late for a while.
TEST(ClientTicIntakeTest, AfterAPoorLinkTheHoldComesDownWithinTwoSeconds) {
  constexpr int CLEAN = 3600;
  constexpr int TICS = CLEAN + 120 + qenSkarnClientTicIntake::SPARE_KEPT + 300;
  for (const double framePeriod : {1.0, 4.1}) {
    SCOPED_TRACE("frames " + std::to_string(framePeriod) + " host tics apart");
    link_t link = Lossy("a poor link, then a clean one", framePeriod);
    link.tics = TICS;
    link.base = 0.3;
    link.jitter = 6.0;  // up to 100 ms late
    link.jitterAfter = CLEAN;
    const played_t out = PlayLink(link);
    ExpectEveryTicThatCameOnce(out);
    link_t clean = {.framePeriod = framePeriod};
    clean.tics = TICS;
    const played_t cleanOut = PlayLink(clean);
    const int cleanHold = *std::max_element(cleanOut.held.begin() + 3000, cleanOut.held.begin() + 4000);
    const int before = *std::max_element(out.held.begin() + 3000, out.held.begin() + CLEAN);
    EXPECT_GT(before, cleanHold + 2) << "the poor link held more";
    // A clean link from the start never stood, and holds no tic more than it needs; one
    // that learned more keeps its margin over the need.
    const auto most = [&](int from, int to) { return *std::max_element(out.held.begin() + from, out.held.begin() + to); };
    EXPECT_LE(most(CLEAN + 120, CLEAN + 400), cleanHold + qenSkarnClientTicIntake::MARGIN + 1);
    EXPECT_LE(most(CLEAN + 120 + qenSkarnClientTicIntake::SPARE_KEPT, TICS - 90),
              cleanHold + qenSkarnClientTicIntake::MARGIN);
  }
}

TEST(ClientTicIntakeTest, AClientClockFastOrSlowIsFollowed) {
  for (const double rate : {1.01, 0.99}) {
    SCOPED_TRACE("client clock at " + std::to_string(rate));
    const link_t link = {.name = "", .tics = 3600, .clockRate = rate, .jitter = 1.8};
    const played_t out = PlayLink(link);
    ExpectEveryTicThatCameOnce(out);
    // A slow client makes fewer tics than the host's: the body stands once in a hundred.
    // A fast one's tics come ever earlier, a spare tic on top of the last a late tic taught.
    EXPECT_LE(Stands(link, out), rate < 1.0 ? 36 : 0);
    EXPECT_LE(MostHeld(link, out), rate < 1.0 ? 4 : 5);
  }
}

// The README's link as a seeded generator draws it (each datagram lost with one chance in
// twenty, sent twice with one in fifty, each copy late by 0 to 30 ms), for a client whose
// frames and tics fall anywhere between the host's.
link_t SeededLink(uint32_t seed, int tics, double framePeriod) {
  link_t link = Lossy("", framePeriod);
  link.seed = seed;
  link.tics = tics;
  return link;
}

// Host tics the body stood in [from, to).
int StandsIn(const played_t& out, int from, int to) {
  int stands = 0;
  for (size_t k = 0; k < out.moves.size(); k++) {
    stands += out.time[k] >= from && out.time[k] < to && out.moves[k] == 0 ? 1 : 0;
  }
  return stands;
}

// A row's stands and hold over stretches of play, each from its start (a change of frame
// rate) on: stands in the first half second, stands after it, and the tics held after it.
struct stretches_t {
  static constexpr int HALF_SECOND = 30;
  int count = 0;
  int ticsAfter = 0;
  int standsIn = 0;
  int standsAfter = 0;
  std::vector<int> held;

  void Add(const played_t& out, int from, int to) {
    count++;
    ticsAfter += to - from - HALF_SECOND;
    standsIn += StandsIn(out, from, from + HALF_SECOND);
    standsAfter += StandsIn(out, from + HALF_SECOND, to);
    for (size_t k = 0; k < out.held.size(); k++) {
      if (out.time[k] >= from + HALF_SECOND && out.time[k] < to) {
        held.push_back(out.held[k]);
      }
    }
  }
  double StandsPer10s() const { return ticsAfter > 0 ? standsAfter * 600.0 / ticsAfter : 0.0; }
};

// Seeds a row's figures are summed over: a stand in 10 s comes by chance or not, and the
// figures of twenty seeds stay within a few tenths of those of hundreds.
constexpr uint32_t SEEDS = 20;

// A client whose frame rate changes every 10 s between 60, 20 and 7 frames a second, over
// the README's link: the hold follows each change within half a second (the stands it
// takes fall there), and the steady walk after it stands at most once in 10 s, as a
// client's that keeps its rate does.
TEST(ClientTicIntakeTest, AChangeOfFrameRateIsLearnedWithinHalfASecond) {
  constexpr int SPAN = 600;
  const struct rate_row_t {
    const char* name;
    double period;
  } rates[] = {{"60", 1.0}, {"20", 3.0}, {"7", 60.0 / 7}};
  stretches_t changing[3], steady[3];
  for (uint32_t seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    link_t link = SeededLink(seed, SPAN * 9 + 120, rates[0].period);
    for (int k = 1; k < 9; k++) {
      link.rates.push_back({SPAN * k, rates[k % 3].period});
    }
    const played_t out = PlayLink(link);
    ExpectEveryTicThatCameOnce(out);
    for (int k = 1; k < 9; k++) {
      changing[k % 3].Add(out, SPAN * k, SPAN * (k + 1));
    }
    for (int r = 0; r < 3; r++) {
      const played_t alone = PlayLink(SeededLink(seed, SPAN * 3 + 120, rates[r].period));
      steady[r].Add(alone, SPAN, SPAN * 2);
      steady[r].Add(alone, SPAN * 2, SPAN * 3);
    }
  }
  for (int r = 0; r < 3; r++) {
    SCOPED_TRACE(std::string(rates[r].name) + " frames a second");
    std::printf("%s frames a second: after a change %.2f stands per 10 s past its half second (%.1f in it), held %d "
                "(median); at that rate alone %.2f per 10 s, held %d\n",
                rates[r].name, changing[r].StandsPer10s(), double(changing[r].standsIn) / changing[r].count,
                Median(changing[r].held), steady[r].StandsPer10s(), Median(steady[r].held));
    EXPECT_LE(changing[r].StandsPer10s(), 1.0);
    EXPECT_LE(steady[r].StandsPer10s(), 1.0);
    EXPECT_LE(std::abs(Median(changing[r].held) - Median(steady[r].held)), 1) << "the hold did not follow";
  }
}

// Two clients at 15 and 60 frames a second through one host whose passes now and then run
// two or three tics (a host beside two clients on a shared machine): each client's walk
// stands at most once in 10 s over the README's link.
TEST(ClientTicIntakeTest, ClientsAtDifferentFrameRatesThroughOneHost) {
  constexpr int TICS = 3600;
  const struct client_row_t {
    const char* name;
    double period;
  } clients[] = {{"15", 4.0}, {"60", 1.0}};
  stretches_t each[2];
  for (uint32_t seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<span_t> hitches;
    for (int t = 0; t < TICS; t++) {
      const double x = unit(random);
      if (x < 0.06) {
        hitches.push_back({t, x < 0.01 ? 2 : 1});
        t += hitches.back().length;
      }
    }
    for (int c = 0; c < 2; c++) {
      link_t link = SeededLink(seed * 2 + static_cast<uint32_t>(c), TICS, clients[c].period);
      link.hostStalls = hitches;
      const played_t out = PlayLink(link);
      ExpectEveryTicThatCameOnce(out);
      each[c].Add(out, link.settle - stretches_t::HALF_SECOND, TICS - 90);
    }
  }
  for (int c = 0; c < 2; c++) {
    SCOPED_TRACE(std::string(clients[c].name) + " frames a second");
    std::printf("%s frames a second beside a client at %s: %.2f stands per 10 s, held %d (median)\n", clients[c].name,
                clients[1 - c].name, each[c].StandsPer10s(), Median(each[c].held));
    EXPECT_LE(each[c].StandsPer10s(), 1.0);
  }
}

// Tic numbers run across their wrap as anywhere else.
TEST(ClientTicIntakeTest, TicNumbersAcrossTheirWrap) {
  const link_t link = Lossy("", 4.1);
  const played_t plain = PlayLink(link);
  const played_t wrapped = PlayLink(link, 0xFFFFFF00u);
  EXPECT_EQ(wrapped.moves, plain.moves);
  ExpectEveryTicThatCameOnce(wrapped);
}

// A trace of arrivals recorded at the host in play (tests/game/player/traces): one
// client's datagrams, the walk's start and the link's cuts as the row's events, and the
// host tics from which the client drew each frame rate.
struct trace_t {
  link_t link;
  std::vector<datagram_t> datagrams;
  std::vector<rate_t> rates;  // `period`: frames a second
};

trace_t ReadTrace(const std::string& name, int client) {
  trace_t trace;
  const char* source = std::getenv("QEN_TEST_SOURCE_DIR");
  if (source == nullptr) {
    ADD_FAILURE() << "QEN_TEST_SOURCE_DIR is not set";
    return trace;
  }
  std::ifstream file(std::string(source) + "/tests/game/player/traces/" + name);
  EXPECT_TRUE(file.good()) << name;
  std::string line;
  while (std::getline(file, line)) {
    double a = 0.0;
    double b = 0.0;
    if (std::sscanf(line.c_str(), "# walk %lf", &a) == 1) {
      trace.link.settle = static_cast<int>(a) + 60;
    } else if (std::sscanf(line.c_str(), "# cut %lf %lf", &a, &b) == 2) {
      trace.link.cuts.push_back({static_cast<int>(a), static_cast<int>(b - a)});
    } else if (std::sscanf(line.c_str(), "# rate %lf %lf", &a, &b) == 2) {
      trace.rates.push_back({static_cast<int>(std::ceil(a)), b});
    } else if (!line.empty() && line[0] != '#') {
      datagram_t d;
      int from = 0;
      std::istringstream(line) >> d.arrives >> from >> d.first >> d.count;
      if (from == client) {
        trace.datagrams.push_back(d);
      }
    }
  }
  EXPECT_FALSE(trace.datagrams.empty()) << name;
  trace.link.tics = trace.datagrams.empty() ? 0 : static_cast<int>(trace.datagrams.back().arrives) + 30;
  return trace;
}

played_t PlayTrace(const trace_t& trace) {
  return trace.datagrams.empty() ? played_t(0)
                                 : PlayHost(trace.link, trace.datagrams, trace.datagrams.front().first);
}

// Arrivals recorded at the host in play over the README's link, replayed host tic by host
// tic as they came.
TEST(ClientTicIntakeTest, ArrivalsRecordedInPlay) {
  const struct row_t {
    const char* file;
    int client;
    int stands;      // at most, from a second after the walk starts
    int medianHeld;  // tics held beyond the one in play
    double medianDelay;  // host tics from a tic's arrival to its play
  } rows[] = {
      {"client-60fps-two-clients.txt", 1, 5, 2, 3.0},
      {"client-60fps-two-clients.txt", 2, 5, 2, 3.0},
      {"client-15fps.txt", 1, 8, 3, 4.0},
      {"client-15fps-cut-3s.txt", 1, 8, 3, 4.0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " client " + std::to_string(row.client));
    const trace_t trace = ReadTrace(row.file, row.client);
    ASSERT_FALSE(trace.datagrams.empty());
    const link_t& link = trace.link;
    const played_t out = PlayTrace(trace);
    ExpectEveryTicThatCameOnce(out);
    const int stands = Stands(link, out);
    EXPECT_LE(stands, row.stands);
    EXPECT_LE(Median(out.held), row.medianHeld);
    EXPECT_LE(Median(out.delay), row.medianDelay);
    std::printf("%s client %d: %d stands in %zu host tics, held %d (median), %d at most, %.1f behind arrival\n",
                row.file, row.client, stands, Counted(link, out).size(), Median(out.held), MostHeld(link, out),
                Median(out.delay));
  }
}

// Arrivals recorded at the host from a client switching between 60, 20 and 7 frames a
// second every 10 s over the README's link, on a busy machine (each recording's own
// judgement): past each change's half second the body stands at most twice in 10 s at
// each rate, as the README says such play costs, each at a new worst of the frames (the
// machine's late frames as much as the change's; the model's rows, a quiet machine's
// frames, stand under once).
TEST(ClientTicIntakeTest, AChangeOfFrameRateRecordedInPlay) {
  const double rates[] = {60.0, 20.0, 7.0};
  for (const char* file : {"client-60-20-7fps-1.txt", "client-60-20-7fps-2.txt"}) {
    SCOPED_TRACE(file);
    const trace_t trace = ReadTrace(file, 1);
    ASSERT_GE(trace.rates.size(), 4u);
    const played_t out = PlayTrace(trace);
    ExpectEveryTicThatCameOnce(out);
    stretches_t changing[3];
    for (size_t k = 1; k < trace.rates.size(); k++) {
      const int to = k + 1 < trace.rates.size() ? trace.rates[k + 1].from : trace.link.tics - 90;
      for (int r = 0; r < 3; r++) {
        if (trace.rates[k].period == rates[r]) {
          changing[r].Add(out, trace.rates[k].from, to);
        }
      }
    }
    for (int r = 0; r < 3; r++) {
      SCOPED_TRACE(std::to_string(rates[r]) + " frames a second");
      ASSERT_GT(changing[r].count, 0);
      std::printf(
          "%s, a change to %.0f frames a second: %.2f stands per 10 s past its half second (%.1f in it), "
          "held %d (median), over %d changes\n",
          file, rates[r], changing[r].StandsPer10s(), double(changing[r].standsIn) / changing[r].count,
          Median(changing[r].held), changing[r].count);
      EXPECT_LE(changing[r].StandsPer10s(), 2.0);
    }
  }
}

// A bridged tic's buttons play when it comes, once; one that never comes stays bridged.
TEST(ClientTicIntakeTest, ABridgedTicPlaysLateWhenItComes) {
  qenSkarnClientTicIntake intake;
  qenSkarnClientTicBudget budget;
  intake.Begin(99);
  const auto came = [&](uint32_t first, uint32_t count, int64_t at) {
    intake.Came(first, count, NO_TICS, nullptr, at);
  };
  const auto due = [&](int64_t now) {
    const uint32_t count = intake.Due(now, budget);
    return std::vector<step_s>(intake.Steps(), intake.Steps() + count);
  };
  std::vector<step_s> steps;
  int64_t now = 0;
  // Tics 100 to 104 one a host tic, on time.
  for (uint32_t n = 100; n <= 104; n++) {
    came(n, 1, ++now);
    steps = due(now);
  }
  // 105 lost on its way, 106 comes with it missing; then 105 arrives late, with 107.
  came(106, 1, ++now);
  steps = due(now);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].number, 105u);
  EXPECT_EQ(steps[0].how, play_e::BRIDGE);
  // What its place between left stays the tic's when its buttons come.
  intake.Leaves(105, {.known = true, .z = 7.0f});
  came(105, 3, ++now);
  ASSERT_NE(intake.Left(105), nullptr);
  EXPECT_EQ(intake.Left(105)->z, 7.0f);
  steps = due(now);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].number, 105u);
  EXPECT_EQ(steps[0].how, play_e::LATE);
  EXPECT_EQ(steps[1].number, 106u);
  EXPECT_EQ(steps[1].how, play_e::PLAY);
  // It came once: a repeat brings nothing.
  EXPECT_FALSE(intake.Wants(105));
  came(100, 8, ++now);
  steps = due(now);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].number, 107u);
  // A tic a window later in the same slot forgets it; one still to play is never written.
  came(105 + qenSkarnClientTicIntake::WINDOW, 1, ++now);
  EXPECT_EQ(intake.Left(105), nullptr);
  intake.Leaves(105, {.known = true});
  EXPECT_EQ(intake.Left(105), nullptr);
  EXPECT_TRUE(intake.Holds(105 + qenSkarnClientTicIntake::WINDOW));
}

// What each tic said is kept with it, and the place with the newest of its message.
TEST(ClientTicIntakeTest, WhatATicSaidIsKeptWithIt) {
  qenSkarnClientTicIntake intake;
  intake.Begin(9);
  inputTic_s tics[3];
  for (int k = 0; k < 3; k++) {
    tics[k].buttons = 1u << k;
  }
  bodyPlace_s place;
  place.sector = 4;
  intake.Came(10, 3, tics, &place, 1);
  EXPECT_EQ(intake.Said(11).tic.buttons, 2u);
  EXPECT_FALSE(intake.Said(11).place);
  ASSERT_TRUE(intake.Said(12).place);
  EXPECT_EQ(intake.Said(12).place->sector, 4);
  // A repeat of a held tic changes nothing it said.
  inputTic_s again = {.buttons = 99};
  intake.Came(11, 1, &again, nullptr, 2);
  EXPECT_EQ(intake.Said(11).tic.buttons, 2u);
}

// A press's record gives the facing and footing of a tic that has not come; the tic's own
// message says them once it comes; a record of a tic whose slot a newer tic holds is
// another's.
TEST(ClientTicIntakeTest, ARecordsFacingIsKeptWithItsTicUntilTheTicComes) {
  qenSkarnClientTicIntake intake;
  intake.Begin(9);
  const inputTic_s recorded = {.began = true, .stood = true, .yaw = 1.5f};
  intake.Recorded(20, recorded);
  ASSERT_NE(intake.Began(20), nullptr);
  EXPECT_EQ(intake.Began(20)->yaw, 1.5f);
  EXPECT_TRUE(intake.Began(20)->stood);
  EXPECT_EQ(intake.Began(21), nullptr);
  EXPECT_TRUE(intake.Wants(20)) << "a record is no tic";
  const inputTic_s own = {.buttons = 1, .began = true, .stood = false, .yaw = 2.5f};
  intake.Came(20, 1, &own, nullptr, 1);
  EXPECT_TRUE(intake.Holds(20));
  EXPECT_EQ(intake.Began(20)->yaw, 2.5f);
  intake.Recorded(20, recorded);
  EXPECT_EQ(intake.Began(20)->yaw, 2.5f) << "the tic's own word stands";
  intake.Recorded(20 + qenSkarnClientTicIntake::WINDOW, recorded);
  EXPECT_EQ(intake.Began(20 + qenSkarnClientTicIntake::WINDOW), nullptr) << "tic 20 still to play";
  intake.Recorded(20 - qenSkarnClientTicIntake::WINDOW, recorded);
  EXPECT_EQ(intake.Began(20 - qenSkarnClientTicIntake::WINDOW), nullptr) << "older than the tic in its slot";
  EXPECT_EQ(intake.Began(20)->yaw, 2.5f);
  // Just short of the numbers' wrap, a record of a tic whose slot was never used is kept.
  intake.Begin(0xFFFFFF00u);
  intake.Recorded(0xFFFFFF00u - 100, recorded);
  ASSERT_NE(intake.Began(0xFFFFFF00u - 100), nullptr);
  EXPECT_EQ(intake.Began(0xFFFFFF00u - 100)->yaw, 1.5f);
}

// However a client numbers its tics, and however often its intake starts again, no more
// play than the host's time that passed and one catch-up.
TEST(ClientTicIntakeTest, NoNumberingPlaysMoreThanTheHostsTimeAndOneCatchUp) {
  const struct row_t {
    const char* name;
    bool restart;  // the intake begins afresh each host tic, as for a block far behind
    uint32_t step;  // how far each host tic's block numbers on from the last
  } rows[] = {
      {"eight blocks a host tic, numbered ahead", false, 64},
      {"far back each host tic, begun afresh", true, 0u - 4096u},
      {"far ahead each host tic", false, 4096},
      {"across the wrap, begun afresh", true, 0x80000000u},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    auto* intake = new qenSkarnClientTicIntake;
    qenSkarnClientTicBudget budget;
    intake->Begin(0);
    uint32_t newest = 0;
    int played = 0;
    for (int64_t now = 1; now <= 600; now++) {
      newest += row.step;
      if (row.restart) {
        intake->Begin(newest - 8);
      }
      for (int k = 0; k < 8; k++) {
        intake->Came(newest - 7, 8, NO_TICS, nullptr, now);
      }
      played += static_cast<int>(intake->Due(now, budget));
    }
    EXPECT_LE(played, 600 + qenSkarnClientTicBudget::CATCH_UP);
    delete intake;
  }
}

}  // namespace clientTicIntakeTest
