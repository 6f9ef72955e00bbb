#include "tests/support/ChildProcess.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace qenTest {

childProcess_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  childProcess_t child;
  if (argv.empty()) {
    return child;
  }
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; e++) {
    env.emplace_back(*e);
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
  int fds[2];
  if (pipe(fds) != 0) {
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (posix_spawn(&child.pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (child.pid > 0) {
    child.out = fds[0];
  } else {
    close(fds[0]);
  }
  return child;
}

bool ReadChildren(const std::vector<childProcess_t*>& children, deadline_t deadline, const std::function<bool()>& done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::vector<pollfd> fds;
    std::vector<childProcess_t*> owners;
    for (childProcess_t* c : children) {
      if (c->Open()) {
        fds.push_back({c->out, POLLIN, 0});
        owners.push_back(c);
      }
    }
    if (fds.empty()) {
      return done();
    }
    poll(fds.data(), fds.size(), 50);
    for (size_t i = 0; i < fds.size(); i++) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) {
        continue;
      }
      childProcess_t& c = *owners[i];
      char buffer[4096];
      const ssize_t n = read(c.out, buffer, sizeof(buffer));
      if (n > 0) {
        c.text.append(buffer, static_cast<size_t>(n));
      } else {
        close(c.out);
        c.out = -1;
      }
    }
  }
  return true;
}

int FinishChild(childProcess_t& child, deadline_t deadline) {
  int status = 0;
  while (child.pid > 0 && waitpid(child.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      break;
    }
    usleep(20 * 1000);
  }
  if (child.out >= 0) {
    close(child.out);
    child.out = -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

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

bool WaitWhileRuns(pid_t pid, const std::function<bool()>& done, std::chrono::steady_clock::duration limit,
                   std::chrono::milliseconds poll) {
  const deadline_t deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (!ProcessRuns(pid) || std::chrono::steady_clock::now() > deadline) {
      return done();
    }
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace qenTest
