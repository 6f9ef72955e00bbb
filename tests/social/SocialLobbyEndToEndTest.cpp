// Three processes share one simulated registry: a host creates a lobby, one client finds
// it with the lobby browser and joins its connect target, a second joins through a
// platform join request built from "+connect_lobby <id>" on its command line. Each client
// greets the host over peer-to-peer packets through the managed transport and gets an
// answer addressed by its own id; chat lines travel each way. Everything stays on
// 127.0.0.1 and every process ends by itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/social/SocialSignIn.h"
#include "engine/social/galaxy/SocialLobbyGalaxy.h"
#include "engine/social/galaxy/SocialLobbyMgrGalaxy.h"
#include "engine/social/galaxy/SocialManagerGalaxy.h"
#include "engine/social/galaxy/SocialP2PGalaxy.h"
#include "tests/social/SocialTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

using qenTest::childProcess_t;

namespace standin = galaxy::api::standin;

// Each wait covers another process's start (the host's wait, both clients' starts): as
// many seconds of the child's own tics as the tests wait for a hung process, so a loaded
// machine's slow start is waited for.
constexpr int64_t PATIENCE_TICS = std::chrono::duration_cast<std::chrono::seconds>(qenTest::HANG_LIMIT).count() * 60;
const std::string LONG_CHAT = std::string(254, 'c') + "\xC3\xA9" + "tail";  // cut before the "é"

std::string SelfPath() {
  char self[4096] = {};
  return readlink("/proc/self/exe", self, sizeof(self) - 1) > 0 ? self : "";
}

// Pumps the platform a tic at a time (60 a second, shown to the parent) until `done` holds
// or the child's patience ran out.
bool PumpUntil(const std::function<bool()>& done) {
  auto next = std::chrono::steady_clock::now();
  for (int64_t tic = 0; tic < PATIENCE_TICS; tic++) {
    g_socialManagerGalaxy.Update();
    if (done()) {
      return true;
    }
    qenTest::childSide::Tic();
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
  }
  return false;
}

class chatLog_t {
 public:
  void OnChat(qenStr& name, qenStr& text) { lines.push_back(std::string(name.c_str()) + " : " + text.c_str()); }
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::vector<std::string> lines;
};

// What every child process sets up: its own output folder, the platform started.
class SocialLobbyChild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("QEN_SOCIAL_CHILD_DIR");
    if (!dir) {
      GTEST_SKIP() << "the body of a child process";
    }
    m_dir = dir;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qenTest::childSide::ReportEnd();
    qenPlatform::cApp = &m_app;
    std::string out = m_dir + "/" + std::getenv("QEN_SOCIAL_USER");
    std::filesystem::create_directories(out);
    m_app.SetOutputPath(out.c_str());
    AddDelegate(SocialEvents(), qenMakeDelegate(&m_chat, &chatLog_t::OnChat, "OnLobbyChatMsg"));
    ASSERT_TRUE(g_socialManagerGalaxy.Init());
    qenStr error;
    ASSERT_TRUE(PumpUntil([&] { return qen::cSocialSignIn->IsSignedIn(error); }));
    m_pTransport = g_socialManagerGalaxy.GetNetworkUDP();
    m_pSocket = m_pTransport->OpenClientSocket(5029);
    m_pPacket = m_pTransport->CreatePacket();
  }
  void TearDown() override {
    if (m_dir.empty()) {
      return;
    }
    m_pTransport->Shutdown(m_pPacket, m_pSocket);
    g_socialManagerGalaxy.Shutdown();
    RemoveDelegate(SocialEvents(), "OnLobbyChatMsg", &m_chat);
    qenPlatform::ResetApp();
  }

  void Send(uint64_t to, const std::string& text) {
    std::memcpy(m_pPacket->GetData(), text.data(), text.size());
    m_pPacket->SetLength(static_cast<int>(text.size()));
    m_pPacket->SetAddress(to);
    EXPECT_EQ(m_pSocket->SendPacket(m_pPacket), static_cast<int>(text.size()));
  }
  // One received datagram as text, with its sender; false when none waits.
  bool Receive(std::string& text, uint64_t& from) {
    if (m_pSocket->ReceivePacket(m_pPacket) != 1) {
      return false;
    }
    text.assign(reinterpret_cast<char*>(m_pPacket->GetData()), static_cast<size_t>(m_pPacket->GetLength()));
    from = m_pPacket->GetAddress();
    return true;
  }

  // A client's part once it is in the lobby.
  void GreetHostAndChat(const std::string& user) {
    qenSocialLobby* lobby = qen::cSocialLobby;
    ASSERT_EQ(lobby->GetState(), qenSocialLobby::STATE_IN_LOBBY);
    uint64_t host = lobby->getOwner();
    EXPECT_EQ(host, 1u);
    Send(host, "hello " + user);
    std::string reply;
    uint64_t from = 0;
    ASSERT_TRUE(PumpUntil([&] { return Receive(reply, from); }));
    EXPECT_EQ(reply, "welcome " + user);
    EXPECT_EQ(from, host);
    std::string line = "chat from " + user;
    EXPECT_TRUE(lobby->SendLobbyMessage(line.c_str(), static_cast<uint32_t>(line.size())));
    // The host's two lines; the long one arrives cut at a character boundary.
    ASSERT_TRUE(PumpUntil([&] {
      return m_chat.Has("Host : chat from host") && m_chat.Has("Host : " + std::string(254, 'c'));
    }));
    Send(host, "bye");
    lobby->leave();
  }

  qenTest::ThrowingApp m_app;
  std::string m_dir;
  chatLog_t m_chat;
  qenNetworkUDP* m_pTransport = nullptr;
  qenNetworkSocket* m_pSocket = nullptr;
  qenNetworkPacket* m_pPacket = nullptr;
};

TEST_F(SocialLobbyChild, Host) {
  qenSocialLobby* lobby = qen::cSocialLobby;
  lobby->CreateNew(0);
  ASSERT_TRUE(PumpUntil([&] { return lobby->GetState() == qenSocialLobby::STATE_IN_LOBBY; }));
  lobby->setGameStatus("kPlayers", 1);
  lobby->setGameStatus("kMaxPlayers", 8);
  lobby->setGameStatus("level", "E1M1");
  std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby->GetLobbyID()));

  int byes = 0;
  std::vector<uint64_t> greeted;
  ASSERT_TRUE(PumpUntil([&] {
    std::string text;
    uint64_t from = 0;
    while (Receive(text, from)) {
      if (text.rfind("hello ", 0) == 0) {
        greeted.push_back(from);
        Send(from, "welcome " + text.substr(6));
        lobby->setGameStatus("kPlayers", static_cast<int32_t>(1 + greeted.size()));
        lobby->SendLobbyMessage("chat from host", 14);
        lobby->SendLobbyMessage(LONG_CHAT.c_str(), static_cast<uint32_t>(LONG_CHAT.size()));
      } else if (text == "bye") {
        byes++;
      }
    }
    return byes == 2 && m_chat.Has("Client : chat from 2") && m_chat.Has("Second : chat from 3");
  }));
  std::sort(greeted.begin(), greeted.end());  // the clients run side by side
  EXPECT_EQ(greeted, (std::vector<uint64_t>{2, 3}));
  lobby->leave();
}

TEST_F(SocialLobbyChild, BrowseAndJoin) {
  qenSocialLobbyMgr* browser = qen::cSocialLobbyMgr;
  browser->refresh(false, 0);
  ASSERT_TRUE(PumpUntil([&] { return browser->GetState() == qenSocialLobbyMgr::STATE_LISTED && browser->HasListChanged(); }));
  ASSERT_EQ(browser->GetNumLobbies(), 1u);
  const qenSocialLobbyInfo& info = browser->GetLobby(0);
  EXPECT_STREQ(info.m_name.c_str(), "Host's lobby");
  EXPECT_EQ(info.m_nPlayers, 1);
  EXPECT_EQ(info.m_nMaxPlayers, 8);
  EXPECT_STREQ(browser->getPlayerCount(0).c_str(), "1 / 8");
  std::printf("browsed\n");  // the second client may start now
  qen::cSocialLobby->JoinNew(qenSharedPtr<qenNetConnectInfo>(info.m_pConnectInfo));
  ASSERT_TRUE(PumpUntil([&] { return qen::cSocialLobby->GetState() == qenSocialLobby::STATE_IN_LOBBY; }));
  GreetHostAndChat("2");
}

TEST_F(SocialLobbyChild, JoinByRequest) {
  // The command line carries "+connect_lobby <id>", as the platform starts a joining game.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(cmdline, arg, '\0');) {
    args.push_back(arg);
  }
  std::string connect;
  for (size_t i = 0; i + 1 < args.size(); i++) {
    if (args[i] == "+connect_lobby") {
      connect = args[i] + " " + args[i + 1];
    }
  }
  ASSERT_FALSE(connect.empty());
  qen::cSocialLobbyJoinListener->SetEnabled(true);
  standin::InjectJoinRequest(1, connect.c_str());
  ASSERT_TRUE(PumpUntil([&] { return qen::cSocialLobbyJoinListener->HasPendingJoin(); }));
  qen::cSocialLobby->JoinNew(qen::cSocialLobbyJoinListener->GetConnectInfo());
  ASSERT_TRUE(PumpUntil([&] { return qen::cSocialLobby->GetState() == qenSocialLobby::STATE_IN_LOBBY; }));
  GreetHostAndChat("3");
}

TEST(SocialLobbyEndToEndTest, TwoClientsJoinAHostOverPeerToPeerPackets) {
  qenTest::TempDir registry;
  qenTest::TempDir dir;
  const std::string self = SelfPath();
  auto spawn = [&](const char* test, const char* user, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {self, std::string("--gtest_filter=SocialLobbyChild.") + test};
    args.insert(args.end(), more.begin(), more.end());
    return qenTest::SpawnChild(args, {"QEN_SOCIAL_MODE=simulated", "QEN_SOCIAL_REGISTRY=" + registry.Str(),
                                      std::string("QEN_SOCIAL_USER=") + user, "QEN_SOCIAL_CHILD_DIR=" + dir.Str()});
  };
  childProcess_t host = spawn("Host", "1:Host");
  ASSERT_GT(host.pid, 0);
  const std::regex lobby("(?:^|\\n)lobby (\\d+)\\n");
  std::string id;
  qenTest::ReadChildren({&host}, [&] {
    std::smatch match;
    id = std::regex_search(host.text, match, lobby) ? match[1].str() : "";
    return !id.empty();
  });
  childProcess_t first, second;
  if (!id.empty()) {
    first = spawn("BrowseAndJoin", "2:Client");
    // The first client sees the lobby as the host made it before the second one joins.
    if (qenTest::ReadChildren({&host, &first}, [&] { return first.text.find("\nbrowsed\n") != std::string::npos; })) {
      second = spawn("JoinByRequest", "3:Second", {"+connect_lobby", id});
    }
  }
  const bool ended = qenTest::ReadChildren({&host, &first, &second}, [&] {
    return host.Ended() && (first.pid <= 0 || first.Ended()) && (second.pid <= 0 || second.Ended());
  });
  EXPECT_TRUE(ended) << "the children did not end by themselves";
  for (childProcess_t* c : {&host, &first, &second}) {
    if (c->pid > 0) {
      EXPECT_EQ(ended ? qenTest::FinishChild(*c) : qenTest::EndChild(*c), 0) << c->text;
      EXPECT_NE(c->text.find("[  PASSED  ] 1 test"), std::string::npos) << c->text;
    }
  }
  EXPECT_FALSE(id.empty()) << host.text;
  EXPECT_GT(second.pid, 0) << "the first client never browsed:\n" << first.text;
}

}  // namespace
