#pragma once
// Rich presence: the social event "SetPresence" carries a dictionary of values; the block
// "Presence_Galaxy" of "presence.txt" says which value goes to which platform presence
// key (entry key = presence key, entry value = name of the value). The file is read at
// the first event and kept. The connect string is the lobby's, not set here.

#include <memory>

#include "engine/common/Dict.h"
#include "engine/framework/DefManager.h"

class qenGalaxyRichPresence {
 public:
  qenGalaxyRichPresence();
  ~qenGalaxyRichPresence();

  void OnSetPresence(qenDict& values);
  static void ImplSetPresence(const char* key, const char* value);

  // Tests: forget the file so that the next event reads it again.
  void Reset();

 private:
  bool m_bLoaded = false;
  std::unique_ptr<qenDefManager> m_pDefs;
};

extern qenGalaxyRichPresence g_galaxyRichPresence;
