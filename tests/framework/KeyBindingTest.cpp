/*
 * Exercises key bindings from the key event to its effect, which is either an action state that
 * the game reads or a console command that runs. Tests bind a key, feed events through Press and
 * Release, and read the outcome with Action_ConsumeState, from g_recorded or from g_printed. Time
 * stands still unless NextTic moves it, so a test decides which events share a tic. The tic source
 * and the console sink outlive a single test, so SetUp replaces them and TearDown puts the
 * previous ones back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/services/File.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/support/QenTest.h"

namespace {

struct printed_t {
  qenColor_t color;
  std::string text;
};
std::vector<printed_t> g_printed;
void RecordingSink(const qenColor_t& color, const char* text) { g_printed.push_back({color, text}); }

std::vector<std::string> g_recorded;
// Rejoins the arguments with single blanks and adds the user the command ran for, so
// "keytest_record plain" run for user 3 is recorded as "keytest_record plain@3".
void RecordCommand_f() {
  std::string line;
  for (int i = 0; i < Cmd_Argc(); ++i) {
    line += (i ? " " : "") + std::string(Cmd_Argv(i));
  }
  g_recorded.push_back(line + "@" + std::to_string(Cmd_GetLocalUser()));
}

int32_t g_tic = 0;
int32_t TestTicCount() { return g_tic; }

class KeyBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Action_Reset();
    Action_RegisterGameActions();
    // A function static is initialised once per process, so later tests don't try to add the same
    // name again.
    static bool bAdded = Cmd_AddCommand("keytest_record", RecordCommand_f);
    (void)bAdded;
    g_recorded.clear();
    g_printed.clear();
    g_tic = 100;
    m_previousTics = Action_SetTicCountSource(TestTicCount);
    m_previousSink = qenPlatform::SetConsoleSink(RecordingSink);
  }
  void TearDown() override {
    qenPlatform::SetConsoleSink(m_previousSink);
    Action_SetTicCountSource(m_previousTics);
    Action_Reset();
    // TearDown runs even when an ASSERT has left the test early, so a changed menu user can't leak
    // into the next test.
    g_menuLocalUser = 0;
  }
  static void Press(int32_t code, int32_t kind = IE_KEY_DOWN, int32_t user = 0) {
    Key_ProcessEvent(code, false, kind, user);
  }
  static void Release(int32_t code, int32_t kind = IE_KEY_UP, int32_t user = 0) {
    Key_ProcessEvent(code, true, kind, user);
  }
  // The tic has to move before the update, because Action_Update leaves the states alone while the
  // tic is unchanged.
  static void NextTic() {
    ++g_tic;
    Action_Update();
  }
  static std::string Printed() {
    std::string all;
    for (const auto& p : g_printed) {
      all += p.text;
    }
    return all;
  }
  qenTicCountFn_t m_previousTics = nullptr;
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
};

}  // namespace

// Later tests rely on these fixed ids when they pass 0 for "attack" and 1 for "altattack". The
// leading plus is part of a name, and case matters: "Attack" gives -1.
TEST_F(KeyBindingTest, GameActionsHaveTheirIds) {
  const qenArray<qenAction>& actions = Action_GetList();
  ASSERT_EQ(actions.Length(), 27u);
  EXPECT_EQ(Action_FindByName("attack"), 0);
  EXPECT_EQ(Action_FindByName("+use"), 2);
  EXPECT_EQ(Action_FindByName("+holdster"), 17);
  EXPECT_EQ(Action_FindByName("+mapfollowmode"), 26);
  EXPECT_EQ(Action_FindByName("Attack"), -1);
  EXPECT_EQ(actions[24].name, "run");
  // An action's name cannot become a command.
  EXPECT_FALSE(Cmd_AddCommand("jump", RecordCommand_f));
}

// A modifier moves a plain code up by a multiple of 446: shift+a is 97 + 446 = 543 and alt+quote
// is 39 + 3 * 446 = 1377. The mouse keys follow at 1785 to 1792 and the gamepad at 1793 to 1824.
// Case is ignored here, and -1 means that the name gives no key.
TEST_F(KeyBindingTest, KeyNames) {
  const struct {
    const char* name;
    int32_t code;
  } rows[] = {{"SHIFT+A", 543},       {"a", 97},          {"enter", 13},           {"quote", 39},
              {"alt+quote", 1377},    {"ctrl+f12", 1160}, {"isokey1", 305},        {"audiofastforward", 445},
              {"kp_0", 297},          {"mouse_left", 1785}, {"mouse_misc3", 1792}, {"joy_0", 1793},
              {"joy_31", 1824},       {"joy_32", -1},     {"grave", -1},           {"`", -1},
              {"", -1},               {"mouse_", -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Key_FromName(row.name), row.code);
  }
  // Display names differ from the names used to bind: joy_0 finds 1793, which shows as "Gamepad
  // A". Code 1810 shows its binding name, joy_17 (1793 + 17).
  const struct {
    int32_t code;
    const char* name;
  } names[] = {{97, "a"},          {1793, "Gamepad A"}, {1809, "Right Trigger"}, {1810, "joy_17"},
               {1785, "Mouse Left"}, {91 + 446, "shift+Left Bracket"}, {297, "NumPad 0"}};
  for (const auto& row : names) {
    SCOPED_TRACE(row.code);
    EXPECT_STREQ(Key_Name(row.code), row.name);
  }
  // There is no plus sign in "alterase", so it is a key of its own and not alt with another key.
  EXPECT_STREQ(Key_Name(Key_FromName("alterase")), "Erase Eaze");
  // Code 96 is the grave key refused above, 1784 lies just below the first mouse key and 1825 just
  // past joy_31.
  EXPECT_EQ(Key_Name(96), nullptr);
  EXPECT_EQ(Key_Name(1784), nullptr);
  EXPECT_EQ(Key_Name(1825), nullptr);
  EXPECT_STREQ(Key_GetEntry(27)->locKey, "$key_escape");
  // An entry with a modifier (892 is 2 * 446) has the same locKey as its plain key.
  EXPECT_STREQ(Key_GetEntry(27 + 892)->locKey, "$key_escape");
  EXPECT_EQ(Key_GetEntry('a')->locKey, nullptr);
  EXPECT_EQ(Key_GetEntry(257)->locKey, nullptr);
  EXPECT_STREQ(Key_GetEntry(1789)->locKey, "$mouse_wheel_down");
  EXPECT_EQ(Key_GetEntry(1800)->locKey, nullptr);
}

TEST_F(KeyBindingTest, HeldActionLastsUntilReleaseAndAQuickTapStillCounts) {
  Key_Bind('w', "forward", 0);
  const int32_t forward = Action_FindByName("forward");
  Press('w');
  // Reading a held action doesn't use it up, so it gives 1 again in each later tic.
  for (int tic = 0; tic < 3; ++tic) {
    EXPECT_EQ(Action_ConsumeState(forward, 0), 1);
    NextTic();
  }
  Release('w');
  EXPECT_EQ(Action_ConsumeState(forward, 0), 0);

  // Press and release inside one tic: seen in that tic, gone after it.
  NextTic();
  Press('w');
  Release('w');
  EXPECT_EQ(Action_ConsumeState(forward, 0), 1);
  Action_Update();  // same tic: nothing moves yet
  EXPECT_EQ(Action_ConsumeState(forward, 0), 1);
  NextTic();
  EXPECT_EQ(Action_ConsumeState(forward, 0), 0);
  EXPECT_EQ(Action_ConsumeState(forward, 1), 0);  // another user is untouched

  // Pressed in one tic and released in a later one with no read between: read once.
  Press('w');
  NextTic();
  Release('w');
  // The press is over by now, so the first read uses it up. The tap inside one tic above differs:
  // it can be read again until that tic ends.
  EXPECT_EQ(Action_ConsumeState(forward, 0), 1);
  EXPECT_EQ(Action_ConsumeState(forward, 0), 0);
  NextTic();
  EXPECT_EQ(Action_ConsumeState(forward, 0), 0);
}

TEST_F(KeyBindingTest, ImpulseIsReadOnceWhileHeld) {
  Key_Bind('e', "+use", 0);
  const int32_t use = Action_FindByName("+use");
  Press('e');
  // One press gives one read of 1. Neither a second read nor a new tic brings it back while the
  // key stays down.
  EXPECT_EQ(Action_ConsumeState(use, 0), 1);
  EXPECT_EQ(Action_ConsumeState(use, 0), 0);
  NextTic();
  EXPECT_EQ(Action_ConsumeState(use, 0), 0);
  // Pressed and released before the game reads it: kept for the next read, once.
  Release('e');
  Press('e');
  Release('e');
  NextTic();
  EXPECT_EQ(Action_ConsumeState(use, 0), 1);
  EXPECT_EQ(Action_ConsumeState(use, 0), 0);
  Press('e');
  // Drops a press that has not been read yet, so it can't take effect later.
  Action_ClearStates();
  EXPECT_EQ(Action_ConsumeState(use, 0), 0);
}

TEST_F(KeyBindingTest, ModifierBindingIsReleasedByItsPlainKey) {
  Key_Bind(Key_FromName("shift+a"), "crouch", 0);
  const int32_t crouch = Action_FindByName("crouch");
  Press('a');  // presses arrive with plain codes
  EXPECT_EQ(Action_ConsumeState(crouch, 0), 0);
  Press(Key_FromName("shift+a"));
  EXPECT_EQ(Action_ConsumeState(crouch, 0), 1);
  NextTic();
  // The release carries the plain code 97 although the action was started by 543. If releases had
  // to match the bound code, crouch would stay on.
  Release('a');
  EXPECT_EQ(Action_ConsumeState(crouch, 0), 0);
}

TEST_F(KeyBindingTest, MouseAndGamepadEventsFindTheirKeys) {
  Key_Bind(Key_FromName("mouse_left"), "attack", 2);
  Key_Bind(Key_FromName("joy_15"), "altattack", 2);
  // Mouse events count from 1 and gamepad events from 0: event 1 maps to 1785 (mouse_left) and
  // event 15 to 1793 + 15 = 1808 (joy_15).
  Press(1, IE_MOUSE_DOWN, 2);
  Press(15, IE_GAMEPAD_DOWN, 2);
  EXPECT_EQ(Action_ConsumeState(0, 2), 1);
  EXPECT_EQ(Action_ConsumeState(1, 2), 1);
  NextTic();
  Release(1, IE_MOUSE_UP, 2);
  Release(15, IE_GAMEPAD_UP, 2);
  EXPECT_EQ(Action_ConsumeState(0, 2), 0);
  EXPECT_EQ(Action_ConsumeState(1, 2), 0);
  // Codes without an entry do nothing.
  Press(0, IE_MOUSE_DOWN, 2);
  // Gamepad codes end at 31, so 40 is above the range and -5 below it. No expectation follows, as
  // the calls only have to return.
  Press(40, IE_GAMEPAD_DOWN, 2);
  Press(-5, IE_GAMEPAD_DOWN, 2);
}

TEST_F(KeyBindingTest, CommandBindingsRunForTheirUser) {
  Key_Bind('k', "keytest_record plain", 3);
  Key_Bind('k', "*keytest_record", 3);
  Press('k', IE_KEY_DOWN, 3);
  Release('k', IE_KEY_UP, 3);
  // Bindings of one key run in the order they were bound. Over one press and release the plain
  // command runs once, and the starred one twice, with 0 and then 1 added as its argument.
  const std::vector<std::string> expected = {"keytest_record plain@3", "keytest_record 0@3", "keytest_record 1@3"};
  EXPECT_EQ(g_recorded, expected);
}

TEST_F(KeyBindingTest, ABindingThatUnbindsItsOwnKeyIsSafe) {
  Key_Bind('u', "unbind u keytest_record", 0);
  Key_Bind('u', "keytest_record", 0);
  Press('u');
  // The first command removed the second binding while the key's bindings were being run, so the
  // second must not run any more.
  EXPECT_TRUE(g_recorded.empty());
  qenArray<qenStr> texts;
  Key_GetBindings('u', 0, texts);
  ASSERT_EQ(texts.Length(), 1u);
  EXPECT_EQ(texts[0], "unbind u keytest_record");
}

TEST_F(KeyBindingTest, BindCommands) {
  Cmd_Execute("bind");
  Cmd_Execute("bind nokey attack");
  Cmd_Execute("bind MOUSE_LEFT attack");
  Cmd_Execute("bind mouse_left attack");
  Cmd_Execute("bind mouse_left keytest_record two words");
  Cmd_Execute("unbind mouse_left");
  // Successful binds print nothing. MOUSE_LEFT and mouse_left are the same key, so the repeated
  // attack is refused as a duplicate, while a different command is added beside it.
  EXPECT_EQ(Printed(),
            "bind <key> <command>\n"
            "\"nokey\" isn't a valid key\n"
            "\"mouse_left\" is already binded to attack\n"
            "unbind <key> <command>\n");
  g_printed.clear();
  Cmd_Execute("listbinds");
  ASSERT_EQ(g_printed.size(), 3u);
  EXPECT_EQ(g_printed[0].text, "\n");
  EXPECT_EQ(g_printed[1].text, "mouse_left : \"attack\"\n");
  EXPECT_EQ(g_printed[1].color.g, 255);
  EXPECT_EQ(g_printed[1].color.r, 0);
  EXPECT_EQ(g_printed[2].text, "mouse_left : \"keytest_record two words\"\n");

  // The command is compared without regard to case, so ATTACK removes "attack" and leaves the
  // other binding in place.
  Cmd_Execute("unbind mouse_left ATTACK");
  qenArray<qenStr> texts;
  Key_GetBindings(1785, 0, texts);
  ASSERT_EQ(texts.Length(), 1u);
  EXPECT_EQ(texts[0], "keytest_record two words");

  // listbinds and bind act for the command table's user.
  Cmd_Execute("bind x jump", 4);
  EXPECT_TRUE(Key_IsBoundTo('x', "jump", 4));
  EXPECT_FALSE(Key_IsBoundTo('x', "jump", 0));
  EXPECT_TRUE(Key_BindingsChanged(4));
}

TEST_F(KeyBindingTest, OverlongBindingIsRefused) {
  std::string words = "bind b";
  // 61 words of 16: 981 stored characters run as one command, but joined with blanks
  // they make 1036.
  for (int i = 0; i < 61; ++i) {
    // The words hold 61 * 16 = 976 characters, and "bind" and "b" bring that to 981. The bound
    // text also needs 60 blanks between its words, and 976 + 60 = 1036 is over the limit.
    words += " " + std::string(16, 'w');
  }
  Cmd_Execute(words.c_str());
  qenArray<qenStr> texts;
  Key_GetBindings('b', 0, texts);
  // The binding is refused whole, not cut down to the limit.
  EXPECT_EQ(texts.Length(), 0u);
  EXPECT_NE(Printed().find("too long (1023 limit)"), std::string::npos) << Printed();
}

TEST_F(KeyBindingTest, KeysForActionAndCommandListTheMenuUser) {
  Key_Bind('w', "forward", 1);
  Key_Bind(280, "forward", 1);
  // Binding the same command to a key again adds nothing, so "down" is listed once below.
  Key_Bind(280, "forward", 1);
  Key_Bind(1793, "keytest_record", 1);
  g_menuLocalUser = 1;
  qenArray<qenStr> keys;
  Key_GetKeysForAction(keys, "forward");
  ASSERT_EQ(keys.Length(), 2u);
  EXPECT_EQ(keys[0], "w");
  EXPECT_EQ(keys[1], "down");
  keys.Clear();
  Key_GetKeysForCommand(keys, "keytest_record");
  ASSERT_EQ(keys.Length(), 1u);
  EXPECT_EQ(keys[0], "Gamepad A");
  g_menuLocalUser = 9;  // out of range: nothing
  keys.Clear();
  Key_GetKeysForAction(keys, "forward");
  EXPECT_EQ(keys.Length(), 0u);
}

TEST_F(KeyBindingTest, WriteBindingsInKeyOrderAndLeavesOutQuoteBreakers) {
  // The mouse key is bound first but written last, because the file follows key codes and 'w'
  // (119) comes before 1785.
  Key_Bind(1785, "attack", 0);
  Key_Bind('w', "forward", 0);
  // A quote inside the command would end the quoted text in the file early, and the line feed in
  // the next binding would split it over two lines, so neither can be written as one quoted
  // argument.
  Key_Bind('w', "keytest_record \"x\"; quit", 0);
  Key_Bind('q', "say\nquit", 0);
  qenTest::TempDir dir;
  const std::string path = dir.Str() + "/binds.cfg";
  qenFileHandle* file = qenPlatform::cFile->OpenFileWrite(path.c_str());
  ASSERT_NE(file, nullptr);
  Key_WriteBindings(file, 0);
  delete file;
  EXPECT_EQ(qenTest::ReadFileText(path), "bind w \"forward\"\r\nbind mouse_left \"attack\"\r\n");
  EXPECT_NE(Printed().find("binding of q not saved"), std::string::npos);
}

TEST_F(KeyBindingTest, BadUserIsAnAssertion) {
  qenTest::AssertionCapture capture;
  Key_ProcessEvent('w', false, IE_KEY_DOWN, 8);
  EXPECT_EQ(Action_ConsumeState(0, 8), 0);
  Key_Bind('w', "forward", -1);
  // Each of the three bad calls adds one assertion and then carries on, which is how
  // Action_ConsumeState can still answer 0.
  ASSERT_EQ(capture.Count(), 3u);
  EXPECT_EQ(capture.Conditions()[1], "localUser >= 0 && localUser < QEN_MAX_USERS");
}
