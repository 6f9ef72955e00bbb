#include "engine/platform/windows/PlatformAppSDLWindows.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/common/NeverDestroyed.h"

extern char** environ;

void qenPlatformAppSDLWindows::Exit() {
  std::fflush(nullptr);
  _exit(0);
}

void qenPlatformAppSDLWindows::OutputDebugText(const char* text) {
  // No debugger channel here: the text goes to standard output only.
  qenPlatformApp::OutputDebugText(text);
}

void qenPlatformAppSDLWindows::DebugBreak() { raise(SIGTRAP); }

void qenLocaleNameFromPosix(const char* posixName, char* out, int outSize) {
  if (!out || outSize <= 0) {
    return;
  }
  const char* fallback = "en-US";
  if (!posixName || !posixName[0] || std::strcmp(posixName, "C") == 0 || std::strncmp(posixName, "C.", 2) == 0 ||
      std::strcmp(posixName, "POSIX") == 0) {
    std::snprintf(out, static_cast<size_t>(outSize), "%s", fallback);
    return;
  }
  int length = 0;
  for (const char* p = posixName; *p && *p != '.' && *p != '@' && length < 5 && length < outSize - 1; p++) {
    out[length++] = *p == '_' ? '-' : *p;
  }
  out[length] = '\0';
}

const char* qenPlatformAppSDLWindows::GetLocaleName() {
  static thread_local char name[8];
  const char* posixName = std::getenv("LC_ALL");
  if (!posixName || !posixName[0]) {
    posixName = std::getenv("LANG");
  }
  qenLocaleNameFromPosix(posixName, name, sizeof(name));
  return name;
}

void qenPlatformAppSDLWindows::Terminate() {
  std::fflush(nullptr);
  _exit(3);
}

void qenPlatformAppSDLWindows::RaiseException(uint32_t code) {
  // The operating-system exception codes map onto the matching signals.
  switch (code) {
    case 0xC0000094u:  // integer division by zero
    case 0xC000008Eu:  // float division by zero
      raise(SIGFPE);
      break;
    case 0xC000001Du:  // illegal instruction
      raise(SIGILL);
      break;
    default:
      raise(SIGSEGV);
      break;
  }
}

void qenPlatformAppSDLWindows::OpenFolderInShell(const char* path) {
  GetNativeWindowHandle();  // fatal without a window
  // The desktop's opener, started with an argument vector and never through a shell.
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(path ? path : "."), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    Warning("qenPlatformAppSDLWindows::OpenFolderInShell: unable to start %s\n", program);
    return;
  }
  // Reap the opener when it ends so it does not linger as a zombie until we exit.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  MinimizeWindow();
}

// The one application object of the process. cApp is constant-initialised with its
// address, so it is valid before any dynamic initialiser runs; the object itself may be
// used once static initialisation is over.
static qenNeverDestroyed<qenPlatformAppSDLWindows> g_platformAppStorage;
static qenPlatformAppSDLWindows& g_platformApp = g_platformAppStorage.object;

namespace qenPlatform {

constinit qenPlatformApp* cApp = &g_platformApp;

qenPlatformApp* DefaultApp() { return &g_platformApp; }

void ResetApp() {
  cApp = &g_platformApp;
  g_platformApp.ResetState();
  ResetHooks();
}

}  // namespace qenPlatform
