#pragma once
// The message widget of a player's HUD: the last four game messages in the upper left of
// the view, newest first, fading through four greys and gone 300 HUD ticks after they
// came; and the one-line chat input in which a local player types a chat line or a cheat.
// The player adds messages and opens the line through its weak reference to the widget
// (qenSkarnPlayer::AddMessage, qenSkarnPlayerHud::OpenChatLine).
//
// Texts are drawn in the art-tile fonts; their bytes are Windows-1252.
//
// Threading: game thread. Draw records render commands that carry copies of their texts.

#include <cstdint>

#include "engine/common/Str.h"
#include "game/hudWidgets/HudWidget.h"

class qenCvar;
class qenFont;

extern qenCvar cvarAlignMessage;     // g_alignMessage
extern qenCvar cvarLevelTextColor;   // g_levelTextColor
extern qenCvar cvarMessageColor;     // g_messageColor

// Set when the chat line is cancelled and by every cheat-code check; cleared when the
// player opens the line.
extern bool g_bChatLineClosed;

class qenSkarnHudMessageWidget final : public qenSkarnHudInterchangeable {
 public:
  static constexpr int32_t MESSAGES = 4;
  static constexpr int32_t MESSAGE_TICKS = 300;
  static constexpr int32_t CHAT_BYTES = 40;  // 39 characters and the terminating zero

  // What ChatLineHandleKey made of an event.
  enum : int32_t { CHAT_UNUSED = 0, CHAT_CANCELLED = 1, CHAT_SEND = 2, CHAT_REMOVED = 3, CHAT_TYPED = 4 };

  struct message_s {
    qenStr text;               // kept after it expires
    int32_t timeLeft = 0;      // HUD ticks; 0 expired
    bool bLevelMessage = false;  // coloured by g_levelTextColor
  };

  explicit qenSkarnHudMessageWidget(qenSkarnPlayer* player) : qenSkarnHudInterchangeable(0), m_pPlayer(player) {}

  void Update() override;
  void Draw() override;
  // True when the chat line used the event.
  bool ProcessInput(const qenInputEvent_t& event) override;

  // The text into the next entry for 300 ticks; the fifth message replaces the oldest.
  void AddMessage(const char* text, bool levelMessage);
  // The newest entry: the one before the next.
  const message_s& Newest() const { return m_messages[(m_nextMessage + MESSAGES - 1) % MESSAGES]; }

  // One of the CHAT_ answers; see the cases in MessageWidget.cpp.
  int32_t ChatLineHandleKey(const qenInputEvent_t& event);
  // The typed text and its blinking cursor at (x, y); nothing while the line is closed.
  void ChatLineDraw(float x, float y, qenFont* font);
  // Open: typing until escape or a send; closed: the text zeroed, waiting for the key
  // that opened it next time.
  void OpenChatLine();
  void CloseChatLine();
  bool IsChatLineActive() const { return m_bChatActive; }
  const char* ChatText() const { return m_chatText; }

  message_s m_messages[MESSAGES];
  int32_t m_nextMessage = 0;
  char m_chatText[CHAT_BYTES] = {};
  bool m_bChatActive = false;
  bool m_bChatWaiting = true;  // swallows the character event of the opening key
  qenSkarnPlayer* m_pPlayer;
};

// One message line as its render command draws it: the text at (8, y) in the font, left
// aligned at the font's scale, in (grey, grey, grey, 255); nothing for an empty text.
struct HudMessageLine {
  qenFont* font = nullptr;
  float y = 0.0f;
  uint8_t grey = 0;
  qenStr text;
  void Draw() const;
};
// Records the line as a command that owns its copy of the text.
void EnqueueDrawMessageText(HudMessageLine line);

// The art-tile font of messages for a colour value (0-5): 1 to 4 pick palettes 8, 10, 2
// and 7 of tiles 4384; every other value the default palette 0. Null when not built.
qenFont* HudMessageFont(int32_t color);
// The chat line's font: tiles 4096, palette 0.
qenFont* HudChatFont();

// The Windows-1252 byte of a code point the fonts can show; 0 for control characters and
// code points that have none.
uint8_t ChatByteOfCodePoint(int32_t codePoint);
