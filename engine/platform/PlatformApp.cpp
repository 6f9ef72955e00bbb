#include "engine/platform/services/PlatformApp.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/base/Version.h"
#include "engine/platform/Splash.h"
#include "engine/platform/Thread.h"
#include "engine/platform/windows/CrashLog.h"

namespace qenPlatform {
namespace {

std::atomic<consoleSinkFn_t> g_consoleSink{nullptr};
std::atomic<developerQueryFn_t> g_developerQuery{nullptr};
std::atomic<consoleInitFn_t> g_consoleInit{nullptr};
// Set once before the engine starts; read on every log line.
std::atomic<bool> g_consoleUsesStdout{false};

struct errorHookSlot_t {
  errorHookFn_t fn = nullptr;
  void* user = nullptr;
};
std::atomic<errorHookSlot_t*> g_errorHook{nullptr};
errorHookSlot_t g_errorHookSlots[2];
std::atomic<int> g_errorHookIndex{0};

// Serialises the hand-over of printed text to the console and the log, so that both
// see the lines of concurrent callers in the same order. Recursive: a console sink may
// print again.
qenMutexHandle PrintMutex() {
  static qenMutexHandle mutex = qenPlatform::cThread->CreateMutex();
  return mutex;
}

}  // namespace

consoleSinkFn_t SetConsoleSink(consoleSinkFn_t sink) { return g_consoleSink.exchange(sink); }

developerQueryFn_t SetDeveloperQuery(developerQueryFn_t query) { return g_developerQuery.exchange(query); }

consoleInitFn_t SetConsoleInit(consoleInitFn_t init) { return g_consoleInit.exchange(init); }

errorHookFn_t SetErrorHook(errorHookFn_t hook, void* user, void** previousUser) {
  // Hooks are set on one thread (start-up, tests); two slots let a reader on another
  // thread finish with the old pair while the new one is written.
  errorHookSlot_t* old = g_errorHook.load();
  int next = g_errorHookIndex.load() ^ 1;
  g_errorHookSlots[next] = errorHookSlot_t{hook, user};
  g_errorHookIndex = next;
  g_errorHook = hook ? &g_errorHookSlots[next] : nullptr;
  if (previousUser) {
    *previousUser = old ? old->user : nullptr;
  }
  return old ? old->fn : nullptr;
}

void CallErrorHook(const char* message) {
  errorHookSlot_t* slot = g_errorHook.load();
  if (slot && slot->fn) {
    slot->fn(message, slot->user);
  }
}

void ResetHooks() {
  g_consoleSink = nullptr;
  g_developerQuery = nullptr;
  g_consoleInit = nullptr;
  g_consoleUsesStdout = false;
  SetErrorHook(nullptr, nullptr);
  SetMessageBoxHandler(nullptr);
}

}  // namespace qenPlatform

qenPlatformApp::~qenPlatformApp() = default;

void qenPlatformApp::SetArgs(int argc, char** argv) {
  m_argc = argc;
  m_argv = argv;
}

void qenPlatformApp::ResetState() {
  m_userPath = "";
  m_outputPath = "";
  m_argc = 0;
  m_argv = nullptr;
  m_pLogStream = nullptr;
  m_bShuttingDown = false;
}

int qenPlatformApp::FindArg(const char* name) {
  if (!name || !m_argv) {
    return 0;
  }
  for (int i = 1; i < m_argc; i++) {
    if (m_argv[i] && qenStr::CompareNoCase(m_argv[i], name) == 0) {
      return i;
    }
  }
  return 0;
}

// The value behind an option, when it exists and is not itself an option.
static const char* OptionValue(qenPlatformApp* app, const char* option) {
  int index = app->FindArg(option);
  if (index == 0 || index + 1 >= app->GetArgc()) {
    return nullptr;
  }
  const char* value = app->GetArgv()[index + 1];
  if (!value || value[0] == '-') {
    return nullptr;
  }
  return value;
}

void qenPlatformApp::ParseUserPathArg() {
  if (const char* value = OptionValue(this, "-userpath")) {
    m_userPath = value;
  }
}

void qenPlatformApp::ParseOutputPathArg() {
  if (const char* value = OptionValue(this, "-outputpath")) {
    SetOutputPath(value);
    // The log files go there next: make the folder and its parents when they are missing.
    qenStr folder = value;
    for (uint64_t i = 0; i < folder.Length(); i++) {
      if (folder[i] == '\\') {
        folder[i] = '/';
      }
    }
    for (uint64_t i = 1; i <= folder.Length(); i++) {
      if (i == folder.Length() || folder[i] == '/') {
        const qenStr part = folder.Left(static_cast<int64_t>(i));
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
          break;  // the log then stays where it was; ReopenStream cannot open it
        }
      }
    }
  }
}

void qenPlatformApp::SetOutputPath(const char* folder) {
  m_outputPath = folder ? folder : "";
  // The crash writer cannot ask at crash time; it keeps its own copy of the paths.
  if (qenCrash::HandlersInstalled()) {
    qenCrash::RefreshPaths();
  }
}

qenStr qenPlatformApp::GetOutputPath() {
  if (m_outputPath.IsEmpty()) {
    const char* base = GetBasePath();
    return qenStr(base ? base : "");
  }
  return JoinPath(m_outputPath.c_str(), "");
}

// Failed checks go through the application's boxes and its termination.
static int AssertionMessageBox(uint32_t flags, const char* title, const char* text,
                               const qenAssertion::messageBoxButton_t* buttons, int numButtons) {
  static_assert(sizeof(qenAssertion::messageBoxButton_t) == sizeof(qenMessageBoxButton_t));
  std::vector<qenMessageBoxButton_t> converted;
  for (int i = 0; i < numButtons && buttons; i++) {
    converted.push_back(qenMessageBoxButton_t{buttons[i].flags, buttons[i].id, buttons[i].text});
  }
  qenMessageBoxData_t data{flags, title, text, static_cast<int32_t>(converted.size()), converted.data()};
  return qenPlatform::cApp->ShowMessageBox(data);
}

static void AssertionTerminate(int exitCode) {
  qenPlatform::cApp->Terminate();
  std::fflush(nullptr);
  _exit(exitCode);
}

void qenPlatformApp::InstallAssertionHandlers() {
  qenAssertion::SetHandlers(qenAssertion::handlers_t{AssertionMessageBox, nullptr, AssertionTerminate});
}

void qenPlatformApp::Main(int argc, char** argv) {
  SetArgs(argc, argv);
  InstallAssertionHandlers();
  m_pStdout = nullptr;
  try {
    ParseOutputPathArg();
    bool usesStdout = false;
    if (qenPlatform::consoleInitFn_t init = qenPlatform::g_consoleInit.load()) {
      usesStdout = init(argc, argv);
    }
    qenPlatform::g_consoleUsesStdout = usesStdout;
    if (!usesStdout) {
      RedirectStdout();
    }
    RedirectStderr();
    ParseUserPathArg();
    RunEngine();
  } catch (const qenException& e) {
    Error("Game-specific exception caught in qenPlatformApp::Main: %s\n", e.GetMessage());
  } catch (const std::exception& e) {
    Error("Standard exception caught in qenPlatformApp::Main: %s\n", e.what());
  } catch (...) {
    Error("Unknown C++ exception caught in qenPlatformApp::Main\n");
  }
}

void qenPlatformApp::RunEngine() {
  Printf("%s %s, engine %s\n", QEN_GAME_NAME, QEN_GAME_VERSION_STRING, QEN_ENGINE_VERSION_STRING);
  qenStr userPath;
  GetUserPath(userPath, "Corvane Studios", "Skarn EX");
  Printf("User folder: %s\n", userPath.c_str());
  qenPlatform::cSplash->Show();
  qen::cEngine->Init();
  qenPlatform::cSplash->Hide();
  Printf("Running game session\n");
  qen::cEngine->Run();
}

void qenPlatformApp::Quit() { qen::cEngine->Quit(); }

void qenPlatformApp::OutputDebugText(const char* text) {
  if (text) {
    std::fputs(text, LogStream());
  }
}

bool qenPlatformApp::ConsoleUsesInheritedStdout() const { return qenPlatform::g_consoleUsesStdout.load(); }

void qenPlatformApp::LogLine(const char* text) {
  if (!text) {
    return;
  }
  FILE* stream = LogStream();
  if (ConsoleUsesInheritedStdout()) {
    SendToDebugger(text);
    std::fputs(text, stream);
    return;
  }
  char copy[LOG_COPY_SIZE];
  size_t length = std::strlen(text);
  const bool endsLine = length > 0 && text[length - 1] == '\n';
  if (length > LOG_COPY_SIZE - 2) {
    length = LOG_COPY_SIZE - 2;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  qenLocalTime_t now;
  GetLocalTime(now);
  const char* line = qenStr::Format("%02d:%02d:%02d: %s", now.hours, now.minutes, now.seconds, copy);
  // A cut line still ends its line, or the next one is glued to it.
  char ended[qenStr::FORMAT_BUFFER_SIZE];
  const size_t lineLength = std::strlen(line);
  if (endsLine && line[lineLength - 1] != '\n') {
    std::memcpy(ended, line, lineLength + 1);
    ended[lineLength - 1] = '\n';
    line = ended;
  }
  SendToDebugger(line);
  std::fputs(line, stream);
}

void qenPlatformApp::LogMessage(const char* text) {
  if (!text) {
    return;
  }
  const size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] == '\n') {
    LogLine(text);
    return;
  }
  char line[PRINT_BUFFER_SIZE + 1];
  const size_t kept = length < sizeof(line) - 2 ? length : sizeof(line) - 2;
  std::memcpy(line, text, kept);
  line[kept] = '\n';
  line[kept + 1] = '\0';
  LogLine(line);
}

void qenPlatformApp::FormatText(char (&text)[PRINT_BUFFER_SIZE], const char* format, va_list args) {
  if (format == nullptr) {
    text[0] = '\0';
    return;
  }
  va_list again;
  va_copy(again, args);
  const int written = std::vsnprintf(text, sizeof(text), format, args);
  if (written < 0) {
    text[0] = '\0';
  } else if (written >= PRINT_BUFFER_SIZE) {
    // A cut text keeps its closing line end, or the log glues the next line to it.
    std::vector<char> whole(static_cast<size_t>(written) + 1);
    std::vsnprintf(whole.data(), whole.size(), format, again);
    if (whole[static_cast<size_t>(written) - 1] == '\n') {
      text[PRINT_BUFFER_SIZE - 2] = '\n';
    }
  }
  va_end(again);
}

void qenPlatformApp::PrintColored(const qenColor_t& color, const char* format, va_list args) {
  // Each call formats into its own buffer, so concurrent callers never share one.
  char buffer[PRINT_BUFFER_SIZE];
  FormatText(buffer, format, args);
  qenScopedMutexLock lock(qenPlatform::PrintMutex());
  if (qenPlatform::consoleSinkFn_t sink = qenPlatform::g_consoleSink.load()) {
    sink(color, buffer);
  }
  LogLine(buffer);
}

void qenPlatformApp::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintColored(COLOR_WHITE, format, args);
  va_end(args);
}

void qenPlatformApp::ColorPrintf(const qenColor_t& color, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintColored(color, format, args);
  va_end(args);
}

void qenPlatformApp::Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VWarning(format, args);
  va_end(args);
}

void qenPlatformApp::VWarning(const char* format, va_list args) { PrintColored(COLOR_YELLOW, format, args); }

void qenPlatformApp::DPrintf(const char* format, ...) {
  qenPlatform::developerQueryFn_t developer = qenPlatform::g_developerQuery.load();
  if (!developer || !developer()) {
    return;
  }
  va_list args;
  va_start(args, format);
  PrintColored(COLOR_LIGHT_GREY, format, args);
  va_end(args);
}

int qenPlatformApp::InfoMessageBox(const char*, ...) { return -1; }

int qenPlatformApp::ShowMessageBox(const qenMessageBoxData_t&) { return -1; }

void qenPlatformApp::GetLocalTime(qenLocalTime_t& out) {
  time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  out.seconds = local.tm_sec;
  out.minutes = local.tm_min;
  out.hours = local.tm_hour;
  out.dayOfMonth = local.tm_mday;
  out.month = local.tm_mon;
  out.year = local.tm_year;
  char text[64];
  out.text = asctime_r(&local, text) ? text : "";
}

int qenPlatformApp::GetCPUCount() { return static_cast<int>(std::thread::hardware_concurrency()); }

qenStr& qenPlatformApp::GetUserPath(qenStr& out, const char*, const char*) {
  out = "./";
  return out;
}

__attribute__((no_sanitize("address", "undefined"))) void qenPlatformApp::RaiseException(uint32_t) {
  // Without an operating-system exception to raise, fault the way a bad read would.
  volatile int* address = nullptr;
  *address = 0;
  raise(SIGSEGV);
}

FILE* qenPlatformApp::ReopenStream(FILE* stream, const char* fileName) {
  const qenStr path = JoinPath(GetOutputPath().c_str(), fileName);
  // Open the file before touching the stream: freopen would close the stream when the
  // file cannot be created, and the output must then still go where it went before.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return nullptr;
  }
  std::fflush(stream);
  bool moved = dup2(fd, fileno(stream)) >= 0;
  close(fd);
  return moved ? stream : nullptr;
}

void qenPlatformApp::RedirectStdout() {
  m_pStdout = ReopenStream(stdout, "stdout.txt");
  // Whole lines reach the log file at once, so it is readable while the program runs and
  // complete up to the last line when the process is killed.
  if (m_pStdout) {
    setvbuf(m_pStdout, nullptr, _IOLBF, BUFSIZ);
  }
}

void qenPlatformApp::RedirectStderr() {
  const int terminal = isatty(STDERR_FILENO) ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
  m_pStderr = ReopenStream(stderr, "stderr.txt");
  if (m_pStderr != nullptr && terminal >= 0 && m_startingTerminal < 0) {
    m_startingTerminal = terminal;
  } else if (terminal >= 0) {
    close(terminal);
  }
}

void qenPlatformApp::WriteToStartingTerminal(const char* text) {
  if (m_startingTerminal < 0 || text == nullptr) {
    return;
  }
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t written = write(m_startingTerminal, text, left);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) {
        continue;
      }
      return;
    }
    text += written;
    left -= static_cast<size_t>(written);
  }
}
