#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/QenTest.h"

namespace {

// Fresh user, base and output folders, with the built base package in the base folder.
struct programFolders_t {
  qenTest::TempDir dir;
  std::string user;
  std::string base;
  std::string out;

  programFolders_t() {
    std::filesystem::create_directories(dir.Path() / "user");
    std::filesystem::create_directories(dir.Path() / "base");
    std::filesystem::create_directories(dir.Path() / "out");
    user = (dir.Path() / "user").string() + "/";
    base = (dir.Path() / "base").string();
    out = (dir.Path() / "out").string();
    std::filesystem::path package = std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk";
    std::filesystem::copy_file(package, dir.Path() / "base" / "SkarnEX.qpk");
  }

  void WriteUserFile(const std::string& name, const std::string& text) {
    std::FILE* file = std::fopen((dir.Path() / "user" / name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }

  std::string Log() { return qenTest::StripLogTimes(qenTest::ReadFileText(dir.Path() / "out" / "stdout.txt")); }
};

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
                         "qenPakFileLocal::LoadZipFile: Loading ", "LoadAddonQPKFiles: Unloading user QPK files...\n",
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
  // The game wrote each local user's configuration when it stopped.
  EXPECT_TRUE(std::filesystem::exists(folders.dir.Path() / "user" / "qenengine.cfg"));
  for (int user = 1; user < 8; user++) {
    SCOPED_TRACE(user);
    char folder[16];
    std::snprintf(folder, sizeof(folder), "user%02d", user);
    EXPECT_TRUE(std::filesystem::exists(folders.dir.Path() / "user" / folder / "qenengine.cfg"));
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

// An output folder that cannot take the log files leaves the log on the inherited output.
TEST(ProgramTest, AnUnusableOutputFolderKeepsTheInheritedStreams) {
  programFolders_t folders;
  folders.WriteUserFile("autoexec.cfg", "quit\n");
  std::string missing = (folders.dir.Path() / "missing").string();
  qenTest::processResult_t r = qenTest::RunProcess(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", missing},
      folders.dir.Str());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string log = qenTest::StripLogTimes(r.out);
  EXPECT_EQ(log.rfind("Skarn EX 1.9.10, engine 3.8\nUser folder: " + folders.user + "\n", 0), 0u) << log;
  EXPECT_TRUE(Contains(log, "Shutting down SDL\n")) << log;
  EXPECT_FALSE(std::filesystem::exists(missing));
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
  std::string out = folders.out + "/stdout.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(folders.dir.Str().c_str()) != 0) _exit(120);
    execl(qenTest::ProgramPath().c_str(), qenTest::ProgramPath().c_str(), "-userpath", folders.user.c_str(),
          "-basepath", folders.base.c_str(), "-outputpath", folders.out.c_str(), (char*)nullptr);
    _exit(121);
  }
  bool running = false;
  for (int i = 0; i < 600 && !running; i++) {
    running = Contains(qenTest::ReadFileText(out), "Running game session\n");
    if (!running) usleep(100 * 1000);
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(running) << folders.Log();
  ASSERT_TRUE(WIFEXITED(status)) << folders.Log();
  EXPECT_EQ(WEXITSTATUS(status), 0) << folders.Log();
  EXPECT_TRUE(std::filesystem::exists(folders.dir.Path() / "user" / "qenengine.cfg"));
}
