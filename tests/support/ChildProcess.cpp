#include "tests/support/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace qenTest {

namespace {

using clock_t_ = std::chrono::steady_clock;

// Where the kernel lets only a process's ancestors trace it (Yama's ptrace scope 1), the
// debugger that a test starts for its hung child is that child's sibling: each test process
// lets its parent's descendants attach. Elsewhere the call fails and changes nothing.
[[maybe_unused]] const int g_tracedByParentsFamily = prctl(PR_SET_PTRACER, getppid(), 0, 0, 0);

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    line += (line.empty() ? "" : " ") + arg;
  }
  return line;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t& actions) {
  // Each of `extraEnv` replaces the variable of its name; a bare name unsets it.
  const auto named = [&extraEnv](const char* entry) {
    for (const std::string& extra : extraEnv) {
      const size_t name = extra.find('=') == std::string::npos ? extra.size() : extra.find('=');
      if (std::strncmp(entry, extra.c_str(), name) == 0 && entry[name] == '=') {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> env;
  for (const std::string& extra : extraEnv) {
    if (extra.find('=') != std::string::npos) {
      env.push_back(extra);
    }
  }
  for (char** e = environ; *e != nullptr; e++) {
    if (!named(*e)) {
      env.emplace_back(*e);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) {
    argp.push_back(a.data());
  }
  argp.push_back(nullptr);
  pid_t pid = -1;
  if (argv.empty() || posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
    pid = -1;
  }
  return pid;
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The tics in what the child showed since the last look: its "tics <n>" lines, its log's
// "State:" lines; whole lines only.
void CountTics(childProcess_t& c) {
  for (size_t end; (end = c.text.find('\n', c.textCounted)) != std::string::npos; c.textCounted = end + 1) {
    long long n = 0;
    if (std::sscanf(c.text.c_str() + c.textCounted, "tics %lld\n", &n) == 1) {
      c.tics = n;
    }
  }
  for (size_t end; (end = c.logText.find('\n', c.logCounted)) != std::string::npos; c.logCounted = end + 1) {
    const std::string_view line(c.logText.data() + c.logCounted, end - c.logCounted);
    c.tics += line.find("State: ") != std::string_view::npos ? 1 : 0;
  }
}

// What the child's log gained.
void ReadLog(childProcess_t& c) {
  if (c.log.empty()) {
    return;
  }
  std::ifstream file(c.log, std::ios::binary);
  if (!file) {
    return;
  }
  file.seekg(static_cast<std::streamoff>(c.logText.size()));
  const std::string more((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!more.empty()) {
    c.logText += more;
    c.shown = clock_t_::now();
  }
}

// What the child's output holds now, without waiting; closes it at its end.
void ReadOutput(childProcess_t& c) {
  while (c.Open()) {
    pollfd fd = {c.out, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) {
      return;
    }
    char buffer[4096];
    const ssize_t n = read(c.out, buffer, sizeof(buffer));
    if (n > 0) {
      c.text.append(buffer, static_cast<size_t>(n));
      c.shown = clock_t_::now();
    } else {
      close(c.out);
      c.out = -1;
    }
  }
}

void Reap(childProcess_t& c) {
  int status = 0;
  if (c.pid > 0 && c.status < 0 && waitpid(c.pid, &status, WNOHANG) == c.pid) {
    c.status = ExitStatus(status);
    c.shown = clock_t_::now();
  }
}

// One look at the children, waiting up to 50 ms for output.
void Look(const std::vector<childProcess_t*>& children) {
  std::vector<pollfd> fds;
  for (childProcess_t* c : children) {
    if (c->Open()) {
      fds.push_back({c->out, POLLIN, 0});
    }
  }
  if (fds.empty()) {
    // Logs only: often, for a test that steers the program by its newest tic.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else {
    poll(fds.data(), fds.size(), 50);
  }
  for (childProcess_t* c : children) {
    ReadOutput(*c);
    Reap(*c);
    if (c->status >= 0 && c->Open()) {
      // Ended: the rest of what it wrote (a process it left behind may hold the output open).
      ReadOutput(*c);
      if (c->Open()) {
        close(c->out);
        c->out = -1;
      }
    }
    ReadLog(*c);
    CountTics(*c);
  }
}

// Whether the child showed nothing for `limit` while it runs and the test did not stop it.
bool Hung(const childProcess_t& c, clock_t_::duration limit) {
  return c.pid > 0 && !c.Ended() && !c.stopped && clock_t_::now() - c.shown > limit;
}
bool Hung(const childProcess_t& c) { return Hung(c, c.patience); }

// What the kernel shows of each thread of `pid` (name, state, the kernel function it waits
// in), for when no debugger could attach; needs no tracing rights.
std::string KernelThreads(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  std::string text;
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) {
    return text;
  }
  for (dirent* entry; (entry = readdir(dir)) != nullptr;) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const std::string task = tasks + entry->d_name;
    std::string name, stat, wchan;
    std::getline(std::ifstream(task + "/comm"), name);
    std::getline(std::ifstream(task + "/stat"), stat);
    std::getline(std::ifstream(task + "/wchan"), wchan);
    const size_t close = stat.rfind(')');
    const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    text += std::string("thread ") + entry->d_name + " \"" + name + "\" state " + state + " in " +
            (wchan.empty() || wchan == "0" ? "(running or unknown)" : wchan) + "\n";
  }
  closedir(dir);
  return text;
}

// Every thread's stack of `pid`, from gdb attached from outside for STACKS_LIMIT at most;
// what the kernel shows of the threads when gdb is missing or cannot attach.
std::string ThreadStacks(pid_t pid) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return "no stacks: no pipe for the debugger\n" + KernelThreads(pid);
  }
  const std::string target = std::to_string(pid);
  // No shell; no start-up files, symbol servers or scripts of the machine it runs on.
  // clang-format off
  std::vector<std::string> args = {"gdb", "-nx", "-batch", "-p", target,
                                   "-iex", "set debuginfod enabled off", "-iex", "set auto-load off",
                                   "-ex", "thread apply all bt 100"};
  // clang-format on
  std::vector<char*> argp;
  for (std::string& a : args) {
    argp.push_back(a.data());
  }
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t gdb = -1;
  const int error = posix_spawnp(&gdb, "gdb", &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    return std::string("no stacks: gdb could not be started (") + std::strerror(error) +
           "; scripts/setup.sh installs it)\n" + KernelThreads(pid);
  }
  std::string out;
  const auto deadline = clock_t_::now() + STACKS_LIMIT;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_t_::now()).count();
    if (left <= 0) {
      kill(gdb, SIGKILL);
      out += "(gdb gave no answer within " + std::to_string(STACKS_LIMIT.count()) + " s)\n";
      break;
    }
    pollfd fd = {fds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(gdb, &status, 0);
  // The list of threads gdb finds as it attaches says nothing that the stacks do not.
  std::string kept;
  std::istringstream lines(out);
  bool stacks = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[New LWP ", 0) != 0 && line.rfind("[New Thread ", 0) != 0) {
      kept += line + "\n";
    }
    stacks = stacks || line.rfind("Thread ", 0) == 0;
  }
  return stacks ? kept : kept + "no stacks from gdb; what the kernel shows:\n" + KernelThreads(pid);
}

// Prints every thread's stack of a child taken for hung to the test's error stream, before
// anything ends it, and keeps the report on the child.
void ReportStacks(childProcess_t& c, const std::string& why) {
  const std::string head =
      "==== threads of child " + std::to_string(c.pid) + " (" + c.name + "), " + why + ":\n";
  c.stacks = head + ThreadStacks(c.pid) + "==== end of child " + std::to_string(c.pid) + "'s threads\n";
  std::fputs(c.stacks.c_str(), stderr);
  std::fflush(stderr);
}

long long Seconds(clock_t_::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Reads the child until it ended after `signal`; SIGKILL once it showed nothing for `limit`
// since, its stacks printed first unless its hang's report printed them.
void EndWith(childProcess_t& c, int signal, clock_t_::duration limit) {
  if (c.pid <= 0) {
    return;
  }
  if (c.status < 0) {
    kill(c.pid, signal);
    // A child stopped by the test, by itself or left stopped by the debugger takes the
    // request only once it runs.
    kill(c.pid, SIGCONT);
  }
  c.stopped = false;
  c.shown = clock_t_::now();
  while (!c.Ended()) {
    Look({&c});
    if (Hung(c, limit)) {
      if (c.stacks.empty()) {
        ReportStacks(c,
                     "nothing shown for " + std::to_string(Seconds(limit)) + " s after it was asked to end");
      }
      kill(c.pid, SIGKILL);
      c.shown = clock_t_::now();
    }
  }
}

// The state letter and the parent of a process from /proc/<pid>/stat; false when it is gone.
// The command name in parentheses may hold blanks, so the fields are read after its last ')'.
bool ReadStat(pid_t pid, char& state, pid_t& parent) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) {
    return false;
  }
  std::istringstream fields(text.substr(close + 1));
  return static_cast<bool>(fields >> state >> parent);
}

}  // namespace

childProcess_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  childProcess_t child;
  int fds[2];
  if (pipe(fds) != 0) {
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  child.pid = Spawn(argv, extraEnv, actions);
  child.name = CommandLine(argv);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (child.pid > 0) {
    child.out = fds[0];
  } else {
    close(fds[0]);
  }
  return child;
}

childProcess_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                            const std::filesystem::path& log, const std::filesystem::path& cwd) {
  childProcess_t child;
  child.log = log;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  }
  child.pid = Spawn(argv, extraEnv, actions);
  child.name = CommandLine(argv);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

bool ReadChildren(const std::vector<childProcess_t*>& children, const std::function<bool()>& done) {
  while (!done()) {
    bool running = false;
    for (childProcess_t* c : children) {
      if (Hung(*c)) {
        c->hung = true;
        ReportStacks(*c, "taken for hung: nothing shown for " + std::to_string(Seconds(c->patience)) + " s");
        EndWith(*c, SIGTERM, END_GRACE);
        return false;
      }
      running = running || (c->pid > 0 && !c->Ended());
    }
    if (!running) {
      return done();
    }
    Look(children);
  }
  return true;
}

bool ReadChildrenWithin(const std::vector<childProcess_t*>& children, const childProcess_t& clock,
                        int64_t tics, const std::function<bool()>& done) {
  const int64_t until = clock.tics + tics;
  ReadChildren(children, [&] { return done() || clock.tics >= until; });
  return done();
}

bool WaitTics(childProcess_t& child, int64_t tics, const std::vector<childProcess_t*>& others) {
  const int64_t until = child.tics + tics;
  std::vector<childProcess_t*> all = others;
  all.push_back(&child);
  return ReadChildren(all, [&] { return child.tics >= until; });
}

int FinishChild(childProcess_t& child) {
  ReadChildren({&child}, [&] { return child.status >= 0; });
  EndWith(child, SIGTERM, child.patience);
  return child.status;
}

int EndChild(childProcess_t& child) {
  EndWith(child, SIGTERM, child.patience);
  return child.status;
}

void StopChild(childProcess_t& child) {
  if (child.pid <= 0 || child.status >= 0) {
    return;
  }
  kill(child.pid, SIGSTOP);
  // The signal takes a moment; what the child wrote until it stood is read after.
  char state = 0;
  pid_t parent = 0;
  while (ReadStat(child.pid, state, parent) && state != 'T' && state != 'Z' && !Hung(child)) {
    Look({&child});
  }
  child.stopped = true;
  Look({&child});
}

void ContinueChild(childProcess_t& child) {
  if (child.pid > 0 && child.stopped) {
    kill(child.pid, SIGCONT);
    child.stopped = false;
    child.shown = clock_t_::now();
  }
}

void Nudge(const childProcess_t& child) {
  if (child.pid > 0 && child.status < 0) {
    kill(child.pid, SIGUSR1);
  }
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    return children;
  }
  for (dirent* entry; (entry = readdir(proc)) != nullptr;) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    char state = 0;
    pid_t of = 0;
    if (pid > 0 && ReadStat(pid, state, of) && of == parent && state != 'Z') {
      children.push_back(pid);
    }
  }
  closedir(proc);
  return children;
}

bool ProcessRuns(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return ReadStat(pid, state, parent) && state != 'Z';
}

namespace {

// A system call a thread waits in: its number (SYS_*) and arguments.
struct waitingCall_t {
  long number = -1;
  uint64_t args[6] = {};
};

// The system calls the threads of `pid` wait in now; a thread that runs, or one the kernel
// does not show, is left out.
std::vector<waitingCall_t> WaitingCalls(pid_t pid) {
  std::vector<waitingCall_t> calls;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) {
    return calls;
  }
  for (dirent* entry; (entry = readdir(dir)) != nullptr;) {
    std::ifstream file(tasks + entry->d_name + "/syscall");
    std::string field;
    if (entry->d_name[0] == '.' || !(file >> field) || field == "running") {
      continue;
    }
    waitingCall_t call;
    call.number = std::strtol(field.c_str(), nullptr, 10);
    for (uint64_t& arg : call.args) {
      if (file >> field) {
        arg = std::strtoull(field.c_str(), nullptr, 16);
      }
    }
    if (call.number >= 0) {
      calls.push_back(call);
    }
  }
  closedir(dir);
  return calls;
}

// The text at `address` in the memory of `pid` (a path a call was given); empty when it
// cannot be read.
std::string TextAt(pid_t pid, uint64_t address) {
  const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (fd < 0) {
    return {};
  }
  char text[4096];
  const ssize_t got = pread(fd, text, sizeof(text), static_cast<off_t>(address));
  close(fd);
  return got > 0 ? std::string(text, strnlen(text, static_cast<size_t>(got))) : std::string();
}

// A call's argument that holds an int (a descriptor, a process id).
int32_t IntArg(uint64_t arg) { return static_cast<int32_t>(static_cast<uint32_t>(arg)); }

}  // namespace

bool WaitsToOpen(pid_t pid, const std::filesystem::path& path) {
  struct stat wanted {};
  if (stat(path.c_str(), &wanted) != 0) {
    return false;
  }
  for (const waitingCall_t& call : WaitingCalls(pid)) {
    int32_t folder = AT_FDCWD;
    std::string opened;
    if (call.number == SYS_openat) {
      folder = IntArg(call.args[0]);
      opened = TextAt(pid, call.args[1]);
#ifdef SYS_open
    } else if (call.number == SYS_open) {
      opened = TextAt(pid, call.args[0]);
#endif
    }
    if (opened.empty()) {
      continue;
    }
    if (opened[0] != '/') {
      opened = "/proc/" + std::to_string(pid) + (folder == AT_FDCWD ? "/cwd/" : "/fd/" + std::to_string(folder) + "/") +
               opened;
    }
    struct stat seen {};
    if (stat(opened.c_str(), &seen) == 0 && seen.st_dev == wanted.st_dev && seen.st_ino == wanted.st_ino) {
      return true;
    }
  }
  return false;
}

bool WaitsForChild(pid_t pid, pid_t child) {
  for (const waitingCall_t& call : WaitingCalls(pid)) {
    if (call.number == SYS_wait4 && (IntArg(call.args[0]) == child || IntArg(call.args[0]) == -1)) {
      return true;
    }
    if (call.number == SYS_waitid && ((call.args[0] == P_PID && IntArg(call.args[1]) == child) || call.args[0] == P_ALL)) {
      return true;
    }
  }
  return false;
}

bool WaitWhileRuns(pid_t pid, const std::function<bool()>& done, std::chrono::steady_clock::duration limit,
                   std::chrono::milliseconds poll) {
  const auto deadline = clock_t_::now() + limit;
  while (!done()) {
    if (!ProcessRuns(pid) || clock_t_::now() > deadline) {
      return done();
    }
    std::this_thread::sleep_for(poll);
  }
  return true;
}

namespace {

// Nanoseconds this thread has waited on a run queue, the second field of the kernel's
// schedstat; 0 where it is not reported.
int64_t RunQueueDelay() {
  std::ifstream file("/proc/thread-self/schedstat");
  int64_t ran = 0, waited = 0;
  return file >> ran >> waited ? waited : 0;
}

}  // namespace

ownClock_t::ownClock_t() : m_start(clock_t_::now()), m_waitedAtStart(RunQueueDelay()) {}

double ownClock_t::Waited() const { return static_cast<double>(RunQueueDelay() - m_waitedAtStart) * 60.0 / 1e9; }

double ownClock_t::Tics() const {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_t_::now() - m_start).count() -
                     (RunQueueDelay() - m_waitedAtStart);
  return static_cast<double>(ns) * 60.0 / 1e9;
}

namespace childSide {

namespace {

int64_t s_tics = 0;
volatile sig_atomic_t s_nudges = 0;

void OnNudge(int) { s_nudges = s_nudges + 1; }

void OnEnd(int) {
  char text[96] = "FAIL ended by the test after ";
  size_t length = std::strlen(text);
  char digits[24];
  int count = 0;
  for (int64_t n = s_tics; count == 0 || n > 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  while (count > 0) {
    text[length++] = digits[--count];
  }
  const char tail[] = " of its tics\n";
  std::memcpy(text + length, tail, sizeof(tail) - 1);
  length += sizeof(tail) - 1;
  const ssize_t written = write(1, text, length);
  (void)written;
  _exit(1);
}

}  // namespace

void Tic(int64_t tics) {
  const int64_t before = s_tics;
  s_tics += tics;
  if (s_tics / 60 != before / 60) {
    std::printf("tics %lld\n", static_cast<long long>(s_tics));
    std::fflush(stdout);
  }
}

int64_t Tics() { return s_tics; }

void ReportEnd() { signal(SIGTERM, OnEnd); }

void Listen() { signal(SIGUSR1, OnNudge); }

int Nudges() { return s_nudges; }

}  // namespace childSide

}  // namespace qenTest
