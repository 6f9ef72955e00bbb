#include "game/world/BodyControl.h"

#include "game/world/Object.h"

void qenSkarnBodyControl::CountForcedMove() {
  m_wTeleportCount++;
  m_bClientPlaces = false;
  // The client's places were made before it saw this move: the host moves the body until a
  // newer place has seen it.
  if (m_pObject != nullptr) {
    m_pObject->UpdateRole();
  }
}
