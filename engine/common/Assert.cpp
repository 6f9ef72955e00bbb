#include "engine/common/Assert.h"

#include <execinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/common/Str.h"

namespace qenAssertion {
namespace {

// Without a platform application there is no window: say so on the error stream.
int DefaultShowMessageBox(uint32_t, const char* title, const char* text, const messageBoxButton_t*, int) {
  std::fprintf(stderr, "%s\n%s", title, text);
  std::fflush(stderr);
  return -2;
}

void DefaultTerminate(int exitCode) { _exit(exitCode); }

std::atomic<showMessageBoxFn_t> g_showMessageBox{DefaultShowMessageBox};
std::atomic<writeFileFn_t> g_writeFile{WriteAssertionBacktrace};
std::atomic<terminateFn_t> g_terminate{DefaultTerminate};

struct hookSlot_t {
  hookFn_t fn;
  void* user;
};
// Set rarely (start-up, tests); read on every failed check.
std::mutex g_hookMutex;
hookSlot_t g_hook{nullptr, nullptr};

hookSlot_t GetHook() {
  std::lock_guard lock(g_hookMutex);
  return g_hook;
}

std::mutex g_folderMutex;
std::string g_fileFolder;

}  // namespace

handlers_t SetHandlers(const handlers_t& handlers) {
  handlers_t old = GetHandlers();
  g_showMessageBox = handlers.showMessageBox ? handlers.showMessageBox : DefaultShowMessageBox;
  g_writeFile = handlers.writeFile ? handlers.writeFile : WriteAssertionBacktrace;
  g_terminate = handlers.terminate ? handlers.terminate : DefaultTerminate;
  return old;
}

handlers_t GetHandlers() { return handlers_t{g_showMessageBox.load(), g_writeFile.load(), g_terminate.load()}; }

hookFn_t SetHook(hookFn_t hook, void* user, void** previousUser) {
  hookSlot_t old;
  {
    std::lock_guard lock(g_hookMutex);
    old = g_hook;
    g_hook = hookSlot_t{hook, user};
  }
  if (previousUser) {
    *previousUser = old.user;
  }
  return old.fn;
}

void SetFileFolder(const char* folder) {
  std::lock_guard lock(g_folderMutex);
  g_fileFolder = folder ? folder : "";
}

void FindFreeAssertionFileName(char* out, uint64_t outSize) {
  std::string folder;
  {
    std::lock_guard lock(g_folderMutex);
    folder = g_fileFolder;
  }
  // A check that fails while the base folder is being read lands in the current folder
  // instead of asking for the base folder again without end.
  static thread_local bool s_readingBase = false;
  if (folder.empty() && !s_readingBase) {
    // The base folder; '\' separators become '/' before the name reaches the system.
    s_readingBase = true;
    folder = GetBasePath().c_str();
    s_readingBase = false;
    for (char& c : folder) {
      if (c == '\\') {
        c = '/';
      }
    }
  }
  if (!folder.empty() && folder.back() != '/') {
    folder += '/';
  }
  for (int i = 0; i < 10000; i++) {
    std::snprintf(out, outSize, "%sassert_%04d.txt", folder.c_str(), i);
    struct stat st;
    // A folder of that name counts as free, as does a missing name.
    if (stat(out, &st) != 0 || S_ISDIR(st.st_mode)) {
      return;
    }
  }
  std::snprintf(out, outSize, "%sassert_%04d.txt", folder.c_str(), 9999);
}

void WriteAssertionBacktrace(const char* message) {
  // Deep enough for recursive parsers and script calls; the walk itself stops at the
  // outermost frame.
  void* frames[256];
  int count = backtrace(frames, 256);
  char name[4096];
  FindFreeAssertionFileName(name, sizeof(name));
  FILE* f = std::fopen(name, "w");
  if (!f) {
    return;
  }
  std::fprintf(f, "%s\nBacktrace:\n", message);
  for (int i = 0; i < count; i++) {
    std::fprintf(f, "%016llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i])));
  }
  std::fclose(f);
}

}  // namespace qenAssertion

void qenAssertionFailed(const char* condition, const char* path, uint32_t line) {
  using namespace qenAssertion;
  // Cut like any formatted text (1023 characters), but in a buffer of this call's own so
  // that the caller's rotating format buffers stay intact.
  char message[qenStr::FORMAT_BUFFER_SIZE];
  std::snprintf(message, sizeof(message), "Assertion failed.\n\nCondition: %s\nFile: %s\nLine: %d\n",
                condition ? condition : "", path ? path : "", static_cast<int>(line));

  hookSlot_t hook = GetHook();
  if (hook.fn && hook.fn(condition, path, line, message, hook.user)) {
    return;
  }

  g_writeFile.load()(message);

  static const messageBoxButton_t buttons[] = {
      {3, BUTTON_EXIT, "Exit"},
      {0, BUTTON_CONTINUE, "Continue"},
  };
  int result = g_showMessageBox.load()(BOX_FLAG_ERROR, "Qen Assertion Failure", message, buttons, 2);
  if (result == BUTTON_CONTINUE) {
    return;
  }
  g_terminate.load()(EXIT_CODE);
}
