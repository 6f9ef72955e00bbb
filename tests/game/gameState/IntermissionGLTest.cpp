// The intermission's prompt on OpenGL (SDL's offscreen driver, llvmpipe) in a 320 x 240
// window: drawn into the 426 x 240 target and shown stretched by 1.2, its glyphs light
// the rows under canvas y 134 on a tic with bit 4 set and are gone for the next 16 tics.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/root/Engine.h"
#include "engine/social/SocialInterfaces.h"
#include "game/core/GameSettings.h"
#include "game/gameState/Intermission.h"
#include "game/resources/ArtFont.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/game/gameState/ScreenGLTestSupport.h"

namespace {

class IntermissionGLTest : public qenGameTest::ScreenGLTest {
 protected:
  // The small font's glyphs (tiles 4384-4479): 8 x 8 squares of white. No backdrop tiles:
  // the screen is black round the texts.
  std::string TileSheet() override {
    std::vector<qenFixture::artTileSpec_t> glyphs;
    for (int32_t picnum = 4384; picnum < 4480; picnum++) {
      glyphs.push_back(qenFixture::ArtTile(8, 8, [](uint32_t, uint32_t) { return 254; }));
    }
    return qenFixture::MakeArt(4384, glyphs);
  }
  // The level screen of a single-player game in which no cheat was used (a cheat typed by
  // an earlier test stays recorded in the social manager, and would add its line).
  void SetUp() override {
    ScreenGLTest::SetUp();
    ArtTileFont(7).Build();
    m_savedMode = qenSkarnGame::g_eGameMode;
    m_pSavedSocial = qen::cSocialManager;
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qen::cSocialManager = nullptr;
  }
  void TearDown() override {
    qen::cSocialManager = m_pSavedSocial;
    qenSkarnGame::g_eGameMode = m_savedMode;
    ArtTileFont(7).Drop();
    ScreenGLTest::TearDown();
  }

  qenGameModeId_t m_savedMode = GAMEMODE_SINGLEPLAYER;
  qenSocialManager* m_pSavedSocial = nullptr;
};

TEST_F(IntermissionGLTest, ThePromptShowsOnATicWithBitFourSetAndIsGoneForTheNextSixteen) {
  qenSkarnIntermission intermission;
  // Canvas rows 134-142 land on window rows 160.8-170.4.
  const int top = 158;
  const int bottom = 174;
  qen::EngineLocal().m_nTicCount = 16;
  intermission.Draw();
  const int shown = LitPixels(top, bottom);
  EXPECT_GT(shown, 200) << "23 glyphs of about 8 x 9 pixels";
  EXPECT_EQ(LitPixels(0, top), 0) << "no other text of the small font on the level screen";
  for (int tic = 32; tic < 48; tic++) {
    SCOPED_TRACE(tic);
    qen::EngineLocal().m_nTicCount = tic;
    intermission.Draw();
    EXPECT_EQ(LitPixels(top, bottom), 0);
  }
}

}  // namespace
