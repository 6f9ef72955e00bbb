/*
 * Exercises the cvar system through its calls, console commands, command line and network states,
 * then checks the stored text, the typed getters and the captured console output. The cvars are
 * built at file scope, so they exist before the tests run and one object serves many tests. A test
 * changes a cvar with Set, Cvar_Set or a command such as seta and reads it back with GetString or
 * a typed getter. Small callbacks record into file-level variables, which the tests read to see
 * what ran and with which values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "tests/framework/ConsoleCapture.h"
#include "tests/support/QenTest.h"

namespace {

using qenTest::args_t;
using qenTest::Printed;

// Counts callback runs of t_cvStr and t_cvNet together, because both cvars are given CountChange.
int g_changes = 0;
void CountChange(qenCvar*) { g_changes++; }

qenCvar t_cvBool("t_cvBool", "0", "test bool", CVF_BOOL | CVF_ARCHIVE);
// The values after the flags are the lower limit, the upper limit and the switch that turns
// clamping on. With 10, 60 and true, a Cvar_Set of 75 stores 60.
qenCvar t_cvInt("t_cvInt", "20", "test clamped int", CVF_INT, 10.0f, 60.0f, true);
qenCvar t_cvFloat("t_cvFloat", "1.5", "test clamped float", CVF_FLOAT, 1.0f, 2.0f, true);
qenCvar t_cvWide("t_cvWide", "0", "limits beyond int", CVF_INT, -1e10f, 1e10f, true);
qenCvar t_cvStr("t_cvStr", "abc", "test text", CVF_STRING, 0.0f, 1.0f, false, CountChange);
qenCvar t_cvUser("t_cvUser", "u", "test per user", CVF_STRING | CVF_PERUSER | CVF_ARCHIVE);
qenCvar t_cvHidden("t_cvHidden", "h", "test hidden", CVF_STRING | CVF_HIDDEN);
// The default 7 lies outside the limits 0 to 1 and is still kept, because the clamp switch is
// false.
qenCvar t_cvNet("t_cvNet", "7", "test netlock", CVF_INT | CVF_NETLOCK, 0.0f, 1.0f, false, CountChange);
qenCvar t_cvSync("t_cvSync", "s", "test serversync", CVF_STRING | CVF_SERVERSYNC);

std::string g_virtualValue = "12";
std::vector<std::string> g_virtualSets;
// The returned pointer refers into g_virtualValue, so it is good only until that string is next
// assigned.
const char* GetVirtual(qenCvar*) { return g_virtualValue.c_str(); }
// Records the arguments and leaves g_virtualValue alone, so setting the cvar does not change what
// it reads. A set of "5" with skip, fromServer and user 3 is kept as "5 skip server 3".
void SetVirtual(qenCvar*, const char* text, bool skip, bool fromServer, int user) {
  g_virtualSets.push_back(std::string(text) + (skip ? " skip" : "") + (fromServer ? " server" : "") + " " +
                          std::to_string(user));
}
// Built without a default text: the value comes from GetVirtual on each read, and a set goes to
// SetVirtual.
qenCvar t_cvVirtual("t_cvVirtual", "test virtual", CVF_INT, GetVirtual, SetVirtual);

std::vector<std::string> g_sent;
void RecordSend(const char* name, const char* value) { g_sent.push_back(std::string(name) + "=" + value); }

// Stands in for the engine clock once Elapsed is passed to Cvar_SetElapsedMsSource, so a test can
// move time by hand.
uint64_t g_elapsed = 0;
uint64_t Elapsed() { return g_elapsed; }

class CvarTest : public qenTest::ConsoleTest {
 protected:
  // These records outlive a single test, so without the reset the callbacks of one test would be
  // counted in the next. g_virtualSets is not among them; the virtual cvar test clears it itself.
  void SetUp() override {
    ConsoleTest::SetUp();
    g_changes = 0;
    g_sent.clear();
    g_elapsed = 0;
  }
};

TEST_F(CvarTest, TypedGettersConvertTheText) {
  struct row_t {
    const char* text;
    bool b;
    int i;
    uint32_t u;
    float f;
  };
  // The text is read as a leading number and the rest is ignored, so "12abc" gives 12 and "true"
  // gives 0, which is also false. Only the positive rows count as true: "-1" is false, and as an
  // unsigned value it wraps to 4294967295. "3.75" loses its fraction as an integer.
  const row_t rows[] = {
      {"true", false, 0, 0u, 0.0f}, {"2", true, 2, 2u, 2.0f},  {"-1", false, -1, 4294967295u, -1.0f},
      {"3.75", true, 3, 3u, 3.75f}, {"0", false, 0, 0u, 0.0f}, {"12abc", true, 12, 12u, 12.0f},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    t_cvStr.Set(row.text);
    EXPECT_EQ(t_cvStr.GetBool(), row.b);
    EXPECT_EQ(t_cvStr.GetInt(), row.i);
    EXPECT_EQ(t_cvStr.GetUInt(), row.u);
    EXPECT_EQ(t_cvStr.GetFloat(), row.f);
    // Read back in another order: the one cache entry switches kinds each time.
    EXPECT_EQ(t_cvStr.GetInt(), row.i);
    EXPECT_EQ(t_cvStr.GetBool(), row.b);
  }
}

// The reads before each set matter: they fill the cache, so a set that forgot to invalidate it
// would return the old 20 or 1.5 afterwards.
TEST_F(CvarTest, ASetRefreshesTheCachedKind) {
  EXPECT_EQ(t_cvInt.GetInt(), 20);
  t_cvInt.Set("30");
  EXPECT_EQ(t_cvInt.GetInt(), 30);
  EXPECT_FLOAT_EQ(t_cvFloat.GetFloat(), 1.5f);
  t_cvFloat.Set("1.25");
  EXPECT_FLOAT_EQ(t_cvFloat.GetFloat(), 1.25f);
}

TEST_F(CvarTest, CvarSetConvertsAndClampsByTypeWhileSetStoresAsGiven) {
  struct row_t {
    qenCvar* cvar;
    const char* text;
    const char* expected;
  };
  // Limits apply after conversion: for t_cvInt 5 rises to 10, 75 drops to 60, and "33xyz" is read
  // as 33, which is in range. A bool is stored as "1" or "0", and a float is written back with six
  // decimals. For t_cvWide the upper limit has itself become INT_MIN, so 5 is pulled down to it.
  const row_t rows[] = {
      {&t_cvInt, "5", "10"},
      {&t_cvInt, "75", "60"},
      {&t_cvInt, "33xyz", "33"},
      {&t_cvBool, "7", "1"},
      {&t_cvBool, "-3", "0"},
      {&t_cvBool, "yes", "0"},
      {&t_cvFloat, "0.5", "1.000000"},
      {&t_cvFloat, "1.75", "1.750000"},
      {&t_cvStr, "a b c", "a b c"},
      // Limits outside the int range become INT_MIN.
      {&t_cvWide, "5", "-2147483648"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.cvar->GetName()) + " " + row.text);
    Cvar_Set(row.cvar->GetName(), row.text);
    EXPECT_STREQ(row.cvar->GetString(), row.expected);
  }

  // Set stores the text untouched, so 5 stays although the lower limit is 10. SetInt and SetFloat
  // do clamp: 100 becomes 60 and 7 becomes 2.
  t_cvInt.Set("5");
  EXPECT_STREQ(t_cvInt.GetString(), "5");
  t_cvInt.SetInt(100);
  EXPECT_STREQ(t_cvInt.GetString(), "60");
  t_cvFloat.SetFloat(7.0f);
  EXPECT_STREQ(t_cvFloat.GetString(), "2.000000");
}

TEST_F(CvarTest, UnknownNameWarnsAndLookupIgnoresCase) {
  Cvar_Set("t_nosuch", "1");
  ASSERT_EQ(Printed().size(), 1u);
  EXPECT_EQ(Printed()[0].text, "Cvar_Set: variable t_nosuch not found\n");
  EXPECT_EQ(Printed()[0].color, COLOR_YELLOW);

  EXPECT_EQ(Cvar_Find("T_CVINT"), &t_cvInt);
  EXPECT_EQ(Cvar_Find("Developer"), &cvarDeveloper);
  // A name must match in full; the beginning of a registered name finds nothing.
  EXPECT_EQ(Cvar_Find("t_cvIn"), nullptr);
  EXPECT_EQ(Cvar_Find(nullptr), nullptr);
  EXPECT_EQ(Cvar_HashName("T_CvInt"), Cvar_HashName("t_cvint"));
  // The hash multiplies the running value by 65599 and adds the next character, so "ab" gives 97 *
  // 65599 + 98 = 6363201. Letters are lowered first, as lookup ignores case.
  EXPECT_EQ(Cvar_HashName("ab"), 97u * 65599u + 98u);
}

TEST_F(CvarTest, EngineCvarsCarryTheirDefaultsAndFlags) {
  struct row_t {
    const char* name;
    const char* def;
    const char* description;
    uint32_t flags;
  };
  const row_t rows[] = {
      {"developer", "0", "Developer mode", 0x11},
      {"qf_basepath", "", "Base file path to look for files", 0x8},
      {"con_alwaysShowConsole", "0", "Overlays the console output to screen", 0x11},
      {"con_showfps", "0", "Displays current FPS", 0x11},
      {"sys_qpkram", "0", "Load all QPK files into RAM", 0x11},
      {"g_language", "", "Language localization", 0x18},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenCvar* cvar = Cvar_Find(row.name);
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->GetString(), row.def);
    EXPECT_STREQ(cvar->GetDescription(), row.description);
    // The whole mask is compared, so a flag added to one of these cvars fails here as surely as
    // one removed.
    EXPECT_EQ(cvar->GetFlags(), row.flags);
    EXPECT_EQ(cvar->GetMin(), 0.0f);
    EXPECT_EQ(cvar->GetMax(), 1.0f);
    EXPECT_FALSE(cvar->IsClamped());
  }
}

TEST_F(CvarTest, PerUserSlotsAreNormalised) {
  // The last argument is the user slot. Slots run from 0 to 7 and other numbers are pulled to the
  // nearest end, so 9 writes slot 7 and -1 writes slot 0; reads follow the same rule, as 100 and
  // -5 show.
  t_cvUser.Set("two", false, false, 2);
  t_cvUser.Set("seven", false, false, 9);
  t_cvUser.Set("zero", false, false, -1);
  EXPECT_STREQ(t_cvUser.GetString(2), "two");
  EXPECT_STREQ(t_cvUser.GetString(7), "seven");
  EXPECT_STREQ(t_cvUser.GetString(0), "zero");
  EXPECT_STREQ(t_cvUser.GetString(1), "u");
  EXPECT_STREQ(t_cvUser.GetString(100), "seven");
  EXPECT_STREQ(t_cvUser.GetString(-5), "zero");

  // Without per-user slots every user shares slot 0.
  t_cvStr.Set("shared", false, false, 3);
  EXPECT_STREQ(t_cvStr.GetString(0), "shared");
  EXPECT_STREQ(t_cvStr.GetString(5), "shared");
}

TEST_F(CvarTest, SetaForALocalUserOnlyTouchesPerUserCvars) {
  // The second argument is the local user. For user 2 a cvar without per-user slots is left as it
  // was, and an unknown name is passed over without the warning that Cvar_Set prints.
  Cmd_Execute("seta t_cvStr changed", 2);
  EXPECT_STREQ(t_cvStr.GetString(), "abc");
  Cmd_Execute("seta t_cvUser mine", 2);
  EXPECT_STREQ(t_cvUser.GetString(2), "mine");
  EXPECT_STREQ(t_cvUser.GetString(0), "u");
  EXPECT_STREQ(t_cvUser.GetString(3), "u");
  Cmd_Execute("seta t_nosuch 1", 2);
  EXPECT_TRUE(Printed().empty());

  Cmd_Execute("seta t_cvStr \"\"", 0);
  EXPECT_STREQ(t_cvStr.GetString(), "");
  // The value "x" is put in first so that the next check proves something: seta with a name and no
  // value stores an empty text.
  Cmd_Execute("seta t_cvStr x", 0);
  Cmd_Execute("seta t_cvStr", 0);
  EXPECT_STREQ(t_cvStr.GetString(), "");
  // seta converts and clamps as Cvar_Set does, so 3 is raised to the lower limit 10.
  Cmd_Execute("seta t_cvInt 3", 0);
  EXPECT_STREQ(t_cvInt.GetString(), "10");
  Cmd_Execute("seta", 0);
  EXPECT_TRUE(Printed().empty());
}

TEST_F(CvarTest, CallbackRunsAfterASetUnlessSkipped) {
  t_cvStr.Set("x");
  EXPECT_EQ(g_changes, 1);
  // The second argument suppresses the callback only; the new text is still stored.
  t_cvStr.Set("y", true);
  EXPECT_EQ(g_changes, 1);
  EXPECT_STREQ(t_cvStr.GetString(), "y");
}

TEST_F(CvarTest, SetVarValuesAreAppliedAndHeldUntilTheMainLoopRuns) {
  args_t args({"prog", "-setvar", "t_cvInt", "30", "t_cvBool", "5", "t_nosuch", "1", "t_cvFloat", "3",
               "t_cvStr", "-window", "t_cvUser", "zz"});
  qenPlatform::cApp->SetArgs(args.argc(), args.argv.data());
  // The clock is installed before Cvar_Init and still reads 0, which is the state in which
  // command-line values stay locked.
  Cvar_SetElapsedMsSource(Elapsed);
  Cvar_Init();

  // The pairs go through the converting path: "5" becomes "1" for the bool and 3 is clamped to
  // 2.000000. The unknown name costs one warning and the pairs after it are still applied.
  EXPECT_STREQ(t_cvInt.GetString(), "30");
  EXPECT_STREQ(t_cvBool.GetString(), "1");
  EXPECT_STREQ(t_cvFloat.GetString(), "2.000000");
  // "-window" ends the pairs: t_cvStr is left without a value.
  EXPECT_STREQ(t_cvStr.GetString(), "abc");
  // The list has already ended at "-window", so the later pair for t_cvUser is not applied either.
  EXPECT_STREQ(t_cvUser.GetString(), "u");
  ASSERT_EQ(Printed().size(), 2u);
  EXPECT_EQ(Printed()[0].text, "Cvar_Set: variable t_nosuch not found\n");
  EXPECT_EQ(Printed()[1].text, "Cvar System Initialized\n");

  // The configuration files run during start-up and cannot override the value.
  Cmd_Execute("seta t_cvInt 45\n");
  EXPECT_STREQ(t_cvInt.GetString(), "30");
  EXPECT_TRUE(t_cvInt.IsCommandLineLocked());
  // Once the clock has left 0, the same command succeeds, and the lock is gone afterwards.
  g_elapsed = 16;
  Cmd_Execute("seta t_cvInt 45\n");
  EXPECT_STREQ(t_cvInt.GetString(), "45");
  EXPECT_FALSE(t_cvInt.IsCommandLineLocked());
}

TEST_F(CvarTest, ANameWithoutValueEndsTheSetVarList) {
  args_t args({"prog", "-setvar", "t_cvInt", "30", "t_cvStr"});
  qenPlatform::cApp->SetArgs(args.argc(), args.argv.data());
  Cvar_Init();
  EXPECT_STREQ(t_cvInt.GetString(), "30");
  EXPECT_STREQ(t_cvStr.GetString(), "abc");
}

TEST_F(CvarTest, PlusArgumentsSetVisibleCvarsAsGiven) {
  args_t args({"prog", "+T_CVINT", "99", "+t_cvHidden", "x", "+t_cvStr"});
  qenPlatform::cApp->SetArgs(args.argc(), args.argv.data());
  Cvar_SetFromCommandLine();
  // The name was typed in capitals and still matched. 99 is kept above the limit 60, unlike a
  // value given through -setvar. The hidden cvar keeps its default.
  EXPECT_STREQ(t_cvInt.GetString(), "99");  // no clamping
  EXPECT_STREQ(t_cvHidden.GetString(), "h");
  // The last argument has no value: nothing is read past the arguments.
  EXPECT_STREQ(t_cvStr.GetString(), "abc");
}

TEST_F(CvarTest, BasePathAndDeveloperModeFollowTheirCvarsAfterInit) {
  Cvar_Init();
  Cvar_Set("qf_basepath", "/data/game");
  EXPECT_STREQ(GetBasePath().c_str(), "/data/game");
  Cvar_Set("developer", "1");
  // Cvar_Init has printed its own line by now; clearing the output here lets the size check count
  // the developer line alone.
  Printed().clear();
  qenPlatform::cApp->DPrintf("dev line\n");
  ASSERT_EQ(Printed().size(), 1u);
  EXPECT_EQ(Printed()[0].text, "dev line\n");
}

TEST_F(CvarTest, NetworkStatesLockCvars) {
  Cvar_SetSendCvarHook(RecordSend);

  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  t_cvNet.Set("1");
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  // Neither a host nor a client may change a netlocked cvar, and here even a set marked as coming
  // from the server is refused. A refused set does not run the callback, so g_changes stays 0.
  t_cvNet.Set("2", false, true);
  EXPECT_STREQ(t_cvNet.GetString(), "7");
  EXPECT_EQ(g_changes, 0);

  // On a client a server-synced cvar takes a value only when fromServer is true. That value is not
  // passed on to the send hook.
  t_cvSync.Set("client");
  EXPECT_STREQ(t_cvSync.GetString(), "s");
  t_cvSync.Set("from host", false, true);
  EXPECT_STREQ(t_cvSync.GetString(), "from host");
  EXPECT_TRUE(g_sent.empty());

  // When hosting or offline, a local set is accepted and handed to the hook, in the order of the
  // sets.
  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  t_cvSync.Set("hosted");
  EXPECT_STREQ(t_cvSync.GetString(), "hosted");
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  t_cvSync.Set("alone");
  EXPECT_EQ(g_sent, (std::vector<std::string>{"t_cvSync=hosted", "t_cvSync=alone"}));

  ASSERT_EQ(Printed().size(), 3u);
  EXPECT_EQ(Printed()[0].text, "Cannot change cvar t_cvNet, locked in network games\n");
  EXPECT_EQ(Printed()[1].text, "Cannot change cvar t_cvNet, locked in network games\n");
  EXPECT_EQ(Printed()[2].text, "Cannot change cvar t_cvSync, locked by server\n");

  // Offline, the value can change; closing the session puts it back to its default.
  t_cvNet.Set("3");
  // This read also caches the number 3, so the final GetInt proves that the reset to 7 drops the
  // cached number along with the text.
  EXPECT_EQ(t_cvNet.GetInt(), 3);
  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  qenNetwork::Shutdown();
  EXPECT_EQ(qenNetwork::GetSessionState(), qenNetwork::STATE_OFFLINE);
  EXPECT_STREQ(t_cvNet.GetString(), "7");
  EXPECT_EQ(t_cvNet.GetInt(), 7);
}

TEST_F(CvarTest, VirtualCvarsGoThroughTheirCallbacks) {
  EXPECT_EQ(t_cvVirtual.GetInt(), 12);
  // The backing text changes without a call to Set, so the second GetInt returns 40 only if
  // virtual cvars skip the number cache.
  g_virtualValue = "40";
  EXPECT_EQ(t_cvVirtual.GetInt(), 40);
  EXPECT_STREQ(t_cvVirtual.GetString(), "40");
  g_virtualSets.clear();
  t_cvVirtual.Set("5", true, true, 3);
  // Cvar_Set passes no skip, no server mark and user 0, which gives the record "6 0".
  Cvar_Set("t_cvVirtual", "6");
  EXPECT_EQ(g_virtualSets, (std::vector<std::string>{"5 skip server 3", "6 0"}));
}

TEST_F(CvarTest, ListVarsLeavesOutHiddenCvars) {
  Cmd_Execute("listvars ignored words");
  ASSERT_FALSE(Printed().empty());
  EXPECT_EQ(Printed()[0].text, "Available cvars:\n");
  EXPECT_EQ(Printed()[0].color, COLOR_GREEN);
  std::vector<std::string> names;
  for (size_t i = 1; i < Printed().size(); i++) {
    EXPECT_EQ(Printed()[i].color, COLOR_CYAN);
    names.push_back(Printed()[i].text);
  }
  // Walks the registered list in step with the printed names, so both the order and the choice of
  // cvars must agree. The assertion guards the index when too few names were printed.
  size_t listed = 0;
  for (qenCvar* c = Cvar_GetFirst(); c != nullptr; c = c->GetNext()) {
    if ((c->GetFlags() & CVF_HIDDEN) == 0) {
      ASSERT_LT(listed, names.size());
      EXPECT_EQ(names[listed++], std::string(c->GetName()) + "\n");
    }
  }
  EXPECT_EQ(listed, names.size());
  EXPECT_EQ(std::count(names.begin(), names.end(), "t_cvHidden\n"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "developer\n"), 1);
}

TEST_F(CvarTest, CompleteNameListsMatchingVisibleCvars) {
  qenArray<qenStr> out;
  Cvar_CompleteName("CON_", out);
  ASSERT_EQ(out.Length(), 2u);
  EXPECT_STREQ(out[0].c_str(), "con_alwaysShowConsole");
  EXPECT_STREQ(out[1].c_str(), "con_showfps");
  ASSERT_EQ(Printed().size(), 3u);
  EXPECT_EQ(Printed()[0].text, "\nCvars:\n");
  EXPECT_EQ(Printed()[0].color, COLOR_CYAN);
  EXPECT_EQ(Printed()[1].text, "con_alwaysShowConsole - Overlays the console output to screen\n");
  EXPECT_EQ(Printed()[1].color, COLOR_GREEN);
  EXPECT_EQ(Printed()[2].text, "con_showfps - Displays current FPS\n");

  // The typed text is lowered, the names are not: capitals inside a name end the match.
  Printed().clear();
  // "con_alwaysS" is lowered to "con_alwayss" and no longer equals the capital S in the name. An
  // empty text matches nothing instead of listing the lot. The two names found earlier stay in
  // out, so a call without a match neither adds nor clears.
  Cvar_CompleteName("con_alwaysS", out);
  Cvar_CompleteName("t_cvh", out);
  Cvar_CompleteName("", out);
  EXPECT_EQ(out.Length(), 2u);
  EXPECT_TRUE(Printed().empty());
}

TEST_F(CvarTest, ReplacedTextsLiveUntilTheEndOfThePass) {
  // Drops texts retired by earlier tests so that the count below starts from zero. Afterwards two
  // sets give a count of 1: "second" retires "first", while replacing the default adds nothing.
  Cvar_FreeRetiredValues();
  t_cvStr.Set("first");
  const char* held = t_cvStr.GetString();
  t_cvStr.Set("second");
  // Still readable: the replaced text waits for the end of the pass.
  EXPECT_STREQ(held, "first");
  EXPECT_EQ(Cvar_NumRetiredValues(), 1u);
  Cvar_FreeRetiredValues();
  EXPECT_EQ(Cvar_NumRetiredValues(), 0u);
  EXPECT_STREQ(t_cvStr.GetString(), "second");
}

TEST_F(CvarTest, ShutdownDeletesHeapCvarsAndRestoresDefaults) {
  // CVF_ALLOCATED hands the object to the cvar system, and Cvar_Shutdown deletes it. The pointer
  // must not be used after that call, so the test looks the name up instead.
  qenCvar* made = new qenCvar("t_cvMade", "m", "made at run time", CVF_STRING | CVF_ALLOCATED);
  EXPECT_EQ(Cvar_Find("t_cvMade"), made);
  made->Set("changed");
  t_cvStr.Set("changed");

  Cvar_Shutdown();
  EXPECT_EQ(Printed().back().text, "Shutting down cvar system\n");
  EXPECT_EQ(Cvar_Find("t_cvMade"), nullptr);
  EXPECT_STREQ(t_cvStr.GetString(), "abc");
  EXPECT_EQ(Cvar_NumRetiredValues(), 0u);
}

TEST_F(CvarTest, ACvarMadeAfterTheFirstLookupIsFound) {
  ASSERT_NE(Cvar_Find("developer"), nullptr);
  {
    // This cvar lives on the stack, so its destructor has to take it out of the lookup; otherwise
    // the last Cvar_Find would return a pointer to a dead object.
    qenCvar late("t_cvLate", "1", "late", CVF_INT);
    EXPECT_EQ(Cvar_Find("T_CVLATE"), &late);
    late.Set("2");
  }
  EXPECT_EQ(Cvar_Find("t_cvLate"), nullptr);
}

}  // namespace

namespace {

TEST_F(CvarTest, TheConstructorRefusesVirtualFlagsAndMissingDefaults) {
  // Collects failed assertions so that the test can go on and look at the cvars left behind.
  qenTest::AssertionCapture capture;
  {
    qenCvar noDefault("t_cvNoDefault", nullptr, "no default", CVF_STRING);
    EXPECT_STREQ(noDefault.GetString(), "");
    qenCvar virtualFlag("t_cvVirtualFlag", "1", "virtual without callbacks", CVF_INT | CVF_VIRTUAL);
    // The text "1" is not used: with the virtual flag and no getter, the value reads as 0.
    EXPECT_EQ(virtualFlag.GetInt(), 0);
    virtualFlag.Set("5");
  }
  // One condition is expected from each step, in order: the null default, the virtual flag without
  // callbacks, and the Set with no setter. They are compared as source text, so rewording an
  // assertion in the engine means changing this list.
  EXPECT_EQ(capture.Conditions(),
            (std::vector<std::string>{"this->store[i].value != nullptr",
                                      "!(flags & CVF_VIRTUAL) || (get && set)", "setValue != nullptr"}));
  EXPECT_EQ(Cvar_Find("t_cvNoDefault"), nullptr);
}

}  // namespace
