#pragma once
// Shared helpers for the tests: assertion capture, temporary folders and running the
// program (or any executable) as a child process.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qenTest {

// While alive, failed engine checks are recorded here instead of failing the test.
// Outside such a scope every failed check is a test failure (and execution continues).
class AssertionCapture {
 public:
  AssertionCapture();
  ~AssertionCapture();
  AssertionCapture(const AssertionCapture&) = delete;
  AssertionCapture& operator=(const AssertionCapture&) = delete;

  // Conditions of the failed checks in order, as the source wrote them.
  std::vector<std::string> Conditions() const;
  size_t Count() const;
  void Clear();

 private:
  AssertionCapture* m_pPrevious;
  std::vector<std::string> m_conditions;
  friend struct captureAccess_t;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string Str() const { return m_path.string(); }
  // Writes a file below the folder (creating sub-folders) and returns its full path.
  std::string Write(const std::string& relative, const std::string& contents) const;

 private:
  std::filesystem::path m_path;
};

// Sets (or, with a null value, clears) environment variables and puts each one's earlier
// value back, latest first, at Restore or when it goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() { Restore(); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const char* name, const char* value);
  void Restore();

 private:
  struct saved_t {
    std::string name;
    bool bSet;
    std::string value;
  };
  std::vector<saved_t> m_saved;
};

std::string ReadFileText(const std::filesystem::path& path);

// Removes the "hh:mm:ss: " prefix from every line of a log text. A line without a
// well-formed prefix is kept whole behind "!", so a comparison with the expected text fails.
std::string StripLogTimes(const std::string& log);

struct processResult_t {
  int exitCode = -1;  // 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

// Runs an executable with an argument vector (no shell), in `workDir` when it is not
// empty, with `extraEnv` ("NAME=value") added to this process's environment.
processResult_t RunProcess(const std::vector<std::string>& argv, const std::string& workDir = "",
                           const std::vector<std::string>& extraEnv = {});

// Path of the built program.
std::string ProgramPath();
// The peer program of the two-process network tests.
std::string NetPeerPath();

// Argument vectors built from literals, kept alive for the test.
struct args_t {
  std::vector<std::string> storage;
  std::vector<char*> argv;
  explicit args_t(std::vector<std::string> args) : storage(std::move(args)) {
    for (std::string& s : storage) {
      argv.push_back(s.data());
    }
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage.size()); }
};

}  // namespace qenTest
