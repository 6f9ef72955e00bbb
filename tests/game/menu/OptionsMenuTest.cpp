// The settings and difficulty pages as tables driven by the menu tick.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "game/menu/MenuPages.h"
#include "tests/game/menu/MenuTestSupport.h"

namespace {

using namespace qenMenuTest;

// The HUD owns the message colour; until it registers one, the test does (kept for the run).
qenCvar& MessageColour() {
  static qenCvar* s_colour = Cvar_Find("g_messageColor") != nullptr
                                 ? Cvar_Find("g_messageColor")
                                 : new qenCvar("g_messageColor", "0", "menu test message colour", CVF_INT, 0.0f, 4.0f);
  return *s_colour;
}

int32_t RowOf(const menu_s& page, const char* label) {
  for (int32_t i = 0; i < page.ItemCount(); i++) {
    const char* rowLabel = page.nItems[static_cast<uint32_t>(i)].szLabel;
    if (rowLabel != nullptr && std::strcmp(rowLabel, label) == 0) {
      return i;
    }
  }
  return -1;
}

class OptionsMenuTest : public MenuTest {
 protected:
  void Select(menu_s& page, const char* label) {
    Open(page);
    g_nMenuItem = RowOf(page, label);
    ASSERT_GE(g_nMenuItem, 0) << label;
  }
};

TEST_F(OptionsMenuTest, FieldOfViewStepsByOneDegreeWithinItsOwnRange) {
  Select(g_cDisplayMenu, "Field Of View");
  Cvar_Set("r_fov", "90");
  Press("menu_right");
  EXPECT_NEAR(Cvar_Find("r_fov")->GetFloat(), 91.0f, 1e-3f);
  for (int i = 0; i < 30; i++) {
    Press("menu_left");
  }
  EXPECT_FLOAT_EQ(Cvar_Find("r_fov")->GetFloat(), 74.0f);  // the item's bound, not the variable's 1
}

TEST_F(OptionsMenuTest, MessageColoursStepThroughFiveChoicesAndSelectToggles) {
  MessageColour().SetInt(0);
  Select(g_cDisplayMenu, "Hud Message Color");
  for (int i = 0; i < 6; i++) {
    Press("menu_right");
  }
  EXPECT_EQ(MessageColour().GetInt(), 4);
  MessageColour().SetInt(0);
  Press("menu_select");
  EXPECT_EQ(MessageColour().GetInt(), 1);
  MessageColour().SetInt(3);
  Press("menu_select");
  EXPECT_EQ(MessageColour().GetInt(), 0);
}

TEST_F(OptionsMenuTest, RowsOfMissingVariablesChangeNothing) {
  // The "CD Music" row made to name a variable that no part of the program registers.
  const int32_t row = RowOf(g_cAudioMenu, "CD Music");
  ASSERT_GE(row, 0);
  menuItem_s& item = g_cAudioMenu.nItems[static_cast<uint32_t>(row)];
  const char* const saved = item.szDataString;
  item.szDataString = "test_unregistered_variable";
  ASSERT_EQ(Cvar_Find(item.szDataString), nullptr);
  Select(g_cAudioMenu, "CD Music");
  Press("menu_right");
  Press("menu_select");
  Press("menu_left");
  EXPECT_EQ(g_pCurrentMenu, &g_cAudioMenu);
  EXPECT_EQ(Cvar_Find("test_unregistered_variable"), nullptr);
  item.szDataString = saved;
}

TEST_F(OptionsMenuTest, TheSpacerRowOfInputCanBeSelectedAndDoesNothing) {
  Select(g_cInputMenu, "");
  Press("menu_select");
  Menu_Tick();
  EXPECT_EQ(g_pCurrentMenu, &g_cInputMenu);
  Press("menu_down");
  Press("menu_select");
  Menu_Tick();
  EXPECT_EQ(g_pCurrentMenu, &g_cResetBindsMenu);
}

TEST_F(OptionsMenuTest, DifficultyScalesStartAtMediumAndCycle) {
  // Rows before the first scale and the "Start Game" row aside, one row per scale type.
  EXPECT_EQ(g_cCustomDifficulty.ItemCount() - (1 + 1), 16);
  for (int n = 1; n <= 16; n++) {
    const qenCvar* scale = Cvar_Find(qenStr::Format("menu_difficultyScale%i", n));
    ASSERT_NE(scale, nullptr) << n;
    EXPECT_EQ(scale->GetInt(), 2);
    EXPECT_EQ(scale->GetFlags(), CVF_FLOAT | CVF_HIDDEN);
    EXPECT_TRUE(scale->IsClamped());
    EXPECT_FLOAT_EQ(scale->GetMax(), 4.0f);
  }
  Open(g_cCustomDifficulty);  // rows by variable: the labels may come from the game's definitions
  g_nMenuItem = 2;
  ASSERT_STREQ(g_cCustomDifficulty.nItems[2].szDataString, "menu_difficultyScale2");
  const qenCvar* scale2 = Cvar_Find("menu_difficultyScale2");
  const int expected[] = {3, 4, 0, 1};
  for (int value : expected) {
    Press("menu_select");
    EXPECT_EQ(scale2->GetInt(), value);
  }
  Press("menu_left");
  Press("menu_left");
  EXPECT_EQ(scale2->GetInt(), 0);

  // "Made To Order" leads here; "Start Game" is the last row.
  Open(g_cDifficultyMenu);
  EXPECT_EQ(g_cDifficultyMenu.nItems[5].pSubMenu, &g_cCustomDifficulty);
  EXPECT_STREQ(g_cCustomDifficulty.nItems[17].szLabel, "Start Game");
  const qenCvar* maxPing = Cvar_Find("hud_maxping");
  ASSERT_NE(maxPing, nullptr);
  EXPECT_EQ(maxPing->GetInt(), 500);
}

TEST_F(OptionsMenuTest, TheGameModeRowStaysWithinTheMultiplayerModes) {
  Select(g_cMultiplayerSetupMenu, "Game");
  EXPECT_EQ(cvarMenuMultiGameMode.GetInt(), 2);
  Press("menu_left");
  Press("menu_left");  // 0 is raised back to 1 by the variable's limit
  EXPECT_EQ(cvarMenuMultiGameMode.GetInt(), 1);
  Press("menu_right");
  Press("menu_right");
  EXPECT_EQ(cvarMenuMultiGameMode.GetInt(), 3);
  Press("menu_select");  // wraps to single player, which becomes cooperative
  EXPECT_EQ(cvarMenuMultiGameMode.GetInt(), 1);
  // A value beyond the list (the limit allows 4) steps back to the last choice.
  cvarMenuMultiGameMode.SetInt(4);
  Press("menu_left");
  EXPECT_EQ(cvarMenuMultiGameMode.GetInt(), 3);
}

TEST_F(OptionsMenuTest, TheVideoPagesMenuVariablesDoNotClamp) {
  Select(g_cVideoMenu, "Graphics API");
  Press("menu_right");
  Press("menu_right");
  EXPECT_EQ(Cvar_Find("menu_rhifamily")->GetInt(), 2);  // no clamping: the limits do not bind
}

}  // namespace
