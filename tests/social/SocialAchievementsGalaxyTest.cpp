/*
 * Checks how unlocks, stats and rich presence reach GOG Galaxy, using a simulated platform that
 * records calls and delivers results when it is pumped. A test clears the call list, acts on the
 * global achievements object, and compares the calls made; Pump then brings the listener results
 * that confirm, fail or log. An unlock therefore has a pending state between the call and its
 * confirmation. The rich presence tests mount a small package and fire the presence event, since
 * the mapping comes from a file in it.
 */
#include "engine/social/galaxy/SocialAchievementsGalaxy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/framework/interface/PakFile.h"
#include "engine/social/galaxy/SocialGalaxyRichPresence.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/social/SocialTestSupport.h"

namespace {

using qenSocialTest::Printed;
using qenSocialTest::SocialTest;
namespace standin = galaxy::api::standin;

// Only the first three entries are filled; the count given to Init says how many are used, and a
// count of 0 turns achievements off.
qenSocialAchievementDef g_table[20] = {{"ACH_FIRST", {}}, {"ACH_KILLS", {}}, {"ACH_THIRD", {}}};

int CountCalls(const std::string& call) {
  std::vector<std::string> calls = standin::Calls();
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

class SocialAchievementsGalaxyTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    ASSERT_TRUE(StartSimulated());
    ASSERT_TRUE(g_socialAchievementsGalaxy.Init(g_table, 3, 1));
    Pump();  // signed in; stats retrieved at the next pump
    Pump();
    SocialLogReset();
    standin::ClearCalls();
  }
  void TearDown() override {
    // A global that the tests set; left on, it would make later unlocks refuse.
    g_bUserPackagesLoaded = false;
    SocialTest::TearDown();
  }
  qenSocialAchievementsGalaxy& achievements = g_socialAchievementsGalaxy;
};

TEST_F(SocialAchievementsGalaxyTest, AnUnlockIsSentOnceAndConfirmedByThePlatform) {
  EXPECT_TRUE(achievements.IsEnabled());
  EXPECT_TRUE(achievements.Unlock("ACH_FIRST", 0));
  // The platform is asked first and told only if the achievement is not yet set there; the child
  // process test below relies on that.
  EXPECT_EQ(standin::Calls(), (std::vector<std::string>{"GetAchievement(ACH_FIRST)", "SetAchievement(ACH_FIRST)",
                                                       "StoreStatsAndAchievements()"}));
  EXPECT_TRUE(achievements.IsUnlocked("ACH_FIRST", 0));  // pending
  EXPECT_FALSE(achievements.Unlock("ACH_FIRST", 0));     // before confirmation
  EXPECT_EQ(CountCalls("SetAchievement(ACH_FIRST)"), 1);

  Pump();
  EXPECT_EQ(LogText(), "Unlocked achievement: ACH_FIRST\n");
  EXPECT_FALSE(achievements.Unlock("ACH_FIRST", 0));  // unlocked now
  EXPECT_TRUE(achievements.IsUnlocked("ACH_FIRST", 0));

  EXPECT_TRUE(achievements.Clear("ACH_FIRST"));
  EXPECT_FALSE(achievements.IsUnlocked("ACH_FIRST", 0));
  EXPECT_EQ(CountCalls("ClearAchievement(ACH_FIRST)"), 1);
  EXPECT_FALSE(achievements.Unlock("ACH_UNKNOWN_NAME", 0) && achievements.IsUnlocked("ACH_UNKNOWN_NAME", 0));
}

TEST_F(SocialAchievementsGalaxyTest, RefusalsOfEachEntryPoint) {
  enum cause_e { PACKAGES, CHEATS, DISABLED, NOT_DELIVERED };
  struct row_t {
    cause_e cause;
    bool unlock, increment, progress, stat;
  };
  // What each entry point answers while the cause holds.
  const row_t rows[] = {{PACKAGES, false, false, true, true},
                        {CHEATS, false, false, false, false},
                        {DISABLED, false, false, false, true},
                        {NOT_DELIVERED, false, false, true, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.cause);
    // A fresh Reset and Init drops what the previous row left pending or delivered, so each row
    // meets its cause alone.
    achievements.Reset();
    achievements.Init(g_table, row.cause == DISABLED ? 0 : 3, 1);
    // Skipping the request is what makes the last cause: the table is there, but the user's stats
    // have not arrived.
    if (row.cause != NOT_DELIVERED) {
      galaxy::api::Stats()->RequestUserStatsAndAchievements();
      Pump();
    }
    g_bUserPackagesLoaded = row.cause == PACKAGES;
    g_socialManagerGalaxy.SetFlags(row.cause == CHEATS ? SOCIAL_FLAG_CHEATS : 0);
    standin::ClearCalls();
    EXPECT_EQ(achievements.Unlock("ACH_FIRST", 0), row.unlock);
    EXPECT_EQ(achievements.IncrementAchievementStat("ACH_KILLS", "kills", 100, 1, 0), row.increment);
    EXPECT_EQ(achievements.SetProgress("ACH_THIRD", 1, 5), row.progress);
    // Each row raises the stat further, so an allowed change always reaches the platform.
    const int value = 30 + 10 * row.cause;
    EXPECT_EQ(achievements.SetStat(0, "time", value, false), row.stat);
    EXPECT_EQ(CountCalls("SetAchievement(ACH_FIRST)"), 0);
    EXPECT_EQ(CountCalls("SetStatInt(kills, 1)"), 0);
    EXPECT_EQ(CountCalls("SetStatInt(time, " + std::to_string(value) + ")"), row.stat ? 1 : 0);
    g_bUserPackagesLoaded = false;
    g_socialManagerGalaxy.SetFlags(0);
  }
  // With a user package mounted, progress still unlocks.
  achievements.Reset();
  achievements.Init(g_table, 3, 1);
  galaxy::api::Stats()->RequestUserStatsAndAchievements();
  Pump();
  g_bUserPackagesLoaded = true;
  standin::ClearCalls();
  // 5 of 5 reaches the target and unlocks, where a direct Unlock was refused in the first row.
  EXPECT_TRUE(achievements.SetProgress("ACH_THIRD", 5, 5));
  EXPECT_EQ(CountCalls("SetAchievement(ACH_THIRD)"), 1);
}

TEST_F(SocialAchievementsGalaxyTest, AnIncrementReachingTheTargetSendsTheUnlock) {
  // Stored 9 in the registry from an earlier session.
  ASSERT_TRUE(achievements.SetStat(0, "kills", 9, false));
  standin::ClearCalls();
  // 9 + 1 reaches the target of 10, so the unlock goes out ahead of the stat and one store covers
  // both.
  EXPECT_TRUE(achievements.IncrementAchievementStat("ACH_KILLS", "kills", 10, 1, 0));
  EXPECT_EQ(standin::Calls(),
            (std::vector<std::string>{"GetAchievement(ACH_KILLS)", "GetStatInt(kills)", "SetAchievement(ACH_KILLS)",
                                      "SetStatInt(kills, 10)", "StoreStatsAndAchievements()"}));
  EXPECT_TRUE(achievements.IsUnlocked("ACH_KILLS", 0));
  EXPECT_FALSE(achievements.IncrementAchievementStat("ACH_KILLS", "kills", 10, 1, 0));  // pending

  // Below the target only the stat moves.
  standin::ClearCalls();
  EXPECT_TRUE(achievements.IncrementAchievementStat("ACH_THIRD", "steps", 10, 4, 0));
  EXPECT_EQ(CountCalls("SetStatInt(steps, 4)"), 1);
  EXPECT_EQ(CountCalls("SetAchievement(ACH_THIRD)"), 0);
  EXPECT_FALSE(achievements.IsUnlocked("ACH_THIRD", 0));
}

TEST_F(SocialAchievementsGalaxyTest, StatsNeverGoDown) {
  ASSERT_TRUE(achievements.SetStat(0, "kills", 7, false));
  standin::ClearCalls();
  // 5 is below the stored 7, so nothing is sent, yet the answer is true: a lower value is not a
  // failure.
  EXPECT_TRUE(achievements.SetStat(0, "kills", 5, false));
  EXPECT_TRUE(standin::Calls().empty());
  // With true the value is added to the stored 7 rather than compared with it, so 2 gives 9.
  EXPECT_TRUE(achievements.SetStat(0, "kills", 2, true));  // 7 + 2
  EXPECT_EQ(standin::Calls(), (std::vector<std::string>{"SetStatInt(kills, 9)", "StoreStatsAndAchievements()"}));
}

TEST_F(SocialAchievementsGalaxyTest, TitlesAndListenerLines) {
  standin::SetAchievementDisplayName("ACH_FIRST", "First Blood");
  EXPECT_STREQ(achievements.GetTitle("ACH_FIRST").c_str(), "First Blood");
  EXPECT_STREQ(achievements.GetTitle("NOT_IN_TABLE").c_str(), "NOT_IN_TABLE");

  // Each failure is armed before the call it should hit. Unlock still returns true, because the
  // store result only arrives with Pump; the two log lines follow the order of the requests.
  standin::FailNextStore(galaxy::api::STATS_FAILURE_REASON_CONNECTION_FAILURE);
  EXPECT_TRUE(achievements.Unlock("ACH_FIRST", 0));
  standin::FailNextRetrieve(galaxy::api::STATS_FAILURE_REASON_CONNECTION_FAILURE);
  galaxy::api::Stats()->RequestUserStatsAndAchievements();
  Pump();
  EXPECT_EQ(LogText(),
            "GOG Galaxy stats and achievements store failed; reason = 1\n"
            "Warning: failed to retrieve stats and achievements; reason = 1\n");
  EXPECT_TRUE(achievements.IsUnlocked("ACH_FIRST", 0));  // still pending: never confirmed
}

TEST_F(SocialAchievementsGalaxyTest, AnSdkErrorLeavesTheKeyPending) {
  standin::ThrowAt("GetAchievement", galaxy::api::IError::RUNTIME_ERROR);
  // The error is caught inside Unlock and logged, and it cuts the sequence off before
  // SetAchievement; the caller still gets true.
  EXPECT_TRUE(achievements.Unlock("ACH_FIRST", 0));
  EXPECT_EQ(CountCalls("SetAchievement(ACH_FIRST)"), 0);
  EXPECT_TRUE(achievements.IsUnlocked("ACH_FIRST", 0));
  EXPECT_NE(LogText().find("(RuntimeError): Runtime error\n"), std::string::npos);
}

// Offline the platform never delivers the user's achievements; signed in, they arrive a
// turn after the sign-in. Until then a kill's increment and an unlock change nothing, send
// nothing and log nothing; once they arrive a kill counts.
class SocialAchievementsUndeliveredTest : public SocialTest {
 protected:
  qenSocialAchievementsGalaxy& achievements = g_socialAchievementsGalaxy;
};

TEST_F(SocialAchievementsUndeliveredTest, KillsAndUnlocksWaitForTheUsersAchievements) {
  for (const undelivered_t& state : UNDELIVERED) {
    SCOPED_TRACE(state.name);
    ASSERT_TRUE(StartUndelivered(state, g_table, 3));
    // Starting up may log lines of its own, so the log is compared with this copy instead of with
    // an empty text.
    const std::string log = LogText();
    Printed().clear();
    standin::ClearCalls();
    EXPECT_FALSE(achievements.IncrementAchievementStat("ACH_KILLS", "kills", 100, 1, 0));
    EXPECT_FALSE(achievements.Unlock("ACH_FIRST", 0));
    EXPECT_FALSE(achievements.IsUnlocked("ACH_FIRST", 0));
    EXPECT_EQ(standin::Calls(), std::vector<std::string>{});
    EXPECT_EQ(LogText(), log);
    EXPECT_EQ(Printed(), "");
  }
  // Acts on the state the loop ended with, so the last entry of UNDELIVERED has to be one where
  // the achievements arrive on the next turn.
  Pump();
  EXPECT_NE(LogText().find("Successfully retrieved user stats and achievements\n"), std::string::npos);
  EXPECT_TRUE(achievements.IncrementAchievementStat("ACH_KILLS", "kills", 100, 1, 0));
  EXPECT_EQ(galaxy::api::Stats()->GetStatInt("kills"), 1);
  EXPECT_TRUE(achievements.Unlock("ACH_FIRST", 0));
  EXPECT_EQ(CountCalls("SetAchievement(ACH_FIRST)"), 1);
}

// A second process of the same user, sharing the registry folder, finds the achievement
// that the first one unlocked and sends nothing. Its body is the Child test below.
TEST_F(SocialAchievementsGalaxyTest, ASecondProcessOfTheSameUserFindsTheUnlock) {
  ASSERT_TRUE(achievements.Unlock("ACH_FIRST", 0));
  ASSERT_TRUE(achievements.SetStat(0, "kills", 12, false));
  Pump();  // stored
  char self[4096] = {};
  // readlink adds no terminator; the zeroed buffer and the size less one keep the path ended.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  // The child is this same binary, told by the filter to run one test. The environment passes on
  // the registry folder and the user, so it sees what was stored here. Renaming the child test
  // means changing the filter as well.
  qenTest::processResult_t r = qenTest::RunProcess(
      {self, "--gtest_filter=SocialRegistryChild.FindsTheUnlockOfTheFirstProcess"}, "",
      {"QEN_SOCIAL_MODE=simulated", "QEN_SOCIAL_REGISTRY=" + m_registry.Str(), "QEN_SOCIAL_USER=7:Tester",
       "QEN_SOCIAL_CHILD_OUT=" + m_out.Str()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Exit code 0 is not enough: a skipped test, or a filter that matches none, also ends with 0.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(SocialRegistryChild, FindsTheUnlockOfTheFirstProcess) {
  // The parent test above sets this variable; in an ordinary run it is absent and the test skips.
  if (!std::getenv("QEN_SOCIAL_CHILD_OUT")) {
    GTEST_SKIP() << "the body of a child process";
  }
  qenTest::ThrowingApp app;
  qenPlatform::cApp = &app;
  app.SetOutputPath(std::getenv("QEN_SOCIAL_CHILD_OUT"));
  ASSERT_TRUE(g_socialManagerGalaxy.Init());
  ASSERT_TRUE(g_socialAchievementsGalaxy.Init(g_table, 3, 1));
  g_socialManagerGalaxy.Update();  // signed in
  g_socialManagerGalaxy.Update();  // stats retrieved
  standin::ClearCalls();
  // The answer is true although nothing is sent: the platform already has the achievement from the
  // first process.
  EXPECT_TRUE(g_socialAchievementsGalaxy.Unlock("ACH_FIRST", 0));
  EXPECT_EQ(CountCalls("SetAchievement(ACH_FIRST)"), 0);
  EXPECT_EQ(galaxy::api::Stats()->GetStatInt("kills"), 12);
  g_socialManagerGalaxy.Shutdown();
  qenPlatform::ResetApp();
}

// ---- Rich presence -------------------------------------------------------------------------

class SocialRichPresenceTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    std::filesystem::create_directories(m_base.Path());
    m_pArgs = std::make_unique<qenTest::args_t>(std::vector<std::string>{"SkarnEX", "-basepath", m_base.Str()});
    m_app.SetArgs(m_pArgs->argc(), m_pArgs->argv.data());
    qen::ResetPakFile();
    // Comes after SetArgs, since the base path that packages are looked up in is taken from the
    // arguments.
    qen::cPakFile->Init();
  }
  void TearDown() override {
    qen::ResetPakFile();
    SocialTest::TearDown();
  }
  void Mount(const std::string& presence) {
    m_base.Write("presence.qpk", qenFixture::ZipWriter().AddStored("presence.txt", presence).Build());
    qen::cPakFile->LoadZipFile("presence.qpk", true, true);
  }
  // Raises the event by name through the delegate list, so the tests also cover that the presence
  // code has subscribed to it.
  static void Fire(qenDict& values) { InvokeDelegate<qenDict&>(SocialEvents(), "SetPresence", values); }
  qenTest::TempDir m_base;
  std::unique_ptr<qenTest::args_t> m_pArgs;
};

TEST_F(SocialRichPresenceTest, TheBlockMapsEventValuesToPresenceKeysAndIsReadOnce) {
  // The block is a list of pairs, platform key first: status takes the event's level, mode its
  // gamemode. The event below has no gamemode, so no mode is sent.
  Mount("Presence_Galaxy { status level mode gamemode }\n");
  ASSERT_TRUE(StartSimulated());
  Pump();
  standin::ClearCalls();

  qenDict empty;
  Fire(empty);
  EXPECT_TRUE(standin::Calls().empty());

  qenDict values;
  values.Add("level", "E1M1");
  values.Add("LEVEL", "ignored");  // names match exactly
  Fire(values);
  EXPECT_EQ(standin::Calls(), std::vector<std::string>{"SetRichPresence(status, E1M1)"});
  EXPECT_NE(qenTest::ReadFileText(m_registry.Path() / "user_7.txt").find("presence\tstatus\tE1M1\n"),
            std::string::npos);

  // The packages go away; the block read at the first event stays.
  qen::ResetPakFile();
  standin::ClearCalls();
  Fire(values);
  EXPECT_EQ(standin::Calls(), std::vector<std::string>{"SetRichPresence(status, E1M1)"});
}

TEST_F(SocialRichPresenceTest, WithoutTheFileOrTheBlockNothingIsSet) {
  for (const char* contents : {"", "Other_Block { status level }\n"}) {
    SCOPED_TRACE(contents);
    // The block is read once and then kept, so without this reset the second round could work from
    // what the first one found.
    ResetSocial();
    // The empty text stands for no file at all: nothing is mounted.
    if (*contents) {
      Mount(contents);
    }
    ASSERT_TRUE(StartSimulated());
    Pump();
    standin::ClearCalls();
    qenDict values;
    values.Add("level", "E1M1");
    Fire(values);
    EXPECT_TRUE(standin::Calls().empty());
  }
}

}  // namespace
