#pragma once
// The social layer's registry. Each online platform bundles its services (manager,
// achievements, sign-in, lobby, lobby browser, join listener, ...) in one interface
// record that registers itself during static initialisation. The primary record's
// services are published at registration into the six global pointers through which the
// rest of the program reaches them; a secondary record publishes, once started, the
// services its publish mask lets through. `main` asks every record's manager whether the
// process should end at once, then starts the records with InitSocialInterfaces.
//
// Threading: records register before main; start-up and the per-frame update run on the
// main thread while the game thread is idle. Nothing here takes a lock.

#include <cstdint>

#include "engine/common/Delegate.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"

class qenSocialManager;
class qenSocialAchievements;
class qenSocialContentManager;
class qenSocialSignIn;
class qenSocialLobbyJoinListener;
class qenSocialLobby;
class qenSocialLobbyMgr;
class qenSocialInvitationMgr;

// Capability bits of a record.
constexpr uint32_t SOCIAL_CAP_ACHIEVEMENTS = 0x1;
constexpr uint32_t SOCIAL_CAP_SIGNIN = 0x4;
constexpr uint32_t SOCIAL_CAP_LOBBIES = 0x8;  // lobby, lobby browser and join listener

// Kinds of a record; any other value is neither started as primary nor published.
constexpr uint32_t SOCIAL_KIND_PRIMARY = 1;
constexpr uint32_t SOCIAL_KIND_SECONDARY = 2;

// One platform's services. Plain record: registration links it, nothing calls it.
struct qenSocialInterface {
  qenStr m_name;
  uint32_t m_capabilities = 0;
  uint32_t m_disabled = 0;
  uint32_t m_kind = 0;
  qenSocialManager* m_pManager = nullptr;
  qenSocialAchievements* m_pAchievements = nullptr;
  qenSocialContentManager* m_pContentManager = nullptr;  // never published
  qenSocialSignIn* m_pSignIn = nullptr;
  qenSocialLobbyJoinListener* m_pLobbyJoinListener = nullptr;
  qenSocialLobby* m_pLobby = nullptr;
  qenSocialLobbyMgr* m_pLobbyMgr = nullptr;
  qenSocialInvitationMgr* m_pInvitationMgr = nullptr;  // never published
  uint32_t m_publishMask = 0;  // ANDed with the capabilities of a secondary record
  qenSocialInterface* m_pNext = nullptr;
  bool m_bInitialised = false;  // the manager's Init has been called (whatever it answered)

  bool IsDisabled() const { return m_disabled != 0; }
  qenSocialManager* Manager() const { return m_pManager; }
  qenSocialInterface* Next() const { return m_pNext; }
};

class qenSocialInterfaces {
 public:
  qenSocialInterface* m_pHead = nullptr;  // newest first
  qenSocialInterface* m_pPrimary = nullptr;
  qenTMap<qenSocialInterface*, qenStr, const char*> m_names;
  int m_argc = 0;
  char** m_argv = nullptr;

  // The record registered under the name, or null.
  qenSocialInterface* Find(const char* name) const;
};

// The registry, made on first use.
qenSocialInterfaces& SocialInterfaces();

// Links the record at the head and maps its name; a primary record becomes the primary
// (a second one is an assertion failure) and publishes all six pointers at once.
void RegisterSocialInterface(qenSocialInterface& record);
// Unlinks a record and withdraws whatever it published (tests and records that end
// before the program).
void UnregisterSocialInterface(qenSocialInterface& record);

// Stores the arguments, calls the manager's Init of every record that is neither disabled
// nor initialised (marking it initialised either way), then publishes the secondaries.
// True only when every Init succeeded.
bool InitSocialInterfaces(int argc, char** argv);

// The primary manager's Update calls this last: every non-primary record's manager
// updates, then "OnUpdate" fires.
void UpdateSocialInterfaces();

// The social event table: "OnInit", "OnShutdown", "OnUpdate", "OnUserNameUpdate" (uint64_t&,
// qenStr&), "OnLobbyCreated", "OnLobbyChatMsg" (qenStr&, qenStr&), "SetPresence" (qenDict&).
// Declared with the engine's other tables in engine/common/Delegate.h.

namespace qen {
extern qenSocialManager* cSocialManager;
extern qenSocialAchievements* cSocialAchievements;
extern qenSocialSignIn* cSocialSignIn;
extern qenSocialLobbyJoinListener* cSocialLobbyJoinListener;
extern qenSocialLobby* cSocialLobby;
extern qenSocialLobbyMgr* cSocialLobbyMgr;
}  // namespace qen
