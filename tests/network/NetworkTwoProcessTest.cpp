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

// Ends a child as the system does when the test gave up on the session; else waits for
// its end (each peer gives up on the other by itself).
int Finish(childProcess_t& child, bool end) { return end ? qenTest::EndChild(child) : qenTest::FinishChild(child); }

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

// The floor of the frames' pace: a frame reaches the client at least once a second. It is
// judged on both peers' own clocks (qenTest::ownClock_t), which a busy machine stops while
// it keeps a peer from a processor: between two frames the client read, more than a second
// may pass on the client's clock only while the host's clock ran less than half a second
// (a host held up, which then made its frames in a burst, had none for the client to read).
constexpr double FLOOR_TICS = 60.0;
constexpr double HOST_RAN_TICS = 30.0;

struct frameRead_t {
  uint32_t number = 0;
  std::string crc;
  double own = 0.0;  // the peer's own clock when it made or read the frame
};

// A peer's "<head> <number> <crc> <own>" lines.
std::vector<frameRead_t> Frames(const std::string& text, const std::string& head) {
  std::vector<frameRead_t> frames;
  for (const auto& [word, rest] : Lines(text)) {
    if (word == head && rest.size() == 3) {
      frames.push_back({static_cast<uint32_t>(std::stoul(rest[0])), rest[1], std::stod(rest[2])});
    }
  }
  return frames;
}

// Each pair of frames the client read one after the other below the floor, said with the
// time between them on each peer's clock.
std::vector<std::string> GapsBelowTheFloor(const std::string& hostText, const std::string& clientText) {
  std::map<uint32_t, double> made;
  for (const frameRead_t& f : Frames(hostText, "hostframe")) {
    made[f.number] = f.own;
  }
  const std::vector<frameRead_t> read = Frames(clientText, "clientframe");
  std::vector<std::string> gaps;
  for (size_t i = 1; i < read.size(); i++) {
    const frameRead_t &a = read[i - 1], &b = read[i];
    if (made.count(a.number) == 0 || made.count(b.number) == 0) {
      continue;
    }
    const double client = b.own - a.own, host = made[b.number] - made[a.number];
    if (client > FLOOR_TICS && host > HOST_RAN_TICS) {
      std::ostringstream gap;
      gap << "frames " << a.number << " and " << b.number << ": " << client << " tics apart on the client's clock, "
          << host << " on the host's";
      gaps.push_back(gap.str());
    }
  }
  return gaps;
}

// Every frame the client read is the host's frame of that number, in growing order, and
// the frames keep the floor's pace. Every host command ran on the client once, in order.
void ExpectClientAgrees(const std::string& hostText, const std::string& clientText) {
  std::map<uint32_t, std::string> hostFrames;
  std::vector<std::string> hostCommands;
  for (const frameRead_t& f : Frames(hostText, "hostframe")) {
    hostFrames[f.number] = f.crc;
  }
  for (const auto& [head, rest] : Lines(hostText)) {
    if (head == "hostcommand" && rest.size() == 1) {
      hostCommands.push_back(rest[0]);
    }
  }
  const std::vector<frameRead_t> clientFrames = Frames(clientText, "clientframe");
  std::vector<std::string> clientCommands;
  for (const auto& [head, rest] : Lines(clientText)) {
    if (head == "clientcommand" && rest.size() == 1) {
      clientCommands.push_back(rest[0]);
    }
  }
  EXPECT_EQ(hostFrames.size(), 180u);
  ASSERT_GE(clientFrames.size(), 2u) << clientText;
  for (size_t i = 0; i < clientFrames.size(); i++) {
    const frameRead_t& f = clientFrames[i];
    ASSERT_EQ(hostFrames.count(f.number), 1u) << "frame " << f.number;
    EXPECT_EQ(hostFrames[f.number], f.crc) << "frame " << f.number;
    if (i > 0) {
      EXPECT_GT(f.number, clientFrames[i - 1].number);
    }
  }
  for (const std::string& gap : GapsBelowTheFloor(hostText, clientText)) {
    ADD_FAILURE() << gap;
  }
  EXPECT_EQ(clientCommands, hostCommands);
  EXPECT_EQ(hostCommands.size(), 36u);
  EXPECT_NE(clientText.find("Server shutdown"), std::string::npos);
}

// A host and a client of the peer program, both with the words `both`, the client also with
// `clientOnly`, run to their ends; their outputs.
void RunPair(const std::vector<std::string>& both, const std::vector<std::string>& clientOnly, std::string& hostText,
             std::string& clientText) {
  const std::string peer = qenTest::NetPeerPath();
  std::vector<std::string> hostArgs = {peer, "host", "180"};
  hostArgs.insert(hostArgs.end(), both.begin(), both.end());
  childProcess_t host = qenTest::SpawnChild(hostArgs);
  ASSERT_GT(host.pid, 0);
  std::smatch match;
  const std::regex spawned("Server spawned on port (\\d+)");
  const bool gotPort = qenTest::ReadChildren({&host}, [&] { return std::regex_search(host.text, match, spawned); });
  if (!gotPort) {
    Finish(host, true);
    FAIL() << "no port from the host: " << host.text;
  }
  std::vector<std::string> clientArgs = {peer, "client", match[1].str()};
  clientArgs.insert(clientArgs.end(), both.begin(), both.end());
  clientArgs.insert(clientArgs.end(), clientOnly.begin(), clientOnly.end());
  childProcess_t client = qenTest::SpawnChild(clientArgs);
  ASSERT_GT(client.pid, 0);
  const bool ended = qenTest::ReadChildren({&host, &client}, [&] { return host.Ended() && client.Ended(); });
  EXPECT_TRUE(ended) << "the peers did not end by themselves";
  EXPECT_EQ(Finish(host, !ended), 0) << host.text;
  EXPECT_EQ(Finish(client, !ended), 0) << client.text;
  hostText = host.text;
  clientText = client.text;
}

TEST(NetworkTwoProcessTest, HostAndClientAgree) {
  std::string host, client;
  ASSERT_NO_FATAL_FAILURE(RunPair({}, {}, host, client));
  ExpectClientAgrees(host, client);
}

TEST(NetworkTwoProcessTest, HostAndClientAgreeOverALossyLink) {
  std::string host, client;
  ASSERT_NO_FATAL_FAILURE(RunPair({"faults"}, {}, host, client));
  ExpectClientAgrees(host, client);
}

// The floor's judge catches a client whose own loop holds itself up: one that blocks a
// second once leaves a gap below the floor (the second of its own clock, and what the rest
// of its turn took).
TEST(NetworkTwoProcessTest, AClientLoopThatBlocksASecondFallsBelowTheFloor) {
  std::string host, client;
  ASSERT_NO_FATAL_FAILURE(RunPair({}, {"block", "1"}, host, client));
  const std::vector<std::string> gaps = GapsBelowTheFloor(host, client);
  EXPECT_EQ(gaps.size(), 1u) << client;
}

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
  if (!qenTest::ReadChildren({&host}, [&] { return std::regex_search(host.text, match, lobby); })) {
    Finish(host, true);
    FAIL() << "no lobby from the host: " << host.text;
  }
  const std::string id = match[1].str();
  childProcess_t client = qenTest::SpawnChild({peer, "client", "browse", "managed"}, env("2:Client"));
  ASSERT_GT(client.pid, 0);
  const bool browsed =
      qenTest::ReadChildren({&host, &client}, [&] { return client.text.find("browsed ") != std::string::npos; });
  childProcess_t second;
  if (browsed) {
    second = qenTest::SpawnChild({peer, "client", "request", "managed", "+connect_lobby", id}, env("3:Second"));
  }
  const bool ended = qenTest::ReadChildren({&host, &client, &second}, [&] {
    return host.Ended() && client.Ended() && (second.pid <= 0 || second.Ended());
  });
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
