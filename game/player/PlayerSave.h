#pragma once
// What a player's save record holds of the HUD: the two user-object widgets' records of
// an active local player (the HUD's widget set is built anew through
// PlayerMgrHooks().setHudPlayer before its widgets are read). The entries call the
// player's back and front user-object widgets (an empty list without one).
//
// Threading: game thread only.

#include <cstdint>

class qenArchive;
class qenBufferStream;
class qenSkarnPlayer;

struct qenSkarnPlayerSaveHooks_t {
  // front: the front widget (m_hudWidget), else the back one (m_userHud).
  void (*writeWidget)(qenSkarnPlayer* player, bool front, qenBufferStream& out);
  bool (*readWidget)(qenSkarnPlayer* player, bool front, qenBufferStream& in);
  bool (*readWidgetLegacy)(qenSkarnPlayer* player, bool front, qenArchive& archive);
};
qenSkarnPlayerSaveHooks_t& PlayerSaveHooks();
const qenSkarnPlayerSaveHooks_t& DefaultPlayerSaveHooks();
