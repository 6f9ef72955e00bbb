/*
 * Links the platform records into one registry and decides which record's services the six global
 * pointers hold. Registering a primary fills the pointers at once. InitSocialInterfaces first
 * starts the managers, then lets secondary records replace chosen pointers, and finally installs
 * the network hooks that read them. The registry keeps plain pointers to the records, so a record
 * has to stay alive until it is unregistered.
 */
#include "engine/social/SocialInterfaces.h"

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/social/SocialManager.h"
#include "engine/social/SocialNetworkHooks.h"

namespace qen {
// Constant initialisation sets these to null before any constructor runs, so a record that
// publishes during static initialisation cannot have its pointers reset afterwards.
constinit qenSocialManager* cSocialManager = nullptr;
constinit qenSocialAchievements* cSocialAchievements = nullptr;
constinit qenSocialSignIn* cSocialSignIn = nullptr;
constinit qenSocialLobbyJoinListener* cSocialLobbyJoinListener = nullptr;
constinit qenSocialLobby* cSocialLobby = nullptr;
constinit qenSocialLobbyMgr* cSocialLobbyMgr = nullptr;
}  // namespace qen

// Kept for code that names players without a social service; the social layer's own
// name rules do not read it.
static qenCvar playername("playername", "", "A player name to use if no social service is available",
                          CVF_STRING | CVF_ARCHIVE);

qenSocialInterfaces& SocialInterfaces() {
  // Built on the first call, so a record's static constructor finds a complete registry whatever
  // the order of the source files.
  static qenSocialInterfaces s_interfaces;
  return s_interfaces;
}

qenSocialInterface* qenSocialInterfaces::Find(const char* name) const {
  auto* node = m_names.Find(name);
  return node ? node->value : nullptr;
}

// Null members are copied too, so a service the record lacks leaves its global pointer null.
static void PublishAll(const qenSocialInterface& record) {
  qen::cSocialManager = record.m_pManager;
  qen::cSocialAchievements = record.m_pAchievements;
  qen::cSocialSignIn = record.m_pSignIn;
  qen::cSocialLobbyJoinListener = record.m_pLobbyJoinListener;
  qen::cSocialLobby = record.m_pLobby;
  qen::cSocialLobbyMgr = record.m_pLobbyMgr;
}

void RegisterSocialInterface(qenSocialInterface& record) {
  qenSocialInterfaces& registry = SocialInterfaces();
  record.m_pNext = registry.m_pHead;
  registry.m_pHead = &record;
  registry.m_names.Add(record.m_name, &record);
  if (record.m_kind == SOCIAL_KIND_PRIMARY) {
    qenSocialInterface*& m_pPrimary = registry.m_pPrimary;
    QEN_ASSERT(m_pPrimary == nullptr);
    m_pPrimary = &record;
    PublishAll(record);
  }
}

template <class T>
static void Withdraw(T*& published, T* own) {
  // Clears the pointer only while it still holds this record's service, so one that another record
  // has since replaced is kept. Nothing restores an earlier service: when a secondary withdraws
  // its lobby, the pointer becomes null and does not return to the primary's.
  if (own && published == own) {
    published = nullptr;
  }
}

void UnregisterSocialInterface(qenSocialInterface& record) {
  qenSocialInterfaces& registry = SocialInterfaces();
  // Walks the addresses of the links, so removing the head and removing a later record are the
  // same assignment.
  for (qenSocialInterface** link = &registry.m_pHead; *link; link = &(*link)->m_pNext) {
    if (*link == &record) {
      *link = record.m_pNext;
      break;
    }
  }
  record.m_pNext = nullptr;
  // Looks the record up by its current name, so m_name must not change while it is registered. A
  // mapping that belongs to another record of the same name ends the loop and stays.
  for (auto* node = registry.m_names.Find(record.m_name.c_str()); node; node = registry.m_names.Find(record.m_name.c_str())) {
    if (node->value != &record) {
      break;
    }
    registry.m_names.Remove(node);
  }
  if (registry.m_pPrimary == &record) {
    registry.m_pPrimary = nullptr;
  }
  Withdraw(qen::cSocialManager, record.m_pManager);
  Withdraw(qen::cSocialAchievements, record.m_pAchievements);
  Withdraw(qen::cSocialSignIn, record.m_pSignIn);
  Withdraw(qen::cSocialLobbyJoinListener, record.m_pLobbyJoinListener);
  Withdraw(qen::cSocialLobby, record.m_pLobby);
  Withdraw(qen::cSocialLobbyMgr, record.m_pLobbyMgr);
}

bool InitSocialInterfaces(int argc, char** argv) {
  qenSocialInterfaces& registry = SocialInterfaces();
  registry.m_argc = argc;
  registry.m_argv = argv;
  bool allStarted = true;
  for (qenSocialInterface* record = registry.m_pHead; record; record = record->m_pNext) {
    if (record->IsDisabled() || record->m_bInitialised) {
      continue;
    }
    // A failed Init does not stop the remaining records, and a record without a manager counts as
    // started.
    if (record->m_pManager && !record->m_pManager->Init()) {
      allStarted = false;
    }
    record->m_bInitialised = true;
  }
  // The list runs newest first, so if two secondaries offer the same service, the one registered
  // earlier is written last and wins.
  for (qenSocialInterface* record = registry.m_pHead; record; record = record->m_pNext) {
    if (record->m_kind != SOCIAL_KIND_SECONDARY) {
      continue;
    }
    // Capabilities 0xD with a mask of 0x9 give 0x9: achievements and lobbies are replaced, while
    // sign-in keeps its present service.
    uint32_t mask = record->m_capabilities & record->m_publishMask;
    if (mask & SOCIAL_CAP_ACHIEVEMENTS) {
      qen::cSocialAchievements = record->m_pAchievements;
    }
    if (mask & SOCIAL_CAP_LOBBIES) {
      qen::cSocialLobby = record->m_pLobby;
      qen::cSocialLobbyMgr = record->m_pLobbyMgr;
      qen::cSocialLobbyJoinListener = record->m_pLobbyJoinListener;
    }
    if (mask & SOCIAL_CAP_SIGNIN) {
      qen::cSocialSignIn = record->m_pSignIn;
    }
  }
  InstallSocialNetworkHooks();
  return allStarted;
}

void UpdateSocialInterfaces() {
  for (qenSocialInterface* record = SocialInterfaces().m_pHead; record; record = record->m_pNext) {
    // The primary is skipped because its own Update calls this function, and calling it back would
    // recurse without end.
    if (record->m_kind != SOCIAL_KIND_PRIMARY && record->m_pManager) {
      record->m_pManager->Update();
    }
  }
  InvokeDelegate(SocialEvents(), "OnUpdate");
}
