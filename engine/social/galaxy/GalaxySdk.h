#pragma once
// Our stand-in for the closed social-platform SDK: the calls and listener interfaces the
// social layer makes, and nothing else. Two modes, chosen at Init from the environment
// (the SDK starts before the engine's console variables exist):
//   QEN_SOCIAL_MODE      "offline" (default): Init succeeds, sign-in fails at the next
//                        ProcessData with reason 1 (service not available), overlay state 1.
//   QEN_SOCIAL_MODE      "simulated": sign-in succeeds as QEN_SOCIAL_USER ("<id>:<persona
//                        name>"); statistics, achievements, presence, lobbies and each
//                        user's peer-to-peer port live in files under QEN_SOCIAL_REGISTRY,
//                        each replaced whole on every change, so processes on this machine
//                        share them; peer-to-peer packets travel over UDP on 127.0.0.1.
// The client ID and secret reach Init as options; the stand-in keeps them in memory only.
//
// Every call may throw IError. Listener callbacks run only inside ProcessData, on the
// thread that calls it. Other calls may come from any thread: the stand-in's state sits
// behind one lock, which is never held while a callback runs.

#include <cstdint>
#include <exception>

namespace galaxy::api {

using GalaxyID = uint64_t;

// What every call may throw.
class IError : public std::exception {
 public:
  enum Type : int { UNAUTHORIZED_ACCESS = 0, INVALID_ARGUMENT = 1, INVALID_STATE = 2, RUNTIME_ERROR = 3 };
  virtual const char* GetName() const = 0;
  virtual const char* GetMsg() const = 0;
  virtual Type GetType() const = 0;
  const char* what() const noexcept override { return GetMsg(); }
};

struct InitOptions {
  const char* clientID = nullptr;
  const char* clientSecret = nullptr;
  const char* configFilePath = nullptr;
  const char* storagePath = nullptr;
};

void Init(const InitOptions& options);
// Delivers the queued callbacks to the registered listeners.
void ProcessData();
void Shutdown();

// ---- Listeners -------------------------------------------------------------------------

enum ListenerType {
  AUTH,
  OVERLAY_INITIALIZATION_STATE_CHANGE,
  OVERLAY_VISIBILITY_CHANGE,
  PERSONA_DATA_CHANGED,
  USER_STATS_AND_ACHIEVEMENTS_RETRIEVE,
  STATS_AND_ACHIEVEMENTS_STORE,
  ACHIEVEMENT_CHANGE,
  LOBBY_CREATED,
  LOBBY_ENTERED,
  LOBBY_LEFT,
  LOBBY_MEMBER_STATE,
  GAME_JOIN_REQUESTED,
  GAME_INVITATION_RECEIVED,
  LOBBY_LIST,
  LOBBY_DATA,
  LOBBY_MESSAGE,
  LISTENER_TYPE_END
};

class IGalaxyListener {
 public:
  virtual ~IGalaxyListener() = default;
};

template <ListenerType type>
class GalaxyTypeAwareListener : public IGalaxyListener {
 public:
  static ListenerType GetListenerType() { return type; }
};

class IListenerRegistrar {
 public:
  virtual ~IListenerRegistrar() = default;
  virtual void Register(ListenerType type, IGalaxyListener* listener) = 0;
  virtual void Unregister(ListenerType type, IGalaxyListener* listener) = 0;
};

// A listener that registers itself under its type while it lives.
template <class Listener>
class SelfRegisteringListener : public Listener {
 public:
  SelfRegisteringListener();
  ~SelfRegisteringListener() override;
  SelfRegisteringListener(const SelfRegisteringListener&) = delete;
  SelfRegisteringListener& operator=(const SelfRegisteringListener&) = delete;
};

enum AuthFailureReason : int {
  FAILURE_REASON_UNDEFINED = 0,
  FAILURE_REASON_GALAXY_SERVICE_NOT_AVAILABLE = 1,
  FAILURE_REASON_GALAXY_SERVICE_NOT_SIGNED_IN = 2,
  FAILURE_REASON_CONNECTION_FAILURE = 3,
  FAILURE_REASON_NO_LICENSE = 4,
  FAILURE_REASON_INVALID_CREDENTIALS = 5,
  FAILURE_REASON_GALAXY_NOT_INITIALIZED = 6,
  FAILURE_REASON_EXTERNAL_SERVICE_FAILURE = 7
};

class IAuthListener : public GalaxyTypeAwareListener<AUTH> {
 public:
  virtual void OnAuthSuccess() = 0;
  virtual void OnAuthFailure(AuthFailureReason reason) = 0;
  virtual void OnAuthLost() = 0;
};

enum OverlayState : int {
  OVERLAY_STATE_UNDEFINED = 0,
  OVERLAY_STATE_NOT_SUPPORTED = 1,
  OVERLAY_STATE_DISABLED = 2,
  OVERLAY_STATE_FAILED_TO_INITIALIZE = 3,
  OVERLAY_STATE_INITIALIZED = 4
};

class IOverlayInitializationStateChangeListener : public GalaxyTypeAwareListener<OVERLAY_INITIALIZATION_STATE_CHANGE> {
 public:
  virtual void OnOverlayStateChanged(OverlayState state) = 0;
};

class IOverlayVisibilityChangeListener : public GalaxyTypeAwareListener<OVERLAY_VISIBILITY_CHANGE> {
 public:
  virtual void OnOverlayVisibilityChanged(bool visible) = 0;
};

// Bits of a persona change.
constexpr uint32_t PERSONA_CHANGE_NAME = 0x1;
constexpr uint32_t PERSONA_CHANGE_AVATAR = 0x2;

class IPersonaDataChangedListener : public GalaxyTypeAwareListener<PERSONA_DATA_CHANGED> {
 public:
  virtual void OnPersonaDataChanged(GalaxyID userID, uint32_t personaStateChange) = 0;
};

enum StatsFailureReason : int { STATS_FAILURE_REASON_UNDEFINED = 0, STATS_FAILURE_REASON_CONNECTION_FAILURE = 1 };

class IUserStatsAndAchievementsRetrieveListener : public GalaxyTypeAwareListener<USER_STATS_AND_ACHIEVEMENTS_RETRIEVE> {
 public:
  virtual void OnUserStatsAndAchievementsRetrieveSuccess(GalaxyID userID) = 0;
  virtual void OnUserStatsAndAchievementsRetrieveFailure(GalaxyID userID, StatsFailureReason reason) = 0;
};

class IStatsAndAchievementsStoreListener : public GalaxyTypeAwareListener<STATS_AND_ACHIEVEMENTS_STORE> {
 public:
  virtual void OnUserStatsAndAchievementsStoreSuccess() = 0;
  virtual void OnUserStatsAndAchievementsStoreFailure(StatsFailureReason reason) = 0;
};

class IAchievementChangeListener : public GalaxyTypeAwareListener<ACHIEVEMENT_CHANGE> {
 public:
  virtual void OnAchievementUnlocked(const char* name) = 0;
};

class IGameJoinRequestedListener : public GalaxyTypeAwareListener<GAME_JOIN_REQUESTED> {
 public:
  // The user chose to join another user's game.
  virtual void OnGameJoinRequested(GalaxyID userID, const char* connectionString) = 0;
};

class IGameInvitationReceivedListener : public GalaxyTypeAwareListener<GAME_INVITATION_RECEIVED> {
 public:
  // Another user invited this one; the user has not answered.
  virtual void OnGameInvitationReceived(GalaxyID userID, const char* connectionString) = 0;
};

enum LobbyType : int {
  LOBBY_TYPE_PRIVATE = 0,
  LOBBY_TYPE_FRIENDS_ONLY = 1,
  LOBBY_TYPE_PUBLIC = 2,
  LOBBY_TYPE_INVISIBLE_TO_FRIENDS = 3
};
enum LobbyTopologyType : int { LOBBY_TOPOLOGY_TYPE_FCM = 0, LOBBY_TOPOLOGY_TYPE_STAR = 1, LOBBY_TOPOLOGY_TYPE_CONNECTIONLESS = 2 };
enum LobbyCreateResult : int { LOBBY_CREATE_RESULT_SUCCESS = 0, LOBBY_CREATE_RESULT_ERROR = 1 };
enum LobbyEnterResult : int {
  LOBBY_ENTER_RESULT_SUCCESS = 0,
  LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST = 1,
  LOBBY_ENTER_RESULT_LOBBY_IS_FULL = 2,
  LOBBY_ENTER_RESULT_ERROR = 3
};
enum LobbyComparisonType : int { LOBBY_COMPARISON_TYPE_EQUAL = 0 };
enum P2PSendType : int { P2P_SEND_UNRELIABLE = 0, P2P_SEND_RELIABLE = 1, P2P_SEND_UNRELIABLE_IMMEDIATE = 2 };
constexpr uint32_t LOBBY_MEMBER_STATE_CHANGED_ENTERED = 0x1;
constexpr uint32_t LOBBY_MEMBER_STATE_CHANGED_LEFT = 0x2;

class ILobbyCreatedListener : public GalaxyTypeAwareListener<LOBBY_CREATED> {
 public:
  virtual void OnLobbyCreated(GalaxyID lobbyID, LobbyCreateResult result) = 0;
};

class ILobbyEnteredListener : public GalaxyTypeAwareListener<LOBBY_ENTERED> {
 public:
  virtual void OnLobbyEntered(GalaxyID lobbyID, LobbyEnterResult result) = 0;
};

class ILobbyLeftListener : public GalaxyTypeAwareListener<LOBBY_LEFT> {
 public:
  virtual void OnLobbyLeft(GalaxyID lobbyID, bool ioFailure) = 0;
};

class ILobbyMemberStateListener : public GalaxyTypeAwareListener<LOBBY_MEMBER_STATE> {
 public:
  virtual void OnLobbyMemberStateChanged(GalaxyID lobbyID, GalaxyID memberID, uint32_t memberStateChange) = 0;
};

class ILobbyListListener : public GalaxyTypeAwareListener<LOBBY_LIST> {
 public:
  virtual void OnLobbyList(uint32_t lobbyCount, bool ioFailure) = 0;
};

class ILobbyDataListener : public GalaxyTypeAwareListener<LOBBY_DATA> {
 public:
  virtual void OnLobbyDataUpdated(GalaxyID lobbyID, GalaxyID memberID) = 0;
};

class ILobbyMessageListener : public GalaxyTypeAwareListener<LOBBY_MESSAGE> {
 public:
  // Read the message with IMatchmaking::GetLobbyMessage.
  virtual void OnLobbyMessageReceived(GalaxyID lobbyID, GalaxyID senderID, uint32_t messageID,
                                      uint32_t messageLength) = 0;
};

// ---- Interfaces ------------------------------------------------------------------------

class IUser {
 public:
  virtual ~IUser() = default;
  virtual bool SignedIn() = 0;
  virtual bool IsLoggedOn() = 0;
  virtual GalaxyID GetGalaxyID() = 0;
  virtual void SignInGalaxy(bool requireOnline = false) = 0;
};

class IFriends {
 public:
  virtual ~IFriends() = default;
  // The text stays valid until the next call of this function.
  virtual const char* GetPersonaName() = 0;
  virtual void GetPersonaNameCopy(char* buffer, uint32_t bufferLength) = 0;
  virtual void GetFriendPersonaNameCopy(GalaxyID userID, char* buffer, uint32_t bufferLength) = 0;
  virtual void SetRichPresence(const char* key, const char* value) = 0;
  virtual void ClearRichPresence() = 0;
  virtual void ShowOverlayInviteDialog(const char* connectionString) = 0;
};

class IStats {
 public:
  virtual ~IStats() = default;
  virtual void RequestUserStatsAndAchievements(GalaxyID userID = 0) = 0;
  virtual int32_t GetStatInt(const char* name, GalaxyID userID = 0) = 0;
  virtual void SetStatInt(const char* name, int32_t value) = 0;
  virtual void GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime, GalaxyID userID = 0) = 0;
  virtual void SetAchievement(const char* name) = 0;
  virtual void ClearAchievement(const char* name) = 0;
  virtual void StoreStatsAndAchievements() = 0;
  // The text stays valid until the next call of this function.
  virtual const char* GetAchievementDisplayName(const char* name) = 0;
};

class IUtils {
 public:
  virtual ~IUtils() = default;
  virtual OverlayState GetOverlayState() = 0;
  virtual bool IsOverlayVisible() = 0;
};

// Lobbies. Getters of a lobby's data read the registry's copy at the time of the call;
// texts returned as pointers stay valid until the next call of the same function.
class IMatchmaking {
 public:
  virtual ~IMatchmaking() = default;
  virtual void CreateLobby(LobbyType type, uint32_t maxMembers, bool joinable, LobbyTopologyType topology) = 0;
  virtual void JoinLobby(GalaxyID lobbyID) = 0;
  virtual void LeaveLobby(GalaxyID lobbyID) = 0;
  virtual bool SetLobbyType(GalaxyID lobbyID, LobbyType type) = 0;
  virtual void RequestLobbyList(bool allowFullLobbies = false) = 0;
  virtual void AddRequestLobbyListStringFilter(const char* key, const char* value, LobbyComparisonType comparison) = 0;
  virtual void AddRequestLobbyListNumericalFilter(const char* key, int32_t value, LobbyComparisonType comparison) = 0;
  virtual GalaxyID GetLobbyByIndex(uint32_t index) = 0;
  virtual void RequestLobbyData(GalaxyID lobbyID) = 0;
  virtual const char* GetLobbyData(GalaxyID lobbyID, const char* key) = 0;
  virtual void GetLobbyDataCopy(GalaxyID lobbyID, const char* key, char* buffer, uint32_t bufferLength) = 0;
  virtual bool SetLobbyData(GalaxyID lobbyID, const char* key, const char* value) = 0;
  virtual uint32_t GetLobbyDataCount(GalaxyID lobbyID) = 0;
  virtual bool GetLobbyDataByIndex(GalaxyID lobbyID, uint32_t index, char* key, uint32_t keyLength, char* value,
                                   uint32_t valueLength) = 0;
  virtual uint32_t GetNumLobbyMembers(GalaxyID lobbyID) = 0;
  virtual uint32_t GetMaxNumLobbyMembers(GalaxyID lobbyID) = 0;
  virtual GalaxyID GetLobbyMemberByIndex(GalaxyID lobbyID, uint32_t index) = 0;
  virtual void GetLobbyMemberDataCopy(GalaxyID lobbyID, GalaxyID memberID, const char* key, char* buffer,
                                      uint32_t bufferLength) = 0;
  virtual void SetLobbyMemberData(GalaxyID lobbyID, const char* key, const char* value) = 0;
  virtual GalaxyID GetLobbyOwner(GalaxyID lobbyID) = 0;
  virtual bool SendLobbyMessage(GalaxyID lobbyID, const void* data, uint32_t dataSize) = 0;
  // Copies a received message (at most bufferLength bytes); its length, 0 when unknown.
  virtual uint32_t GetLobbyMessage(GalaxyID lobbyID, uint32_t messageID, GalaxyID& senderID, char* buffer,
                                   uint32_t bufferLength) = 0;
};

// Peer-to-peer packets between signed-in users, by user ID.
class INetworking {
 public:
  virtual ~INetworking() = default;
  virtual bool SendP2PPacket(GalaxyID galaxyID, const void* data, uint32_t dataSize, P2PSendType sendType,
                             uint8_t channel = 0) = 0;
  // True with the waiting packet's size when one waits on the channel.
  virtual bool IsP2PPacketAvailable(uint32_t* outMessageSize, uint8_t channel = 0) = 0;
  // The waiting packet, cut to destSize bytes; false when none waits.
  virtual bool ReadP2PPacket(void* dest, uint32_t destSize, uint32_t* outBytesRead, GalaxyID& outGalaxyID,
                             uint8_t channel = 0) = 0;
};

// Null before Init, after Shutdown, and for an interface a test has hidden.
IUser* User();
IFriends* Friends();
IStats* Stats();
IUtils* Utils();
IMatchmaking* Matchmaking();
INetworking* Networking();
// Always answers; listeners may register before Init.
IListenerRegistrar* ListenerRegistrar();

template <class Listener>
SelfRegisteringListener<Listener>::SelfRegisteringListener() {
  if (IListenerRegistrar* registrar = ListenerRegistrar()) {
    registrar->Register(Listener::GetListenerType(), this);
  }
}

template <class Listener>
SelfRegisteringListener<Listener>::~SelfRegisteringListener() {
  if (IListenerRegistrar* registrar = ListenerRegistrar()) {
    registrar->Unregister(Listener::GetListenerType(), this);
  }
}

}  // namespace galaxy::api
