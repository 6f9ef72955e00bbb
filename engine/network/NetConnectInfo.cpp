/*
 * Registers the connect target classes and makes an instance from a run-time class, giving a null
 * pointer for a class outside the family.
 */
#include "engine/network/NetConnectInfo.h"

#include <cinttypes>
#include <cstdio>

QEN_IMPLEMENT_RUNTIME_CLASS(qenNetConnectInfo, qenObject);
QEN_IMPLEMENT_RUNTIME_CLASS(qenNetConnectInfoManaged, qenNetConnectInfo);

qenStr qenNetConnectInfoManaged::GetInfoString() const {
  char text[48];
  // Ten characters, up to 20 digits and the terminator need 31 bytes.
  std::snprintf(text, sizeof(text), "Lobby ID: %" PRIu64, m_lobbyID);
  return qenStr(text);
}

qenSharedPtr<qenNetConnectInfo> qenNetCreateConnectInfo(const qenRuntimeClass& cls) {
  if (!cls.IsSubclassOf(&qenNetConnectInfo::s_runtimeClass)) {
    return qenSharedPtr<qenNetConnectInfo>();
  }
  return qenSharedPtr<qenNetConnectInfo>(static_cast<qenNetConnectInfo*>(cls.CreateInstance()));
}
