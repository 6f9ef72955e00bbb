/*
 * Listens for the "SetPresence" event from construction to destruction and forwards the values
 * that the definition block maps to platform keys.
 */
#include "engine/social/galaxy/SocialGalaxyRichPresence.h"

#include <exception>

#include "engine/common/Delegate.h"
#include "engine/social/galaxy/SocialGalaxyError.h"

qenGalaxyRichPresence g_galaxyRichPresence;

qenGalaxyRichPresence::qenGalaxyRichPresence() {
  AddDelegate(SocialEvents(), qenMakeDelegate(this, &qenGalaxyRichPresence::OnSetPresence, "SetPresence"));
}

qenGalaxyRichPresence::~qenGalaxyRichPresence() { RemoveDelegate(SocialEvents(), "SetPresence", this); }

// Without a friends interface the value is dropped; an SDK error is logged and the remaining keys
// still go out.
void qenGalaxyRichPresence::ImplSetPresence(const char* key, const char* value) {
  if (galaxy::api::IFriends* friends = galaxy::api::Friends()) {
    GALAXY_TRY(friends->SetRichPresence(key, value));
  }
}

void qenGalaxyRichPresence::OnSetPresence(qenDict& values) {
  if (!m_bLoaded) {
    m_pDefs = std::make_unique<qenDefManager>();
    try {
      m_pDefs->LoadFile("presence.txt");
    } catch (const std::exception& e) {
      // A damaged file leaves presence off; the game goes on.
      SocialLog("qenGalaxyRichPresence::OnSetPresence: presence.txt cannot be read: %s\n", e.what());
      // A fresh manager discards whatever was loaded before the error.
      m_pDefs = std::make_unique<qenDefManager>();
    }
    // Set after a failure too, so a damaged file is not read again at each event.
    m_bLoaded = true;
  }
  qenSharedPtr<qenDict> block = m_pDefs->FindDef("Presence_Galaxy");
  if (!block) {
    return;
  }
  for (const qenDict::entry_t* entry = block->First(); entry; entry = block->Next(entry)) {
    // A mapped value missing from the event is skipped, leaving its platform key untouched.
    if (const qenDict::entry_t* value = values.Find(entry->value.c_str())) {
      ImplSetPresence(entry->key.c_str(), value->value.c_str());
    }
  }
}

void qenGalaxyRichPresence::Reset() {
  m_bLoaded = false;
  m_pDefs.reset();
}
