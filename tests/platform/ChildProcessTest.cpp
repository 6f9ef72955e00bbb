#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace {

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Console pieces go to the error stream as "[text]" so that the parent can read them.
void PrintPiece(const qenColor_t& color, const char* text) {
  std::fprintf(stderr, "[%s](%d,%d,%d,%d)", text, color.r, color.g, color.b, color.a);
}

// The child side: this test executable re-run with QEN_CHILD_KIND set. Its standard
// output is a file the parent reads.
TEST(ChildProcessChild, Run) {
  const char* kind = std::getenv("QEN_CHILD_KIND");
  if (!kind) {
    GTEST_SKIP() << "runs only as the child of ChildProcessTest";
  }
  qenPlatform::SetConsoleSink(PrintPiece);
  qenPlatform::cApp->SetLogStream(std::fopen("/dev/null", "w"));
  std::fflush(stdout);
  std::string k = kind;
  bool result = false;
  if (k == "lines") {
    result = qenPlatform::cProcess->CreateChildProcess("printf \"a\\r\\nb\\r\\n\"");
  } else if (k == "noshell") {
    // Quotes group an argument; the separator and the redirection reach printf as text.
    result = qenPlatform::cProcess->CreateChildProcess("printf \"%s|\" \"x y\" z;echo >out");
  } else if (k == "nofd") {
    // Room for one pipe only (the sanitizer's own memory probe borrows one more and
    // gives it back), so the second pipe cannot be made.
    int free = dup(0);
    close(free);
    struct rlimit limit {
      static_cast<rlim_t>(free + 3), static_cast<rlim_t>(free + 3)
    };
    setrlimit(RLIMIT_NOFILE, &limit);
    result = qenPlatform::cProcess->CreateChildProcess("printf x");
  } else if (k == "missing") {
    result = qenPlatform::cProcess->CreateChildProcess("no-such-program-qen");
  }
  std::fprintf(stderr, "result=%d\n", result ? 1 : 0);
}

struct childRun_t {
  std::string out;
  std::string err;
};

childRun_t RunChild(const std::string& kind, const qenTest::TempDir& dir) {
  qenTest::processResult_t result = qenTest::RunProcess({SelfPath(), "--gtest_filter=ChildProcessChild.Run"},
                                                        dir.Str(), {"QEN_CHILD_KIND=" + kind});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return childRun_t{result.out, result.err};
}

TEST(ChildProcessTest, OutputIsEchoedWithBlanksForCarriageReturnsAndShownAsPieces) {
  qenTest::TempDir dir;
  childRun_t run = RunChild("lines", dir);
  EXPECT_NE(run.out.find("a \nb \n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_NE(run.err.find("[a \n](192,192,192,255)[b \n](192,192,192,255)result=1\n"), std::string::npos)
      << run.err;
}

TEST(ChildProcessTest, TheCommandLineIsSplitIntoArgumentsWithoutAShell) {
  qenTest::TempDir dir;
  childRun_t run = RunChild("noshell", dir);
  EXPECT_NE(run.out.find("x y|z;echo|>out|"), std::string::npos) << run.out;
  // Without a line feed the whole output is one piece.
  EXPECT_NE(run.err.find("[x y|z;echo|>out|\n](192,192,192,255)result=1\n"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out"));
}

TEST(ChildProcessTest, FailuresReturnFalse) {
  qenTest::TempDir dir;
  childRun_t noPipe = RunChild("nofd", dir);
  EXPECT_NE(
      noPipe.err.find("[qenPlatformProcessWindows::CreateChildProcess: Failed to create pipe and handle\n]"
                      "(255,255,0,255)result=0\n"),
      std::string::npos)
      << noPipe.err;
  childRun_t missing = RunChild("missing", dir);
  // A program that cannot start gives false and no message.
  EXPECT_NE(missing.err.find("result=0\n"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("]("), std::string::npos) << missing.err;
}

TEST(ChildProcessTest, TheProcessListFindsProgramsWithAndWithoutExe) {
  std::string self = std::filesystem::path(SelfPath()).filename().string();
  struct row_t {
    std::string name;
    bool running;
  };
  const row_t rows[] = {
      {self, true},
      {self + ".exe", true},
      {"QEN_TESTS_" + self.substr(10), false},
      {self.substr(0, self.size() - 1), false},
      {"no-such-program-qen", false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(qenPlatform::cProcess->IsProcessRunning(row.name.c_str()), row.running);
  }
  EXPECT_EQ(qenPlatform::cProcess->GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
}

}  // namespace
