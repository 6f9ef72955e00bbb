#include "engine/social/galaxy/SocialManagerGalaxy.h"

#include <gtest/gtest.h>

#include <regex>

#include "engine/platform/ConfigFile.h"
#include "engine/social/galaxy/SocialGalaxyError.h"
#include "engine/social/galaxy/SocialSignInGalaxy.h"
#include "tests/social/SocialTestSupport.h"

namespace {

using qenSocialTest::Printed;
using qenSocialTest::SocialTest;
namespace standin = galaxy::api::standin;

// Receiver for the social events. Name updates are kept as "id=name" text, for example
// "9=Newname", so one vector comparison checks the user, the name and the number of events.
class eventCounter_t {
 public:
  void OnInit() { inits++; }
  void OnShutdown() { shutdowns++; }
  void OnUserNameUpdate(uint64_t& id, qenStr& name) { updates.push_back(std::to_string(id) + "=" + name.c_str()); }
  int inits = 0;
  int shutdowns = 0;
  std::vector<std::string> updates;
};

class SocialManagerGalaxyTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    // The delegates keep the address of m_events, so it has to stay the same object for the whole
    // test. Resetting the counters by assignment is fine because the address does not change.
    AddDelegate(SocialEvents(), qenMakeDelegate(&m_events, &eventCounter_t::OnInit, "OnInit"));
    AddDelegate(SocialEvents(), qenMakeDelegate(&m_events, &eventCounter_t::OnShutdown, "OnShutdown"));
    AddDelegate(SocialEvents(), qenMakeDelegate(&m_events, &eventCounter_t::OnUserNameUpdate, "OnUserNameUpdate"));
  }
  void TearDown() override {
    // Removal finds a delegate by its name and object, so these strings must match the ones given
    // in SetUp. A delegate left behind would point into a fixture that no longer exists.
    RemoveDelegate(SocialEvents(), "OnInit", &m_events);
    RemoveDelegate(SocialEvents(), "OnShutdown", &m_events);
    RemoveDelegate(SocialEvents(), "OnUserNameUpdate", &m_events);
    SocialTest::TearDown();
  }
  eventCounter_t m_events;
};

TEST_F(SocialManagerGalaxyTest, InitStartsTheSdkSignsInAndAnnouncesItself) {
  ASSERT_TRUE(StartOffline());
  // The list is compared as a whole, so an extra, missing or reordered SDK call during start-up
  // fails here.
  EXPECT_EQ(standin::Calls(), (std::vector<std::string>{"Init()", "SignInGalaxy()"}));
  EXPECT_EQ(m_events.inits, 1);
  EXPECT_TRUE(g_socialManagerGalaxy.IsInitialized());

  // Offline: the sign-in fails at the next pump, and the overlay is not supported.
  Pump();
  EXPECT_EQ(LogText(),
            "Galaxy overlay initialization state changed to 'Not Supported'\n"
            "GOG Galaxy: Failed to authorize with Galaxy client: Galaxy Service is not installed properly or fails "
            "to start.\n");
  qenStr error;
  EXPECT_FALSE(qen::cSocialSignIn->IsSignedIn(error));
  EXPECT_STREQ(error.c_str(), "User is not signed in.");
}

TEST_F(SocialManagerGalaxyTest, AThrownStepSkipsTheRestAndShutdownStillRunsEveryStep) {
  struct row_t {
    const char* call;
    std::vector<std::string> calls;
  };
  // The throwing call is itself recorded, and nothing after it is. A throw in "Init" therefore
  // leaves only "Init()", while a throw in "SignInGalaxy" leaves both.
  const row_t rows[] = {{"Init", {"Init()"}}, {"SignInGalaxy", {"Init()", "SignInGalaxy()"}}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.call);
    ResetSocial();
    m_events = eventCounter_t{};
    standin::ThrowAt(row.call, galaxy::api::IError::INVALID_ARGUMENT);
    EXPECT_FALSE(StartOffline());
    EXPECT_EQ(standin::Calls(), row.calls);
    EXPECT_EQ(m_events.inits, 0);
    EXPECT_FALSE(g_socialManagerGalaxy.IsInitialized());
    // The source line is matched as any digits, so moving code within the manager does not break
    // the test.
    EXPECT_TRUE(std::regex_search(
        LogText(), std::regex("^GOG Galaxy exception caught at SocialManagerGalaxy\\.cpp:[0-9]+ "
                              "\\(InvalidArgumentError\\): Invalid argument\n$")));

    // Drops the start-up calls, so the next list shows only what Shutdown() did. The SDK shutdown
    // and its event are expected even though no init event was sent.
    standin::ClearCalls();
    g_socialManagerGalaxy.Shutdown();
    EXPECT_EQ(standin::Calls(), std::vector<std::string>{"Shutdown()"});
    EXPECT_EQ(m_events.shutdowns, 1);
  }
}

TEST_F(SocialManagerGalaxyTest, SdkErrorsAreLoggedWithTheirTypeAndNothingEscapes) {
  struct row_t {
    int type;
    const char* name;
    const char* text;
  };
  // Type 9 matches none of the four types above it. It is expected to be logged under the
  // RuntimeError name, with "Unknown" as its text.
  const row_t rows[] = {{0, "UnauthorizedAccessError", "Unauthorized access"},
                        {1, "InvalidArgumentError", "Invalid argument"},
                        {2, "InvalidStateError", "Invalid state"},
                        {3, "RuntimeError", "Runtime error"},
                        {9, "RuntimeError", "Unknown"}};
  ASSERT_TRUE(StartOffline());
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.type);
    SocialLogReset();
    standin::ThrowAt("ProcessData", static_cast<galaxy::api::IError::Type>(row.type));
    Pump();
    std::string expected = std::string("\\(") + row.name + "\\): " + row.text + "\n";
    EXPECT_TRUE(std::regex_search(LogText(), std::regex("^GOG Galaxy exception caught at SocialManagerGalaxy\\.cpp:[0-9]+ " + expected)))
        << LogText();
  }

  SocialLogReset();
  // Holds the line number of the GALAXY_TRY statement below. The two guarded statements must stay
  // directly under this one, on consecutive lines, or the expected numbers no longer fit.
  int line = __LINE__ + 1;
  EXPECT_FALSE(GALAXY_TRY(throw 42));
  // Unlike GALAXY_TRY, this form puts the operation name in front of the message. Both yield false
  // when the expression throws, even for a type that is not an SDK error, such as an int.
  EXPECT_FALSE(GALAXY_GUARD("qenTest::Operation", throw std::bad_alloc()));
  EXPECT_EQ(LogText(), "Unknown exception caught at SocialManagerGalaxyTest.cpp:" + std::to_string(line) +
                           "\nqenTest::Operation: Illegal operation caught at SocialManagerGalaxyTest.cpp:" +
                           std::to_string(line + 1) + "\n");
}

TEST_F(SocialManagerGalaxyTest, AuthLinesForSuccessFailureAndLoss) {
  ASSERT_TRUE(StartSimulated());
  Pump();
  EXPECT_NE(LogText().find("GOG Galaxy: Successfully signed in as 'Tester'\n"), std::string::npos);
  EXPECT_TRUE(HasCall("RequestUserStatsAndAchievements()"));

  // The index is the numeric failure reason, so the order matters and the loop bound must follow
  // the array's length. Reasons 4 and 8 share one text, and reason 1 is the one an offline start
  // reports.
  const char* texts[] = {"Undefined error.",
                         "Galaxy Service is not installed properly or fails to start.",
                         "Galaxy Service is not signed in properly.",
                         "Unable to communicate with backend services.",
                         "Unknown error.",
                         "Username, password or session token is invalid.",
                         "Galaxy has not been initialized.",
                         "Unable to communicate with external service.",
                         "Unknown error."};
  for (int reason = 0; reason < 9; reason++) {
    SCOPED_TRACE(reason);
    SocialLogReset();
    standin::InjectAuthFailure(static_cast<galaxy::api::AuthFailureReason>(reason));
    Pump();
    EXPECT_EQ(LogText(), std::string("GOG Galaxy: Failed to authorize with Galaxy client: ") + texts[reason] + "\n");
  }

  SocialLogReset();
  standin::InjectAuthLost();
  Pump();
  EXPECT_EQ(LogText(), "Warning: GOG Galaxy authorization lost\n");
}

TEST_F(SocialManagerGalaxyTest, ASignInWithoutBeingOnlineLogsTheOfflineLineAndStillAsksForStats) {
  // Set before the start, because the sign-in result handled in Pump() depends on it.
  standin::SetLoggedOn(false);
  ASSERT_TRUE(StartSimulated());
  Pump();
  EXPECT_NE(LogText().find("GOG Galaxy: Successfully signed in, but in the offline mode\n"), std::string::npos);
  EXPECT_TRUE(HasCall("RequestUserStatsAndAchievements()"));
}

TEST_F(SocialManagerGalaxyTest, InOverlayOnlyWhenInitialisedAndVisible) {
  struct row_t {
    galaxy::api::OverlayState state;
    bool visible;
    bool inOverlay;
    const char* text;
  };
  // InOverlay() needs both the initialized state and visibility, so only the first row is true.
  // The value 7 is cast in to reach the "Unknown" text.
  const row_t rows[] = {{galaxy::api::OVERLAY_STATE_INITIALIZED, true, true, "Initialized"},
                        {galaxy::api::OVERLAY_STATE_INITIALIZED, false, false, "Initialized"},
                        {galaxy::api::OVERLAY_STATE_FAILED_TO_INITIALIZE, true, false, "Failed to Initialize"},
                        {galaxy::api::OVERLAY_STATE_DISABLED, true, false, "Disabled"},
                        {galaxy::api::OVERLAY_STATE_NOT_SUPPORTED, true, false, "Not Supported"},
                        {galaxy::api::OVERLAY_STATE_UNDEFINED, true, false, "Undefined"},
                        {static_cast<galaxy::api::OverlayState>(7), true, false, "Unknown"}};
  ASSERT_TRUE(StartSimulated());
  Pump();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    SocialLogReset();
    standin::InjectOverlay(row.state, row.visible);
    Pump();
    EXPECT_EQ(g_socialManagerGalaxy.InOverlay(), row.inOverlay);
    // Both lines are expected for every row, even where the state or visibility repeats the
    // previous row's. Notifications are logged as they arrive, not only when a value changes.
    EXPECT_EQ(LogText(), std::string("Galaxy overlay initialization state changed to '") + row.text +
                             "'\nGalaxy overlay visibility state changed to " + (row.visible ? "1" : "0") + "\n");
  }
  // The same state and visibility gave true in the first row. With the interface hidden, the
  // answer must be false.
  standin::HideInterface("Utils");
  standin::InjectOverlay(galaxy::api::OVERLAY_STATE_INITIALIZED, true);
  Pump();
  EXPECT_FALSE(g_socialManagerGalaxy.InOverlay());
}

// ---- Names ---------------------------------------------------------------------------------

TEST_F(SocialManagerGalaxyTest, LocalUsersAreNamedAfterThePersonaOrTheSystemUser) {
  const std::string forty(40, 'x');
  // "é" is two bytes; at byte 26 it straddles the 27-byte cut, which moves back before it.
  const std::string split = std::string(26, 'a') + "\xC3\xA9" + "bbbb";
  struct row_t {
    const char* mode;
    std::string persona;
    const char* username;
    int user;
    std::string expected;
  };
  // User 0 gets the bare name and other users get a "<n>" suffix. To make room for it, forty 'x'
  // are cut to 27, which with "<1>" makes 30 bytes. In the split row a cut at 27 would keep only
  // the first byte of "é", so 26 remain.
  const row_t rows[] = {
      {"simulated", "Tester", nullptr, 0, "Tester"},
      {"simulated", "Tester", nullptr, 2, "Tester<2>"},
      {"simulated", forty, nullptr, 1, std::string(27, 'x') + "<1>"},
      {"simulated", split, nullptr, 1, std::string(26, 'a') + "<1>"},
      {"offline", "", nullptr, 0, "Player"},
      {"offline", "", nullptr, 1, "Player<1>"},
      {"offline", "", "ann", 0, "ann"},
      {"offline", "", "ann", 3, "ann<3>"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.expected);
    ResetSocial();
    // The offline name can come from the environment, so the values of the machine running the
    // test are removed first. Rows without a username then reach the "Player" fallback.
    unsetenv("USERNAME");
    unsetenv("USER");
    if (row.username) {
      setenv("USERNAME", row.username, 1);
    }
    if (std::string(row.mode) == "simulated") {
      // The argument is the user ID and the persona joined by a colon, so "7:Tester" is user 7
      // named Tester.
      ASSERT_TRUE(StartSimulated(("7:" + row.persona).c_str()));
    } else {
      ASSERT_TRUE(StartOffline());
    }
    Pump();
    qenStr name;
    qen::cSocialSignIn->GetUserName(name, row.user);
    EXPECT_EQ(std::string(name.c_str()), row.expected);
  }

  qenStr base;
  qenSocialSignIn().GetUserName(base, 0);
  EXPECT_STREQ(base.c_str(), "Player(1)");
  // The last row left USERNAME set to "ann", which would hide USER. The layer is not restarted
  // here, so user 0's name must come from the environment at the time of the call.
  unsetenv("USERNAME");
  setenv("USER", "linuxuser", 1);
  g_socialSignInGalaxy.GetUserName(base, 0);
  EXPECT_STREQ(base.c_str(), "linuxuser");
}

TEST_F(SocialManagerGalaxyTest, NamesAreReadOnceAndChangeOnlyThroughPersonaCallbacks) {
  ASSERT_TRUE(StartSimulated());
  Pump();
  standin::SetFriendName(9, "Oldname");
  SocialLogReset();
  // Cleared after the sign-in, so the list compared below holds only the calls made by the name
  // lookups.
  standin::ClearCalls();

  EXPECT_STREQ(qenGalaxyUser::GetLocalUserName().c_str(), "Tester");
  EXPECT_STREQ(qenGalaxyUser::GetLocalUserName().c_str(), "Tester");
  EXPECT_EQ(qenGalaxyUser::GetLocalUserID(), 7u);
  EXPECT_STREQ(qenGalaxyUser::GetRemoteUserName(9).c_str(), "Oldname");
  EXPECT_STREQ(qenGalaxyUser::GetRemoteUserName(9).c_str(), "Oldname");
  EXPECT_STREQ(qenGalaxyUser::GetRemoteUserName(11).c_str(), "");
  EXPECT_EQ(LogText(),
            "Local user name set to 'Tester'\n"
            "Remote user 9 name retrieved as 'Oldname'\n"
            "Remote user 11 name retrieved as ''\n");
  // Each lookup reaches the SDK once, and the repeated calls above are answered from the stored
  // name. User 11's empty name is still logged as retrieved.
  EXPECT_EQ(standin::Calls(), (std::vector<std::string>{"GetPersonaNameCopy()", "GetGalaxyID()",
                                                       "GetFriendPersonaNameCopy(9)", "GetFriendPersonaNameCopy(11)"}));

  // The change flag decides, not the name sent along. An avatar change carrying a different name
  // must neither raise an event nor replace the stored "Oldname".
  standin::InjectPersonaChange(9, "Avatar only", galaxy::api::PERSONA_CHANGE_AVATAR);
  Pump();
  EXPECT_TRUE(m_events.updates.empty());
  EXPECT_STREQ(qenGalaxyUser::GetRemoteUserName(9).c_str(), "Oldname");

  standin::InjectPersonaChange(9, "Newname", galaxy::api::PERSONA_CHANGE_NAME);
  Pump();
  EXPECT_EQ(m_events.updates, std::vector<std::string>{"9=Newname"});
  EXPECT_STREQ(qenGalaxyUser::GetRemoteUserName(9).c_str(), "Newname");
}

TEST_F(SocialManagerGalaxyTest, TheClientIdAndSecretAppearInNoLogAndNoFile) {
  const char* id = "31415926535897932";
  const char* secret = "0f1ea523e31d01c0254141b42fe3715125d047544f0ceb58c39d1500dff5a33a";
  setenv("QEN_SOCIAL_CLIENT_ID", id, 1);
  setenv("QEN_SOCIAL_CLIENT_SECRET", secret, 1);
  for (const char* mode : {"offline", "simulated"}) {
    SCOPED_TRACE(mode);
    ResetSocial();
    // Makes an SDK call fail, so that the text logged for exceptions is searched too.
    standin::ThrowAt("GetOverlayState", galaxy::api::IError::RUNTIME_ERROR);
    ASSERT_TRUE(std::string(mode) == "offline" ? StartOffline() : StartSimulated());
    Pump();
    g_socialManagerGalaxy.InOverlay();
    g_socialManagerGalaxy.Shutdown();
    // Writes the user configuration on purpose, so that its file is part of the search below.
    qenPlatform::WriteConfigFile(qenPlatform::USER_CONFIG_NAME, 0);

    std::string everything = LogText() + Printed() + qenTest::ReadFileText(qenPlatform::GetUserConfigPath(qenPlatform::USER_CONFIG_NAME, 0).c_str());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_registry.Path())) {
      everything += qenTest::ReadFileText(entry.path());
    }
    // Without this check, the searches below would also pass if nothing had been logged.
    EXPECT_FALSE(LogText().empty());
    EXPECT_EQ(everything.find(id), std::string::npos);
    EXPECT_EQ(everything.find(secret), std::string::npos);
  }
}

}  // namespace

// The players' names of other machines come from the platform while signed in.
TEST_F(SocialManagerGalaxyTest, RemoteUserNamesAreGivenOnlyWhileSignedIn) {
  ASSERT_TRUE(StartSimulated());
  Pump();
  standin::SetFriendName(9, "Faraway");
  // The marker text shows whether a call wrote to its output. It is set again after the successful
  // lookup, because the two refused calls must leave it alone.
  qenStr name = "unchanged";
  EXPECT_TRUE(qen::cSocialSignIn->GetRemoteUserName(9, name));
  EXPECT_STREQ(name.c_str(), "Faraway");
  name = "unchanged";
  EXPECT_FALSE(qen::cSocialSignIn->GetRemoteUserName(11, name)) << "a user the platform cannot name";
  EXPECT_FALSE(qen::cSocialSignIn->GetRemoteUserName(0, name));
  EXPECT_STREQ(name.c_str(), "unchanged");

  ResetSocial();
  ASSERT_TRUE(StartOffline());
  Pump();
  EXPECT_FALSE(qen::cSocialSignIn->GetRemoteUserName(9, name)) << "offline";
  // The base class is asked directly and refuses as well, so callers must be ready for false from
  // either sign-in.
  EXPECT_FALSE(qenSocialSignIn().GetRemoteUserName(9, name)) << "the base sign-in";
}
