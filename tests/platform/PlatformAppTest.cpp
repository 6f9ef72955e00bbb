/*
 * Checks the application object: its arguments and folders, printing to console and log, message
 * boxes, fatal errors, its start and its replacement. The fixture resets the application before
 * and after each of its tests and gives it a temporary file as the log. Tests then plug in plain
 * functions as console sink, developer query, error hook or box handler, and those that record do
 * so in globals. Whatever ends the process runs in a child through EXPECT_EXIT, and the parent
 * looks at its exit code, its error output or the files it left.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/framework/root/Engine.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/PlatformAppSDLWindows.h"
#include "tests/support/QenTest.h"

namespace {

using qenTest::args_t;

struct appPrinted_t {
  qenColor_t color;
  std::string text;
};
// Global because the console sink is a plain function without a user pointer; SetUp clears it for
// each test.
std::vector<appPrinted_t> g_appPrinted;

// Takes no lock of its own. The test with several printing threads relies on the application
// calling the sink for one line at a time.
void RecordAppLine(const qenColor_t& color, const char* text) { g_appPrinted.push_back({color, text}); }

class PlatformAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::ResetApp();
    m_log = std::tmpfile();
    ASSERT_NE(m_log, nullptr);
    app()->SetLogStream(m_log);
    g_appPrinted.clear();
  }
  void TearDown() override {
    // The application is reset before its log is closed; the other way round it would hold a
    // closed stream in between.
    qenPlatform::ResetApp();
    std::fclose(m_log);
  }
  // Reads the pointer anew at each call, because a reset or a test may have put another
  // application there.
  qenPlatformApp* app() { return qenPlatform::cApp; }
  // Returns the whole log so far and can be called again after more prints.
  std::string Log() {
    std::fflush(m_log);
    std::rewind(m_log);
    std::string text;
    char chunk[1024];
    size_t n;
    // Reading on until nothing is left also leaves the stream at its end. C allows writing
    // straight after reading only there or after a seek, and the application goes on printing to
    // this stream.
    while ((n = std::fread(chunk, 1, sizeof(chunk), m_log)) > 0) {
      text.append(chunk, n);
    }
    return text;
  }

  FILE* m_log = nullptr;
};

TEST_F(PlatformAppTest, FindArgIgnoresCaseAndNeverMatchesTheProgram) {
  args_t args({"-window", "-Window", "-USERPATH", "folder"});
  app()->SetArgs(args.argc(), args.argv.data());
  // The program's own name at index 0 is the same word, but the search starts at 1 and finds
  // "-Window" there. That leaves 0 free to mean "not found".
  EXPECT_EQ(app()->FindArg("-window"), 1);
  EXPECT_EQ(app()->FindArg("-userpath"), 2);
  EXPECT_EQ(app()->FindArg("folder"), 3);
  EXPECT_EQ(app()->FindArg("-missing"), 0);
  args_t alone({"-window"});
  app()->SetArgs(alone.argc(), alone.argv.data());
  EXPECT_EQ(app()->FindArg("-window"), 0);
}

TEST_F(PlatformAppTest, UserPathOverrideNeedsAValueThatIsNoOption) {
  struct row_t {
    std::vector<std::string> args;
    const char* expected;
  } rows[] = {
      {{"prog", "-USERPATH", "/tmp/user/"}, "/tmp/user/"},
      {{"prog", "-userpath"}, ""},
      {{"prog", "-userpath", "-window"}, ""},
      {{"prog", "-window"}, ""},
  };
  // In the third row the word after -userpath is itself an option, so it is not taken for a
  // folder. A missing value leaves the override empty and is no error.
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.args.back());
    // Without a reset for each row, the folder from the first one could still be there in the rows
    // that expect none.
    qenPlatform::ResetApp();
    args_t args(row.args);
    app()->SetArgs(args.argc(), args.argv.data());
    app()->ParseUserPathArg();
    EXPECT_EQ(std::string(app()->GetUserPathOverride().c_str()), row.expected);
  }
}

TEST_F(PlatformAppTest, GetUserPathReturnsTheOverrideUnchanged) {
  args_t args({"prog", "-userpath", "/no/such/folder"});
  app()->SetArgs(args.argc(), args.argv.data());
  app()->ParseUserPathArg();
  qenStr out;
  // The result is the caller's own string, returned by reference. The override wins over the two
  // names, and it is neither checked for existence nor given a closing slash.
  EXPECT_EQ(&app()->GetUserPath(out, "Corvane Studios", "Skarn EX"), &out);
  EXPECT_STREQ(out.c_str(), "/no/such/folder");
}

TEST_F(PlatformAppTest, OutputPathDefaultsToTheProgramFolder) {
  EXPECT_STREQ(app()->GetOutputPath().c_str(), app()->GetBasePath());
  app()->SetOutputPath("/tmp/out");
  // Unlike the user path, the output path gets its closing slash added. A null pointer, as below,
  // brings back the program's folder.
  EXPECT_STREQ(app()->GetOutputPath().c_str(), "/tmp/out/");
  app()->SetOutputPath(nullptr);
  EXPECT_STREQ(app()->GetOutputPath().c_str(), app()->GetBasePath());
}

TEST_F(PlatformAppTest, PrintsReachConsoleAndTimestampedLogInTheirColours) {
  qenPlatform::SetConsoleSink(RecordAppLine);
  app()->Printf("plain %d\n", 1);
  app()->Warning("Warning: %s not found\n", "x.cfg");
  app()->ColorPrintf(COLOR_CYAN, "cyan\n");
  // A formatted text is never formatted again.
  app()->Printf("%s", "100%d %s\n");

  ASSERT_EQ(g_appPrinted.size(), 4u);
  EXPECT_EQ(g_appPrinted[0].text, "plain 1\n");
  EXPECT_EQ(g_appPrinted[0].color, COLOR_WHITE);
  EXPECT_EQ(g_appPrinted[1].text, "Warning: x.cfg not found\n");
  EXPECT_EQ(g_appPrinted[1].color, COLOR_YELLOW);
  EXPECT_EQ(g_appPrinted[2].color, (qenColor_t{0, 255, 255, 255}));
  EXPECT_EQ(g_appPrinted[3].text, "100%d %s\n");

  // The log has the same texts without colours, with a time before each line that is stripped for
  // the comparison.
  EXPECT_EQ(qenTest::StripLogTimes(Log()), "plain 1\nWarning: x.cfg not found\ncyan\n100%d %s\n");
}

TEST_F(PlatformAppTest, LongTextIsCutForConsoleAndLog) {
  qenPlatform::SetConsoleSink(RecordAppLine);
  std::string text(5000, 'x');
  app()->Printf("%s", text.c_str());
  ASSERT_EQ(g_appPrinted.size(), 1u);
  EXPECT_EQ(g_appPrinted[0].text, std::string(4095, 'x'));
  std::string log = Log();
  ASSERT_EQ(log.size(), 1023u);
  // Of the 5000 characters the print keeps 4095, which is what the console gets. The log's line is
  // limited to 1023, and the time takes the first 10, leaving 1013 for the text.
  EXPECT_EQ(log.substr(10), std::string(1013, 'x'));
}

// A line cut to the log's or the print buffer's size keeps its line end: the next line
// of the log is not glued to it.
TEST_F(PlatformAppTest, ACutLineKeepsItsLineEnd) {
  qenPlatform::SetConsoleSink(RecordAppLine);
  app()->Warning("%s\n", std::string(2000, 'w').c_str());
  app()->Printf("%s\n", std::string(5000, 'p').c_str());
  app()->Printf("next\n");
  // The first text fits the print and reaches the console whole. The second is cut to 4094
  // characters and its line end, 4095 together. In the log both come to 1012 characters and the
  // line end, which fill the 1013 left after the time.
  ASSERT_EQ(g_appPrinted.size(), 3u);
  EXPECT_EQ(g_appPrinted[0].text, std::string(2000, 'w') + "\n");
  EXPECT_EQ(g_appPrinted[1].text, std::string(4094, 'p') + "\n");
  EXPECT_EQ(qenTest::StripLogTimes(Log()),
            std::string(1012, 'w') + "\n" + std::string(1012, 'p') + "\nnext\n");
}

TEST_F(PlatformAppTest, ConcurrentPrintsStayWholeAndInOneOrder) {
  qenPlatform::SetConsoleSink(RecordAppLine);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; i++) {
        // Long enough that two texts sharing one buffer would show.
        app()->Printf("thread %d line %03d %s\n", t, i, std::string(300, static_cast<char>('a' + t)).c_str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // A line here is 18 + 300 + 1 = 319 characters long, below the log's limit, so both outputs hold
  // it uncut.
  ASSERT_EQ(g_appPrinted.size(), static_cast<size_t>(kThreads * kLines));
  int next[kThreads] = {};
  std::string expectedLog;
  for (const appPrinted_t& p : g_appPrinted) {
    // "thread " takes seven characters, so the digit at index 7 names the thread. A text too short
    // for that gives -1 and fails below instead of being read past its end.
    int t = p.text.size() > 7 ? p.text[7] - '0' : -1;
    ASSERT_TRUE(t >= 0 && t < kThreads) << p.text;
    char head[32];
    // next[t] counts up for each thread, so a lost, repeated or swapped line of one thread fails
    // here; the threads may mix among each other.
    std::snprintf(head, sizeof(head), "thread %d line %03d ", t, next[t]++);
    ASSERT_EQ(p.text, head + std::string(300, static_cast<char>('a' + t)) + "\n");
    // Built in the order in which the console got the lines, so comparing it with the log also
    // compares the order.
    expectedLog += p.text;
  }
  // The console and the log saw the lines in the same order.
  EXPECT_EQ(qenTest::StripLogTimes(Log()), expectedLog);
}

bool g_developer = false;
bool DeveloperQuery() { return g_developer; }

TEST_F(PlatformAppTest, DeveloperPrintingOnlyInDeveloperMode) {
  qenPlatform::SetConsoleSink(RecordAppLine);
  // With no query set, developer printing counts as off.
  app()->DPrintf("no query\n");
  qenPlatform::SetDeveloperQuery(DeveloperQuery);
  g_developer = false;
  app()->DPrintf("off\n");
  EXPECT_TRUE(g_appPrinted.empty());
  EXPECT_EQ(Log(), "");

  // The query is asked at each print, so changing the flag is enough and nothing has to be set
  // again.
  g_developer = true;
  app()->DPrintf("on %d\n", 2);
  ASSERT_EQ(g_appPrinted.size(), 1u);
  EXPECT_EQ(g_appPrinted[0].text, "on 2\n");
  EXPECT_EQ(g_appPrinted[0].color, (qenColor_t{224, 224, 224, 255}));
  EXPECT_NE(Log().find("on 2\n"), std::string::npos);
}

// Error does not return, so the hook throws to leave it before the process would end.
void ThrowingErrorHook(const char* message, void*) { throw std::runtime_error(message); }

TEST_F(PlatformAppTest, ErrorHookSeesTheFormattedMessageFirst) {
  qenPlatform::SetErrorHook(ThrowingErrorHook, nullptr);
  try {
    app()->Error("qenTest::Run: bad %s %d\n", "value", 7);
    FAIL() << "Error returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "qenTest::Run: bad value 7\n");
  }
}

TEST_F(PlatformAppTest, ErrorWritesAndEndsWithExitCode3) {
  // In this style the child starts the test program afresh and runs only this test, instead of
  // going on from a fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This text has no line end, yet the error output must finish with one.
  std::string longText(5000, 'y');
  EXPECT_EXIT(app()->Error("Something broke: %d\n", 42), ::testing::ExitedWithCode(3),
              "Error - Something broke: 42\n");
  // Cut to 4095 characters: the 4096th never reaches the error stream.
  EXPECT_EXIT(app()->Error("%s", longText.c_str()), ::testing::ExitedWithCode(3), "^Error - y{4095}\n$");
}

struct boxCall_t {
  int calls = 0;
  uint32_t flags = 0;
  std::string title;
  std::string message;
  std::vector<qenMessageBoxButton_t> buttons;
  void* parent = nullptr;
  int answer = 0;
} g_box;

// Stands in for a real box: it copies title and message, so that they can be compared after the
// call, and returns the answer set beforehand.
int FakeBox(const qenMessageBoxData_t& data, void* parent) {
  g_box.calls++;
  g_box.flags = data.flags;
  g_box.title = data.title;
  g_box.message = data.message;
  g_box.buttons.assign(data.buttons, data.buttons + data.numButtons);
  g_box.parent = parent;
  return g_box.answer;
}

TEST_F(PlatformAppTest, InfoMessageBoxAsksYesOrNo) {
  qenPlatform::SetMessageBoxHandler(FakeBox);
  for (int answer : {0, 1, -1}) {
    SCOPED_TRACE(answer);
    g_box = boxCall_t{};
    g_box.answer = answer;
    // The handler's answer is handed back unchanged. The ids are the reverse of the button order:
    // Yes is the second button but answers 0, and No answers 1, so a caller must not read the
    // result as a yes/no truth value.
    EXPECT_EQ(app()->InfoMessageBox("Recompile %s?", "scripts"), answer);
    EXPECT_EQ(g_box.calls, 1);
    EXPECT_EQ(g_box.flags, 0x40u);
    EXPECT_EQ(g_box.title, "Info");
    EXPECT_EQ(g_box.message, "Recompile scripts?");
    EXPECT_EQ(g_box.parent, nullptr);
    ASSERT_EQ(g_box.buttons.size(), 2u);
    EXPECT_STREQ(g_box.buttons[0].text, "No");
    EXPECT_EQ(g_box.buttons[0].buttonId, 1);
    EXPECT_STREQ(g_box.buttons[1].text, "Yes");
    EXPECT_EQ(g_box.buttons[1].buttonId, 0);
    EXPECT_EQ(g_box.buttons[1].flags, 1u);
  }
  // The question goes to the log as well as to the box.
  EXPECT_NE(Log().find("Recompile scripts?"), std::string::npos);
}

// A box's text is a whole message: its log line ends even when the text does not, and
// one that ends is not given a second line end.
TEST_F(PlatformAppTest, BoxAndFatalErrorTextsEndTheirLogLine) {
  qenPlatform::SetMessageBoxHandler(FakeBox);
  g_box = boxCall_t{};
  app()->InfoMessageBox("Recompile %s?", "scripts");
  // The line end is added for the log only; the box gets the text as it was formatted.
  EXPECT_EQ(g_box.message, "Recompile scripts?");
  app()->InfoMessageBox("Ended\n");
  app()->Printf("next\n");
  EXPECT_EQ(qenTest::StripLogTimes(Log()), "Recompile scripts?\nEnded\nnext\n");

  qenTest::TempDir dir;
  const std::string logPath = (dir.Path() / "log.txt").string();
  // Forked, so that the child sees this process's temporary folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Both texts must leave the same log. Each child opens the file for writing from the start, so
  // the second does not add to what the first left.
  for (const char* text : {"qenTest::Run: broke", "qenTest::Run: broke\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EXIT(
        {
          app()->SetLogStream(std::fopen(logPath.c_str(), "w"));
          app()->Error("%s", text);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(qenTest::StripLogTimes(qenTest::ReadFileText(logPath)), "qenTest::Run: broke\n");
  }
}

TEST_F(PlatformAppTest, MessageBoxesNeverBlockWithoutADisplay) {
  qenMessageBoxButton_t ok{1, 0, "OK"};
  qenMessageBoxData_t data{QEN_MESSAGEBOX_ERROR, "Title", "Text", 1, &ok};
  // Before the window exists the application refuses at once.
  qenPlatform::SetMessageBoxHandler(FakeBox);
  g_box = boxCall_t{};
  // InfoMessageBox above reached the handler without a window; this call does not even ask it. -2
  // is no button's answer, so callers can tell a refusal from a choice.
  EXPECT_EQ(app()->ShowMessageBox(data), -2);
  EXPECT_EQ(g_box.calls, 0);
  // The SDL box with the offscreen driver of the test environment.
  qenPlatform::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(qenPlatform::ShowMessageBoxWith(data, nullptr), -2);
}

TEST_F(PlatformAppTest, FailedChecksGoThroughTheApplication) {
  qenAssertion::handlers_t old = qenAssertion::GetHandlers();
  qenPlatformApp::InstallAssertionHandlers();
  qenAssertion::handlers_t installed = qenAssertion::GetHandlers();
  // The old handlers are put back before the first check, so that a failing check cannot leave the
  // application's handlers installed for other tests.
  qenAssertion::SetHandlers(old);
  EXPECT_NE(installed.showMessageBox, old.showMessageBox);
  EXPECT_NE(installed.terminate, old.terminate);
  // Without a window the application's box refuses; the process then ends with code 3.
  qenAssertion::messageBoxButton_t buttons[] = {{3, 0, "Exit"}, {0, 1, "Continue"}};
  EXPECT_EQ(installed.showMessageBox(16, "Qen Assertion Failure", "text", buttons, 2), -2);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(installed.terminate(3), ::testing::ExitedWithCode(3), "");
}

// Tells the application that the console already writes through stdout. Main then leaves stdout
// alone, while stderr still goes to a file in the output folder.
bool ConsoleWritesThroughStdout(int, char**) { return true; }

// A game that quits as soon as the engine starts it, so Main runs without packages.
class quittingGame_t : public qenGameLoop {
 public:
  // Quits through the application, so that Main goes through its normal shutdown and ends with
  // code 0.
  void Init() override { qenPlatform::cApp->Quit(); }
};

TEST_F(PlatformAppTest, MainWithADedicatedConsoleKeepsStdoutAndItsLinesPlain) {
  qenTest::TempDir dir;
  std::string logPath = (dir.Path() / "log.txt").string();
  args_t args({"prog", "-outputpath", dir.Str(), "-userpath", dir.Str() + "/user/"});
  // Forked, so that the child sees this process's temporary folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        static quittingGame_t game;
        qen::SetGameLoop(&game);
        qenPlatform::SetConsoleInit(ConsoleWritesThroughStdout);
        app()->SetLogStream(std::fopen(logPath.c_str(), "w"));
        app()->Main(args.argc(), args.argv.data());
      },
      ::testing::ExitedWithCode(0), "");
  std::string log = qenTest::ReadFileText(logPath);
  // The log is compared without stripping times, because with such a console its lines carry none.
  // rfind with position 0 only checks that the log begins with these two lines.
  EXPECT_EQ(log.rfind("Skarn EX 1.9.10, engine 3.8\nUser folder: " + dir.Str() + "/user/\n", 0), 0u) << log;
  EXPECT_NE(log.find("\nShutting down SDL\n"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "stdout.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "stderr.txt"));
}

class fakeApp_t : public qenPlatformApp {
 public:
  // Throwing keeps the promise not to return and lets the test see that the call reached the
  // replacement.
  [[noreturn]] void Error(const char*, ...) override { throw std::logic_error("fake"); }
};

TEST_F(PlatformAppTest, TheApplicationCanBeReplacedAndReset) {
  fakeApp_t fake;
  qenPlatform::cApp = &fake;
  EXPECT_THROW(qenPlatform::cApp->Error("x"), std::logic_error);
  // The fake lives on this function's stack, so the global pointer must be turned away from it
  // before the test returns.
  qenPlatform::ResetApp();
  EXPECT_EQ(qenPlatform::cApp, qenPlatform::DefaultApp());
}

TEST_F(PlatformAppTest, LocalTimeAndPlatformAnswers) {
  qenLocalTime_t now;
  app()->GetLocalTime(now);
  EXPECT_GE(now.hours, 0);
  EXPECT_LT(now.hours, 24);
  // Months count from 0, so December is 11.
  EXPECT_GE(now.month, 0);
  EXPECT_LT(now.month, 12);
  EXPECT_GT(now.year, 100);
  // The text has the length and shape of asctime's: 24 characters and a line end.
  ASSERT_EQ(now.text.Length(), 25u);
  EXPECT_EQ(now.text[24], '\n');
  EXPECT_STREQ(app()->GetPlatformName(), "Standard PC Platform");
  EXPECT_STREQ(app()->GetDefaultConfigName(), "default.cfg");
  EXPECT_GE(app()->GetCPUCount(), 1);
}

TEST(PlatformAppLocaleTest, PosixNamesBecomeLanguageAndTerritory) {
  struct row_t {
    const char* posix;
    const char* expected;
  } rows[] = {{"en_US.UTF-8", "en-US"}, {"de_DE@euro", "de-DE"}, {"C", "en-US"},
              {"C.UTF-8", "en-US"},     {nullptr, "en-US"},      {"fr", "fr"},
              {"pt_BR_long", "pt-BR"}};
  // The encoding after the dot and the modifier after @ are dropped, and the underscore becomes a
  // hyphen. "C" and a null pointer give the default en-US, and a language without a territory
  // stays as it is. In "pt_BR_long" the second underscore ends the name, not the size of the
  // buffer, which would have room for seven characters.
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.posix ? row.posix : "(null)");
    char out[8];
    qenLocaleNameFromPosix(row.posix, out, sizeof(out));
    EXPECT_STREQ(out, row.expected);
  }
}

}  // namespace
