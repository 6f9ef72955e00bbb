// The message widget and its chat line on the null back end: the ring's timing and greys,
// the fonts by colour value, the chat keys, the send routing, and the player's entries to
// them. Texts are drawn in fixture fonts whose glyphs are 6 x 8 squares.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/rendering/Font.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialLobby.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerOptions.h"
#include "game/resources/ArtFont.h"
#include "tests/game/hudWidgets/HudTestSupport.h"

namespace {

using qenHudTest::HudTest;
using qenHudTest::Log;
using Widget = qenSkarnHudMessageWidget;

constexpr float kGlyph = qenHudTest::kGlyphHeight;  // the fonts' line height
constexpr float kAdvance = qenHudTest::kGlyphAdvance;

using quad_t = qenHudTest::glyphQuad_t;
qenHudTest::drawnGlyphs_t& Quads() { return qenHudTest::GlyphQuads(); }

class HudMessageTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    BuildFonts(0);
    qen::EngineLocal().m_nTicCount = 0;
    g_bChatLineClosed = false;
    m_player = PlayerMgr()->GetPlayer(0);
    m_player->m_bActive = true;
    m_player->m_nPlayerNum = 0;
    qenSkarnPlayerHud::CreateWidgets(*m_player, 0);
    m_widget = dynamic_cast<Widget*>(PlayerHudWidgets(m_player)->m_chatLine.Lock().Get());
    ASSERT_NE(m_widget, nullptr);
  }
  void TearDown() override {
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    qen::EngineLocal().m_nTicCount = 0;
    g_bChatLineClosed = false;
    PlayerHudHooks() = DefaultPlayerHudHooks();
    PlayerModeHooks() = DefaultPlayerModeHooks();
    PlayerFlowHooks() = DefaultPlayerFlowHooks();
    HudTest::TearDown();
  }

  // The first glyph of every drawn line: top-left corner and colour.
  static std::vector<quad_t> LineStarts() {
    std::vector<quad_t> starts;
    for (const quad_t& q : Quads()) {
      if (starts.empty() || q.y != starts.back().y) {
        starts.push_back(q);
      }
    }
    return starts;
  }

  static qenInputEvent_t Event(int32_t type, int32_t key) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = key;
    return event;
  }
  // The line open, past the opening key's character.
  void OpenTyping(const char* text = "") {
    qenSkarnPlayerHud::OpenChatLine(*m_player);
    m_widget->ChatLineHandleKey(Event(IE_TEXT, 't'));
    std::snprintf(m_widget->m_chatText, sizeof(m_widget->m_chatText), "%s", text);
  }

  qenSkarnPlayer* m_player = nullptr;
  Widget* m_widget = nullptr;
};

TEST_F(HudMessageTest, MessagesShowNewestFirstInFourGreysUntilTheirTimeRunsOut) {
  for (const char* text : {"one", "two", "three", "four", "five"}) {
    m_player->AddMessage(text);
  }
  m_widget->Draw();
  std::vector<quad_t> lines = LineStarts();
  ASSERT_EQ(lines.size(), 4u) << "the fifth message took the first one's entry";
  const uint8_t greys[4] = {224, 192, 160, 128};
  for (size_t n = 0; n < 4; n++) {
    EXPECT_EQ(lines[n].x, 8.0f);
    EXPECT_EQ(lines[n].y, 56.0f + kGlyph * static_cast<float>(n)) << n;
    EXPECT_EQ(lines[n].color, (qenColor_t{greys[n], greys[n], greys[n], 255})) << n;
  }
  EXPECT_EQ(m_widget->Newest().text, "five");

  // A message shows for 299 ticks and is gone after 300; an expired entry hides the
  // older ones, which came earlier.
  for (int tick = 0; tick < 300; tick++) {
    m_widget->Update();
  }
  Quads().clear();
  m_widget->Draw();
  EXPECT_TRUE(Quads().empty());
  m_player->AddMessage("late");
  for (int tick = 0; tick < 299; tick++) {
    m_widget->Update();
  }
  m_player->AddMessage("later");
  Quads().clear();
  m_widget->Draw();
  EXPECT_EQ(LineStarts().size(), 2u) << "299 ticks";
  m_widget->Update();
  Quads().clear();
  m_widget->Draw();
  EXPECT_EQ(LineStarts().size(), 1u) << "300 ticks";
  EXPECT_EQ(m_widget->m_messages[0].timeLeft, 0) << "never below 0";
  EXPECT_EQ(m_widget->m_messages[0].text, "five") << "an expired entry keeps its text";
}

TEST_F(HudMessageTest, LinesStepByTheLinesOfTheirText) {
  m_player->AddMessage("two\nlines");
  m_player->AddMessage("newest");
  m_widget->Draw();
  std::vector<quad_t> lines = LineStarts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].y, 56.0f);
  EXPECT_EQ(lines[1].y, 64.0f);
  EXPECT_EQ(lines[2].y, 72.0f);
  // An empty message draws nothing but still takes its line.
  HudMessageLine empty{HudMessageFont(0), 40.0f, 224, qenStr()};
  Quads().clear();
  empty.Draw();
  EXPECT_TRUE(Quads().empty());
}

TEST_F(HudMessageTest, WithFivePlayersTheLinesStartOneNewestTextLower) {
  m_player->AddMessage("older");
  m_player->AddMessage("two\nlines");
  for (uint32_t id = 1; id < 5; id++) {
    PlayerMgr()->GetPlayer(id)->m_bActive = true;
    Quads().clear();
    m_widget->Draw();
    const float first = LineStarts().front().y;
    EXPECT_EQ(first, id < 4 ? 56.0f : 56.0f + 2 * kGlyph) << id + 1 << " players";
  }
}

TEST_F(HudMessageTest, ColourValuesPickTheFonts) {
  struct row_t {
    const char* value;
    int32_t font;  // art-tile font number
  };
  // 9 and -2 are clamped to 5 and 0; 5 is the default font.
  const row_t rows[] = {{"0", 7}, {"1", 8}, {"2", 13}, {"3", 14}, {"4", 15}, {"5", 7}, {"9", 7}, {"-2", 7}};
  for (const row_t& row : rows) {
    cvarMessageColor.Set(row.value);
    ASSERT_NE(ArtTileFont(row.font).GetFont(), nullptr);
    EXPECT_EQ(HudMessageFont(cvarMessageColor.GetInt()), ArtTileFont(row.font).GetFont()) << row.value;
  }
  EXPECT_EQ(HudChatFont(), ArtTileFont(1).GetFont());
  const std::pair<qenCvar*, const char*> defaults[] = {
      {&cvarAlignMessage, "1"}, {&cvarLevelTextColor, "1"}, {&cvarMessageColor, "0"}};
  Cvar_ResetAll();
  for (const auto& [cvar, value] : defaults) {
    EXPECT_STREQ(cvar->GetString(), value);
    EXPECT_NE(cvar->GetFlags() & CVF_ARCHIVE, 0u);
  }
}

TEST_F(HudMessageTest, UnalignedMessagesDrawInTheWideView) {
  m_player->AddMessage("hello");
  cvarAlignMessage.Set("0");
  Log().clear();
  m_widget->Draw();
  EXPECT_EQ(Log(), (std::vector<std::string>{"setup2D 0 11", "setup2D 0 10"}));
  cvarAlignMessage.Set("1");
  Log().clear();
  m_widget->Draw();
  EXPECT_TRUE(Log().empty());
}

TEST_F(HudMessageTest, HiddenOrWidgetlessMessagesAreDropped) {
  cvarShowMessages.Set("0");
  m_player->AddMessage("hidden");
  cvarShowMessages.Set("1");
  m_widget->Draw();
  EXPECT_TRUE(Quads().empty()) << "a hidden message is never queued";
  EXPECT_EQ(m_widget->m_nextMessage, 0);

  // Without the HUD set: nothing, and the chat line is never active.
  qenSkarnPlayer* other = PlayerMgr()->GetPlayer(3);
  other->AddMessage("nobody sees this");
  qenSkarnPlayerHud::OpenChatLine(*other);
  EXPECT_FALSE(qenSkarnPlayerHud::IsChatLineActive(*other));
}

TEST_F(HudMessageTest, ChatKeysAnswerByTheLineState) {
  enum state_e { CLOSED, WAITING, OPEN };
  struct row_t {
    int32_t type;
    int32_t key;
    state_e state;
    const char* text;  // before
    int32_t answer;
    const char* after;
  };
  const std::string full(39, 'x');
  const row_t rows[] = {
      {IE_KEY_DOWN, qenKey::ENTER, CLOSED, "", Widget::CHAT_UNUSED, ""},
      {IE_TEXT, 'a', WAITING, "", Widget::CHAT_UNUSED, ""},  // the opening key's character
      {IE_KEY_DOWN, 'a', WAITING, "", Widget::CHAT_UNUSED, ""},
      {IE_KEY_DOWN, qenKey::BACKSPACE, OPEN, "ab", Widget::CHAT_REMOVED, "a"},
      {IE_KEY_DOWN, qenKey::DELETE, OPEN, "ab", Widget::CHAT_REMOVED, "a"},
      {IE_KEY_DOWN, qenKey::BACKSPACE, OPEN, "", Widget::CHAT_UNUSED, ""},
      {IE_KEY_REPEAT, qenKey::BACKSPACE, OPEN, "ab", Widget::CHAT_UNUSED, "ab"},
      {IE_KEY_DOWN, qenKey::ENTER, OPEN, "ab", Widget::CHAT_SEND, "ab"},
      {IE_KEY_DOWN, qenKey::KP_ENTER, OPEN, "ab", Widget::CHAT_SEND, "ab"},
      {IE_KEY_DOWN, qenKey::ESCAPE, OPEN, "ab", Widget::CHAT_CANCELLED, ""},
      {IE_KEY_DOWN, 'q', OPEN, "ab", Widget::CHAT_UNUSED, "ab"},
      {IE_TEXT, 'c', OPEN, "ab", Widget::CHAT_TYPED, "abc"},
      {IE_TEXT, 'c', OPEN, full.c_str(), Widget::CHAT_TYPED, full.c_str()},
      {IE_TEXT, 0xE9, OPEN, "", Widget::CHAT_TYPED, "\xE9"},     // a Latin-1 letter as its byte
      {IE_TEXT, 0x20AC, OPEN, "", Widget::CHAT_TYPED, "\x80"},   // the euro's Windows-1252 byte
      {IE_TEXT, 0x4E2D, OPEN, "", Widget::CHAT_TYPED, ""},       // no byte: used, not typed
      {IE_TEXT, 0x0A, OPEN, "", Widget::CHAT_TYPED, ""},         // a control character
      {IE_TEXT, 0x0141, OPEN, "", Widget::CHAT_TYPED, ""},       // its low byte would be 'A'
      {IE_MOUSE_DOWN, 1, OPEN, "ab", Widget::CHAT_UNUSED, "ab"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string("key ") + std::to_string(row.key) + " type " + std::to_string(row.type));
    m_widget->CloseChatLine();
    if (row.state != CLOSED) {
      qenSkarnPlayerHud::OpenChatLine(*m_player);
    }
    if (row.state == OPEN) {
      m_widget->ChatLineHandleKey(Event(IE_TEXT, 't'));
    }
    std::snprintf(m_widget->m_chatText, sizeof(m_widget->m_chatText), "%s", row.text);
    EXPECT_EQ(m_widget->ChatLineHandleKey(Event(row.type, row.key)), row.answer);
    EXPECT_STREQ(m_widget->ChatText(), row.after);
  }
  // Escape closes the line, and its next opening waits again.
  OpenTyping("ab");
  EXPECT_TRUE(m_widget->ProcessInput(Event(IE_KEY_DOWN, qenKey::ESCAPE)));
  EXPECT_FALSE(m_widget->IsChatLineActive());
  EXPECT_TRUE(g_bChatLineClosed);
  qenSkarnPlayerHud::OpenChatLine(*m_player);
  EXPECT_FALSE(g_bChatLineClosed);
  EXPECT_EQ(m_widget->ChatLineHandleKey(Event(IE_TEXT, 'x')), Widget::CHAT_UNUSED);
  EXPECT_STREQ(m_widget->ChatText(), "");
}

std::vector<std::string>& Sent() {
  static std::vector<std::string> s_sent;
  return s_sent;
}

// The social lobby, an edge of the game: it records what reaches it and takes the line
// when told to.
class RecordingLobby final : public qenSocialLobby {
 public:
  bool SendLobbyMessage(const char* text, uint32_t length) override {
    Sent().push_back(std::string("lobby ") + text + " " + std::to_string(length));
    return m_bTakes;
  }
  bool m_bTakes = false;
};

TEST_F(HudMessageTest, ASentLineGoesToTheFirstTakerInOrder) {
  struct row_t {
    const char* text;
    bool lobby;
    int session;
    std::vector<std::string> calls;
    bool ownMessage;
  };
  // A cheat (all keys) takes the line before the lobby, the lobby before the network chat,
  // and the player's own message comes last, outside a network game.
  const row_t rows[] = {
      {"plornibux", true, qenNetwork::STATE_OFFLINE, {}, false},
      {"hi", true, qenNetwork::STATE_HOSTING, {"lobby hi 2"}, false},
      {"hi", false, qenNetwork::STATE_HOSTING, {"lobby hi 2", "chat 0 hi 2"}, false},
      {"hi", false, qenNetwork::STATE_CONNECTED, {"lobby hi 2", "chat 0 hi 2"}, false},
      {"hi", false, qenNetwork::STATE_OFFLINE, {"lobby hi 2"}, true},
      {"hi", false, qenNetwork::STATE_LOOKING_FOR_LOBBY, {"lobby hi 2"}, true},
  };
  RecordingLobby lobby;
  qenSocialLobby* const savedLobby = qen::cSocialLobby;
  qen::cSocialLobby = &lobby;
  HudHooks().sendChatMessage = [](int32_t num, const char* text, uint32_t length) {
    Sent().push_back("chat " + std::to_string(num) + " " + text + " " + std::to_string(length));
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " " + std::to_string(row.session));
    lobby.m_bTakes = row.lobby;
    qenNetwork::SetSessionState(row.session);
    m_player->m_keys = 0;
    Sent().clear();
    const int32_t next = m_widget->m_nextMessage;
    OpenTyping(row.text);
    EXPECT_TRUE(m_widget->ProcessInput(Event(IE_KEY_DOWN, qenKey::ENTER)));
    EXPECT_EQ(Sent(), row.calls);
    const bool cheat = std::string(row.text) != "hi";
    EXPECT_EQ(m_player->m_keys, cheat ? 0xFF : 0) << "the cheat acts on the typing player";
    if (!cheat) {
      EXPECT_EQ(m_widget->m_nextMessage != next, row.ownMessage);
    }
    if (row.ownMessage) {
      EXPECT_EQ(m_widget->Newest().text, "hi");
      EXPECT_FALSE(m_widget->Newest().bLevelMessage);
    }
    EXPECT_FALSE(m_widget->IsChatLineActive());
    EXPECT_STREQ(m_widget->ChatText(), "");
  }
  qen::cSocialLobby = savedLobby;
  // Typed and removed characters are used and keep the line open; other keys go on.
  OpenTyping("hi");
  EXPECT_TRUE(m_widget->ProcessInput(Event(IE_TEXT, 'x')));
  EXPECT_TRUE(m_widget->ProcessInput(Event(IE_KEY_DOWN, qenKey::BACKSPACE)));
  EXPECT_FALSE(m_widget->ProcessInput(Event(IE_KEY_DOWN, 'q')));
  EXPECT_TRUE(m_widget->IsChatLineActive());
}

// With the game's own entries a sent line is first a typed cheat (any case), which takes
// effect on the typing player and is not shown; any other line in a local game becomes
// the player's own message. Each check lets the menus take input again.
TEST_F(HudMessageTest, ATypedCheatFromTheChatLineTakesEffectAndOtherLinesAreShown) {
  struct row_t {
    const char* text;
    uint8_t keys;
    bool shown;
  };
  for (const row_t& row : {row_t{"plornibux", 0xFF, false}, row_t{"MOLDAVRINE", 0, false}, row_t{"hello", 0x5A, true}}) {
    SCOPED_TRACE(row.text);
    m_player->m_keys = 0x5A;
    const int32_t next = m_widget->m_nextMessage;
    OpenTyping(row.text);
    ASSERT_FALSE(g_bChatLineClosed);
    EXPECT_TRUE(m_widget->ProcessInput(Event(IE_KEY_DOWN, qenKey::ENTER)));
    EXPECT_TRUE(g_bChatLineClosed);
    EXPECT_EQ(m_player->m_keys, row.keys);
    if (row.shown) {
      EXPECT_EQ(m_widget->Newest().text, row.text);
    } else {
      // The cheat's own message, not the typed text.
      EXPECT_NE(m_widget->m_nextMessage, next);
      EXPECT_NE(m_widget->Newest().text, row.text);
    }
  }
}

TEST_F(HudMessageTest, TheChatLineDrawsWhiteWithABlinkingCursorInPlaceOfMessages) {
  m_player->AddMessage("hidden while typing");
  OpenTyping("abc");
  for (int32_t tic : {31, 32}) {
    SCOPED_TRACE(tic);
    qen::EngineLocal().m_nTicCount = tic;
    Quads().clear();
    m_widget->Draw();
    const bool cursor = tic == 32;
    ASSERT_EQ(Quads().size(), cursor ? 4u : 3u);
    // The cursor comes first, at the end of the text.
    const quad_t& first = Quads().front();
    EXPECT_EQ(first.x, cursor ? 8.0f + 3 * kAdvance : 8.0f);
    for (const quad_t& q : Quads()) {
      EXPECT_EQ(q.y, 56.0f);
      EXPECT_EQ(q.color, (qenColor_t{255, 255, 255, 255}));
    }
  }
  // An empty line shows only the cursor.
  OpenTyping("");
  qen::EngineLocal().m_nTicCount = 32;
  Quads().clear();
  m_widget->Draw();
  ASSERT_EQ(Quads().size(), 1u);
  EXPECT_EQ(Quads()[0].x, 8.0f);
}

TEST_F(HudMessageTest, TheChatActionOpensTheLineAndTypingHoldsThePlayer) {
  EXPECT_FALSE(PlayerHudHooks().chatLineTyping(m_player));
  g_bChatLineClosed = true;
  PlayerHudHooks().startChat(m_player);
  EXPECT_TRUE(m_widget->IsChatLineActive());
  EXPECT_FALSE(g_bChatLineClosed);
  EXPECT_TRUE(PlayerHudHooks().chatLineTyping(m_player));
}

std::vector<std::string>& NetMessages() {
  static std::vector<std::string> s_messages;
  return s_messages;
}

TEST_F(HudMessageTest, KillMessagesNameBothPlayersForEveryoneInTheGame) {
  qenSkarnPlayer* other = PlayerMgr()->GetPlayer(1);
  other->m_bActive = true;
  other->m_name = "Bea";
  m_player->m_name = "Ann";
  GiveBody(other, 100);
  other->m_pObject->m_pPlayer = other;
  const int32_t otherSprite = static_cast<int32_t>(other->m_pObject->m_pSpriteOwner->index);
  PlayerFlowHooks().sendMessage = [](uint32_t num, const char* text, bool flag) {
    NetMessages().push_back(std::to_string(num) + " " + text + (flag ? " 1" : " 0"));
  };
  struct row_t {
    int32_t victim, fragger;
    int session;
    const char* text;
    const char* shown;  // null: nothing
  };
  const row_t rows[] = {
      {otherSprite, -1, qenNetwork::STATE_OFFLINE, "$2 fragged $1", "Ann fragged Bea"},
      {-1, otherSprite, qenNetwork::STATE_HOSTING, "$1 fragged $2", "Bea fragged Ann"},
      {-1, -1, qenNetwork::STATE_OFFLINE, "$1 fell", "Ann fell"},
      {-1, -1, qenNetwork::STATE_OFFLINE, "$2 fell", nullptr},
      {otherSprite, -1, qenNetwork::STATE_OFFLINE, "no marker", nullptr},
      {otherSprite, -1, qenNetwork::STATE_CONNECTED, "$2 fragged $1", nullptr},  // only with authority
      {9999, -1, qenNetwork::STATE_OFFLINE, "$2 fragged $1", nullptr},           // no such object
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    m_player->m_nLastVictim = row.victim;
    m_player->m_nFraggerSprite = row.fragger;
    qenNetwork::SetSessionState(row.session);
    NetMessages().clear();
    const int32_t next = m_widget->m_nextMessage;
    m_player->KillMessage(row.text, true);
    if (row.shown == nullptr) {
      EXPECT_TRUE(NetMessages().empty());
      EXPECT_EQ(m_widget->m_nextMessage, next);
      continue;
    }
    EXPECT_EQ(NetMessages(), (std::vector<std::string>{std::string("0 ") + row.shown + " 1",
                                                       std::string("1 ") + row.shown + " 1"}));
    EXPECT_EQ(m_widget->Newest().text, row.shown);
    EXPECT_TRUE(m_widget->Newest().bLevelMessage);
  }
  // Both markers go in one pass: a name holding a marker stays as it is.
  other->m_name = "$2$1";
  m_player->m_nLastVictim = otherSprite;
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  m_player->KillMessage("$2 fragged $1", false);
  EXPECT_EQ(m_widget->Newest().text, "Ann fragged $2$1");
}

}  // namespace
