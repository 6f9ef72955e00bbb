/*
 * Runs a child program to its end and shows its output, and looks up running programs by file name
 * in /proc. A command line is first cut into an argument vector, and both ways of starting a child
 * meet in CreateChildProcessArgv. There the child's output is echoed block by block while it runs
 * and gathered in memory, then sent to the console line by line once the child has ended. No state
 * is kept between calls.
 */
#include "engine/platform/windows/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/common/Array.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/common/Str.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/CommandLine.h"

extern char** environ;

namespace {

// Closed ends are marked -1 and skipped, so this also suits a pair that was never opened or is
// already half closed.
void ClosePipe(int (&ends)[2]) {
  for (int& fd : ends) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

// write may take only part of the data: if 1000 of 4096 bytes go out, the next round offers the
// remaining 3096.
void WriteStdout(const char* data, size_t length) {
  while (length > 0) {
    ssize_t done = write(STDOUT_FILENO, data, length);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      return;  // a failed echo does not stop the reading
    }
    data += done;
    length -= static_cast<size_t>(done);
  }
}

}  // namespace

// Null counts as an empty line, which yields no arguments and so false. The block owns the vector
// and outlives its use, because the call below returns only after the child has ended.
bool qenPlatformProcessWindows::CreateChildProcess(const char* commandLine) {
  qenArgumentBlock arguments(commandLine ? commandLine : "");
  if (!arguments.IsValid() || arguments.Argc() == 0) {
    return false;
  }
  return CreateChildProcessArgv(arguments.Argv());
}

// True means that the child was started and has ended; its exit code is not looked at.
bool qenPlatformProcessWindows::CreateChildProcessArgv(const char* const* argv) {
  if (!argv || !argv[0]) {
    return false;
  }
  // Our ends are close-on-exec; the child's ends reach it only as its standard streams.
  int output[2] = {-1, -1};
  int input[2] = {-1, -1};
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) {
    ClosePipe(output);
    ClosePipe(input);
    qenPlatform::cApp->Warning(
        "qenPlatformProcessWindows::CreateChildProcess: Failed to create pipe and handle\n");
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made by dup2 do not inherit close-on-exec, so they survive into the child while
  // the original descriptors close there.
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  pid_t pid = 0;
  // Failure comes back as the returned error number, not through errno.
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    ClosePipe(output);
    ClosePipe(input);
    return false;
  }
  // Drop our copies of the child's ends, so that reading ends when the child closes
  // its output.
  close(output[1]);
  // Without the -1, ClosePipe below would close this number a second time, and by then it could
  // belong to another file.
  output[1] = -1;
  close(input[0]);
  input[0] = -1;

  std::string accumulated;
  char block[READ_BLOCK_SIZE];
  for (;;) {
    ssize_t got = read(output[0], block, sizeof(block));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    // Replaced before both the echo and the gathering, so the two show the same text: "ok\r\n"
    // becomes "ok \n".
    for (ssize_t i = 0; i < got; i++) {
      if (block[i] == '\r') {
        block[i] = ' ';
      }
    }
    WriteStdout(block, static_cast<size_t>(got));
    accumulated.append(block, static_cast<size_t>(got));
  }
  ClosePipe(output);
  ClosePipe(input);
  int status = 0;
  // Collects the ended child, which would otherwise stay in the process list as a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  qenArray<qenStr> pieces;
  // Splitting waits for the whole output because a line may straddle two reads.
  qenStr::Split(accumulated.c_str(), pieces, '\n');
  // Output without any line feed is still shown, as one piece.
  if (pieces.IsEmpty() && !accumulated.empty()) {
    pieces.Append(qenStr(accumulated.c_str()));
  }
  static constexpr qenColor_t LIGHT_GREY{192, 192, 192, 255};
  for (uint32_t i = 0; i < pieces.Length(); i++) {
    // The piece goes in as an argument, so a percent sign in the child's output is printed as it
    // stands.
    qenPlatform::cApp->ColorPrintf(LIGHT_GREY, "%s\n", pieces[i].c_str());
  }
  return true;
}

namespace {

// The file name of a running program: its executable's name, or, when that cannot be
// read (another user's process), the first word of its command line.
bool ProcessFileName(const char* pid, std::string& out) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%s/exe", pid);
  char target[4096];
  // readlink writes no terminating NUL; one byte is held back for it.
  ssize_t length = readlink(path, target, sizeof(target) - 1);
  if (length > 0) {
    target[length] = '\0';
    // A replaced executable reads "name (deleted)".
    std::string name = target;
    const std::string deleted = " (deleted)";
    // "/opt/game (deleted)" has 19 characters and loses the last 10, leaving "/opt/game".
    if (name.size() > deleted.size() &&
        name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
      name.resize(name.size() - deleted.size());
    }
    size_t slash = name.rfind('/');
    out = slash == std::string::npos ? name : name.substr(slash + 1);
    return true;
  }
  std::snprintf(path, sizeof(path), "/proc/%s/cmdline", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  length = read(fd, target, sizeof(target) - 1);
  close(fd);
  if (length <= 0) {
    return false;
  }
  target[length] = '\0';
  // Arguments in cmdline are separated by NULs, so the copy stops after the first:
  // "/usr/bin/tool", NUL, "-x" gives "tool".
  std::string name = target;
  size_t slash = name.rfind('/');
  out = slash == std::string::npos ? name : name.substr(slash + 1);
  return !out.empty();
}

}  // namespace

bool qenPlatformProcessWindows::IsProcessRunning(const char* name) {
  if (!name) {
    return false;
  }
  std::string wanted = name;
  // "tool" becomes "tool.exe" here, and the comparison below then accepts a program file called
  // either "tool" or "tool.exe".
  if (wanted.find(".exe") == std::string::npos) {
    wanted += ".exe";
  }
  DIR* processes = opendir("/proc");
  if (!processes) {
    return false;
  }
  bool found = false;
  while (struct dirent* entry = readdir(processes)) {
    const char* id = entry->d_name;
    // In /proc the process folders are named by their number; other entries are passed over.
    if (id[0] < '0' || id[0] > '9') {
      continue;
    }
    std::string fileName;
    // A process can end between the listing and this read, so a failure skips it and the search
    // goes on.
    if (!ProcessFileName(id, fileName)) {
      continue;
    }
    // Programs here carry no ".exe": a name matches with or without it.
    if (fileName == wanted || fileName + ".exe" == wanted) {
      found = true;
      break;
    }
  }
  closedir(processes);
  return found;
}

uint32_t qenPlatformProcessWindows::GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

namespace {
qenNeverDestroyed<qenPlatformProcessWindows> g_processStorage;
}  // namespace

namespace qenPlatform {
// Set at constant initialisation, so the pointer is already valid when dynamic initialisers of
// other files run.
constinit qenPlatformProcess* cProcess = &g_processStorage.object;
qenPlatformProcessWindows* DefaultProcess() { return &g_processStorage.object; }
}  // namespace qenPlatform
