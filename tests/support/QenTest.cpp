/*
 * Failed engine checks arrive at one hook, which adds them to the innermost live AssertionCapture
 * or, with none alive, reports them as test failures. The captures form a stack linked through
 * m_pPrevious under one mutex, so they must go in the reverse order of their making. The other
 * helpers manage temporary folders, environment variables and log text, and RunProcess builds on
 * two of them: it sends a child's output to files in a TempDir and reads them back once the child
 * has ended.
 */
#include "tests/support/QenTest.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/common/Assert.h"

extern char** environ;

namespace qenTest {
namespace {
// Guards the active capture and every capture's list: checks may fail on any thread.
std::mutex g_captureMutex;
AssertionCapture* g_activeCapture = nullptr;
}  // namespace

// Lies outside the unnamed namespace so that it is the friend the header names; through it the
// file-local hook reaches the private list.
struct captureAccess_t {
  static std::vector<std::string>& List(AssertionCapture* c) { return c->m_conditions; }
};

namespace {
bool TestAssertionHook(const char* condition, const char* path, uint32_t line, const char* message, void*) {
  std::lock_guard lock(g_captureMutex);
  if (g_activeCapture) {
    // The text is copied, and a null condition becomes an empty entry, so the count still matches
    // the number of failed checks.
    captureAccess_t::List(g_activeCapture).push_back(condition ? condition : "");
    return true;
  }
  ADD_FAILURE_AT(path, static_cast<int>(line)) << message;
  return true;
}

// The constructor of this global object installs the hook during static initialisation, so no test
// has to do it.
struct hookInstaller_t {
  hookInstaller_t() { qenAssertion::SetHook(TestAssertionHook, nullptr); }
} g_hookInstaller;
}  // namespace

AssertionCapture::AssertionCapture() {
  std::lock_guard lock(g_captureMutex);
  m_pPrevious = g_activeCapture;
  g_activeCapture = this;
}

AssertionCapture::~AssertionCapture() {
  std::lock_guard lock(g_captureMutex);
  g_activeCapture = m_pPrevious;
}

std::vector<std::string> AssertionCapture::Conditions() const {
  // Returns a copy made under the lock, so the caller can walk it while other threads add to the
  // list.
  std::lock_guard lock(g_captureMutex);
  return m_conditions;
}

// Takes no lock itself: Conditions does, and the mutex is not recursive.
size_t AssertionCapture::Count() const { return Conditions().size(); }

void AssertionCapture::Clear() {
  std::lock_guard lock(g_captureMutex);
  m_conditions.clear();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qentest-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  }
  m_path = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error code, a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& contents) const {
  // `relative` must not start with a slash: joining an absolute path would discard the temporary
  // folder.
  std::filesystem::path p = m_path / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << contents;
  return p.string();
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void ScopedEnvironment::Set(const char* name, const char* value) {
  const char* old = std::getenv(name);
  // The old value is copied before setenv may invalidate the pointer, and bSet tells an unset
  // variable from an empty one.
  m_saved.push_back({name, old != nullptr, old != nullptr ? old : ""});
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

void ScopedEnvironment::Restore() {
  // Backwards, because a name may be set more than once. If A was unset and then set to 1 and 2,
  // the saved values are unset and 1; undoing puts back 1 first, then unsets A.
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
    if (it->bSet) {
      setenv(it->name.c_str(), it->value.c_str(), 1);
    } else {
      unsetenv(it->name.c_str());
    }
  }
  m_saved.clear();
}

std::string StripLogTimes(const std::string& log) {
  auto hasPrefix = [](const std::string& line) {
    static const char pattern[] = "00:00:00: ";
    if (line.size() < sizeof(pattern) - 1) return false;
    for (size_t i = 0; i < sizeof(pattern) - 1; i++) {
      bool digit = line[i] >= '0' && line[i] <= '9';
      // A 0 in the pattern stands for any digit; other characters must match exactly.
      if (pattern[i] == '0' ? !digit : line[i] != pattern[i]) return false;
    }
    return true;
  };
  std::string result;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(start, end - start);
    // The prefix is 10 characters long: "12:34:56: start" becomes "start", while a bare "start"
    // becomes "!start". The line's newline, if it has one, is kept.
    result += hasPrefix(line) ? line.substr(10) : "!" + line;
    start = end;
  }
  return result;
}

processResult_t RunProcess(const std::vector<std::string>& argv, const std::string& workDir,
                           const std::vector<std::string>& extraEnv) {
  processResult_t result;
  TempDir outDir;
  std::string outPath = (outDir.Path() / "out").string();
  std::string errPath = (outDir.Path() / "err").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Files rather than pipes: the child can write any amount without blocking while this process
  // sits in waitpid.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  }

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; e++) envStore.emplace_back(*e);
  for (const std::string& e : extraEnv) envStore.push_back(e);
  // Pointers are taken only once envStore is complete, since its growth could move the strings.
  std::vector<char*> env;
  for (const std::string& e : envStore) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  pid_t pid = 0;
  // No PATH search is made, so argv[0] must be a path, and argv must not be empty.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(rc);
    // The exit code is still -1 here, which no ended child yields.
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by signal 11 gives 139.
    result.exitCode = 128 + WTERMSIG(status);
  }
  result.out = ReadFileText(outPath);
  result.err = ReadFileText(errPath);
  return result;
}

// Paths of the build tree come from the environment, not from compiled-in defines, so an
// object file does not depend on where the checkout lies and a clone hits the same cache.
std::string ProgramPath() {
  // A full path in QEN_TEST_PROGRAM wins; otherwise the name is joined to the binary folder, or to
  // the current one when that is unset.
  if (const char* program = std::getenv("QEN_TEST_PROGRAM")) {
    return program;
  }
  const char* dir = std::getenv("QEN_TEST_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/SkarnEX";
}

std::string NetPeerPath() {
  if (const char* peer = std::getenv("QEN_TEST_NET_PEER")) {
    return peer;
  }
  const char* dir = std::getenv("QEN_TEST_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/tests/qen_net_peer";
}

}  // namespace qenTest
