#pragma once
// Child processes a test starts, and the one way the tests keep time with them: by what a
// child shows of itself, its lines and its own tics. A test child shows its tics by a line
// "tics <n>" each second of them (childSide::Tic); the program shows them by the "State:"
// line the setting g_statelog 1 writes to its log each tic. A test waits for a child's line,
// or for a number of its tics, however slowly a busy machine runs it, and gives up on a
// child only when it ended or showed nothing new (no line, no tic) for its patience
// (HANG_LIMIT): a hang. Every thread's stack of a hung child is printed to the test's error
// stream first, by a debugger attached from outside, since a deadlocked child cannot tell it.
// The child is then asked to end (SIGTERM), so that it says where it stood before it goes (a
// test child prints its own failure, the program quits through its own path), and killed
// when it shows nothing more for END_GRACE: the hang is counted once. A child the test
// stopped (StopChild) shows nothing by the test's doing and is not taken for hung. A test
// that steers a child while it runs tells it through Nudge, which the child counts.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qenTest {

// How long a child may show nothing new before the test takes it for hung. A sanitizer
// build's start on two busy cores beside another test has taken over twenty seconds
// without a line; a hang is what outlasts this.
constexpr std::chrono::seconds HANG_LIMIT{180};
// How long a hung child, asked to end, may show nothing more before it is killed: its last
// words (a test child's failure line, the program's log as it quits) come at once.
constexpr std::chrono::seconds END_GRACE{10};
// How long the debugger may take over a hung child's stacks before the test goes on without.
constexpr std::chrono::seconds STACKS_LIMIT{60};

struct childProcess_t {
  pid_t pid = -1;
  // Its command line, to name it in a hang's report.
  std::string name;
  // How long it may show nothing new before it is taken for hung; a test of the hang path
  // itself shortens it.
  std::chrono::steady_clock::duration patience = HANG_LIMIT;
  // Read end of the child's standard output; -1 once it closed (or for a child whose output
  // goes to its log).
  int out = -1;
  std::string text;
  // The log the child writes, read as it grows; empty for none.
  std::filesystem::path log;
  std::string logText;
  // The child's own tics that it showed so far.
  int64_t tics = 0;
  // Its exit status once it ended (128 + the signal that ended it), -1 while it runs.
  int status = -1;
  // Whether the test took it for hung and ended it.
  bool hung = false;
  // The report of its threads' stacks printed before it was ended as hung; empty for none.
  std::string stacks;
  // Whether the test stopped it (StopChild) and has not let it go on.
  bool stopped = false;
  std::chrono::steady_clock::time_point shown = std::chrono::steady_clock::now();
  // How much of `text` and `logText` was read for tics.
  size_t textCounted = 0, logCounted = 0;

  bool Open() const { return out >= 0; }
  bool Ended() const { return status >= 0 && out < 0; }
};

// Starts argv (argv[0] a path) with this process's environment changed by `extraEnv`
// ("NAME=value" sets, a bare "NAME" unsets), its standard output read by the test; pid -1
// when it could not start.
childProcess_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
// The same for the program, its standard streams to /dev/null, in the folder `cwd` (when
// given): the test reads `log`.
childProcess_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                            const std::filesystem::path& log, const std::filesystem::path& cwd = {});
// Reads what the children show until done(); false when every child ended without it (then
// done() decides) or one hung (it is ended, its last words read).
bool ReadChildren(const std::vector<childProcess_t*>& children, const std::function<bool()>& done);
// The same, giving up once `clock` showed `tics` more of its own tics: a line a child that
// keeps running never writes fails the wait rather than hanging it.
bool ReadChildrenWithin(const std::vector<childProcess_t*>& children, const childProcess_t& clock, int64_t tics,
                        const std::function<bool()>& done);
// Reads the children until `child` showed `tics` more of its own tics; false as ReadChildren.
bool WaitTics(childProcess_t& child, int64_t tics, const std::vector<childProcess_t*>& others = {});
// Waits for the child to end by itself (a hung one is ended); its exit status.
int FinishChild(childProcess_t& child);
// Asks the child to end as the system does (SIGTERM) and waits for that; its exit status.
int EndChild(childProcess_t& child);
// Stops the child (SIGSTOP) and waits until it stands, then reads all it showed before.
void StopChild(childProcess_t& child);
// Lets a stopped child go on (SIGCONT).
void ContinueChild(childProcess_t& child);
// The test's word to a child that listens (childSide::Listen): a SIGUSR1, which it counts.
void Nudge(const childProcess_t& child);
// The live processes whose parent is `parent` (read from /proc; zombies left out).
std::vector<pid_t> ChildrenOf(pid_t parent);
// True while `pid` exists and is not a zombie.
bool ProcessRuns(pid_t pid);
// Whether a thread of `pid` waits now in an open of the file `path` (as an open for reading
// of a pipe waits for a writer). From what the kernel shows of the thread's system call.
bool WaitsToOpen(pid_t pid, const std::filesystem::path& path);
// Whether a thread of `pid` waits now in a wait call for its child `child` to end (or for
// any child); a wait by other means (a signal, a poll) is not seen.
bool WaitsForChild(pid_t pid, pid_t child);
// For processes that keep no tics (a display server, a message box): waits until done()
// while `pid` runs, `limit` at most, asking every `poll`; done() decides once it ended or
// the limit passed.
bool WaitWhileRuns(pid_t pid, const std::function<bool()>& done,
                   std::chrono::steady_clock::duration limit = HANG_LIMIT,
                   std::chrono::milliseconds poll = std::chrono::milliseconds(50));

// A child's own clock, in tics of 1/60 s: the time since it was made less the time the
// machine kept the calling thread waiting for a processor (the kernel's run-queue delay).
// A busy machine that starves the child stops it; a loop that blocks by itself (sleeps,
// waits on a read) runs it on, so a child that judges itself by it blames only itself.
// Where the kernel does not report the delay it is the steady clock.
class ownClock_t {
 public:
  ownClock_t();
  double Tics() const;
  // The tics the machine kept the thread waiting since the clock was made.
  double Waited() const;

 private:
  std::chrono::steady_clock::time_point m_start;
  int64_t m_waitedAtStart = 0;
};

// The child's side.
namespace childSide {

// Counts `tics` of the child's loop and shows each second of them to the parent as a line
// "tics <n>".
void Tic(int64_t tics = 1);
int64_t Tics();
// A termination request (the parent ending a child it took for hung) prints "FAIL ended
// by the test after <n> of its tics" and ends the child.
void ReportEnd();
// Counts the test's nudges (qenTest::Nudge) from now on; Nudges() is how many came.
void Listen();
int Nudges();

}  // namespace childSide

}  // namespace qenTest
