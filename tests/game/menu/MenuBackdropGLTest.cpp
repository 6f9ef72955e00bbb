// The menus' background of the generated sample set over what lies behind a page, on
// OpenGL (SDL's offscreen driver, llvmpipe) at 4:3, 16:9 and 21:9: the game in play and
// the title's picture show through an open page, dimmed, while every row reads as it does
// with the page drawn alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "game/menu/MenuPages.h"
#include "tests/game/menu/MenuPagesGLTest.h"

namespace menuBackdropGL {

using namespace qenMenuGLTest;

class MenuBackdropGLTest : public MenuPagesGLTest {
 protected:
  // The page alone: the menus' drawing over a window cleared to one grey level.
  std::vector<uint8_t> DrawPageAlone(float level) {
    Recorded().clear();
    state().UnbindRenderTarget();
    state().ResetViewport();
    state().SetScissor(false);
    state().SetClearColor(level, level, level, 1.0f);
    state().Clear(15);
    Menu_Draw();
    std::vector<uint8_t> bottomUp(static_cast<size_t>(WindowWidth() * WindowHeight() * 4), 0xCD);
    void* destination = bottomUp.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    return TopDown(bottomUp);
  }

  static int Luminance(const uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

  // What an open page does to the picture behind it, pixel by pixel: the page drawn alone
  // over black and over white tells where it is opaque (the same over both) and how much
  // of the picture a see-through pixel lets through (their difference over 255).
  struct pageLayers_t {
    std::vector<uint8_t> overBlack;
    std::vector<uint8_t> overWhite;
  };
  pageLayers_t DrawPageLayers() { return {DrawPageAlone(0.0f), DrawPageAlone(1.0f)}; }
  bool Opaque(const pageLayers_t& page, int x, int y) const {
    return std::equal(Pixel(page.overBlack, x, y), Pixel(page.overBlack, x, y) + 3, Pixel(page.overWhite, x, y));
  }

  // The picture behind an open page shows through wherever the page is not opaque, as the
  // page's own layers say: the frame is the page alone over black plus the picture times the
  // see-through share, within 3 a channel. Counted: the see-through pixels with something
  // behind them (not black) and the range of shares (in 255ths).
  struct showThrough_t {
    int lit = 0;
    int smallestShare = 255;
    int largestShare = 0;
  };
  showThrough_t CheckShowsThrough(const std::vector<uint8_t>& behind, const std::vector<uint8_t>& over,
                                  const pageLayers_t& page) const {
    showThrough_t seen;
    int failures = 0;
    for (int y = 0; y < WindowHeight(); y++) {
      for (int x = 0; x < WindowWidth(); x++) {
        if (Opaque(page, x, y)) {
          continue;
        }
        const uint8_t* black = Pixel(page.overBlack, x, y);
        const uint8_t* white = Pixel(page.overWhite, x, y);
        const uint8_t* picture = Pixel(behind, x, y);
        const uint8_t* shown = Pixel(over, x, y);
        bool holds = true;
        for (int c = 0; c < 3; c++) {
          const int share = white[c] - black[c];
          seen.smallestShare = std::min(seen.smallestShare, share);
          seen.largestShare = std::max(seen.largestShare, share);
          const int expected = black[c] + (picture[c] * share + 127) / 255;
          holds = holds && std::abs(shown[c] - expected) <= 3;
        }
        seen.lit += picture[0] + picture[1] + picture[2] > 0 ? 1 : 0;
        if (!holds && failures++ < 5) {
          ADD_FAILURE() << "at (" << x << ", " << y << ") behind " << int(picture[0]) << "," << int(picture[1]) << ","
                        << int(picture[2]) << " shown " << int(shown[0]) << "," << int(shown[1]) << ","
                        << int(shown[2]) << ", the page over black " << int(black[0]) << "," << int(black[1]) << ","
                        << int(black[2]) << " and over white " << int(white[0]) << "," << int(white[1]) << ","
                        << int(white[2]);
        }
      }
    }
    EXPECT_EQ(failures, 0) << "see-through pixels that do not show what lies behind";
    return seen;
  }

  // A row reads as with the page alone: in its box every opaque pixel of the page (its
  // letters and their shadow) is as the page draws it alone, and whatever lies behind, even
  // white, shows through round them at most three fifths as bright as the letters.
  void CheckReads(const pixelBox_t& box, const std::vector<uint8_t>& over, const pageLayers_t& page) const {
    int letters = 0;
    int brightestLetter = 0;
    int brightestAround = 0;
    int changed = 0;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, WindowHeight()); y++) {
      for (int x = std::max(box.left, 0); x < std::min(box.right, WindowWidth()); x++) {
        const uint8_t* shown = Pixel(over, x, y);
        if (Opaque(page, x, y)) {
          changed += std::equal(shown, shown + 3, Pixel(page.overBlack, x, y)) ? 0 : 1;
          letters += Luminance(shown) >= 128 ? 1 : 0;
          brightestLetter = std::max(brightestLetter, Luminance(shown));
        } else {
          brightestAround = std::max(brightestAround, Luminance(Pixel(page.overWhite, x, y)));
        }
      }
    }
    EXPECT_EQ(changed, 0) << box.what << ": letters or shadow changed by what lies behind";
    EXPECT_GT(letters, 0) << box.what << ": no letters";
    EXPECT_LE(brightestAround * 5, brightestLetter * 3)
        << box.what << ": letters of " << brightestLetter << " over as much as " << brightestAround;
  }

  // With the page open, what was drawn behind it shows through over most of the window,
  // dimmed at least as the veil dims it and no darker than to a quarter; every row reads as
  // with the page alone.
  void ExpectShownThroughAndRead(const std::vector<uint8_t>& behind, const std::vector<uint8_t>& over,
                                 const std::vector<pixelBox_t>& boxes, const pageLayers_t& page) const {
    const showThrough_t seen = CheckShowsThrough(behind, over, page);
    const int window = WindowWidth() * WindowHeight();
    EXPECT_GE(seen.lit * 2, window) << "pixels that show what lies behind";
    EXPECT_GE(seen.smallestShare, 64);
    EXPECT_LE(seen.largestShare, 128);
    EXPECT_GE(boxes.size(), 7u) << "the page's rows";
    for (const pixelBox_t& box : boxes) {
      CheckReads(box, over, page);
    }
  }
};

TEST_P(MenuBackdropGLTest, TheGameInPlayShowsThroughAnOpenPageDimmed) {
  m_sample.StartNewGame();
  ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  for (int tic = 0; tic < 8; tic++) {
    SkarnGameInstance().Tick(0);
  }
  ASSERT_FALSE(Menu_IsOpen());
  const std::vector<uint8_t> play = DrawFrame();
  // Escape's command opens the game's page.
  Cmd_Execute("menu_activate", 0);
  Menu_Tick();
  ASSERT_TRUE(Menu_IsOpen());
  const std::vector<uint8_t> over = DrawFrame();
  const std::vector<pixelBox_t> boxes = LabelBoxes();
  const pageLayers_t page = DrawPageLayers();
  ExpectShownThroughAndRead(play, over, boxes, page);
}

TEST_P(MenuBackdropGLTest, TheTitlesPictureShowsThroughItsPage) {
  m_sample.machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
  SkarnGameInstance().Tick(0);
  ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_TITLESCREEN);
  ASSERT_TRUE(Menu_IsOpen()) << "the title opens its page";
  const std::vector<uint8_t> over = DrawFrame();
  const std::vector<pixelBox_t> boxes = LabelBoxes();
  const pageLayers_t page = DrawPageLayers();
  Menu_CloseAll();
  const std::vector<uint8_t> title = DrawFrame();
  ExpectShownThroughAndRead(title, over, boxes, page);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MenuBackdropGLTest, WindowShapes(), ShapeName);

}  // namespace menuBackdropGL
