// The load-game state against recorders: what Start, the ticks and Stop call, the menus
// closed and disabled while it runs, the slot's description on its screen, and a failed
// load going back to the title with the menus' notice instead of on to the play loop.

#include "game/gameState/LoadGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/core/PlayState.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/Network.h"
#include "game/flow/SaveManager.h"
#include "game/menu/Menu.h"
#include "game/menu/MenuPages.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/flow/SaveTestSupport.h"
#include "tests/game/gameState/StateTestSupport.h"

namespace {

using calls_t = std::vector<std::string>;
using qenGameTest::LoopCall;
using qenGameTest::LoopCalls;

// Each test runs against a temporary user folder, so the slot files it writes are the ones the
// save manager reads. The save manager, menus, demo store and pending game state are globals that
// outlive a test, which is why the fixture puts them back itself.
class LoadGameTest : public qenGameTest::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    SetArgs({"-userpath", m_user.Str() + "/"});
    qenPlatform::cApp->ParseUserPathArg();
    ResetSaveManager();
    Menu_ResetForTests();
  }
  void TearDown() override {
    g_demoStore = qenSkarnDemoStore();
    Menu_ResetForTests();
    // Start disables the menus and Stop enables them again. The failed-load test never calls Stop,
    // so the flag is restored here for the tests that follow.
    g_bMenusEnabled = true;
    ResetSaveManager();
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    StateTest::TearDown();
  }
  // A file in the slot whose only readable part is its description (block 7).
  static void WriteDescribedSlot(int32_t slot, const char* description) {
    // Blocks 0 to 6 are filler that puts the description at index 7. The archive ends there, so a
    // full load gets through eight blocks and fails on block 8, while the description can still be
    // read.
    qenArchive save;
    for (int block = 0; block < 7; block++) {
      save.AddBlock("QSAV", 5);
    }
    // The extra byte stores the terminating zero: "Quicksave" is written as 10 bytes.
    save.AddBlock(description, static_cast<int32_t>(std::strlen(description) + 1));
    qenSaveTest::WriteSlotFile(slot, qenSaveTest::ImageOf(save));
  }

  qenTest::TempDir m_user;
  // The network edge: what a recording demo is handed (a loaded level's information).
  qenGameTest::NetSessionRecorder m_session;
};

TEST_F(LoadGameTest, StartClosesTheMenusAndShowsThePendingSlotsDescription) {
  WriteDescribedSlot(-1, "Quicksave");
  SaveManager().QuickLoad();
  g_pCurrentMenu = Menu_GetMainMenu();
  ASSERT_TRUE(Menu_IsOpen());
  qenSkarnLoadGame state;
  // Set beforehand, so the check below shows that Start itself clears the flag.
  state.m_bLoaded = true;
  state.Start();
  // The state frees the mouse for its screen, then the menus' close takes it again.
  EXPECT_EQ(Mouse(), "captured");
  EXPECT_FALSE(state.m_bLoaded);
  EXPECT_FALSE(Menu_IsOpen());
  EXPECT_FALSE(g_bMenusEnabled);
  EXPECT_STREQ(state.m_slotDescription.c_str(), "Quicksave");

  // Drops what Start recorded, leaving only Stop's calls to compare.
  LoopCalls().clear();
  state.Stop();
  EXPECT_EQ(LoopCalls(), (calls_t{"recenterMouse"}));
  EXPECT_EQ(Mouse(), "captured");
  EXPECT_TRUE(g_bMenusEnabled);
}

TEST_F(LoadGameTest, TheScreenShowsTheDescriptionOnlyWhenThereIsOne) {
  qenSkarnLoadGame state;
  struct row_t {
    const char* description;
    std::vector<std::string> texts;
  };
  // An empty description drops its line altogether instead of leaving a blank one: four texts
  // become three.
  const row_t rows[] = {
      {"Level two, the gate", {"LOADING", "LOADING SAVED GAME", "Level two, the gate", "PLEASE WAIT"}},
      {"", {"LOADING", "LOADING SAVED GAME", "PLEASE WAIT"}},
  };
  for (const row_t& row : rows) {
    state.m_slotDescription = row.description;
    const auto texts = state.ScreenTexts();
    std::vector<std::string> shown;
    for (const auto& text : texts) {
      shown.push_back(text.text.c_str());
    }
    ASSERT_EQ(shown, row.texts);
  }
  state.m_slotDescription = "Mine";
  const auto texts = state.ScreenTexts();
  const struct {
    int32_t font;
    float x, y;
    bool shadow;
  } expected[] = {{4192, 160, 14, false}, {4192, 160, 50, true}, {4192, 160, 70, true}, {4384, 160, 134, false}};
  // The first row above has already shown that a non-empty description gives four texts, which
  // matches the four expected entries. A text added to the screen needs an entry in both tables.
  for (size_t i = 0; i < texts.size(); i++) {
    EXPECT_EQ(texts[i].font, expected[i].font) << i;
    EXPECT_EQ(texts[i].x, expected[i].x) << i;
    EXPECT_EQ(texts[i].y, expected[i].y) << i;
    EXPECT_EQ(texts[i].bShadow, expected[i].shadow) << i;
  }
}

TEST_F(LoadGameTest, AFailedLoadReturnsToTheTitleWithTheNoticeAndSendsNothing) {
  struct row_t {
    const char* what;
    bool writeFile;
    std::string notice;
  };
  const row_t rows[] = {
      {"no file", false, "Load failed / qenSkarnSaveManagerLocal::LoadGame: cannot read save slot 3"},
      {"a damaged file", true, "Load failed / qenSkarnSaveManagerLocal::LoadGame: damaged save (block 8)"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    // Makes each row independent of slot files left by an earlier one.
    std::filesystem::remove(qenSaveTest::SlotPath(3));
    if (row.writeFile) {
      WriteDescribedSlot(3, "Eight blocks only");
    }
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    SaveManager().RequestLoad(3);
    ASSERT_TRUE(SaveManager().IsLoadPending());
    // Cleared again after the request, so the title screen expected below cannot be left over from
    // RequestLoad.
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnLoadGame state;
    state.Start();
    LoopCalls().clear();
    m_session.Record().sent.clear();
    g_bMenuErrorPending = false;
    // Recording is on just for this tick. Without it, an empty record of sent messages would say
    // nothing about the failed load.
    g_demoStore.bRecording = true;
    state.Tick(0);
    g_demoStore.bRecording = false;
    EXPECT_EQ(MenuError(), row.notice);
    EXPECT_EQ(LoopCalls(), calls_t{});
    EXPECT_TRUE(m_session.Record().sent.empty()) << "no level info handed to the demo";
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
    EXPECT_FALSE(SaveManager().IsLoadPending());
    // The flag is set even though the load failed. It marks the attempt as made, so later ticks do
    // not try again.
    EXPECT_TRUE(state.m_bLoaded);
    // Later ticks do nothing.
    LoopCalls().clear();
    // The notice and the pending state are wiped, so a second attempt would show up in the checks
    // below.
    g_bMenuErrorPending = false;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    state.Tick(0);
    state.Tick(0);
    EXPECT_EQ(LoopCalls(), calls_t{});
    EXPECT_TRUE(m_session.Record().sent.empty());
    EXPECT_EQ(MenuError(), "");
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE);
  }
}

TEST_F(LoadGameTest, StateFiveIsTheLoadGameState) {
  // Stops the test before a null table entry is dereferenced.
  ASSERT_NE(g_gameStateObjects[GAMESTATE_LOADGAME], nullptr);
  EXPECT_STREQ(g_gameStateObjects[GAMESTATE_LOADGAME]->GetName(), "qenSkarnLoadGame");
}

}  // namespace
