#include "engine/platform/Termination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace qenPlatform {
namespace {

constexpr int kFatalExitCode = 3;

// Only lock-free atomics and async-signal-safe calls below: the handlers run inside any
// call of any thread.
std::atomic<int> g_requestSignal{0};  // the first request's signal, 0 before one
std::atomic<bool> g_requestPending{false};
std::atomic<bool> g_fatal{false};
// The children list of the thread that reported the fatal error, written before g_fatal
// is set and read only after it.
char g_fatalChildren[64] = "";
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The error's message box may be a process of its own that the reporting thread started
// (SDL forks one, or runs a dialog program): it must not stay on the screen once the
// program is gone, so the children of that thread are asked to end first.
[[noreturn]] void EndFatal() {
  if (g_fatalChildren[0] != '\0') {
    const int fd = open(g_fatalChildren, O_RDONLY);
    if (fd >= 0) {
      char text[512];
      const ssize_t got = read(fd, text, sizeof(text) - 1);
      close(fd);
      pid_t pid = 0;
      for (ssize_t i = 0; i <= got; i++) {
        if (i < got && text[i] >= '0' && text[i] <= '9') {
          pid = pid * 10 + (text[i] - '0');
        } else if (pid > 0) {
          kill(pid, SIGTERM);
          pid = 0;
        }
      }
    }
  }
  _exit(kFatalExitCode);
}

[[noreturn]] void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action ends the process
}

void OnTerminationSignal(int signal) {
  if (g_fatal.load()) {
    EndFatal();
  }
  int none = 0;
  if (!g_requestSignal.compare_exchange_strong(none, signal)) {
    EndBySignal(signal);
  }
  g_requestPending.store(true);
  alarm(kTerminationGraceSeconds);
}

void OnGraceOver(int) {
  if (g_fatal.load()) {
    EndFatal();
  }
  const int signal = g_requestSignal.load();
  if (signal != 0) {
    EndBySignal(signal);
  }
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Calls the signal interrupts go on: the request is taken later, on the main thread.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallTerminationHandlers() {
  Install(SIGTERM, OnTerminationSignal);
  Install(SIGINT, OnTerminationSignal);
  Install(SIGALRM, OnGraceOver);
}

bool TakeTerminationRequest() { return g_requestPending.exchange(false); }

void MarkFatalError() {
  std::snprintf(g_fatalChildren, sizeof(g_fatalChildren), "/proc/self/task/%ld/children", syscall(SYS_gettid));
  g_fatal.store(true);
  if (g_requestSignal.load() != 0) {
    _exit(kFatalExitCode);
  }
}

}  // namespace qenPlatform
