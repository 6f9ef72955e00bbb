#pragma once
// Lobbies: where a network game hosted or joined through the platform meets. The lobby
// names the host (the owner's platform ID is the host's address on the managed
// transport), carries the game's public information as lobby data and per-member data
// (ready flag, team), and publishes the connect string friends join with. The lobby
// browser lists the public lobbies a client can join; the join listener holds a join
// request from the platform until the network layer takes it.
//
// The base classes give the answers of a platform without lobbies.
//
// Threading: the network layer, the game and the menus call from the game thread;
// platform callbacks run on the main thread during the social manager's Update.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Dict.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"

class qenNetConnectInfo;
class qenNetConnectInfoManaged;

class qenSocialLobby {
 public:
  enum state_e {
    STATE_UNINITED = 0,
    STATE_CREATING = 1,
    STATE_JOINING = 2,
    STATE_IN_LOBBY = 3,
    STATE_CREATE_FAILED = 4,
    STATE_JOIN_FAILED = 5,
    STATE_FAILED = 6,  // never set
  };

  virtual ~qenSocialLobby() = default;
  virtual void SetLobbyID(uint64_t id) { m_nLobbyID = id; }
  virtual void Init() {}
  virtual void Shutdown() {}
  virtual void CreateNew(int32_t privacy) { (void)privacy; }
  virtual void JoinNew(const qenSharedPtr<qenNetConnectInfo>& info) { (void)info; }
  virtual void JoinNew(uint64_t lobbyID) { (void)lobbyID; }
  virtual qenStr GetErrorText() const { return m_errorText; }
  virtual void SetPrivacy(int32_t privacy) { (void)privacy; }
  virtual int32_t GetPrivacy() const { return 3; }
  // The privacy values a host may choose; false when the service offers no list.
  virtual bool GetPrivacyTypes(qenArray<int32_t>& out) const {
    (void)out;
    return false;
  }
  virtual void invite() {}
  virtual void leave() {}
  virtual void cleanUp() {}
  virtual int32_t GetState() const { return m_nState; }
  virtual bool HasFailed() const {
    return m_nState == STATE_CREATE_FAILED || m_nState == STATE_JOIN_FAILED || m_nState == STATE_FAILED;
  }
  virtual uint32_t getNumMembers() { return 0; }
  virtual bool userIsOwner() { return false; }
  virtual uint64_t getOwner() { return 0; }
  virtual bool getReadyState() { return false; }
  virtual void setReadyState(bool ready) { (void)ready; }
  virtual void setTeam(const char* team) { (void)team; }
  virtual void setGameStatus(const char* key, int32_t value) { (void)key, (void)value; }
  virtual void setGameStatus(const char* key, const char* value) { (void)key, (void)value; }
  virtual void SafeGetPlayerName(qenStr& out, uint64_t userID) {
    (void)userID;
    out = "Player";
  }
  virtual uint64_t getUserIDAt(uint32_t index) {
    (void)index;
    return 0;
  }
  virtual qenStr getUserNameAt(uint32_t index) {
    (void)index;
    return qenStr();
  }
  virtual bool getUserReadyAt(uint32_t index) {
    (void)index;
    return false;
  }
  virtual qenStr getTeamAt(uint32_t index) {
    (void)index;
    return qenStr();
  }
  virtual bool IsMember(uint64_t userID) {
    (void)userID;
    return false;
  }
  virtual qenStr GetLobbyName() const { return m_lobbyName; }
  virtual uint64_t GetLobbyID() const { return m_nLobbyID; }
  virtual void setLobbyName() {}
  // Sends a chat line to the lobby; false without a lobby (the caller then uses the
  // game's own chat).
  virtual bool SendLobbyMessage(const char* text, uint32_t length) {
    (void)text, (void)length;
    return false;
  }
  virtual qenStr GetLocalUserName() { return qenStr(); }

 protected:
  uint64_t m_nLobbyID = 0;
  int32_t m_nState = STATE_UNINITED;
  int32_t m_nPrivacy = 0;
  bool m_bFlag = false;
  qenStr m_lobbyName;
  qenStr m_errorText;
};

// A join request from the platform, held until the network layer takes it (it clears the
// pending flag itself).
class qenSocialLobbyJoinListener {
 public:
  virtual ~qenSocialLobbyJoinListener() = default;
  virtual bool HasPendingJoin() const { return m_bPending; }
  virtual void SetEnabled(bool enabled) { (void)enabled; }
  virtual bool IsEnabled() const { return m_bAccepting; }
  virtual qenSharedPtr<qenNetConnectInfo> GetConnectInfo() const { return m_pConnectInfo; }
  void ClearPending() { m_bPending = false; }
  // The network layer took or refused the request: the flag is cleared and the target
  // released.
  void DropPending();

 protected:
  bool m_bAccepting = false;
  bool m_bPending = false;
  qenSharedPtr<qenNetConnectInfo> m_pConnectInfo;
};

// One browsed lobby.
struct qenSocialLobbyInfo {
  uint64_t m_nLobbyID = 0;
  qenStr m_name;
  int32_t m_nPlayers = 0;
  int32_t m_nMaxPlayers = 0;
  qenStr m_version;
  qenSharedPtr<qenDict> m_pLobbyData;
  qenSharedPtr<qenNetConnectInfoManaged> m_pConnectInfo;
};

class qenSocialLobbyMgr {
 public:
  enum state_e {
    STATE_IDLE = 0,
    STATE_LISTED = 1,
    STATE_SEARCHING = 2,
    STATE_FAILED = 4,
    STATE_NOT_SIGNED_IN = 5,
  };

  virtual ~qenSocialLobbyMgr() = default;
  virtual void Init() {}
  virtual void Shutdown() {}
  virtual void refresh(bool skip, int32_t gameMode) { (void)skip, (void)gameMode; }
  virtual void Update() {}
  virtual int32_t GetState() const { return m_nState; }
  virtual uint32_t GetNumLobbies() const { return m_lobbies.Length(); }
  virtual uint64_t GetLobbyID(uint32_t index) const;
  virtual const qenSocialLobbyInfo& GetLobby(uint32_t index) const;
  virtual qenStr GetLobbyName(uint32_t index) const;
  virtual qenSharedPtr<qenDict> GetLobbyData(uint32_t index) const { return GetLobby(index).m_pLobbyData; }
  virtual qenStr getPlayerCount(uint32_t index) {
    (void)index;
    return qenStr();
  }
  bool HasListChanged() const { return m_bListChanged; }
  void ClearListChanged() { m_bListChanged = false; }

 protected:
  qenArray<qenSocialLobbyInfo> m_lobbies;
  int32_t m_nState = STATE_IDLE;
  bool m_bListChanged = false;
};
