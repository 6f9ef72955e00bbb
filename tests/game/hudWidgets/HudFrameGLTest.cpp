// A whole HUD frame of one local player on OpenGL (SDL's offscreen driver, llvmpipe),
// read back from the window: the main bar, drawn through the HUD target, on the view's
// bottom rows only, and the open chat line's glyphs on the rows its 2D view puts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/platform/Input.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/view/Viewport.h"
#include "tests/fixtures/GameGLTest.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kBarIndex = 180;
constexpr int kGlyphIndex = 60;

class HudFrameGLTest : public qenGLTest::GameGLTest {
 protected:
  int WindowWidth() const override { return kWidth; }
  int WindowHeight() const override { return kHeight; }
  void SetUp() override {
    GameGLTest::SetUp();
    // The HUD's sheet from 2101: the main bar 2200 (320 x 40) in one colour, nothing
    // else; then glyph runs 4096-4575 of solid 6 x 8 glyphs.
    std::vector<qenFixture::artTileSpec_t> hud(2200 - 2101 + 1);
    hud.back() = qenFixture::ArtTile(320, 40, [](uint32_t, uint32_t) { return kBarIndex; });
    std::vector<qenFixture::artTileSpec_t> glyphs;
    for (int32_t picnum = 4096; picnum < 4576; picnum++) {
      glyphs.push_back(qenFixture::ArtTile(6, 8, [](uint32_t, uint32_t) { return kGlyphIndex; }));
    }
    LoadTiles({qenFixture::MakeArt(2101, hud), qenFixture::MakeArt(4096, glyphs)}, true);
    qen::EngineLocal().m_nTicCount = 0;  // no cursor
    ResetHudForTests();
    ResetHudDigitsForTests();
    PlayerMgr()->InitLocalPlayers(1);
    m_player = PlayerMgr()->GetLocalPlayer(0);
    m_player->m_bActive = true;
    PlayerView(m_player)->ComputeRect(kWidth, kHeight);
    Hud().Init();
    qenSkarnPlayerHud::CreateWidgets(*m_player, 0);
    Hud().Tick();
  }
  void TearDown() override {
    ResetHudForTests();
    ResetHudDigitsForTests();
    ResetScoreboardForTests();
    qen::EngineLocal().m_nTicCount = 0;
    g_bChatLineClosed = false;
    GameGLTest::TearDown();
  }

  qenSkarnPlayer* m_player = nullptr;
};

TEST_F(HudFrameGLTest, TheMainBarOnTheBottomRowsAndTheChatLineOnItsRows) {
  ASSERT_TRUE(ctx().IsTextureOriginLowerLeft());
  ASSERT_EQ(Hud().GetStyle() & HUDSTYLE_NORMAL, HUDSTYLE_NORMAL);
  // The chat line open past its opening key, "HI" typed.
  qenSkarnPlayerHud::OpenChatLine(*m_player);
  auto* chat = dynamic_cast<qenSkarnHudMessageWidget*>(PlayerHudWidgets(m_player)->m_chatLine.Lock().Get());
  ASSERT_NE(chat, nullptr);
  qenInputEvent_t opening;
  opening.type = IE_TEXT;
  opening.data[0] = 't';
  chat->ChatLineHandleKey(opening);
  for (int key : {'H', 'I'}) {
    qenInputEvent_t typed;
    typed.type = IE_TEXT;
    typed.data[0] = key;
    chat->ChatLineHandleKey(typed);
  }
  ASSERT_STREQ(chat->m_chatText, "HI");

  ClearWindow();
  Hud().Draw();
  const std::vector<uint8_t> pixels = ReadPixels();

  // The bar: 320 x 40 target units from y 200, which the status-bar scaling (y x 1.2 -
  // 48) puts on window rows 192 to 240. Its colour at the bar's shade fills those rows
  // and shows nowhere above.
  const std::vector<int> bar = TexelColor(2200, 0, 0, 16);
  ASSERT_EQ(bar.size(), 3u);
  auto isBar = [&bar](const uint8_t* p) { return Same(p, bar); };
  // The version line covers part of its lowest rows (from 231 x 1.2 - 48 = 229).
  EXPECT_EQ(Count(pixels, 0, 194, kWidth, 228, isBar), kWidth * (228 - 194)) << "the bar's rows, whole";
  EXPECT_GT(Count(pixels, 0, 228, kWidth, kHeight, isBar), kWidth * (kHeight - 228) * 3 / 4);
  EXPECT_EQ(Count(pixels, 0, 0, kWidth, 190, isBar), 0) << "nothing of the bar above them";

  // The chat line: two 6 x 8 glyphs from (8, 56), advancing by 7, on rows 56 x 1.2 -
  // 48 = 19.2 to 28.8. Inside them every pixel is a glyph's; around them the window's
  // blue (nothing else of this HUD draws in the upper left).
  auto drawn = [](const uint8_t* p) { return !Blue(p); };
  EXPECT_EQ(Count(pixels, 8, 20, 14, 28, drawn), 6 * 8) << "the H";
  EXPECT_EQ(Count(pixels, 15, 20, 21, 28, drawn), 6 * 8) << "the I";
  EXPECT_EQ(Count(pixels, 0, 0, 60, 19, drawn), 0) << "above the line";
  EXPECT_EQ(Count(pixels, 0, 30, 60, 120, drawn), 0) << "below the line";
  EXPECT_EQ(Count(pixels, 22, 19, 60, 30, drawn), 0) << "after the text";
  // Every glyph pixel in one colour, the font's (white text over the glyph's index).
  const uint8_t* first = Pixel(pixels, 9, 22);
  const std::vector<int> glyph = {first[0], first[1], first[2]};
  auto isGlyph = [&glyph](const uint8_t* p) { return Same(p, glyph); };
  EXPECT_EQ(Count(pixels, 8, 20, 21, 28, isGlyph), 2 * 6 * 8);
}

}  // namespace
