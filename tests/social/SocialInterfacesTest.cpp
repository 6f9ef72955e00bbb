/*
 * Checks how social service records are registered, published through the qen:: pointers, started
 * and updated, and how the social log picks its file. Registry tests add records whose managers
 * count their calls, run the start-up or update function, then compare the global pointers and
 * counters. The pointers and the platform's own record are shared process state, so each test that
 * adds a record puts the pointers back, and the fixture restores that record's flags. Log tests
 * steer the output folder and the temporary folder variables, then read back the file that was
 * written.
 */
#include "engine/social/SocialInterfaces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/framework/interface/Cvar.h"
#include "engine/social/SocialAchievements.h"
#include "engine/social/SocialLobby.h"
#include "engine/social/SocialManager.h"
#include "engine/social/SocialSignIn.h"
#include "tests/social/SocialTestSupport.h"

namespace {

using qenSocialTest::Printed;
using qenSocialTest::SocialTest;

// Counts the calls it gets. Init returns the flag given at construction, so a test can make one
// record's start-up fail while the others succeed.
class countingManager_t : public qenSocialManager {
 public:
  explicit countingManager_t(bool ok = true) : ok(ok) {}
  bool Init() override {
    inits++;
    return ok;
  }
  void Update() override { updates++; }
  bool ok;
  int inits = 0;
  int updates = 0;
};

// The six published pointers, put back when a test that registers records ends.
struct publishedPointers_t {
  // Declare this before any fakeInterface_t in the same scope. Locals are destroyed in reverse
  // order, so the fake record is unregistered first and the saved pointers are written back last,
  // leaving no global aimed at a destroyed service.
  publishedPointers_t()
      : manager(qen::cSocialManager),
        achievements(qen::cSocialAchievements),
        signIn(qen::cSocialSignIn),
        join(qen::cSocialLobbyJoinListener),
        lobby(qen::cSocialLobby),
        browser(qen::cSocialLobbyMgr),
        primary(SocialInterfaces().m_pPrimary) {}
  ~publishedPointers_t() {
    qen::cSocialManager = manager;
    qen::cSocialAchievements = achievements;
    qen::cSocialSignIn = signIn;
    qen::cSocialLobbyJoinListener = join;
    qen::cSocialLobby = lobby;
    qen::cSocialLobbyMgr = browser;
    SocialInterfaces().m_pPrimary = primary;
  }
  qenSocialManager* manager;
  qenSocialAchievements* achievements;
  qenSocialSignIn* signIn;
  qenSocialLobbyJoinListener* join;
  qenSocialLobby* lobby;
  qenSocialLobbyMgr* browser;
  qenSocialInterface* primary;
};

// A record with its own services, registered while it lives.
struct fakeInterface_t {
  fakeInterface_t(const char* name, uint32_t kind, uint32_t capabilities, uint32_t mask, uint32_t disabled = 0,
                  bool initOk = true)
      : manager(initOk) {
    // The record points at members of this same object, so the object must stay at its address
    // while it is registered.
    record.m_name = name;
    record.m_kind = kind;
    record.m_capabilities = capabilities;
    record.m_publishMask = mask;
    record.m_disabled = disabled;
    record.m_pManager = &manager;
    record.m_pAchievements = &achievements;
    record.m_pSignIn = &signIn;
    record.m_pLobby = &lobby;
    record.m_pLobbyMgr = &browser;
    record.m_pLobbyJoinListener = &join;
    // Comes after every field is filled in, because registering a primary already acts on the
    // record's kind.
    RegisterSocialInterface(record);
  }
  // The body runs before the members are destroyed, so the registry lets go of the record while
  // its services still exist.
  ~fakeInterface_t() { UnregisterSocialInterface(record); }
  countingManager_t manager;
  qenSocialAchievements achievements;
  qenSocialSignIn signIn;
  qenSocialLobby lobby;
  qenSocialLobbyMgr browser;
  qenSocialLobbyJoinListener join;
  qenSocialInterface record;
};

// Keeps the platform's own record from starting while a test starts the registry.
class SocialRegistryTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    m_pGalaxy = SocialInterfaces().Find("Galaxy");
    ASSERT_NE(m_pGalaxy, nullptr);
    m_galaxyDisabled = m_pGalaxy->m_disabled;
    m_galaxyInitialised = m_pGalaxy->m_bInitialised;
    // A set m_disabled makes start-up pass over a record, so InitSocialInterfaces only reaches the
    // records a test adds. The old flags are saved first for TearDown.
    m_pGalaxy->m_disabled = 1;
  }
  void TearDown() override {
    m_pGalaxy->m_disabled = m_galaxyDisabled;
    m_pGalaxy->m_bInitialised = m_galaxyInitialised;
    SocialTest::TearDown();
  }
  qenSocialInterface* m_pGalaxy = nullptr;
  uint32_t m_galaxyDisabled = 0;
  bool m_galaxyInitialised = false;
};

TEST_F(SocialRegistryTest, ThePlatformRecordIsThePrimaryAndPublishedBeforeMain) {
  // Nothing in this test starts the registry, so registration alone must have filled everything
  // checked here. The publish mask is 0, yet all six pointers are this record's: a primary is
  // published whatever its mask says.
  EXPECT_EQ(m_pGalaxy->m_capabilities, 0x2du);
  EXPECT_EQ(m_pGalaxy->m_kind, SOCIAL_KIND_PRIMARY);
  EXPECT_EQ(m_pGalaxy->m_publishMask, 0u);
  EXPECT_EQ(SocialInterfaces().m_pPrimary, m_pGalaxy);
  EXPECT_EQ(qen::cSocialManager, m_pGalaxy->m_pManager);
  EXPECT_EQ(qen::cSocialAchievements, m_pGalaxy->m_pAchievements);
  EXPECT_EQ(qen::cSocialSignIn, m_pGalaxy->m_pSignIn);
  EXPECT_EQ(qen::cSocialLobbyJoinListener, m_pGalaxy->m_pLobbyJoinListener);
  EXPECT_EQ(qen::cSocialLobby, m_pGalaxy->m_pLobby);
  EXPECT_EQ(qen::cSocialLobbyMgr, m_pGalaxy->m_pLobbyMgr);
  EXPECT_NE(m_pGalaxy->m_pContentManager, nullptr);
  EXPECT_NE(m_pGalaxy->m_pInvitationMgr, nullptr);

  qenCvar* playername = Cvar_Find("playername");
  ASSERT_NE(playername, nullptr);
  EXPECT_STREQ(playername->GetString(), "");
  // Masking with both flags and comparing with both fails if either is missing and ignores further
  // flags.
  EXPECT_EQ(playername->GetFlags() & (CVF_STRING | CVF_ARCHIVE), CVF_STRING | CVF_ARCHIVE);
}

TEST_F(SocialRegistryTest, ASecondPrimaryIsAnInvariantFailure) {
  publishedPointers_t keep;
  qenTest::AssertionCapture capture;
  // The constructor registers the record, so the capture has to exist before this line to record
  // the failed condition.
  fakeInterface_t second("Second", SOCIAL_KIND_PRIMARY, 0x2d, 0);
  ASSERT_EQ(capture.Conditions().size(), 1u);
  EXPECT_EQ(capture.Conditions()[0], "m_pPrimary == nullptr");
}

TEST_F(SocialRegistryTest, ASecondaryPublishesWhatItsMaskLetsThrough) {
  struct row_t {
    uint32_t mask;
    bool achievements, signIn, lobbies;
  };
  // Capabilities stay at 0x2d, so the mask alone decides. 0x4 lets the sign-in through, 0x1 the
  // achievements and 0x8 the three lobby pointers together; 0x2d contains all three bits.
  const row_t rows[] = {{0x4, false, true, false}, {0x1, true, false, false}, {0x8, false, false, true},
                        {0x0, false, false, false}, {0x2d, true, true, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.mask);
    // Inside the loop on purpose: each row must begin with the platform's pointers again, which
    // the check before start-up relies on.
    publishedPointers_t keep;
    fakeInterface_t secondary("Secondary", SOCIAL_KIND_SECONDARY, 0x2d, row.mask);
    EXPECT_EQ(qen::cSocialSignIn, m_pGalaxy->m_pSignIn);  // nothing before start-up
    InitSocialInterfaces(0, nullptr);
    EXPECT_EQ(qen::cSocialAchievements == &secondary.achievements, row.achievements);
    EXPECT_EQ(qen::cSocialSignIn == &secondary.signIn, row.signIn);
    EXPECT_EQ(qen::cSocialLobby == &secondary.lobby, row.lobbies);
    EXPECT_EQ(qen::cSocialLobbyMgr == &secondary.browser, row.lobbies);
    EXPECT_EQ(qen::cSocialLobbyJoinListener == &secondary.join, row.lobbies);
    EXPECT_EQ(qen::cSocialManager, m_pGalaxy->m_pManager);  // a manager is never published by it
  }
}

TEST_F(SocialRegistryTest, StartUpRunsEachEnabledInitOnceEvenWhenItFails) {
  publishedPointers_t keep;
  fakeInterface_t failing("Failing", SOCIAL_KIND_SECONDARY, 0, 0, 0, false);
  fakeInterface_t disabled("Disabled", SOCIAL_KIND_SECONDARY, 0, 0, 1);
  fakeInterface_t working("Working", 3, 0, 0);
  char program[] = "prog";
  char* argv[] = {program, nullptr};

  // One failing Init turns the result false but does not keep the working record from being
  // started.
  EXPECT_FALSE(InitSocialInterfaces(1, argv));
  EXPECT_EQ(SocialInterfaces().m_argc, 1);
  // Compares addresses: the registry keeps the caller's own array, not a copy.
  EXPECT_EQ(SocialInterfaces().m_argv, argv);
  EXPECT_EQ(failing.manager.inits, 1);
  // m_bInitialised means that Init was run, not that it succeeded. This is why the second start-up
  // skips the failing record and returns true.
  EXPECT_TRUE(failing.record.m_bInitialised);
  EXPECT_EQ(disabled.manager.inits, 0);
  EXPECT_FALSE(disabled.record.m_bInitialised);
  EXPECT_EQ(working.manager.inits, 1);

  EXPECT_TRUE(InitSocialInterfaces(1, argv));  // nothing left to start
  EXPECT_EQ(failing.manager.inits, 1);
  EXPECT_EQ(working.manager.inits, 1);
  EXPECT_EQ(SocialInterfaces().Find("Working"), &working.record);
}

class onUpdateCounter_t {
 public:
  void OnUpdate() { count++; }
  int count = 0;
};

TEST_F(SocialRegistryTest, EachUpdateRunsTheOtherManagersAndFiresOnUpdate) {
  publishedPointers_t keep;
  fakeInterface_t secondary("Secondary", SOCIAL_KIND_SECONDARY, 0, 0);
  onUpdateCounter_t counter;
  // The delegate holds the counter's address, so it is removed by name and object before the
  // counter goes out of scope.
  AddDelegate(SocialEvents(), qenMakeDelegate(&counter, &onUpdateCounter_t::OnUpdate, "OnUpdate"));
  // InitSocialInterfaces is not called in this test, so a record's manager is updated even if it
  // was never started.
  UpdateSocialInterfaces();
  UpdateSocialInterfaces();
  RemoveDelegate(SocialEvents(), "OnUpdate", &counter);
  EXPECT_EQ(counter.count, 2);
  EXPECT_EQ(secondary.manager.updates, 2);
}

// ---- The social log ----------------------------------------------------------------------

class SocialLogTest : public SocialTest {};

TEST_F(SocialLogTest, LinesGoToTheOutputFolderAndTheWarningOutput) {
  SocialLog("first %d\n", 1);
  SocialLog("second\n");
  EXPECT_EQ(LogText(), "first 1\nsecond\n");
  EXPECT_NE(Printed().find("first 1\n"), std::string::npos);
  EXPECT_NE(Printed().find("second\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat((m_out.Path() / "qenGalaxy.log").c_str(), &info), 0);
  // Only the permission bits are compared: 0600 lets the owner read and write and nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SocialLogTest, TheTemporaryFoldersFollowWithOneSeparator) {
  qenTest::TempDir tmp;
  struct row_t {
    const char* variable;
    std::string value;
  };
  // The first two rows differ only in the trailing slash and must give the same path.
  const row_t rows[] = {{"TMPDIR", tmp.Str()}, {"TMPDIR", tmp.Str() + "/"}, {"TEMP", tmp.Str()}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.variable + (" " + row.value));
    // Makes the next line choose its folder anew. All rows share one file and each expects exactly
    // one line in it, so nothing of an earlier row may remain.
    SocialLogReset();
    unsetenv("TMPDIR");
    unsetenv("TEMP");
    setenv("TMPDIR", "", 1);  // an empty folder text is skipped
    // Replaces the empty TMPDIR in the first two rows. Only the TEMP row keeps it empty and so
    // shows the search moving on to the next variable.
    setenv(row.variable, row.value.c_str(), 1);
    // A folder that does not exist makes opening fail there, which forces the fallback.
    m_app.SetOutputPath((m_out.Str() + "/missing").c_str());
    SocialLog("line\n");
    EXPECT_EQ(SocialLogPath(), (tmp.Path() / "qenGalaxy.log").string().c_str());
    EXPECT_EQ(qenTest::ReadFileText(tmp.Path() / "qenGalaxy.log"), "line\n");
  }
}

TEST_F(SocialLogTest, APlantedLinkIsNeverWrittenThrough) {
  qenTest::TempDir tmp;
  std::string victim = m_registry.Write("victim.txt", "keep me\n");
  // The link has to be in place before the first line is logged, since the file is opened then.
  ASSERT_EQ(symlink(victim.c_str(), (m_out.Path() / "qenGalaxy.log").c_str()), 0);
  setenv("TMPDIR", tmp.Str().c_str(), 1);
  SocialLog("line\n");
  EXPECT_EQ(qenTest::ReadFileText(victim), "keep me\n");
  // Refusing the link does not lose the line: it goes to the next folder.
  EXPECT_EQ(qenTest::ReadFileText(tmp.Path() / "qenGalaxy.log"), "line\n");
}

TEST_F(SocialLogTest, WithNowhereToWriteLinesStillReachTheConsoleAndOpeningIsRetried) {
  m_app.SetOutputPath((m_out.Str() + "/missing").c_str());
  SocialLog("lost\n");
  EXPECT_EQ(SocialLogPath(), "");
  EXPECT_NE(Printed().find("lost\n"), std::string::npos);
  m_app.SetOutputPath(m_out.Str().c_str());
  // There is no SocialLogReset before this, so the call itself must try to open the file again.
  // The file then holds only "kept", as the earlier line was not stored for later.
  SocialLog("kept\n");
  EXPECT_EQ(LogText(), "kept\n");
}

}  // namespace
