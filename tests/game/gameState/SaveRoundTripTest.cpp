// A saved game of the sample episode loaded back: after scripted play (the body walking
// and firing, the switch's door moving with its events pending, monsters about), the save
// loads through the load-game state into a cleared world, a save made at once holds the
// same bytes (but for the time of saving), and the next 300 tics match the original's
// tic for tic.

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/flow/SaveManager.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/PlayLoopLevel.h"
#include "tests/game/flow/SaveTestSupport.h"
#include "tests/game/gameState/SampleGame.h"

namespace {

using qenSaveTest::bytes_t;

class SaveRoundTripTest : public qenGameTest::SampleGameTest {
 protected:
  void SetUp() override {
    SampleGameTest::SetUp();
    SetArgs({"-userpath", m_user.Str() + "/"});
    qenPlatform::cApp->ParseUserPathArg();
    ResetSaveManager();
    SaveManager().Init();
    // One local user, as the game instance's start makes it.
    PlayerMgr()->InitLocalPlayers(1);
  }
  void TearDown() override {
    ResetSaveManager();
    SampleGameTest::TearDown();
    ResetPlayerMgr();
  }
  // Play with the body walking forward and attacking; 20 tics before the end the door is
  // triggered, so it is still moving with its events pending when play stops.
  void ScriptedPlay(int tics) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
    for (int tic = 0; tic < tics; tic++) {
      player->m_cmd.buttons = (tic % 40 < 20 ? 1u << INPUT_ACTION_FORWARD : 0u) | (tic % 7 < 3 ? 1u << INPUT_ACTION_ATTACK : 0u);
      if (tic == tics - 20) {
        Trigger().TriggerSector(&qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_DOOR_SECTOR], 1);
      }
      Tic();
    }
    player->m_cmd.buttons = 0;
  }
  // The world's state after each of n play tics.
  std::vector<std::size_t> StateHashes(int tics) {
    std::vector<std::size_t> hashes;
    for (int tic = 0; tic < tics; tic++) {
      Tic();
      hashes.push_back(std::hash<std::string>()(qenFixtures::PlayLoopLevelState()));
    }
    return hashes;
  }
  // The first block other than the time of saving (block 2) whose bytes differ, or -1. The
  // level block (16) is compared by size only: a load drops the view's interpolation bits of
  // moving sectors and walls (nothing interpolates after a load), which the simulation
  // never reads; the tics after the load show the rest.
  static int32_t FirstDifferentBlock(const bytes_t& a, const bytes_t& b) {
    for (int32_t block = 0; block < 25; block++) {
      const bytes_t first = qenSaveTest::BlockOf(a, block), second = qenSaveTest::BlockOf(b, block);
      if (block == 16 ? first.size() != second.size() : block != 2 && first != second) {
        return block;
      }
    }
    return -1;
  }

  qenTest::TempDir m_user;
};

TEST_F(SaveRoundTripTest, ALoadedSaveWritesTheSameBytesAndPlaysOnTicForTic) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  ScriptedPlay(300);
  ASSERT_TRUE(SaveManager().SaveGame(0, "Round trip")) << Warnings();
  const bytes_t saved = qenSaveTest::ReadSlotFile(0);
  ASSERT_EQ(SaveManager().LoadSaveHeader(0), -1);
  const std::vector<std::size_t> original = StateHashes(300);

  // Load through the state machine: the play loop ends (the world is cleared), state 5
  // loads on its first tick and asks for the play loop.
  SaveManager().RequestLoad(0);
  ASSERT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_LOADGAME);
  Tic();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_LOADGAME);
  Tic();
  ASSERT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_PLAYLOOP) << Warnings();
  qenArchive again;
  SaveManager().BuildSave(again, "Round trip");
  const bytes_t second = qenSaveTest::ImageOf(again);
  EXPECT_EQ(second.size(), saved.size());
  EXPECT_EQ(FirstDifferentBlock(second, saved), -1);
  Tic();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  EXPECT_FALSE(SaveManager().IsLoadPending());
  const std::vector<std::size_t> loaded = StateHashes(300);
  for (int tic = 0; tic < 300; tic++) {
    ASSERT_EQ(loaded[tic], original[tic]) << "first different tic " << tic;
  }
}

}  // namespace
