#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/ConsoleWindows.h"
#include "tests/support/QenTest.h"

namespace {

char g_program[] = "prog";
char g_stdoutArg[] = "-STDOUT";

std::string OwnProgramPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

void PrintLine(const qenColor_t& color, const char* text) {
  std::fprintf(stderr, "console(%d,%d,%d):%s", color.r, color.g, color.b, text);
}

// The child side: this executable re-run with QEN_CONSOLE_KIND set; what it sees goes
// to the error stream.
TEST(ConsoleWindowsChild, Run) {
  const char* kind = std::getenv("QEN_CONSOLE_KIND");
  if (!kind) {
    GTEST_SKIP() << "runs only as the child of ConsoleWindowsTest";
  }
  std::string k = kind;
  std::fflush(stdout);
  int ends[2] = {-1, -1};
  if (k == "pipe") {
    // This child's own standard output becomes a pipe it reads back.
    ASSERT_EQ(pipe(ends), 0);
    dup2(ends[1], STDOUT_FILENO);
  } else if (k == "closed") {
    close(STDOUT_FILENO);
  }
  qenPlatform::SetConsoleSink(PrintLine);
  qenPlatformConsoleWindows console;
  char* argv[] = {g_program, g_stdoutArg, nullptr};
  console.Init(2, argv);
  console.Write("line\n", 5);
  std::fprintf(stderr, "active=%d disabled=%d through=%d\n", console.IsActive() ? 1 : 0,
               console.IsDisabled() ? 1 : 0, console.WritesThroughStdout() ? 1 : 0);
  if (k == "pipe") {
    char buffer[16] = {};
    ssize_t got = read(ends[0], buffer, sizeof(buffer) - 1);
    std::fprintf(stderr, "piped=%s", got > 0 ? buffer : "");
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);  // gtest's own report must not fill the pipe
  }
}

std::string RunChild(const std::string& kind) {
  qenTest::TempDir dir;
  qenTest::processResult_t result =
      qenTest::RunProcess({OwnProgramPath(), "--gtest_filter=ConsoleWindowsChild.Run"}, dir.Str(),
                          {"QEN_CONSOLE_KIND=" + kind, "TERM=dumb"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.err;
}

TEST(ConsoleWindowsTest, WithoutStdoutArgumentTheConsoleStaysOffAndInitRunsAgain) {
  qenPlatformConsoleWindows console;
  char* argv[] = {g_program, nullptr};
  console.Init(1, argv);
  EXPECT_FALSE(console.IsActive());
  EXPECT_FALSE(console.IsDisabled());
  EXPECT_FALSE(console.EnsureActive());
  EXPECT_TRUE(console.ReadLine().IsEmpty());
}

TEST(ConsoleWindowsTest, StandardOutputDecidesWhereLinesGo) {
  // A disk file: disabled, nothing written, no console line.
  std::string file = RunChild("file");
  EXPECT_NE(file.find("active=0 disabled=1 through=0\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("console("), std::string::npos);
  // A pipe: lines go through standard output, and the console says so once.
  std::string pipe = RunChild("pipe");
  EXPECT_NE(
      pipe.find(
          "console(255,255,255):Dedicated console initialized\nactive=1 disabled=0 through=1\npiped=line\n"),
      std::string::npos)
      << pipe;
  // No standard output: the terminal the program was started from, when there is one.
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty >= 0) {
    close(tty);
  }
  std::string closed = RunChild("closed");
  EXPECT_NE(closed.find(tty >= 0 ? "active=1 disabled=0 through=0" : "active=0 disabled=1 through=0"),
            std::string::npos)
      << closed;
}

}  // namespace
