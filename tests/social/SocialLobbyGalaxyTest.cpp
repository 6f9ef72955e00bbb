/*
 * Drives the lobby object, the lobby browser, the join listener and the managed packet transport
 * against a simulated platform whose users and lobbies live in a registry folder. A request
 * usually only changes the state; its outcome arrives when the test pumps, so the tests alternate
 * calls and pumps and compare states, log text and the recorded platform calls. The objects under
 * test are process-wide globals. To act as another user, a test resets them all and signs in again
 * on the same registry, which leaves the earlier user's lobbies in place.
 */
#include "engine/social/galaxy/SocialLobbyGalaxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>

#include "engine/social/galaxy/SocialLobbyMgrGalaxy.h"
#include "engine/social/galaxy/SocialP2PGalaxy.h"
#include "tests/social/SocialTestSupport.h"

namespace {

using qenSocialTest::SocialTest;
namespace standin = galaxy::api::standin;

// Receives the two lobby events: chat is kept as "name : text" lines, and created lobbies are only
// counted.
class chatRecorder_t {
 public:
  void OnChat(qenStr& name, qenStr& text) { lines.push_back(std::string(name.c_str()) + " : " + text.c_str()); }
  void OnCreated() { created++; }
  std::vector<std::string> lines;
  int created = 0;
};

// Matches the whole recorded call text, arguments included, so one differing argument gives 0. The
// count covers what was recorded since the last ClearCalls.
int CountLobbyCalls(const std::string& call) {
  std::vector<std::string> calls = standin::Calls();
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

class SocialLobbyTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    AddDelegate(SocialEvents(), qenMakeDelegate(&m_events, &chatRecorder_t::OnChat, "OnLobbyChatMsg"));
    AddDelegate(SocialEvents(), qenMakeDelegate(&m_events, &chatRecorder_t::OnCreated, "OnLobbyCreated"));
  }
  void TearDown() override {
    // Both delegates hold the address of m_events, so they must be gone before the fixture is
    // destroyed.
    RemoveDelegate(SocialEvents(), "OnLobbyChatMsg", &m_events);
    RemoveDelegate(SocialEvents(), "OnLobbyCreated", &m_events);
    SocialTest::TearDown();
  }

  // Signs in as another user of the same registry, as a second process would. The lobby
  // files stay: the previous user does not leave.
  void SwitchUser(const char* user) {
    // The simulated platform and all the globals built on it are reset before the new sign-in, so
    // no state of the previous user carries over. In "8:Guest" the number is the user id and the
    // rest the name.
    standin::Reset();
    g_socialManagerGalaxy.Reset();
    g_socialLobbyGalaxy.Reset();
    g_socialLobbyMgrGalaxy.Reset();
    g_socialLobbyJoinListenerGalaxy.Reset();
    qenGalaxyUser::ResetCaches();
    ASSERT_TRUE(StartSimulated(user));
    Pump();
  }
  // Hosts a lobby as user 7 ("Tester"); its id.
  uint64_t Host(int32_t privacy = 0) {
    // EXPECT rather than ASSERT, because googletest's fatal assertions return without a value and
    // this function returns an id. The first pump completes the sign-in, the second delivers the
    // created callback.
    EXPECT_TRUE(StartSimulated());
    Pump();
    lobby.CreateNew(privacy);
    Pump();
    EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_IN_LOBBY);
    return lobby.GetLobbyID();
  }

  // Refers to the global object, so after SwitchUser the same name stands for the new user's
  // lobby.
  qenSocialLobbyGalaxy& lobby = g_socialLobbyGalaxy;
  chatRecorder_t m_events;
};

TEST_F(SocialLobbyTest, OfflineCreateJoinAndBrowseFailAsNotSignedIn) {
  ASSERT_TRUE(StartOffline());
  Pump();
  // Drops the lines written while starting, so that the comparison below can be exact.
  SocialLogReset();
  // Fails inside the call itself: no pump is needed to reach the failed state.
  lobby.CreateNew(0);
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_CREATE_FAILED);
  EXPECT_TRUE(lobby.HasFailed());
  lobby.CreateNew(0);  // refused until cleanUp
  lobby.cleanUp();
  // The explicit type selects the overload taking a lobby id instead of the one taking a connect
  // target.
  lobby.JoinNew(uint64_t{5});
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_JOIN_FAILED);
  EXPECT_STREQ(lobby.GetErrorText().c_str(), "");
  // The connect string line in the middle comes from cleanUp, which also returns the state to
  // STATE_UNINITED so that the join is tried at all.
  EXPECT_EQ(LogText(),
            "qenSocialLobbyGalaxy::ImplCreateNew: user is not signed in\n"
            "Lobby create failed, invoked error handler\n"
            "qenSocialLobbyGalaxy::CreateNew: cannot create (not in STATE_UNINITED)\n"
            "Set rich presence connect string to ''\n"
            "qenSocialLobbyGalaxy::ImplJoinNew: user is not signed in\n"
            "Lobby join failed, invoked error handler.\n");

  g_socialLobbyMgrGalaxy.refresh(false, 0);
  EXPECT_EQ(g_socialLobbyMgrGalaxy.GetState(), qenSocialLobbyMgr::STATE_NOT_SIGNED_IN);
}

TEST_F(SocialLobbyTest, WithoutTheMatchmakingInterfaceCreateAndSearchFail) {
  ASSERT_TRUE(StartSimulated());
  Pump();
  // Hidden only after the sign-in is complete, so the signed-in check passes and the missing
  // interface is the sole cause of failure.
  standin::HideInterface("Matchmaking");
  SocialLogReset();
  lobby.CreateNew(0);
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_CREATE_FAILED);
  lobby.cleanUp();
  lobby.JoinNew(uint64_t{5});
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_JOIN_FAILED);
  EXPECT_EQ(LogText(),
            "qenSocialLobbyGalaxy::ImplCreateNew: invalid Matchmaking() interface\n"
            "Lobby create failed, invoked error handler\n"
            "Set rich presence connect string to ''\n"
            "qenSocialLobbyGalaxy::ImplJoinNew: invalid Matchmaking() interface\n"
            "Lobby join failed, invoked error handler.\n");
  // With true, refresh ends after the sign-in check and stays idle. With false it goes on to need
  // the interface, and fails.
  g_socialLobbyMgrGalaxy.refresh(true, 0);  // signed in, and told to stop there
  EXPECT_EQ(g_socialLobbyMgrGalaxy.GetState(), qenSocialLobbyMgr::STATE_IDLE);
  g_socialLobbyMgrGalaxy.refresh(false, 0);
  EXPECT_EQ(g_socialLobbyMgrGalaxy.GetState(), qenSocialLobbyMgr::STATE_FAILED);
}

TEST_F(SocialLobbyTest, HostingNamesTheLobbyWritesTheVersionAndPublishesTheConnectString) {
  ASSERT_TRUE(StartSimulated());
  Pump();
  SocialLogReset();
  standin::ClearCalls();
  lobby.CreateNew(0);
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_CREATING);
  // The arguments are the lobby type, the member limit, whether it can be joined, and the
  // topology. Type 2 is what privacy 0 maps to.
  EXPECT_EQ(CountLobbyCalls("CreateLobby(2, 8, 1, 2)"), 1);
  Pump();
  ASSERT_EQ(lobby.GetState(), qenSocialLobby::STATE_IN_LOBBY);
  uint64_t id = lobby.GetLobbyID();
  std::string ids = std::to_string(id);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(m_events.created, 1);
  // A single pump delivers two callbacks: created, then entered, because the creator also enters
  // its own lobby. The second finds no join request waiting and must not disturb the state.
  EXPECT_EQ(LogText(), "Creating new lobby\n"
                       "Successfully created lobby " + ids + "\n"
                       "Host ID is 7\n"
                       "Set lobby " + ids + " name to 'Tester's lobby'\n"
                       "Set rich presence connect string to '+connect_lobby " + ids + "'\n"
                       "Ignoring LobbyEnteredListener callback (not in request) - not an error if creating\n");
  EXPECT_STREQ(lobby.GetLobbyName().c_str(), "Tester's lobby");
  galaxy::api::IMatchmaking* mm = galaxy::api::Matchmaking();
  // The test never sets these two keys; the host writes them itself once the lobby exists. The
  // browser later filters on kVersion.
  EXPECT_STREQ(mm->GetLobbyData(id, "kVersion"), "1.9.10");
  EXPECT_STREQ(mm->GetLobbyData(id, "name"), "Tester's lobby");
  EXPECT_TRUE(lobby.userIsOwner());
  EXPECT_EQ(lobby.getOwner(), 7u);
  EXPECT_EQ(lobby.GetPrivacy(), 0);

  // The game's status in both forms.
  lobby.setGameStatus("kPlayers", 3);
  lobby.setGameStatus("level", "E1M2");
  // A number is stored as its decimal text, so 3 reads back as "3".
  EXPECT_STREQ(mm->GetLobbyData(id, "kPlayers"), "3");
  EXPECT_STREQ(mm->GetLobbyData(id, "level"), "E1M2");

  // Already in a lobby: refused, nothing changes.
  SocialLogReset();
  lobby.CreateNew(1);
  EXPECT_EQ(LogText(), "qenSocialLobbyGalaxy::CreateNew: cannot create (not in STATE_UNINITED)\n");
  EXPECT_EQ(lobby.GetLobbyID(), id);

  // Leaving clears everything and empties the connect string.
  SocialLogReset();
  // Takes effect at once, with no pump between the call and the cleared state.
  lobby.leave();
  EXPECT_EQ(LogText(), "Left lobby " + ids + "\nCleared rich presence\nSet rich presence connect string to ''\n");
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_UNINITED);
  EXPECT_EQ(lobby.GetLobbyID(), 0u);
  EXPECT_STREQ(lobby.GetLobbyName().c_str(), "");
  standin::ClearCalls();
  lobby.setGameStatus("level", "E1M3");
  lobby.setGameStatus("kPlayers", 1);
  EXPECT_TRUE(standin::Calls().empty());  // nothing without a lobby
}

TEST_F(SocialLobbyTest, PrivacyChoosesTheLobbyType) {
  // Each row is a privacy value and the lobby type expected for it. The values 1, 2 and 3 have
  // types of their own; others, such as 7 and -1, fall back to 2, the type of privacy 0.
  const int rows[][2] = {{0, 2}, {1, 1}, {2, 3}, {3, 0}, {7, 2}, {-1, 2}};
  ASSERT_TRUE(StartSimulated());
  Pump();
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    lobby.cleanUp();
    standin::ClearCalls();
    lobby.CreateNew(row[0]);
    EXPECT_EQ(CountLobbyCalls("CreateLobby(" + std::to_string(row[1]) + ", 8, 1, 2)"), 1);
    // The lobby must be entered before it can be left, and leaving makes the next row's CreateNew
    // acceptable.
    Pump();
    lobby.leave();
  }
}

TEST_F(SocialLobbyTest, ACreatedCallbackThatFailsEndsInStateFour) {
  struct row_t {
    uint64_t id;
    galaxy::api::LobbyCreateResult result;
    const char* line;
  };
  // Success with id 0 still counts as a failure, since there is no lobby to use. A result that is
  // not success fails even though the id 55 looks usable, including the value 5 made by a cast.
  const row_t rows[] = {{0, galaxy::api::LOBBY_CREATE_RESULT_SUCCESS, "Lobby creation failed due to invalid lobby ID\n"},
                        {55, galaxy::api::LOBBY_CREATE_RESULT_ERROR, "Lobby creation failed due to negative API result\n"},
                        {55, static_cast<galaxy::api::LobbyCreateResult>(5),
                         "Lobby creation failed due to negative API result\n"}};
  ASSERT_TRUE(StartSimulated());
  Pump();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.result);
    lobby.cleanUp();
    // Set before the request, because it replaces the answer to the next creation.
    standin::SetNextLobbyCreated(row.id, row.result);
    lobby.CreateNew(0);
    // Comes after CreateNew, so the log holds only what the callback writes.
    SocialLogReset();
    Pump();
    EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_CREATE_FAILED);
    EXPECT_EQ(LogText(), std::string(row.line) + "Set rich presence connect string to ''\n");
  }
  // A callback nobody waits for is logged and ignored.
  SocialLogReset();
  lobby.OnLobbyCreated(77, 0);
  EXPECT_EQ(LogText(), "Unexpected LobbyCreatedListener callback (not in request)\n");
  // The state is still the one the last row left: the stray id 77 was not adopted.
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_CREATE_FAILED);
}

TEST_F(SocialLobbyTest, JoiningByIdAndByTargetWithMemberData) {
  uint64_t id = Host();
  lobby.setGameStatus("kMaxPlayers", 8);
  lobby.setReadyState(true);  // the host's own flag is never reported
  SwitchUser("8:Guest");

  // A target of another kind fails at once.
  qenSharedPtr<qenNetConnectInfo> plain(new qenNetConnectInfo);
  // The base class carries no lobby id. The kind is checked inside the call, so this fails without
  // a pump.
  lobby.JoinNew(plain);
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_JOIN_FAILED);
  EXPECT_STREQ(lobby.GetErrorText().c_str(), "Lobby connection info suffered runtime mismatch");
  lobby.cleanUp();

  SocialLogReset();
  // The target carries the lobby id; the shared pointer takes the object over.
  lobby.JoinNew(qenSharedPtr<qenNetConnectInfo>(qenSocialMakeLobbyTarget(id)));
  EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_JOINING);
  Pump();
  ASSERT_EQ(lobby.GetState(), qenSocialLobby::STATE_IN_LOBBY);
  std::string ids = std::to_string(id);
  EXPECT_EQ(LogText(), "Joining lobby " + ids + "\nSuccessfully joined lobby " + ids +
                           "\nSet rich presence connect string to '+connect_lobby " + ids + "'\n");
  EXPECT_EQ(lobby.getOwner(), 7u);
  EXPECT_FALSE(lobby.userIsOwner());
  // User 7 still counts, because switching users does not leave the lobby. The owner is at index 0
  // and the newcomer at index 1.
  EXPECT_EQ(lobby.getNumMembers(), 2u);
  EXPECT_EQ(lobby.getUserIDAt(0), 7u);
  EXPECT_EQ(lobby.getUserIDAt(1), 8u);
  EXPECT_TRUE(lobby.IsMember(7));
  EXPECT_FALSE(lobby.IsMember(0));
  EXPECT_FALSE(lobby.IsMember(9));

  qenStr name;
  lobby.SafeGetPlayerName(name, 7);
  EXPECT_STREQ(name.c_str(), "Tester");
  // An id of 0 has no user behind it, so the general name "Player" is given instead of an empty
  // text.
  lobby.SafeGetPlayerName(name, 0);
  EXPECT_STREQ(name.c_str(), "Player");
  EXPECT_STREQ(lobby.getUserNameAt(1).c_str(), "Guest");

  EXPECT_FALSE(lobby.getUserReadyAt(0));
  EXPECT_FALSE(lobby.getReadyState());
  // "Auto" stands in when a member has set no team. The same text comes back for index 5, which is
  // beyond the two members.
  EXPECT_STREQ(lobby.getTeamAt(1).c_str(), "Auto");
  SocialLogReset();
  lobby.setReadyState(true);
  lobby.setTeam("Red");
  EXPECT_EQ(LogText(), "Setting local user lobby data key 'ready' to '1'\nSetting local user lobby data key 'ctcteam' to 'Red'\n");
  // Read back without a pump: the local user's own member data is visible as soon as it is set.
  EXPECT_TRUE(lobby.getReadyState());
  EXPECT_TRUE(lobby.getUserReadyAt(1));
  EXPECT_STREQ(lobby.getTeamAt(1).c_str(), "Red");
  EXPECT_STREQ(lobby.getTeamAt(5).c_str(), "Auto");
  lobby.setReadyState(false);
  EXPECT_FALSE(lobby.getUserReadyAt(1));

  // The joined lobby's name follows its data.
  SocialLogReset();
  // Called directly to stand for the platform's callback, so only this update is tested.
  g_socialLobbyMgrGalaxy.OnLobbyDataUpdated(id, 0);
  EXPECT_STREQ(lobby.GetLobbyName().c_str(), "Tester's lobby");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // later lines may follow.
  EXPECT_EQ(LogText().rfind("Updated name of joined lobby to 'Tester's lobby'\n", 0), 0u);

  // Own chat lines reach nobody here; only other members' lines fire the event.
  EXPECT_TRUE(lobby.SendLobbyMessage("hello", 5));
  Pump();
  EXPECT_TRUE(m_events.lines.empty());
}

TEST_F(SocialLobbyTest, EnterResultsAndRefusedJoins) {
  struct row_t {
    galaxy::api::LobbyEnterResult result;
    const char* line;
  };
  // The number in brackets is the raw result. A value without a text of its own, such as 9, is
  // still logged with its number.
  const row_t rows[] = {{galaxy::api::LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST, "Lobby join failed: Lobby does not exist (1)\n"},
                        {galaxy::api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL, "Lobby join failed: Lobby is full (2)\n"},
                        {galaxy::api::LOBBY_ENTER_RESULT_ERROR, "Lobby join failed: Generic lobby error (3)\n"},
                        {static_cast<galaxy::api::LobbyEnterResult>(9), "Lobby join failed: Unknown error code (9)\n"}};
  ASSERT_TRUE(StartSimulated());
  Pump();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.line);
    lobby.cleanUp();
    // The forced result answers the next join, so lobby 123 need not exist in the registry.
    standin::SetNextLobbyEnterResult(row.result);
    lobby.JoinNew(uint64_t{123});
    SocialLogReset();
    Pump();
    EXPECT_EQ(lobby.GetState(), qenSocialLobby::STATE_JOIN_FAILED);
    EXPECT_EQ(LogText(), std::string(row.line) + "Set rich presence connect string to ''\n");
  }
  // A lobby that is not in the registry.
  lobby.cleanUp();
  lobby.JoinNew(uint64_t{424242});
  SocialLogReset();
  Pump();
  EXPECT_EQ(LogText().rfind("Lobby join failed: Lobby does not exist (1)\n", 0), 0u);

  lobby.cleanUp();
  SocialLogReset();
  // Id 0 is refused before the state changes, so the join to 5 is still accepted. That one is then
  // under way and blocks the join to 6.
  lobby.JoinNew(uint64_t{0});
  lobby.JoinNew(uint64_t{5});
  lobby.JoinNew(uint64_t{6});
  EXPECT_EQ(LogText(),
            "qenSocialLobbyGalaxy::JoinNew: cannot join (invalid lobby id 0)\n"
            "Joining lobby 5\n"
            "qenSocialLobbyGalaxy::JoinNew: cannot join (already in a lobby?)\n");
}

TEST_F(SocialLobbyTest, OnlyAJoinTheUserAskedForIsQueued) {
  ASSERT_TRUE(StartSimulated());
  Pump();
  qenSocialLobbyJoinListenerGalaxy& listener = g_socialLobbyJoinListenerGalaxy;
  listener.SetEnabled(true);
  struct row_t {
    const char* text;
    bool invitation;
    uint64_t queued;  // 0: nothing
    const char* line;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value and is accepted; one more does not
  // fit and queues nothing, as does text without digits. The log line appears in either case. The
  // last row carries a valid id but is an invitation, which is logged and never queued.
  const row_t rows[] = {
      {"+connect_lobby 123", false, 123, "Received game join request from 9 with string '+connect_lobby 123'\n"},
      {"+connect_lobby none", false, 0, "Received game join request from 9 with string '+connect_lobby none'\n"},
      {"+connect_lobby 18446744073709551616", false, 0,
       "Received game join request from 9 with string '+connect_lobby 18446744073709551616'\n"},
      {"+connect_lobby 18446744073709551615", false, 18446744073709551615ull,
       "Received game join request from 9 with string '+connect_lobby 18446744073709551615'\n"},
      {"+connect_lobby 123", true, 0, "Received invitation request from 9 with string '+connect_lobby 123'\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    listener.Reset();
    // Reset also stops the listener from accepting requests, so each row has to enable it again.
    listener.SetEnabled(true);
    SocialLogReset();
    if (row.invitation) {
      standin::InjectInvitation(9, row.text);
    } else {
      standin::InjectJoinRequest(9, row.text);
    }
    Pump();
    EXPECT_EQ(LogText(), row.line);
    EXPECT_EQ(listener.HasPendingJoin(), row.queued != 0);
    qenSharedPtr<qenNetConnectInfo> target = listener.GetConnectInfo();
    if (row.queued) {
      // The kind is checked before the static_cast below, which performs no check of its own.
      ASSERT_TRUE(target && target->IsKindOf(&qenNetConnectInfoManaged::s_runtimeClass));
      EXPECT_EQ(static_cast<qenNetConnectInfoManaged*>(target.Get())->m_lobbyID, row.queued);
      // The target names the managed transport, so a connection made from it goes by user id.
      EXPECT_EQ(target->m_pSocketLib, g_socialManagerGalaxy.GetNetworkUDP());
    } else {
      EXPECT_FALSE(target);
    }
  }

  // Not accepting: dropped. Re-entrant: the warning. In a lobby: the out-of-state line.
  listener.Reset();
  standin::InjectJoinRequest(9, "+connect_lobby 5");
  Pump();
  EXPECT_FALSE(listener.HasPendingJoin());
  listener.SetEnabled(true);
  // Marks a lobby request as running while the pump delivers both callbacks. They are turned away
  // before the "Received" line is written.
  lobby.SetRequestInProgress(true);
  SocialLogReset();
  standin::InjectJoinRequest(9, "+connect_lobby 5");
  standin::InjectInvitation(9, "+connect_lobby 5");
  Pump();
  lobby.SetRequestInProgress(false);
  // The same pump first delivers the failed join to lobby 5, as the log order shows. The two
  // requests then meet STATE_JOIN_FAILED, which is refused like any state other than
  // STATE_UNINITED.
  lobby.JoinNew(uint64_t{5});
  standin::InjectJoinRequest(9, "+connect_lobby 5");
  standin::InjectInvitation(9, "+connect_lobby 5");
  Pump();
  EXPECT_EQ(LogText(),
            "Warning: re-entrant callback detected in GameJoinRequestedListener\n"
            "Warning: re-entrant callback detected in GameInvitationReceivedListener\n"
            "Joining lobby 5\n"
            "Lobby join failed: Lobby does not exist (1)\n"
            "Set rich presence connect string to ''\n"
            "Unexpected GameJoinRequestedListener callback (out of STATE_UNINITED)\n"
            "Unexpected GameInvitationReceivedListener callback (out of STATE_UNINITED)\n");
  EXPECT_FALSE(listener.HasPendingJoin());
}

TEST_F(SocialLobbyTest, TheFurtherConnectTargetClassIsRegisteredByName) {
  // Looks the class up by its name as text, which works only if the class has registered itself in
  // the runtime table.
  qenRuntimeClass* cls = qenRuntimeClass::Find("qenNetConnectInfoDiscord");
  ASSERT_NE(cls, nullptr);
  // In its place in the class-id table, right after the lobby target it derives from.
  EXPECT_EQ(cls->GetId(), qenNetConnectInfoManaged::s_runtimeClass.GetId() + 1);
  EXPECT_TRUE(cls->IsSubclassOf(&qenNetConnectInfoManaged::s_runtimeClass));
  qenSharedPtr<qenNetConnectInfo> target = qenNetCreateConnectInfo(*cls);
  ASSERT_TRUE(target);
  auto* discord = static_cast<qenNetConnectInfoDiscord*>(target.Get());
  // The largest unsigned 64-bit id must print in full; a signed format would show -1.
  discord->m_lobbyID = 18446744073709551615ull;
  EXPECT_STREQ(discord->GetInfoString().c_str(), "Discord Lobby ID: 18446744073709551615 (No Secret)");
  // The info string tells only that a secret is present and does not show its text.
  discord->m_secret = "s";
  EXPECT_STREQ(discord->GetInfoString().c_str(), "Discord Lobby ID: 18446744073709551615 (+ Secret)");
}

// ---- The lobby browser --------------------------------------------------------------------

TEST_F(SocialLobbyTest, TheBrowserListsPublicLobbiesOfThisVersionAndFillsThemFromTheirData) {
  uint64_t listed = Host();
  lobby.setGameStatus("kPlayers", 1);
  lobby.setGameStatus("kMaxPlayers", 8);
  lobby.setGameStatus("level", "E2M1");
  lobby.cleanUp();  // still a member: the lobby stays in the registry
  // Lobbies that must not appear: another version, friends only, full.
  SwitchUser("9:Other");
  lobby.CreateNew(0);
  Pump();
  // Creating the lobby wrote the matching version already; this replaces it with one the browser's
  // filter must reject.
  lobby.setGameStatus("kVersion", "1.9.9");
  lobby.cleanUp();
  SwitchUser("10:Friend");
  lobby.CreateNew(1);
  Pump();
  lobby.cleanUp();
  SwitchUser("11:Full");
  galaxy::api::IMatchmaking* mm = galaxy::api::Matchmaking();
  // Created through the platform directly to get a limit of one member, which its creator fills at
  // once. The lobby object would have asked for eight.
  mm->CreateLobby(galaxy::api::LOBBY_TYPE_PUBLIC, 1, true, galaxy::api::LOBBY_TOPOLOGY_TYPE_CONNECTIONLESS);
  // The new id is not returned here, so it is read from the registry: the file belonging to owner
  // 11 is named after the lobby.
  for (const auto& entry : std::filesystem::directory_iterator(m_registry.Path())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("lobby_", 0) == 0 && name.find(".txt") != std::string::npos &&
        qenTest::ReadFileText(entry.path()).find("owner\t11\n") != std::string::npos) {
      // Skips the six characters of "lobby_"; the conversion then stops at the dot of ".txt".
      uint64_t full = std::stoull(name.substr(6));
      // With the right version set, being full is the only reason left for this lobby not to be
      // listed.
      EXPECT_TRUE(mm->SetLobbyData(full, "kVersion", "1.9.10"));
    }
  }
  Pump();

  SwitchUser("8:Guest");
  qenSocialLobbyMgrGalaxy& browser = g_socialLobbyMgrGalaxy;
  standin::ClearCalls();
  SocialLogReset();
  browser.refresh(false, 0);
  EXPECT_EQ(browser.GetState(), qenSocialLobbyMgr::STATE_SEARCHING);
  browser.refresh(false, 0);  // ignored while searching
  // The list is compared whole, so a second refresh that reached the platform would show up as
  // extra calls.
  EXPECT_EQ(standin::Calls(), (std::vector<std::string>{"SignedIn()", "AddRequestLobbyListStringFilter(kVersion, 1.9.10, 0)",
                                                       "RequestLobbyList()"}));
  Pump();
  ASSERT_EQ(browser.GetState(), qenSocialLobbyMgr::STATE_LISTED);
  ASSERT_EQ(browser.GetNumLobbies(), 1u);
  std::string ids = std::to_string(listed);
  EXPECT_EQ(browser.GetLobbyID(0), listed);
  // The first pump brings only ids. Until the lobby's data arrives the entry has a name made from
  // its id, and its counts are 0.
  EXPECT_STREQ(browser.GetLobbyName(0).c_str(), ("Lobby " + ids).c_str());
  EXPECT_EQ(browser.GetLobby(0).m_nPlayers, 0);
  EXPECT_FALSE(browser.HasListChanged());
  ASSERT_TRUE(browser.GetLobby(0).m_pConnectInfo);
  EXPECT_EQ(browser.GetLobby(0).m_pConnectInfo->m_lobbyID, listed);
  EXPECT_EQ(browser.GetLobby(0).m_pConnectInfo->m_pSocketLib, g_socialManagerGalaxy.GetNetworkUDP());

  Pump();  // the data arrives
  EXPECT_TRUE(browser.HasListChanged());
  const qenSocialLobbyInfo& info = browser.GetLobby(0);
  EXPECT_STREQ(info.m_name.c_str(), "Tester's lobby");
  EXPECT_EQ(info.m_nPlayers, 1);
  EXPECT_EQ(info.m_nMaxPlayers, 8);
  EXPECT_STREQ(info.m_version.c_str(), "1.9.10");
  qenStr level;
  ASSERT_TRUE(browser.GetLobbyData(0)->GetString("level", level));
  EXPECT_STREQ(level.c_str(), "E2M1");
  // Two keys written on creation, kVersion and name, plus the three the test set: kPlayers,
  // kMaxPlayers and level.
  EXPECT_EQ(browser.GetLobbyData(0)->Num(), 5u);
  EXPECT_STREQ(browser.getPlayerCount(0).c_str(), "1 / 8");
  EXPECT_EQ(LogText(), "Requesting lobby list\nRequesting data for 1 retrieved lobbies\nLobbyListListener: Requesting data for Lobby " +
                           ids + "\nReceived data update for lobby " + ids + "\nName for lobby " + ids +
                           " is now 'Tester's lobby'\n");

  // Beyond the count: 0 and empty texts.
  EXPECT_EQ(browser.GetLobbyID(5), 0u);
  EXPECT_STREQ(browser.GetLobbyName(5).c_str(), "");
  EXPECT_STREQ(browser.getPlayerCount(5).c_str(), "");

  // A second search clears the records at once; a game mode adds its filter.
  standin::ClearCalls();
  browser.refresh(false, 3);
  // Checked before any pump: old records go when the search starts, not when its answer comes.
  EXPECT_EQ(browser.GetNumLobbies(), 0u);
  EXPECT_EQ(CountLobbyCalls("AddRequestLobbyListNumericalFilter(kGamemode, 3, 0)"), 1);
  Pump();
  EXPECT_EQ(browser.GetNumLobbies(), 0u);  // no host writes kGamemode

  // A failed list: state 1 without records.
  standin::FailNextLobbyList();
  browser.refresh(false, 0);
  Pump();
  // A failed list ends in the same state as an empty one, so the state alone does not tell them
  // apart.
  EXPECT_EQ(browser.GetState(), qenSocialLobbyMgr::STATE_LISTED);
  EXPECT_EQ(browser.GetNumLobbies(), 0u);
}

TEST_F(SocialLobbyTest, CountsAndNamesFromOtherHostsAreBounded) {
  Host();
  // "é" straddles byte 255 of the name; it is cut before it.
  lobby.setGameStatus("name", (std::string(254, 'n') + "\xC3\xA9" + "tail").c_str());
  lobby.setGameStatus("kPlayers", 12);
  lobby.setGameStatus("kMaxPlayers", -1);
  lobby.cleanUp();
  SwitchUser("8:Guest");
  g_socialLobbyMgrGalaxy.refresh(false, 0);
  Pump();
  // Two pumps are needed: the first delivers the list, the second the data that is checked below.
  Pump();
  ASSERT_EQ(g_socialLobbyMgrGalaxy.GetNumLobbies(), 1u);
  const qenSocialLobbyInfo& info = g_socialLobbyMgrGalaxy.GetLobby(0);
  // The 254 letters and the two bytes of the accented character make 256. Cutting at 255 bytes
  // would leave half a character, so the cut moves back to 254.
  EXPECT_EQ(std::string(info.m_name.c_str()), std::string(254, 'n'));
  // The limit of -1 is raised to 0, and the 12 players are then held to that limit.
  EXPECT_EQ(info.m_nPlayers, 0);
  EXPECT_EQ(info.m_nMaxPlayers, 0);
}

// ---- The managed transport -----------------------------------------------------------------

// Writes a datagram as another user of the registry would send it: its id, then the
// payload. Without a sender the bytes go alone.
void SendAs(uint64_t sender, int port, const std::string& payload, bool withSender = true) {
  std::string datagram;
  // The id goes out lowest byte first: 42 becomes one byte 0x2A followed by seven zero bytes.
  // Without a sender the loop does not run at all.
  for (int i = 0; withSender && i < 8; i++) {
    datagram.push_back(static_cast<char>((sender >> (8 * i)) & 0xFF));
  }
  datagram += payload;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  // Sent from a socket of its own that is bound to no chosen port, so the receiver can tell the
  // user only by the eight leading bytes.
  sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(fd);
}

TEST_F(SocialLobbyTest, TheManagedTransportCarriesDatagramsByUserId) {
  ASSERT_TRUE(StartSimulated());
  Pump();
  qenNetworkUDP* transport = g_socialManagerGalaxy.GetNetworkUDP();
  ASSERT_NE(transport, nullptr);
  qenNetworkSocket* socket = transport->OpenClientSocket(5029);
  ASSERT_NE(socket, nullptr);
  qenNetAddress_t resolved = 0;
  // Addresses in this transport are user ids, so a host name does not resolve, not even
  // "localhost".
  EXPECT_FALSE(transport->ResolveAddress(resolved, "localhost", 5029));
  qenNetworkPacket* packet = transport->CreatePacket();
  // Sizing the packet and binding the socket are not offered by this transport: both calls answer
  // -1.
  EXPECT_EQ(packet->Allocate(10), -1);
  EXPECT_EQ(socket->Bind(0), -1);
  EXPECT_EQ(socket->ReceivePacket(packet), 0);  // nothing waits

  // User 42 listens on a port of its own, kept in its user file.
  int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port was left at 0, so the system picks a free one. getsockname then reads which, and it
  // must be known before the user file is written.
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The transport finds a user's port through this file, so user 42 can be reached only from here
  // on.
  m_registry.Write("user_42.txt", "name\tAnswer\nport\t" + std::to_string(ntohs(address.sin_port)) + "\n");

  int port = standin::PeerPort();
  SendAs(42, port, std::string(1500, 'x'));  // too large for any datagram: dropped
  SendAs(42, port, "abc", false);            // too short to carry a sender: dropped unseen
  SendAs(42, port, std::string("ping"));
  // Three datagrams were sent, yet two calls are enough: this one returns 0 for a dropped datagram
  // and the next reaches "ping". A 0 therefore does not prove that nothing more is waiting.
  EXPECT_EQ(socket->ReceivePacket(packet), 0);
  ASSERT_EQ(socket->ReceivePacket(packet), 1);
  EXPECT_EQ(packet->GetAddress(), 42u);
  // The eight sender bytes are taken off: they became the packet's address, and only the payload
  // is left as data.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packet->GetData()), packet->GetLength()), "ping");

  // The packet still has address 42 from the receive, so it goes back to the sender without a
  // SetAddress.
  std::memcpy(packet->GetData(), "pong!", 5);
  packet->SetLength(5);
  // Counts the payload alone, although eight more bytes are put on the wire.
  EXPECT_EQ(socket->SendPacket(packet), 5);
  char reply[64] = {};
  ssize_t got = recv(peer, reply, sizeof(reply), 0);
  // Eight bytes of sender id and five of payload make 13. The id is stored lowest byte first, so
  // byte 0 is 7 and the text begins at offset 8.
  ASSERT_EQ(got, 13);
  EXPECT_EQ(static_cast<uint8_t>(reply[0]), 7);  // sent by user 7
  EXPECT_EQ(std::string(reply + 8, 5), "pong!");
  close(peer);

  // A user without a port in the registry refuses the packet.
  packet->SetAddress(99);
  EXPECT_EQ(socket->SendPacket(packet), 0);
  // A refused send reports 0 bytes through both calls, not a negative error value.
  EXPECT_EQ(socket->SendTo("x", 1, 99), 0);
  transport->Shutdown(packet, socket);
  // Takes the pointer by reference and sets it to null, so the caller keeps no stale socket.
  transport->CloseSocket(socket);
  EXPECT_EQ(socket, nullptr);
}

}  // namespace
