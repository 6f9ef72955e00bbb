#pragma once
// Connect targets: what a connection that is not made by host name and port aims at.
// qenNetConnectInfo names the socket library (transport) to use; qenNetConnectInfoManaged
// adds the lobby id of the lobby service, and the social layer derives its own kinds from
// it. They are run-time classes, so the social layer can create and pass its kinds by
// name; instances come from the object heap and are held by qenSharedPtr.
//
// Threading: made and read on the game thread; the shared pointer's count is atomic.

#include <cstdint>

#include "engine/common/SharedPtr.h"
#include "engine/common/Str.h"
#include "engine/framework/RuntimeClass.h"

class qenNetworkUDP;

class qenNetConnectInfo : public qenObject {
  QEN_DECLARE_RUNTIME_CLASS(qenNetConnectInfo);

 public:
  // A description for the log ("Got join request for %s").
  virtual qenStr GetInfoString() const { return qenStr("No Info"); }

  // The transport of the target; null when the target names none. Not owned.
  qenNetworkUDP* m_pSocketLib = nullptr;
};

class qenNetConnectInfoManaged : public qenNetConnectInfo {
  QEN_DECLARE_RUNTIME_CLASS(qenNetConnectInfoManaged);

 public:
  // "Lobby ID: " and the id in decimal.
  qenStr GetInfoString() const override;

  uint64_t m_lobbyID = 0;
};

// A new target of the class, held by a shared pointer; null for an unknown or abstract
// class, or one that is no connect target.
qenSharedPtr<qenNetConnectInfo> qenNetCreateConnectInfo(const qenRuntimeClass& cls);
