// The network session over the social layer's hooks: join requests from the platform
// taken or refused through the real join listener and sign-in, a lobby join that fails in
// the stand-in SDK ending the attempt, a managed host creating its lobby and leaving it at
// shutdown, and the answers of a program whose services are not published.
#include <gtest/gtest.h>

#include "engine/network/NetworkSession.h"
#include "engine/social/SocialNetworkHooks.h"
#include "engine/social/SocialSignIn.h"
#include "engine/social/galaxy/SocialP2PGalaxy.h"
#include "tests/network/NetSessionSupport.h"
#include "tests/social/SocialTestSupport.h"

namespace {

namespace standin = galaxy::api::standin;
using S = qenNetworkSession;

class SocialNetworkHooksTest : public qenSocialTest::SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    m_session.SetSocialHooks(&SocialNetworkHooks());
    char* none = nullptr;
    m_session.SetCommandLine(0, &none);
    m_session.SetArchiveKeySource(qenNetTest::TestArchiveKey);
  }
  void TearDown() override {
    m_session.Shutdown(true);
    SocialTest::TearDown();
  }
  // One frame of the game thread after one turn of the main loop.
  void Frame() {
    Pump();
    m_session.ReceiveAndUpdate(0.05);
    m_session.CheckStartupConnect();
  }
  // The simulated user's sign-in arrives with the platform's callbacks.
  static bool SignIn() {
    qenStr refusal;
    for (int i = 0; i < 50 && !qen::cSocialSignIn->IsSignedIn(refusal); i++) {
      Pump();
    }
    return qen::cSocialSignIn->IsSignedIn(refusal);
  }
  static bool WasPrinted(const char* text) { return qenSocialTest::Printed().find(text) != std::string::npos; }

  qenNetTest::FakeGame m_game;
  S m_session;
};

TEST_F(SocialNetworkHooksTest, JoinRequestsAreTakenOrRefusedThroughTheListenerAndSignIn) {
  struct row_t {
    const char* name;
    bool simulated;
    bool atTitle;
    int state;             // of the session after the request was looked at
    bool stillPending;     // the request is kept for a later tick
    const char* notice;    // second line of an "Unable to join lobby" notice, or null
  };
  const row_t rows[] = {
      {"signed in at the title screen", true, true, S::STATE_LOOKING_FOR_LOBBY, false, nullptr},
      {"signed in during a game", true, false, S::STATE_OFFLINE, true, nullptr},
      {"not signed in", false, true, S::STATE_OFFLINE, false, "User is not signed in."},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    ResetSocial();
    qenSocialTest::Printed().clear();
    ASSERT_TRUE(row.simulated ? StartSimulated() && SignIn() : StartOffline());
    qenNetTest::FakeGame game;
    game.atTitle = row.atTitle;
    m_session.Init(&game);
    // Init opened the listener, so the platform's request is queued.
    EXPECT_TRUE(qen::cSocialLobbyJoinListener->IsEnabled());
    g_socialLobbyJoinListenerGalaxy.Queue(qenSocialMakeLobbyTarget(123));
    m_session.CheckStartupConnect();
    EXPECT_TRUE(WasPrinted("Got join request for Lobby ID: 123\n"));
    EXPECT_EQ(m_session.GetState(), row.state);
    EXPECT_EQ(qen::cSocialLobbyJoinListener->HasPendingJoin(), row.stillPending);
    // A dropped request's target is released with its flag.
    EXPECT_EQ(qen::cSocialLobbyJoinListener->GetConnectInfo().IsValid(), row.stillPending);
    if (row.notice != nullptr) {
      ASSERT_EQ(game.notices.size(), 1u);
      EXPECT_EQ(game.notices[0].first, "Unable to join lobby");
      EXPECT_EQ(game.notices[0].second, row.notice);
    }
    if (row.state == S::STATE_LOOKING_FOR_LOBBY) {
      EXPECT_EQ(m_session.GetSocketLib(), qenNetworkUDPGalaxy::Get());
    }
    m_session.Shutdown(true);
  }
}

TEST_F(SocialNetworkHooksTest, AJoinTheStandInRefusesEndsTheAttempt) {
  ASSERT_TRUE(StartSimulated());
  m_session.Init(&m_game);
  // "+connect_lobby" of a lobby nobody made, as the platform hands it over.
  standin::InjectJoinRequest(3, "+connect_lobby 99");
  for (int i = 0; i < 20 && m_session.GetState() != S::STATE_LOOKING_FOR_LOBBY; i++) {
    Frame();
  }
  ASSERT_EQ(m_session.GetState(), S::STATE_LOOKING_FOR_LOBBY);
  for (int i = 0; i < 20 && m_session.GetState() != S::STATE_OFFLINE; i++) {
    Frame();
  }
  EXPECT_TRUE(HasCall("JoinLobby(99)"));
  EXPECT_EQ(m_session.GetState(), S::STATE_OFFLINE);
  ASSERT_FALSE(m_game.notices.empty());
  EXPECT_EQ(m_game.notices.back().first, "Failed to connect");
  // The failed lobby was cleaned up, so a new attempt can start.
  EXPECT_EQ(qen::cSocialLobby->GetState(), qenSocialLobby::STATE_UNINITED);
}

TEST_F(SocialNetworkHooksTest, AManagedHostCreatesItsLobbyAndLeavesItAtShutdown) {
  ASSERT_TRUE(StartSimulated("7:Tester"));
  ASSERT_TRUE(SignIn());
  m_session.Init(&m_game);
  ASSERT_TRUE(m_session.SpawnManagedServer(0));
  EXPECT_EQ(m_session.GetState(), S::STATE_HOSTING);
  EXPECT_EQ(m_session.GetSocketLib(), qenNetworkUDPGalaxy::Get());
  for (int i = 0; i < 20 && qen::cSocialLobby->GetState() != qenSocialLobby::STATE_IN_LOBBY; i++) {
    Frame();
  }
  ASSERT_EQ(qen::cSocialLobby->GetState(), qenSocialLobby::STATE_IN_LOBBY);
  // Privacy 0 is a public lobby (type 2); the host owns it under its platform ID.
  bool created = false;
  for (const std::string& call : standin::Calls()) {
    created = created || call.rfind("CreateLobby(2, ", 0) == 0;
  }
  EXPECT_TRUE(created) << ::testing::PrintToString(standin::Calls());
  EXPECT_EQ(qen::cSocialLobby->getOwner(), 7u);
  const uint64_t id = qen::cSocialLobby->GetLobbyID();
  m_session.Shutdown(true);
  EXPECT_TRUE(HasCall("LeaveLobby(" + std::to_string(id) + ")"));
  EXPECT_EQ(qen::cSocialLobby->GetState(), qenSocialLobby::STATE_UNINITED);
}

TEST_F(SocialNetworkHooksTest, WithoutPublishedServicesTheAnswersAreThoseOfNoSocialLayer) {
  qenSocialManager* manager = qen::cSocialManager;
  qenSocialLobby* lobby = qen::cSocialLobby;
  qenSocialLobbyJoinListener* listener = qen::cSocialLobbyJoinListener;
  qenSocialSignIn* signIn = qen::cSocialSignIn;
  qen::cSocialManager = nullptr;
  qen::cSocialLobby = nullptr;
  qen::cSocialLobbyJoinListener = nullptr;
  qen::cSocialSignIn = nullptr;
  qenSocialNetworkHooks& hooks = SocialNetworkHooks();
  EXPECT_EQ(hooks.GetManagedTransport(), nullptr);
  EXPECT_EQ(hooks.LobbyGetState(), qenNetworkSocialHooks::LOBBY_NONE);
  EXPECT_FALSE(hooks.LobbyHasFailed());
  EXPECT_EQ(hooks.LobbyGetOwner(), 0u);
  EXPECT_FALSE(hooks.HasPendingJoin());
  EXPECT_FALSE(hooks.GetPendingJoinConnectInfo().IsValid());
  qenStr refusal("old");
  EXPECT_FALSE(hooks.IsSignedIn(refusal));
  EXPECT_TRUE(refusal.IsEmpty());
  // A managed host without a managed transport fails instead of reaching a null pointer.
  m_session.Init(&m_game);
  EXPECT_FALSE(m_session.SpawnManagedServer(0));
  EXPECT_EQ(m_session.GetState(), S::STATE_OFFLINE);
  hooks.LobbyCreateNew(0);
  hooks.LobbyJoinNew(qenSharedPtr<qenNetConnectInfo>());
  hooks.LobbyLeave();
  hooks.LobbyCleanUp();
  hooks.DropPendingJoin();
  hooks.SetJoinListenerEnabled(true);
  qen::cSocialManager = manager;
  qen::cSocialLobby = lobby;
  qen::cSocialLobbyJoinListener = listener;
  qen::cSocialSignIn = signIn;
}

}  // namespace
