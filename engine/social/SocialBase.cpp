// Answers of the base social services: a platform without sign-in, achievements or lobbies.
#include "engine/common/Assert.h"
#include "engine/network/NetConnectInfo.h"
#include "engine/social/SocialLobby.h"
#include "engine/social/SocialSignIn.h"

// Indices start at zero and the shown number at one, so localUser 0 gives "Player(1)".
void qenSocialSignIn::GetUserName(qenStr& out, int localUser) { out = qenStr::Format("Player(%d)", localUser + 1); }

uint64_t qenSocialSignIn::GetUserID(int localUser) {
  (void)localUser;
  return 0;
}

bool qenSocialSignIn::IsSignedIn(qenStr& errorText) {
  (void)errorText;
  // errorText stays as the caller passed it, because this answer never refuses.
  return true;
}

void qenSocialLobbyJoinListener::DropPending() {
  m_bPending = false;
  // Releases this listener's hold on the target, which ClearPending keeps.
  m_pConnectInfo = qenSharedPtr<qenNetConnectInfo>();
}

uint64_t qenSocialLobbyMgr::GetLobbyID(uint32_t index) const {
  return index < m_lobbies.Length() ? m_lobbies[index].m_nLobbyID : 0;
}

const qenSocialLobbyInfo& qenSocialLobbyMgr::GetLobby(uint32_t index) const {
  uint32_t m_dwSize = m_lobbies.Length();
  QEN_ASSERT(index < m_dwSize);
  // Static because the function returns a reference, which must stay valid after the call when the
  // index is out of range.
  static const qenSocialLobbyInfo s_none;
  return index < m_dwSize ? m_lobbies[index] : s_none;
}

qenStr qenSocialLobbyMgr::GetLobbyName(uint32_t index) const {
  return index < m_lobbies.Length() ? m_lobbies[index].m_name : qenStr();
}
