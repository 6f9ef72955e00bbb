#pragma once
// A player's part of the HUD: the widget set built for a local user, the messages and chat
// line of its message widget, and the script's user objects on its two user-object
// widgets, with their save records. Each reaches its widget through the weak references
// the HUD keeps for the player record (PlayerHudWidgets: m_chatLine, m_userHud,
// m_hudWidget, m_weaponSelect): nothing happens, and a query answers false, once the
// widget is gone, as for a player without a local HUD.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/SharedPtr.h"

class qenArchive;
class qenBufferStream;
class qenSkarnHudWidget;
class qenSkarnPlayer;

// Widgets of a player's set, owned by the HUD's lists: the back user objects, the
// messages with the chat line, the front user objects and the weapon wheel. Empty once
// released.
struct qenSkarnPlayerHudWidgets {
  qenWeakPtr<qenSkarnHudWidget> m_userHud;
  qenWeakPtr<qenSkarnHudWidget> m_chatLine;
  qenWeakPtr<qenSkarnHudWidget> m_hudWidget;
  qenWeakPtr<qenSkarnHudWidget> m_weaponSelect;
};
// The references kept for a player record, made on first use; null for no record (or one
// whose number lies outside the player ids).
qenSkarnPlayerHudWidgets* PlayerHudWidgets(const qenSkarnPlayer* player);

namespace qenSkarnPlayerHud {

// Builds the player's widget set in the local user's list of the HUD and points the four
// widget references at the new set (HudLayout.cpp).
void CreateWidgets(qenSkarnPlayer& player, int32_t localnum);
// A local user's HUD entry pointed at its player and, with buildWidgets, the player's set
// built anew.
void SetPlayer(int32_t localnum, qenSkarnPlayer* player, bool buildWidgets);
// The player manager's swap of players a and b (ids from the network) with the HUD of the
// local user playing a: its set released before, and after it the entry pointed at the
// user's new player and, in the play loop, its set built anew.
void SwapPlayers(uint32_t a, uint32_t b);

// Messages and the chat line (PlayerChatLine.cpp). QueueMessage puts the text in the
// widget's ring unless g_showMessages is off.
void QueueMessage(qenSkarnPlayer& player, const char* text, bool levelMessage);
bool IsChatLineActive(const qenSkarnPlayer& player);
// Text input on (a render command), the line open and g_bChatLineClosed cleared.
void OpenChatLine(qenSkarnPlayer& player);

// Script user objects (PlayerUserHud.cpp) on the front widget (m_hudWidget, drawn over the
// others) or the back one (m_userHud). A picture has no QAV; a QAV object is unscaled,
// with flag 0x04 when `fixed`.
void AddPicnum(qenSkarnPlayer& player, bool front, int32_t id, float x, float y, float xScale, float yScale,
               int8_t shade, int32_t palette, float angle, int32_t picnum, uint8_t flags, float uMax,
               float vMax);
void AddQAV(qenSkarnPlayer& player, bool front, int32_t id, float x, float y, int8_t shade, int32_t qavId,
            bool fixed);
void RemoveObject(qenSkarnPlayer& player, bool front, int32_t id);
bool ObjectExists(const qenSkarnPlayer& player, bool front, int32_t id);

// The save records of the back, then the front user-object widget (PlayerUserHud.cpp),
// inside the player's record; a missing widget writes an empty list and reads one past
// whole. False, reported by the widget, for a damaged record. The older layout reads the
// archive's next blocks.
void WriteUserObjects(qenSkarnPlayer& player, qenBufferStream& out);
bool ReadUserObjects(qenSkarnPlayer& player, qenBufferStream& in);
bool ReadUserObjectsLegacy(qenSkarnPlayer& player, qenArchive& archive);

}  // namespace qenSkarnPlayerHud
