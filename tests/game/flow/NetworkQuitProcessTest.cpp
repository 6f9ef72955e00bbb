// A game that quits, by the quit command (the menu's Quit queues the same) or by a
// termination request from the system, tells its peer at once over loopback: the host of a
// client that quits drops it with "Left the game", the client of a host that quits logs
// "Server shutdown" (a peer that only fell silent would be dropped with other words, after
// twenty seconds of its clock), each well within those twenty seconds.
//
// The quitting game is this test program again on "NetworkQuitChild": the program's own
// start (engine, window on SDL's offscreen driver, game) up to its title screen, where it
// hosts or joins through the console commands and then quits through the program's own
// path, which ends the process. Its peer is the network tests' peer program. The program
// itself, joining with "-connect" and ended by the system, is the last case.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Termination.h"
#include "game/core/PlayState.h"
#include "tests/fixtures/ProgramFolders.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/flow/ProgramChildSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace {

// ---------------------------------------------------------------------------------------
// The child: QEN_QUIT_ROLE "host" or "client" (of the host on QEN_QUIT_PORT), QEN_QUIT_WAY
// "quit" or "signal", its folders in QEN_QUIT_BASE and QEN_QUIT_USER. Prints "port <n>" as
// a host, then "ready" once its peer is connected.

TEST(NetworkQuitChild, Game) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string role = std::getenv("QEN_QUIT_ROLE");
  const std::string way = std::getenv("QEN_QUIT_WAY");
  ASSERT_TRUE(qenGameTest::StartProgramToTitle(std::getenv("QEN_QUIT_BASE"), std::getenv("QEN_QUIT_USER")));
  const auto passUntil = qenGameTest::PassUntil;
  // Its start and its peer's are waited for as long as a loaded machine may take.
  const double patience = qenGameTest::ChildPatience();
  qenNetworkSession& session = qenNetwork::Session();
  if (role == "host") {
    Cmd_Execute("spawnipserver");
    std::printf("port %d\n", session.GetHostPort());
  } else {
    Cmd_Execute(("connectip 127.0.0.1 " + std::string(std::getenv("QEN_QUIT_PORT"))).c_str());
  }
  ASSERT_TRUE(passUntil(patience, [&] {
    return role == "host" ? session.IsNodeConnected(1) : session.GetState() == qenNetworkSession::STATE_CONNECTED;
  }));
  if (role == "host") {
    // The client's own loop must have seen the connection before the shutdown reaches it
    // (both may arrive in one read, and then it never counts as connected): a client
    // answers pings only once connected, so its first answer shows it.
    ASSERT_TRUE(passUntil(patience, [&] { return !session.GetNode(1).firstSample; }));
  }
  std::printf("ready\n");
  if (way == "quit") {
    Cmd_Execute("quit");
  } else {
    // The termination request arrives while the main loop runs.
    qenGameTest::PassUntilEnded();
  }
  std::printf("still running\n");
  std::_Exit(1);
}

// ---------------------------------------------------------------------------------------
// The parent.

using qenTest::childProcess_t;

// How long a peer may take to learn of the quit, in its own tics (ten seconds of them): "at
// once" is far less, a silence takes twenty seconds and is told with other words.
constexpr int64_t TOLD_WITHIN = 600;

void RunQuit(const std::string& role, const std::string& way, const std::string& expected) {
  SCOPED_TRACE(role + " by " + way);
  qenTest::TempDir base;
  qenTest::TempDir user;
  qenFixture::CopySampleData(base.Path());
  std::filesystem::copy_file(std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk",
                             base.Path() / "SkarnEX.qpk");
  const std::vector<std::string> env = {"QEN_QUIT_ROLE=" + role, "QEN_QUIT_WAY=" + way, "QEN_QUIT_BASE=" + base.Str(),
                                        "QEN_QUIT_USER=" + user.Str()};
  const auto spawnGame = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> all = env;
    all.insert(all.end(), extra.begin(), extra.end());
    return qenTest::SpawnChild({"/proc/self/exe", "--gtest_filter=NetworkQuitChild.Game"}, all);
  };
  const std::string peerPath = qenTest::NetPeerPath();
  childProcess_t game, peer;
  std::smatch match;
  if (role == "client") {
    peer = qenTest::SpawnChild({peerPath, "host", "0", "stay"});
    const std::regex spawned("Server spawned on port (\\d+)");
    ASSERT_TRUE(qenTest::ReadChildren({&peer}, [&] { return std::regex_search(peer.text, match, spawned); }))
        << peer.text;
    game = spawnGame({"QEN_QUIT_PORT=" + match[1].str()});
  } else {
    game = spawnGame({});
    const std::regex spawned("(?:^|\\n)port (\\d+)\\n");
    ASSERT_TRUE(qenTest::ReadChildren({&game}, [&] { return std::regex_search(game.text, match, spawned); }))
        << game.text;
    peer = qenTest::SpawnChild({peerPath, "client", match[1].str()});
  }
  ASSERT_GT(game.pid, 0);
  ASSERT_GT(peer.pid, 0);
  const bool ready = qenTest::ReadChildren({&game, &peer}, [&] {
    return game.text.find("\nready\n") != std::string::npos;
  });
  const int64_t quitAt = peer.tics;
  if (ready && way == "signal") {
    kill(game.pid, SIGTERM);
  }
  const bool told = ready && qenTest::ReadChildren({&game, &peer}, [&] {
    return peer.text.find(expected) != std::string::npos;
  });
  const int64_t toldAt = peer.tics;
  const int gameStatus = qenTest::FinishChild(game);
  const int peerStatus = qenTest::FinishChild(peer);
  ASSERT_TRUE(ready) << game.text;
  EXPECT_TRUE(told) << peer.text;
  std::printf("%s by %s: told within %lld s of the peer's tics\n", role.c_str(), way.c_str(),
              static_cast<long long>((toldAt - quitAt) / 60 + 1));
  EXPECT_LT(toldAt - quitAt, TOLD_WITHIN) << peer.text;
  EXPECT_EQ(gameStatus, 0) << game.text;
  EXPECT_EQ(peerStatus, 0) << peer.text;
  EXPECT_EQ(game.text.find("still running"), std::string::npos) << game.text;
}

TEST(NetworkQuitProcessTest, AClientThatQuitsIsDroppedByItsHostAtOnce) {
  for (const char* way : {"quit", "signal"}) {
    RunQuit("client", way, "Left the game");
  }
}

TEST(NetworkQuitProcessTest, AHostThatQuitsShutsItsClientDownAtOnce) {
  for (const char* way : {"quit", "signal"}) {
    RunQuit("host", way, "Server shutdown");
  }
}

TEST(NetworkQuitProcessTest, TheProgramJoinedFromTheCommandLineLeavesWhenTheSystemEndsIt) {
  qenFixture::programFolders_t folders;
  childProcess_t peer = qenTest::SpawnChild({qenTest::NetPeerPath(), "host", "0", "stay"});
  ASSERT_GT(peer.pid, 0);
  std::smatch match;
  const std::regex spawned("Server spawned on port (\\d+)");
  ASSERT_TRUE(qenTest::ReadChildren({&peer}, [&] { return std::regex_search(peer.text, match, spawned); }))
      << peer.text;
  childProcess_t game = qenTest::SpawnProgram({qenTest::ProgramPath(), "-userpath", folders.user, "-basepath",
                                               folders.base, "-outputpath", folders.out, "-skipmovies",
                                               "+g_statelog", "1", "-connect", "127.0.0.1:" + match[1].str()},
                                              {}, folders.LogPath());
  ASSERT_GT(game.pid, 0);
  // Connected on both sides: a program still connecting has nobody to tell.
  const bool joined = qenTest::ReadChildren({&game, &peer}, [&] {
    return peer.text.find("\njoined\n") != std::string::npos &&
           folders.Log().find("\nConnected!\n") != std::string::npos;
  });
  const int64_t quitAt = peer.tics;
  if (joined) {
    kill(game.pid, SIGTERM);
  }
  const bool told = joined && qenTest::ReadChildren({&game, &peer}, [&] {
    return peer.text.find("Left the game") != std::string::npos;
  });
  const int64_t toldAt = peer.tics;
  const int gameStatus = qenTest::FinishChild(game);
  const int peerStatus = qenTest::FinishChild(peer);
  ASSERT_TRUE(joined) << peer.text << folders.Log();
  EXPECT_TRUE(told) << peer.text << folders.Log();
  std::printf("the program by a termination request: told within %lld s of the peer's tics\n",
              static_cast<long long>((toldAt - quitAt) / 60 + 1));
  EXPECT_LT(toldAt - quitAt, TOLD_WITHIN) << peer.text;
  EXPECT_EQ(gameStatus, 0) << folders.Log();
  EXPECT_EQ(peerStatus, 0) << peer.text;
}

}  // namespace
