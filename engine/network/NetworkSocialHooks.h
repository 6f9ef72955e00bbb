#pragma once
// What the session layer asks of the social layer (lobbies, the join listener, sign-in
// and the managed transport), through one narrow seam. The built-in answers are those of
// a program without a social layer: no managed transport, no lobby, no join requests,
// not signed in. The social layer installs its own with qenNetwork::SetSocialHooks;
// tests install recording ones.
//
// Threading: the game thread only.

#include <cstdint>

#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/network/NetConnectInfo.h"
#include "engine/network/NetworkUDP.h"

class qenNetworkSocialHooks {
 public:
  // Lobby states the session reads.
  static constexpr int LOBBY_NONE = 0;
  static constexpr int LOBBY_JOINED = 3;

  virtual ~qenNetworkSocialHooks() = default;

  // The social manager's managed transport; null when there is none.
  virtual qenNetworkUDP* GetManagedTransport() { return nullptr; }

  // The lobby.
  virtual int LobbyGetState() { return LOBBY_NONE; }
  virtual bool LobbyHasFailed() { return false; }
  virtual void LobbyJoinNew(const qenSharedPtr<qenNetConnectInfo>& /*target*/) {}
  virtual void LobbyCreateNew(int /*privacy*/) {}
  // The lobby owner's packed address on the managed transport.
  virtual qenNetAddress_t LobbyGetOwner() { return 0; }
  virtual qenStr LobbyGetErrorText() { return qenStr(); }
  virtual void LobbyLeave() {}
  virtual void LobbyCleanUp() {}

  // The join listener: a platform join request waiting to be taken.
  virtual bool HasPendingJoin() { return false; }
  virtual qenSharedPtr<qenNetConnectInfo> GetPendingJoinConnectInfo() { return qenSharedPtr<qenNetConnectInfo>(); }
  // Clears the pending flag and releases the request's target.
  virtual void DropPendingJoin() {}
  virtual void SetJoinListenerEnabled(bool /*enabled*/) {}

  // Sign-in: true when the user may join; otherwise refusal says why (may stay empty).
  virtual bool IsSignedIn(qenStr& refusal) {
    refusal = "";
    return false;
  }
};
