#pragma once
// The lobby browser: lists the public lobbies of this game version that are not full,
// asks each one's data and keeps a record per lobby (name, player counts, version, all
// its data and a connect target on the managed transport). The join page starts a search
// with refresh, watches the state and the list-changed flag and joins a record's target.
//
// Threading: callbacks on the main thread inside the social manager's Update; the join
// page reads from the game thread between frames.

#include <memory>

#include "engine/social/SocialLobby.h"

class qenGalaxyLobbyDataListener;
class qenGalaxyLobbyListListener;

class qenSocialLobbyMgrGalaxy : public qenSocialLobbyMgr {
 public:
  qenSocialLobbyMgrGalaxy();
  ~qenSocialLobbyMgrGalaxy() override;

  void Init() override;
  void Shutdown() override;
  void refresh(bool skip, int32_t gameMode) override;
  void Update() override;
  qenStr getPlayerCount(uint32_t index) override;

  // Listener entries.
  void OnLobbyList(uint32_t count, bool failure);
  void OnLobbyDataUpdated(uint64_t lobbyID, uint64_t memberID);

  // Tests: back to the state before Init.
  void Reset();

 private:
  std::unique_ptr<qenGalaxyLobbyDataListener> m_pDataListener;
  std::unique_ptr<qenGalaxyLobbyListListener> m_pListListener;
};

extern qenSocialLobbyMgrGalaxy g_socialLobbyMgrGalaxy;
