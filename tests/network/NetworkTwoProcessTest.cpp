// A host and a client as two processes of the peer program, over UDP on 127.0.0.1, and
// a host with two clients over the managed transport of a lobby in the stand-in SDK's
// simulated mode (its peer-to-peer packets also stay on 127.0.0.1).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace {

using qenTest::childProcess_t;

// Reads whatever the children printed until done(), or until every output closed; false
// when a child still runs after `limit` (a hang: each peer gives up on the other by itself
// after HANG_LIMIT, a slow start on a loaded machine included).
bool Pump(const std::vector<childProcess_t*>& children, std::chrono::seconds limit, const std::function<bool()>& done) {
  return qenTest::ReadChildren(children, std::chrono::steady_clock::now() + limit, done);
}
// A peer's wait for the other, then its own play and shutdown.
constexpr std::chrono::seconds SESSION_LIMIT = 2 * qenTest::HANG_LIMIT;

int Finish(childProcess_t& child, bool kill) {
  return qenTest::FinishChild(child, kill ? std::chrono::steady_clock::now() : qenTest::deadline_t::max());
}

std::vector<std::pair<std::string, std::vector<std::string>>> Lines(const std::string& text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    std::vector<std::string> rest;
    std::string w;
    while (words >> w) {
      rest.push_back(w);
    }
    out.emplace_back(head, rest);
  }
  return out;
}

// Every frame the client read is the host's frame of that number, in growing order, and one
// came at least once a second: a second of the host's frames (60) passes between two that
// the client read only while the client's own loop was held up (ran fewer than its 60 turns
// a second), as on a loaded machine. Every host command ran on the client once, in order.
void ExpectClientAgrees(const std::string& hostText, const std::string& clientText) {
  std::map<uint32_t, std::string> hostFrames;
  std::vector<std::string> hostCommands;
  for (const auto& [head, rest] : Lines(hostText)) {
    if (head == "hostframe" && rest.size() == 2) {
      hostFrames[static_cast<uint32_t>(std::stoul(rest[0]))] = rest[1];
    } else if (head == "hostcommand" && rest.size() == 1) {
      hostCommands.push_back(rest[0]);
    }
  }
  std::vector<uint32_t> clientFrames, clientLoops;
  std::vector<std::string> clientCommands;
  for (const auto& [head, rest] : Lines(clientText)) {
    if (head == "clientframe" && rest.size() == 3) {
      const uint32_t number = static_cast<uint32_t>(std::stoul(rest[0]));
      clientFrames.push_back(number);
      clientLoops.push_back(static_cast<uint32_t>(std::stoul(rest[2])));
      ASSERT_EQ(hostFrames.count(number), 1u) << "frame " << number;
      EXPECT_EQ(hostFrames[number], rest[1]) << "frame " << number;
    } else if (head == "clientcommand" && rest.size() == 1) {
      clientCommands.push_back(rest[0]);
    }
  }
  EXPECT_EQ(hostFrames.size(), 180u);
  // A loaded machine slows the client's loop, so it reads fewer of the host's frames; the
  // one-a-second rule below is what a player needs.
  ASSERT_GE(clientFrames.size(), 2u) << clientText;
  for (size_t i = 1; i < clientFrames.size(); i++) {
    EXPECT_GT(clientFrames[i], clientFrames[i - 1]);
    EXPECT_TRUE(clientFrames[i] - clientFrames[i - 1] <= 60u || clientLoops[i] - clientLoops[i - 1] < 60u)
        << "frames " << clientFrames[i - 1] << " and " << clientFrames[i] << " read " << clientLoops[i] - clientLoops[i - 1]
        << " turns of the client's loop apart";
  }
  EXPECT_EQ(clientCommands, hostCommands);
  EXPECT_EQ(hostCommands.size(), 36u);
  EXPECT_NE(clientText.find("Server shutdown"), std::string::npos);
}

void RunPair(bool faults) {
  const std::string peer = qenTest::NetPeerPath();
  std::vector<std::string> hostArgs = {peer, "host", "180"};
  if (faults) {
    hostArgs.push_back("faults");
  }
  childProcess_t host = qenTest::SpawnChild(hostArgs);
  ASSERT_GT(host.pid, 0);
  std::smatch match;
  const std::regex spawned("Server spawned on port (\\d+)");
  const bool gotPort = Pump({&host}, qenTest::HANG_LIMIT, [&] { return std::regex_search(host.text, match, spawned); });
  if (!gotPort) {
    Finish(host, true);
    FAIL() << "no port from the host: " << host.text;
  }
  std::vector<std::string> clientArgs = {peer, "client", match[1].str()};
  if (faults) {
    clientArgs.push_back("faults");
  }
  childProcess_t client = qenTest::SpawnChild(clientArgs);
  ASSERT_GT(client.pid, 0);
  const bool ended = Pump({&host, &client}, SESSION_LIMIT, [&] { return !host.Open() && !client.Open(); });
  EXPECT_TRUE(ended) << "the peers did not end by themselves";
  EXPECT_EQ(Finish(host, !ended), 0) << host.text;
  EXPECT_EQ(Finish(client, !ended), 0) << client.text;

  ExpectClientAgrees(host.text, client.text);
}

TEST(NetworkTwoProcessTest, HostAndClientAgree) { RunPair(false); }

TEST(NetworkTwoProcessTest, HostAndClientAgreeOverALossyLink) { RunPair(true); }

// The host's SpawnManagedServer creates a lobby and its game publishes its player counts;
// the first client finds it with the lobby browser and joins with ConnectToLobby, the
// second starts with "+connect_lobby" and the id. Both reach the connected state over
// peer-to-peer packets and agree with the host; a lobby chat line goes each way.
TEST(NetworkTwoProcessTest, HostAndTwoClientsAgreeOverALobby) {
  const std::string peer = qenTest::NetPeerPath();
  qenTest::TempDir registry;
  qenTest::TempDir out;
  auto env = [&](const std::string& user) {
    const std::filesystem::path dir = out.Path() / user.substr(0, 1);
    std::filesystem::create_directories(dir);
    return std::vector<std::string>{"QEN_SOCIAL_MODE=simulated", "QEN_SOCIAL_REGISTRY=" + registry.Str(),
                                    "QEN_SOCIAL_USER=" + user, "QEN_PEER_OUT=" + dir.string()};
  };
  childProcess_t host = qenTest::SpawnChild({peer, "host", "180", "managed", "2"}, env("1:Host"));
  ASSERT_GT(host.pid, 0);
  std::smatch match;
  const std::regex lobby("(?:^|\\n)lobby (\\d+)\\n");
  if (!Pump({&host}, qenTest::HANG_LIMIT, [&] { return std::regex_search(host.text, match, lobby); })) {
    Finish(host, true);
    FAIL() << "no lobby from the host: " << host.text;
  }
  const std::string id = match[1].str();
  childProcess_t client = qenTest::SpawnChild({peer, "client", "browse", "managed"}, env("2:Client"));
  ASSERT_GT(client.pid, 0);
  const bool browsed =
      Pump({&host, &client}, qenTest::HANG_LIMIT, [&] { return client.text.find("browsed ") != std::string::npos; });
  childProcess_t second;
  if (browsed) {
    second = qenTest::SpawnChild({peer, "client", "request", "managed", "+connect_lobby", id}, env("3:Second"));
  }
  const bool ended =
      Pump({&host, &client, &second}, SESSION_LIMIT, [&] { return !host.Open() && !client.Open() && !second.Open(); });
  EXPECT_TRUE(browsed) << client.text;
  EXPECT_TRUE(ended) << "the peers did not end by themselves";
  EXPECT_EQ(Finish(host, !ended), 0) << host.text;
  EXPECT_EQ(Finish(client, !ended), 0) << client.text;
  if (browsed) {
    EXPECT_EQ(Finish(second, !ended), 0) << second.text;
  }
  EXPECT_NE(host.text.find("Server spawned on managed service"), std::string::npos) << host.text;
  // The host's lobby name and counts, as its game wrote them before anyone joined.
  EXPECT_NE(client.text.find("browsed " + id + " 1 8 Host's lobby\n"), std::string::npos) << client.text;
  EXPECT_NE(second.text.find("Fast tracking to lobby " + id), std::string::npos) << second.text;
  for (const childProcess_t* c : {&client, &second}) {
    EXPECT_NE(c->text.find("Connected!"), std::string::npos) << c->text;
    EXPECT_NE(c->text.find("chat Host : chat from host\n"), std::string::npos) << c->text;
    ExpectClientAgrees(host.text, c->text);
  }
  EXPECT_NE(host.text.find("chat Client : chat from Client\n"), std::string::npos) << host.text;
  EXPECT_NE(host.text.find("chat Second : chat from Second\n"), std::string::npos) << host.text;
}

}  // namespace
