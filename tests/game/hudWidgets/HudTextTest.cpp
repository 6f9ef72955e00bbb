// The HUD's texts in fixture fonts (6 x 8 glyphs advancing by 7) on the null back end:
// the version line, the team scores and the scoreboard's names and frags, each glyph's
// corner and colour as the fonts draw it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "tests/game/hudWidgets/HudTestSupport.h"
#include "game/core/GameSettings.h"

namespace {

using qenHudTest::GlyphCorners;
using qenHudTest::GlyphQuads;
using qenHudTest::HudTest;
using qenHudTest::Log;
using qenHudTest::kGlyphAdvance;
using qenHudTest::kGlyphWidth;
using Strings = std::vector<std::string>;

class HudTextTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    WriteHudTiles();
    BuildFonts(2);
    m_player = PlayerMgr()->GetPlayer(0);
  }
  void TearDown() override {
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    for (uint32_t id = 0; id < 8; id++) {
      PlayerMgr()->GetPlayer(id)->m_bActive = false;
    }
    HudTest::TearDown();
  }
  // Team scores and timers the team mode would report, blue then red.
  static int32_t* Scores() {
    static int32_t s_values[4] = {};
    return s_values;
  }

  qenSkarnPlayer* m_player = nullptr;
};

TEST_F(HudTextTest, TheVersionLineInTheSmallFontInGrey) {
  qenSkarnHudVersionWidget().Draw();
  ASSERT_EQ(GlyphQuads().size(), 7u) << "V1.9.10";
  // From (7.35, 231), the font placing glyphs on whole units.
  EXPECT_FLOAT_EQ(GlyphQuads()[0].x, 7.0f);
  EXPECT_FLOAT_EQ(GlyphQuads()[0].y, 231.0f);
  EXPECT_FLOAT_EQ(GlyphQuads()[6].x, 7.0f + 6 * kGlyphAdvance);
  for (const qenHudTest::glyphQuad_t& quad : GlyphQuads()) {
    EXPECT_EQ(quad.color, (qenColor_t{144, 144, 144, 255}));
  }
}

// "BLUE" and its score on the left, "RED" and its score ending at x 320 (measured as
// drawn), each hidden while its flash timer runs and is not a multiple of 4.
TEST_F(HudTextTest, TeamScoresInTheUpperCornersBlinkWhileTheirTimersRun) {
  HudHooks().teamScores = [](int32_t scores[2], int32_t timers[2]) {
    scores[0] = Scores()[0];
    scores[1] = Scores()[1];
    timers[0] = Scores()[2];
    timers[1] = Scores()[3];
  };
  // "RED" measures 3 advances.
  const float red = 320.0f - 3 * kGlyphAdvance;
  struct row_t {
    int32_t blue, redScore, blueTimer, redTimer;
    Strings corners;
  };
  auto at = [](float x, float y) {
    char text[48];
    std::snprintf(text, sizeof(text), "%g,%g", x, y);
    return std::string(text);
  };
  const row_t rows[] = {
      {7, 12, 0, 0,
       {at(0, 40), at(7, 40), at(14, 40), at(21, 40), at(0, 48),  // BLUE, 7
        at(red, 40), at(red + 7, 40), at(red + 14, 40), at(red, 48), at(red + 7, 48)}},  // RED, 12
      {7, 12, 235, 232, {at(red, 40), at(red + 7, 40), at(red + 14, 40), at(red, 48), at(red + 7, 48)}},
      {-3, 0, 232, 235, {at(0, 40), at(7, 40), at(14, 40), at(21, 40), at(0, 48), at(7, 48)}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.blueTimer) + " " + std::to_string(row.redTimer));
    Scores()[0] = row.blue;
    Scores()[1] = row.redScore;
    Scores()[2] = row.blueTimer;
    Scores()[3] = row.redTimer;
    GlyphQuads().clear();
    Log().clear();
    qenSkarnHudOnTeamScoreWidget(m_player).Draw();
    EXPECT_EQ(GlyphCorners(), row.corners);
    EXPECT_EQ(Log(), Strings{"setup2D 0 10"}) << "stretched, not wide";
    for (const qenHudTest::glyphQuad_t& quad : GlyphQuads()) {
      EXPECT_LE(quad.x + kGlyphWidth, 320.0f);
    }
  }
}

// Names at (x + 3, y + 2), frags right-aligned to x + width - 2 on plates of 40 x 14.5;
// the title screen's rows have names only. The ping bar's line draws below the name.
TEST_F(HudTextTest, ScoreboardNamesAndFragsOnTheirPlates) {
  qenSkarnGame::g_eGameMode = GAMEMODE_SKARNBATH;
  Cvar_Find("hud_maxping")->Set("0");
  struct player_t {
    uint32_t id;
    const char* name;
    int32_t frags;
  };
  const player_t players[] = {{0, "AB", 5}, {2, "C", -12}, {5, "", 0}};
  for (const player_t& p : players) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(p.id);
    player->m_bActive = true;
    player->m_name = p.name;
    player->m_nFrags = p.frags;
  }
  qenSkarnHudScoreboardWidget(m_player).Draw();
  EXPECT_EQ(GlyphCorners(), (Strings{
                                "3,2", "10,2",  // "AB"
                                "31,2",         // "5": 6 wide, ending at 38
                                "43,2",         // "C" on the second plate
                                "57,2", "64,2", "71,2",  // "-12": 20 wide from 58, truncated down
                                "111,2",        // the nameless player's "0"
                            }));
  for (const qenHudTest::glyphQuad_t& quad : GlyphQuads()) {
    EXPECT_EQ(quad.color, (qenColor_t{255, 255, 255, 255}));
  }
  GlyphQuads().clear();
  DrawScoreboard(true);
  EXPECT_EQ(GlyphCorners(), (Strings{"3,213", "10,213", "43,213"})) << "names only, rows ending at 240";
  Cvar_Find("hud_maxping")->ResetToDefault();
}

}  // namespace
