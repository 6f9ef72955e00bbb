/*
 * Checks what a failed assertion does: the box it shows, the report file it leaves and the exit
 * code it asks for. The fixture swaps the box and the terminator for functions that record their
 * arguments in g_script and return the answer stored there, so a test sets g_script, calls
 * qenAssertionFailed and reads g_script back. Hook, handlers and file folder outlive a single
 * test, so the fixture puts them back afterwards. The death tests do without the fixture and
 * change this state inside a child process.
 */
#include "engine/common/Assert.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/Str.h"
#include "tests/support/QenTest.h"

namespace {

// Records what the handler asked of the box and the terminator, and answers as told.
struct boxScript_t {
  // Continue is the default so that a failed check returns to the test unless the test picks
  // another answer.
  int answer = qenAssertion::BUTTON_CONTINUE;
  int boxes = 0;
  int terminations = 0;
  int lastExitCode = -1;
  uint32_t flags = 0;
  std::string title;
  std::string text;
  std::vector<qenAssertion::messageBoxButton_t> buttons;
};
boxScript_t g_script;

int ScriptedBox(uint32_t flags, const char* title, const char* text, const qenAssertion::messageBoxButton_t* b,
                int n) {
  g_script.boxes++;
  g_script.flags = flags;
  g_script.title = title;
  g_script.text = text;
  // Copies the entries, since the caller's array need not outlive the call.
  g_script.buttons.assign(b, b + n);
  return g_script.answer;
}

// Returns instead of ending the process, so control comes back to the test, which can then count
// the calls.
void ScriptedTerminate(int code) {
  g_script.terminations++;
  g_script.lastExitCode = code;
}

// Takes the test hook away and puts scripted handlers in, writing files into a temp folder.
class AssertionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting from a fresh record keeps counts and texts of an earlier test out of this one.
    g_script = boxScript_t{};
    m_oldHook = qenAssertion::SetHook(nullptr, nullptr, &m_oldUser);
    m_oldHandlers = qenAssertion::SetHandlers({ScriptedBox, nullptr, ScriptedTerminate});
    qenAssertion::SetFileFolder(m_dir.Str().c_str());
  }
  // Runs while m_dir still exists, so the handler stops using the temp folder before the folder
  // goes away.
  void TearDown() override {
    qenAssertion::SetFileFolder("");
    qenAssertion::SetHandlers(m_oldHandlers);
    qenAssertion::SetHook(m_oldHook, m_oldUser);
  }
  qenTest::TempDir m_dir;
  qenAssertion::hookFn_t m_oldHook = nullptr;
  void* m_oldUser = nullptr;
  qenAssertion::handlers_t m_oldHandlers{};
};

TEST_F(AssertionHandlerTest, ContinueReturnsAndLeavesFilesWithConsecutiveNumbers) {
  qenAssertionFailed("x > 0", "engine/common/Foo.cpp", 42);
  qenAssertionFailed("y", "engine/common/Bar.cpp", 7);

  EXPECT_EQ(g_script.boxes, 2);
  EXPECT_EQ(g_script.terminations, 0);
  EXPECT_EQ(g_script.title, "Qen Assertion Failure");
  EXPECT_EQ(g_script.flags, 16u);
  ASSERT_EQ(g_script.buttons.size(), 2u);
  EXPECT_EQ(g_script.buttons[0].flags, 3u);
  EXPECT_EQ(g_script.buttons[0].id, 0);
  EXPECT_STREQ(g_script.buttons[0].text, "Exit");
  EXPECT_EQ(g_script.buttons[1].flags, 0u);
  EXPECT_EQ(g_script.buttons[1].id, 1);
  EXPECT_STREQ(g_script.buttons[1].text, "Continue");
  // The script keeps the last call only, so this is the text of the second failure. The box text
  // ends after the line number, while the file goes on with a backtrace.
  EXPECT_EQ(g_script.text, "Assertion failed.\n\nCondition: y\nFile: engine/common/Bar.cpp\nLine: 7\n");

  // rfind with position 0 can match only at the start, which makes this a prefix test and leaves
  // the backtrace itself free to vary.
  std::string first = qenTest::ReadFileText(m_dir.Path() / "assert_0000.txt");
  EXPECT_EQ(first.rfind("Assertion failed.\n\nCondition: x > 0\nFile: engine/common/Foo.cpp\nLine: 42\n\nBacktrace:\n", 0),
            0u)
      << first;
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "assert_0001.txt"));
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "assert_0002.txt"));
}

TEST_F(AssertionHandlerTest, EveryAnswerButContinueTerminatesWithCode3) {
  // The buttons have the ids 0 and 1, so -1 and -2 are answers that belong to no button.
  for (int answer : {qenAssertion::BUTTON_EXIT, -1, -2}) {
    SCOPED_TRACE(answer);
    g_script.answer = answer;
    // Without this reset the second round would count 2 terminations.
    g_script.terminations = 0;
    qenAssertionFailed("false", "a.cpp", 1);
    EXPECT_EQ(g_script.terminations, 1);
    EXPECT_EQ(g_script.lastExitCode, 3);
  }
}

TEST_F(AssertionHandlerTest, AFolderNamedLikeTheFileCountsAsFree) {
  std::filesystem::create_directory(m_dir.Path() / "assert_0000.txt");
  char name[4096];
  qenAssertion::FindFreeAssertionFileName(name, sizeof(name));
  EXPECT_EQ(std::string(name), (m_dir.Path() / "assert_0000.txt").string());
}

// The base folder is reached through '\\' separators, as the engine spells paths.
std::string g_baseFolder;
// The source is a plain function without arguments, so the folder reaches it through g_baseFolder.
qenStr BaseFolderSource() {
  std::string spelled = g_baseFolder;
  for (char& c : spelled) {
    c = c == '/' ? '\\' : c;
  }
  return qenStr(spelled.c_str());
}

TEST_F(AssertionHandlerTest, FilesGoToTheBaseFolderUnlessAFolderIsSet) {
  // Undoes the folder set by SetUp; an empty one makes the handler ask the base path source.
  qenAssertion::SetFileFolder("");
  g_baseFolder = m_dir.Str();
  SetBasePathSource(&BaseFolderSource);
  char name[4096];
  qenAssertion::FindFreeAssertionFileName(name, sizeof(name));
  // Cleared before the check so that later tests do not inherit the source.
  SetBasePathSource(nullptr);
  EXPECT_EQ(std::string(name), (m_dir.Path() / "assert_0000.txt").string());
}

TEST_F(AssertionHandlerTest, MessageIsCutAt1023Characters) {
  const std::string path(2000, 'p');
  qenAssertionFailed("c", path.c_str(), 1);
  // The text before the path takes 38 characters, so the cut falls inside the path after 985 of
  // its 2000 letters and the line number is lost.
  EXPECT_EQ(g_script.text.size(), 1023u);
  EXPECT_EQ(g_script.text.rfind("Assertion failed.\n\nCondition: c\nFile: ppp", 0), 0u);
}

TEST(AssertionCaptureTest, CapturesConditionsInsteadOfFailing) {
  qenTest::AssertionCapture capture;
  int n = 3;
  QEN_ASSERT(n == 4);
  QEN_ASSERT(n == 3);
  // Stops the test when nothing was captured, since the next line indexes the first entry.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Conditions()[0], "n == 4");
}

// Without a window and without the test hook, a failed check ends the process with 3.
TEST(AssertionDeathTest, NoWindowEndsTheProcessWithExitCode3) {
  qenTest::TempDir dir;
  // The statement runs in a child process, so the hook removed there stays in place for the other
  // tests.
  EXPECT_EXIT(
      {
        qenAssertion::SetHook(nullptr, nullptr);
        qenAssertion::SetFileFolder(dir.Str().c_str());
        qenAssertionFailed("early", "start.cpp", 1);
      },
      ::testing::ExitedWithCode(3), "Qen Assertion Failure");
}

// A base folder that cannot be read without failing a check of its own.
qenStr FailingBaseFolderSource() {
  qenAssertionFailed("base folder", "source.cpp", 2);
  return qenStr();
}

// The outer failure asks for the base folder, whose source fails a check itself. The expected
// output names that inner condition, and the exit code shows that the process ended there instead
// of asking the source again.
TEST(AssertionDeathTest, CheckFailingWhileTheBaseFolderIsReadDoesNotRecurse) {
  qenTest::TempDir dir;
  EXPECT_EXIT(
      {
        qenAssertion::SetHook(nullptr, nullptr);
        if (chdir(dir.Str().c_str()) != 0) {
          // Any code other than 3 fails the test, so a failed chdir cannot pass for the expected
          // exit.
          _exit(1);
        }
        SetBasePathSource(&FailingBaseFolderSource);
        qenAssertionFailed("outer", "start.cpp", 1);
      },
      ::testing::ExitedWithCode(3), "Condition: base folder");
}

}  // namespace
