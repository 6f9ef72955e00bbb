#include "engine/platform/windows/ConsoleWindows.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/common/NeverDestroyed.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

// Typed line and finished line of ReadLine.
char g_inputLine[qenPlatformConsoleWindows::LINE_SIZE + 1];
int g_inputLength = 0;
char g_finishedLine[qenPlatformConsoleWindows::LINE_SIZE + 1];

bool HasArg(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc && argv; i++) {
    if (argv[i] && qenStr::CompareNoCase(argv[i], name) == 0) {
      return true;
    }
  }
  return false;
}

void WriteFd(int fd, const char* data, uint64_t length) {
  while (length > 0) {
    ssize_t done = write(fd, data, length);
    if (done <= 0) {
      return;
    }
    data += done;
    length -= static_cast<uint64_t>(done);
  }
}

// Adds a line to the in-game console's output only (not to the log).
void ConsolePrint(const qenColor_t& color, const char* text) {
  // Init runs on the main thread before anything else, so reading the sink by swapping
  // it out and back cannot race.
  qenPlatform::consoleSinkFn_t sink = qenPlatform::SetConsoleSink(nullptr);
  qenPlatform::SetConsoleSink(sink);
  if (sink) {
    sink(color, text);
  }
}

}  // namespace

void qenPlatformConsoleWindows::Init(int argc, char** argv) {
  m_argc = argc;
  m_argv = argv;
  if (!HasArg(argc, argv, "-stdout")) {
    m_bDisabled = false;
    m_bActive = false;
    return;
  }
  bool attached = false;
  m_bWritesThroughStdout = false;
  struct stat info {};
  bool haveHandle = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  if (haveHandle) {
    // A disk file gives file information and is not a console; a terminal, a pipe or
    // a socket is written to through standard output.
    if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) {
      m_bActive = true;
      m_bWritesThroughStdout = true;
    }
  } else if (m_outputHandle < 0) {
    // No standard output: the terminal the program was started from.
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      m_outputHandle = fd;
      m_inputHandle = fd;
      m_bOwnsHandle = true;
      m_bActive = true;
      attached = true;
    }
  }
  if (m_bActive && attached) {
    static const char title[] = "\033]0;Skarn EX\007";
    WriteFd(m_outputHandle, title, sizeof(title) - 1);
  }
  if (m_bActive) {
    ConsolePrint(COLOR_WHITE, "Dedicated console initialized\n");
  } else {
    m_bDisabled = true;
  }
}

bool qenPlatformConsoleWindows::EnsureActive() {
  if (!m_bActive && !m_bDisabled) {
    Init(m_argc, m_argv);
  }
  return m_bActive;
}

bool qenPlatformConsoleWindows::IsActive() { return m_bActive && !m_bDisabled; }

void qenPlatformConsoleWindows::Write(const char* data, uint64_t length) {
  if (!m_bActive || m_bDisabled || !data) {
    return;
  }
  if (m_bWritesThroughStdout) {
    std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
  } else if (m_outputHandle >= 0) {
    WriteFd(m_outputHandle, data, length);
  }
}

qenStr qenPlatformConsoleWindows::ReadLine() {
  if (!m_bActive || m_bDisabled) {
    return qenStr();
  }
  int fd = m_inputHandle >= 0 ? m_inputHandle : STDIN_FILENO;
  char last = 0;
  while (g_inputLength < LINE_SIZE) {
    struct pollfd waiting {
      fd, POLLIN, 0
    };
    if (poll(&waiting, 1, 0) <= 0 || !(waiting.revents & POLLIN)) {
      break;
    }
    char c = 0;
    if (read(fd, &c, 1) != 1) {
      break;
    }
    last = c;
    if (c == '\b' || c == 127) {
      if (g_inputLength > 0) {
        g_inputLength--;
        Write("\b \b", 3);
      }
      continue;
    }
    g_inputLine[g_inputLength++] = c;
    Write(&c, 1);
    if (c == '\r' || c == '\n') {
      break;
    }
  }
  if (last == '\r' || last == '\n') {
    Write("\n", 1);
    g_inputLine[g_inputLength] = '\0';
    std::memcpy(g_finishedLine, g_inputLine, static_cast<size_t>(g_inputLength) + 1);
    g_inputLength = 0;
    return qenStr(g_finishedLine);
  }
  return qenStr();
}

void qenPlatformConsoleWindows::Reset() {
  if (m_bOwnsHandle && m_outputHandle >= 0) {
    close(m_outputHandle);
  }
  m_outputHandle = -1;
  m_inputHandle = -1;
  m_bOwnsHandle = false;
  m_bDisabled = false;
  m_bActive = false;
  m_bWritesThroughStdout = false;
  m_argc = 0;
  m_argv = nullptr;
  g_inputLength = 0;
}

namespace {

qenNeverDestroyed<qenPlatformConsoleWindows> g_consoleStorage;

// The platform application's Main brings the console up first and asks whether it
// writes through the inherited standard output.
bool InitConsoleForMain(int argc, char** argv) {
  qenPlatform::cPlatformConsole->Init(argc, argv);
  return qenPlatform::cPlatformConsole->WritesThroughStdout() && qenPlatform::cPlatformConsole->IsActive();
}

[[maybe_unused]] const bool g_consoleInitRegistered = (qenPlatform::SetConsoleInit(InitConsoleForMain), true);

}  // namespace

namespace qenPlatform {
constinit qenPlatformConsole* cPlatformConsole = &g_consoleStorage.object;
qenPlatformConsoleWindows* DefaultPlatformConsole() { return &g_consoleStorage.object; }
}  // namespace qenPlatform
