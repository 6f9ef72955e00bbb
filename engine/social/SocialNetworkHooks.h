#pragma once
// The social layer's answers to the network session: the managed transport of the social
// manager, the published lobby, join listener and sign-in service. Each call reads the
// published pointer when it runs, so a service published or withdrawn later is seen at
// once; where a service is missing the answer is that of a program without it.
// InitSocialInterfaces installs these hooks into the default session.
//
// Threading: the game thread only, like the session.

#include "engine/network/NetworkSocialHooks.h"

class qenSocialNetworkHooks : public qenNetworkSocialHooks {
 public:
  qenNetworkUDP* GetManagedTransport() override;
  int LobbyGetState() override;
  bool LobbyHasFailed() override;
  void LobbyJoinNew(const qenSharedPtr<qenNetConnectInfo>& target) override;
  void LobbyCreateNew(int privacy) override;
  qenNetAddress_t LobbyGetOwner() override;
  qenStr LobbyGetErrorText() override;
  void LobbyLeave() override;
  void LobbyCleanUp() override;
  bool HasPendingJoin() override;
  qenSharedPtr<qenNetConnectInfo> GetPendingJoinConnectInfo() override;
  void DropPendingJoin() override;
  void SetJoinListenerEnabled(bool enabled) override;
  bool IsSignedIn(qenStr& refusal) override;
};

// The one instance, installed into the default session.
qenSocialNetworkHooks& SocialNetworkHooks();
void InstallSocialNetworkHooks();
