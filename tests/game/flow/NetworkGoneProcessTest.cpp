// A peer whose process stands still past the session's timeout, over loopback between two
// games: a client stopped (SIGSTOP) while the host drops it for its silence is told so by
// the host as soon as it goes on (SIGCONT), and leaves naming the host's reason; a host
// stopped while its client times out drops that client on going on, before it plays a
// tic (what the client sent meanwhile, its leave among it, is lost: a long stop fills the
// host's socket, which the test does for the short one). Each drop is one line in the
// host's log naming the player, and the body is gone from the tic after it. Once both play,
// the peers whose clocks judge a stop take a short timeout (cl_nettimeout), so the stops
// are short: the host three seconds, its client four, so that a host stopped until its
// client timed out has stood past its own timeout. A join and its level's load keep the
// session's own timeout, which a slow load on a busy machine does not outlast.
//
// The games are this test program again on "NetworkGoneChild": the program's own start
// (engine, window on SDL's offscreen driver, game) up to its title screen, where the host
// hosts and starts the sample level through the console and the client joins it. Both log
// a "State:" line a tic (g_statelog 1), whose tics are the clocks the test reads: the
// host's lines list the bodies of the other players.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "tests/fixtures/ProgramFolders.h"
#include "tests/game/flow/ProgramChildSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace {

// ---------------------------------------------------------------------------------------
// The child: QEN_GONE_ROLE "host" or "client" (of the host on QEN_GONE_PORT), its folders
// in QEN_GONE_BASE and QEN_GONE_USER. Prints "port <n>" as a host. Plays on until the test
// ends it as the system does.

// Each of the test's nudges switches it between its short timeout (3 s a host, 4 s a
// client) and the session's own, and it says which it took: "timeout <seconds>".
TEST(NetworkGoneChild, Game) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qenTest::childSide::Listen();
  const std::string role = std::getenv("QEN_GONE_ROLE");
  ASSERT_TRUE(qenGameTest::StartProgramToTitle(std::getenv("QEN_GONE_BASE"), std::getenv("QEN_GONE_USER")));
  Cmd_Execute("g_statelog 1");
  if (role == "host") {
    Cmd_Execute("spawnipserver");
    std::printf("port %d\n", qenNetwork::Session().GetHostPort());
    Cmd_Execute("map sample1");
  } else {
    Cmd_Execute(("connectip 127.0.0.1 " + std::string(std::getenv("QEN_GONE_PORT"))).c_str());
  }
  qenCvar* timeout = Cvar_Find("cl_nettimeout");
  ASSERT_NE(timeout, nullptr);
  const char* shortTimeout = role == "host" ? "3" : "4";
  int heard = 0;
  // The termination request arrives while the main loop runs, and ends the process.
  qenGameTest::PassUntilEnded([&] {
    for (; heard < qenTest::childSide::Nudges(); heard++) {
      timeout->Set(heard % 2 == 0 ? shortTimeout : timeout->GetDefault());
      std::printf("timeout %s\n", timeout->GetString());
    }
  });
  std::printf("still running\n");
  std::_Exit(1);
}

// ---------------------------------------------------------------------------------------
// The parent.

using qenTest::childProcess_t;

constexpr const char* TOLD_GONE = "Disconnected from Server: Ping timeout";
// The host's line for the client's player (player 1), with its name.
const std::regex DROPPED("Player 1 \\([^)\\n]+\\) disconnected: Ping timeout");

// The log's lines from byte `from` on, without their times of day.
std::vector<std::string> LinesFrom(const std::string& text, size_t from) {
  std::vector<std::string> lines;
  const std::string plain = qenTest::StripLogTimes(text.substr(from));
  for (size_t start = 0, end; (end = plain.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(plain.substr(start, end - start));
  }
  return lines;
}

bool IsState(const std::string& line) { return line.rfind("State: ", 0) == 0; }

// Whether a host's "State:" line lists a body of player 1 among the other players.
bool ShowsClientBody(const std::string& line) {
  const size_t players = line.find(" players");
  return players != std::string::npos &&
         line.substr(players, line.find(" ;", players) - players).find(" 1:") != std::string::npos;
}

// Where the host's drop lines are among its lines from `from` on.
std::vector<size_t> Drops(const std::vector<std::string>& lines) {
  std::vector<size_t> at;
  for (size_t i = 0; i < lines.size(); i++) {
    if (std::regex_search(lines[i], DROPPED)) {
      at.push_back(i);
    }
  }
  return at;
}

// The "State:" lines among lines[begin, end).
int StatesBetween(const std::vector<std::string>& lines, size_t begin, size_t end) {
  int n = 0;
  for (size_t i = begin; i < end && i < lines.size(); i++) {
    n += IsState(lines[i]) ? 1 : 0;
  }
  return n;
}

// Fills the receive queue of the stopped host's socket on `port`, as a long stop fills it
// with what its client sends meanwhile: what comes after (the client's leaves, when it
// times out) is lost. The host drops these datagrams as foreign when it reads them.
void FillHostSocket(const std::string& port) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<char> junk(1200, 'x');
  for (int i = 0; i < 2000; i++) {
    sendto(sock, junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }
  close(sock);
}

// The host's lines show player 1's body in the last tic before the drop line at `drop`,
// and none in the first tic after it.
void ExpectBodyGoneAtDrop(const std::vector<std::string>& lines, size_t drop) {
  size_t before = drop, after = drop;
  while (before > 0 && !IsState(lines[before])) {
    before--;
  }
  while (after < lines.size() && !IsState(lines[after])) {
    after++;
  }
  ASSERT_LT(after, lines.size());
  EXPECT_TRUE(ShowsClientBody(lines[before])) << lines[before];
  EXPECT_FALSE(ShowsClientBody(lines[after])) << lines[after];
}

class NetworkGoneProcessTest : public ::testing::Test {
 protected:
  childProcess_t Spawn(qenFixture::programFolders_t& folders, const std::string& role,
                       const std::string& port = "") {
    return qenTest::SpawnChild(
        {"/proc/self/exe", "--gtest_filter=NetworkGoneChild.Game"},
        {"QEN_GONE_ROLE=" + role, "QEN_GONE_PORT=" + port, "QEN_GONE_BASE=" + folders.base,
         "QEN_GONE_USER=" + (folders.dir.Path() / "user").string()});
  }
  // Reads both until done(), giving up on a child only once it ended or after HANG_LIMIT.
  bool Read(childProcess_t& a, childProcess_t& b, const std::function<bool()>& done) {
    return qenTest::ReadChildren({&a, &b}, done);
  }
  // Switches `child` between the short timeout and the session's own, once it took it.
  bool SwitchTimeout(childProcess_t& child, childProcess_t& other, const char* seconds) {
    const size_t from = child.text.size();
    qenTest::Nudge(child);
    return Read(child, other, [&] {
      return child.text.find(std::string("timeout ") + seconds + "\n", from) != std::string::npos;
    });
  }
  // Both play the level: the host's tics show the client's body, the client's its own.
  bool BothPlay(childProcess_t& host, childProcess_t& client) {
    const size_t hostFrom = host.text.size();
    return Read(host, client, [&] {
      const std::vector<std::string> hostLines = LinesFrom(host.text, hostFrom);
      bool body = false;
      for (const std::string& line : hostLines) {
        body = body || (IsState(line) && ShowsClientBody(line));
      }
      return body && client.text.find("State: gamestate 2 sector") != std::string::npos;
    });
  }
  void End(childProcess_t& child) {
    if (child.pid > 0) {
      qenTest::ContinueChild(child);
      kill(child.pid, SIGTERM);
      EXPECT_EQ(qenTest::FinishChild(child), 0)
          << child.text;
      EXPECT_EQ(child.text.find("still running"), std::string::npos);
      child.pid = -1;
    }
  }
};

TEST_F(NetworkGoneProcessTest, APeerThatStoodStillPastTheTimeoutIsToldOrDroppedAtOnce) {
  qenFixture::programFolders_t hostFolders;
  childProcess_t host = Spawn(hostFolders, "host");
  ASSERT_GT(host.pid, 0);
  std::smatch match;
  const std::regex spawned("(?:^|\\n)port (\\d+)\\n");
  childProcess_t none;
  ASSERT_TRUE(Read(host, none, [&] { return std::regex_search(host.text, match, spawned); })) << host.text;
  const std::string port = match[1].str();

  {
    SCOPED_TRACE("the client stands still");
    qenFixture::programFolders_t folders;
    childProcess_t client = Spawn(folders, "client", port);
    ASSERT_GT(client.pid, 0);
    ASSERT_TRUE(BothPlay(host, client)) << host.text << client.text;
    const size_t hostFrom = host.text.size();
    ASSERT_TRUE(SwitchTimeout(host, client, "3")) << host.text.substr(hostFrom);
    qenTest::StopChild(client);
    // The host drops it on its own clock, the timeout of its tics, and plays its tic after.
    const bool dropped = Read(host, client, [&] {
      const std::vector<std::string> lines = LinesFrom(host.text, hostFrom);
      const std::vector<size_t> drops = Drops(lines);
      return !drops.empty() && StatesBetween(lines, drops[0], lines.size()) > 0;
    });
    const size_t clientFrom = client.text.size();
    qenTest::ContinueChild(client);
    // Told by the host, or (were it not) timed out on its own clock.
    Read(host, client, [&] {
      return client.text.find(TOLD_GONE, clientFrom) != std::string::npos ||
             client.text.find("Server timed out", clientFrom) != std::string::npos;
    });
    const bool told = client.text.find(TOLD_GONE, clientFrom) != std::string::npos;
    ASSERT_TRUE(dropped) << host.text;
    EXPECT_TRUE(told) << client.text;

    const std::vector<std::string> hostLines = LinesFrom(host.text, hostFrom);
    const std::vector<size_t> drops = Drops(hostLines);
    ASSERT_EQ(drops.size(), 1u) << host.text.substr(hostFrom);
    ExpectBodyGoneAtDrop(hostLines, drops[0]);

    // The client leaves within a second of its own tics on going on, with the host's reason.
    const std::vector<std::string> clientLines = LinesFrom(client.text, clientFrom);
    size_t leftAt = 0;
    while (leftAt < clientLines.size() && clientLines[leftAt].find(TOLD_GONE) == std::string::npos) {
      leftAt++;
    }
    const int tics = StatesBetween(clientLines, 0, leftAt);
    std::printf("the client left after %d of its tics on going on\n", tics);
    EXPECT_LE(tics, 60) << client.text.substr(clientFrom);
    EXPECT_EQ(client.text.find("Server timed out", clientFrom), std::string::npos);
    End(client);
    // The next client's join and load keep the session's timeout.
    ASSERT_TRUE(SwitchTimeout(host, none, "20")) << host.text;
  }

  {
    SCOPED_TRACE("the host stands still");
    qenFixture::programFolders_t folders;
    childProcess_t client = Spawn(folders, "client", port);
    ASSERT_GT(client.pid, 0);
    ASSERT_TRUE(BothPlay(host, client)) << host.text << client.text;
    ASSERT_TRUE(SwitchTimeout(host, client, "3")) << host.text;
    ASSERT_TRUE(SwitchTimeout(client, host, "4")) << client.text;
    qenTest::StopChild(host);
    const size_t hostFrom = host.text.size();
    ASSERT_NO_FATAL_FAILURE(FillHostSocket(port));
    // The client times out on its own clock while the host stands.
    const bool timedOut =
        Read(host, client, [&] { return client.text.find("Server timed out") != std::string::npos; });
    qenTest::ContinueChild(host);
    // The host goes on, and plays a second of tics more.
    const bool dropped = Read(host, client, [&] {
      const std::vector<std::string> lines = LinesFrom(host.text, hostFrom);
      const std::vector<size_t> drops = Drops(lines);
      return !drops.empty() && StatesBetween(lines, drops[0], lines.size()) >= 60;
    });
    ASSERT_TRUE(timedOut) << client.text;
    ASSERT_TRUE(dropped) << host.text.substr(hostFrom);

    const std::vector<std::string> hostLines = LinesFrom(host.text, 0);
    const std::vector<std::string> sinceStop = LinesFrom(host.text, hostFrom);
    const std::vector<size_t> drops = Drops(sinceStop);
    ASSERT_EQ(drops.size(), 1u) << host.text.substr(hostFrom);
    // At once: in the host's first frame that measures the stop, the one after the frame
    // the stop cut into (each at most cl_maxlatetics, 16 tics), not a timeout later.
    const int tics = StatesBetween(sinceStop, 0, drops[0]);
    std::printf("the host dropped its client after %d of its tics on going on\n", tics);
    EXPECT_LE(tics, 32) << host.text.substr(hostFrom);
    // Its body stood there until the drop (frozen since the stop), and is gone after it.
    ExpectBodyGoneAtDrop(hostLines, hostLines.size() - sinceStop.size() + drops[0]);
    End(client);
  }
  End(host);
}

}  // namespace
