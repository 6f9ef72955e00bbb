// A joined client's tics on the host, on the sample level in one process. The client's own
// game plays first, its user playing player 1 with the pistol, and every input message it
// sends is kept with its rounds after each of its tics. Then the host plays the same level
// from the same seeds, the node joined with player 1, its frames run as the engine runs
// them (a read of the wire, then the frame's tics) with the messages delivered as the
// test's link and the host's own stalls give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/root/Engine.h"
#include "game/player/clientTics/ClientTicIntake.h"
#include "tests/game/flow/NetworkTestSupport.h"
#include "tests/game/flow/SampleHostAndClient.h"
#include "tests/support/LossyUdpLink.h"

namespace playerTicsTest {

using namespace qenNetGameTest;

constexpr int CLIENT_PISTOL = 1;
constexpr int32_t CLIENT_ROUNDS = 200;

constexpr uint32_t ActionBit(int action) { return 1u << action; }

// What one machine kept of player 1 after each tic it ran.
struct clientPlayed_t {
  std::vector<bytes_t> messages;  // the client's, one a tic
  std::vector<int32_t> rounds;    // player 1's rounds after the tic
  std::vector<qenVec3> body;      // player 1's body after the tic
  std::vector<int64_t> time;      // on the host: its time at the tic (its tics and those dropped)
};

class PlayerTicsTest : public SampleHostAndClientTest {
 protected:
  void SetUp() override {
    SampleHostAndClientTest::SetUp();
    // The sounds are not what these tests look at.
    m_sfx.play = [](qenSkarnObject*, int32_t, int32_t, int32_t) { return 0; };
    Net() = netRecord_t();
    Net().players[2].Append(1);
    m_dropped = qen::EngineLocal().m_nDroppedTics;
  }
  void TearDown() override {
    qen::EngineLocal().m_nDroppedTics = m_dropped;
    SampleHostAndClientTest::TearDown();
  }
  int32_t m_dropped = 0;

  qenSkarnPlayer* Client() { return PlayerMgr()->GetPlayer(1); }

  // The sample level with player 1 in the game too, as on both machines once it joined.
  void StartLevelOfTwo() {
    Client()->m_bActive = true;
    StartLevel();
    ASSERT_NE(Client()->m_pObject, nullptr);
  }

  // Player 1 with the pistol up and rounds enough, the monsters gone.
  void Arm() {
    KillMonsters();
    qenSkarnPlayer* player = Client();
    player->m_nWeapons[CLIENT_PISTOL].m_bOwned = true;
    player->m_ammo[0] = CLIENT_ROUNDS;
    player->SelectWeapon(CLIENT_PISTOL);
  }

  // The client's game: `buttons(tic)` held in each of its tics. `monstersGone`: the monsters
  // die before it connects, as the host's frames would kill them there (a client's own
  // damage kills nothing; a live one draws the aim).
  clientPlayed_t PlayClientGame(int tics, const std::function<uint32_t(int)>& buttons, bool monstersGone = false) {
    clientPlayed_t out;
    StartLevelOfTwo();
    if (monstersGone) {
      KillMonsters();
    }
    qenGameTest::NetSessionRecorder session(Net());
    qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
    PlayerMgr()->SetClientPlayerID(0, 1);
    Arm();
    for (int tic = 0; tic < tics; tic++) {
      Net().sent.clear();
      Hold(buttons(tic));
      Tic();
      int inputs = 0;
      for (const qenGameTest::sessionSent_t& sent : Net().sent) {
        if (!sent.bytes.empty() && sent.bytes[0] == NETMSG_PLAYER_INPUT) {
          out.messages.push_back(sent.bytes);
          inputs++;
        }
      }
      EXPECT_EQ(inputs, 1) << "client tic " << tic;
      out.rounds.push_back(Client()->m_ammo[0]);
      if (Client()->m_pObject == nullptr) {
        ADD_FAILURE() << "player 1 has no body at client tic " << tic;
        break;
      }
      out.body.push_back(Client()->m_pObject->GetOrigin());
    }
    PlayerMgr()->SetClientPlayerID(0, 0);
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    return out;
  }

  // One frame of the host: its read finds `arrived`, then `tics` tics run.
  struct hostFrame_t {
    std::vector<int> arrived;  // the client's messages, by their tic
    int32_t tics = 1;
    int32_t dropped = 0;  // tics of time the main loop dropped before it
    std::vector<double> at{};  // when each came, in host time, stamped as a datagram; none unstamped
    double readAt = 0.0;  // when the read began, in tics after the frame's first tic fell due
  };

  clientPlayed_t PlayHostGame(const clientPlayed_t& client, const std::vector<hostFrame_t>& frames) {
    clientPlayed_t out;
    StartLevelOfTwo();
    qenGameTest::NetSessionRecorder session(Net());
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    qenNetSkarnInterface().SendJoinData(2, Net().players[2]);
    Arm();
    // The tic that reads the client's message r runs at time r.
    int64_t time = -1;
    hostFrames_t host([&] {
      Tic();
      time++;
      out.rounds.push_back(Client()->m_ammo[0]);
      out.body.push_back(Client()->m_pObject != nullptr ? Client()->m_pObject->GetOrigin() : qenVec3());
      out.time.push_back(time);
    });
    for (const hostFrame_t& frame : frames) {
      // As the main loop counts a stall's time beyond the tics it runs.
      qen::EngineLocal().m_nDroppedTics += frame.dropped;
      time += frame.dropped;
      std::vector<bytes_t> arrived;
      for (const int tic : frame.arrived) {
        arrived.push_back(client.messages.at(static_cast<size_t>(tic)));
      }
      // Against the frame's first tic, of time `time + 1`.
      std::vector<double> after;
      for (const double at : frame.at) {
        after.push_back(at - static_cast<double>(time + 1));
      }
      host.Frame(frame.tics, arrived, after, frame.readAt);
    }
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    return out;
  }

  // The tics at which a record's rounds went down, one entry a round.
  static std::vector<size_t> Shots(const std::vector<int32_t>& rounds) {
    std::vector<size_t> out;
    for (size_t t = 0; t < rounds.size(); t++) {
      const int32_t before = t == 0 ? CLIENT_ROUNDS : rounds[t - 1];
      for (int32_t k = rounds[t]; k < before; k++) {
        out.push_back(t);
      }
    }
    return out;
  }
};

// The client walks round turning 3 degrees a tic and clicks every 30 tics (the pistol's shot
// takes 24). The host's own process stands 1.5 s (the tics it piled up play at once as it
// goes on); or it stands 10 or 19 s and its socket keeps only the last 2.3 s of what came
// meanwhile, or only the first 200 datagrams (the other clicks' tics never come: their
// presses come as records); or the link's delay falls from 7 tics to none, again and again
// (the spare tics it leaves are worked off two a host tic); or each click's eight datagrams
// come 12 tics late (the hold bridges the click's tic, which comes late). Each shot leaves
// the host along the heading it left the client's screen at, the aim taken from the facing
// of the tic that fired it, whatever number of the client's tics a host tic plays.
TEST_F(PlayerTicsTest, EachShotLeavesTheHostAlongTheHeadingItLeftTheClientAt) {
  constexpr int FIRST = 150, TURNS = 12, TURN = 97, DELAY = 7, STALL_AT = 300, RUN = 16, CLICK = 30;
  constexpr int LONGEST = 1140, SOCKET_LAST = 138, SOCKET_FIRST = 200, LATE = 12;
  constexpr int TICS = std::max(FIRST + TURNS * TURN + 60, STALL_AT + LONGEST + 240);
  const auto buttons = [](int tic) {
    return ActionBit(INPUT_ACTION_FORWARD) | ActionBit(INPUT_ACTION_TURNLEFT) |
           (tic >= 60 && tic % CLICK == 7 ? ActionBit(INPUT_ACTION_ATTACK) : 0u);
  };
  // The heading of each shot of player 1's, as it leaves.
  std::vector<float> headings;
  m_sfx.play = [&](qenSkarnObject* object, int32_t id, int32_t, int32_t) {
    constexpr int32_t PISTOL_SHOT = 9002;
    if (id == PISTOL_SHOT && object != nullptr && object == Client()->m_pObject) {
      headings.push_back(std::atan2(Client()->m_vAimVector.x, Client()->m_vAimVector.y));
    }
    return 0;
  };
  const clientPlayed_t client = PlayClientGame(TICS, buttons, true);
  const std::vector<float> clientHeadings = std::move(headings);
  ASSERT_EQ(clientHeadings.size(), Shots(client.rounds).size());
  ASSERT_GE(clientHeadings.size(), 45u);
  for (size_t t = 1; t < client.body.size(); t++) {
    ASSERT_NE(client.body[t], client.body[t - 1]) << "the client's body walks, tic " << t;
  }

  enum class link_e { STALL, DELAYS, KEEPS_LAST, KEEPS_FIRST, LATE_CLICKS };
  const struct {
    const char* name;
    link_e link;
    int stall;
  } rows[] = {
      {"the host stands 1.5 s", link_e::STALL, 90},
      {"the link's delay falls by 7 tics, again and again", link_e::DELAYS, 0},
      {"the host stands 10 s, its socket keeping the last 2.3 s", link_e::KEEPS_LAST, 600},
      {"the host stands 19 s, its socket keeping the last 2.3 s", link_e::KEEPS_LAST, LONGEST},
      {"the host stands 10 s, its socket keeping the first 200 datagrams", link_e::KEEPS_FIRST, 600},
      {"the host stands 19 s, its socket keeping the first 200 datagrams", link_e::KEEPS_FIRST, LONGEST},
      {"each click's eight datagrams come 12 tics late", link_e::LATE_CLICKS, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool stands = row.stall > 0;
    const int resume = STALL_AT + row.stall - 1;
    // Message r comes before the host's tic of time r, or later as the row says; a stall's
    // come together, those its socket kept.
    std::vector<hostFrame_t> frames(TICS + DELAY + LATE + 30);
    for (int r = 0; r < TICS; r++) {
      const bool inStall = stands && r >= STALL_AT && r < STALL_AT + row.stall;
      const bool kept = row.link == link_e::KEEPS_LAST    ? r >= STALL_AT + row.stall - SOCKET_LAST
                        : row.link == link_e::KEEPS_FIRST ? r < STALL_AT + SOCKET_FIRST
                                                          : true;
      int at = r;
      if (inStall) {
        if (!kept) {
          continue;
        }
        at = resume;
      } else if (row.link == link_e::DELAYS) {
        at += r >= FIRST && (r - FIRST) / TURN % 2 == 0 ? DELAY : 0;
      } else if (row.link == link_e::LATE_CLICKS) {
        // The messages that carry a click's tic.
        const int click = r - (r - 7) % CLICK;
        at += r >= 60 && r - click < static_cast<int>(INPUT_TICS_SENT) ? LATE : 0;
      }
      frames[static_cast<size_t>(at)].arrived.push_back(r);
    }
    if (stands) {
      frames[static_cast<size_t>(resume)].tics = RUN;
      frames[static_cast<size_t>(resume)].dropped = row.stall - RUN;
      frames.erase(frames.begin() + STALL_AT, frames.begin() + resume);
    }
    headings.clear();
    const clientPlayed_t host = PlayHostGame(client, frames);
    ASSERT_EQ(headings.size(), clientHeadings.size()) << "every shot, once";
    // The client's tics each host tic played, by the client's place the host tic ended at.
    std::vector<int> played(host.body.size(), 0);
    size_t placed = 0;
    for (size_t t = 0; t < host.body.size(); t++) {
      for (size_t k = placed; k < client.body.size() && k < placed + 2048; k++) {
        if (client.body[k] == host.body[t]) {
          played[t] = static_cast<int>(k - placed);
          placed = k;
          break;
        }
      }
    }
    const std::vector<size_t> shots = Shots(host.rounds);
    ASSERT_EQ(shots.size(), headings.size());
    int ofTwo = 0, ofMany = 0;
    for (size_t k = 0; k < headings.size(); k++) {
      SCOPED_TRACE("shot " + std::to_string(k) + " in a host tic of " + std::to_string(played[shots[k]]) +
                   " client tics");
      EXPECT_NEAR(std::remainder(headings[k] - clientHeadings[k], 2.0f * std::numbers::pi_v<float>), 0.0f, 1e-4f);
      ofTwo += played[shots[k]] == 2 ? 1 : 0;
      ofMany += played[shots[k]] > 2 ? 1 : 0;
    }
    if (row.link == link_e::STALL || row.link == link_e::DELAYS) {
      EXPECT_GE(stands ? ofMany : ofTwo, 1) << "shots of host tics that play several client tics";
    }
  }
}

// The host's own process stands 1.5 s, six times, while the client clicks fire every half
// second. Its main loop runs 16 tics after each stand and drops the other 74, whose time it
// counts; the one read before those 16 brings all the client sent meanwhile. Every shot of
// the client's happens on the host, none lost and none twice: those of a stall by the end
// of the host's frame after it, the others within the wait after their message came.
TEST_F(PlayerTicsTest, AStallOfTheHostsOwnLeavesTheClientsShotsOnTime) {
  constexpr int STALLS = 6, STALL = 90, RUN = 16, EVERY = 300, FIRST = 150;
  constexpr int TICS = FIRST + STALLS * EVERY;
  const auto clicks = [](int tic) {
    return tic >= 60 && tic % 30 == 7 ? ActionBit(INPUT_ACTION_ATTACK) : 0u;
  };
  const clientPlayed_t client = PlayClientGame(TICS, clicks);
  const std::vector<size_t> clientShots = Shots(client.rounds);
  ASSERT_GE(clientShots.size(), 50u) << "the client's clicks fire on the client";

  // Message r comes before the host's tic of time r; a stall's messages come together.
  std::vector<hostFrame_t> frames;
  const auto stalled = [](int r) { return r >= FIRST && (r - FIRST) % EVERY < STALL; };
  for (int r = 0; r < TICS; r++) {
    if (!stalled(r)) {
      frames.push_back({{r}});
    } else if ((r - FIRST) % EVERY == STALL - 1) {
      hostFrame_t frame{{}, RUN, STALL - RUN};
      for (int k = r - STALL + 1; k <= r; k++) {
        frame.arrived.push_back(k);
      }
      frames.push_back(frame);
    }
  }
  frames.insert(frames.end(), 60, hostFrame_t());
  const clientPlayed_t host = PlayHostGame(client, frames);
  const std::vector<size_t> hostShots = Shots(host.rounds);
  ASSERT_EQ(hostShots.size(), clientShots.size()) << "every shot of the client's, once";
  EXPECT_EQ(Warnings().find("dropped"), std::string::npos) << Warnings();
  EXPECT_EQ(Warnings().find("never came"), std::string::npos) << Warnings();
  for (size_t k = 0; k < hostShots.size(); k++) {
    const int64_t made = static_cast<int64_t>(clientShots[k]);
    const int64_t at = host.time[hostShots[k]];
    SCOPED_TRACE("shot " + std::to_string(k) + " of client tic " + std::to_string(made));
    if (stalled(static_cast<int>(made))) {
      const int64_t end = made - (made - FIRST) % EVERY + STALL - 1;
      EXPECT_LE(at, end) << "by the end of the frame after the stall";
    } else {
      EXPECT_GE(at, made);
      EXPECT_LE(at - made, 3) << "within the hold";
    }
  }
}

// The client walks round a circle, over links that lose its input datagrams: once the
// first second has shown the host what the link does, the client's body on the host moves
// on every host tic, a tic whose place was lost going between the places around it.
TEST_F(PlayerTicsTest, TheBodyMovesOnEveryHostTicWhateverInputDatagramsTheLinkLoses) {
  constexpr int TICS = 400;
  const auto walk = [](int) { return ActionBit(INPUT_ACTION_FORWARD) | ActionBit(INPUT_ACTION_TURNLEFT); };
  const clientPlayed_t client = PlayClientGame(TICS, walk);
  for (size_t t = 1; t < client.body.size(); t++) {
    ASSERT_GT(client.body[t].Distance(client.body[t - 1]), 0.5f)
        << "the client's body walks freely, tic " << t;
  }
  const struct {
    const char* name;
    std::function<bool(int)> lost;
  } rows[] = {
      {"every third lost", [](int r) { return r % 3 == 1; }},
      {"runs of two lost in twelve", [](int r) { return r % 12 < 2; }},
      {"one in twenty lost", [](int r) { return (static_cast<uint32_t>(r) * 2654435761u >> 16) % 20 == 0; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<hostFrame_t> frames;
    for (int r = 0; r < TICS; r++) {
      frames.push_back(row.lost(r) && r + 1 < TICS ? hostFrame_t() : hostFrame_t{{r}});
    }
    frames.insert(frames.end(), 10, hostFrame_t());
    const clientPlayed_t host = PlayHostGame(client, frames);
    int stands = 0;
    for (size_t t = 60; t + 10 < TICS; t++) {
      stands += host.body[t].Distance(host.body[t - 1]) < 0.5f ? 1 : 0;
    }
    EXPECT_EQ(stands, 0);
    // Message r carries the place after the client's tic r.
    EXPECT_EQ(host.body[TICS + 9], client.body[TICS - 1]) << "the client's last place";
  }
}

// A client drawing 15 frames a second runs four tics a frame (three at 20) and sends a
// datagram for each at the frame's end, so they come in bursts; over the README's link (5 %
// lost, each late by 0 to 30 ms). How often its body moves on the host is printed, and once
// the first seconds have shown the host what the link does, it moves on every host tic but
// for the link's rarest worst.
TEST_F(PlayerTicsTest, AClientDrawingFifteenFramesASecondMovesOnEveryHostTic) {
  constexpr int TICS = 1200, SETTLED = 240;
  const auto walk = [](int) { return ActionBit(INPUT_ACTION_FORWARD) | ActionBit(INPUT_ACTION_TURNLEFT); };
  const clientPlayed_t client = PlayClientGame(TICS, walk);
  for (const int perFrame : {4, 3, 1}) {
    SCOPED_TRACE(std::to_string(perFrame) + " tics a frame");
    std::vector<hostFrame_t> frames(TICS + 20);
    uint32_t random = 777u;
    for (int r = 0; r < TICS; r++) {
      const int frameEnd = r - r % perFrame + perFrame - 1;  // the tic its frame sends after
      random = random * 1103515245u + 12345u;
      const bool lost = (random >> 16) % 100 < 5 && r + 8 < TICS;
      random = random * 1103515245u + 12345u;
      const int late = static_cast<int>((random >> 16) % 31 * 60 / 1000);
      if (!lost) {
        frames[static_cast<size_t>(frameEnd + late)].arrived.push_back(r);
      }
    }
    const clientPlayed_t host = PlayHostGame(client, frames);
    int moved = 0, stands = 0;
    constexpr int FROM = 60, TO = TICS - 10;
    for (int t = FROM; t < TO; t++) {
      const bool moves =
          host.body[static_cast<size_t>(t)].Distance(host.body[static_cast<size_t>(t) - 1]) >= 0.5f;
      moved += moves ? 1 : 0;
      stands += !moves && t >= SETTLED ? 1 : 0;
    }
    std::printf(
        "a client drawing %d frames a second over the lossy link: its body on the host moves on %.1f %% of "
        "host tics\n",
        60 / perFrame, 100.0 * moved / (TO - FROM));
    // The link's rare worst, beyond all the hold remembers, costs a stand.
    EXPECT_LE(stands, 1) << "after " << SETTLED << " host tics";
    EXPECT_GE(moved, (TO - FROM) * 99 / 100);
    EXPECT_EQ(host.body.back(), client.body[TICS - 1]) << "the client's last place";
  }
}

// The host's process stands ten or nineteen seconds, or the link is cut for ten seconds,
// while the client walks round. A stopped host's socket keeps the first 200 datagrams (the
// rest are lost there), or the last 2.3 s of them; a cut loses all. Around the catch-up the
// link may lose messages, or repeat them and bring one after the next. Within half a second
// of the messages coming again the client's walk moves on the host on every tic. The client
// clicks fire twice a second all the while: every click acts on the host once, those whose
// tics the stalled host's socket lost at once with the tics it kept, those after on their
// own tics; a cut's are lost. Fire held through the stall fires as the tics that came hold
// it, no more.
TEST_F(PlayerTicsTest, AfterSecondsOfAStalledHostOrACutLinkTheWalkAndShotsGoOn) {
  constexpr int FIRST = 150, AFTER = 300, TEN = 600, NINETEEN = 1140;
  constexpr int RUN = 16, SOCKET = 200, SOCKET_LAST = 138, AROUND = 30;
  enum gone_t { CUT, KEPT_FIRST, KEPT_LAST };
  // What the link does around the catch-up: the messages the stalled socket kept and those
  // of the first AROUND tics after the stall.
  enum around_t {
    CLEAN,
    LOSSY,     // every third of them lost (the next repeats its tic)
    REPEATED,  // every other one comes after the next, and the one before it again with it
  };
  const auto walk = ActionBit(INPUT_ACTION_FORWARD) | ActionBit(INPUT_ACTION_TURNLEFT);
  const auto clicks = [](int tic) { return tic % 30 == 7; };
  const struct {
    const char* name;
    int gone;  // tics
    gone_t how;
    around_t around;
    std::function<bool(int)> fire;
  } rows[] = {
      {"the host stands 10 s, clicks throughout", TEN, KEPT_FIRST, CLEAN, clicks},
      {"the host stands 10 s, its socket keeping the last 2.3 s, clicks throughout", TEN, KEPT_LAST, CLEAN,
       clicks},
      {"the link is cut 10 s, clicks throughout", TEN, CUT, CLEAN, clicks},
      {"the host stands 10 s, fire held through it", TEN, KEPT_FIRST, CLEAN,
       [](int tic) { return tic >= FIRST + 100 && tic < FIRST + TEN + 60; }},
      {"the host stands 10 s, its socket keeping the last 2.3 s, the link losing around it", TEN, KEPT_LAST,
       LOSSY, clicks},
      {"the host stands 19 s, its socket keeping the last 2.3 s, clicks throughout", NINETEEN, KEPT_LAST,
       CLEAN, clicks},
      {"the host stands 19 s, its socket keeping the last 2.3 s, the link losing around it", NINETEEN,
       KEPT_LAST, LOSSY, clicks},
      {"the host stands 19 s, its socket keeping the last 2.3 s, the link repeating and reordering around it",
       NINETEEN, KEPT_LAST, REPEATED, clicks},
      {"the host stands 19 s, its first 200 datagrams kept, the link repeating and reordering around it",
       NINETEEN, KEPT_FIRST, REPEATED, clicks},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int stop = row.gone, tics = FIRST + stop + AFTER;
    // The tics no message the host reads brings: the stall's its socket did not keep, all of
    // the cut's; the first message after them repeats the last seven.
    const auto lost = [&](gone_t gone, int tic) {
      switch (gone) {
        case KEPT_FIRST:
          return tic >= FIRST + SOCKET && tic < FIRST + stop - 7;
        case KEPT_LAST:
          return tic >= FIRST && tic < FIRST + stop - SOCKET_LAST;
        case CUT:
          break;
      }
      return tic >= FIRST && tic < FIRST + stop - 7;
    };
    const bool stall = row.how != CUT;
    const auto buttons = [&](int tic) {
      return walk | (row.fire(tic) ? ActionBit(INPUT_ACTION_ATTACK) : 0u);
    };
    const clientPlayed_t client = PlayClientGame(tics, buttons);
    const std::vector<size_t> clientShots = Shots(client.rounds);
    ASSERT_GE(clientShots.size(), 10u);
    // What the host should spend: every shot, a cut's lost; with fire held, what the tics
    // that came fire when played one after another.
    size_t expected = 0;
    if (row.fire(FIRST + stop)) {
      std::vector<int> came;
      for (int tic = 0; tic < tics; tic++) {
        if (!lost(row.how, tic)) {
          came.push_back(tic);
        }
      }
      expected = Shots(PlayClientGame(static_cast<int>(came.size()),
                                      [&](int k) { return buttons(came[static_cast<size_t>(k)]); })
                           .rounds)
                     .size();
      ASSERT_LT(expected, clientShots.size()) << "fire held in lost tics fired on the client";
    } else {
      for (const size_t shot : clientShots) {
        expected += stall || !lost(CUT, static_cast<int>(shot)) ? 1 : 0;
      }
    }
    std::vector<hostFrame_t> frames;
    for (int r = 0; r < FIRST; r++) {
      frames.push_back({{r}});
    }
    // The k-th message around the catch-up as the row's link brings it: `now` gets what
    // comes with it, `next` what comes a message later.
    int k = 0;
    const auto around = [&](int r, std::vector<int>& now, std::vector<int>& next) {
      switch (row.around) {
        case LOSSY:
          if (k++ % 3 != 1) {
            now.push_back(r);
          }
          return;
        case REPEATED:
          if (k++ % 2 == 1) {
            next.push_back(r);
            next.push_back(r - 1);
          } else {
            now.push_back(r);
          }
          return;
        case CLEAN:
          break;
      }
      now.push_back(r);
    };
    std::vector<int> late;
    if (stall) {
      hostFrame_t frame{{}, RUN, stop - RUN};
      for (int r = FIRST; r < FIRST + stop - 7; r++) {
        if (!lost(row.how, r)) {
          std::vector<int> next;
          around(r, frame.arrived, next);
          frame.arrived.insert(frame.arrived.end(), late.begin(), late.end());
          late = next;
        }
      }
      frames.push_back(frame);
    } else {
      frames.insert(frames.end(), stop, hostFrame_t());
    }
    for (int r = FIRST + stop; r < tics; r++) {
      hostFrame_t frame;
      std::vector<int> next;
      if (r < FIRST + stop + AROUND) {
        around(r, frame.arrived, next);
      } else {
        frame.arrived.push_back(r);
      }
      frame.arrived.insert(frame.arrived.end(), late.begin(), late.end());
      late = next;
      frames.push_back(frame);
    }
    frames.insert(frames.end(), 20, hostFrame_t());
    const clientPlayed_t host = PlayHostGame(client, frames);
    const std::vector<size_t> hostShots = Shots(host.rounds);
    EXPECT_EQ(hostShots.size(), expected) << "every shot, once";
    if (stall && !row.fire(FIRST + stop)) {
      // The lost tics' clicks act with the tics the stall piled up, before the later ones,
      // which fire on their own tics.
      size_t lostClicks = 0;
      for (const size_t shot : clientShots) {
        lostClicks += lost(row.how, static_cast<int>(shot)) ? 1 : 0;
      }
      ASSERT_GE(lostClicks, 10u);
      size_t before = 0;
      for (const size_t shot : clientShots) {
        before += shot < static_cast<size_t>(FIRST + stop) ? 1 : 0;
      }
      ASSERT_EQ(hostShots.size(), clientShots.size());
      EXPECT_LE(host.time[hostShots[before - 1]], FIRST + stop + 10)
          << "the stall's last click by a sixth of a second after it";
      // The host tic that fires a later click plays the click's own tic: its body ends it
      // where that tic left the client's.
      for (size_t k = before; k < hostShots.size(); k++) {
        const size_t made = clientShots[k];
        if (made < static_cast<size_t>(FIRST + stop + 30)) {
          continue;
        }
        const qenVec3 at = host.body[hostShots[k]];
        size_t played = 0;
        for (size_t t = made - 10; t < made + 10 && played == 0; t++) {
          played = client.body[t] == at ? t : 0;
        }
        EXPECT_EQ(played, made) << "the click of client tic " << made << " fires as the host plays that tic";
      }
    }
    int stands = 0;
    for (size_t t = 1; t + 20 < host.body.size(); t++) {
      const int64_t time = host.time[t];
      const bool settled = (time >= 60 && time < FIRST) || time >= FIRST + stop + 30;
      stands += settled && host.body[t].Distance(host.body[t - 1]) < 0.5f ? 1 : 0;
    }
    EXPECT_EQ(stands, 0) << "host tics the walk stood";
    EXPECT_EQ(host.body.back(), client.body[tics - 1]) << "the client's last place";
  }
}

// The client walks round and clicks every half second, each of its messages coming half a
// tic before the host tic of its number. The host's own process stops for 1, 10 or 19 s; its
// socket keeps the first of the datagrams that came meanwhile (20, 283, or all) and drops
// the rest until the host reads again. Then the main loop drops the stop's time but the
// first pass's tics (1, 16, 40 or 60, the setting's range), which run back to back after
// one read timed at their last; or that read is late, finding the next datagram a quarter
// second after the pass fell due; or the stop fell between a pass's timing and its read,
// which finds what the socket kept, and the pass after it catches up. Whatever the host did
// is no silence of the client's: every click fires once on the host, the stop's as it goes
// on, the later ones on their own tics, as the host plays them within its hold.
TEST_F(PlayerTicsTest, EveryClickOfAHostStopFiresOnceAndTheLaterOnTheirOwnTics) {
  constexpr int FIRST = 150, AFTER = 300, CLICK = 30, HOLD = 8, SETTLED = 120;
  const auto buttons = [](int tic) {
    return ActionBit(INPUT_ACTION_FORWARD) | ActionBit(INPUT_ACTION_TURNLEFT) |
           (tic >= 60 && tic % CLICK == 7 ? ActionBit(INPUT_ACTION_ATTACK) : 0u);
  };
  enum resume_e { AT_ONCE, LATE_READ, STOPPED_BEFORE_READ };
  const char* const resumeNames[] = {"read at once", "read a quarter second late",
                                     "stopped between the pass's timing and its read"};
  // A pass of the host's: the tics of time dropped before it, the tics it runs, and when its
  // read began, in tics after its first tic fell due.
  struct pass_t {
    int32_t dropped = 0;
    int32_t tics = 1;
    double readAt = 0.0;
  };
  for (const int stop : {60, 600, 1140}) {
    const int tics = FIRST + stop + AFTER;
    const clientPlayed_t client = PlayClientGame(tics, buttons, true);
    const std::vector<size_t> clientShots = Shots(client.rounds);
    for (const int kept : {20, 283, stop}) {
      for (const int first : {1, 16, 40, 60}) {
        for (const resume_e how : {AT_ONCE, LATE_READ, STOPPED_BEFORE_READ}) {
          if (kept > stop || (how != AT_ONCE && (first == 1 || first == 40))) {
            continue;
          }
          SCOPED_TRACE(std::to_string(stop) + " tics stopped, " + std::to_string(kept) + " datagrams kept, " +
                       std::to_string(first) + " tics in the first pass, " + resumeNames[how]);
          std::vector<pass_t> passes(FIRST);
          switch (how) {
            case AT_ONCE:
              passes.push_back({stop - first, first, first - 1.0});
              break;
            case LATE_READ:
              passes.push_back({stop - first, first, first - 1.0 + 15.0});
              break;
            case STOPPED_BEFORE_READ:
              passes.push_back({0, 1, static_cast<double>(stop)});
              passes.push_back({stop - first, first, first - 1.0});
              break;
          }
          while (static_cast<int>(passes.size()) < tics + 40) {
            passes.push_back({});
          }
          // Message r comes at host time r - 0.5; once the host stopped, the socket keeps the
          // first `kept` and drops what comes after them until the host reads again.
          const auto arrival = [](int r) { return r - 0.5; };
          double resumedRead = 0.0;
          {
            int64_t time = 0;
            for (size_t p = 0; p < passes.size(); p++) {
              time += passes[p].dropped;
              if (static_cast<int>(p) == FIRST) {
                resumedRead = static_cast<double>(time) + passes[p].readAt;
              }
              time += passes[p].tics;
            }
          }
          const auto socketDrops = [&](int r) {
            return r >= FIRST + kept && arrival(r) >= FIRST && arrival(r) < resumedRead;
          };
          std::vector<hostFrame_t> frames;
          int next = 0;
          int64_t time = 0;
          for (const pass_t& pass : passes) {
            hostFrame_t frame;
            frame.dropped = pass.dropped;
            frame.tics = pass.tics;
            frame.readAt = pass.readAt;
            time += pass.dropped;
            const double read = static_cast<double>(time) + pass.readAt;
            for (; next < tics && arrival(next) <= read; next++) {
              if (!socketDrops(next)) {
                frame.arrived.push_back(next);
                frame.at.push_back(arrival(next));
              }
            }
            time += pass.tics;
            frames.push_back(frame);
          }
          const clientPlayed_t host = PlayHostGame(client, frames);
          const std::vector<size_t> hostShots = Shots(host.rounds);
          ASSERT_EQ(hostShots.size(), clientShots.size()) << "every click once";
          const int64_t resumed = static_cast<int64_t>(resumedRead) + 1;
          for (size_t k = 0; k < clientShots.size(); k++) {
            const int made = static_cast<int>(clientShots[k]);
            const int64_t fired = host.time[hostShots[k]];
            if (made >= FIRST && made < FIRST + stop) {
              EXPECT_LE(fired, resumed + HOLD) << "the stop's click of client tic " << made << " as the host goes on";
            } else if (made >= FIRST + stop + SETTLED) {
              EXPECT_LE(fired - made, HOLD) << "the click of client tic " << made << " on its own tic";
              EXPECT_GE(fired - made, 0) << "the click of client tic " << made << " not before its tic";
            }
          }
        }
      }
    }
  }
}

// The client walks and clicks every half second; its link is cut for two seconds. The host
// runs steadily, or stands a tic here and there (its main loop drops it: the message of that
// time comes with the next): the silence the host ran through is the cut's whatever tics it
// stood, so the clicks of the tics no message brings are lost on every host alike, and the
// others fire.
TEST_F(PlayerTicsTest, ACutLinksClicksAreLostOnAHostThatStandsATicAsOnASteadyOne) {
  constexpr int FIRST = 150, CUT = 120, TICS = FIRST + CUT + 150;
  const auto buttons = [](int tic) {
    return ActionBit(INPUT_ACTION_FORWARD) | (tic % 30 == 7 ? ActionBit(INPUT_ACTION_ATTACK) : 0u);
  };
  const clientPlayed_t client = PlayClientGame(TICS, buttons, true);
  // The cut's tics that no message brings: the first after it repeats the last seven.
  const auto lost = [](int tic) { return tic >= FIRST && tic < FIRST + CUT - 7; };
  size_t expected = 0, cutClicks = 0;
  for (const size_t shot : Shots(client.rounds)) {
    const bool cut = lost(static_cast<int>(shot));
    expected += cut ? 0 : 1;
    cutClicks += cut ? 1 : 0;
  }
  ASSERT_GE(cutClicks, 3u);
  const struct {
    const char* name;
    std::function<bool(int)> stands;  // the host drops its tic of this time
    bool stamped;                     // each message stamped with when it came
  } rows[] = {
      {"a steady host", [](int) { return false; }, false},
      {"a host that drops one tic 10 tics before the link returns",
       [](int t) { return t == FIRST + CUT - 10; }, false},
      {"a host that drops a tic every 20", [](int t) { return t > 0 && t % 20 == 0; }, false},
      {"a host that drops a tic every 20, the messages stamped", [](int t) { return t > 0 && t % 20 == 0; },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Message r comes half a tic before the host's time r; a dropped tic's with the next.
    std::vector<hostFrame_t> frames;
    hostFrame_t frame;
    for (int t = 0; t < TICS + 30; t++) {
      if (t < TICS && (t < FIRST || t >= FIRST + CUT)) {
        frame.arrived.push_back(t);
        if (row.stamped) {
          frame.at.push_back(t - 0.5);
        }
      }
      if (row.stands(t)) {
        frame.dropped++;
        continue;
      }
      frames.push_back(frame);
      frame = hostFrame_t();
    }
    const clientPlayed_t host = PlayHostGame(client, frames);
    EXPECT_EQ(Shots(host.rounds).size(), expected) << "the cut's clicks lost, the others fired";
  }
}

// The link holds a second of the client's messages and the host's own process stands still
// for the hold's last 0.4 s; the link lets the backlog go as the host goes on, each message
// with the README link's faults (a seed of its generator a try), so the read of the host's
// first frame after its stall (16 tics, the rest of the stall dropped) finds a part of the
// backlog and the next frames' reads the rest. In the hold the client clicks fire once, the
// click held two tics, as a client's game whose frames run behind samples a click of no
// length: the first of them may come after the second played. Rows give the messages the
// arrival stamps real datagrams carry, and copies of messages bringing the click: one that
// slipped through to the stalled host's socket, one coming again after newer ones. The host
// fires once, as the client did, whatever the link does.
TEST_F(PlayerTicsTest, AClickWhileTheLinkHoldsAndTheHostStallsFiresOnce) {
  constexpr int HOLD_AT = 120, HOLD = 60, STOP = 24, LATE_TICS = 16, CLICK = HOLD_AT + 27;
  constexpr int TICS = HOLD_AT + HOLD + 120;
  constexpr double TIC_MS = 1000.0 / 60.0;
  const auto click = [](int tic) {
    return tic == CLICK || tic == CLICK + 1 ? ActionBit(INPUT_ACTION_ATTACK) : 0u;
  };
  const clientPlayed_t client = PlayClientGame(TICS, click);
  ASSERT_EQ(Shots(client.rounds).size(), 1u);
  // A copy of message `message` reaching the host's socket at `at` host tics.
  struct copy_t {
    int message;
    double at;
  };
  constexpr double RESUMED = HOLD_AT + HOLD;
  // The click's messages in the stall and again, out of order, after.
  const std::vector<copy_t> inAndAfter = {{CLICK + 1, RESUMED - 6.5},
                                          {CLICK, RESUMED + 0.3},
                                          {CLICK + 2, RESUMED + 2.7},
                                          {CLICK + 1, RESUMED + 5.1}};
  const struct {
    const char* name;
    bool stamped;
    std::vector<copy_t> copies;
  } rows[] = {
      {"unstamped", false, {}},
      {"stamped", true, {}},
      {"stamped, a message with the click in the stall", true, {{CLICK + 1, RESUMED - 6.5}}},
      {"stamped, a message with the click again after newer ones", true, {{CLICK, RESUMED + 3.2}}},
      {"stamped, the click's messages in the stall and again after", true, inAndAfter},
      {"unstamped, the click's messages in the stall and again after", false, inAndAfter},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (uint32_t seed = 1; seed <= 30; seed++) {
      SCOPED_TRACE("link seed " + std::to_string(seed));
      qenTest::linkFaults_t faults;
      faults.seed = seed;
      std::mt19937 random(seed);
      // When each copy of each message reaches the host's socket, in host tics.
      std::vector<std::pair<double, int>> arrivals;
      for (int r = 0; r < TICS; r++) {
        const double sent = r >= HOLD_AT && r < HOLD_AT + HOLD ? HOLD_AT + HOLD : r;
        for (const double delay : qenTest::DrawCopies(faults, random)) {
          arrivals.emplace_back(sent + delay / TIC_MS, r);
        }
      }
      for (const copy_t& copy : row.copies) {
        arrivals.emplace_back(copy.at, copy.message);
      }
      std::stable_sort(arrivals.begin(), arrivals.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      // A frame a tic, each reading what came by its time; none while the host stands; the
      // frame it goes on with reads a moment after the link let go.
      const double resumed = RESUMED + std::uniform_real_distribution<double>(0.0, 0.5)(random);
      std::vector<hostFrame_t> frames;
      size_t next = 0;
      for (int t = 0; t < TICS + 20; t++) {
        if (t >= HOLD_AT + HOLD - STOP && t < HOLD_AT + HOLD) {
          continue;
        }
        const bool resuming = t == HOLD_AT + HOLD;
        hostFrame_t frame = resuming ? hostFrame_t{{}, LATE_TICS, STOP + 1 - LATE_TICS} : hostFrame_t();
        const double read = resuming ? resumed : t;
        for (; next < arrivals.size() && arrivals[next].first <= read; next++) {
          frame.arrived.push_back(arrivals[next].second);
          if (row.stamped) {
            frame.at.push_back(arrivals[next].first);
          }
        }
        frames.push_back(frame);
      }
      const clientPlayed_t host = PlayHostGame(client, frames);
      EXPECT_EQ(Shots(host.rounds).size(), 1u) << "the click";
    }
  }
}

// A client drawing 15 frames a second runs four tics a frame and sends their messages at
// the frame's end, each repeating the last eight tics: when two frames' messages in a row
// are lost, the first of their tics is in no other, and when three are, the first five. A
// click made in such a tic fires on the host once, as the tics after it play (the counts of
// presses in their messages show it); a click held on into tics that came fires with them,
// once.
TEST_F(PlayerTicsTest, AClickInTicsThatNeverCameFiresOnceAsTheTicsAfterThemPlay) {
  constexpr int TICS = 480, LOST_FRAME = 60, PER_FRAME = 4;
  const struct {
    const char* name;
    int framesLost;
    int click;  // the click's first tic, counted from the first lost frame's first
    int held;   // tics it is held
  } rows[] = {
      {"two frames lost, a click in the tic no message repeats", 2, 0, 1},
      {"three frames lost, a click in the third of the five tics", 3, 2, 1},
      {"three frames lost, a click held from the last of the five tics on", 3, 4, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int click = LOST_FRAME * PER_FRAME + row.click;
    const clientPlayed_t client = PlayClientGame(TICS, [&](int tic) {
      return ActionBit(INPUT_ACTION_FORWARD) |
             (tic >= click && tic < click + row.held ? ActionBit(INPUT_ACTION_ATTACK) : 0u);
    });
    ASSERT_EQ(Shots(client.rounds).size(), 1u);
    std::vector<hostFrame_t> frames(TICS + 20);
    for (int r = 0; r < TICS; r++) {
      const int frame = r / PER_FRAME;
      if (frame < LOST_FRAME || frame >= LOST_FRAME + row.framesLost) {
        frames[static_cast<size_t>(frame * PER_FRAME + PER_FRAME)].arrived.push_back(r);
      }
    }
    const clientPlayed_t host = PlayHostGame(client, frames);
    const std::vector<size_t> shots = Shots(host.rounds);
    ASSERT_EQ(shots.size(), 1u) << "the click, once";
    // The frame's four tics, the link's one and the most the host holds a tic back.
    EXPECT_LE(host.time[shots[0]] - click, PER_FRAME + 1 + qenSkarnClientTicIntake::HOLD_MOST + PER_FRAME)
        << "as the frame after the lost ones plays";
    EXPECT_EQ(Warnings().find("never came") == std::string::npos, row.framesLost < 2) << Warnings();
  }
}

// A busy machine keeps the client's messages from the host for over half a second (the
// client's process or the link stood), then they come in a burst that the link's jitter
// has reordered: the host's read finds the newer part of the burst, and the next its older
// part, whose tics the host passed over as it caught up. Every click fires once, none
// before its tic came: a click in the older part's tics behind a newer one the catch-up
// fired, the tics after it let go of the trigger as on the client, and a click of the
// newer part once the gun the click before it left busy has had the time of the older
// part's tics.
TEST_F(PlayerTicsTest, EveryClickOfABurstWhoseOlderPartComesATicLateFiresOnce) {
  constexpr int TICS = 420;
  const auto clicks = [](int tic) {
    return tic >= 60 && tic % 30 == 7 ? ActionBit(INPUT_ACTION_ATTACK) : 0u;
  };
  const clientPlayed_t client = PlayClientGame(TICS, clicks);
  const std::vector<size_t> clientShots = Shots(client.rounds);
  const struct {
    const char* name;
    int heldFrom;  // the first message held
    int held;      // host tics no message came
    int older;     // held messages in the older part
  } rows[] = {
      {"a click in the older part, a newer one in the part read first", 185, 40, 26},
      {"a click in the older part, none in the part read first", 185, 30, 26},
      {"a click just before the burst, a newer one early in the part read first", 190, 40, 31},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Message r before the host's tic of time r; the held ones in two reads, the newer part
    // first. The older part's messages alone bring the tics from the first held to 8 before
    // the newer part's first message, more than a gun's cycle.
    const int resumes = row.heldFrom + row.held;
    std::vector<hostFrame_t> frames(TICS + 20);
    for (int r = 0; r < TICS; r++) {
      const int at = r < row.heldFrom || r >= resumes ? r
                     : r < row.heldFrom + row.older   ? resumes + 1
                                                      : resumes;
      frames[static_cast<size_t>(at)].arrived.push_back(r);
    }
    const clientPlayed_t host = PlayHostGame(client, frames);
    const std::vector<size_t> hostShots = Shots(host.rounds);
    EXPECT_EQ(hostShots.size(), clientShots.size()) << "every click once";
    for (size_t k = 0; k < hostShots.size() && k < clientShots.size(); k++) {
      EXPECT_GE(host.time[hostShots[k]], static_cast<int64_t>(clientShots[k]))
          << "shot " << k << " before its click came";
    }
  }
}

}  // namespace playerTicsTest
