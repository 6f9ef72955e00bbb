#pragma once
// What a player's save record holds of the game view: the automap's own record and the
// two user-object widgets' records of an active local player (the HUD's widget set is
// built anew through PlayerMgrHooks().setHudPlayer before its widgets are read). The
// automap entries call the player's automap (nothing without one); the widget entries
// call the player's back and front user-object widgets (an empty list without one).
//
// Threading: game thread only.

#include <cstdint>

class qenArchive;
class qenBufferStream;
class qenSkarnPlayer;

struct qenSkarnPlayerSaveHooks_t {
  void (*writeAutomap)(qenSkarnPlayer* player, qenBufferStream& out);
  bool (*readAutomap)(qenSkarnPlayer* player, qenBufferStream& in);
  // The archive's next block.
  bool (*readAutomapLegacy)(qenSkarnPlayer* player, qenArchive& archive);
  // front: the front widget (m_hudWidget), else the back one (m_userHud).
  void (*writeWidget)(qenSkarnPlayer* player, bool front, qenBufferStream& out);
  bool (*readWidget)(qenSkarnPlayer* player, bool front, qenBufferStream& in);
  bool (*readWidgetLegacy)(qenSkarnPlayer* player, bool front, qenArchive& archive);
};
qenSkarnPlayerSaveHooks_t& PlayerSaveHooks();
const qenSkarnPlayerSaveHooks_t& DefaultPlayerSaveHooks();
