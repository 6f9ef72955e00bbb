// The save and load pages through the real tick on the real save manager, in a temporary
// per-user folder: slot labels, a typed description saved into its slot, the header check
// before a load with its failure and question pages, and load requests refused in a
// network or split-screen game.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/network/Network.h"
#include "game/flow/Game.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/flow/SaveManager.h"
#include "game/gameMode/GameMode.h"
#include "game/menu/MenuPages.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/INI.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/game/flow/SaveTestSupport.h"
#include "tests/game/menu/MenuTestSupport.h"

namespace {

using namespace qenMenuTest;
using namespace qenSaveTest;

class SaveLoadMenuTest : public SaveableGameOn<MenuTestOn<qenGameTest::WorldTest>> {
 protected:
  void TearDown() override {
    // The reason is a global pointer that outlives the fixture, so it is cleared for the next
    // test.
    g_szLoadFailReason = nullptr;
    SaveableGameOn<MenuTestOn<qenGameTest::WorldTest>>::TearDown();
  }

  // Opens a slot page from the in-game main page, as the "Save Game"/"Load Game" rows do.
  void OpenSlots(menu_s& slots) {
    Open(g_cGameMainMenuSave);
    for (int32_t row = 0; row < g_cGameMainMenuSave.ItemCount(); row++) {
      // The std::string on the right makes this a comparison of text, not of pointers. The row is
      // found by its label, so its position on the page does not matter.
      if (g_cGameMainMenuSave.nItems[static_cast<uint32_t>(row)].szLabel ==
          std::string(&slots == &g_cSaveGameMenu ? "Save Game" : "Load Game")) {
        g_nMenuItem = row;
      }
    }
    Press("menu_select");
    // The selected row only requests the page; the tick makes it current.
    Menu_Tick();
    ASSERT_EQ(g_pCurrentMenu, &slots);
  }
  void SelectRow(int32_t row) {
    // Walks the cursor with key presses; the limit of 32 steps ends the loop if the cursor never
    // reaches the row. No tick follows the final select, so callers that expect a new page run
    // Menu_Tick themselves.
    for (int step = 0; step < 32 && g_nMenuItem != row; step++) {
      Press(g_nMenuItem < row ? "menu_down" : "menu_up");
    }
    ASSERT_EQ(g_nMenuItem, row) << (g_pCurrentMenu != nullptr ? g_pCurrentMenu->szTitle : "no page");
    Press("menu_select");
  }
  static std::string Label(const menu_s& page, int32_t row) {
    const char* label = page.nItems[static_cast<uint32_t>(row)].szLabel;
    return label != nullptr ? label : "(null)";
  }
  void Type(const char* text) {
    for (const char* c = text; *c != '\0'; c++) {
      EXPECT_TRUE(Text(*c));
    }
  }
};

TEST_F(SaveLoadMenuTest, ADescriptionConfirmedOnASlotSavesThereAndRelabelsIt) {
  OpenSlots(g_cSaveGameMenu);
  ASSERT_EQ(g_cSaveGameMenu.ItemCount(), 10);
  for (int32_t row = 0; row < 10; row++) {
    EXPECT_EQ(Label(g_cSaveGameMenu, row), "<Empty>") << row;
    // The row's data string is the slot number, which ties row n to slot n on this page.
    EXPECT_EQ(std::string(g_cSaveGameMenu.nItems[static_cast<uint32_t>(row)].szDataString),
              std::to_string(row));
  }

  SelectRow(3);
  ASSERT_TRUE(g_bMenuTextInput);
  Type("By the gate");
  EXPECT_TRUE(Key(qenKey::ENTER));
  EXPECT_TRUE(std::filesystem::exists(SlotPath(3)));
  EXPECT_EQ(SaveManager().GetSlotDescription(3), qenStr("By the gate"));
  // Enter alone has to write the file and change the label: the test calls no Menu_Tick between
  // choosing the row and these checks.
  EXPECT_EQ(Label(g_cSaveGameMenu, 3), "By the gate");
  EXPECT_EQ(g_pCurrentMenu, &g_cSaveGameMenu);
  EXPECT_FALSE(g_bMenuTextInput);
  // Enter has been pressed but not released here, so the wait flag is still set; the next test
  // sends the release.
  EXPECT_TRUE(g_bMenuTextWait);
  // Compares the whole buffer, zero bytes included, so leftovers behind a first terminator would
  // fail as well.
  EXPECT_EQ(std::string(g_szMenuText, sizeof(g_szMenuText)), std::string(sizeof(g_szMenuText), '\0'));

  // The load page lists the same slots.
  Press("menu_back");
  Menu_Tick();
  OpenSlots(g_cLoadGameMenu);
  EXPECT_EQ(Label(g_cLoadGameMenu, 3), "By the gate");
  EXPECT_EQ(Label(g_cLoadGameMenu, 4), "<Empty>");
}

// A player saves twice in a row: the Enter that ended the first entry has come up by the
// time the next slot is chosen, so the next entry takes its first letter, and a save
// without a name takes its one Enter.
TEST_F(SaveLoadMenuTest, TheNextEntryAfterASaveTakesItsFirstKey) {
  OpenSlots(g_cSaveGameMenu);
  SelectRow(0);
  Type("gate");
  EXPECT_TRUE(Key(qenKey::ENTER));
  Key(qenKey::ENTER, IE_KEY_UP);
  ASSERT_EQ(SaveManager().GetSlotDescription(0), qenStr("gate"));

  SelectRow(1);
  ASSERT_TRUE(g_bMenuTextInput);
  Type("fifth");
  // The whole word must be there: an entry still waiting for the earlier Enter would have lost its
  // first letter.
  EXPECT_STREQ(g_szMenuText, "fifth");
  EXPECT_TRUE(Key(qenKey::ENTER));
  Key(qenKey::ENTER, IE_KEY_UP);
  EXPECT_EQ(SaveManager().GetSlotDescription(1), qenStr("fifth"));

  SelectRow(2);
  ASSERT_TRUE(g_bMenuTextInput);
  EXPECT_TRUE(Key(qenKey::ENTER));
  EXPECT_TRUE(std::filesystem::exists(SlotPath(2))) << "the nameless save took its Enter";
  // A nameless save shows the same label as a free slot, so only the file proves that it was
  // written.
  EXPECT_EQ(Label(g_cSaveGameMenu, 2), "<Empty>");
  EXPECT_FALSE(g_bMenuTextInput);
}

TEST_F(SaveLoadMenuTest, ASaveTheGameRefusesWritesNothingAndStaysSilent) {
  OpenSlots(g_cSaveGameMenu);
  // Hosting starts after the page is open, so the row and the typing still work and the refusal
  // comes at the confirming Enter.
  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  SelectRow(4);
  Type("Not now");
  EXPECT_TRUE(Key(qenKey::ENTER));
  EXPECT_FALSE(std::filesystem::exists(SlotPath(4)));
  EXPECT_EQ(Label(g_cSaveGameMenu, 4), "<Empty>");
  EXPECT_EQ(g_pCurrentMenu, &g_cSaveGameMenu);
  EXPECT_EQ(qenGameTest::WorldTest::Warnings(), "");
}

TEST_F(SaveLoadMenuTest, EveryHeaderResultLeadsToItsPage) {
  // One real save serves as the template for the altered images below. Its file is removed
  // afterwards so that slot 0 is free again.
  ASSERT_TRUE(SaveManager().SaveGame(0, "Good"));
  const bytes_t good = ReadSlotFile(0);
  std::filesystem::remove(SlotPath(0));
  struct row_t {
    const char* what;
    int32_t slot;        // the row chosen; 16 is asked for directly (the page offers 0-9)
    bytes_t image;       // written to the slot when not empty
    const menu_s* page;  // null: the menus close
    const char* reason;
    bool pending;
  };
  // For "24 blocks", block 25 goes before 24, so the first removal does not shift the second
  // index. The last row is no failure but a question, hence its own page and no reason.
  const row_t rows[] = {
      {"loadable", 2, good, nullptr, nullptr, true},
      {"slot 16", 16, {}, &g_cLoadFailedMenu, "Tried loading save from from invalid slot.", false},
      {"empty slot", 5, {}, &g_cLoadFailedMenu, "Save slot doesn't exist or failed to read file.", false},
      {"24 blocks", 1, WithoutBlock(WithoutBlock(good, 25), 24), &g_cLoadFailedMenu,
       "Save file has too many or too few segments.", false},
      {"not QSAV", 7, WithBlock(good, 0, [](bytes_t& b) { b = TextBytes("QSAX"); }), &g_cLoadFailedMenu,
       "Invalid save header.", false},
      {"byte order", 8,
       WithBlock(good, 1,
                 [](bytes_t& b) {
                   b = {4, 0, 0, 0};
                 }),
       &g_cLoadFailedMenu, "Save made on different operating system than target program.", false},
      {"1.8.5", 9, WithBlock(good, 4, [](bytes_t& b) { b = IdentityBytes(1, 8, 5); }), &g_cLoadFailedMenu,
       "Save too old to load.", false},
      {"other game files", 6, WithBlock(good, 3, [](bytes_t& b) { b = TextBytes("0123abcd"); }),
       &g_cLoadMismatchMenu, nullptr, false},
  };
  cvarDeveloper.Set("0");
  for (const row_t& row : rows) {
    // The loadable row leaves a pending load and a pending state behind. A state change already
    // pending makes the menu refuse a load, as the last test here shows, so both are cleared
    // before each row.
    SaveManager().ClearPendingLoad();
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    g_szLoadFailReason = nullptr;
    if (!row.image.empty()) {
      WriteSlotFile(row.slot, row.image);
    }
    Menu_CloseAll();
    OpenSlots(g_cLoadGameMenu);
    if (row.slot < 10) {
      SelectRow(row.slot);
    } else {
      // Slot 16 has no row on the page, so the load is asked for directly, with the cursor on row
      // 0, where "Back" must return.
      g_nMenuItem = 0;
      Menu_LoadFromSlot(row.slot);
    }
    Menu_Tick();
    EXPECT_EQ(g_pCurrentMenu, row.page) << row.what;
    EXPECT_EQ(SaveManager().IsLoadPending(), row.pending) << row.what;
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, row.pending ? GAMESTATE_LOADGAME : GAMESTATE_NONE)
        << row.what;
    if (row.pending) {
      EXPECT_EQ(SaveManager().GetPendingSlot(), row.slot);
    }
    // EXPECT_STREQ takes two null pointers as equal, which covers the rows without a reason.
    EXPECT_STREQ(g_szLoadFailReason, row.reason) << row.what;
    if (row.page != nullptr) {
      // "Back"/"No" returns to the slots with the chosen one selected.
      Press("menu_back");
      Menu_Tick();
      EXPECT_EQ(g_pCurrentMenu, &g_cLoadGameMenu) << row.what;
      EXPECT_EQ(g_nMenuItem, row.slot < 10 ? row.slot : 0) << row.what;
    }
  }
}

TEST_F(SaveLoadMenuTest, YesOnTheQuestionLoadsTheChosenSlotWithoutANewCheck) {
  ASSERT_TRUE(SaveManager().SaveGame(6, "Other files"));
  // Replaces the same block as the "other game files" row above, which leads to the question
  // instead of a failure.
  WriteSlotFile(6, WithBlock(ReadSlotFile(6), 3, [](bytes_t& b) { b = TextBytes("0123abcd"); }));
  cvarDeveloper.Set("0");
  OpenSlots(g_cLoadGameMenu);
  SelectRow(6);
  Menu_Tick();
  ASSERT_EQ(g_pCurrentMenu, &g_cLoadMismatchMenu);
  EXPECT_EQ(g_nMenuItem, 1);  // "No" first
  // Gone since the check: "Yes" does not look again.
  std::filesystem::remove(SlotPath(6));
  Press("menu_up");
  Press("menu_select");
  EXPECT_EQ(g_pCurrentMenu, nullptr);
  EXPECT_EQ(g_pNextMenu, nullptr);
  EXPECT_TRUE(SaveManager().IsLoadPending());
  // The slot chosen on the load page has to survive the question page, where the cursor was on
  // rows 1 and 0.
  EXPECT_EQ(SaveManager().GetPendingSlot(), 6);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_LOADGAME);
}

TEST_F(SaveLoadMenuTest, ANetworkOrSplitScreenGameClosesTheMenusAndLoadsNothing) {
  // Slot 1 holds a loadable save, so a refusal can only come from the state each row sets.
  ASSERT_TRUE(SaveManager().SaveGame(1, "Good"));
  struct row_t {
    const char* what;
    void (*set)();
    void (*undo)();
  } rows[] = {
      {"hosting", [] { qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING); },
       [] { qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE); }},
      {"connected", [] { qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED); },
       [] { qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE); }},
      {"two players", [] { PlayerMgr()->GetPlayer(1)->m_bActive = true; },
       [] { PlayerMgr()->GetPlayer(1)->m_bActive = false; }},
      {"a change pending", [] { qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN; },
       [] { qenSkarnGame::g_pendingGameState = GAMESTATE_NONE; }},
  };
  for (const row_t& row : rows) {
    Menu_CloseAll();
    OpenSlots(g_cLoadGameMenu);
    // The state is set once the slot page is open, so that it meets the load request itself and
    // not the way there.
    row.set();
    SelectRow(1);
    EXPECT_EQ(g_pCurrentMenu, nullptr) << row.what;
    EXPECT_FALSE(SaveManager().IsLoadPending()) << row.what;
    // Not compared with GAMESTATE_NONE, because the last row has a title screen change pending
    // that must not turn into a load.
    EXPECT_NE(qenSkarnGame::g_pendingGameState, GAMESTATE_LOADGAME) << row.what;
    // Each row takes its own change back, or the next one would be refused for the wrong reason.
    row.undo();
  }
}

}  // namespace
