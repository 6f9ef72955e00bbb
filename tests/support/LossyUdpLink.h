#pragma once
// A UDP relay on 127.0.0.1 that stands between clients and a server as a poor link does:
// each datagram, either way, is lost with one chance, sent twice with another, and each
// copy held back a random time of its own (so a later datagram may pass it). Each client
// address gets a socket of its own towards the server, so the server tells the clients
// apart. The relay runs on a thread of its own from construction to destruction; the
// faults come from a seeded generator (the peers' timing still varies from run to run).

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace qenTest {

struct linkFaults_t {
  double loss = 0.05;         // chance that a datagram is lost
  double duplication = 0.02;  // chance that a datagram that goes is sent twice
  double maxDelayMs = 30.0;   // each copy waits 0 to this many milliseconds
  uint32_t seed = 1;
};

// What the link does to one datagram, drawn from its generator as the relay draws it: the
// milliseconds each copy that goes is held back (none: it is lost). Tests in one process
// take a link's faults from here too.
std::vector<double> DrawCopies(const linkFaults_t& faults, std::mt19937& random);

class lossyUdpLink_t {
 public:
  // Relays to the server's port on 127.0.0.1, taking the clients' datagrams on
  // listenPort (0: a free port).
  lossyUdpLink_t(uint16_t serverPort, const linkFaults_t& faults, uint16_t listenPort = 0);
  ~lossyUdpLink_t();
  lossyUdpLink_t(const lossyUdpLink_t&) = delete;
  lossyUdpLink_t& operator=(const lossyUdpLink_t&) = delete;

  // The port the clients send to; 0 when the relay could not start.
  uint16_t Port() const { return m_port; }
  // Datagrams taken in, lost and sent twice so far, both ways together.
  uint64_t Taken() const { return m_taken.load(); }
  uint64_t Lost() const { return m_lost.load(); }
  uint64_t Doubled() const { return m_doubled.load(); }
  // Held, the relay stands still as a stopped one does: nothing goes either way and what
  // comes waits in its sockets; let go, it takes the backlog in and sends it on, each
  // datagram with the link's faults.
  void Hold(bool held) { m_bHeld = held; }

 private:
  void Run();

  uint16_t m_serverPort;
  linkFaults_t m_faults;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bHeld{false};
  std::atomic<uint64_t> m_taken{0}, m_lost{0}, m_doubled{0};
  std::thread m_thread;
};

}  // namespace qenTest
