#pragma once
// The platform's lobby: create and join (states 0 to 5 of qenSocialLobby), the lobby's
// name, version and the game's status as lobby data, per-member ready flag and team,
// the connect string "+connect_lobby <id>" as rich presence, lobby chat, and the join
// listener that holds a join the user asked for on the platform until the network layer
// takes it. Invitations the user has not answered are logged and dropped.
//
// Threading: SDK callbacks run on the main thread inside the social manager's Update; the
// network layer and the game call from the game thread between frames.

#include <memory>

#include "engine/network/NetConnectInfo.h"
#include "engine/social/SocialLobby.h"

class qenGalaxyLobbyCreatedListener;
class qenGalaxyLobbyEnteredListener;
class qenGalaxyLobbyLeftListener;
class qenGalaxyLobbyMemberStateListener;
class qenGalaxyGameInvitationReceivedListener;
class qenGalaxyGameJoinRequestedListener;
class qenGalaxyLobbyMessageListener;

class qenSocialLobbyGalaxy : public qenSocialLobby {
 public:
  qenSocialLobbyGalaxy();
  ~qenSocialLobbyGalaxy() override;

  void SetLobbyID(uint64_t id) override;
  void Init() override;
  void Shutdown() override;
  void CreateNew(int32_t privacy) override;
  void JoinNew(const qenSharedPtr<qenNetConnectInfo>& info) override;
  void JoinNew(uint64_t lobbyID) override;
  void SetPrivacy(int32_t privacy) override;
  int32_t GetPrivacy() const override;
  void invite() override;
  void leave() override;
  void cleanUp() override;
  uint32_t getNumMembers() override;
  bool userIsOwner() override;
  uint64_t getOwner() override;
  bool getReadyState() override;
  void setReadyState(bool ready) override;
  void setTeam(const char* team) override;
  void setGameStatus(const char* key, int32_t value) override;
  void setGameStatus(const char* key, const char* value) override;
  void SafeGetPlayerName(qenStr& out, uint64_t userID) override;
  uint64_t getUserIDAt(uint32_t index) override;
  qenStr getUserNameAt(uint32_t index) override;
  bool getUserReadyAt(uint32_t index) override;
  qenStr getTeamAt(uint32_t index) override;
  bool IsMember(uint64_t userID) override;
  void setLobbyName() override;
  bool SendLobbyMessage(const char* text, uint32_t length) override;
  qenStr GetLocalUserName() override;

  // The lobby browser's data listener passes every data update here first.
  void OnLobbyDataUpdated(uint64_t lobbyID);

  // Listener entries.
  void OnLobbyCreated(uint64_t lobbyID, int result);
  void OnLobbyEntered(uint64_t lobbyID, int result);
  void OnJoinRequest(uint64_t userID, const char* connectionString, bool invitation);
  void OnLobbyMessage(uint64_t lobbyID, uint64_t senderID, uint32_t messageID, uint32_t length);

  uint64_t GetGalaxyLobbyID() const { return m_nGalaxyLobbyID; }
  // Tests: back to the state before Init; a request being handled, as when a callback
  // arrives from inside another.
  void Reset();
  void SetRequestInProgress(bool inProgress) { m_bRequestInProgress = inProgress; }

 private:
  void PublishConnectString();
  void HandleJoinRequest();
  void ImplCreateNew();
  void ImplJoinNew();
  void FailCreate();
  void FailJoin();
  void JoinFromInRequestCheck(uint64_t lobbyID);
  // A member's data value through the shared 256-byte buffer; empty when unknown.
  qenStr MemberData(uint64_t memberID, const char* key);
  void SetMemberData(const char* key, const char* value);

  uint64_t m_nGalaxyLobbyID = 0;
  bool m_bRequestInProgress = false;
  uint64_t m_nRequestUser = 0;
  qenStr m_requestString;
  std::unique_ptr<qenGalaxyLobbyCreatedListener> m_pCreatedListener;
  std::unique_ptr<qenGalaxyLobbyEnteredListener> m_pEnteredListener;
  std::unique_ptr<qenGalaxyLobbyLeftListener> m_pLeftListener;
  std::unique_ptr<qenGalaxyLobbyMemberStateListener> m_pMemberStateListener;
  std::unique_ptr<qenGalaxyGameJoinRequestedListener> m_pJoinRequestedListener;
  std::unique_ptr<qenGalaxyGameInvitationReceivedListener> m_pInvitationListener;
  std::unique_ptr<qenGalaxyLobbyMessageListener> m_pMessageListener;
};

class qenSocialLobbyJoinListenerGalaxy : public qenSocialLobbyJoinListener {
 public:
  void SetEnabled(bool enabled) override { m_bAccepting = enabled; }
  // The lobby's join-request handling queues a join here.
  void Queue(const qenSharedPtr<qenNetConnectInfo>& target) {
    m_bPending = true;
    m_pConnectInfo = target;
  }
  void Reset() {
    m_bAccepting = false;
    m_bPending = false;
    m_pConnectInfo = qenSharedPtr<qenNetConnectInfo>();
  }
};

// A connect target of a lobby on another platform; registered by name, never created here.
class qenNetConnectInfoDiscord : public qenNetConnectInfoManaged {
  QEN_DECLARE_RUNTIME_CLASS(qenNetConnectInfoDiscord);

 public:
  // "Discord Lobby ID: <id>" and " (No Secret)" or " (+ Secret)".
  qenStr GetInfoString() const override;

  qenStr m_secret;
};

// The version every lobby of this build carries ("1.9.10").
const char* qenSocialLobbyVersion();
// A new lobby connect target on the managed transport.
qenSharedPtr<qenNetConnectInfoManaged> qenSocialMakeLobbyTarget(uint64_t lobbyID);

extern qenSocialLobbyGalaxy g_socialLobbyGalaxy;
extern qenSocialLobbyJoinListenerGalaxy g_socialLobbyJoinListenerGalaxy;
