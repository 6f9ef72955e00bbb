/*
 * Runs the local player's one matchmaking lobby as a small state machine. CreateNew or JoinNew
 * raises an in-request flag on a listener and asks the platform; the answer returns through that
 * listener to OnLobbyCreated or OnLobbyEntered, which stores the lobby ID, settles the state and
 * publishes the connect string. Init has to come first, because both requests need their listener.
 * A zero lobby ID means no lobby, and STATE_UNINITED is the one state from which a create, a join
 * or a platform join request is taken up. Join requests made on the platform are parsed here and
 * queued on the global join listener.
 */
#include "engine/social/galaxy/SocialLobbyGalaxy.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/common/Delegate.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialSignIn.h"
#include "engine/social/galaxy/SocialGalaxyError.h"
#include "engine/social/galaxy/SocialGalaxyUser.h"
#include "engine/social/galaxy/SocialP2PGalaxy.h"

qenSocialLobbyGalaxy g_socialLobbyGalaxy;
qenSocialLobbyJoinListenerGalaxy g_socialLobbyJoinListenerGalaxy;

QEN_IMPLEMENT_RUNTIME_CLASS(qenNetConnectInfoDiscord, qenNetConnectInfoManaged);

namespace {

// Size of the buffer MemberData reads into. The last byte is kept for the terminator, so a value
// comes back with at most 255 bytes.
constexpr uint32_t MEMBER_DATA_BYTES = 256;
constexpr uint64_t LOBBY_NAME_BYTES = 255;
constexpr uint64_t CHAT_BYTES = 255;
// Member limit given to CreateLobby. The lobby browser shows player counts above its own limit of
// 8 as 0, so the two limits belong together.
constexpr uint32_t LOBBY_MEMBERS = 8;

using galaxy::api::GalaxyID;

// Any value other than 1 to 3, negative ones included, gives a public lobby.
galaxy::api::LobbyType LobbyTypeOf(int32_t privacy) {
  switch (privacy) {
    case 1:
      return galaxy::api::LOBBY_TYPE_FRIENDS_ONLY;
    case 2:
      return galaxy::api::LOBBY_TYPE_INVISIBLE_TO_FRIENDS;
    case 3:
      return galaxy::api::LOBBY_TYPE_PRIVATE;
    default:
      return galaxy::api::LOBBY_TYPE_PUBLIC;
  }
}

bool SignedIn() {
  // Starts as false, so a missing user interface or a failed call counts as not signed in. The
  // other queries here preset their result in the same way.
  bool signedIn = false;
  if (galaxy::api::IUser* user = galaxy::api::User()) {
    GALAXY_TRY(signedIn = user->SignedIn());
  }
  return signedIn;
}

// Serves the log line of a failed join, which prints the raw number as well, so a result not
// listed here can still be told apart.
const char* EnterFailureText(int result) {
  switch (result) {
    case 1:
      return "Lobby does not exist";
    case 2:
      return "Lobby is full";
    case 3:
      return "Generic lobby error";
    default:
      return "Unknown error code";
  }
}

}  // namespace

// ---- Listeners ------------------------------------------------------------------------------

class qenGalaxyLobbyCreatedListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::ILobbyCreatedListener> {
 public:
  explicit qenGalaxyLobbyCreatedListener(qenSocialLobbyGalaxy* lobby) : m_pLobby(lobby) {}
  void OnLobbyCreated(GalaxyID lobbyID, galaxy::api::LobbyCreateResult result) override {
    m_pLobby->OnLobbyCreated(lobbyID, result);
  }
  // Raised by CreateNew before the platform is asked and lowered by the answer or by FailCreate.
  // OnLobbyCreated drops a callback that finds it false.
  bool m_bInRequest = false;

 private:
  qenSocialLobbyGalaxy* m_pLobby;
};

class qenGalaxyLobbyEnteredListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::ILobbyEnteredListener> {
 public:
  explicit qenGalaxyLobbyEnteredListener(qenSocialLobbyGalaxy* lobby) : m_pLobby(lobby) {}
  void OnLobbyEntered(GalaxyID lobbyID, galaxy::api::LobbyEnterResult result) override {
    m_pLobby->OnLobbyEntered(lobbyID, result);
  }
  // Raised for joins only. Creating a lobby can also bring an entered callback; it finds this flag
  // false and OnLobbyEntered ignores it.
  bool m_bInRequest = false;

 private:
  qenSocialLobbyGalaxy* m_pLobby;
};

// A host that vanishes is noticed by the network layer's time-outs, not here.
class qenGalaxyLobbyLeftListener final : public galaxy::api::SelfRegisteringListener<galaxy::api::ILobbyLeftListener> {
 public:
  void OnLobbyLeft(GalaxyID, bool) override {}
};

// Does nothing with the news, because ready flags and teams are read from the platform at each
// query and no copy here could go stale.
class qenGalaxyLobbyMemberStateListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::ILobbyMemberStateListener> {
 public:
  void OnLobbyMemberStateChanged(GalaxyID, GalaxyID, uint32_t) override {}
};

// Passes false for the invitation flag, so the request goes on to HandleJoinRequest.
class qenGalaxyGameJoinRequestedListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::IGameJoinRequestedListener> {
 public:
  explicit qenGalaxyGameJoinRequestedListener(qenSocialLobbyGalaxy* lobby) : m_pLobby(lobby) {}
  void OnGameJoinRequested(GalaxyID userID, const char* connectionString) override {
    m_pLobby->OnJoinRequest(userID, connectionString, false);
  }

 private:
  qenSocialLobbyGalaxy* m_pLobby;
};

// Passes true for the invitation flag, which makes OnJoinRequest log the request and drop it.
class qenGalaxyGameInvitationReceivedListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::IGameInvitationReceivedListener> {
 public:
  explicit qenGalaxyGameInvitationReceivedListener(qenSocialLobbyGalaxy* lobby) : m_pLobby(lobby) {}
  void OnGameInvitationReceived(GalaxyID userID, const char* connectionString) override {
    m_pLobby->OnJoinRequest(userID, connectionString, true);
  }

 private:
  qenSocialLobbyGalaxy* m_pLobby;
};

class qenGalaxyLobbyMessageListener final
    : public galaxy::api::SelfRegisteringListener<galaxy::api::ILobbyMessageListener> {
 public:
  explicit qenGalaxyLobbyMessageListener(qenSocialLobbyGalaxy* lobby) : m_pLobby(lobby) {}
  // The callback brings only IDs and a length; OnLobbyMessage fetches the text itself.
  void OnLobbyMessageReceived(GalaxyID lobbyID, GalaxyID senderID, uint32_t messageID, uint32_t length) override {
    m_pLobby->OnLobbyMessage(lobbyID, senderID, messageID, length);
  }

 private:
  qenSocialLobbyGalaxy* m_pLobby;
};

// ---- Shared helpers ---------------------------------------------------------------------------

const char* qenSocialLobbyVersion() {
  // Filled on the first call and kept for the program's lifetime, so callers may hold on to the
  // returned pointer.
  static char s_version[32] = {};
  if (s_version[0] == 0) {
    // Hosts store this text as "kVersion" and the browser asks for an equal one, so changing a
    // number hides lobbies of builds with the old number from the search.
    std::snprintf(s_version, sizeof(s_version), "%d.%d.%d", 1, 9, 10);
  }
  return s_version;
}

qenSharedPtr<qenNetConnectInfoManaged> qenSocialMakeLobbyTarget(uint64_t lobbyID) {
  qenSharedPtr<qenNetConnectInfoManaged> target(new qenNetConnectInfoManaged);
  target->m_lobbyID = lobbyID;
  target->m_pSocketLib = qenNetworkUDPGalaxy::Get();
  return target;
}

qenStr qenNetConnectInfoDiscord::GetInfoString() const {
  // The longest text is 18 characters of label, 20 digits and the 12 of " (No Secret)", 51 bytes
  // with the terminator. Only the presence of the secret is shown, not its value.
  char text[80];
  std::snprintf(text, sizeof(text), "Discord Lobby ID: %" PRIu64 "%s", m_lobbyID,
                m_secret.IsEmpty() ? " (No Secret)" : " (+ Secret)");
  return qenStr(text);
}

// ---- The lobby --------------------------------------------------------------------------------

qenSocialLobbyGalaxy::qenSocialLobbyGalaxy() = default;
qenSocialLobbyGalaxy::~qenSocialLobbyGalaxy() = default;

// Keeps the inherited ID and this class's own in step; the methods here test m_nGalaxyLobbyID, so
// setting only the other would leave them without a lobby.
void qenSocialLobbyGalaxy::SetLobbyID(uint64_t id) {
  m_nLobbyID = id;
  m_nGalaxyLobbyID = id;
}

// The self-registering listeners register with the platform as they are constructed, so callbacks
// can reach this object from here on.
void qenSocialLobbyGalaxy::Init() {
  m_pCreatedListener = std::make_unique<qenGalaxyLobbyCreatedListener>(this);
  m_pEnteredListener = std::make_unique<qenGalaxyLobbyEnteredListener>(this);
  m_pLeftListener = std::make_unique<qenGalaxyLobbyLeftListener>();
  m_pMemberStateListener = std::make_unique<qenGalaxyLobbyMemberStateListener>();
  m_pJoinRequestedListener = std::make_unique<qenGalaxyGameJoinRequestedListener>(this);
  m_pInvitationListener = std::make_unique<qenGalaxyGameInvitationReceivedListener>(this);
  m_pMessageListener = std::make_unique<qenGalaxyLobbyMessageListener>(this);
}

void qenSocialLobbyGalaxy::Shutdown() {
  // Leaving comes before the listeners go. Destroying them ends their registration, and with it
  // the calls into this object, and drops their in-request flags too.
  leave();
  m_pInvitationListener.reset();
  m_pJoinRequestedListener.reset();
  m_pEnteredListener.reset();
  m_pCreatedListener.reset();
  m_pMessageListener.reset();
  m_pMemberStateListener.reset();
  m_pLeftListener.reset();
}

void qenSocialLobbyGalaxy::Reset() {
  Shutdown();
  // Without a lobby ID, leave returns early inside Shutdown, so a pending or failed state is
  // cleared only by this call.
  cleanUp();
  m_nPrivacy = 0;
  m_bRequestInProgress = false;
  m_nRequestUser = 0;
  m_requestString = "";
}

// Lowers the in-request flag along with setting the state. If it stayed up, the next CreateNew
// after a cleanUp would be turned down as already in request.
void qenSocialLobbyGalaxy::FailCreate() {
  m_nState = STATE_CREATE_FAILED;
  if (m_pCreatedListener) {
    m_pCreatedListener->m_bInRequest = false;
  }
  SocialLog("Lobby create failed, invoked error handler\n");
}

// With the flag lowered, a callback that still arrives for the failed join is logged and ignored
// by OnLobbyEntered.
void qenSocialLobbyGalaxy::FailJoin() {
  m_nState = STATE_JOIN_FAILED;
  if (m_pEnteredListener) {
    m_pEnteredListener->m_bInRequest = false;
  }
  SocialLog("Lobby join failed, invoked error handler.\n");
}

void qenSocialLobbyGalaxy::CreateNew(int32_t privacy) {
  // A call in the wrong state changes nothing, so a running lobby or a pending request is not
  // disturbed.
  if (m_nState != STATE_UNINITED) {
    SocialLog("qenSocialLobbyGalaxy::CreateNew: cannot create (not in STATE_UNINITED)\n");
    return;
  }
  if (!m_pCreatedListener) {
    m_nState = STATE_CREATE_FAILED;
    SocialLog("qenSocialLobbyGalaxy::CreateNew: cannot create (invalid LobbyCreatedListener)\n");
    return;
  }
  // Reached when cleanUp has reset the state while an earlier create is still unanswered. One flag
  // cannot serve two requests, so this one fails; FailCreate also lowers the flag, and the late
  // answer is then dropped.
  if (m_pCreatedListener->m_bInRequest) {
    SocialLog("qenSocialLobbyGalaxy::CreateNew: cannot create (already in request)\n");
    FailCreate();
    return;
  }
  // State, flag and privacy are set before the platform is asked: ImplCreateNew reads the privacy,
  // and OnLobbyCreated accepts an answer only with this state and flag.
  m_nState = STATE_CREATING;
  m_pCreatedListener->m_bInRequest = true;
  m_nPrivacy = privacy;
  ImplCreateNew();
}

void qenSocialLobbyGalaxy::ImplCreateNew() {
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (!matchmaking) {
    SocialLog("qenSocialLobbyGalaxy::ImplCreateNew: invalid Matchmaking() interface\n");
    FailCreate();
    return;
  }
  if (!SignedIn()) {
    SocialLog("qenSocialLobbyGalaxy::ImplCreateNew: user is not signed in\n");
    FailCreate();
    return;
  }
  // Success here means only that the request went out. The state stays STATE_CREATING until
  // OnLobbyCreated brings the result.
  bool ok = GALAXY_TRY(matchmaking->CreateLobby(LobbyTypeOf(m_nPrivacy), LOBBY_MEMBERS, true,
                                                galaxy::api::LOBBY_TOPOLOGY_TYPE_CONNECTIONLESS));
  if (!ok) {
    FailCreate();
    return;
  }
  SocialLog("Creating new lobby\n");
}

void qenSocialLobbyGalaxy::OnLobbyCreated(uint64_t lobbyID, int result) {
  if (!m_pCreatedListener || !m_pCreatedListener->m_bInRequest) {
    SocialLog("Unexpected LobbyCreatedListener callback (not in request)\n");
    return;
  }
  // Lowered before the state test, so an answer that comes after a cleanUp is used up and does not
  // block the next create.
  m_pCreatedListener->m_bInRequest = false;
  if (m_nState != STATE_CREATING) {
    SocialLog("Unexpected LobbyCreatedListener callback (not in STATE_CREATING)\n");
    return;
  }
  // Success with a zero ID is treated as a failure below, because zero stands for no lobby
  // throughout this class.
  if (result == galaxy::api::LOBBY_CREATE_RESULT_SUCCESS && lobbyID != 0) {
    // Stored first, since getOwner and setGameStatus below give up on a zero ID and setLobbyName
    // writes to the lobby it names.
    SetLobbyID(lobbyID);
    m_nState = STATE_IN_LOBBY;
    SocialLog("Successfully created lobby %llu\n", static_cast<unsigned long long>(lobbyID));
    SocialLog("Host ID is %llu\n", static_cast<unsigned long long>(getOwner()));
    setLobbyName();
    setGameStatus("kVersion", qenSocialLobbyVersion());
    // Fired on success only. Subscribers find the state, ID, name and version already set, while
    // the connect string follows after them.
    InvokeDelegate(SocialEvents(), "OnLobbyCreated");
  } else if (result == galaxy::api::LOBBY_CREATE_RESULT_SUCCESS) {
    m_nState = STATE_CREATE_FAILED;
    SocialLog("Lobby creation failed due to invalid lobby ID\n");
  } else {
    // Any result but success fails, so the host page sees it instead of waiting for ever.
    m_nState = STATE_CREATE_FAILED;
    SocialLog("Lobby creation failed due to negative API result\n");
  }
  // Runs after a failure too, where a zero ID publishes an empty string.
  PublishConnectString();
}

// The refusals here only log and leave the state as it was; failures from JoinFromInRequestCheck
// onwards end in STATE_JOIN_FAILED.
void qenSocialLobbyGalaxy::JoinNew(uint64_t lobbyID) {
  if (m_nState != STATE_UNINITED) {
    SocialLog("qenSocialLobbyGalaxy::JoinNew: cannot join (already in a lobby?)\n");
    return;
  }
  if (lobbyID == 0) {
    SocialLog("qenSocialLobbyGalaxy::JoinNew: cannot join (invalid lobby id %llu)\n",
              static_cast<unsigned long long>(lobbyID));
    return;
  }
  if (!m_pEnteredListener) {
    SocialLog("qenSocialLobbyGalaxy::JoinNew: cannot join (invalid LobbyEnteredListener instance\n");
    return;
  }
  JoinFromInRequestCheck(lobbyID);
}

void qenSocialLobbyGalaxy::JoinNew(const qenSharedPtr<qenNetConnectInfo>& info) {
  if (m_nState != STATE_UNINITED) {
    SocialLog("qenSocialLobbyGalaxy::JoinNew: cannot join (already in a lobby?)\n");
    return;
  }
  if (!m_pEnteredListener) {
    SocialLog("qenSocialLobbyGalaxy::JoinNew: cannot join (invalid LobbyEnteredListener instance\n");
    return;
  }
  // The runtime class check guards the cast. A null target or one of another kind falls through to
  // the mismatch error.
  if (info && info->IsKindOf(&qenNetConnectInfoManaged::s_runtimeClass)) {
    JoinFromInRequestCheck(static_cast<const qenNetConnectInfoManaged*>(info.Get())->m_lobbyID);
    return;
  }
  m_nState = STATE_JOIN_FAILED;
  // The one failure in this class that fills m_errorText; cleanUp empties it again.
  m_errorText = "Lobby connection info suffered runtime mismatch";
}

// Both JoinNew overloads have checked the state and the listener before calling, so the listener
// is used here without a null test.
void qenSocialLobbyGalaxy::JoinFromInRequestCheck(uint64_t lobbyID) {
  if (m_pEnteredListener->m_bInRequest) {
    SocialLog("GGSLobby_joinNew: cannot join (already in a join request)\n");
    FailJoin();
    return;
  }
  m_nState = STATE_JOINING;
  // From here on each early exit goes through FailJoin, which lowers the flag again. After a
  // request that went out, OnLobbyEntered lowers it.
  m_pEnteredListener->m_bInRequest = true;
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (!matchmaking) {
    SocialLog("qenSocialLobbyGalaxy::ImplJoinNew: invalid Matchmaking() interface\n");
    FailJoin();
    return;
  }
  if (!SignedIn()) {
    SocialLog("qenSocialLobbyGalaxy::ImplJoinNew: user is not signed in\n");
    FailJoin();
    return;
  }
  if (!GALAXY_TRY(matchmaking->JoinLobby(lobbyID))) {
    FailJoin();
    return;
  }
  SocialLog("Joining lobby %llu\n", static_cast<unsigned long long>(lobbyID));
}

void qenSocialLobbyGalaxy::OnLobbyEntered(uint64_t lobbyID, int result) {
  if (!m_pEnteredListener || !m_pEnteredListener->m_bInRequest) {
    SocialLog("Ignoring LobbyEnteredListener callback (not in request) - not an error if creating\n");
    return;
  }
  // Lowered before the state test for the same reason as in OnLobbyCreated.
  m_pEnteredListener->m_bInRequest = false;
  if (m_nState != STATE_JOINING) {
    SocialLog("Unexpected LobbyEnteredListener callback (not in STATE_JOINING)\n");
    return;
  }
  if (result == galaxy::api::LOBBY_ENTER_RESULT_SUCCESS && lobbyID != 0) {
    // The name is not read at this point; OnLobbyDataUpdated fills m_lobbyName when the lobby's
    // data arrives.
    SetLobbyID(lobbyID);
    m_nState = STATE_IN_LOBBY;
    SocialLog("Successfully joined lobby %llu\n", static_cast<unsigned long long>(lobbyID));
  } else if (result == galaxy::api::LOBBY_ENTER_RESULT_SUCCESS) {
    m_nState = STATE_JOIN_FAILED;
    SocialLog("Lobby join failed due to invalid lobby ID\n");
  } else {
    m_nState = STATE_JOIN_FAILED;
    SocialLog("Lobby join failed: %s (%d)\n", EnterFailureText(result), result);
  }
  // A member who joined publishes the string as well as the host, so others can follow either of
  // them into the lobby.
  PublishConnectString();
}

// Lobby 42 gives "+connect_lobby 42", and a zero ID gives an empty string that replaces the
// earlier one. HandleJoinRequest reads the ID back out of such a string.
void qenSocialLobbyGalaxy::PublishConnectString() {
  char value[128] = {};
  if (m_nGalaxyLobbyID != 0) {
    std::snprintf(value, sizeof(value), "+connect_lobby %llu", static_cast<unsigned long long>(m_nGalaxyLobbyID));
  }
  if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
    GALAXY_TRY(friends->SetRichPresence("connect", value));
    SocialLog("Set rich presence connect string to '%s'\n", value);
  }
}

void qenSocialLobbyGalaxy::setLobbyName() {
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (!matchmaking) {
    SocialLog("Invalid Matchmaking interface\n");
    return;
  }
  // Stays empty without a sign-in interface, and the lobby is then named "'s lobby".
  qenStr user;
  if (qen::cSocialSignIn) {
    qen::cSocialSignIn->GetUserName(user, 0);
  }
  qenStr name = qenStr::Format("%s's lobby", user.c_str());
  // The name is limited to LOBBY_NAME_BYTES, and the "%.*s" precision below copies only that many
  // bytes. m_lobbyName keeps the same cut text that the platform gets.
  uint64_t cut = GalaxyCutLength(name.c_str(), LOBBY_NAME_BYTES);
  m_lobbyName = qenStr::Format("%.*s", static_cast<int>(cut), name.c_str());
  GALAXY_TRY(matchmaking->SetLobbyData(m_nGalaxyLobbyID, "name", m_lobbyName.c_str()));
  SocialLog("Set lobby %llu name to '%s'\n", static_cast<unsigned long long>(m_nGalaxyLobbyID), m_lobbyName.c_str());
}

void qenSocialLobbyGalaxy::leave() {
  // Without a lobby there is nothing to leave, so a failed create or join keeps its state until
  // cleanUp is called directly.
  if (m_nGalaxyLobbyID == 0) {
    return;
  }
  if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking()) {
    GALAXY_TRY(matchmaking->LeaveLobby(m_nGalaxyLobbyID));
    SocialLog("Left lobby %llu\n", static_cast<unsigned long long>(m_nGalaxyLobbyID));
  }
  if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
    GALAXY_TRY(friends->ClearRichPresence());
    SocialLog("Cleared rich presence\n");
  }
  // Comes last because it zeroes the ID that LeaveLobby needs. It runs even if the platform calls
  // fail, so the local side is reset either way.
  cleanUp();
}

// Forgets the lobby on this side only; telling the platform is the work of leave. It is also the
// way back from a failed create or join to STATE_UNINITED. The listeners' in-request flags are
// left alone.
void qenSocialLobbyGalaxy::cleanUp() {
  m_errorText = "";
  SetLobbyID(0);
  m_nState = STATE_UNINITED;
  m_lobbyName = "";
  // Must follow SetLobbyID(0), or the old lobby's connect string would be published again.
  PublishConnectString();
}

void qenSocialLobbyGalaxy::SetPrivacy(int32_t privacy) {
  // Does nothing unless the local user owns the current lobby. The ownership test asks the
  // platform, so it stands last, after the cheap tests.
  if (m_nState != STATE_IN_LOBBY || m_nGalaxyLobbyID == 0 || !userIsOwner()) {
    return;
  }
  m_nPrivacy = privacy;
  if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking()) {
    GALAXY_TRY(matchmaking->SetLobbyType(m_nGalaxyLobbyID, LobbyTypeOf(privacy)));
  }
}

int32_t qenSocialLobbyGalaxy::GetPrivacy() const {
  // Outside a lobby it reports 3, the value LobbyTypeOf maps to a private lobby.
  return m_nState == STATE_IN_LOBBY && m_nGalaxyLobbyID != 0 ? m_nPrivacy : 3;
}

void qenSocialLobbyGalaxy::invite() {
  if (m_nGalaxyLobbyID == 0) {
    return;
  }
  if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
    char value[128];
    // The same text as in PublishConnectString; the two formats and the parser in
    // HandleJoinRequest have to change together.
    std::snprintf(value, sizeof(value), "+connect_lobby %llu", static_cast<unsigned long long>(m_nGalaxyLobbyID));
    GALAXY_TRY(friends->ShowOverlayInviteDialog(value));
  }
}

uint32_t qenSocialLobbyGalaxy::getNumMembers() {
  uint32_t count = 0;
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (m_nGalaxyLobbyID != 0 && matchmaking) {
    GALAXY_TRY(count = matchmaking->GetNumLobbyMembers(m_nGalaxyLobbyID));
  }
  return count;
}

uint64_t qenSocialLobbyGalaxy::getOwner() {
  uint64_t owner = 0;
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (m_nGalaxyLobbyID != 0 && matchmaking) {
    GALAXY_TRY(owner = matchmaking->GetLobbyOwner(m_nGalaxyLobbyID));
  }
  return owner;
}

bool qenSocialLobbyGalaxy::userIsOwner() {
  uint64_t owner = getOwner();
  // The zero test keeps an unknown owner from matching a local ID that is zero as well.
  return owner != 0 && owner == qenGalaxyUser::GetLocalUserID();
}

// With no lobby, no member or a failed call the zeroed buffer comes back as an empty text, which
// callers turn into "not ready" or "Auto".
qenStr qenSocialLobbyGalaxy::MemberData(uint64_t memberID, const char* key) {
  char buffer[MEMBER_DATA_BYTES] = {};
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (m_nGalaxyLobbyID != 0 && memberID != 0 && matchmaking) {
    GALAXY_TRY(matchmaking->GetLobbyMemberDataCopy(m_nGalaxyLobbyID, memberID, key, buffer, MEMBER_DATA_BYTES));
    // Ends the text even if the platform filled the whole buffer.
    buffer[MEMBER_DATA_BYTES - 1] = 0;
  }
  return qenStr(buffer);
}

// Takes no member ID because the platform lets a user write only their own member data.
void qenSocialLobbyGalaxy::SetMemberData(const char* key, const char* value) {
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (m_nGalaxyLobbyID == 0 || !matchmaking) {
    return;
  }
  GALAXY_TRY(matchmaking->SetLobbyMemberData(m_nGalaxyLobbyID, key, value));
  SocialLog("Setting local user lobby data key '%s' to '%s'\n", key, value);
}

bool qenSocialLobbyGalaxy::getReadyState() {
  // An unset value reads as an empty text, which atoi turns into 0, so a member is not ready until
  // setReadyState(true).
  return std::atoi(MemberData(qenGalaxyUser::GetLocalUserID(), "ready").c_str()) != 0;
}

void qenSocialLobbyGalaxy::setReadyState(bool ready) { SetMemberData("ready", ready ? "1" : "0"); }

// A null team is stored as an empty text, which getTeamAt reports as "Auto".
void qenSocialLobbyGalaxy::setTeam(const char* team) { SetMemberData("ctcteam", team ? team : ""); }

void qenSocialLobbyGalaxy::setGameStatus(const char* key, int32_t value) {
  // The longest value, -2147483648, takes 12 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  setGameStatus(key, text);
}

void qenSocialLobbyGalaxy::setGameStatus(const char* key, const char* value) {
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (m_nGalaxyLobbyID == 0 || !matchmaking || !key) {
    return;
  }
  GALAXY_TRY(matchmaking->SetLobbyData(m_nGalaxyLobbyID, key, value ? value : ""));
}

void qenSocialLobbyGalaxy::SafeGetPlayerName(qenStr& out, uint64_t userID) {
  // The fallback is set first, so the caller gets a usable name without a lobby, for a zero ID or
  // for a user whose name is not known.
  out = "Player";
  if (m_nGalaxyLobbyID != 0 && userID != 0) {
    qenStr name = qenGalaxyUser::GetRemoteUserName(userID);
    if (!name.IsEmpty()) {
      out = name;
    }
  }
}

// Returns zero without a lobby or after a failed call; the callers here treat that as no member.
uint64_t qenSocialLobbyGalaxy::getUserIDAt(uint32_t index) {
  uint64_t id = 0;
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  if (m_nGalaxyLobbyID != 0 && matchmaking) {
    GALAXY_TRY(id = matchmaking->GetLobbyMemberByIndex(m_nGalaxyLobbyID, index));
  }
  return id;
}

// Has no "Player" fallback, unlike SafeGetPlayerName: an index without a member gives an empty
// text.
qenStr qenSocialLobbyGalaxy::getUserNameAt(uint32_t index) {
  uint64_t id = getUserIDAt(index);
  return id != 0 ? qenGalaxyUser::GetRemoteUserName(id) : qenStr();
}

bool qenSocialLobbyGalaxy::getUserReadyAt(uint32_t index) {
  if (index == 0) {
    return false;  // the host
  }
  return std::atoi(MemberData(getUserIDAt(index), "ready").c_str()) != 0;
}

qenStr qenSocialLobbyGalaxy::getTeamAt(uint32_t index) {
  qenStr team = MemberData(getUserIDAt(index), "ctcteam");
  return team.IsEmpty() ? qenStr("Auto") : team;
}

bool qenSocialLobbyGalaxy::IsMember(uint64_t userID) {
  // getUserIDAt returns zero when it fails, so a zero ID let through here could match a failed
  // lookup and pass as a member.
  if (userID == 0) {
    return false;
  }
  uint32_t count = getNumMembers();
  for (uint32_t i = 0; i < count; i++) {
    if (getUserIDAt(i) == userID) {
      return true;
    }
  }
  return false;
}

bool qenSocialLobbyGalaxy::SendLobbyMessage(const char* text, uint32_t length) {
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  bool sent = false;
  if (m_nGalaxyLobbyID != 0 && matchmaking && text && length) {
    GALAXY_TRY(sent = matchmaking->SendLobbyMessage(m_nGalaxyLobbyID, text, length));
  }
  return sent;
}

qenStr qenSocialLobbyGalaxy::GetLocalUserName() { return qenGalaxyUser::GetLocalUserName(); }

void qenSocialLobbyGalaxy::OnLobbyMessage(uint64_t lobbyID, uint64_t senderID, uint32_t messageID, uint32_t length) {
  (void)length;
  galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
  // Drops messages for a lobby other than the current one and the local user's own messages coming
  // back.
  if (lobbyID == 0 || lobbyID != m_nGalaxyLobbyID || !matchmaking || senderID == qenGalaxyUser::GetLocalUserID()) {
    return;
  }
  char buffer[1024] = {};
  uint32_t got = 0;
  GalaxyID sender = 0;
  // One byte less than the buffer is offered, so with the full 1023 bytes read the terminator
  // below still lands on the last element.
  GALAXY_TRY(got = matchmaking->GetLobbyMessage(lobbyID, messageID, sender, buffer, sizeof(buffer) - 1));
  // The sender filled in by the platform has to match the one in the callback, or the text would
  // be shown under another user's name.
  if (got == 0 || sender != senderID) {
    return;
  }
  buffer[got] = 0;
  qenStr text = qenStr::Format("%.*s", static_cast<int>(GalaxyCutLength(buffer, CHAT_BYTES)), buffer);
  qenStr name = qenGalaxyUser::GetRemoteUserName(senderID);
  InvokeDelegate<qenStr&, qenStr&>(SocialEvents(), "OnLobbyChatMsg", name, text);
}

void qenSocialLobbyGalaxy::OnLobbyDataUpdated(uint64_t lobbyID) {
  // The browser hands over updates for listed lobbies too; only those for the current lobby may
  // change m_lobbyName.
  if (m_nState != STATE_IN_LOBBY || lobbyID == 0 || lobbyID != m_nGalaxyLobbyID) {
    return;
  }
  char buffer[256] = {};
  if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking()) {
    GALAXY_TRY(matchmaking->GetLobbyDataCopy(lobbyID, "name", buffer, sizeof(buffer)));
    buffer[sizeof(buffer) - 1] = 0;
  }
  m_lobbyName = buffer;
  SocialLog("Updated name of joined lobby to '%s'\n", buffer);
}

void qenSocialLobbyGalaxy::OnJoinRequest(uint64_t userID, const char* connectionString, bool invitation) {
  const char* text = connectionString ? connectionString : "";
  if (m_nState != STATE_UNINITED) {
    SocialLog(invitation ? "Unexpected GameInvitationReceivedListener callback (out of STATE_UNINITED)\n"
                         : "Unexpected GameJoinRequestedListener callback (out of STATE_UNINITED)\n");
    return;
  }
  if (m_bRequestInProgress) {
    SocialLog(invitation ? "Warning: re-entrant callback detected in GameInvitationReceivedListener\n"
                         : "Warning: re-entrant callback detected in GameJoinRequestedListener\n");
    return;
  }
  // Guards the two request fields below: a callback that arrives while this one is being handled
  // is turned away instead of overwriting them.
  m_bRequestInProgress = true;
  m_nRequestUser = userID;
  m_requestString = text;
  if (invitation) {
    // An invitation the user has not accepted joins nothing; the platform's own join
    // request follows when the user chooses to join.
    m_bRequestInProgress = false;
    m_nRequestUser = 0;
    m_requestString = "";
    SocialLog("Received invitation request from %llu with string '%s'\n", static_cast<unsigned long long>(userID),
              text);
    return;
  }
  HandleJoinRequest();
  // Prints the caller's text, because HandleJoinRequest has already emptied m_requestString.
  SocialLog("Received game join request from %llu with string '%s'\n", static_cast<unsigned long long>(userID), text);
}

// A request that comes while the listener is disabled is dropped, yet the request fields are
// cleared on that path too.
void qenSocialLobbyGalaxy::HandleJoinRequest() {
  qenSocialLobbyJoinListenerGalaxy& listener = g_socialLobbyJoinListenerGalaxy;
  if (listener.IsEnabled()) {
    // The lobby id: the decimal number at the first digit; one that does not fit in 64
    // bits names no lobby.
    const char* p = m_requestString.c_str();
    while (*p && (*p < '0' || *p > '9')) {
      p++;
    }
    uint64_t id = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
      uint64_t digit = static_cast<uint64_t>(*p - '0');
      // Tests for overflow before multiplying. With id 1844674407370955161 a digit 5 passes and
      // gives exactly UINT64_MAX, while a digit 6 lowers the limit to 1844674407370955160 and the
      // ID is rejected.
      if (id > (UINT64_MAX - digit) / 10) {
        id = 0;
        break;
      }
      id = id * 10 + digit;
    }
    if (id != 0) {
      // The listener holds a single target, so a later request replaces one that has not been
      // taken yet.
      listener.Queue(qenSocialMakeLobbyTarget(id));
    }
  }
  m_bRequestInProgress = false;
  m_requestString = "";
  m_nRequestUser = 0;
}
