// The host's wait for a client's tics, fed arrival tables: for each host tic, the newest
// tic of each message that came before it and the host's time. The client runs a tic each
// tic of real time and sends a message after each of its frames; what a message brings
// are all its tics up to its newest (a message repeats the last eight, so a lost one's come
// with the next). Each row's steps are written out as runs ("1*59 0 2" is 59 host tics that
// played one tic each, one that played none, one that played two), with the tics still held
// after each host tic: the wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/player/ClientTicWait.h"

namespace {

// Runs of equal numbers: "1*3 0 2" for 1 1 1 0 2.
std::string Runs(const std::vector<int64_t>& values) {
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

// One host tic of a table: the newest tic of each message read before it, and the host's
// time dropped by its own stall just before it.
struct hostTic_t {
  std::vector<uint32_t> messages;
  int64_t dropped = 0;
};

struct played_t {
  std::vector<int64_t> steps;  // tics played at each host tic
  std::vector<int64_t> held;   // tics held after it
  int64_t most = 0;            // the most tics one host tic played
};

// The host plays what the wait says, of the tics it holds (all up to the newest that came).
// Tic numbers start at `first`, so that a row may run across the numbers' wrap.
played_t Play(const std::vector<hostTic_t>& table, uint32_t first = 0) {
  qenSkarnClientTicWait wait;
  played_t out;
  int64_t now = 1000;
  uint32_t last = first - 1, newest = first - 1;
  for (const hostTic_t& tic : table) {
    for (const uint32_t message : tic.messages) {
      wait.Came(first + message);
      if (static_cast<int32_t>(first + message - newest) > 0) {
        newest = first + message;
      }
    }
    now += 1 + tic.dropped;
    const int64_t held = static_cast<int32_t>(newest - last);
    const int64_t due = wait.Due(now, last, newest);
    EXPECT_LE(due, held) << "host tic " << out.steps.size();
    last += static_cast<uint32_t>(due);
    out.steps.push_back(due);
    out.held.push_back(static_cast<int32_t>(newest - last));
    out.most = std::max(out.most, due);
  }
  return out;
}

// A client whose frames run `perFrame` tics, its message leaving at each frame's end, over a
// link that delivers message m after `late(m)` host tics (-1: lost), for `tics` host tics.
std::vector<hostTic_t> Link(int tics, int perFrame, const std::function<int(int)>& late) {
  std::vector<hostTic_t> table(static_cast<size_t>(tics));
  for (int m = 0; (m + 1) * perFrame <= tics; m++) {
    const int delay = late(m);
    const int sent = (m + 1) * perFrame - 1;  // the tic its newest ran in
    if (delay >= 0 && sent + delay < tics) {
      table[static_cast<size_t>(sent + delay)].messages.push_back(static_cast<uint32_t>(sent));
    }
  }
  return table;
}

// A client whose frames take `period` tenths of a host tic, so that its messages bring 4 tics
// and now and then 3 or 5 as the frames' phase slides against the host's tics.
std::vector<hostTic_t> Drifting(int tics, int period, const std::function<int(int)>& late) {
  std::vector<hostTic_t> table(static_cast<size_t>(tics));
  for (int m = 0; (m + 1) * period / 10 <= tics; m++) {
    const int delay = late(m);
    const int sent = (m + 1) * period / 10 - 1;
    if (delay >= 0 && sent + delay < tics) {
      table[static_cast<size_t>(sent + delay)].messages.push_back(static_cast<uint32_t>(sent));
    }
  }
  return table;
}

// Late by 0 to 2 host tics, by a fixed sequence.
int Jitter(int m) {
  uint32_t r = 99u + static_cast<uint32_t>(m) * 2654435761u;
  r ^= r >> 13;
  r *= 1103515245u;
  return static_cast<int>((r >> 16) % 3);
}

// Late by 0 to 2 host tics, and one message in twenty lost.
int LateOrLost(int m) { return m % 20 == 7 ? -1 : Jitter(m); }

TEST(ClientTicWaitTest, EachHostTicPlaysOneTicThroughAWaitAsShortAsTheLinkAllows) {
  struct row_t {
    const char* name;
    std::vector<hostTic_t> table;
    const char* steps;
    int64_t wait;  // the most tics held after a host tic, after the first second
  };
  const auto onTime = [](int) { return 0; };
  const row_t rows[] = {
      {"one message a tic", Link(300, 1, onTime), "1*300", 0},
      {"bunched: two a host tic, none the next", Link(300, 1, [](int m) { return m % 2 == 0 ? 1 : 0; }),
       "0 1*299", 1},
      {"every third lost", Link(300, 1, [](int m) { return m % 3 == 1 ? -1 : 0; }), "1 0 1*298", 1},
      {"runs of two lost in twelve", Link(300, 1, [](int m) { return m % 12 < 2 ? -1 : 0; }), "0*2 1*298", 2},
      // Beyond the most the link holds back: the tic beyond plays at once, and the next run
      // is a stand.
      {"runs of four lost in twelve", Link(300, 1, [](int m) { return m % 12 < 4 ? -1 : 0; }),
       "0*4 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 "
       "0 2 1*10 "
       "0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 2 1*10 0 "
       "2 1*10 0 2 "
       "1*7",
       3},
      {"late by 0 to 2", Link(300, 1, Jitter), "0*2 1*298", 2},
      // The lateness is remembered over two seconds: a stand the first time only.
      {"a datagram a tic late every 1.5 s", Link(600, 1, [](int m) { return m % 90 == 45 ? 1 : 0; }),
       "1*45 0 1*554", 1},
      {"3 tics a message (20 frames a second)", Link(300, 3, onTime), "0*2 1*298", 2},
      {"4 tics a message (15 frames a second)", Link(300, 4, onTime), "0*3 1*297", 3},
      {"4 tics a message, late by 0 to 2", Link(300, 4, Jitter), "0*5 1*295", 5},
      // The lost message's tics come four host tics late with the next: the wait keeps them
      // (a message's tics beyond its first, twice, and the link's unevenness: 9), so after the
      // first loss the next play in turn.
      {"4 tics a message, every fifth lost", Link(300, 4, [](int m) { return m % 5 == 2 ? -1 : 0; }),
       "0*3 1*8 0*4 1*285", 7},
      // 15 frames a second that are not four tics each: the frames' phase slides against the
      // host's tics, so a message brings 3 or 5 now and then.
      {"a frame every 4.1 host tics", Drifting(600, 41, [](int) { return 0; }), "0*3 1*36 0 1*560", 4},
      {"a frame every 3.9 host tics", Drifting(600, 39, [](int) { return 0; }), "0*2 1*3 0 1*594", 3},
      // A frame's worst lateness with the phase's worst comes more than the window apart: a
      // stand the first time; the spare tic is kept since, as messages still bring more than
      // the fewest now and then, and the next meets it.
      {"a frame every 4.1 host tics, late by 0 to 2", Drifting(600, 41, Jitter), "0*5 1*200 0 1*394", 6},
      {"a frame every 3.9 host tics, late by 0 to 2", Drifting(600, 39, Jitter), "0*4 1*19 0 1*576", 5},
      // One message in twenty lost as well. Before the wait kept a lost message's tics, each
      // loss stood 2 or 3 and the tics beyond played two at once: a stand every 16 or so host
      // tics. Now a loss stands only the first time, or where the next is later than the
      // window has seen.
      {"4 tics a message, late by 0 to 2, one in twenty lost", Link(600, 4, LateOrLost),
       "0*5 1*28 0*3 1*240 0 1*119 2 1*203", 9},
      {"a frame every 4.1 host tics, late by 0 to 2, one in twenty lost", Drifting(600, 41, LateOrLost),
       "0*5 1*28 0*3 1*246 0 1*119 2 1*197", 9},
      {"a frame every 3.9 host tics, late by 0 to 2, one in twenty lost", Drifting(600, 39, LateOrLost),
       "0*4 1*19 0 1*8 0*3 1*18 2 1*58 0 1*6 2 1*148 0*2 1*14 2 1*6 2 1*132 0 1*3 2 1*73 0 1*6 2 1*90", 7},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    const played_t played = Play(r.table);
    EXPECT_EQ(Runs(played.steps), r.steps);
    EXPECT_EQ(*std::max_element(played.held.begin() + 60, played.held.end()), r.wait);
  }
}

// The host's own process stands 1.5 s, six times, five seconds apart: its main loop runs 16
// tics after each and drops the other 74, which its time counts. The client's tics of the
// stall all come with the read before those 16: those the dropped time owes play at once,
// and those beyond the most the wait holds, so the client is back within its wait by the
// end of that frame, and nothing is left behind.
TEST(ClientTicWaitTest, AStallOfTheHostsOwnLeavesNoClientLate) {
  for (const int perFrame : {1, 4}) {
    SCOPED_TRACE(std::to_string(perFrame) + " tics a message");
    constexpr int STALL = 90, RUN = 16, EVERY = 300;
    std::vector<hostTic_t> table;
    // The client's tic numbers go by real time; the host's tics by what its loop runs.
    int real = 0;
    for (int stall = 0; stall < 6; stall++) {
      for (int t = 0; t < EVERY; t++, real++) {
        table.push_back({});
        if ((real + 1) % perFrame == 0) {
          table.back().messages.push_back(static_cast<uint32_t>(real));
        }
      }
      // The stall: one read finds what the client sent in it, then 16 tics back to back.
      real += STALL;
      table.push_back({{static_cast<uint32_t>(real - 1 - (real % perFrame))}, STALL - RUN});
      table.insert(table.end(), RUN - 1, hostTic_t());
    }
    table.insert(table.end(), 120, hostTic_t());
    const played_t played = Play(table, 0xfffff000u);
    const size_t period = EVERY + RUN;
    for (int stall = 0; stall < 6; stall++) {
      SCOPED_TRACE("stall " + std::to_string(stall));
      const size_t at = static_cast<size_t>(stall) * period + EVERY;
      // The first tic after it plays what the stall owes and what the wait would not hold:
      // after it the most messages and the link hold back are held.
      if (perFrame == 1) {
        EXPECT_EQ(played.steps[at], 1 + (STALL - RUN) + 12);
      }
      EXPECT_EQ(played.held[at], perFrame == 1 ? 3 : 9);
      // Within the wait again by the stall's frame's end, a second before the next.
      EXPECT_EQ(played.held[at + RUN - 1], 0);
      EXPECT_LE(*std::max_element(
                    played.held.begin() + static_cast<ptrdiff_t>(at + RUN),
                    played.held.begin() + static_cast<ptrdiff_t>(std::min(at + period, played.held.size()))),
                perFrame - 1);
    }
    EXPECT_EQ(played.held.back(), 0) << "every tic played";
  }
}

// A hostile client claims tics far ahead, or numbers that leap and come back: the wait
// never says to play more than the host holds, and a number far behind is nothing new.
TEST(ClientTicWaitTest, FarAheadOrBackwardTicNumbersPlayNoMoreThanIsHeld) {
  qenSkarnClientTicWait wait;
  int64_t now = 0;
  uint32_t last = 100;
  const uint32_t claims[] = {101, 100 + (1u << 30), 101, 0x80000000u + 100, 99, 100 + 256, 100 + 257};
  for (const uint32_t newest : claims) {
    SCOPED_TRACE(newest);
    wait.Came(newest);
    const int64_t held = std::max<int32_t>(static_cast<int32_t>(newest - last), 0);
    const uint32_t due = wait.Due(++now, last, newest);
    EXPECT_LE(static_cast<int64_t>(due), held);
    // Beyond the most held, the rest plays at once (the host's budget bounds it by time).
    EXPECT_EQ(static_cast<int64_t>(due),
              held > wait.MostHeld() ? held - wait.MostHeld() : std::min<int64_t>(held, 1));
    last += due;
  }
}

// The README's link: 5 % of the datagrams lost, the rest late by 0 to 30 ms; the client
// drawing 15, 20 or 60 frames a second. How often the body moves on a host tic is printed.
TEST(ClientTicWaitTest, AClientOverALossyLinkMovesOnAlmostEveryHostTic) {
  for (const int perFrame : {1, 3, 4}) {
    uint32_t r = 12345u;
    const auto lossy = [&r](int) {
      r = r * 1103515245u + 12345u;
      if ((r >> 16) % 100 < 5) {
        return -1;
      }
      r = r * 1103515245u + 12345u;
      return static_cast<int>((r >> 16) % 31 * 60 / 1000);
    };
    constexpr int TICS = 60 * 60;
    const played_t played = Play(Link(TICS, perFrame, lossy));
    int moved = 0;
    for (size_t t = 60; t < played.steps.size(); t++) {
      moved += played.steps[t] > 0 ? 1 : 0;
    }
    printf(
        "%d frames a second over the lossy link: the body moves on %.1f %% of host tics, waits at most %d "
        "tics\n",
        60 / perFrame, 100.0 * moved / (TICS - 60),
        static_cast<int>(*std::max_element(played.held.begin() + 60, played.held.end())));
  }
}

}  // namespace
