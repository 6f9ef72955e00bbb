#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/network/NetDemo.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "tests/fixtures/NetMessageWriter.h"
#include "tests/network/NetConnectedPair.h"
#include "tests/network/NetSessionSupport.h"
#include "tests/network/NetTestSupport.h"

namespace {

using namespace qenNetTest;
using S = qenNetworkSession;

// The tics of the tic-commands messages a machine sent to another, datagram by datagram.
std::vector<std::vector<int>> SentTics(const MemoryWire& wire, qenNetAddress_t from, qenNetAddress_t to, uint32_t key) {
  std::vector<std::vector<int>> out;
  for (const MemoryWire::datagram_t& d : wire.sent) {
    if (d.from != from || d.to != to) {
      continue;
    }
    const bytes_t message = Unwrap(d.bytes, key);
    if (message.empty() || message[0] != 4) {
      continue;
    }
    qenNetBuffer b;
    b.WriteBytes(message.data(), message.size());
    b.SetPosition(1);
    std::vector<int> tics;
    while (b.BytesLeft() > 0 && !b.HasError()) {
      tics.push_back(b.ReadLong());
      const uint64_t length = b.ReadVarint();
      b.SetPosition(b.GetPosition() + length);
    }
    out.push_back(tics);
  }
  return out;
}

class NetworkCommandsTest : public ConnectedPairTest {
 protected:
  void TearDown() override {
    cvarMaxResendQueue.ResetToDefault();
    ConnectedPairTest::TearDown();
  }
  void Command(S& session, const bytes_t& bytes) {
    session.CommandMessage().Reset();
    session.CommandMessage().WriteBytes(bytes.data(), bytes.size());
    session.SendCommand();
  }
  void ToHost(const bytes_t& message) {
    const bytes_t d = Wrap(message, key);
    wire.Send(clientAddress, hostAddress, d.data(), static_cast<int>(d.size()));
  }
};

TEST_F(NetworkCommandsTest, CommandsArriveOnceAndInOrder) {
  Command(host.session, {50, 1, 2});
  RunFrames(wire, {&host, &client}, 1);
  EXPECT_EQ(Unwrap(wire.sent[0].bytes, key), (bytes_t{4, 0, 0, 0, 1, 3, 50, 1, 2}));
  Command(host.session, {51});
  Command(host.session, {52});
  RunFrames(wire, {&host, &client}, 2);
  client.session.ProcessNodeCommands();
  ASSERT_EQ(client.game.commands.size(), 2u);
  EXPECT_EQ(client.game.commands[0], (std::pair<int, bytes_t>{0, {50, 1, 2}}));
  EXPECT_EQ(client.game.commands[1], (std::pair<int, bytes_t>{0, {51, 52}}));
  // The client's acknowledgement carries its tic and its frame.
  bool sawAck = false;
  for (const auto& d : wire.sent) {
    const bytes_t m = Unwrap(d.bytes, key);
    if (d.from == clientAddress && !m.empty() && m[0] == 9) {
      EXPECT_EQ(m.size(), 9u);
      sawAck = true;
    }
  }
  EXPECT_TRUE(sawAck);
  RunFrames(wire, {&host, &client}, 3);
  EXPECT_EQ(host.session.GetNode(1).acknowledgedTic, 2);
  // Client to host the same way; the host acknowledges with {9, tic}.
  Command(client.session, {60});
  RunFrames(wire, {&host, &client}, 2);
  host.session.ProcessNodeCommands();
  ASSERT_EQ(host.game.commands.size(), 1u);
  EXPECT_EQ(host.game.commands[0], (std::pair<int, bytes_t>{1, {60}}));
  bool hostAck = false;
  for (const auto& d : wire.sent) {
    const bytes_t m = Unwrap(d.bytes, key);
    if (d.from == hostAddress && !m.empty() && m[0] == 9) {
      EXPECT_EQ(m, (bytes_t{9, 0, 0, 0, 1}));
      hostAck = true;
    }
  }
  EXPECT_TRUE(hostAck);
}

TEST_F(NetworkCommandsTest, FullSlotMovesToTheNextTic) {
  Command(host.session, {1});
  Command(host.session, bytes_t(1189, 2));
  EXPECT_TRUE(WasPrinted("node 1 cycled nettic 1 (reached 1198)\n"));
  EXPECT_EQ(host.session.GetNode(1).currentTic, 2);
  // 1 + 1188 + 8 still fits.
  Command(client.session, {1});
  Command(client.session, bytes_t(1187, 2));
  EXPECT_EQ(client.session.GetNode(0).currentTic, 1);
}

TEST_F(NetworkCommandsTest, EveryUnacknowledgedTicGoesAgainWithEachCycle) {
  // The client hears nothing: acknowledgements never come.
  Command(host.session, {1});
  RunFrames(wire, {&host}, 1, 0.01);
  Command(host.session, {2});
  RunFrames(wire, {&host}, 1, 0.01);
  Command(host.session, {3});
  RunFrames(wire, {&host}, 1, 0.01);
  RunFrames(wire, {&host}, 1, 0.01);  // nothing new: the old ones all the same
  EXPECT_EQ(SentTics(wire, hostAddress, clientAddress, key),
            (std::vector<std::vector<int>>{{1}, {1, 2}, {1, 2, 3}, {1, 2, 3}}));
  // Tic 2 acknowledged: the cycles after it start at tic 3.
  ToHost({9, 0, 0, 0, 2, 0, 0, 0, 0});
  wire.sent.clear();
  RunFrames(wire, {&host}, 1, 0.01);
  EXPECT_EQ(SentTics(wire, hostAddress, clientAddress, key), (std::vector<std::vector<int>>{{3}}));
  // All acknowledged: nothing goes.
  ToHost({9, 0, 0, 0, 3, 0, 0, 0, 0});
  wire.sent.clear();
  RunFrames(wire, {&host}, 2, 0.01);
  EXPECT_TRUE(SentTics(wire, hostAddress, clientAddress, key).empty());
}

TEST_F(NetworkCommandsTest, ResendLimitHoldsOldTicsBack) {
  // Tics of 1,100 bytes: one per datagram.
  for (int i = 0; i < 4; i++) {
    Command(host.session, bytes_t(1100, static_cast<uint8_t>(i)));
    RunFrames(wire, {&host}, 1, 0.01);
  }
  wire.sent.clear();
  Command(host.session, bytes_t(1100, 9));
  RunFrames(wire, {&host}, 1, 0.01);
  // From tic 1 again: one old tic beyond the first datagram (cl_maxresendqueue 1), then
  // the new tic 5; tics 3 and 4 wait.
  EXPECT_EQ(SentTics(wire, hostAddress, clientAddress, key), (std::vector<std::vector<int>>{{1}, {2}, {5}}));
  // Two datagrams beyond the first: tic 3 goes too.
  cvarMaxResendQueue.SetInt(2);
  wire.sent.clear();
  RunFrames(wire, {&host}, 1, 0.01);
  EXPECT_EQ(SentTics(wire, hostAddress, clientAddress, key), (std::vector<std::vector<int>>{{1}, {2}, {3}}));
}

// The link loses the first copy of every datagram of one kind from a machine: a
// tic-commands datagram that brings a tic for the first time (the one after a lost one
// arrives), or an acknowledgement of a tic not acknowledged before.
struct firstCopyLoss_t {
  bool commands = false;
  bool acks = false;
};

class LostCommandsTest : public NetworkCommandsTest {
 protected:
  void SetUp() override {
    NetworkCommandsTest::SetUp();
    wire.lose = [this](const MemoryWire::datagram_t& d) { return Lost(d); };
  }
  void TearDown() override {
    wire.lose = nullptr;
    NetworkCommandsTest::TearDown();
  }

  // One cycle of both machines, as the game's frame runs it: each receives and runs the
  // commands that came, the client reads a frame when one may be read, then the host
  // sends (with its frame of this cycle) and the client sends.
  void Cycle(const bytes_t& hostFrame, double dt = 0.05) {
    host.session.ReceiveAndUpdate(dt);
    host.session.ProcessNodeCommands();
    client.session.ReceiveAndUpdate(dt);
    client.session.ProcessNodeCommands();
    read.clear();
    if (client.session.HasDeltaFrame()) {
      client.session.ClearFrameReceived();
      const qenBitDeltaBuffer* f = client.session.GetRingFrame(client.session.GetFrameTic());
      read.assign(f->GetData(), f->GetData() + f->GetSize());
    }
    frame.Reset();
    frame.WriteBytes(hostFrame.data(), hostFrame.size());
    host.session.SetCurrentFrame(&frame);
    host.session.SendAndUpdateStats(dt);
    client.session.SendAndUpdateStats(dt);
    wire.Advance();
  }

  bool Lost(const MemoryWire::datagram_t& d) {
    const bytes_t m = Unwrap(d.bytes, key);
    if (m.empty() || (m[0] != 4 && m[0] != 9)) {
      return false;
    }
    qenNetBuffer b;
    b.WriteBytes(m.data(), m.size());
    b.SetPosition(1);
    if (m[0] == 9) {
      return loss[d.from].acks && acked[d.from].insert(b.ReadLong()).second;
    }
    std::vector<int> tics;
    bool brings = false;
    while (b.BytesLeft() > 0 && !b.HasError()) {
      tics.push_back(b.ReadLong());
      brings = brings || delivered[d.from].count(tics.back()) == 0;
      b.SetPosition(b.GetPosition() + b.ReadVarint());
    }
    const bool lost = loss[d.from].commands && brings && !lastLost[d.from];
    lastLost[d.from] = lost;
    if (!lost) {
      delivered[d.from].insert(tics.begin(), tics.end());
    }
    return lost;
  }

  std::map<qenNetAddress_t, firstCopyLoss_t> loss;
  std::map<qenNetAddress_t, std::set<int>> delivered, acked;
  std::map<qenNetAddress_t, bool> lastLost;
  qenBitDeltaBuffer frame;
  bytes_t read;  // the frame the client read in the last cycle
};

// A lost command costs the cycle it was lost in: its repeat goes with the sender's next
// cycle whether or not a new command goes with it, so each command runs on the receiver
// one cycle after it would have over a clean link, in order and once, both ways. A lost
// acknowledgement is asked for again by the next repeat.
TEST_F(LostCommandsTest, EachCommandRunsOneCycleLateInOrderOnce) {
  // Cycles of the sender that write a command: lone ones, pairs and a run.
  const std::vector<int> sendAt = {0, 3, 4, 9, 10, 11, 12, 20, 30};
  // Over a clean link each runs in the cycle after it was sent. With the first copies
  // lost, each runs at most one cycle after that: a command alone (0, 20, 30) exactly
  // then; one sent beside the repeat of a lost one may arrive with it on time.
  const struct {
    const char* name;
    bool fromHost;
    firstCopyLoss_t toReceiver;  // what the link loses from the sender
    firstCopyLoss_t fromReceiver;
    int late;  // the most cycles after the send a command runs in
  } rows[] = {
      {"host to client, nothing lost", true, {}, {}, 1},
      {"host to client, first copies lost", true, {true, false}, {}, 2},
      {"host to client, first acknowledgements lost too", true, {true, false}, {false, true}, 2},
      {"client to host, first copies lost", false, {true, false}, {}, 2},
      {"client to host, first acknowledgements lost too", false, {true, false}, {false, true}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Machine& sender = row.fromHost ? host : client;
    Machine& receiver = row.fromHost ? client : host;
    loss.clear();
    loss[row.fromHost ? hostAddress : clientAddress] = row.toReceiver;
    loss[row.fromHost ? clientAddress : hostAddress] = row.fromReceiver;
    receiver.game.commands.clear();
    std::vector<int> ranAt(sendAt.size(), -1);  // the cycle each command ran in
    std::vector<uint8_t> order;
    for (int cycle = 0; cycle < 40; cycle++) {
      // Written in the cycle's tics, sent at its end.
      if (std::find(sendAt.begin(), sendAt.end(), cycle) != sendAt.end()) {
        Command(sender.session, {static_cast<uint8_t>(cycle)});
      }
      Cycle({1, 2, 3});
      for (const auto& command : receiver.game.commands) {
        ASSERT_EQ(command.second.size(), 1u);
        order.push_back(command.second[0]);
        const auto at = std::find(sendAt.begin(), sendAt.end(), command.second[0]);
        ASSERT_NE(at, sendAt.end());
        ranAt[static_cast<size_t>(at - sendAt.begin())] = cycle;
      }
      receiver.game.commands.clear();
    }
    std::vector<uint8_t> sent;
    for (int at : sendAt) {
      sent.push_back(static_cast<uint8_t>(at));
    }
    EXPECT_EQ(order, sent) << "each once, in order";
    for (size_t i = 0; i < sendAt.size(); i++) {
      SCOPED_TRACE(sendAt[i]);
      const bool alone = sendAt[i] == 0 || sendAt[i] >= 20;
      EXPECT_GE(ranAt[i], sendAt[i] + (alone ? row.late : 1));
      EXPECT_LE(ranAt[i], sendAt[i] + row.late);
    }
    // Everything acknowledged at the end: nothing waits on either side.
    const S::node_t& out = sender.session.GetNode(row.fromHost ? 1 : 0);
    EXPECT_EQ(out.acknowledgedTic, out.currentTic - 1);
  }
}

// A frame behind a lost command is read as soon as the command's repeat has run: the
// client misses only the frame of the cycle the command was lost in.
TEST_F(LostCommandsTest, AFrameBehindALostCommandIsReadWithItsRepeat) {
  loss[hostAddress] = {true, false};
  // Frames numbered by their cycle; the first one goes whole after a second.
  const auto frameOf = [](int cycle) { return bytes_t{7, static_cast<uint8_t>(cycle), 0, 0, 9, 9, 9}; };
  int cycle = 0;
  for (; cycle < 30 && read.empty(); cycle++) {
    Cycle(frameOf(cycle));
  }
  ASSERT_FALSE(read.empty()) << "the client never read a frame";
  // Until the host hears of the first frame it has no baseline: a few cycles to settle.
  for (const int settled = cycle + 4; cycle < settled; cycle++) {
    Cycle(frameOf(cycle));
  }
  ASSERT_EQ(read, frameOf(cycle - 2)) << "a frame a cycle, read the cycle after it went";
  const int first = cycle;
  std::vector<int> readAt;  // the frame read in each cycle after the first read, -1 none
  std::vector<int> commandAt;
  for (; cycle < first + 30; cycle++) {
    if ((cycle - first) % 5 == 0) {
      Command(host.session, {static_cast<uint8_t>(cycle)});
      commandAt.push_back(cycle);
    }
    Cycle(frameOf(cycle));
    readAt.push_back(read.empty() ? -1 : read[1]);
  }
  // Sent with the frame of cycle c, the command is lost; the frame of c arrives in c + 1
  // and waits for it; in c + 2 the repeat runs and the frame of c + 1, which names the
  // same command, is read. Every other cycle reads the previous cycle's frame.
  for (size_t i = 0; i < readAt.size(); i++) {
    const int c = first + static_cast<int>(i);
    SCOPED_TRACE(c);
    const bool waits = std::find(commandAt.begin(), commandAt.end(), c - 1) != commandAt.end();
    EXPECT_EQ(readAt[i], waits ? -1 : c - 1);
  }
  EXPECT_EQ(client.game.commands.size(), commandAt.size());
}

TEST_F(NetworkCommandsTest, ReceivingOutOfOrderRepeatedAndHostile) {
  ToClient(qenFixture::TicCommands({{1, {11}}, {2, {12}}, {3, {13}}}));
  ToClient(qenFixture::TicCommands({{5, {15}}}));
  RunFrames(wire, {&client}, 1);
  client.session.ProcessNodeCommands();
  EXPECT_EQ(client.game.commands.size(), 3u);
  EXPECT_EQ(client.session.GetNode(0).executedTic, 3);
  ToClient(qenFixture::TicCommands({{4, {14}}}));
  ToClient(qenFixture::TicCommands({{4, {14}}, {5, {15}}}));  // a repeat
  wire.sent.clear();
  RunFrames(wire, {&client}, 1);
  client.session.ProcessNodeCommands();
  ASSERT_EQ(client.game.commands.size(), 5u);
  EXPECT_EQ(client.game.commands[3].second, bytes_t{14});
  EXPECT_EQ(client.game.commands[4].second, bytes_t{15});
  ToClient(qenFixture::TicCommands({{5, {15}}}));
  RunFrames(wire, {&client}, 1);
  client.session.ProcessNodeCommands();
  EXPECT_EQ(client.game.commands.size(), 5u);
  // The acknowledgement carries 5.
  const std::vector<std::vector<int>> none;
  bytes_t lastAck;
  for (const auto& d : wire.sent) {
    const bytes_t m = Unwrap(d.bytes, key);
    if (d.from == clientAddress && !m.empty() && m[0] == 9) {
      lastAck = m;
    }
  }
  ASSERT_EQ(lastAck.size(), 9u);
  EXPECT_EQ(bytes_t(lastAck.begin(), lastAck.begin() + 5), (bytes_t{9, 0, 0, 0, 5}));

  // Hostile records against the host: each drops the client's node with its reason.
  const struct {
    const char* name;
    bytes_t message;
    const char* reason;
  } rows[] = {
      {"no length", {4, 0, 0, 0, 1}, "Malformed packet"},
      {"record past its message", {4, 0, 0, 0, 1, 5, 1, 2}, "Malformed packet"},
      {"too far ahead", qenFixture::TicCommands({{1026, {1}}}), "Node going too fast (sent message beyound 1024 tics)"},
      {"the highest tic", qenFixture::TicCommands({{0x7FFFFFFF, {1}}}),
       "Node going too fast (sent message beyound 1024 tics)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host.game.disconnected.clear();
    host.game.commands.clear();
    ToHost(row.message);
    RunFrames(wire, {&host}, 1);
    host.session.ProcessNodeCommands();
    EXPECT_TRUE(host.game.commands.empty());
    ASSERT_FALSE(host.game.disconnected.empty());
    EXPECT_EQ(host.game.disconnected[0].second, row.reason);
    EXPECT_EQ(host.session.GetNode(1).state, S::NODE_FREE);
    // Back in: the client connects again on the same address.
    client.session.Shutdown(true);
    wire.inFlight.clear();
    ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
    RunFrames(wire, {&host, &client}, 3);
    ASSERT_EQ(client.session.GetState(), S::STATE_CONNECTED);
    key = client.session.GetSessionKey();
  }
}

TEST_F(NetworkCommandsTest, IllegalAcknowledgement) {
  for (int i = 0; i < 6; i++) {
    Command(host.session, {static_cast<uint8_t>(i)});
    RunFrames(wire, {&host}, 1, 0.01);
  }
  ASSERT_EQ(host.session.GetNode(1).currentTic, 7);
  ToHost({9, 0, 0, 0, 10, 0, 0, 0, 0});
  RunFrames(wire, {&host}, 1, 0.01);
  EXPECT_TRUE(WasPrinted("Illegal acknowledgment received (recv 10, have 7)\n"));
  EXPECT_EQ(host.session.GetNode(1).acknowledgedTic, 0);
  // The tic being filled was never sent: acknowledging it would empty its slot.
  Command(host.session, {42});
  ToHost({9, 0, 0, 0, 7, 0, 0, 0, 0});
  RunFrames(wire, {&host}, 1, 0.01);
  EXPECT_TRUE(WasPrinted("Illegal acknowledgment received (recv 7, have 7)\n"));
  EXPECT_EQ(host.session.GetNode(1).acknowledgedTic, 0);
  ToHost({9, 0, 0, 0, 3, 0, 0, 0, 0});
  RunFrames(wire, {&host}, 1, 0.01);
  EXPECT_EQ(host.session.GetNode(1).acknowledgedTic, 3);
}

TEST_F(NetworkCommandsTest, BusyGameStopsAndResumesWhereItStopped) {
  client.autoProcess = false;
  Command(host.session, {1, 2, 3});
  Command(host.session, {4});  // the same tic
  RunFrames(wire, {&host}, 1);
  Command(host.session, {5});
  RunFrames(wire, {&host, &client}, 2);
  client.game.readLimit = 1;
  client.game.busyAfterRead = true;
  client.session.ProcessNodeCommands();
  ASSERT_EQ(client.game.commands.size(), 1u);
  EXPECT_EQ(client.game.commands[0].second, bytes_t{1});
  client.session.ProcessNodeCommands();  // busy: nothing
  EXPECT_EQ(client.game.commands.size(), 1u);
  client.game.busy = false;
  client.game.readLimit = -1;
  client.game.busyAfterRead = false;
  client.session.ProcessNodeCommands();
  ASSERT_EQ(client.game.commands.size(), 3u);
  EXPECT_EQ(client.game.commands[1].second, (bytes_t{2, 3, 4}));
  EXPECT_EQ(client.game.commands[2].second, bytes_t{5});
}

TEST_F(NetworkCommandsTest, MessageWritersAndDemoCommands) {
  S& s = host.session;
  s.CommandMessage().Reset();
  s.CommandMessage().WriteZeros(1187);
  EXPECT_TRUE(s.MsgWriteLongLong(-2));
  EXPECT_FALSE(s.MsgWriteShort(1));
  EXPECT_TRUE(s.CommandMessage().HasError());
  EXPECT_FALSE(s.MsgWriteFloat(1.0f));
  s.CommandMessage().Reset();
  EXPECT_TRUE(s.MsgWriteShort(-2));
  EXPECT_TRUE(s.MsgWriteFloat(2.0f));
  EXPECT_EQ(bytes_t(s.CommandMessage().GetData(), s.CommandMessage().GetData() + 6), (bytes_t{0xFF, 0xFE, 0x40, 0, 0, 0}));

  // The demo command buffer grows to the next power of two, only while recording.
  qenNetDemo demo;
  s.SetDemoStore(&demo);
  s.CommandMessage().Reset();
  s.CommandMessage().WriteZeros(1000);
  s.AppendDemoCommand();
  EXPECT_EQ(s.DemoCommands().GetSize(), 0u);
  demo.RecordNewDemo("commands");
  ASSERT_TRUE(demo.IsRecording());
  s.AppendDemoCommand();
  s.AppendDemoCommand();
  EXPECT_EQ(s.DemoCommands().GetSize(), 2000u);
  EXPECT_EQ(s.DemoCommands().GetCapacity(), 2048u);
  s.SetDemoStore(nullptr);
}

TEST_F(NetworkCommandsTest, TooManyUnacknowledgedTicsDropThePeer) {
  for (int i = 0; i < 1030 && host.session.GetNode(1).state == S::NODE_CONNECTED; i++) {
    Command(host.session, {1});
    RunFrames(wire, {&host}, 1, 0.001);
    wire.inFlight.clear();
  }
  EXPECT_EQ(host.session.GetNode(1).state, S::NODE_FREE);
  ASSERT_FALSE(host.game.disconnected.empty());
  EXPECT_EQ(host.game.disconnected[0].second, "More than 1024 commands in stack");
}

// The game plays through qenNetwork::GameSession(): the process-wide session unless a
// test stands in another, which then takes the game's sends and the network's end.
TEST_F(NetworkCommandsTest, TheGameSessionIsTheProcessWideOneUnlessAnotherStandsIn) {
  EXPECT_EQ(&qenNetwork::GameSession(), static_cast<qenNetGameSession*>(&qenNetwork::Session()));
  struct restore_t {
    ~restore_t() { qenNetwork::SetGameSession(nullptr); }
  } restore;
  EXPECT_EQ(qenNetwork::SetGameSession(&client.session), nullptr);
  qenNetGameSession& game = qenNetwork::GameSession();
  ASSERT_EQ(&game, static_cast<qenNetGameSession*>(&client.session));
  EXPECT_TRUE(game.IsNodeConnected(static_cast<int>(game.GetServerNode())));
  client.session.CommandMessage().Reset();
  client.session.CommandMessage().WriteBytes(bytes_t{60, 7}.data(), 2);
  game.SendCommand();
  const uint32_t reads = game.GetReadCount();
  RunFrames(wire, {&client, &host}, 2);
  EXPECT_EQ(game.GetReadCount(), reads + 2) << "a read of the wire a frame";
  ASSERT_EQ(host.game.commands.size(), 1u);
  EXPECT_EQ(host.game.commands[0], (std::pair<int, bytes_t>{1, {60, 7}}));
  // The network's end ends the stood-in session, and the host hears the client leave.
  qenNetwork::Shutdown(false);
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);
  EXPECT_EQ(client.game.shutdowns, 1);
  RunFrames(wire, {&host}, 1);
  EXPECT_FALSE(host.session.IsNodeConnected(1));
  EXPECT_EQ(qenNetwork::SetGameSession(nullptr), static_cast<qenNetGameSession*>(&client.session));
  EXPECT_EQ(&qenNetwork::GameSession(), static_cast<qenNetGameSession*>(&qenNetwork::Session()));
}

}  // namespace
