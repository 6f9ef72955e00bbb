/*
 * Re-runs this test executable as a child that crashes on purpose, then checks what the crash
 * handling left behind: exit code, error stream, CRASHLOG.TXT and the dump. The parent chooses the
 * crash through QEN_CRASH_KIND and the output folder through QEN_CRASH_OUT. In the child,
 * CrashLogChild.Crash hands CrashBody to CrashGuard, whose handlers are in place while the body
 * runs. Without the first variable that test skips itself, so an ordinary run does not crash. The
 * last two tests call the crash code in process, without a fault.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"
#include "engine/platform/windows/CrashLog.h"
#include "tests/support/QenTest.h"

namespace {

// ---- the child side: this test executable re-run with QEN_CRASH_KIND set ----

__attribute__((no_sanitize("address", "undefined"), noinline)) int DivideByZero() {
  // Both operands unknown, so the division itself runs (1 / x compiles without one).
  volatile int numerator = 7;
  // A volatile zero keeps the compiler from working out the result in advance. On x86 the integer
  // division then raises SIGFPE.
  volatile int zero = 0;
  return numerator / zero;
}

// The sanitizers are switched off for this function so that the bad read reaches the processor and
// raises a signal instead of a sanitizer report.
__attribute__((no_sanitize("address", "undefined"), noinline)) int ReadNull() {
  volatile int* address = nullptr;
  return *address;
}

__attribute__((no_sanitize("address", "undefined"), noinline)) void WriteLowAddress() {
  // 16 shows up in the log as 0000000000000010, which proves that the real fault address is
  // reported and not a fixed zero.
  volatile int* address = reinterpret_cast<volatile int*>(16);
  *address = 1;
}

volatile int g_recursionLimit = 1 << 30;  // far deeper than any stack

// The stack must really fill up. Each level holds a 1,024-byte volatile block and reads it after
// the inner call returns, which rules out turning the recursion into a loop. An 8 MiB stack has
// room for fewer than 8,192 such levels.
__attribute__((no_sanitize("address", "undefined"), noinline)) int Recurse(int depth) {
  volatile char block[1024];
  block[0] = static_cast<char>(depth);
  return depth < g_recursionLimit ? Recurse(depth + 1) + block[0] : 0;
}

int32_t GameThreadBody(void*) { return DivideByZero(); }

// Runs under CrashGuard and fails in the way the variable names. The caller has already checked
// that it is set; an unknown kind returns 0 without a crash.
int CrashBody(int, char**) {
  std::string kind = std::getenv("QEN_CRASH_KIND");
  if (kind == "divide") {
    return DivideByZero();
  }
  if (kind == "null") {
    return ReadNull();
  }
  if (kind == "write") {
    WriteLowAddress();
  } else if (kind == "overflow") {
    return Recurse(0);
  } else if (kind == "abort") {
    std::abort();
  } else if (kind == "throw") {
    // An exception that leaves a thread's function cannot be caught on the main thread; it goes to
    // std::terminate. The log must still call it a C++ exception and not a plain abort.
    std::thread([] { throw std::runtime_error("escaped"); }).join();
  } else if (kind == "game") {
    // Named like the engine's game thread; the name alone marks it.
    qenThreadHandle thread = qenPlatform::cThread->CreateThread("game_thread", nullptr, GameThreadBody);
    qenPlatform::cThread->JoinThread(thread, nullptr);
  } else if (kind == "flagged") {
    // This thread has no special name and marks itself instead. The fault has to follow on the
    // same thread, since that is the one being marked.
    std::thread([] {
      qenCrash::SetGameThread();
      ReadNull();
    }).join();
  }
  return 0;
}

TEST(CrashLogChild, Crash) {
  const char* kind = std::getenv("QEN_CRASH_KIND");
  if (!kind) {
    GTEST_SKIP() << "runs only as the crashing child of CrashLogTest";
  }
  // Set before the guard runs, so that the log and the dump land in the test's folder.
  qenPlatform::cApp->SetOutputPath(std::getenv("QEN_CRASH_OUT"));
  char name[] = "child";
  char* argv[] = {name, nullptr};
  qenCrash::CrashGuard(CrashBody, 1, argv);
}

// ---- the parent side ----

std::string CrashingProgramPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }
std::string SelfName() { return std::filesystem::path(CrashingProgramPath()).filename().string(); }

// Cuts at CR LF only, so a lone line feed stays inside its line. Blank lines are kept, which the
// fixed line numbers in the tests rely on, but a final CR LF adds no empty entry: "a\r\n\r\nb\r\n"
// gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Matches whole lines and gives -1 when there is none; callers assert a result above 0 before they
// use it as an index.
int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i] == line) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

class CrashLogTest : public ::testing::Test {
 protected:
  qenTest::processResult_t RunChild(const std::string& kind, const std::string& outDir) {
    // For the children, in place: the sanitizer reads the first entry of a name, so it
    // cannot simply be appended.
    qenTest::ScopedEnvironment asan;
    // The child inherits this. Each handle_ option set to 0 leaves that signal to the engine's
    // handlers, which would otherwise compete with those of the sanitizer.
    asan.Set("ASAN_OPTIONS", "handle_segv=0:handle_sigfpe=0:handle_sigbus=0:handle_abort=0:detect_leaks=0");
    return qenTest::RunProcess({CrashingProgramPath(), "--gtest_filter=CrashLogChild.Crash"}, m_dir.Str(),
                               {"QEN_CRASH_KIND=" + kind, "QEN_CRASH_OUT=" + outDir});
  }
  std::string Log() { return qenTest::ReadFileText(m_dir.Path() / "CRASHLOG.TXT"); }

  qenTest::TempDir m_dir;
};

TEST_F(CrashLogTest, DivideByZeroWritesEverySectionAndTheDump) {
  qenTest::processResult_t result = RunChild("divide", m_dir.Str());
  // A crash that was logged ends with the fixed status 3, unlike the signal status when no log can
  // be written.
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.err, "Exception caught in main: see CRASHLOG.TXT for info\n");
  std::string log = Log();
  std::vector<std::string> lines = SplitLines(log);
  ASSERT_GT(lines.size(), 30u) << log;
  EXPECT_EQ(lines[0],
            "IMPORTANT!: When submitting a crashlog, DO NOT modify or remove any part of this file.");
  EXPECT_EQ(lines[1], SelfName() + " caused an Integer Divide by Zero Exception (0xc0000094)");
  EXPECT_EQ(lines[2].rfind("in module " + SelfName() + " at 0033:", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Engine version: 3.8");
  EXPECT_EQ(lines[5], "Game version: 1.9.10");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7].rfind("Error occurred at ", 0), 0u);
  EXPECT_EQ(lines[8].rfind(CrashingProgramPath() + ", run by ", 0), 0u) << lines[8];
  EXPECT_EQ(lines[9].rfind("Operating system: ", 0), 0u);
  EXPECT_NE(lines[10].find(" processor"), std::string::npos);
  EXPECT_NE(lines[10].find(", type 8664."), std::string::npos);
  // The memory section: seven lines, then the context.
  const char* memory[] = {
      "% memory in use.",      " MB physical memory.",    " MB physical memory free.",   " MB page file.",
      " MB paging file free.", " MB user address space.", " MB user address space free."};
  // The figures depend on the machine, so just the end of each line is compared. The length is
  // checked first because the subtraction would wrap around on a shorter line.
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE(i);
    const std::string& line = lines[11 + i];
    ASSERT_GE(line.size(), std::strlen(memory[i]));
    EXPECT_EQ(line.substr(line.size() - std::strlen(memory[i])), memory[i]);
  }
  EXPECT_EQ(lines[18], "");
  EXPECT_EQ(lines[19], "Context:");
  EXPECT_EQ(log.find("Access violation"), std::string::npos);

  // The backtrace starts at the instruction the log names.
  std::string rip = lines[2].substr(lines[2].size() - 16);
  int backtrace = IndexOf(lines, "Backtrace:");
  ASSERT_GT(backtrace, 0);
  EXPECT_EQ(lines[backtrace + 1], rip);
  EXPECT_NE(log.find("Rip: 0x" + rip), std::string::npos);
  int bytes = IndexOf(lines, "Bytes at CS:IP:");
  ASSERT_GT(bytes, 0);
  EXPECT_EQ(lines[bytes + 1].size(), 48u);  // 16 times "%02x "

  // Stack lines: the address, four quadwords (or nine blanks for each missing one),
  // eight characters per present quadword.
  int stack = IndexOf(lines, "Stack:");
  ASSERT_GT(stack, backtrace);
  int stackLines = 0;
  for (int i = stack + 1; i < static_cast<int>(lines.size()) && !lines[i].empty(); i++, stackLines++) {
    const std::string& line = lines[i];
    ASSERT_EQ(line.rfind("0x", 0), 0u) << line;
    // "0x" and 16 digits take 18 characters and the separator two more, so the quadwords start at
    // 20.
    ASSERT_EQ(line.substr(18, 2), ": ");
    std::string rest = line.substr(20);
    int present = 0;
    // A present quadword is 16 digits and a blank, 17 characters in all. A leading blank means
    // that the padding for missing ones has begun.
    while (present < 4 && rest.size() >= 17 && rest[16] == ' ' && rest[0] != ' ') {
      rest = rest.substr(17);
      present++;
    }
    // With four present, 32 characters remain and no blanks; with one present, 27 blanks and 8
    // characters, so 35.
    size_t blanks = static_cast<size_t>(9 * (4 - present));
    ASSERT_EQ(rest.size(), blanks + static_cast<size_t>(8 * present)) << line;
    EXPECT_EQ(rest.substr(0, blanks), std::string(blanks, ' '));
  }
  EXPECT_GT(stackLines, 0);
  EXPECT_LE(stackLines, 768);
  std::string trailer = "\r\n===== [end of CRASHLOG.TXT] =====\r\n";
  ASSERT_GE(log.size(), trailer.size());
  EXPECT_EQ(log.substr(log.size() - trailer.size()), trailer);

  std::string dump = qenTest::ReadFileText(m_dir.Path() / (SelfName() + ".dmp"));
  ASSERT_GE(dump.size(), 56u);
  EXPECT_EQ(dump.substr(0, 8), "QENDUMP1");
  const unsigned char* d = reinterpret_cast<const unsigned char*>(dump.data());
  // Puts the exception code together from four little-endian bytes. They are read as unsigned so
  // that 0x94 does not turn negative, and the top byte is widened first because 0xC0 shifted by 24
  // does not fit a signed int.
  EXPECT_EQ(d[12] | d[13] << 8 | d[14] << 16 | static_cast<uint32_t>(d[15]) << 24, 0xC0000094u);
  EXPECT_EQ(d[48], 3);  // three streams
}

TEST_F(CrashLogTest, FaultsAndEscapesNameTheirException) {
  struct row_t {
    const char* kind;
    const char* header;
    const char* violation;  // the access-violation line, or null
    const char* message;
  };
  std::string game =
      "Game thread crashed, exiting. See CRASHLOG.TXT/" + SelfName() + ".dmp for information.\n";
  std::string main = "Exception caught in main: see CRASHLOG.TXT for info\n";
  // The rows keep pointers into the two strings above, which therefore have to live as long as the
  // table.
  const row_t rows[] = {
      {"null", "an Access Violation Exception (0xc0000005)",
       "Access violation at 0000000000000000. The memory could not be read.", main.c_str()},
      {"write", "an Access Violation Exception (0xc0000005)",
       "Access violation at 0000000000000010. The memory could not be written.", main.c_str()},
      {"overflow", "a Stack Overflow Exception (0xc00000fd)", nullptr, main.c_str()},
      {"abort", "an Unknown Exception (0x40000015)", nullptr, main.c_str()},
      {"throw", "a Microsoft C++ Exception (0xe06d7363)", nullptr, main.c_str()},
      {"game", "an Integer Divide by Zero Exception (0xc0000094)", nullptr, game.c_str()},
      {"flagged", "an Access Violation Exception (0xc0000005)",
       "Access violation at 0000000000000000. The memory could not be read.", game.c_str()},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.kind);
    // Without this, a child that wrote no log could pass on the one left by the row before.
    std::filesystem::remove(m_dir.Path() / "CRASHLOG.TXT");
    qenTest::processResult_t result = RunChild(row.kind, m_dir.Str());
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, row.message);
    std::vector<std::string> lines = SplitLines(Log());
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[1], SelfName() + " caused " + row.header);
    EXPECT_EQ(lines[18], row.violation ? row.violation : "");
    // SplitLines drops the final line break, so the closing marker is the last entry.
    EXPECT_EQ(lines.back(), "===== [end of CRASHLOG.TXT] =====");
  }
}

TEST_F(CrashLogTest, NoLogFileMeansNoDumpAndTheSystemEndsTheProcess) {
  // The folder is never created, so the log cannot be opened there.
  std::string missing = (m_dir.Path() / "missing").string();
  qenTest::processResult_t result = RunChild("divide", missing);
  // Death by a signal is reported as 128 plus its number; SIGFPE is 8 on Linux, which makes 136.
  EXPECT_EQ(result.exitCode, 128 + SIGFPE);
  EXPECT_EQ(result.err.find("Exception caught in main"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "missing"));
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / (SelfName() + ".dmp")));
}

// The descriptions bring their own article because the log puts them straight behind "caused". A
// code that is not in the table must give the general text, not null.
TEST(CrashLogNames, CodesHaveTheirDescriptions) {
  struct row_t {
    uint32_t code;
    const char* text;
  };
  const row_t rows[] = {
      {0x40010005u, "a Ctrl+C"},
      {0xC0000005u, "an Access Violation"},
      {0xC000008Eu, "a Float Divide by Zero"},
      {0xC0000094u, "an Integer Divide by Zero"},
      {0xC00000FDu, "a Stack Overflow"},
      {0xE06D7363u, "a Microsoft C++"},
      {0x12345678u, "an Unknown"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_STREQ(qenCrash::ExceptionDescription(row.code), row.text);
  }
}

TEST(CrashLogGuard, RestoresThePreviousHandlersWhenTheBodyReturns) {
  struct sigaction before {};
  // With a null new action, sigaction just reads the current one and changes nothing.
  sigaction(SIGSEGV, nullptr, &before);
  char name[] = "x";
  char* argv[] = {name, nullptr};
  int seen = qenCrash::CrashGuard(
      [](int argc, char**) {
        struct sigaction during {};
        sigaction(SIGSEGV, nullptr, &during);
        // Packs three facts into one number: the argument count times 10, 1 for installed handlers
        // and 2 for the alternate stack, so 10 + 1 + 2 = 13. The alternate stack matters for a
        // stack overflow, where the handler has no room left on the normal one.
        return argc * 10 + (qenCrash::HandlersInstalled() ? 1 : 0) + ((during.sa_flags & SA_ONSTACK) ? 2 : 0);
      },
      1, argv);
  EXPECT_EQ(seen, 13);
  EXPECT_FALSE(qenCrash::HandlersInstalled());
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  // Compared with what was there before and not with the default, since a sanitizer may have set a
  // handler of its own.
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

}  // namespace
