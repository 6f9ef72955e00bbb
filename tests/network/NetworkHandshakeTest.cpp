#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <string>

#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/network/udp/bsd/UDPBSDSockets.h"
#include "tests/fixtures/NetMessageWriter.h"
#include "tests/network/NetSessionSupport.h"
#include "tests/network/NetTestSupport.h"

namespace {

using namespace qenNetTest;
using S = qenNetworkSession;
using qenFixture::connectRequest_t;

bool DeveloperOn() { return true; }

class NetworkHandshakeTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    m_previousDeveloper = qenPlatform::SetDeveloperQuery(DeveloperOn);
    ASSERT_TRUE(host.session.SpawnServer());
  }
  void TearDown() override {
    qenPlatform::SetDeveloperQuery(m_previousDeveloper);
    NetTest::TearDown();
  }
  // A peer of our own on machine 5 that sends what it likes.
  void SendRaw(const bytes_t& datagram, uint16_t fromPort = 7000) {
    wire.Send(MachineAddress(5, fromPort), MachineAddress(1, 5029), datagram.data(), static_cast<int>(datagram.size()));
  }
  // The messages the host sent back to the raw peer, unwrapped with the key.
  std::vector<bytes_t> Replies(uint32_t key, uint16_t toPort = 7000) {
    std::vector<bytes_t> out;
    MemoryWire::datagram_t d;
    while (wire.Take(MachineAddress(5, toPort), d)) {
      out.push_back(Unwrap(d.bytes, key));
    }
    return out;
  }
  // The client on machine 2 joins the host and plays.
  void Join(Machine& client) {
    ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
    RunFrames(wire, {&host, &client}, 3);
    ASSERT_EQ(client.session.GetState(), S::STATE_CONNECTED);
  }
  static bytes_t Refusal(const char* reason, const std::string& text) {
    bytes_t b{2};
    qenFixture::AppendNetString(b, reason);
    qenFixture::AppendNetString(b, text);
    return b;
  }

  MemoryWire wire;
  Machine host{wire, 1};
  qenPlatform::developerQueryFn_t m_previousDeveloper = nullptr;
};

TEST_F(NetworkHandshakeTest, ConnectRequestByteForByte) {
  Machine client(wire, 2);
  client.game.localUsers = 3;
  ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
  qenNetBuffer request;
  client.session.BuildConnectRequest(request);
  connectRequest_t expected;
  expected.key = client.session.GetSessionKey();
  expected.hash = "0123abcd";
  expected.players = 3;
  EXPECT_EQ(bytes_t(request.GetData(), request.GetData() + request.GetSize()), qenFixture::ConnectRequest(expected));
  // On the wire: framed with the peer-check constant.
  RunFrames(wire, {&client}, 1);
  ASSERT_FALSE(wire.inFlight.empty());
  EXPECT_EQ(Unwrap(wire.inFlight[0].bytes, S::PEER_CHECK), qenFixture::ConnectRequest(expected));
}

TEST_F(NetworkHandshakeTest, RefusalsAndAcceptance) {
  struct row_t {
    const char* name;
    connectRequest_t request;
    bytes_t extra;
    int freeSlots;
    bytes_t reply;
    const char* refusal = nullptr;  // the game's reason to take no one in
  };
  connectRequest_t old;
  old.gameVersion[2] = 9;
  connectRequest_t crowd;
  crowd.players = 255;
  connectRequest_t two;
  two.players = 2;
  connectRequest_t earlierFrames;
  earlierFrames.frameForm = -1;
  connectRequest_t otherFrames;
  otherFrames.frameForm = qenNetwork::WORLD_FRAME_FORM + 1;
  connectRequest_t earlierInput;
  earlierInput.inputForm = -1;
  connectRequest_t otherInput;
  otherInput.inputForm = qenNetwork::CLIENT_INPUT_FORM + 1;
  // The build before this one: its messages bring no facing of each tic nor records of
  // older presses.
  connectRequest_t lastInput;
  lastInput.inputForm = qenNetwork::CLIENT_INPUT_FORM - 1;
  const row_t rows[] = {
      {"frames of the earlier form", earlierFrames, {}, 8,
       Refusal("Build mismatch", "Client is out of date: it cannot read this server's world frames")},
      {"frames of another form", otherFrames, {}, 8,
       Refusal("Build mismatch", "Server world frames of form " + std::to_string(qenNetwork::WORLD_FRAME_FORM) +
                                     "\nClient world frames of form " + std::to_string(otherFrames.frameForm))},
      {"input of the earlier form", earlierInput, {}, 8,
       Refusal("Build mismatch", "Client is out of date: this server reads its input differently")},
      {"input of another form", otherInput, {}, 8,
       Refusal("Build mismatch", "Server input of form " + std::to_string(qenNetwork::CLIENT_INPUT_FORM) +
                                     "\nClient input of form " + std::to_string(otherInput.inputForm))},
      {"input of the last form", lastInput, {}, 8,
       Refusal("Build mismatch", "Server input of form 3\nClient input of form 2")},
      {"build mismatch", old, {}, 8,
       Refusal("Build mismatch", "Server Qen Engine (Tollan) 3.8 Skarn EX 1.9.10\nClient Qen Engine (Tollan) 3.8 Skarn EX 1.9.9")},
      {"extra byte", connectRequest_t(), {0}, 8,
       Refusal("Bad header", "Client is incompatible, out of date or malformed")},
      {"255 players", crowd, {}, 8, Refusal("Bad header", "Client is incompatible, out of date or malformed")},
      {"too few player records", two, {}, 1, Refusal("Server full", "Not enough slots for all players")},
      {"the game takes no one in", two, {}, 8, Refusal("Game in progress", "No joining now"), "No joining now"},
      {"accepted", two, {}, 8, {1, 1, 2, 0, 1}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    host.game.freeSlots = row.freeSlots;
    host.game.refusal = row.refusal;
    bytes_t message = qenFixture::ConnectRequest(row.request);
    message.insert(message.end(), row.extra.begin(), row.extra.end());
    SendRaw(Wrap(message, S::PEER_CHECK));
    RunFrames(wire, {&host}, 1);
    const std::vector<bytes_t> replies = Replies(row.request.key);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], row.reply);
  }
  // The accepted node asks again with the peer-check constant: the acceptance comes again.
  SendRaw(Wrap(qenFixture::ConnectRequest(two), S::PEER_CHECK));
  RunFrames(wire, {&host}, 1);
  EXPECT_EQ(Replies(two.key), (std::vector<bytes_t>{{1, 1, 2, 0, 1}}));

  // No answer at all while the game cannot take clients (an intermission, say).
  host.game.canAccept = false;
  SendRaw(Wrap(qenFixture::ConnectRequest(connectRequest_t()), S::PEER_CHECK), 7001);
  RunFrames(wire, {&host}, 1);
  EXPECT_TRUE(Replies(connectRequest_t().key, 7001).empty());
  host.game.canAccept = true;

  // Every other node taken (clients may bring no player).
  connectRequest_t nobody;
  nobody.players = 0;
  for (uint16_t port = 7002; port < 7008; port++) {
    SendRaw(Wrap(qenFixture::ConnectRequest(nobody), S::PEER_CHECK), port);
  }
  RunFrames(wire, {&host}, 1);
  SendRaw(Wrap(qenFixture::ConnectRequest(nobody), S::PEER_CHECK), 7008);
  RunFrames(wire, {&host}, 1);
  EXPECT_EQ(Replies(nobody.key, 7008), (std::vector<bytes_t>{Refusal("Server full", "No node slots free")}));
  EXPECT_TRUE(WasPrinted("Got new connect but no nodes free\n"));
}

// A build whose input messages mean otherwise names no input form: its request ends with
// the frame form. This host refuses such a client, which shows why; a host of that build
// reads nothing past the frame form and refuses this build's request, which has the input
// form there, as a bad header.
TEST_F(NetworkHandshakeTest, BuildsOfTwoInputFormsRefuseEachOthersJoin) {
  Machine client(wire, 2);
  ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
  connectRequest_t earlier;
  earlier.key = client.session.GetSessionKey();
  earlier.hash = "0123abcd";
  earlier.inputForm = -1;
  qenNetBuffer request;
  client.session.BuildConnectRequest(request);
  bytes_t mine(request.GetData(), request.GetData() + request.GetSize());
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.back(), qenNetwork::CLIENT_INPUT_FORM);
  mine.pop_back();
  EXPECT_EQ(mine, qenFixture::ConnectRequest(earlier)) << "the earlier build's request and the input form";

  // The client's request as the earlier build sends it.
  RunFrames(wire, {&client}, 1);
  ASSERT_EQ(wire.inFlight.size(), 1u);
  wire.inFlight[0].bytes = Wrap(qenFixture::ConnectRequest(earlier), S::PEER_CHECK);
  RunFrames(wire, {&host, &client}, 3);
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);
  EXPECT_FALSE(host.session.IsNodeConnected(1));
  ASSERT_FALSE(client.game.notices.empty());
  EXPECT_EQ(client.game.notices[0],
            (std::pair<std::string, std::string>{"Failed to connect: Build mismatch",
                                                 "Client is out of date: this server reads its input differently"}));
}

TEST_F(NetworkHandshakeTest, ClientTakesRefusalsAndRepeats) {
  Machine client(wire, 2);
  client.session.SetArchiveKeySource(TestArchiveKey);
  host.game.freeSlots = 0;
  ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
  RunFrames(wire, {&host, &client}, 3);
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);
  ASSERT_FALSE(client.game.notices.empty());
  EXPECT_EQ(client.game.notices[0], (std::pair<std::string, std::string>{"Failed to connect: Server full",
                                                                          "Not enough slots for all players"}));
  EXPECT_TRUE(WasPrinted("Failed to connect: Server full : Not enough slots for all players\n"));

  // A request that crossed the acceptance is answered again, and the client drops it.
  host.game.freeSlots = 8;
  ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
  wire.maxDelay = 0;
  RunFrames(wire, {&client}, 1);
  RunFrames(wire, {&client}, 21);  // a second request goes out
  RunFrames(wire, {&host, &client}, 3);
  EXPECT_EQ(client.session.GetState(), S::STATE_CONNECTED);
  EXPECT_TRUE(WasPrinted("Discarded extra connect\n"));
}

TEST_F(NetworkHandshakeTest, MalformedAcceptanceIsIgnored) {
  const struct {
    const char* name;
    bytes_t reply;
  } rows[] = {
      {"node 0, the server's", {1, 0, 1, 0}},  {"node 8", {1, 8, 1, 0}},    {"nine players", {1, 1, 9, 0, 1, 2, 3, 4, 5, 6, 7, 0}},
      {"player id 8", {1, 1, 1, 8}},           {"cut short", {1, 1, 2, 0}}, {"only the id", {1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Printed().clear();
    Machine client(wire, 2);
    ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 6000));
    const qenNetAddress_t clientAddress = MachineAddress(2, 40000);
    wire.Send(MachineAddress(1, 6000), clientAddress, Wrap(row.reply, client.session.GetSessionKey()).data(),
              static_cast<int>(Wrap(row.reply, client.session.GetSessionKey()).size()));
    RunFrames(wire, {&client}, 1);
    EXPECT_TRUE(WasPrinted("qenNetwork::ReadConnectReply: malformed connect reply\n"));
    EXPECT_EQ(client.session.GetState(), S::STATE_CONNECTING);
    EXPECT_EQ(client.session.GetSelfNode(), 0u);
    wire.inFlight.clear();
  }
}

TEST_F(NetworkHandshakeTest, PingsEveryTwoSeconds) {
  host.game.localUsers = 1;
  Machine a(wire, 2);
  Machine b(wire, 3);
  b.game.localUsers = 2;
  ASSERT_TRUE(a.session.ConnectToAddress("10.0.0.1", 5029));
  ASSERT_TRUE(b.session.ConnectToAddress("10.0.0.1", 5029));
  wire.fixedDelay = 1;  // one frame each way
  RunFrames(wire, {&host, &a, &b}, 10);
  ASSERT_EQ(a.session.GetState(), S::STATE_CONNECTED);
  ASSERT_EQ(b.session.GetState(), S::STATE_CONNECTED);
  // Over one ping interval: every node answered, each with the same round trip in all
  // four samples after the first echo.
  RunFrames(wire, {&host, &a, &b}, 40, 0.05);
  const S::node_t& nodeA = host.session.GetNode(1);
  ASSERT_FALSE(nodeA.firstSample);
  EXPECT_EQ(nodeA.samples[0], nodeA.samples[3]);
  EXPECT_GT(nodeA.ping, 0);
  EXPECT_LT(nodeA.ping, 500);
  EXPECT_EQ(host.session.GetPingTable()[0], static_cast<int16_t>(nodeA.ping));
  EXPECT_EQ(host.session.GetPingTable()[2], static_cast<int16_t>(host.session.GetNode(2).ping));
  // The clients got the table of the other clients' players, with their ping.
  RunFrames(wire, {&host, &a, &b}, 42, 0.05);
  EXPECT_NE(a.session.GetPingTable()[1], 0);
  EXPECT_NE(a.session.GetPingTable()[2], 0);

  // A stale echo leaves the ping but counts as progress.
  const uint16_t before = nodeA.ping;
  const uint8_t stale = static_cast<uint8_t>((nodeA.pingSequence + 2) & 3);
  wire.inFlight.clear();
  for (int i = 0; i < 50; i++) {
    RunFrames(wire, {&host}, 1, 0.3);  // silence grows
    wire.inFlight.clear();
  }
  ASSERT_GT(nodeA.silenceTimer, 10.0);
  wire.fixedDelay = 0;
  wire.Send(MachineAddress(2, 40000), MachineAddress(1, 5029), Wrap({3, stale}, a.session.GetSessionKey()).data(), 6);
  RunFrames(wire, {&host}, 1, 0.0);
  EXPECT_EQ(nodeA.silenceTimer, 0.0);
  EXPECT_EQ(nodeA.ping, before);
}

// Hostile datagrams against a host with one client, and against that client.
TEST_F(NetworkHandshakeTest, HostileDatagrams) {
  Machine client(wire, 2);
  ASSERT_NO_FATAL_FAILURE(Join(client));
  const uint32_t key = client.session.GetSessionKey();
  const qenNetAddress_t clientAddress = MachineAddress(2, 40000);
  const qenNetAddress_t stranger = MachineAddress(5, 7000);

  bytes_t bomb = {10};
  {
    bytes_t zeros(1 << 20, 0);
    uLongf length = compressBound(zeros.size());
    bytes_t packed(length);
    compress(packed.data(), &length, zeros.data(), zeros.size());
    bomb.insert(bomb.end(), packed.begin(), packed.begin() + static_cast<long>(length));
  }
  bytes_t cut = qenFixture::ConnectRequest(connectRequest_t());
  cut.resize(12);

  struct row_t {
    const char* name;
    qenNetAddress_t from;
    bytes_t datagram;
    const char* line;        // printed text expected, "" for none
    bool clientDropped;      // the host drops the client's node
  };
  const row_t rows[] = {
      {"empty", stranger, {}, "qenNetwork::CheckForMessages: dropped datagram from 10.0.0.5:7000 (empty or too long)\n", false},
      {"four bytes", stranger, {0, 0, 0, 0}, "qenNetwork::CheckForMessages: dropped datagram from 10.0.0.5:7000 (too short)\n", false},
      {"1,201 bytes", stranger, bytes_t(1201, 1), "", false},
      {"wrong key", clientAddress, Wrap({3, 0}, key ^ 0xFF000000u), "qenNetwork::CheckForMessages: dropped datagram from 10.0.0.2:40000 (bad checksum or key)\n", false},
      {"compressed from a stranger", stranger, Wrap(bomb, S::PEER_CHECK),
       "qenNetwork::CheckForMessages: dropped datagram from 10.0.0.5:7000 (compressed message from an unknown sender)\n", false},
      {"zlib bomb from the client", clientAddress, Wrap(bomb, key), "qenNetwork::CheckForMessages: Packet decompression failure\n", false},
      {"connect request cut short", stranger, Wrap(cut, S::PEER_CHECK), "", false},
      {"ping echo without its byte", clientAddress, Wrap({3}, key), "", true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    Printed().clear();
    wire.Send(row.from, MachineAddress(1, 5029), row.datagram.data(), static_cast<int>(row.datagram.size()));
    RunFrames(wire, {&host}, 1, 1.5);  // past the once-a-second limit of drop lines
    EXPECT_EQ(host.session.GetState(), S::STATE_HOSTING);
    if (row.line[0] != '\0') {
      EXPECT_TRUE(WasPrinted(row.line));
    }
    EXPECT_EQ(host.session.GetNode(1).state, row.clientDropped ? S::NODE_FREE : S::NODE_CONNECTED);
  }
  EXPECT_EQ(host.game.disconnected.back().second, "Illegal packet read from client with h/l 3, 1");

  // The client: garbage from anywhere is dropped; a malformed host message ends the session.
  const row_t clientRows[] = {
      {"wrong key", MachineAddress(1, 5029), Wrap({3, 0}, key ^ 0x80000000u), "", false},
      {"bomb", MachineAddress(1, 5029), Wrap(bomb, key), "qenNetwork::CheckForMessages: Packet decompression failure\n", false},
      {"ping cut inside a pair", MachineAddress(1, 5029), Wrap({3, 0, 1, 0}, key), "Disconnected from Server: Illegal packet read from host with h/l 3, 4\n", true},
  };
  for (const row_t& row : clientRows) {
    SCOPED_TRACE(row.name);
    Printed().clear();
    wire.Send(row.from, clientAddress, row.datagram.data(), static_cast<int>(row.datagram.size()));
    RunFrames(wire, {&client}, 1);
    if (row.line[0] != '\0') {
      EXPECT_TRUE(WasPrinted(row.line));
    }
    EXPECT_EQ(client.session.GetState(), row.clientDropped ? S::STATE_OFFLINE : S::STATE_CONNECTED);
  }
}

// What a host that dropped a client sends back to it: the leave with its reason.
bytes_t ToldGone(const char* reason) {
  bytes_t b{S::MSG_LEAVE};
  qenFixture::AppendNetString(b, reason);
  return b;
}

// The messages the host sent from `from` on (an index into the wire's record) to `to`,
// unwrapped with the key; and how many it sent to anyone else.
std::vector<bytes_t> SentByHost(const MemoryWire& wire, size_t from, qenNetAddress_t to, uint32_t key,
                                size_t* toOthers = nullptr) {
  std::vector<bytes_t> out;
  size_t others = 0;
  for (size_t i = from; i < wire.sent.size(); i++) {
    const MemoryWire::datagram_t& d = wire.sent[i];
    if (d.from != MachineAddress(1, 5029)) {
      continue;
    }
    if (d.to == to) {
      out.push_back(Unwrap(d.bytes, key));
    } else {
      others++;
    }
  }
  if (toOthers != nullptr) {
    *toOthers = others;
  }
  return out;
}

// A client the host dropped for its silence goes on sending (its process stood still
// past the timeout): its datagrams, in its own key from its own address, are answered with
// the leave naming the reason, one answer at most a quarter second however many come, and
// none once it has left by itself. A stranger using its key, its address with another
// key, and the fixed key of connect requests get nothing.
TEST_F(NetworkHandshakeTest, AClientTheHostDroppedIsToldItIsGoneAndNoOneElse) {
  Machine client(wire, 2);
  ASSERT_NO_FATAL_FAILURE(Join(client));
  const uint32_t key = client.session.GetSessionKey();
  const qenNetAddress_t clientAddress = MachineAddress(2, 40000);
  RunFrames(wire, {&host}, 410, 0.05);
  ASSERT_EQ(host.session.GetNode(1).state, S::NODE_FREE);
  wire.inFlight.clear();

  struct row_t {
    const char* name;
    qenNetAddress_t from;
    uint32_t key;
    bytes_t message;
    int datagrams;  // sent together, before one frame of the host
    double dt;      // that frame's time
    size_t answers;
  };
  // Four bytes or more: a shorter message could pass under another key that shares its
  // first bytes with the client's.
  const bytes_t tics = {S::MSG_TICS, 0, 0, 0, 1, 0};
  const row_t rows[] = {
      {"a stranger in the client's key", MachineAddress(5, 7000), key, tics, 1, 0.05, 0},
      {"the client's address in another key", clientAddress, key ^ 0xFF000000u, tics, 1, 0.05, 0},
      {"the client's address in the key of connect requests", clientAddress, S::PEER_CHECK, tics, 1, 0.05, 0},
      {"the client, three datagrams in one read", clientAddress, key, tics, 3, 0.05, 1},
      {"the client again a twentieth of a second later", clientAddress, key, {S::MSG_PING, 0, 0, 0}, 1, 0.05, 0},
      {"the client again after a quarter second", clientAddress, key, tics, 1, 0.3, 1},
      {"the client's leave", clientAddress, key, {S::MSG_LEAVE}, 1, 0.3, 0},
      {"the client after its leave", clientAddress, key, tics, 1, 0.3, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t mark = wire.sent.size();
    const bytes_t datagram = Wrap(row.message, row.key);
    for (int i = 0; i < row.datagrams; i++) {
      wire.Send(row.from, MachineAddress(1, 5029), datagram.data(), static_cast<int>(datagram.size()));
    }
    RunFrames(wire, {&host}, 1, row.dt);
    size_t toOthers = 0;
    const std::vector<bytes_t> answers = SentByHost(wire, mark, clientAddress, key, &toOthers);
    EXPECT_EQ(answers.size(), row.answers);
    for (const bytes_t& answer : answers) {
      EXPECT_EQ(answer, ToldGone("Ping timeout"));
    }
    EXPECT_EQ(toOthers, 0u);
  }
  EXPECT_EQ(host.session.GetState(), S::STATE_HOSTING);
  EXPECT_EQ(host.game.disconnected.size(), 1u);
  EXPECT_EQ(host.game.joins.size(), 1u);
}

// The client itself, standing still while the host dropped it: the first datagram it sends
// on going on is answered, and its session ends on the next read, with the host's reason
// logged and shown; its leaves are not answered again.
TEST_F(NetworkHandshakeTest, AClientItsHostDroppedLeavesAtOnceNamingTheReason) {
  Machine client(wire, 2);
  ASSERT_NO_FATAL_FAILURE(Join(client));
  const uint32_t key = client.session.GetSessionKey();
  RunFrames(wire, {&host}, 410, 0.05);
  ASSERT_EQ(host.session.GetNode(1).state, S::NODE_FREE);
  const size_t mark = wire.sent.size();
  Printed().clear();
  // Its read takes what the host sent before the drop, then it sends; the host answers on
  // its next read, and the client takes the answer on its own next one.
  RunFrames(wire, {&client, &host}, 3);
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);
  EXPECT_TRUE(WasPrinted("Disconnected from Server: Ping timeout\n"));
  EXPECT_FALSE(WasPrinted("Server timed out\n"));
  EXPECT_FALSE(WasPrinted("Server shutdown\n"));
  EXPECT_EQ(client.game.shutdowns, 1);
  ASSERT_FALSE(client.game.notices.empty());
  EXPECT_EQ(client.game.notices.back(),
            (std::pair<std::string, std::string>{"Disconnected from Server", "Ping timeout"}));
  RunFrames(wire, {&host}, 20);
  EXPECT_EQ(SentByHost(wire, mark, MachineAddress(2, 40000), key),
            std::vector<bytes_t>{ToldGone("Ping timeout")});
}

// The same protection over real sockets on the loopback address.
TEST_F(NetworkHandshakeTest, HostileDatagramsOverLoopback) {
  qenNetworkSession real;
  FakeGame game;
  char* none = nullptr;
  real.SetCommandLine(0, &none);
  real.SetArchiveKeySource(TestArchiveKey);
  real.Init(&game);
  ASSERT_TRUE(real.SpawnServer());
  qenNetworkSocket* raw = NetworkUDP->OpenClientSocket(0);
  ASSERT_NE(raw, nullptr);
  const qenNetAddress_t to = qenNetAddress::FromIPv4(127, 0, 0, 1, real.GetHostPort());
  const bytes_t datagrams[] = {{}, {1, 2, 3}, bytes_t(1300, 7), Wrap({1, 2}, S::PEER_CHECK), Wrap({10, 1, 2, 3}, S::PEER_CHECK)};
  for (const bytes_t& d : datagrams) {
    raw->SendTo(d.data(), static_cast<int>(d.size()), to);
  }
  // A real request gets a real acceptance.
  raw->SendTo(Wrap(qenFixture::ConnectRequest(connectRequest_t()), S::PEER_CHECK).data(),
              static_cast<int>(Wrap(qenFixture::ConnectRequest(connectRequest_t()), S::PEER_CHECK).size()), to);
  qenNetworkPacket* packet = NetworkUDP->CreatePacket();
  bytes_t reply;
  for (int i = 0; i < 200 && reply.empty(); i++) {
    real.ReceiveAndUpdate(0.01);
    if (raw->ReceivePacket(packet) > 0) {
      reply = Unwrap(bytes_t(packet->GetData(), packet->GetData() + packet->GetLength()), connectRequest_t().key);
    }
    usleep(2000);
  }
  EXPECT_EQ(reply, (bytes_t{1, 1, 1, 0}));
  EXPECT_EQ(real.GetState(), S::STATE_HOSTING);
  NetworkUDP->Shutdown(packet, raw);
  real.Shutdown(true);
}

}  // namespace
