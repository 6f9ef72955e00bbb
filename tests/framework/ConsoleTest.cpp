// The in-game console driven through injected input events, with the history file in a
// private user folder and a font drawn through recording hooks.

#include "engine/framework/Console.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/File.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/ConsoleWindows.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

// Supplies the clipboard and clock that the console reads. An empty clipboard is reported as a
// null pointer, and the time is whatever the test stored.
class ConsoleTestApp : public qenTest::WarningApp {
 public:
  const char* GetClipboardText() override { return clipboard.empty() ? nullptr : clipboard.c_str(); }
  void GetLocalTime(qenLocalTime_t& out) override { out = time; }

  std::string clipboard;
  qenLocalTime_t time;
};

// Reports modifier state from plain fields that a test sets directly, the same for every user
// index. It counts the start and stop calls, so a test can see that text input follows the console
// opening and closing.
class FakeInput : public qenPlatformInput {
 public:
  bool IsShiftDown(int32_t) override { return shift; }
  bool IsCtrlDown(int32_t) override { return ctrl; }
  bool IsCapsLockOn() override { return caps; }
  bool UsesTextInputEvents() override { return textEvents; }
  void StartTextInput() override { ++starts; }
  void StopTextInput() override { ++stops; }

  bool shift = false;
  bool ctrl = false;
  bool caps = false;
  bool textEvents = true;
  int starts = 0;
  int stops = 0;
};

// Claims to be active at all times so that console output reaches Write, which appends the bytes
// for comparison.
class FakeOsConsole : public qenPlatformConsole {
 public:
  void Init(int, char**) override {}
  bool EnsureActive() override { return true; }
  bool IsActive() override { return true; }
  void Write(const char* data, uint64_t length) override { written.append(data, length); }
  qenStr ReadLine() override { return qenStr(); }
  std::string written;
};

int g_commandRuns = 0;
std::string g_commandArg;
void ConsoleTestCommand_f() {
  // The count shows how often a line was executed, and the saved word 0 shows which name it was
  // executed under.
  ++g_commandRuns;
  g_commandArg = Cmd_Argv(0);
}
qenCmd g_testCommand("consoleTestCmd", ConsoleTestCommand_f);

// Routes the engine's printed text into the console under test, so output from commands and
// completion becomes console lines that a test can read back.
void Sink(const qenColor_t& color, const char* text) { qen::cConsole->Print(color, text); }

// Replaces the process-wide app, input and print sink for each test and restores them afterwards.
// The user path points into a temporary folder, so the history file never touches a real one.
// Console state is reset at both ends because the console object is shared by all tests.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousApp = qenPlatform::cApp;
    m_previousInput = qenPlatform::cInput;
    qenPlatform::cApp = &m_app;
    qenPlatform::cInput = &m_input;
    m_previousSink = qenPlatform::SetConsoleSink(Sink);
    m_app.SetArgs(0, nullptr);
    qenStr userPath(m_userDir.Str().c_str());
    userPath += "/";
    m_userPathArgs = {"prog", "-userpath", userPath.c_str()};
    // m_argv points into the strings of m_userPathArgs, so both are members and the strings must
    // not be reassigned while the app may still read its arguments.
    m_argv = {m_userPathArgs[0].data(), m_userPathArgs[1].data(), m_userPathArgs[2].data()};
    m_app.SetArgs(3, m_argv.data());
    m_app.ParseUserPathArg();
    console().ResetForTests();
    g_commandRuns = 0;
  }
  void TearDown() override {
    // Reset while the fakes are still installed, so anything the console calls during the reset
    // reaches them and not the restored objects.
    console().ResetForTests();
    qenPlatform::SetConsoleSink(m_previousSink);
    qenPlatform::cInput = m_previousInput;
    qenPlatform::cApp = m_previousApp;
  }

  static qenConsole& console() { return *qen::cConsole; }

  // Returns whether the console took the event. For keys, data0 is the layout's symbol and data1
  // the physical code; text and mouse events use only data0.
  bool Send(int32_t type, int32_t data0, int32_t data1 = 0) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = data0;
    event.data[1] = data1;
    return console().ProcessInput(event);
  }
  // A key press and release of a key whose symbol and physical code agree.
  void Press(int32_t key) {
    Send(IE_KEY_DOWN, key, key);
    Send(IE_KEY_UP, key, key);
  }
  void Open() {
    // The key toggles, so this opens the console only if it is closed, which the reset in SetUp
    // ensures at the start of a test.
    Send(IE_KEY_DOWN, qenKey::GRAVE, qenKey::GRAVE);
    Send(IE_KEY_UP, qenKey::GRAVE, qenKey::GRAVE);
  }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) {
      // The cast keeps bytes from 0x80 up positive; a signed char would turn them into negative
      // codes.
      Send(IE_TEXT, static_cast<uint8_t>(*p));
    }
  }
  void Run(const char* line) {
    // Works only while the console is open, since a closed one ignores text and ENTER.
    Type(line);
    Press(qenKey::ENTER);
  }
  std::string HistoryPath() const { return m_userDir.Str() + "/consoleHistory.txt"; }
  std::string ReadHistoryFile() const {
    // Binary mode keeps the carriage returns, which the history test compares byte for byte.
    std::ifstream in(HistoryPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  ConsoleTestApp m_app;
  FakeInput m_input;
  qenTest::TempDir m_userDir;

 private:
  qenPlatformApp* m_previousApp = nullptr;
  qenPlatformInput* m_previousInput = nullptr;
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
  std::vector<std::string> m_userPathArgs;
  std::vector<char*> m_argv;
};

TEST_F(ConsoleTest, GraveKeyOpensWithoutTypingTheAccentAndClosesAgain) {
  EXPECT_FALSE(console().IsOpen());
  // A non-US layout: the symbol differs, the physical key is the one left of 1.
  EXPECT_TRUE(Send(IE_KEY_DOWN, 0xB2, qenKey::GRAVE));
  EXPECT_TRUE(console().IsOpen());
  EXPECT_EQ(m_input.starts, 1);
  EXPECT_FALSE(Send(IE_TEXT, '`'));  // the accent's own text event follows the press
  EXPECT_FALSE(Send(IE_KEY_UP, 0xB2, qenKey::GRAVE));
  EXPECT_TRUE(Send(IE_TEXT, 'a'));
  EXPECT_STREQ(console().GetInputLine().c_str(), "a");

  EXPECT_TRUE(Send(IE_KEY_DOWN, qenKey::ESCAPE, qenKey::ESCAPE));  // taken, does nothing
  EXPECT_TRUE(console().IsOpen());
  // A held key closes an open console, but the same repeat does not open a closed one, as the last
  // checks show. Holding the key therefore cannot make it flicker.
  EXPECT_TRUE(Send(IE_KEY_REPEAT, qenKey::GRAVE, qenKey::GRAVE));
  EXPECT_FALSE(console().IsOpen());
  EXPECT_EQ(m_input.stops, 1);
  // Closed: nothing but the console key is taken.
  EXPECT_FALSE(Send(IE_KEY_DOWN, 'a', 'a'));
  EXPECT_FALSE(Send(IE_TEXT, 'a'));
  EXPECT_FALSE(Send(IE_MOUSE_DOWN, qenMouseButton::WHEEL_UP));
  EXPECT_FALSE(Send(IE_KEY_REPEAT, qenKey::GRAVE, qenKey::GRAVE));
  EXPECT_FALSE(Send(-1, 0));
}

TEST_F(ConsoleTest, PrintSplitsAtNewlinesAndAt511Characters) {
  const std::string long600(600, 'x');
  console().Print({1, 2, 3, 4}, long600.c_str());
  ASSERT_EQ(console().GetLineCount(), 2);
  // Index 0 is the newest line, so the first 511 characters are at index 1 and the remaining 89 at
  // index 0.
  EXPECT_EQ(std::string(console().GetRecentLine(1)).size(), 511u);
  EXPECT_EQ(std::string(console().GetRecentLine(0)).size(), 89u);
  EXPECT_EQ(*console().GetRecentLineColor(0), (qenColor_t{1, 2, 3, 4}));

  struct row_t {
    const char* text;
    std::vector<std::string> lines;
  };
  // A newline ends a line and does not start another, so "one\n" gives one line and "\n" one empty
  // line. Even empty text adds a line.
  const row_t rows[] = {
      {"", {""}},
      {"one\n", {"one"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    console().Clear();
    console().Print({255, 255, 255, 255}, row.text);
    ASSERT_EQ(console().GetLineCount(), static_cast<int32_t>(row.lines.size()));
    for (size_t i = 0; i < row.lines.size(); ++i) {
      EXPECT_EQ(console().GetRecentLine(static_cast<int32_t>(row.lines.size() - 1 - i)), row.lines[i]);
    }
  }
}

TEST_F(ConsoleTest, RingKeeps1024LinesAndScrollingStopsAtTheLineCount) {
  // 1030 lines into 1024 slots overwrite the six oldest, "0" to "5", which leaves "6" as the
  // oldest at index 1023.
  for (int i = 0; i < 1030; ++i) {
    console().Print({255, 255, 255, 255}, std::to_string(i).c_str());
  }
  EXPECT_EQ(console().GetLineCount(), 1024);
  EXPECT_STREQ(console().GetRecentLine(0), "1029");
  EXPECT_STREQ(console().GetRecentLine(1023), "6");  // across the ring's start
  EXPECT_EQ(console().GetRecentLine(1024), nullptr);

  Open();
  for (int i = 0; i < 1030; ++i) {
    EXPECT_TRUE(Send(IE_MOUSE_DOWN, qenMouseButton::WHEEL_UP));
  }
  // The offset stops at the line count itself, one past the last valid line index of 1023.
  EXPECT_EQ(console().GetScrollOffset(), 1024);
  Press(qenKey::PAGE_DOWN);
  EXPECT_EQ(console().GetScrollOffset(), 1023);
  for (int i = 0; i < 1030; ++i) {
    EXPECT_TRUE(Send(IE_MOUSE_DOWN, qenMouseButton::WHEEL_DOWN));
  }
  EXPECT_EQ(console().GetScrollOffset(), 0);
  EXPECT_FALSE(Send(IE_MOUSE_DOWN, qenMouseButton::LEFT));
}

TEST_F(ConsoleTest, EditingKeysMoveTheCursorAndDeleteAndTypingStopsAt511) {
  Open();
  Type("abcd");
  Press(qenKey::LEFT);
  Press(qenKey::BACKSPACE);  // removes 'c'
  EXPECT_STREQ(console().GetInputLine().c_str(), "abd");
  Press(qenKey::HOME);
  Press(qenKey::DELETE);
  EXPECT_STREQ(console().GetInputLine().c_str(), "bd");
  Press(qenKey::LEFT);  // stays at 0
  Type("X");
  EXPECT_STREQ(console().GetInputLine().c_str(), "Xbd");
  // The cursor stands at 1 after the X. END moves it to 3, and RIGHT cannot go past the end.
  Press(qenKey::END);
  Press(qenKey::RIGHT);
  EXPECT_EQ(console().GetCursor(), 3u);
  EXPECT_TRUE(Send(IE_TEXT, 0xE9));  // above 126: taken and dropped
  EXPECT_STREQ(console().GetInputLine().c_str(), "Xbd");

  m_app.clipboard = "PASTE";
  m_input.ctrl = true;
  Press(qenKey::HOME);
  // The text goes in at the cursor, here the start of the line, but the cursor then moves to the
  // end of the whole line: 5 pasted plus 3 existing characters give 8, not 5.
  Press('v');
  m_input.ctrl = false;
  EXPECT_STREQ(console().GetInputLine().c_str(), "PASTEXbd");
  EXPECT_EQ(console().GetCursor(), 8u);

  // Clear empties the input line as well as the printed lines, so the count below starts from
  // zero.
  console().Clear();
  for (int i = 0; i < 600; ++i) {
    Send(IE_TEXT, 'q');
  }
  EXPECT_EQ(console().GetInputLine().Length(), 511u);
  // A full line refuses the character and reports the event as not taken, unlike the unsupported
  // character above, which is taken and dropped.
  EXPECT_FALSE(Send(IE_TEXT, 'q'));
}

TEST_F(ConsoleTest, KeysWithoutTextEventsFollowShiftAndCapsLock) {
  console().InitShiftTable();
  // Without text events, characters have to be worked out from the key presses themselves.
  m_input.textEvents = false;
  Open();
  struct row_t {
    bool shift, caps;
    int32_t key;
    const char* expected;
  };
  // Caps lock affects letters only, so '1' stays "1", and shift with caps lock cancels out to a
  // lower-case letter. A symbol that is itself a shifted character, such as '{', types nothing.
  const row_t rows[] = {
      {false, false, '1', "1"}, {true, false, '1', "!"}, {true, false, '/', "?"}, {false, true, 'a', "A"},
      {true, true, 'a', "a"},   {false, true, '1', "1"}, {true, false, '\'', "\""}, {false, false, '{', ""},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.key);
    console().Clear();
    m_input.shift = row.shift;
    m_input.caps = row.caps;
    Press(row.key);
    EXPECT_STREQ(console().GetInputLine().c_str(), row.expected);
  }
}

TEST_F(ConsoleTest, EnterRunsTheLineEchoesItAndRemembersIt) {
  Open();
  Type("consoleTestCmd");
  // Moves the cursor to the start to show that ENTER runs the whole line and not just the part
  // before the cursor.
  Press(qenKey::HOME);
  Press(qenKey::ENTER);
  EXPECT_EQ(g_commandRuns, 1);
  EXPECT_EQ(g_commandArg, "consoleTestCmd");
  EXPECT_STREQ(console().GetInputLine().c_str(), "");
  EXPECT_EQ(console().GetHistoryCount(), 1);
  EXPECT_STREQ(console().GetRecentLine(0), "consoleTestCmd");
  EXPECT_EQ(*console().GetRecentLineColor(0), (qenColor_t{192, 192, 192, 255}));

  Press(qenKey::ENTER);  // empty line: nothing
  EXPECT_EQ(g_commandRuns, 1);
  Run("clear");
  EXPECT_EQ(console().GetLineCount(), 0);
  // The clear command removes the printed lines but not the history, so stepping up still reaches
  // the earlier command.
  Press(qenKey::UP);
  Press(qenKey::UP);
  EXPECT_STREQ(console().GetInputLine().c_str(), "consoleTestCmd");
}

TEST_F(ConsoleTest, UpWithEmptyHistoryLeavesAnEmptyLineAndDownWraps) {
  Open();
  Press(qenKey::UP);
  EXPECT_STREQ(console().GetInputLine().c_str(), "");
  Run("consoleTestCmd 1");
  Run("consoleTestCmd 2");
  Run("consoleTestCmd 3");
  Press(qenKey::UP);  // cursor 0 -> 2
  EXPECT_STREQ(console().GetInputLine().c_str(), "consoleTestCmd 3");
  // The three entries have indices 0 to 2, so this step goes from 2 to 1; the first DOWN returns
  // to 2 and the second passes the end.
  Press(qenKey::UP);
  EXPECT_STREQ(console().GetInputLine().c_str(), "consoleTestCmd 2");
  Press(qenKey::DOWN);
  Press(qenKey::DOWN);  // 2 -> 3 wraps to 0
  EXPECT_STREQ(console().GetInputLine().c_str(), "consoleTestCmd 1");
}

TEST_F(ConsoleTest, HistoryFileKeepsTheLast16CommandsWithCrLfOldestFirst) {
  Open();
  // 18 commands into 16 entries drop the first two, so the saved file runs from number 2 to number
  // 17.
  for (int i = 0; i < 18; ++i) {
    Run(("consoleTestCmd " + std::to_string(i)).c_str());
  }
  EXPECT_EQ(console().GetHistoryCount(), 16);
  console().SaveHistoryBufferToFile();
  std::string expected;
  for (int i = 2; i < 18; ++i) {
    expected += "consoleTestCmd " + std::to_string(i) + "\r\n";
  }
  EXPECT_EQ(ReadHistoryFile(), expected);

  // Loading keeps the last 16 non-empty lines, whatever the line ends.
  console().ResetForTests();
  std::string file;
  for (int i = 0; i < 20; ++i) {
    // Even entries are followed by an empty line and odd ones end in CR LF. Empty lines do not
    // count as entries, so the file holds 20 commands plus an unterminated last line. Of those 21
    // the first five are dropped, leaving "cmd5" at index 0 and "last", without its 0x7f byte, at
    // index 15.
    file += "cmd" + std::to_string(i) + (i % 2 ? "\r\n" : "\n\n");
  }
  file += "last\x7f";
  m_userDir.Write("consoleHistory.txt", file);
  console().LoadConsoleHistoryFile();
  ASSERT_EQ(console().GetHistoryCount(), 16);
  EXPECT_STREQ(console().GetHistory(0), "cmd5");
  EXPECT_STREQ(console().GetHistory(15), "last");
  EXPECT_STREQ(console().GetInputLine().c_str(), "");
}

TEST_F(ConsoleTest, MissingOrUnwritableHistoryFileWarns) {
  // The temporary folder starts without a history file, so loading warns and leaves the history
  // empty.
  console().LoadConsoleHistoryFile();
  ASSERT_EQ(m_app.warnings.size(), 1u);
  EXPECT_EQ(m_app.warnings[0], "qenConsole::LoadConsoleHistoryFile: Unable to load " + HistoryPath() + "\n");
  EXPECT_EQ(console().GetHistoryCount(), 0);

  // A folder where the file belongs cannot be opened for writing.
  std::filesystem::create_directory(HistoryPath());
  console().SaveHistoryBufferToFile();
  ASSERT_EQ(m_app.warnings.size(), 2u);
  EXPECT_EQ(m_app.warnings[1], "qenConsole::SaveHistoryBufferToFile: Unable to save " + HistoryPath() + "\n");
}

TEST_F(ConsoleTest, TabCyclesThroughCompletedNames) {
  Open();
  Type("con_");
  Press(qenKey::TAB);
  const qenArray<qenStr>& candidates = console().GetCandidates();
  ASSERT_EQ(candidates.Length(), 2u);
  EXPECT_STREQ(candidates[0].c_str(), "con_alwaysShowConsole");
  EXPECT_STREQ(candidates[1].c_str(), "con_showfps");
  EXPECT_STREQ(console().GetInputLine().c_str(), "con_alwaysShowConsole");
  // The matches are listed under a heading.
  bool heading = false;
  // The heading is printed before the names, so it is not at a fixed recent index and all the
  // lines are searched.
  for (int32_t i = 0; i < console().GetLineCount(); ++i) {
    heading = heading || std::string(console().GetRecentLine(i)) == "Cvars:";
  }
  EXPECT_TRUE(heading);
  Press(qenKey::TAB);
  EXPECT_STREQ(console().GetInputLine().c_str(), "con_showfps");
  // With two candidates, the third press wraps from the second back to the first.
  Press(qenKey::TAB);
  EXPECT_STREQ(console().GetInputLine().c_str(), "con_alwaysShowConsole");

  // An edited line starts a new search; commands match as typed.
  console().Clear();
  Type("consoleTest");
  Press(qenKey::TAB);
  EXPECT_STREQ(console().GetInputLine().c_str(), "consoleTestCmd");
}

TEST_F(ConsoleTest, OperatingSystemConsoleLinesCarryTheLocalTime) {
  FakeOsConsole osConsole;
  qenPlatformConsole* previous = qenPlatform::cPlatformConsole;
  qenPlatform::cPlatformConsole = &osConsole;
  // The month counts from 0 and the year from 1900, so 0 and 124 print as 01 and 2024. Single
  // digits are padded to two.
  m_app.time.month = 0;  // January
  m_app.time.dayOfMonth = 5;
  m_app.time.year = 124;
  m_app.time.hours = 7;
  m_app.time.minutes = 8;
  m_app.time.seconds = 9;
  console().Print({255, 255, 255, 255}, "hello");
  // Put back before the check, since osConsole is a local and later output must not reach it.
  qenPlatform::cPlatformConsole = previous;
  EXPECT_EQ(osConsole.written, "[01/05/2024 07:08:09] hello\n");
}

TEST_F(ConsoleTest, VersionLinesAndPanelGeometry) {
  EXPECT_STREQ(qenConsole::EngineVersionLine().c_str(), "Qen Engine 3.8 (Tollan)");
  EXPECT_STREQ(qenConsole::GameVersionLine().c_str(), "Skarn EX 1.9.10");

  uint16_t indices[18];
  qenConsole::BuildPanelIndices(indices);
  // Three quads of four vertices, each drawn as two triangles in the pattern 0, 1, 2 and 2, 1, 3
  // offset by 4 per quad: the second quad gives 4, 5, 6 and 6, 5, 7.
  const uint16_t expectedIndices[18] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(indices[i], expectedIndices[i]) << i;
  }
  qenConsole::panelVertex_t vertices[12];
  // Pins the vertex size, so adding or widening a field stops the build here.
  static_assert(sizeof(qenConsole::panelVertex_t) == 24);
  qenConsole::BuildPanelVertices(1000, 500, vertices);
  const float p = 0.68f * 500.0f;
  const float top[3] = {0.0f, p - 17.0f, p + 4.0f};
  const float bottom[3] = {p + 4.0f, p - 16.0f, p + 5.0f};
  for (int q = 0; q < 3; ++q) {
    SCOPED_TRACE(q);
    // Within each quad, vertex 0 is on the top edge at the left and vertex 3 on the bottom edge,
    // while vertex 1 is at the full width.
    EXPECT_EQ(vertices[4 * q].y, top[q]);
    EXPECT_EQ(vertices[4 * q + 3].y, bottom[q]);
    EXPECT_EQ(vertices[4 * q + 1].x, 1000.0f);
    EXPECT_EQ(vertices[4 * q + 1].u, 1.0f);
    EXPECT_EQ(vertices[4 * q].u, 0.0f);
  }
  // Vertex 0 belongs to the panel, vertex 4 to the second quad and vertex 11 to the third, so each
  // quad has at least one colour component checked.
  EXPECT_EQ(vertices[0].color[3], 192);
  EXPECT_EQ(vertices[0].color[0], 16);
  EXPECT_EQ(vertices[4].color[0], 255);
  EXPECT_EQ(vertices[11].color[3], 255);
}

}  // namespace
