/*
 * Drives qenMain and GuardedMain with fakes in place of the application and the social services.
 * MainTest installs a recordingApp_t as the application and switches off the record found as
 * "Galaxy", while each fakeRecord_t puts a fakeSocial_t into the shared registry for its own
 * lifetime. The counters in the fakes then tell who was asked, initialised and run, and in which
 * case the run ended early. TearDown puts the shared state back, so the tests don't depend on
 * their order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/framework/interface/Main.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/ProcessEntry.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "tests/support/TestApp.h"

namespace {

// Records Main; Error throws qenTest::FatalError.
class recordingApp_t : public qenTest::ThrowingApp {
 public:
  // The call is recorded before either throw, so the counters also hold for a run that ends in an
  // exception.
  void Main(int argc, char** argv) override {
    mainCalls++;
    mainArgc = argc;
    mainArgv = argv;
    if (throwStd) {
      throw std::runtime_error("engine failed");
    }
    if (throwOther) {
      throw 42;
    }
  }
  int mainCalls = 0;
  int mainArgc = 0;
  char** mainArgv = nullptr;
  bool throwStd = false;
  bool throwOther = false;
};

class fakeSocial_t : public qenSocialManager {
 public:
  explicit fakeSocial_t(bool exitEarly) : exitEarly(exitEarly) {}
  bool Init() override {
    initCalls++;
    // Read from the registry at the moment of the call: a 2 here shows that the arguments were
    // stored before the managers were initialised.
    initArgc = SocialInterfaces().m_argc;
    return true;
  }
  bool ShouldExitEarly() override {
    questions++;
    return exitEarly;
  }
  bool exitEarly;
  int questions = 0;
  int initCalls = 0;
  int initArgc = 0;
};

// A secondary record of a fake manager, registered while it lives. The program's own
// platform record stays out of these tests (disabled), so nothing real starts.
class fakeRecord_t {
 public:
  // The manager is held by plain pointer, so the tests declare it before the record and it is
  // destroyed after it.
  fakeRecord_t(const char* name, qenSocialManager* manager, uint32_t disabled = 0) {
    record.m_name = name;
    record.m_kind = SOCIAL_KIND_SECONDARY;
    record.m_disabled = disabled;
    record.m_pManager = manager;
    RegisterSocialInterface(record);
  }
  // The registry works on this very member, as m_bInitialised shows later, so it has to leave the
  // registry before it is destroyed.
  ~fakeRecord_t() { UnregisterSocialInterface(record); }
  qenSocialInterface record;
};

class MainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::cApp = &app;
    m_pPlatform = SocialInterfaces().Find("Galaxy");
    // Without such a record the pointer stays null, and TearDown has nothing to restore.
    if (m_pPlatform) {
      m_platformDisabled = m_pPlatform->m_disabled;
      m_pPlatform->m_disabled = 1;
    }
  }
  void TearDown() override {
    if (m_pPlatform) {
      m_pPlatform->m_disabled = m_platformDisabled;
    }
    qenPlatform::ResetApp();
  }

  qenSocialInterface* m_pPlatform = nullptr;
  uint32_t m_platformDisabled = 0;

  recordingApp_t app;
  // Writable arrays, because argv is a char**; "-window" with its ending zero fills all 8 bytes.
  char program[8] = "prog";
  char option[8] = "-window";
  char* argv[3] = {program, option, nullptr};
};

TEST_F(MainTest, AnEarlyExitAnswerEndsBeforeAnythingStarts) {
  fakeSocial_t no(false), yes(true), disabledYes(true), later(false);
  // The walk runs newest first.
  fakeRecord_t last("later", &later);
  fakeRecord_t asking("yes", &yes);
  fakeRecord_t disabled("disabled", &disabledYes, 1);
  // Registered last, so it is asked first; the walk then passes the disabled record and stops at
  // "yes".
  fakeRecord_t first("no", &no);

  EXPECT_EQ(qenMain(2, argv), 1);
  EXPECT_EQ(no.questions, 1);
  EXPECT_EQ(disabledYes.questions, 0);
  EXPECT_EQ(yes.questions, 1);
  EXPECT_EQ(later.questions, 0);  // the first yes ends the walk
  EXPECT_EQ(no.initCalls + yes.initCalls + later.initCalls, 0);
  EXPECT_EQ(app.mainCalls, 0);
}

TEST_F(MainTest, OtherwiseInitialisesTheServicesAndRunsTheApplication) {
  fakeSocial_t manager(false), disabledOne(false);
  fakeRecord_t record("fake", &manager);
  fakeRecord_t disabled("off", &disabledOne, 1);

  EXPECT_EQ(qenMain(2, argv), 0);
  EXPECT_EQ(manager.initCalls, 1);
  EXPECT_EQ(manager.initArgc, 2);
  EXPECT_EQ(disabledOne.initCalls, 0);
  EXPECT_TRUE(record.record.m_bInitialised);
  EXPECT_EQ(app.mainCalls, 1);
  EXPECT_EQ(app.mainArgc, 2);
  EXPECT_EQ(app.mainArgv, argv);

  // A second initialisation leaves started services alone.
  EXPECT_TRUE(InitSocialInterfaces(2, argv));
  EXPECT_EQ(manager.initCalls, 1);
}

TEST_F(MainTest, ExceptionsFromTheApplicationBecomeFatalErrors) {
  app.throwStd = true;
  try {
    qenMain(2, argv);
    FAIL() << "no fatal error";
  } catch (const qenTest::FatalError& f) {
    EXPECT_EQ(std::string(f.what()), "Caught standard C++ exception in main: engine failed\n");
  }
  // Main tests throwStd first, so it must be cleared for the int to be thrown.
  app.throwStd = false;
  app.throwOther = true;
  try {
    qenMain(2, argv);
    FAIL() << "no fatal error";
  } catch (const qenTest::FatalError& f) {
    EXPECT_EQ(std::string(f.what()), "Unknown exception caught in main\n");
  }
}

int g_guardCalls = 0;
qenMainBody_t g_guardedBody = nullptr;
int RecordingGuard(qenMainBody_t body, int argc, char** argv) {
  g_guardCalls++;
  g_guardedBody = body;
  // The added 10 marks a result that came through the guard: qenMain's 0 arrives as 10.
  return body(argc, argv) + 10;
}

TEST_F(MainTest, GuardedMainRunsMainInsideTheCrashGuard) {
  EXPECT_EQ(GuardedMain(2, argv), 0);
  EXPECT_EQ(app.mainCalls, 1);
  qenCrashGuardFn_t old = qenPlatform::SetCrashGuard(RecordingGuard);
  EXPECT_EQ(GuardedMain(2, argv), 10);
  qenPlatform::SetCrashGuard(old);
  EXPECT_EQ(g_guardCalls, 1);
  EXPECT_EQ(g_guardedBody, &qenMain);
  EXPECT_EQ(app.mainCalls, 2);
}

}  // namespace
