/*
 * Runs network sessions against each other and checks connecting, leaving, timeouts, port choice,
 * startup options and console commands. Most tests put machines on an in-memory wire and step
 * chosen ones with RunFrames, so a peer falls silent simply by not being stepped and long waits
 * pass in simulated time. The console commands and the net-locked cvars belong to the process-wide
 * session, which the fixture resets around each test. One test uses a real loopback socket and a
 * child process instead, because it looks at what is sent while a process exits.
 */
#include "engine/network/NetworkSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/NetFraming.h"
#include "engine/network/Network.h"
#include "tests/network/NetSessionSupport.h"
#include "tests/network/NetTestSupport.h"

namespace {

using namespace qenNetTest;
using S = qenNetworkSession;

qenCvar cvarNetLockProbe("nettest_locked", "7", "Locked in network games", CVF_INT | CVF_NETLOCK);

class NetworkSessionTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    qenNetwork::Session().ResetForTest();
  }
  void TearDown() override {
    qenNetwork::Session().ResetForTest();
    NetTest::TearDown();
  }
  // Host on machine 1, clients on the others.
  void Connect(Machine& client, Machine& host) {
    // A host that is already running is left alone, so the helper can add a client to it without
    // ending its session.
    ASSERT_TRUE(host.session.GetState() == S::STATE_HOSTING || host.session.SpawnServer());
    ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", host.session.GetHostPort()));
    RunFrames(wire, {&host, &client}, 3);
    ASSERT_EQ(client.session.GetState(), S::STATE_CONNECTED);
  }
  // Belongs to the fixture, while the machines are locals of the tests, so the wire outlives them.
  // Datagrams still in flight stay on it until something takes or clears them.
  MemoryWire wire;
};

TEST_F(NetworkSessionTest, HostAndClientConnect) {
  Machine host(wire, 1);
  Machine client(wire, 2);
  // Two local users give the node two players on the host, ids 0 and 1, and later two disconnect
  // reports when the client leaves.
  client.game.localUsers = 2;
  ASSERT_TRUE(host.session.SpawnServer());
  EXPECT_TRUE(WasPrinted("Server spawned on port 5029\n"));
  EXPECT_EQ(host.session.GetState(), S::STATE_HOSTING);
  EXPECT_EQ(host.session.GetNode(0).state, S::NODE_SELF);

  ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
  EXPECT_EQ(client.session.GetState(), S::STATE_CONNECTING);
  RunFrames(wire, {&host, &client}, 3);
  EXPECT_EQ(client.session.GetState(), S::STATE_CONNECTED);
  EXPECT_TRUE(WasPrinted("Connecting...\n"));
  EXPECT_TRUE(WasPrinted("Got new connect, node 1\n"));
  EXPECT_TRUE(WasPrinted("Connected!\n"));
  EXPECT_TRUE(WasPrinted("I am node 1\n"));
  // Both sides agree on the node, its players and the key.
  const S::node_t& onHost = host.session.GetNode(1);
  EXPECT_EQ(onHost.state, S::NODE_CONNECTED);
  EXPECT_EQ(onHost.key, client.session.GetSessionKey());
  ASSERT_EQ(onHost.players.Length(), 2u);
  EXPECT_EQ(onHost.players[0], 0);
  EXPECT_EQ(onHost.players[1], 1);
  ASSERT_EQ(host.game.joins.size(), 1u);
  EXPECT_EQ(host.game.joins[0], (std::pair<int, std::vector<int>>{1, {0, 1}}));
  EXPECT_EQ(client.session.GetSelfNode(), 1u);
  EXPECT_EQ(client.session.GetNode(1).state, S::NODE_SELF);
  EXPECT_EQ(client.session.GetNode(0).state, S::NODE_CONNECTED);
  ASSERT_EQ(client.session.GetNodePlayers(1).Length(), 2u);
  EXPECT_TRUE(host.session.IsNodeConnected(1));
  EXPECT_FALSE(host.session.IsNodeConnected(2));
  EXPECT_FALSE(host.session.IsNodeConnected(99));

  // The client leaves: its node is dropped with its players.
  client.session.Shutdown(false);
  EXPECT_EQ(client.game.shutdowns, 1);
  // The client is no longer stepped: what the host learns here was already put on the wire by the
  // client's Shutdown.
  RunFrames(wire, {&host}, 1);
  EXPECT_EQ(onHost.state, S::NODE_FREE);
  ASSERT_EQ(host.game.disconnected.size(), 2u);
  EXPECT_EQ(host.game.disconnected[0], (std::pair<unsigned, std::string>{0, "Left the game"}));
}

// A swap of two players exchanges them in the lists of the connected nodes: a listed id
// becomes the other one, two listed ids change places.
TEST_F(NetworkSessionTest, ASwapOfPlayersExchangesThemInTheNodesLists) {
  Machine host(wire, 1);
  Machine client(wire, 2);
  client.game.localUsers = 2;
  Connect(client, host);
  const qenArray<int>& players = host.session.GetNodePlayers(1);
  ASSERT_EQ(players.Length(), 2u);
  const int first = players[0], second = players[1];
  // With the list {0, 1}, swapping 0 with the unlisted 7 gives {7, 1}. Swapping 1 with 7 then
  // finds both listed and gives {1, 7}.
  host.session.SwapNodePlayers(first, 7);
  EXPECT_EQ(players[0], 7);
  EXPECT_EQ(players[1], second);
  host.session.SwapNodePlayers(second, 7);
  EXPECT_EQ(players[0], second);
  EXPECT_EQ(players[1], 7);
}

TEST_F(NetworkSessionTest, HostShutdownReachesClientsAndResetsEverything) {
  Machine host(wire, 1);
  Machine client(wire, 2);
  Connect(client, host);
  const uint32_t firstKey = client.session.GetSessionKey();
  qenNetwork::Session().SetState(S::STATE_OFFLINE);
  // Differs from the default of 7, so reading 7 after the default session's shutdown shows that
  // the value was really put back.
  cvarNetLockProbe.Set("3");
  host.session.Shutdown(false);
  EXPECT_TRUE(WasPrinted("qenNetwork::Shutdown(): Network shutdown\n"));
  EXPECT_EQ(host.session.GetState(), S::STATE_OFFLINE);
  for (int n = 0; n < S::MAX_NODES; n++) {
    EXPECT_EQ(host.session.GetNode(n).state, S::NODE_FREE);
  }
  EXPECT_EQ(host.session.GetSelfNode(), 0u);
  // Only the client runs, so its shutdown must come from what the host sent before closing.
  RunFrames(wire, {&client}, 1);
  EXPECT_TRUE(WasPrinted("Server shutdown\n"));
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);

  // The default session puts the net-locked cvars back at its reset.
  qenNetwork::Shutdown();
  EXPECT_STREQ(cvarNetLockProbe.GetString(), "7");

  // Keys: never 0, the previous key or the peer-check constant.
  uint32_t previous = firstKey;
  for (int i = 0; i < 5; i++) {
    const uint32_t key = client.session.NewSessionKey();
    EXPECT_NE(key, 0u);
    EXPECT_NE(key, previous);
    EXPECT_NE(key, S::PEER_CHECK);
    previous = key;
  }
}

// A process that returns from main (a test program, a tool) destroys the process-wide
// session after this thread's zlib states: a client still connected then still sends its
// eight leaves, uncompressed, and the process ends cleanly. The host is a plain socket on
// loopback that answers the connect request itself and sees what arrives after the exit.
TEST_F(NetworkSessionTest, ASessionStillRunningAtTheEndOfAProcessLeavesWithoutZlib) {
  const int host = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(host, 0);
  sockaddr_in address{};
  // The port stays zero from the initialiser, so bind picks a free one and getsockname reads it
  // back.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ASSERT_EQ(bind(host, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(getsockname(host, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const uint16_t port = ntohs(address.sin_port);
  // The fast style forks without running the test again, so the child inherits this very socket.
  // The threadsafe style would re-execute the test and bind another socket, and the parent would
  // count no leaves on its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        FakeGame game;
        qenNetworkSession& session = qenNetwork::Session();
        session.SetArchiveKeySource(TestArchiveKey);
        session.Init(&game);
        session.ConnectToAddress("127.0.0.1", port);
        uint8_t bytes[1200];
        for (int i = 0; i < 200 && session.GetState() != S::STATE_CONNECTED; i++) {
          session.ReceiveAndUpdate(0.01);
          sockaddr_in from{};
          socklen_t length = sizeof(from);
          if (recvfrom(host, bytes, sizeof(bytes), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length) > 0) {
            // The child plays both sides, so it can read the key straight from the session to wrap
            // the host's answer.
            const bytes_t accepted = Wrap({1, 1, 0}, session.GetSessionKey());
            sendto(host, accepted.data(), accepted.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
          }
          usleep(5000);
        }
        // As on a game thread: this thread has deflated messages.
        qenNetBuffer message;
        message.WriteBytes(bytes, 64);
        qenNetFraming::CompressMessage(message);
        while (recv(host, bytes, sizeof(bytes), MSG_DONTWAIT) > 0) {
        }
        std::exit(session.GetState() == S::STATE_CONNECTED ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  // A leave is one byte behind its checksum.
  const bytes_t leave = Wrap({2}, 0);
  int leaves = 0;
  pollfd wait{host, POLLIN, 0};
  uint8_t bytes[1200];
  // EXPECT_EXIT has already waited for the child to end, so the leaves are queued by now and 200
  // ms of quiet ends the count.
  while (poll(&wait, 1, 200) > 0) {
    const ssize_t length = recv(host, bytes, sizeof(bytes), MSG_DONTWAIT);
    // Four bytes of checksum and the one message byte.
    ASSERT_EQ(length, 5);
    EXPECT_TRUE(std::equal(leave.begin(), leave.begin() + 4, bytes));
    leaves++;
  }
  close(host);
  EXPECT_EQ(leaves, 8);
}

TEST_F(NetworkSessionTest, HostPortSearch) {
  Machine host(wire, 1);
  // A second transport on the same machine, so its sockets compete with the host for ports.
  MemoryTransport other(wire, 1);
  qenNetworkSocket* taken = other.OpenClientSocket(5029);
  ASSERT_TRUE(host.session.SpawnServer());
  EXPECT_TRUE(WasPrinted("Server spawned on port 5030\n"));
  EXPECT_EQ(host.session.GetHostPort(), 5030);
  // Gives 5030 back, so that the loop below can take it.
  host.session.Shutdown(true);

  // Every port taken: a notice instead of the end of the process.
  std::vector<qenNetworkSocket*> all;
  // Takes 5030 to 5128, 99 ports, which with 5029 still held makes 100. Port 5129 stays free and
  // the start still fails, so the upper number in the notice is not itself tried.
  for (uint16_t port = 5030; port < 5129; port++) {
    all.push_back(other.OpenClientSocket(port));
  }
  EXPECT_FALSE(host.session.SpawnServer());
  EXPECT_EQ(host.session.GetState(), S::STATE_OFFLINE);
  ASSERT_FALSE(host.game.notices.empty());
  EXPECT_EQ(host.game.notices.back().first, "Failed to allocate a port for the server (5029 - 5129)");
  // The sockets from OpenClientSocket belong to the caller, and are deleted here while their
  // transport still exists.
  for (qenNetworkSocket* s : all) {
    delete s;
  }
  delete taken;
}

TEST_F(NetworkSessionTest, ClientGivesUpAfterTwentySeconds) {
  Machine client(wire, 2);
  ASSERT_TRUE(client.session.ConnectToAddress("10.0.0.1", 5029));
  // 400 frames of 0.05 s are exactly the 20 seconds of the timeout.
  RunFrames(wire, {&client}, 400, 0.05);
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);
  EXPECT_TRUE(WasPrinted("Failed to connect (Timeout at 20 seconds)\n"));
  ASSERT_EQ(client.game.notices.size(), 1u);
  EXPECT_EQ(client.game.notices[0], (std::pair<std::string, std::string>{"Failed to connect", "No response from server"}));
  // One at once, then one a second.
  const size_t requests = wire.SentFrom(MachineAddress(2, 40000));
  // A range rather than one number, because 0.05 has no exact binary form and the summed time may
  // cross a second one frame early or late.
  EXPECT_GE(requests, 19u);
  EXPECT_LE(requests, 21u);
  EXPECT_FALSE(client.session.ConnectToAddress("no-such-host", 5029));
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);
}

TEST_F(NetworkSessionTest, SilenceEndsTheSessionOnBothSides) {
  Machine host(wire, 1);
  Machine client(wire, 2);
  Connect(client, host);
  // The host hears nothing more from the client.
  RunFrames(wire, {&host}, 410, 0.05);
  EXPECT_EQ(host.session.GetNode(1).state, S::NODE_FREE);
  ASSERT_EQ(host.game.disconnected.size(), 1u);
  EXPECT_EQ(host.game.disconnected[0], (std::pair<unsigned, std::string>{0, "Ping timeout"}));
  // Losing its last client does not end a host's session, whereas a client that loses its server
  // goes offline, as the second half shows.
  EXPECT_EQ(host.session.GetState(), S::STATE_HOSTING);

  // New machine numbers keep this pair's addresses apart from the first pair on the same wire.
  // Connect is not used because it always dials machine 1.
  Machine host2(wire, 3);
  Machine client2(wire, 4);
  ASSERT_TRUE(host2.session.SpawnServer());
  ASSERT_TRUE(client2.session.ConnectToAddress("10.0.0.3", 5029));
  RunFrames(wire, {&host2, &client2}, 3);
  ASSERT_EQ(client2.session.GetState(), S::STATE_CONNECTED);
  RunFrames(wire, {&client2}, 410, 0.05);
  EXPECT_TRUE(WasPrinted("Server timed out\n"));
  EXPECT_EQ(client2.session.GetState(), S::STATE_OFFLINE);
  EXPECT_EQ(client2.game.notices.back(), (std::pair<std::string, std::string>{"Server timed out", ""}));
}

// The time a host's own process stood still counts as its clients' silence. A stand past
// the timeout means the client heard nothing for that long and has left by its own clock:
// it is dropped at once, before what it sent before leaving is read (that datagram is then
// answered as a dropped client's). A shorter stand leaves the verdict to what came during
// it, or to the client's silence before it and the stand together.
TEST_F(NetworkSessionTest, AHostThatStoodStillJudgesItsClientsByTheTimeItStood) {
  struct row_t {
    const char* name;
    int silentFrames;  // of the host's, a twentieth of a second each, before the stand
    bool heard;        // the client's ping echo waits when the host goes on
    double stood;
    bool dropped;
  };
  // In seconds: 25 stood drops the client, 10 does not. 300 silent frames are 15, and with 10
  // stood make 25, a drop; 100 frames are 5, and with 10 make 15, which is still within the limit.
  const row_t rows[] = {
      {"a stand past the timeout, the client's datagram of before waiting", 0, true, 25.0, true},
      {"a shorter stand, the client heard during it", 0, true, 10.0, false},
      {"a shorter stand after a silence, past the timeout together", 300, false, 10.0, true},
      {"a shorter stand after a shorter silence", 100, false, 10.0, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    wire.inFlight.clear();  // the leaves of the row before
    Machine host(wire, 1);
    Machine client(wire, 2);
    // A failed ASSERT inside Connect returns only from Connect, so this wrapper is needed to stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(Connect(client, host));
    RunFrames(wire, {&host}, row.silentFrames);
    ASSERT_EQ(host.session.GetNode(1).state, S::NODE_CONNECTED);
    // Removes whatever is still under way, so that the host can hear from the client only through
    // the echo sent below.
    wire.inFlight.clear();
    const uint32_t key = client.session.GetSessionKey();
    if (row.heard) {
      // Written by the test itself because the client is not stepped. It carries the client's key
      // and comes from the client's address, so the host takes it as that client's.
      const bytes_t echo = Wrap({S::MSG_PING, 0}, key);
      wire.Send(MachineAddress(2, 40000), MachineAddress(1, 5029), echo.data(),
                static_cast<int>(echo.size()));
    }
    // Taken after the echo was sent, so the count below covers only datagrams sent during the
    // host's next update.
    const size_t mark = wire.sent.size();
    // The first value is the ordinary frame time, the second the time the process stood still.
    host.session.ReceiveAndUpdate(0.05, row.stood);
    EXPECT_EQ(host.session.GetNode(1).state, row.dropped ? S::NODE_FREE : S::NODE_CONNECTED);
    if (row.dropped) {
      ASSERT_EQ(host.game.disconnected.size(), 1u);
      EXPECT_EQ(host.game.disconnected[0], (std::pair<unsigned, std::string>{0, "Ping timeout"}));
    } else {
      EXPECT_TRUE(host.game.disconnected.empty());
    }
    size_t toldGone = 0;
    for (size_t i = mark; i < wire.sent.size(); i++) {
      // The result can be empty, for which the next line checks before it reads the first byte.
      const bytes_t message = Unwrap(wire.sent[i].bytes, key);
      toldGone += !message.empty() && message[0] == S::MSG_LEAVE ? 1 : 0;
    }
    // The timeout alone sends no leave: the third row drops its client and expects none. Only the
    // first row has a datagram waiting from a client that is already dropped, and that one is
    // answered with a single leave.
    EXPECT_EQ(toldGone, row.dropped && row.heard ? 1u : 0u);
  }
}

TEST_F(NetworkSessionTest, HostStartDuringASessionEndsItFirst) {
  Machine host(wire, 1);
  Machine client(wire, 2);
  Connect(client, host);
  ASSERT_TRUE(host.session.SpawnServer());
  // Were 5029 still held, the port search would have moved on to 5030, as in HostPortSearch.
  EXPECT_EQ(host.session.GetHostPort(), 5029);  // the old socket was released
  RunFrames(wire, {&client}, 1);
  EXPECT_EQ(client.session.GetState(), S::STATE_OFFLINE);
}

TEST_F(NetworkSessionTest, StartupOptions) {
  struct row_t {
    std::vector<std::string> args;
    int state;
    uint64_t lobby;
    uint16_t port;
  };
  // A zero port or lobby means that column is not checked. Without a port 5029 is used; 0, 70000
  // and x are refused and leave the session offline. Given both options, the lobby wins over the
  // address.
  const row_t rows[] = {
      {{"-connect", "10.0.0.1:6000"}, S::STATE_CONNECTING, 0, 6000},
      {{"-connect", "10.0.0.1"}, S::STATE_CONNECTING, 0, 5029},
      {{"-connect", "10.0.0.1", "+connect_lobby", "123"}, S::STATE_LOOKING_FOR_LOBBY, 123, 0},
      {{"-connect", "10.0.0.1:0"}, S::STATE_OFFLINE, 0, 0},
      {{"-connect", "10.0.0.1:70000"}, S::STATE_OFFLINE, 0, 0},
      {{"-connect", "10.0.0.1:x"}, S::STATE_OFFLINE, 0, 0},
      {{"+connect_lobby", "abc"}, S::STATE_OFFLINE, 0, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.args[1]);
    // Messages are collected across rows, so an earlier row's usage text would otherwise satisfy
    // this row's check.
    Printed().clear();
    std::vector<std::string> all = {"prog"};
    all.insert(all.end(), row.args.begin(), row.args.end());
    // The arguments, transports, social hooks and game are all declared before the session, so
    // they are destroyed after it and the pointers it is given stay valid.
    qenTest::args_t args(all);
    MemoryTransport transport(wire, 2);
    MemoryTransport managed(wire, 9);
    FakeSocial social;
    social.managed = &managed;
    FakeGame game;
    S session;
    session.SetAddressTransport(&transport);
    session.SetSocialHooks(&social);
    session.SetCommandLine(args.argc(), args.argv.data());
    session.SetArchiveKeySource(TestArchiveKey);
    EXPECT_TRUE(session.Init(&game));
    session.CheckStartupConnect();
    EXPECT_EQ(session.GetState(), row.state);
    if (row.port != 0) {
      EXPECT_EQ(qenNetAddress::Port(session.GetServerAddress()), row.port);
    }
    if (row.lobby != 0) {
      EXPECT_TRUE(WasPrinted("Fast tracking to lobby 123\n"));
      session.ReceiveAndUpdate(0.05);
      ASSERT_EQ(social.joined.size(), 1u);
      EXPECT_EQ(social.joined[0], row.lobby);
      // For a lobby the session changes from the address transport to the one supplied by the
      // social hooks.
      EXPECT_EQ(session.GetSocketLib(), &managed);
      // Joined: the owner becomes the server address.
      social.lobbyState = qenNetworkSocialHooks::LOBBY_JOINED;
      social.owner = MachineAddress(7, 5029);
      session.ReceiveAndUpdate(0.05);
      EXPECT_EQ(session.GetState(), S::STATE_CONNECTING);
      EXPECT_EQ(session.GetServerAddress(), social.owner);
    }
    // The row with both options also starts with -connect but is looking for a lobby, so no usage
    // text is expected from it.
    if (row.state == S::STATE_OFFLINE && row.args[0] == "-connect") {
      EXPECT_TRUE(WasPrinted("connectip <hostname/IP> [port = 5029]\n"));
    }
    session.Shutdown(true);
  }
}

TEST_F(NetworkSessionTest, ConsoleCommands) {
  // Run before Init, when the process-wide session has just been reset, so each command has to
  // refuse with a message.
  const char* commands[] = {"spawnipserver", "connectip 10.0.0.1", "netshutdown"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    Printed().clear();
    Cmd_Execute(command);
    EXPECT_TRUE(WasPrinted("Network interface is not configured for this game\n"));
  }

  MemoryTransport transport(wire, 1);
  FakeGame game;
  qenNetworkSession& session = qenNetwork::Session();
  session.SetAddressTransport(&transport);
  char* none = nullptr;
  // An empty command line, so no startup option plays a part in this test.
  session.SetCommandLine(0, &none);
  session.SetArchiveKeySource(TestArchiveKey);
  session.Init(&game);

  // 0 and 65536 lie just outside the valid ports 1 to 65535, and 12ab shows that a number followed
  // by letters is refused rather than read as 12.
  const char* usage[] = {"connectip", "connectip 10.0.0.2 0", "connectip 10.0.0.2 65536", "connectip 10.0.0.2 12ab"};
  for (const char* command : usage) {
    SCOPED_TRACE(command);
    Printed().clear();
    Cmd_Execute(command);
    EXPECT_TRUE(WasPrinted("connectip <hostname/IP> [port = 5029]\n"));
    EXPECT_EQ(session.GetState(), S::STATE_OFFLINE);
  }
  // Away from the title screen it only asks for it.
  game.atTitle = false;
  Cmd_Execute("connectip 10.0.0.2");
  EXPECT_EQ(game.readyAsked, 1);
  EXPECT_EQ(session.GetState(), S::STATE_OFFLINE);
  game.atTitle = true;
  Cmd_Execute("connectip 10.0.0.2 6000");
  EXPECT_EQ(session.GetState(), S::STATE_CONNECTING);
  EXPECT_EQ(session.GetServerAddress(), MachineAddress(2, 6000));
  Cmd_Execute("netshutdown");
  EXPECT_EQ(session.GetState(), S::STATE_OFFLINE);
  Cmd_Execute("spawnipserver");
  EXPECT_EQ(session.GetState(), S::STATE_HOSTING);
  Cmd_Execute("netshutdown");
  EXPECT_EQ(session.GetState(), S::STATE_OFFLINE);

  const struct {
    const char* name;
    const char* value;
    uint32_t flags;
  } cvars[] = {{"cl_maxresendqueue", "1", CVF_INT}, {"cl_connectvoice", "1", CVF_BOOL | CVF_ARCHIVE}};
  for (const auto& row : cvars) {
    qenCvar* cvar = Cvar_Find(row.name);
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->GetDefault(), row.value);
    // The mask includes CVF_ARCHIVE for both rows, so this also proves that cl_maxresendqueue is
    // not archived. Flags outside the mask are ignored.
    EXPECT_EQ(cvar->GetFlags() & (CVF_INT | CVF_BOOL | CVF_ARCHIVE), row.flags);
  }
  // 1000 is cut to the upper limit of 255. The cvar outlives this test, so its default is restored
  // afterwards.
  cvarMaxResendQueue.SetInt(1000);
  EXPECT_EQ(cvarMaxResendQueue.GetInt(), 255);
  cvarMaxResendQueue.ResetToDefault();
}

}  // namespace
