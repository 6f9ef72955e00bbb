#pragma once
// Child processes a test starts and talks to through their standard output: peers of a
// two-process test, each ending by itself or killed at the test's deadline.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qenTest {

struct childProcess_t {
  pid_t pid = -1;
  // Read end of the child's standard output; -1 once it closed (or never started).
  int out = -1;
  std::string text;
  bool Open() const { return out >= 0; }
};

using deadline_t = std::chrono::steady_clock::time_point;

// How long a test waits on a child that still runs (for its start, an answer or its end)
// before it takes it for hung. A sanitizer build's start on two busy cores beside another
// test has taken over twenty seconds; a hang is what outlasts this. A child that ended is
// not waited for.
constexpr std::chrono::seconds HANG_LIMIT{180};

// Starts argv (argv[0] a path) with this process's environment plus `extraEnv`
// ("NAME=value"); pid -1 when it could not start.
childProcess_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
// Reads what the children print until done(), or until every output closed (then done()
// decides); false at the deadline.
bool ReadChildren(const std::vector<childProcess_t*>& children, deadline_t deadline, const std::function<bool()>& done);
// The child's exit status (128 + the signal when a signal ended it); a child still running
// at the deadline is killed.
int FinishChild(childProcess_t& child, deadline_t deadline = deadline_t::max());
// The live processes whose parent is `parent` (read from /proc; zombies left out).
std::vector<pid_t> ChildrenOf(pid_t parent);
// True while `pid` exists and is not a zombie.
bool ProcessRuns(pid_t pid);
// Waits until done() while `pid` runs, `limit` at most, asking every `poll`; done() decides
// once the child ended or the limit passed.
bool WaitWhileRuns(pid_t pid, const std::function<bool()>& done,
                   std::chrono::steady_clock::duration limit = HANG_LIMIT,
                   std::chrono::milliseconds poll = std::chrono::milliseconds(50));

}  // namespace qenTest
