/*
 * Starts the built program as a child process in temporary folders and reads its log to show that
 * the packaged main script runs and that the startup steps come in order. The data files beside
 * the executable are copied into the base folder first, and the child's output goes to a file.
 * That file is read again until the initialised line appears; then the child is ended and the
 * positions of the lines are compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The program started on the built base package (and whatever data the build puts
// beside it) in fresh folders runs the base package's "scripts/main.txt" when the game
// starts: its main prints through Sys.Print into the log.
TEST(ScriptProgramTest, TheBasePackagesMainScriptPrintsIntoTheLog) {
  qenTest::TempDir dir;
  for (const char* folder : {"user", "base", "out"}) {
    std::filesystem::create_directories(dir.Path() / folder);
  }
  const std::filesystem::path programDir = std::filesystem::path(qenTest::ProgramPath()).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(programDir)) {
    const std::string extension = entry.path().extension().string();
    // Looks only at files directly beside the program. The comparison is case-sensitive, hence
    // both spellings of one extension.
    if (entry.is_regular_file() &&
        (extension == ".qpk" || extension == ".RFF" || extension == ".rff" || extension == ".dat")) {
      std::filesystem::copy_file(entry.path(), dir.Path() / "base" / entry.path().filename());
    }
  }
  const std::string user = (dir.Path() / "user").string() + "/";
  const std::string base = (dir.Path() / "base").string();
  const std::string out = (dir.Path() / "out").string();

  const std::filesystem::path logPath = dir.Path() / "out" / "stdout.txt";
  qenTest::childProcess_t program = qenTest::SpawnProgram(
      {qenTest::ProgramPath(), "-userpath", user, "-basepath", base, "-outputpath", out}, {}, logPath, dir.Path());
  ASSERT_GT(program.pid, 0);
  std::string log;
  qenTest::ReadChildren({&program}, [&] {
    // Rereads the whole file each time, so log still holds the last state for the checks below.
    // Times are stripped so that fixed texts can match.
    log = qenTest::StripLogTimes(qenTest::ReadFileText(logPath));
    return Contains(log, "Script System Initialized\n");
  });
  // Ended before the first check on the log, so a failing assert leaves no program running.
  qenTest::EndChild(program);

  const size_t compiled = log.find("qenScriptManagerLocal::Compile: Completed compilation of scripts in ");
  const size_t printed = log.find("main: the core script module is running\n");
  const size_t done = log.find("Script System Initialized\n");
  ASSERT_NE(compiled, std::string::npos) << log;
  ASSERT_NE(printed, std::string::npos) << log;
  EXPECT_LT(compiled, printed);
  EXPECT_LT(printed, done);

  // The game's registration pass runs before the compile.
  const size_t registering = log.find("...Registering Skarn script object types\n");
  const size_t compiling = log.find("...Compiling scripts\n");
  ASSERT_NE(registering, std::string::npos) << log;
  ASSERT_NE(compiling, std::string::npos) << log;
  EXPECT_LT(registering, compiling);
  EXPECT_LT(compiling, compiled);
}

}  // namespace
