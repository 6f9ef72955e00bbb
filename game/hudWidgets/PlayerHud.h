#pragma once
// A player's part of the HUD: the widget set built for a local user, the messages and chat
// line of its message widget, and the script's user objects on its two user-object
// widgets. Each reaches its widget through the player's weak reference (m_chatLine,
// m_userHud, m_hudWidget, m_weaponSelect): nothing happens, and a query answers false, once
// the widget is gone, as for a player without a local HUD.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnPlayer;

namespace qenSkarnPlayerHud {

// Builds the player's widget set in the local user's list of the HUD and points the four
// widget references at the new set (HudLayout.cpp).
void CreateWidgets(qenSkarnPlayer& player, int32_t localnum);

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

}  // namespace qenSkarnPlayerHud
