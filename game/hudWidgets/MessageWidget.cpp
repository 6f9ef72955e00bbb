/*
 * Keeps a player's recent HUD messages in a ring of four and runs the one-line chat input that
 * takes their place while it is open. AddMessage fills the ring, Update ages the entries, and Draw
 * walks back from the newest, recording a render command for each. Input enters through
 * ProcessInput, which lets ChatLineHandleKey edit the buffer and then sends, closes or just claims
 * the event according to its answer. The commands run later, so they carry copies of the text
 * rather than pointers into the ring or the chat buffer.
 */
#include "game/hudWidgets/MessageWidget.h"

#include <cstring>
#include <utility>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rhi/RHI.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "game/hudWidgets/HudHooks.h"
#include "game/hudWidgets/HudPlayerState.h"
#include "game/player/GameCommands.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtFont.h"

qenCvar cvarAlignMessage("g_alignMessage", "1", "Aligns hud messages to the far left portion of the screen",
                         CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f);
qenCvar cvarLevelTextColor("g_levelTextColor", "1", "Displays level messages in a different color",
                           CVF_INT | CVF_ARCHIVE, 0.0f, 5.0f, true);
qenCvar cvarMessageColor("g_messageColor", "0", "Displays hud messages in a different color", CVF_INT | CVF_ARCHIVE,
                         0.0f, 5.0f, true);

bool g_bChatLineClosed = false;

namespace {

// Numbers of the art-tile fonts (ArtFont.h): tiles 4384 in palettes 0, 8, 10, 2 and 7;
// tiles 4096 in palette 0.
constexpr int32_t kMessageFonts[5] = {7, 8, 13, 14, 15};
constexpr int32_t kChatFont = 1;

constexpr float kMessageTop = 56.0f;
constexpr float kTextX = 8.0f;
// Four messages step through 224, 192, 160 and 128, so the byte does not wrap while they are
// drawn.
constexpr uint8_t kFirstGrey = 224;
constexpr uint8_t kGreyStep = 32;

// Windows-1252 bytes 0x80-0x9F by code point; 0 where the byte is unassigned.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Measured height of a text at the font's scale: its lines times the line height.
float TextHeight(qenFont* font, const char* text) {
  float width = 0.0f;
  float height = 0.0f;
  font->MeasureString(width, height, text, font->GetScale(), ~0ull);
  return height;
}

}  // namespace

qenFont* HudMessageFont(int32_t color) {
  // Keeps the index inside the table: 0, 5 and values out of range take the first font.
  const int32_t index = color >= 1 && color <= 4 ? color : 0;
  return ArtTileFont(kMessageFonts[index]).GetFont();
}

qenFont* HudChatFont() { return ArtTileFont(kChatFont).GetFont(); }

// The two ranges tested first have bytes equal to their code points. The rest are searched for in
// the table, where 0x20AC at index 0 gives 0x80 and 0x2019 at index 18 gives 0x92.
uint8_t ChatByteOfCodePoint(int32_t codePoint) {
  if ((codePoint >= 0x20 && codePoint < 0x7F) || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<uint8_t>(codePoint);
  }
  // This has to come before the search: the table marks its gaps with 0, so code point 0 would
  // match the first gap and come back as 0x81.
  if (codePoint <= 0xFF) {
    return 0;  // control characters, and C1 codes that name no character
  }
  for (int32_t i = 0; i < 32; i++) {
    if (kWindows1252High[i] == codePoint) {
      return static_cast<uint8_t>(0x80 + i);
    }
  }
  return 0;
}

void HudMessageLine::Draw() const {
  if (text.IsEmpty() || font == nullptr) {
    return;
  }
  const qenColor_t color{grey, grey, grey, 255};
  font->DrawStringGradient(text.c_str(), kTextX, y, 1.0f, false, color, color);
}

void EnqueueDrawMessageText(HudMessageLine line) {
  EnqueueRenderCommand([line = std::move(line)] { line.Draw(); });
}

// A null text becomes an empty one, which still takes a slot. Entries all start with the same
// time, so an older one does not outlast a newer one, and Draw relies on that.
void qenSkarnHudMessageWidget::AddMessage(const char* text, bool levelMessage) {
  message_s& entry = m_messages[m_nextMessage];
  entry.text = text != nullptr ? text : "";
  entry.timeLeft = MESSAGE_TICKS;
  entry.bLevelMessage = levelMessage;
  m_nextMessage = (m_nextMessage + 1) % MESSAGES;
}

void qenSkarnHudMessageWidget::Update() {
  for (message_s& entry : m_messages) {
    if (entry.timeLeft > 0) {
      entry.timeLeft--;
    }
  }
}

void qenSkarnHudMessageWidget::Draw() {
  float y = kMessageTop;
  if (PlayerMgr()->GetNumPlayers() >= 5) {
    qenFont* font = HudMessageFont(0);
    QEN_ASSERT(font != nullptr && "pFont");
    if (font != nullptr) {
      // The newest text is kept after it expires, so the shift by its height remains.
      y += TextHeight(font, Newest().text.c_str());
    }
  }
  // Read once, so that the setup before drawing and the call that ends it come as a pair.
  const bool aligned = cvarAlignMessage.GetBool();
  if (!aligned) {
    HudSetup2D(m_pPlayer, true, true);
  }
  if (m_bChatActive) {
    qenFont* font = HudChatFont();
    QEN_ASSERT(font != nullptr && "pFont");
    ChatLineDraw(kTextX, y, font);
  } else {
    uint8_t grey = kFirstGrey;
    for (int32_t back = 1; back <= MESSAGES; back++) {
      // Adding MESSAGES keeps the index from going negative: when the next slot is 0, the newest
      // entry is (0 + 4 - 1) % 4 = 3.
      const message_s& entry = m_messages[(m_nextMessage + MESSAGES - back) % MESSAGES];
      // Everything further back is older and has expired too; slots not yet filled also hold 0.
      if (entry.timeLeft <= 0) {
        break;
      }
      qenFont* font = HudMessageFont((entry.bLevelMessage ? cvarLevelTextColor : cvarMessageColor).GetInt());
      QEN_ASSERT(font != nullptr && "pFont");
      if (font == nullptr) {
        break;
      }
      EnqueueDrawMessageText(HudMessageLine{font, y, grey, entry.text});
      y += TextHeight(font, entry.text.c_str());
      grey = static_cast<uint8_t>(grey - kGreyStep);
    }
  }
  if (!aligned) {
    HudSetup2D(m_pPlayer, true, false);
  }
}

// 1. Closed: the next opening waits again. 2. Waiting: the first event that is not a key
// press ends the wait (the character of the opening key). 3. Key presses: backspace or
// delete remove the last character (unused on an empty line), enter or keypad enter
// send, escape cancels and closes. 4. A typed character is appended while fewer than 39
// stand; the event is used either way.
int32_t qenSkarnHudMessageWidget::ChatLineHandleKey(const qenInputEvent_t& event) {
  if (!m_bChatActive) {
    m_bChatWaiting = true;
    return CHAT_UNUSED;
  }
  if (m_bChatWaiting) {
    if (event.type != IE_KEY_DOWN) {
      m_bChatWaiting = false;
    }
    // The event that ends the wait is reported as unused as well, so ProcessInput does not claim
    // it.
    return CHAT_UNUSED;
  }
  const size_t length = std::strlen(m_chatText);
  switch (event.type) {
    case IE_KEY_DOWN:
      switch (event.data[0]) {
        case qenKey::BACKSPACE:
        case qenKey::DELETE:
          if (length == 0) {
            return CHAT_UNUSED;
          }
          m_chatText[length - 1] = '\0';
          return CHAT_REMOVED;
        case qenKey::ENTER:
        case qenKey::KP_ENTER:
          return CHAT_SEND;
        case qenKey::ESCAPE:
          CloseChatLine();
          return CHAT_CANCELLED;
        default:
          return CHAT_UNUSED;
      }
    case IE_TEXT:
      // Only what the fonts' Windows-1252 bytes can show is typed.
      if (length < CHAT_BYTES - 1) {
        if (const uint8_t byte = ChatByteOfCodePoint(event.data[0])) {
          // No terminator is written here. The buffer is zeroed at the start and on closing, and
          // removal puts a zero back, so the byte after the text is already 0; the length limit
          // keeps the last byte free for it.
          m_chatText[length] = static_cast<char>(byte);
        }
      }
      return CHAT_TYPED;
    default:
      return CHAT_UNUSED;
  }
}

bool qenSkarnHudMessageWidget::ProcessInput(const qenInputEvent_t& event) {
  switch (ChatLineHandleKey(event)) {
    case CHAT_CANCELLED:
      g_bChatLineClosed = true;
      CloseChatLine();
      return true;
    case CHAT_SEND: {
      // A copy that stays valid after CloseChatLine clears the buffer.
      const qenStr text(m_chatText);
      const uint32_t length = static_cast<uint32_t>(std::strlen(m_chatText));
      const int32_t playerNum = m_pPlayer != nullptr ? m_pPlayer->m_nPlayerNum : 0;
      // The widget's player number is the cheat table's local user (0 in a single-player
      // game, the only game where cheats work); then the social lobby's chat.
      if (!TryCheatCode(text.c_str(), playerNum) &&
          !(qen::cSocialLobby != nullptr && qen::cSocialLobby->SendLobbyMessage(text.c_str(), length))) {
        // Reached only when neither the cheat table nor the lobby took the line. Outside a network
        // game the player gets it back as an ordinary message.
        if (qenNetwork::InNetworkGame()) {
          HudHooks().sendChatMessage(playerNum, text.c_str(), length);
        } else if (m_pPlayer != nullptr) {
          m_pPlayer->AddMessage(text.c_str(), false);
        }
      }
      CloseChatLine();
      return true;
    }
    case CHAT_REMOVED:
    case CHAT_TYPED:
      return true;
    default:
      return false;
  }
}

void qenSkarnHudMessageWidget::ChatLineDraw(float x, float y, qenFont* font) {
  if (!m_bChatActive || font == nullptr) {
    return;
  }
  EnqueueRenderCommand([] { qenRHI::cShaders->BindDefaultShader(); });
  float width = 0.0f;
  float height = 0.0f;
  font->MeasureString(width, height, m_chatText, font->GetScale(), ~0ull);
  const qenColor_t white{255, 255, 255, 255};
  // This bit flips every 32 tics, so the cursor shows for tics 32 to 63 and is hidden for 64 to
  // 95.
  if (qen::EngineLocal().m_nTicCount & 32) {
    EnqueueRenderCommand([font, x, y, width, white] {
      font->DrawStringGradient("_", x + width, y, 1.0f, false, white, white);
    });
  }
  if (m_chatText[0] != '\0') {
    EnqueueRenderCommand([font, x, y, white, text = qenStr(m_chatText)] {
      font->DrawStringGradient(text.c_str(), x, y, 1.0f, false, white, white);
    });
  }
}

// Resets neither the text nor the wait flag: it relies on CloseChatLine, or the initial values, to
// have left an empty buffer and a pending wait.
void qenSkarnHudMessageWidget::OpenChatLine() {
  m_bChatActive = true;
  g_bChatLineClosed = false;
}

void qenSkarnHudMessageWidget::CloseChatLine() {
  m_bChatActive = false;
  m_bChatWaiting = true;
  std::memset(m_chatText, 0, sizeof(m_chatText));
}
