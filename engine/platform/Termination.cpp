#include "engine/platform/Termination.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace qenPlatform {
namespace {

constexpr int kFatalExitCode = 3;

// Only lock-free atomics and async-signal-safe calls below: the handlers run inside any
// call of any thread.
std::atomic<int> g_requestSignal{0};  // the first request's signal, 0 before one
std::atomic<bool> g_requestPending{false};
std::atomic<bool> g_fatal{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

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
    _exit(kFatalExitCode);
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
    _exit(kFatalExitCode);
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
  g_fatal.store(true);
  if (g_requestSignal.load() != 0) {
    _exit(kFatalExitCode);
  }
}

}  // namespace qenPlatform
