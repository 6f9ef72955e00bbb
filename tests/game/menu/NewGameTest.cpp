// Starting a game from the menus: the episode and map lists, the difficulty presets and
// custom scales, and what the game flow is handed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "game/flow/Game.h"
#include "game/core/GameSettings.h"
#include "game/definitions/DifficultyInfo.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameMode/GameMode.h"
#include "game/level/LevelInfo.h"
#include "game/menu/MenuPages.h"
#include "game/resources/INI.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/game/menu/MenuTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

using namespace qenMenuTest;

// Over a world test: the custom rows read the definitions the test writes.
class NewGameTest : public MenuTestOn<qenGameTest::WorldTest> {
 protected:
  // The base fixture comes up first, then the global INI pointer is swapped for the test's own
  // m_ini, so the menu pages read what UseINI writes.
  void SetUp() override {
    MenuTestOn::SetUp();
    m_savedINI = qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = &m_ini;
    m_monsters = Cvar_Find("sv_monsterSettings");
    ASSERT_NE(m_monsters, nullptr);
  }
  void TearDown() override {
    // The pointer goes back before m_ini is destroyed with the fixture; left as it was, the global
    // would dangle into the next test.
    qenSkarnGame::g_pINI = m_savedINI;
    delete qenSkarnGame::g_pLevelInfo;
    qenSkarnGame::g_pLevelInfo = nullptr;
    g_nNewGameMode = GAMEMODE_SINGLEPLAYER;
    g_nNewGameEpisode = -1;
    g_szNewGameMap = nullptr;
    MenuTestOn::TearDown();
  }
  // Rewrites the same file and loads it into the same m_ini. A second call in one test counts on
  // the old sections being gone: otherwise "Fourth" could turn up again behind "C".
  void UseINI(const std::string& text) {
    const std::filesystem::path path = m_folder.Path() / "episodes.ini";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
    ASSERT_TRUE(m_ini.Load(path.c_str(), "episodes.ini"));
  }
  std::vector<std::string> Labels(const menu_s& page) const {
    std::vector<std::string> labels;
    for (const menuItem_s& item : page.nItems) {
      labels.emplace_back(item.szLabel != nullptr ? item.szLabel : "");
    }
    return labels;
  }
  // Opens the list page for the mode, as "New Game" or the setup page's "Continue" does.
  void ListFor(int32_t mode) {
    // The mode must be set before the list is built, as it decides which episodes and extra rows
    // appear.
    g_nNewGameMode = static_cast<qenGameModeId_t>(mode);
    Menu_ListEpisodes();
  }

  qenTest::TempDir m_folder;
  qenSkarnINI m_ini;
  qenSkarnINI* m_savedINI = nullptr;
  qenCvar* m_monsters = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(NewGameTest, EpisodesStopAtTheFirstGapAndSkarnBathOnlyOnesNeedItsModes) {
  // Sections 1, 2 and 4 exist: the list ends at the missing 3, so "Fourth" is not shown, and the
  // untitled section 2 still gets a row.
  UseINI("[Episode1]\nTitle=First\n[Episode2]\n[Episode4]\nTitle=Fourth\n");
  ListFor(0);
  EXPECT_EQ(Labels(g_cEpisodeMenu), (Strings{"First", "No Title", "User Maps"}));
  EXPECT_STREQ(g_cEpisodeMenu.szTitle, "Episodes");
  EXPECT_EQ(g_cEpisodeMenu.nY, 55);

  // The lower-case section name must be found too, and 0x1 must count as 1. A value of 2 does not
  // restrict the episode, so C is listed in modes 0, 1 and 2, while A and B appear only in mode 2.
  UseINI("[episode1]\nTitle=A\nSkarnBathOnly=1\n[Episode2]\nTitle=B\nSkarnBathOnly=0x1\n[Episode3]\nTitle=C\n"
         "SkarnBathOnly=2\n");
  ListFor(0);
  EXPECT_EQ(Labels(g_cEpisodeMenu), (Strings{"C", "User Maps"}));
  ListFor(2);
  EXPECT_EQ(Labels(g_cEpisodeMenu), (Strings{"A", "B", "C", "All Maps", "User Maps"}));
  ListFor(1);
  EXPECT_EQ(Labels(g_cEpisodeMenu), (Strings{"C", "All Maps", "User Maps"}));
}

TEST_F(NewGameTest, APresetSetsEveryScaleAndStartsTheEpisode) {
  UseINI("[Episode1]\nTitle=First\nMap1=SAMPLE1\n[SAMPLE1]\nTitle=Sample\n");
  // With row 0 remembered, the cursor on row 2 further down can only come from the page's own
  // preselection.
  g_cDifficultyMenu.nLastItem = 0;
  Open(g_cTitleMainMenu);
  Press("menu_select");  // "New Game": the episode list
  Menu_Tick();
  ASSERT_EQ(g_pCurrentMenu, &g_cEpisodeMenu);
  Press("menu_select");  // episode 1
  Menu_Tick();
  ASSERT_EQ(g_pCurrentMenu, &g_cDifficultyMenu);
  EXPECT_EQ(g_nMenuItem, 2);  // "Lightly Broiled" preselected after a rebuild with rows
  EXPECT_EQ(g_nNewGameEpisode, 1);
  // Starts at 0 so that the 1 checked below must have been written by the preset.
  m_monsters->SetInt(0);
  Press("menu_down");  // "Well Done"
  Press("menu_select");
  // The cursor went from row 2 to row 3, and the row number becomes the value of the scales.
  for (int32_t scale : qenSkarnGame::g_difficultyScales) {
    EXPECT_EQ(scale, 3);
  }
  EXPECT_EQ(m_monsters->GetInt(), 1);
  EXPECT_TRUE(qenSkarnGame::g_bNewGame);
  EXPECT_EQ(qenSkarnGame::g_eGameMode, 0);
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
  EXPECT_STREQ(qenSkarnGame::g_pLevelInfo->m_mapFile.c_str(), "SAMPLE1");
  EXPECT_EQ(g_nNewGameEpisode, -1);

  // In a multiplayer mode the setup page's monster choice stays.
  m_monsters->SetInt(2);
  g_nNewGameMode = GAMEMODE_SKARNBATH;
  g_nNewGameEpisode = 1;
  Menu_SelectDifficulty(1);
  EXPECT_EQ(m_monsters->GetInt(), 2);
  EXPECT_EQ(qenSkarnGame::g_eGameMode, 2);
  // TearDown above resets the mode chosen in the menu, not the running game's, so it is put back
  // here.
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
}

TEST_F(NewGameTest, UserMapsAreFoundUnderTheBaseFolderAndCutAtTheirExtension) {
  qenTest::TempDir base;
  std::filesystem::create_directories(base.Path() / "Maps");
  for (const char* name : {"e1m1.map", "Maps/test.MAP", "a.map.map", "Other.Map"}) {
    std::FILE* file = std::fopen((base.Path() / name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  cvarBasePath.Set(base.Str().c_str());
  UseINI("[Episode1]\nTitle=First\n");
  Menu_ListUserMaps(0);
  Strings labels = Labels(g_cUserMapsMenu);
  // The ".map" hits (in walk order), then the ".MAP" hit; ".Map" is neither.
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels.back(), "test.MAP");
  // A directory walk has no fixed order, so all but the last label are sorted before the
  // comparison; the size check above makes end() - 1 valid.
  std::sort(labels.begin(), labels.end() - 1);
  EXPECT_EQ(labels, (Strings{"a.map.map", "e1m1.map", "test.MAP"}));

  // The name is cut at the first extension found, so "a.map.map" gives "a", and the folder part
  // comes out in lower case too.
  const struct {
    const char* data;
    const char* map;
  } table[] = {{"e1m1.map", "e1m1"}, {"Maps/test.MAP", "maps/test"}, {"a.map.map", "a"}};
  for (const auto& row : table) {
    g_nNewGameEpisode = -1;
    g_szNewGameMap = row.data;
    Menu_StartNewGame();
    ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
    EXPECT_STREQ(qenSkarnGame::g_pLevelInfo->m_mapFile.c_str(), row.map) << row.data;
  }
  // Nothing chosen: nothing starts.
  delete qenSkarnGame::g_pLevelInfo;
  qenSkarnGame::g_pLevelInfo = nullptr;
  // Nothing here clears g_szNewGameMap, so the last start of the loop must have done so for this
  // call to do nothing.
  Menu_StartNewGame();
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo, nullptr);
}

TEST_F(NewGameTest, CustomScalesAndTheirLabels) {
  // Settings 0 to 2 labelled, 3 with an empty label (none), 4 on without a block. Loose
  // definition files of the base folder are read in developer mode (the menu fixture
  // reset both variables).
  cvarBasePath.Set(m_base.Str().c_str());
  cvarDeveloper.Set("1");
  WriteDef("defs/difficulty.txt", "DifficultyScale 0 { \"label\" \"Hurt\" }\nDifficultyScale 1 { \"label\" \"Toughness\" }\n"
                                  "DifficultyScale 2 { \"label\" \"Crowd\" }\nDifficultyScale 3 { \"label\" \"\" }\n");
  DifficultyInfo().OnGameStart();
  Menu_LabelCustomDifficulty(0);
  // The definitions are read again without the file before the checks, so the labels must stay
  // valid after the texts they came from are gone.
  RemoveDef("defs/difficulty.txt");
  DifficultyInfo().OnGameStart();
  // Row 0 is not a scale, so row n shows setting n - 1: row 1 is setting 0 and row 16 is setting
  // 15.
  EXPECT_STREQ(g_cCustomDifficulty.nItems[1].szLabel, "Hurt");
  EXPECT_STREQ(g_cCustomDifficulty.nItems[3].szLabel, "Crowd");
  EXPECT_STREQ(g_cCustomDifficulty.nItems[4].szLabel, "User Value");
  EXPECT_STREQ(g_cCustomDifficulty.nItems[5].szLabel, "User Value");
  EXPECT_STREQ(g_cCustomDifficulty.nItems[16].szLabel, "User Value");
  // Both ends of the value range and of the array are changed; setting 1 is left alone and must
  // arrive as its default 2.
  cvarMenuDifficultyScales[0].SetInt(4);
  cvarMenuDifficultyScales[15].SetInt(0);
  g_nNewGameEpisode = 1;
  UseINI("[Episode1]\nMap1=E1M1\n");
  Menu_StartCustomDifficulty(0);
  EXPECT_EQ(qenSkarnGame::g_difficultyScales[0], 4);
  EXPECT_EQ(qenSkarnGame::g_difficultyScales[1], 2);
  EXPECT_EQ(qenSkarnGame::g_difficultyScales[15], 0);
}

}  // namespace
