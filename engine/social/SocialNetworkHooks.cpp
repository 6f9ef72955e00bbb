/*
 * Forwards the network session's questions and commands to the social services published at the
 * moment of the call. With no service, the lobby state and sign-in answers come from the base
 * class, other queries give null, false, zero or an empty value, and commands do nothing. A single
 * static instance serves the session.
 */
#include "engine/social/SocialNetworkHooks.h"

#include "engine/network/Network.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "engine/social/SocialManager.h"
#include "engine/social/SocialSignIn.h"

// Null means either that no manager is published or that the manager has no transport, and callers
// cannot tell which.
qenNetworkUDP* qenSocialNetworkHooks::GetManagedTransport() {
  return qen::cSocialManager ? qen::cSocialManager->GetNetworkUDP() : nullptr;
}

int qenSocialNetworkHooks::LobbyGetState() {
  return qen::cSocialLobby ? qen::cSocialLobby->GetState() : qenNetworkSocialHooks::LobbyGetState();
}

// A missing lobby counts as not failed, so false does not prove that a lobby exists.
bool qenSocialNetworkHooks::LobbyHasFailed() { return qen::cSocialLobby && qen::cSocialLobby->HasFailed(); }

void qenSocialNetworkHooks::LobbyJoinNew(const qenSharedPtr<qenNetConnectInfo>& target) {
  if (qen::cSocialLobby) {
    qen::cSocialLobby->JoinNew(target);
  }
}

void qenSocialNetworkHooks::LobbyCreateNew(int privacy) {
  if (qen::cSocialLobby) {
    qen::cSocialLobby->CreateNew(privacy);
  }
}

qenNetAddress_t qenSocialNetworkHooks::LobbyGetOwner() {
  // On the managed transport a peer's address is its platform ID.
  return qen::cSocialLobby ? qen::cSocialLobby->getOwner() : 0;
}

qenStr qenSocialNetworkHooks::LobbyGetErrorText() {
  return qen::cSocialLobby ? qen::cSocialLobby->GetErrorText() : qenStr();
}

void qenSocialNetworkHooks::LobbyLeave() {
  if (qen::cSocialLobby) {
    qen::cSocialLobby->leave();
  }
}

void qenSocialNetworkHooks::LobbyCleanUp() {
  if (qen::cSocialLobby) {
    qen::cSocialLobby->cleanUp();
  }
}

bool qenSocialNetworkHooks::HasPendingJoin() {
  return qen::cSocialLobbyJoinListener && qen::cSocialLobbyJoinListener->HasPendingJoin();
}

// The base listener returns its target whatever the pending flag says, so HasPendingJoin is the
// test for a request. The returned shared pointer keeps the target alive after DropPendingJoin
// releases the listener's own.
qenSharedPtr<qenNetConnectInfo> qenSocialNetworkHooks::GetPendingJoinConnectInfo() {
  return qen::cSocialLobbyJoinListener ? qen::cSocialLobbyJoinListener->GetConnectInfo()
                                       : qenSharedPtr<qenNetConnectInfo>();
}

void qenSocialNetworkHooks::DropPendingJoin() {
  if (qen::cSocialLobbyJoinListener) {
    qen::cSocialLobbyJoinListener->DropPending();
  }
}

void qenSocialNetworkHooks::SetJoinListenerEnabled(bool enabled) {
  if (qen::cSocialLobbyJoinListener) {
    qen::cSocialLobbyJoinListener->SetEnabled(enabled);
  }
}

bool qenSocialNetworkHooks::IsSignedIn(qenStr& refusal) {
  if (!qen::cSocialSignIn) {
    return qenNetworkSocialHooks::IsSignedIn(refusal);
  }
  // Cleared first because a service may leave the text alone, as the base sign-in does, and the
  // caller's old text would then survive.
  refusal = "";
  return qen::cSocialSignIn->IsSignedIn(refusal);
}

qenSocialNetworkHooks& SocialNetworkHooks() {
  // Static storage keeps the address handed to the session valid after installation, and
  // installing again passes the same object.
  static qenSocialNetworkHooks s_hooks;
  return s_hooks;
}

void InstallSocialNetworkHooks() { qenNetwork::SetSocialHooks(&SocialNetworkHooks()); }
