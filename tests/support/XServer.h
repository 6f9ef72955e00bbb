#pragma once
// An X server (Xvfb) of this test process, for tests that need a real display: Vulkan
// windows, and message boxes that a whole-program test keeps unanswered.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace qenTest {

// One X server for the whole test process, stopped at exit. Empty when Xvfb could not
// be started (the test then fails on the display).
inline const std::string& XDisplay() {
  struct server_t {
    pid_t pid = -1;
    std::string display;
    qenTest::TempDir runtime;
    server_t() {
      int fds[2];
      if (pipe(fds) != 0) {
        return;
      }
      pid = fork();
      if (pid == 0) {
        close(fds[0]);
        // The server goes with the test process, and holds none of its output pipes: a
        // crashed test must not leave a server that keeps the test runner waiting.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
          dup2(devnull, 0);
          dup2(devnull, 1);
          dup2(devnull, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        // No reset when the last client goes: the next test's window would find the server
        // in the middle of it.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[1]);
      char text[32] = {};
      size_t used = 0;
      while (used < sizeof(text) - 1) {
        const ssize_t n = read(fds[0], text + used, sizeof(text) - 1 - used);
        if (n <= 0) {
          break;
        }
        used += static_cast<size_t>(n);
        if (std::memchr(text, '\n', used) != nullptr) {
          break;
        }
      }
      close(fds[0]);
      const int number = std::atoi(text);
      if (used > 0 && text[0] >= '0' && text[0] <= '9' && AcceptsClients(number, pid)) {
        display = ":" + std::to_string(number);
      }
      // SDL's Wayland probing and the loader's caches want a runtime folder of their own.
      setenv("XDG_RUNTIME_DIR", runtime.Str().c_str(), 1);
    }
    // Under load the server may name its display before its socket takes clients; a
    // client that comes too early finds no display at all. Waited for while the server runs.
    static bool AcceptsClients(int number, pid_t server) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      return WaitWhileRuns(server, [&path] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) {
          return false;
        }
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        return connected;
      });
    }
    ~server_t() {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  };
  static server_t s_server;
  return s_server.display;
}

}  // namespace qenTest
