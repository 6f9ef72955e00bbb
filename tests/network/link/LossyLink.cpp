// A poor link on this machine for playing a network game by hand under the conditions the
// tests use: "qen_lossy_link <port> <host port> [loss duplication max-delay-ms]" takes the
// clients' datagrams on 127.0.0.1:<port> and relays them to the host's port and back,
// losing, repeating and holding back datagrams both ways (by default 0.05, 0.02 and 30),
// until SIGINT or SIGTERM; it prints its counts every five seconds.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/LossyUdpLink.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void Stop(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) {
    std::fprintf(stderr, "usage: qen_lossy_link <port> <host port> [loss duplication max-delay-ms]\n");
    return 2;
  }
  qenTest::linkFaults_t faults;
  if (argc == 6) {
    faults.loss = std::atof(argv[3]);
    faults.duplication = std::atof(argv[4]);
    faults.maxDelayMs = std::atof(argv[5]);
  }
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  const int port = std::atoi(argv[1]);
  const int host = std::atoi(argv[2]);
  if (port <= 0 || port > 65535 || host <= 0 || host > 65535) {
    std::fprintf(stderr, "qen_lossy_link: ports run from 1 to 65535\n");
    return 2;
  }
  qenTest::lossyUdpLink_t link(static_cast<uint16_t>(host), faults, static_cast<uint16_t>(port));
  if (link.Port() == 0) {
    std::fprintf(stderr, "qen_lossy_link: cannot take port %d\n", port);
    return 1;
  }
  std::printf("relaying 127.0.0.1:%d to 127.0.0.1:%d: loss %.3f, duplication %.3f, delay 0 to %.1f ms\n",
              port, host, faults.loss, faults.duplication, faults.maxDelayMs);
  std::fflush(stdout);
  for (int tick = 1; g_stop == 0; tick++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (tick % 50 == 0) {
      std::printf("taken %llu lost %llu doubled %llu\n", static_cast<unsigned long long>(link.Taken()),
                  static_cast<unsigned long long>(link.Lost()),
                  static_cast<unsigned long long>(link.Doubled()));
      std::fflush(stdout);
    }
  }
  return 0;
}
