/*
 * A relay thread takes datagrams from one listening socket and from one upstream socket per
 * client, lets DrawCopies decide each one's fate, and keeps the surviving copies in a queue
 * ordered by due time until they are sent. The constructor opens the listening socket and starts
 * Run; the destructor raises the stop flag and joins. Queue, generator and client tables are
 * locals of Run, so other threads reach the running relay only through atomic flags and counters.
 */
#include "tests/support/LossyUdpLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace qenTest {

namespace {

using steady = std::chrono::steady_clock;

// A non-blocking UDP socket bound to 127.0.0.1 on the port (0: any); -1 on failure.
int OpenLoopbackSocket(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Run reads a socket until the call fails; on a blocking socket it would stand still once the
  // socket is empty.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port) : 0;
}

// The 32 address bits sit above the 16 port bits, so two clients never share a key. Both stay in
// network byte order, since keys are only compared.
uint64_t Key(const sockaddr_in& address) {
  return (static_cast<uint64_t>(address.sin_addr.s_addr) << 16) | address.sin_port;
}

struct held_t {
  int from;  // the socket that sends it
  sockaddr_in to;
  std::vector<uint8_t> bytes;
};

}  // namespace

// Draws come in a fixed order (loss, duplication, one delay per copy), so a seed repeats its
// series. They lie in [0, 1): a chance of 0 never strikes, a chance of 1 always does. With the
// default faults, draws of 0.50, 0.01, 0.20 and 0.90 give two copies, held 6 and 27 ms.
std::vector<double> DrawCopies(const linkFaults_t& faults, std::mt19937& random) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (chance(random) < faults.loss) {
    return {};
  }
  std::vector<double> delays(chance(random) < faults.duplication ? 2 : 1);
  for (double& delay : delays) {
    delay = chance(random) * faults.maxDelayMs;
  }
  return delays;
}

lossyUdpLink_t::lossyUdpLink_t(uint16_t serverPort, const linkFaults_t& faults, uint16_t listenPort)
    : m_serverPort(serverPort), m_faults(faults) {
  m_listen = OpenLoopbackSocket(listenPort);
  if (m_listen < 0) {
    return;
  }
  // Set before the thread starts and not changed after, so Port() needs no lock.
  m_port = BoundPort(m_listen);
  m_thread = std::thread([this] { Run(); });
}

lossyUdpLink_t::~lossyUdpLink_t() {
  m_bStop = true;
  if (m_thread.joinable()) {
    // Joined before the close below, since Run still uses m_listen until it returns.
    m_thread.join();
  }
  if (m_listen >= 0) {
    close(m_listen);
  }
}

void lossyUdpLink_t::Run() {
  std::mt19937 random(m_faults.seed);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(m_serverPort);

  // Each client's socket towards the server, and the client it answers.
  std::map<uint64_t, int> upstreamOf;
  std::map<int, sockaddr_in> clientOf;
  // Sorted by due time, which is how a later datagram overtakes an earlier one; a multimap because
  // two copies may fall due at the same instant.
  std::multimap<steady::time_point, held_t> held;
  std::vector<uint8_t> buffer(65536);

  auto take = [&](int from, const sockaddr_in& to, size_t size) {
    m_taken++;
    const std::vector<double> copies = DrawCopies(m_faults, random);
    if (copies.empty()) {
      m_lost++;
      return;
    }
    m_doubled += copies.size() - 1;
    for (const double delayMs : copies) {
      const auto wait = std::chrono::duration<double, std::milli>(delayMs);
      // The bytes are copied because the next receive overwrites the shared buffer.
      held.emplace(
          steady::now() + std::chrono::duration_cast<steady::duration>(wait),
          held_t{from, to, std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(size))});
    }
  };

  while (!m_bStop) {
    if (m_bHeld) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    int timeoutMs = 5;
    if (!held.empty()) {
      const auto until =
          std::chrono::duration_cast<std::chrono::milliseconds>(held.begin()->first - steady::now());
      // Wait until the first copy is due, within 0 to 5 ms: 20 ms left gives 5, 3.7 gives 3, an
      // overdue one 0. The cap lets the loop notice the stop and hold flags soon.
      timeoutMs = static_cast<int>(std::clamp<int64_t>(until.count(), 0, 5));
    }
    std::vector<pollfd> fds = {{m_listen, POLLIN, 0}};
    for (const auto& [fd, client] : clientOf) {
      fds.push_back({fd, POLLIN, 0});
    }
    poll(fds.data(), fds.size(), timeoutMs);

    // From the clients, each through its own socket towards the server.
    for (;;) {
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      const ssize_t n =
          recvfrom(m_listen, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      // Only a negative result ends the loop: 0 is an empty datagram, which is relayed too.
      if (n < 0) {
        break;
      }
      // A new client's entry starts as 0, meaning no socket yet. A failed open stays as -1, and
      // that client's datagrams are then read and dropped uncounted.
      int& upstream = upstreamOf[Key(from)];
      if (upstream == 0) {
        upstream = OpenLoopbackSocket(0);
        if (upstream < 0) {
          continue;
        }
        clientOf[upstream] = from;
      }
      if (upstream > 0) {
        take(upstream, server, static_cast<size_t>(n));
      }
    }
    // From the server, back to the client of that socket.
    for (const auto& [fd, client] : clientOf) {
      for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
          break;
        }
        // Answers leave through m_listen, so the client sees them come from the port it sent to.
        take(m_listen, client, static_cast<size_t>(n));
      }
    }
    // What is due goes.
    const auto now = steady::now();
    while (!held.empty() && held.begin()->first <= now) {
      const held_t& h = held.begin()->second;
      sendto(h.from, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&h.to),
             sizeof(h.to));
      held.erase(held.begin());
    }
  }
  // Copies still queued at the stop are dropped unsent.
  for (const auto& [fd, client] : clientOf) {
    close(fd);
  }
}

}  // namespace qenTest
