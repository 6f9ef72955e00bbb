#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fixtures/ProgramFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"
#include "tests/support/XServer.h"

namespace {

// Fresh folders with the base package and the generated sample data in the base folder.
using programFolders_t = qenFixture::programFolders_t;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ProgramTest, StartsTheEngineAndQuitsCleanlyFromAutoexec) {
  programFolders_t folders;
  folders.WriteUserFile("autoexec.cfg", "quit\n");
  qenTest::processResult_t r = qenTest::RunProcess(
      {qenTest::ProgramPath(), "-USERPATH", folders.user, "-basepath", folders.base, "-outputpath", folders.out},
      folders.dir.Str());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Everything went to the log file, nothing to the inherited streams.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  std::string log = folders.Log();
  EXPECT_EQ(log.rfind("Skarn EX 1.9.10, engine 3.8\nUser folder: " + folders.user + "\n", 0), 0u) << log;
  // Start-up in order up to the game's configuration files, then the orderly shutdown.
  const char* steps[] = {"Cvar System Initialized\n", "Runtime Object Initialized\n",
                         "qenPakFileLocal::LoadZipFile: Loading ", "qenSkarnGameInstance::Init: Setting game path to /...\n",
                         "qenPakFileLocal::WrapUp: Archive key built ", "Shutting down cvar system\n",
                         "Shutting down SDL\n"};
  size_t at = 0;
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << log;
    at = found;
  }
  EXPECT_EQ(qenTest::ReadFileText(folders.dir.Path() / "out" / "stderr.txt"), "");
  // The game wrote the configuration of its one active local user when it stopped, and
  // none for the users who did not play.
  EXPECT_TRUE(std::filesystem::exists(folders.dir.Path() / "user" / "qenengine.cfg"));
  for (int user = 1; user < 8; user++) {
    SCOPED_TRACE(user);
    char folder[16];
    std::snprintf(folder, sizeof(folder), "user%02d", user);
    EXPECT_FALSE(std::filesystem::exists(folders.dir.Path() / "user" / folder / "qenengine.cfg"));
  }
}

// Without a base package the game cannot start: a fatal error, exit code 3.
TEST(ProgramTest, AMissingBasePackageEndsWithAnError) {
  programFolders_t folders;
  std::filesystem::remove(folders.dir.Path() / "base" / "SkarnEX.qpk");
  qenTest::processResult_t r = qenTest::RunProcess(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", folders.out},
      folders.dir.Str());
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(Contains(qenTest::ReadFileText(folders.dir.Path() / "out" / "stderr.txt"), "SkarnEX.qpk"));
}

// An output folder that cannot take the log files (its parent is a file) leaves the log
// on the inherited output; a missing one is made with its parents.
TEST(ProgramTest, AnUnusableOutputFolderKeepsTheInheritedStreams) {
  programFolders_t folders;
  folders.WriteUserFile("autoexec.cfg", "quit\n");
  std::string unusable = folders.dir.Write("file", "x") + "/out";
  qenTest::processResult_t r = qenTest::RunProcess(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", unusable},
      folders.dir.Str());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string log = qenTest::StripLogTimes(r.out);
  EXPECT_EQ(log.rfind("Skarn EX 1.9.10, engine 3.8\nUser folder: " + folders.user + "\n", 0), 0u) << log;
  EXPECT_TRUE(Contains(log, "Shutting down SDL\n")) << log;

  std::string missing = (folders.dir.Path() / "missing" / "logs").string();
  r = qenTest::RunProcess(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", missing},
      folders.dir.Str());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(qenTest::ReadFileText(missing + "/stdout.txt"), "Shutting down SDL\n"));
}

// Starts the program with its window and ends it by a termination request once the main
// loop runs. False when the loop never ran; status receives the exit status.
bool RunUntilTheMainLoop(programFolders_t& folders, int& status) {
  return folders.RunUntilLogged("Running game session\n", status);
}

// What the engine looks up at every start is in the base package: a first start (no
// "qenengine.cfg", so a GPU preset runs) reports no missing shader or preset file.
TEST(ProgramTest, AFirstStartFindsEveryBaseFile) {
  programFolders_t folders;
  int status = 0;
  EXPECT_TRUE(RunUntilTheMainLoop(folders, status));
  const std::string log = folders.Log();
  EXPECT_TRUE(Contains(log, "Running game session\n")) << log;
  size_t start = 0;
  for (size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
    const std::string line = log.substr(start, end - start);
    EXPECT_FALSE(Contains(line, "distanceField")) << line;
    EXPECT_FALSE(Contains(line, "gpu_high") || Contains(line, "gpu_low") || Contains(line, "gpu_safemode")) << line;
    EXPECT_FALSE(Contains(line, "Unknown command")) << line;
    if (Contains(line, "not found") && !Contains(line, "/qenengine.cfg ") && !Contains(line, "/autoexec.cfg ") &&
        !Contains(line, "qenRHIContextGL::Init: gl")) {
      ADD_FAILURE() << line;  // only the user's own files, which a first start has not written yet
    }
  }
}

// A fatal error also reaches the terminal that standard error was when the program started.
TEST(ProgramTest, AFatalErrorReachesTheStartingTerminal) {
  programFolders_t folders;
  std::filesystem::remove(folders.dir.Path() / "base" / "SkarnEX.qpk");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, 2) < 0 || chdir(folders.dir.Str().c_str()) != 0) _exit(120);
    execl(qenTest::ProgramPath().c_str(), qenTest::ProgramPath().c_str(), "-userpath", folders.user.c_str(),
          "-basepath", folders.base.c_str(), "-outputpath", folders.out.c_str(), (char*)nullptr);
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string seen;
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof(buffer))) > 0;) {
    seen.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string expected = "Error - qenPakFileLocal::LoadZipFile: Unable to find " + folders.base + "/SkarnEX.qpk";
  EXPECT_TRUE(Contains(seen, expected)) << seen;
  EXPECT_TRUE(Contains(qenTest::ReadFileText(folders.dir.Path() / "out" / "stderr.txt"), expected));
}

// The configuration files of the game instance run their commands, and the written
// configuration holds the bindings first, then the saved variables, each line ended by CR LF.
TEST(ProgramTest, AutoexecCommandsRunAndTheUserConfigurationIsWritten) {
  programFolders_t folders;
  folders.WriteUserFile("autoexec.cfg",
                        "listcmds\nlistvars\nbind k \"jump\"\ncl_maxlatetics 9\nwriteuserconfig\nquit\n");
  qenTest::processResult_t r = qenTest::RunProcess(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", folders.out},
      folders.dir.Str());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string log = folders.Log();
  EXPECT_TRUE(Contains(log, "Available commands:\n")) << log;
  EXPECT_TRUE(Contains(log, "Available cvars:\n")) << log;
  EXPECT_TRUE(Contains(log, "\nwriteuserconfig\n")) << log;

  std::string cfg = qenTest::ReadFileText(folders.dir.Path() / "user" / "qenengine.cfg");
  size_t bind = cfg.find("bind k \"jump\"\r\n");
  size_t seta = cfg.find("seta cl_maxlatetics \"9\"\r\n");
  ASSERT_NE(bind, std::string::npos) << cfg;
  ASSERT_NE(seta, std::string::npos) << cfg;
  EXPECT_LT(cfg.rfind("bind "), cfg.find("seta ")) << "bindings come before variables";
  for (size_t at = cfg.find('\n'); at != std::string::npos; at = cfg.find('\n', at + 1)) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(cfg[at - 1], '\r');
  }
}

// Once the main loop runs, a termination request from the system quits like the quit
// command: the configuration is written and the process ends with code 0.
TEST(ProgramTest, TheMainLoopRunsUntilTheSystemAsksItToQuit) {
  programFolders_t folders;
  int status = 0;
  ASSERT_TRUE(RunUntilTheMainLoop(folders, status)) << folders.Log();
  EXPECT_EQ(status, 0) << folders.Log();
  EXPECT_TRUE(std::filesystem::exists(folders.dir.Path() / "user" / "qenengine.cfg"));
}

namespace {

// OpenAL Soft given a back-end list that names none it has: no device opens, as on a
// machine without sound.
const char* const kNoSoundDevice = "ALSOFT_DRIVERS=no_such_backend";
const char* const kNoDeviceError = "Error - qenAudioOAL::Init: Failed to create OpenAL device";


}  // namespace

// Started where no sound device opens, the program ends at once with the fatal error.
TEST(ProgramTest, AStartWithoutASoundDeviceEndsWithTheFatalError) {
  programFolders_t folders;
  qenTest::childProcess_t child = qenTest::SpawnChild(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", folders.out},
      {kNoSoundDevice});
  ASSERT_GT(child.pid, 0);
  const int code = qenTest::FinishChild(child);
  EXPECT_EQ(code, 3) << folders.Log();
  EXPECT_TRUE(Contains(folders.ErrorLog(), kNoDeviceError)) << folders.ErrorLog();
  EXPECT_FALSE(Contains(folders.Log(), "Running game session\n"));
}

// The same start with a display where the error's message box opens and no one answers
// it. Which box SDL shows depends on the machine (its own X11 box in a child it forks, or a
// dialog program it runs), so the test knows the box is up by what the program does: the
// error is in its log and it has a child. A dialog program found in PATH is a stand-in that
// stays while the program lives, never one the machine may have. A termination request
// ends the program with the fatal exit code, whether it came while the box waits (the
// program waiting for its box to end) or earlier in the start (held in the open of an
// autoexec.cfg that is a pipe), is not lost, and leaves no box behind.
TEST(ProgramTest, ATerminationRequestEndsAFatalErrorWhoseBoxNoOneAnswers) {
  const std::string& display = qenTest::XDisplay();
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  for (const bool duringStart : {false, true}) {
    SCOPED_TRACE(duringStart ? "requested during the start" : "requested while the box waits");
    programFolders_t folders;
    const std::string box = folders.dir.Write(
        "bin/zenity", "#!/bin/sh\nwhile kill -0 \"$PPID\" 2>/dev/null; do sleep 0.1; done\n");
    ASSERT_EQ(chmod(box.c_str(), 0755), 0);
    const std::string fifo = folders.user + "autoexec.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const char* path = std::getenv("PATH");
    // No Wayland server of the developer's: the box goes to the test's own X server.
    qenTest::childProcess_t child = qenTest::SpawnChild(
        {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", folders.out},
        {kNoSoundDevice, "SDL_VIDEODRIVER=x11", "DISPLAY=" + display, "WAYLAND_DISPLAY=",
         "PATH=" + (folders.dir.Path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
    ASSERT_GT(child.pid, 0);
    // Lets the start read an empty autoexec.cfg once it opens it; gives up when the program
    // ended without.
    const auto release = [&] {
      qenTest::WaitWhileRuns(child.pid, [&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          close(fd);
        }
        return fd >= 0 || errno != ENXIO;
      });
    };
    EXPECT_TRUE(
        qenTest::WaitWhileRuns(child.pid, [&] { return Contains(folders.Log(), "user07/qenengine.cfg not found"); }))
        << folders.Log();
    std::vector<pid_t> boxes;
    if (duringStart) {
      // Held at the pipe.
      EXPECT_TRUE(qenTest::WaitWhileRuns(child.pid, [&] { return qenTest::WaitsToOpen(child.pid, fifo); }))
          << folders.Log();
      kill(child.pid, SIGTERM);
      release();
    } else {
      release();
      EXPECT_TRUE(qenTest::WaitWhileRuns(child.pid, [&] {
        boxes = qenTest::ChildrenOf(child.pid);
        return !boxes.empty() && Contains(folders.ErrorLog(), kNoDeviceError);
      })) << folders.Log();
      // Waiting for its answer: the program waits for its box to end.
      EXPECT_TRUE(qenTest::WaitWhileRuns(child.pid, [&] {
        return std::any_of(boxes.begin(), boxes.end(), [&](pid_t box) { return qenTest::WaitsForChild(child.pid, box); });
      })) << folders.Log();
      EXPECT_FALSE(qenTest::ChildrenOf(child.pid).empty());
      kill(child.pid, SIGTERM);
    }
    const int code = qenTest::FinishChild(child);
    EXPECT_EQ(code, 3) << folders.Log();
    EXPECT_TRUE(Contains(folders.ErrorLog(), kNoDeviceError)) << folders.ErrorLog();
    // The boxes go with the program (a box polls for its program every tenth of a second);
    // one that runs on past the hang limit outlived it.
    for (const pid_t pid : boxes) {
      qenTest::WaitWhileRuns(pid, [] { return false; });
      EXPECT_FALSE(qenTest::ProcessRuns(pid)) << "a box outlived the program";
    }
  }
}
