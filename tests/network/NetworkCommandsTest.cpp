#include <gtest/gtest.h>

#include <string>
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

TEST_F(NetworkCommandsTest, ResendsNewestAndEverythingAfterTheTimer) {
  // The client hears nothing: acknowledgements never come.
  Command(host.session, {1});
  RunFrames(wire, {&host}, 1, 0.01);
  Command(host.session, {2});
  RunFrames(wire, {&host}, 1, 0.01);
  Command(host.session, {3});
  RunFrames(wire, {&host}, 1, 0.01);
  EXPECT_EQ(SentTics(wire, hostAddress, clientAddress, key),
            (std::vector<std::vector<int>>{{1}, {1, 2}, {2, 3}}));
  wire.sent.clear();
  RunFrames(wire, {&host}, 1, 0.4);  // the resend timer passes 0.35 s
  EXPECT_EQ(SentTics(wire, hostAddress, clientAddress, key), (std::vector<std::vector<int>>{{1, 2, 3}}));
}

TEST_F(NetworkCommandsTest, ResendLimitHoldsOldTicsBack) {
  // Tics of 1,100 bytes: one per datagram.
  for (int i = 0; i < 4; i++) {
    Command(host.session, bytes_t(1100, static_cast<uint8_t>(i)));
    RunFrames(wire, {&host}, 1, 0.01);
  }
  wire.sent.clear();
  Command(host.session, bytes_t(1100, 9));
  RunFrames(wire, {&host}, 1, 0.4);
  // From tic 1 again: one old tic beyond the first datagram (cl_maxresendqueue 1), then
  // the new tic 5.
  EXPECT_EQ(SentTics(wire, hostAddress, clientAddress, key), (std::vector<std::vector<int>>{{1}, {2}, {5}}));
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
