// The title and the loading screen drawn by their states on OpenGL (SDL's offscreen driver,
// llvmpipe) in a 320 x 240 window, with tiles of known plain colours: the 320 x 200 title
// picture, stretched by 1.2, ends with its row 199 on the window's bottom row; the loading
// screen, drawn through its 426 x 240 target, shows its background at the window's centre
// and its banner at the banner's centre.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/flow/GameStateLoop.h"
#include "game/gameState/ChangeLevel.h"
#include "game/gameState/TitleScreen.h"
#include "game/level/LevelInfo.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/GameGLTest.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Palette indices of four clearly different colours.
constexpr uint8_t kTitle = 5;
constexpr uint8_t kTitleLastRow = 180;
constexpr uint8_t kBanner = 30;
constexpr uint8_t kBackground = 210;

// The screens give their vertices shade byte 0: the shade tables' first row.
constexpr int32_t kScreenShade = -128;

class ClassicScreenGLTest : public qenGLTest::GameGLTest {
 protected:
  int WindowWidth() const override { return kWidth; }
  int WindowHeight() const override { return kHeight; }
  void SetUp() override {
    GameGLTest::SetUp();
    // Tiles 2038-2049: the banner 2038 (64 x 20), the title 2046 (320 x 200, its row 199
    // in a colour of its own) and the background 2049 (320 x 200); the others empty.
    std::vector<qenFixture::artTileSpec_t> tiles(12);
    tiles[0] = qenFixture::ArtTile(64, 20, [](uint32_t, uint32_t) { return kBanner; });
    tiles[8] =
        qenFixture::ArtTile(320, 200, [](uint32_t, uint32_t y) { return y == 199 ? kTitleLastRow : kTitle; });
    tiles[11] = qenFixture::ArtTile(320, 200, [](uint32_t, uint32_t) { return kBackground; });
    LoadTiles({qenFixture::MakeArt(2038, tiles)});
    m_saved = qenSkarnGame::g_pLevelInfo;
    m_level.m_bValid = true;
    qenSkarnGame::g_pLevelInfo = &m_level;
  }
  void TearDown() override {
    qenSkarnGame::g_pLevelInfo = m_saved;
    GameGLTest::TearDown();
  }
  static std::string Describe(const uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }

  qenSkarnLevelInfo m_level;
  qenSkarnLevelInfo* m_saved = nullptr;
};

TEST_F(ClassicScreenGLTest, TheTitlesBottomWindowRowShowsTheTilesRow199) {
  const std::vector<int> last = TexelColor(2046, 0, 199, kScreenShade);
  const std::vector<int> rest = TexelColor(2046, 0, 0, kScreenShade);
  ASSERT_EQ(last.size(), 3u);
  ASSERT_NE(last, rest);
  ClearWindow();
  qenTitleScreen title;
  title.Draw();
  const std::vector<uint8_t> pixels = ReadPixels();
  auto isLast = [&last](const uint8_t* p) { return Same(p, last); };
  auto isRest = [&rest](const uint8_t* p) { return Same(p, rest); };
  // Row 199 covers window rows 238.8-240: the bottom row only.
  EXPECT_EQ(Count(pixels, 0, kHeight - 1, kWidth, kHeight, isLast), kWidth)
      << Describe(Pixel(pixels, 0, kHeight - 1));
  EXPECT_EQ(Count(pixels, 0, 0, kWidth, kHeight - 2, isRest), kWidth * (kHeight - 2))
      << "rows 0-198 fill the rest";
}

TEST_F(ClassicScreenGLTest, TheLoadingScreenShowsTheBackgroundAtTheCentreAndTheBannerAtItsCentre) {
  const std::vector<int> background = TexelColor(2049, 0, 0, kScreenShade);
  const std::vector<int> banner = TexelColor(2038, 0, 0, kScreenShade);
  ASSERT_EQ(background.size(), 3u);
  ASSERT_NE(background, banner);
  ClearWindow();
  qenSkarnChangeLevel loading;
  loading.Draw();
  const std::vector<uint8_t> pixels = ReadPixels();
  const uint8_t* centre = Pixel(pixels, kWidth / 2, kHeight / 2);
  EXPECT_TRUE(Same(centre, background)) << Describe(centre);
  // The banner: canvas (128, 10)-(192, 30), window rows 12-36; its centre (160, 20) is
  // window (160, 24). Beside it, the background.
  const uint8_t* bannerCentre = Pixel(pixels, 160, 24);
  EXPECT_TRUE(Same(bannerCentre, banner)) << Describe(bannerCentre);
  auto isBanner = [&banner](const uint8_t* p) { return Same(p, banner); };
  EXPECT_EQ(Count(pixels, 129, 13, 191, 35, isBanner), 62 * 22) << "the banner's inside, whole";
  for (int x : {100, 220}) {
    const uint8_t* beside = Pixel(pixels, x, 24);
    EXPECT_TRUE(Same(beside, background)) << x << ": " << Describe(beside);
  }
  EXPECT_EQ(Count(pixels, 0, 40, kWidth, kHeight, isBanner), 0) << "no banner below the top";
}

}  // namespace
