#include "engine/social/SocialInterfaces.h"

namespace {
constinit qenSocialInterface* g_pFirst = nullptr;
constinit qenSocialInterface* g_pLast = nullptr;
}  // namespace

namespace qenSocial {
constinit qenSocialManager* cManager = nullptr;

qenSocialInterface* FirstInterface() { return g_pFirst; }
}  // namespace qenSocial

qenSocialInterface::qenSocialInterface(qenSocialManager* manager, uint32_t capabilities, int32_t disabled)
    : m_nDisabled(disabled), m_pManager(manager), m_capabilities(capabilities) {
  if (g_pLast) {
    g_pLast->m_pNext = this;
  } else {
    g_pFirst = this;
  }
  g_pLast = this;
}

qenSocialInterface::~qenSocialInterface() {
  qenSocialInterface* previous = nullptr;
  for (qenSocialInterface* record = g_pFirst; record; previous = record, record = record->m_pNext) {
    if (record != this) {
      continue;
    }
    (previous ? previous->m_pNext : g_pFirst) = m_pNext;
    if (g_pLast == this) {
      g_pLast = previous;
    }
    break;
  }
  if (m_pManager && qenSocial::cManager == m_pManager) {
    qenSocial::cManager = nullptr;
  }
}

bool InitSocialInterfaces(int argc, char** argv) {
  bool allStarted = true;
  for (qenSocialInterface* record = g_pFirst; record; record = record->m_pNext) {
    if (record->IsDisabled() || record->m_bInitialised || !record->m_pManager) {
      continue;
    }
    if (!record->m_pManager->Init(argc, argv)) {
      allStarted = false;
      continue;
    }
    record->m_bInitialised = true;
    if (record->m_capabilities & SOCIAL_CAPABILITY_MANAGER) {
      qenSocial::cManager = record->m_pManager;
    }
  }
  return allStarted;
}
