// The map command's mark on a game's achievements as a player meets it, through the real
// game instance at the title: the command typed into the console, then, after a map that
// is refused (not there, or damaged), the Error page closed, the title's menu opened again
// and a new game begun from it with Enter three times. A refused map leaves the cheats flag as it found it, so
// that game keeps its achievements; a map that loads marks its own game.

#include <gtest/gtest.h>

#include <string>

#include "engine/framework/interface/Cmd.h"
#include "engine/social/SocialManager.h"
#include "game/core/PlayState.h"
#include "game/menu/MenuPages.h"
#include "game/resources/RFF.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/gameState/SampleTitleMenu.h"

namespace mapCommandCheats {

constexpr const char* CHEATS_MESSAGE = "Cheats have been enabled. All achievements will be disabled.\n";

// The achievements switch (the social manager's flags word) with no platform behind it.
class AchievementsSwitch final : public qenSocialManager {
 public:
  bool Init() override { return true; }
};

class MapCommandCheatsTest : public qenGameTest::SampleTitleMenuTest {
 protected:
  void SetUp() override {
    SampleTitleMenuTest::SetUp();
    m_savedSocial = qen::cSocialManager;
    qen::cSocialManager = &m_social;
    // A damaged map in an archive of its own: a moving floor's off height beyond the bound.
    qenFixtures::BuildPortalPair();
    qenFixtures::SetBits(qenFixtures::AttachXSector(1).packed, 288, 32, static_cast<uint32_t>(INT32_MIN));
    const std::string map = qenFixtures::WriteMap({});
    qenSkarnLevel::Clear();
    m_base.Write("BROKEN.RFF", qenFixture::BuildRff({qenFixture::RffLump("BROKEN", "MAP", map)}));
    g_cRFF.AddFile("BROKEN.RFF");
  }
  void TearDown() override {
    qen::cSocialManager = m_savedSocial;
    qenSkarnGame::g_bCheatsUsed = false;
    qenSkarnGame::g_bMapCommandLevel = false;
    SampleTitleMenuTest::TearDown();
  }
  bool AchievementsOn() const { return (m_social.GetFlags() & SOCIAL_FLAG_CHEATS) == 0; }
  static int CheatsMessages() {
    int n = 0;
    for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
      n += line.text == CHEATS_MESSAGE ? 1 : 0;
    }
    return n;
  }

  AchievementsSwitch m_social;

 private:
  qenSocialManager* m_savedSocial = nullptr;
};

TEST_F(MapCommandCheatsTest, ARefusedMapMarksNoGameAndAMapThatLoadsMarksItsOwn) {
  struct row_t {
    const char* name;
    const char* line;
    bool cheatedBefore;  // the flag as the command finds it
    bool loads;
  };
  const row_t rows[] = {
      {"a map that is not there", "map nosuch", false, false},
      {"a damaged map", "map broken", false, false},
      {"a map refused in a game already marked", "map nosuch", true, false},
      {"a map that loads", "map sample1", false, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    Menu_ResetForTests();  // an Error page left open by the row before
    ASSERT_NO_FATAL_FAILURE(OpenTitle());
    m_social.SetFlags(0);
    qenSkarnGame::g_bCheatsUsed = row.cheatedBefore;
    qenGameTest::Printed().clear();
    Cmd_Execute(row.line);
    if (row.loads) {
      ASSERT_TRUE(TicsUntilState(GAMESTATE_PLAYLOOP, 40)) << Warnings();
      EXPECT_TRUE(qenSkarnGame::g_bCheatsUsed);
      EXPECT_FALSE(AchievementsOn());
      EXPECT_EQ(CheatsMessages(), 1);
      continue;
    }
    Tics(10);
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_TITLESCREEN);
    ASSERT_EQ(g_pCurrentMenu, &g_cErrorMenu) << "no Error page";
    EXPECT_EQ(qenSkarnGame::g_bCheatsUsed, row.cheatedBefore) << "the flag as the command found it";
    if (row.cheatedBefore) {
      continue;
    }
    // Escape closes the Error page and opens the title's menu again; then New Game, the
    // first episode and "Lightly Broiled".
    PressKey(qenKey::ESCAPE);
    Tics(2);
    ASSERT_EQ(g_pCurrentMenu, nullptr);
    PressKey(qenKey::ESCAPE);
    Tics(2);
    ASSERT_EQ(g_pCurrentMenu, &g_cTitleMainMenu);
    ASSERT_EQ(g_nMenuItem, 0);
    for (int press = 0; press < 3; press++) {
      PressKey(qenKey::ENTER);
      Tics(2);
    }
    ASSERT_TRUE(TicsUntilState(GAMESTATE_PLAYLOOP, 40)) << Warnings();
    EXPECT_FALSE(qenSkarnGame::g_bCheatsUsed);
    EXPECT_TRUE(AchievementsOn());
    EXPECT_EQ(CheatsMessages(), 0);
  }
}

}  // namespace mapCommandCheats
