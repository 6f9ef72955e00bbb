/*
 * Checks the console command system from text to effect: splitting a string into commands and
 * words, then running a command, or showing or setting a cvar. The test commands append to global
 * vectors, and the fixture records printed text with its colour, so each test compares what ran
 * with what was printed. Both records accumulate, so they are cleared between steps within a test.
 * Other tests cover allowed names, archived cvar lines, registration, completion, and the listing
 * and stat commands.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "tests/framework/ConsoleCapture.h"
#include "tests/support/QenTest.h"

namespace {

using qenTest::Printed;

// Each run of t_echo records "argc-1:word1,word2,..." and the local user.
std::vector<std::string> g_runs;
std::vector<int> g_users;
void Echo_f() {
  std::string run = std::to_string(Cmd_Argc() - 1) + ":";
  // Starts at 1 because word 0 is the command name: "t_echo a b" has three words and records
  // "2:a,b".
  for (int i = 1; i < Cmd_Argc(); i++) {
    run += (i > 1 ? "," : "") + std::string(Cmd_Argv(i));
  }
  g_runs.push_back(run);
  g_users.push_back(Cmd_GetLocalUser());
}
void Other_f() { g_runs.push_back("other"); }
void Added_f() { g_runs.push_back("added"); }

QEN_COMMAND(t_echo, Echo_f);
QEN_COMMAND(t_other, Other_f);

qenCvar t_cmdVar("t_cmdVar", "def", "command test cvar", CVF_STRING);
// This cvar and the next two differ in their flags so that the collection test can tell them
// apart: archived and shared, not archived, and archived but per user.
qenCvar t_cmdArch("t_cmdArch", "0", "archived", CVF_INT | CVF_ARCHIVE);
qenCvar t_cmdPlain("t_cmdPlain", "0", "not archived", CVF_INT);
qenCvar t_cmdUser("t_cmdUser", "0", "per user", CVF_INT | CVF_ARCHIVE | CVF_PERUSER);

// The group is a function-local static, so it is constructed on the first call and then lives
// until the program exits. Its first string is the title and its second is the key that the stat
// command accepts.
qenStatGroup& TestGroup() {
  static qenStatGroup s_group("Command Test", "t_group");
  return s_group;
}

bool IsActionT(const char* name) { return std::string(name) == "t_action"; }

class CmdTest : public qenTest::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    g_runs.clear();
    g_users.clear();
  }
  // Warnings are recognised by their yellow colour alone, so any other yellow text a command
  // prints would be returned too.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const qenTest::printed_t& p : Printed()) {
      if (p.color == COLOR_YELLOW) {
        out.push_back(p.text);
      }
    }
    return out;
  }
};

TEST_F(CmdTest, CommandStringsSplitIntoCommandsAndWords) {
  struct row_t {
    const char* text;
    std::vector<std::string> runs;
    std::vector<std::string> warnings;
  };
  const std::string incomplete = "Command contains incomplete quote\n";
  // Separators inside quotes stay in the word. Tabs and bytes outside ASCII vanish without
  // splitting, so "a\tb" becomes one word "ab", and an empty quoted word adds nothing. An unclosed
  // quote drops its command and everything after it, but commands already run stay run: "t_echo
  // a;t_echo \"b" still records "1:a".
  const row_t rows[] = {
      {"t_echo a b;t_echo c", {"2:a,b", "1:c"}, {}},
      {"t_echo a\n  t_echo b\n", {"1:a", "1:b"}, {}},
      {"t_echo \"a;b c\" d", {"2:a;b c,d"}, {}},
      {"t_echo a\tb", {"1:ab"}, {}},
      {"t_echo caf\xc3\xa9!\r", {"1:caf!"}, {}},
      {"T_ECHO x   ", {"1:x"}, {}},
      {"t_echo \"\"", {"0:"}, {}},
      {"t_echo a;; ;t_echo b", {"1:a", "1:b"}, {}},
      {"t_echo x\"y\"z", {"1:xyz"}, {}},
      {"t_echo \"a\nb\";t_echo c", {}, {incomplete}},
      {"t_echo a;t_echo \"b", {"1:a"}, {incomplete}},
      {"t_nosuch 1;t_echo a", {"1:a"}, {"Unknown command: t_nosuch\n"}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    g_runs.clear();
    Printed().clear();
    Cmd_Execute(row.text);
    EXPECT_EQ(g_runs, row.runs);
    EXPECT_EQ(Warnings(), row.warnings);
  }
}

TEST_F(CmdTest, TheGivenLengthEndsTheText) {
  const char text[] = "t_echo abc;t_echo d";
  Cmd_ClearArgs(0);
  // Nine characters cover "t_echo ab", so the c and the whole second command are never read.
  Cmd_ExecuteCommandString(text, 9);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"1:ab"}));
  // A zero byte inside a word ends only the command.
  const char embedded[] = "t_echo a\0t_echo b";
  g_runs.clear();
  // Subtracting 1 leaves out the literal's own terminator but keeps the zero byte in the middle,
  // which strlen would have stopped at.
  Cmd_ExecuteCommandString(embedded, sizeof(embedded) - 1);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"1:a", "1:b"}));
}

TEST_F(CmdTest, ACommandHoldsAtMost1023StoredCharacters) {
  // "t_echo" stores 6 characters; blanks between words are not stored.
  const std::string fits = "t_echo " + std::string(1017, 'x');
  // 6 characters of name plus 1017 of argument make exactly 1023, the longest command that is
  // accepted.
  Cmd_Execute(fits.c_str());
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0], "1:" + std::string(1017, 'x'));

  // 6 + 1000 + 18 makes 1024 stored characters, one too many. The command after the semicolon is
  // not run either, so the run count stays at 1.
  const std::string tooLong =
      "t_echo " + std::string(1000, 'x') + " " + std::string(18, 'y') + ";t_echo after";
  Cmd_Execute(tooLong.c_str());
  EXPECT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"Command string is too long (1024 limit)\n"}));
}

TEST_F(CmdTest, TooManyWordsAreRefusedWithoutOverrun) {
  std::string words = "t_echo";
  // Adds 62 words to the name for 63 in total, the most that fit. The further " w" below makes 64
  // and is refused along with the rest of the text.
  for (int i = 1; i < 63; i++) {
    words += " w";
  }
  Cmd_Execute(words.c_str());
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0].substr(0, 3), "62:");

  Cmd_Execute((words + " w;t_echo after").c_str());
  EXPECT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"Command has too many words (64 limit)\n"}));
}

TEST_F(CmdTest, ACvarNameShowsOrSetsTheCvar) {
  // Names match without regard to case, and the printed line uses the cvar's own spelling. Setting
  // takes only the first word after the name, so "second" is ignored.
  Cmd_Execute("t_cmdvar");
  ASSERT_EQ(Printed().size(), 1u);
  EXPECT_EQ(Printed()[0].text, "t_cmdVar: def (def) - command test cvar\n");
  Cmd_Execute("T_CMDVAR first second");
  EXPECT_STREQ(t_cmdVar.GetString(), "first");
  // The second argument selects the local user, so the per-user value changes for user 3 and stays
  // 0 for user 0.
  Cmd_Execute("t_cmdUser 4", 3);
  EXPECT_EQ(t_cmdUser.GetInt(3), 4);
  EXPECT_EQ(t_cmdUser.GetInt(0), 0);
}

TEST_F(CmdTest, AllowedNamesRestrictWhatRuns) {
  qenCmdAllowedNames allowed;
  allowed.Append(qenStr("t_echo"));
  allowed.Append(qenStr("t_cmdVar"));
  // Names off the list are skipped without a message, even the unknown one. For seta it is the
  // cvar it names that must be listed, so seta itself need not be.
  Cmd_Execute("t_echo a;t_other;t_nosuch;seta t_cmdVar viaSeta", 0, &allowed);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"1:a"}));
  EXPECT_STREQ(t_cmdVar.GetString(), "viaSeta");
  // t_cmdArch is not on the list, so neither the seta form nor the direct form changes it.
  Cmd_Execute("seta t_cmdArch 5;t_cmdArch 6;t_cmdVar direct", 0, &allowed);
  EXPECT_EQ(t_cmdArch.GetInt(), 0);
  EXPECT_STREQ(t_cmdVar.GetString(), "direct");
  EXPECT_TRUE(Printed().empty());
}

TEST_F(CmdTest, CommandsSeeTheLocalUser) {
  Cmd_Execute("t_echo;t_echo", 3);
  EXPECT_EQ(g_users, (std::vector<int>{3, 3}));
  // The user stays set after the text has run; it is not put back to 0.
  EXPECT_EQ(Cmd_GetLocalUser(), 3);
}

TEST_F(CmdTest, ArgvBeyondTheTableIsAnAssertion) {
  qenTest::AssertionCapture capture;
  // The bad index asserts and still returns an empty string, so the caller has something valid to
  // read.
  EXPECT_STREQ(Cmd_Argv(64), "");
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"index < N"}));
  EXPECT_STREQ(Cmd_Argv(-1), "");
}

TEST_F(CmdTest, CollectArchivedCvarsKeepsSharedArchivedSetaLines) {
  const char text[] =
      "seta t_cmdArch \"1 2\"\r\nseta t_cmdPlain 5\nseta t_cmdUser 3\nseta nosuch 1\nbind x y\nSETA "
      "T_CMDARCH \"\"\n";
  qenArray<qenStr> out;
  // Only seta lines for cvars that are archived and not per user are kept, which rules out
  // t_cmdPlain, t_cmdUser, the unknown name and the bind line. Kept lines are rewritten with the
  // cvar's own spelling and a bare newline, and both lines for t_cmdArch survive in order.
  Cmd_CollectArchivedCvars(text, sizeof(text) - 1, out);
  ASSERT_EQ(out.Length(), 2u);
  EXPECT_STREQ(out[0].c_str(), "seta t_cmdArch \"1 2\"\n");
  EXPECT_STREQ(out[1].c_str(), "seta t_cmdArch \"\"\n");
  // Collecting only gathers text; the cvar keeps its value.
  EXPECT_EQ(t_cmdArch.GetInt(), 0);
  EXPECT_TRUE(Printed().empty());
}

TEST_F(CmdTest, AddCommandRefusesTakenNames) {
  // From here a name that the query accepts counts as taken. The fixture's TearDown removes the
  // query.
  Cmd_SetActionQuery(IsActionT);
  EXPECT_TRUE(Cmd_AddCommand("t_added", Added_f));
  EXPECT_FALSE(Cmd_AddCommand("t_added", Added_f));
  EXPECT_FALSE(Cmd_AddCommand("DEVELOPER", Added_f));
  EXPECT_FALSE(Cmd_AddCommand("t_action", Added_f));
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"Cmd_AddCommand: t_added already defined\n",
                                                  "Cmd_AddCommand: DEVELOPER already defined as a var\n",
                                                  "t_action is already added as an action\n"}));
  // New commands are linked at the end of the list, so walking to the tail finds the one just
  // added.
  qenCmd* last = Cmd_GetFirst();
  while (last->GetNext() != nullptr) {
    last = last->GetNext();
  }
  EXPECT_STREQ(last->GetName(), "t_added");
  EXPECT_TRUE(last->IsAllocated());
  Cmd_Execute("t_added");
  EXPECT_EQ(g_runs, (std::vector<std::string>{"added"}));

  Cmd_RemoveAllocatedCommands();
  EXPECT_EQ(Cmd_Find("t_added"), nullptr);
  // Removing the allocated commands frees their names, so the same name can be registered again.
  EXPECT_TRUE(Cmd_AddCommand("t_added", Added_f));
}

TEST_F(CmdTest, CompleteNameListsCommandsByPrefix) {
  qenArray<qenStr> out;
  EXPECT_TRUE(Cmd_CompleteName("t_ec", out, 4));
  ASSERT_EQ(out.Length(), 1u);
  EXPECT_STREQ(out[0].c_str(), "t_echo");
  ASSERT_EQ(Printed().size(), 2u);
  EXPECT_EQ(Printed()[0].text, "\nCommands:\n");
  EXPECT_EQ(Printed()[0].color, COLOR_CYAN);
  EXPECT_EQ(Printed()[1].text, "t_echo\n");
  EXPECT_EQ(Printed()[1].color, COLOR_GREEN);
  Printed().clear();
  // Completion respects case, unlike running a command, so the upper-case prefix finds nothing and
  // prints no heading.
  EXPECT_FALSE(Cmd_CompleteName("T_EC", out, 4));
  EXPECT_TRUE(Printed().empty());
}

TEST_F(CmdTest, ListCmdsAndHelpPrintTheLists) {
  Cmd_Execute("listcmds");
  // Copied because Printed() is cleared before each following command, and the help check below
  // needs this listing.
  std::vector<qenTest::printed_t> listcmds = Printed();
  int count = 0;
  for (qenCmd* cmd = Cmd_GetFirst(); cmd != nullptr; cmd = cmd->GetNext()) {
    count++;
  }
  // One line per command, plus the heading and the closing count.
  ASSERT_EQ(listcmds.size(), static_cast<size_t>(count) + 2);
  EXPECT_EQ(listcmds.front().text, "Available commands:\n");
  EXPECT_EQ(listcmds.front().color, COLOR_GREEN);
  EXPECT_EQ(listcmds.back().text, std::to_string(count) + " commands\n");
  EXPECT_EQ(listcmds.back().color, COLOR_GREEN);
  std::vector<std::string> names;
  for (size_t i = 1; i + 1 < listcmds.size(); i++) {
    EXPECT_EQ(listcmds[i].color, COLOR_CYAN);
    names.push_back(listcmds[i].text);
  }
  for (const char* name : {"listcmds\n", "help\n", "listvars\n", "seta\n", "stat\n", "t_echo\n"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }

  Printed().clear();
  Cmd_Execute("listvars");
  std::vector<qenTest::printed_t> listvars = Printed();

  Printed().clear();
  Cmd_Execute("help", 2);
  // The help output is the command list, a white blank line, then the cvar list, so the expected
  // text is assembled from the two earlier outputs.
  std::vector<qenTest::printed_t> expected = listcmds;
  expected.push_back({COLOR_WHITE, "\n"});
  expected.insert(expected.end(), listvars.begin(), listvars.end());
  ASSERT_EQ(Printed().size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(Printed()[i].text, expected[i].text);
    EXPECT_EQ(Printed()[i].color, expected[i].color);
  }
}

TEST_F(CmdTest, StatTogglesAGroupByKey) {
  qenStatGroup& group = TestGroup();
  Cmd_Execute("stat t_group");
  EXPECT_TRUE(group.IsEnabled());
  Cmd_Execute("stat t_group");
  EXPECT_FALSE(group.IsEnabled());
  // Only the key is accepted; the title gives a warning and leaves the group as it was.
  Cmd_Execute("stat \"Command Test\"");
  EXPECT_FALSE(group.IsEnabled());
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"Command Test is not a registered stat group\n"}));

  Printed().clear();
  Cmd_Execute("stat");
  ASSERT_GE(Printed().size(), 3u);
  EXPECT_EQ(Printed().front().text, "List of stats:\n");
  EXPECT_EQ(Printed().front().color, COLOR_GREEN);
  EXPECT_EQ(Printed().back().text, "\n");
  std::vector<std::string> keys;
  // The printed order follows the map's own iteration, so the expected keys are gathered the same
  // way instead of being sorted.
  for (const auto& node : GetStatGroupMap()) {
    keys.push_back(std::string(node.key.c_str()) + "\n");
  }
  ASSERT_EQ(Printed().size(), keys.size() + 2);
  for (size_t i = 0; i < keys.size(); i++) {
    EXPECT_EQ(Printed()[i + 1].text, keys[i]);
    EXPECT_EQ(Printed()[i + 1].color, COLOR_CYAN);
  }
  EXPECT_NE(std::find(keys.begin(), keys.end(), "t_group\n"), keys.end());
}

}  // namespace
