// A host and a client as two processes of the peer program, over UDP on 127.0.0.1, and
// a host with two clients over the managed transport of a lobby in the stand-in SDK's
// simulated mode (its peer-to-peer packets also stay on 127.0.0.1).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/QenTest.h"

extern char** environ;

namespace {

struct child_t {
  pid_t pid = -1;
  int out = -1;
  std::string text;
  bool open = true;
};

// The child runs with this process's environment plus `extra` ("NAME=value").
child_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
  child_t child;
  std::vector<std::string> env = extra;
  for (char** e = environ; *e != nullptr; e++) {
    env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (const std::string& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) {
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  child.out = fds[0];
  return child;
}

// Reads whatever the children printed, for up to timeoutMs; false when it timed out.
bool Pump(std::vector<child_t*> children, int timeoutMs, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::vector<pollfd> fds;
    for (child_t* c : children) {
      if (c->open) {
        fds.push_back({c->out, POLLIN, 0});
      }
    }
    if (fds.empty()) {
      return true;
    }
    poll(fds.data(), fds.size(), 50);
    for (child_t* c : children) {
      for (const pollfd& p : fds) {
        if (p.fd == c->out && (p.revents & (POLLIN | POLLHUP)) != 0) {
          char buffer[4096];
          const ssize_t n = read(c->out, buffer, sizeof(buffer));
          if (n > 0) {
            c->text.append(buffer, static_cast<size_t>(n));
          } else {
            c->open = false;
          }
        }
      }
    }
  }
  return true;
}

int Finish(child_t& child, bool kill) {
  if (kill && child.pid > 0) {
    ::kill(child.pid, SIGKILL);
  }
  int status = 0;
  if (child.pid > 0) {
    waitpid(child.pid, &status, 0);
  }
  if (child.out >= 0) {
    close(child.out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

// Every frame the client read is the host's frame of that number, at least one a second
// and in growing order, and every host command ran on the client once, in order.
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
  std::vector<uint32_t> clientFrames;
  std::vector<std::string> clientCommands;
  for (const auto& [head, rest] : Lines(clientText)) {
    if (head == "clientframe" && rest.size() == 2) {
      const uint32_t number = static_cast<uint32_t>(std::stoul(rest[0]));
      clientFrames.push_back(number);
      ASSERT_EQ(hostFrames.count(number), 1u) << "frame " << number;
      EXPECT_EQ(hostFrames[number], rest[1]) << "frame " << number;
    } else if (head == "clientcommand" && rest.size() == 1) {
      clientCommands.push_back(rest[0]);
    }
  }
  EXPECT_EQ(hostFrames.size(), 180u);
  ASSERT_GE(clientFrames.size(), 20u) << clientText;
  for (size_t i = 1; i < clientFrames.size(); i++) {
    EXPECT_GT(clientFrames[i], clientFrames[i - 1]);
    // At least one frame a second at 60 frames a second.
    EXPECT_LE(clientFrames[i] - clientFrames[i - 1], 60u);
  }
  EXPECT_EQ(clientCommands, hostCommands);
  EXPECT_EQ(hostCommands.size(), 36u);
  EXPECT_NE(clientText.find("Server shutdown"), std::string::npos);
}

void RunPair(bool faults) {
  const std::string peer = QEN_NET_PEER_PATH;
  std::vector<std::string> hostArgs = {peer, "host", "180"};
  if (faults) {
    hostArgs.push_back("faults");
  }
  child_t host = Spawn(hostArgs);
  ASSERT_GT(host.pid, 0);
  std::smatch match;
  const std::regex spawned("Server spawned on port (\\d+)");
  const bool gotPort = Pump({&host}, 10000, [&] { return std::regex_search(host.text, match, spawned); });
  if (!gotPort) {
    Finish(host, true);
    FAIL() << "no port from the host: " << host.text;
  }
  std::vector<std::string> clientArgs = {peer, "client", match[1].str()};
  if (faults) {
    clientArgs.push_back("faults");
  }
  child_t client = Spawn(clientArgs);
  ASSERT_GT(client.pid, 0);
  const bool ended = Pump({&host, &client}, 60000, [&] { return !host.open && !client.open; });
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
  const std::string peer = QEN_NET_PEER_PATH;
  qenTest::TempDir registry;
  qenTest::TempDir out;
  auto env = [&](const std::string& user) {
    const std::filesystem::path dir = out.Path() / user.substr(0, 1);
    std::filesystem::create_directories(dir);
    return std::vector<std::string>{"QEN_SOCIAL_MODE=simulated", "QEN_SOCIAL_REGISTRY=" + registry.Str(),
                                    "QEN_SOCIAL_USER=" + user, "QEN_PEER_OUT=" + dir.string()};
  };
  child_t host = Spawn({peer, "host", "180", "managed", "2"}, env("1:Host"));
  ASSERT_GT(host.pid, 0);
  std::smatch match;
  const std::regex lobby("(?:^|\\n)lobby (\\d+)\\n");
  if (!Pump({&host}, 20000, [&] { return std::regex_search(host.text, match, lobby); })) {
    Finish(host, true);
    FAIL() << "no lobby from the host: " << host.text;
  }
  const std::string id = match[1].str();
  child_t client = Spawn({peer, "client", "browse", "managed"}, env("2:Client"));
  ASSERT_GT(client.pid, 0);
  const bool browsed = Pump({&host, &client}, 20000, [&] { return client.text.find("browsed ") != std::string::npos; });
  child_t second;
  second.open = false;
  if (browsed) {
    second = Spawn({peer, "client", "request", "managed", "+connect_lobby", id}, env("3:Second"));
  }
  const bool ended = Pump({&host, &client, &second}, 90000, [&] { return !host.open && !client.open && !second.open; });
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
  for (const child_t* c : {&client, &second}) {
    EXPECT_NE(c->text.find("Connected!"), std::string::npos) << c->text;
    EXPECT_NE(c->text.find("chat Host : chat from host\n"), std::string::npos) << c->text;
    ExpectClientAgrees(host.text, c->text);
  }
  EXPECT_NE(host.text.find("chat Client : chat from Client\n"), std::string::npos) << host.text;
  EXPECT_NE(host.text.find("chat Second : chat from Second\n"), std::string::npos) << host.text;
}

}  // namespace
