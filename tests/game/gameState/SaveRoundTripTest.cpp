// A saved game of the sample episode loaded back: after scripted play (the body walking
// and firing, the switch's door moving with its events pending, monsters about), the save
// loads through the load-game state into a cleared world, a save made at once holds the
// same bytes (but for the time of saving), and the next 300 tics match the original's
// tic for tic.

#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/network/NetBuffer.h"
#include "game/core/PlayState.h"
#include "game/flow/Network.h"
#include "game/flow/SaveManager.h"
#include "game/world/AI.h"
#include "game/world/AIStates.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/PlayLoopLevel.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/flow/SampleSaveSupport.h"
#include "tests/game/flow/SaveTestSupport.h"
#include "tests/game/flow/PakKeyTestSupport.h"

namespace {

using qenSaveTest::bytes_t;

class SaveRoundTripTest : public qenSaveTest::SampleSaveTest {
 protected:
  // The world's state (the monsters' AI states with it) after each of n play tics.
  std::vector<std::size_t> StateHashes(int tics) {
    std::vector<std::size_t> hashes;
    for (int tic = 0; tic < tics; tic++) {
      Tic();
      std::string state = qenFixtures::PlayLoopLevelState();
      for (const std::string& name : MonsterStates()) {
        state += name + ";";
      }
      hashes.push_back(std::hash<std::string>()(state));
    }
    return hashes;
  }
  // The running game's save as a load leaves the level: a load drops the view's
  // interpolation bits of moving sectors and walls (nothing interpolates right after it),
  // which the simulation never reads. The live level keeps its bits.
  static bytes_t SaveAsLoaded(const char* description) {
    constexpr uint32_t VIEW_BITS = LEVEL_FLAG_INTERPOLATING | LEVEL_FLAG_MOVED;
    std::vector<uint32_t> sectorFlags, wallFlags;
    for (sector_s& sector : qenSkarnLevel::g_nSectors) {
      sectorFlags.push_back(sector.flags);
      sector.flags &= ~VIEW_BITS;
    }
    for (wall_s& wall : qenSkarnLevel::g_nWalls) {
      wallFlags.push_back(wall.flags);
      wall.flags &= ~VIEW_BITS;
    }
    qenArchive save;
    SaveManager().BuildSave(save, description);
    size_t i = 0;
    for (sector_s& sector : qenSkarnLevel::g_nSectors) {
      sector.flags = sectorFlags[i++];
    }
    i = 0;
    for (wall_s& wall : qenSkarnLevel::g_nWalls) {
      wall.flags = wallFlags[i++];
    }
    return qenSaveTest::ImageOf(save);
  }
};

TEST_F(SaveRoundTripTest, ALoadedSaveWritesTheSameBytesAndPlaysOnTicForTic) {
  StartWithTimedMonsters();
  ASSERT_FALSE(HasFatalFailure());
  ScriptedPlay(300);
  // 300 tics leave the monsters part-way through their named states.
  for (const std::string& state : MonsterStates()) {
    EXPECT_TRUE(state == "timedWatch" || state == "timedPace") << state;
  }
  ASSERT_TRUE(SaveManager().SaveGame(0, "Round trip")) << Warnings();
  const bytes_t asLoaded = SaveAsLoaded("Round trip");
  const std::vector<std::string> states = MonsterStates();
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
  EXPECT_EQ(second.size(), asLoaded.size());
  EXPECT_EQ(qenSaveTest::FirstDifferentBlock(second, asLoaded), -1);
  EXPECT_EQ(MonsterStates(), states);
  Tic();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  EXPECT_FALSE(SaveManager().IsLoadPending());
  const std::vector<std::size_t> loaded = StateHashes(300);
  for (int tic = 0; tic < 300; tic++) {
    ASSERT_EQ(loaded[tic], original[tic]) << "first different tic " << tic;
  }
}

// The load-game state hands the loaded level to the game's level sender, as a level start
// does: while a demo records, the level's load, the game path and then the level with its
// content check and the map's name go into the demo (a network game takes no load
// requests).
TEST_F(SaveRoundTripTest, TheLoadedLevelGoesToTheGamesLevelSender) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  ScriptedPlay(30);
  ASSERT_TRUE(SaveManager().SaveGame(1, "Recorded")) << Warnings();
  qenGameTest::NetSessionRecorder session;
  qenTest::keyedPakFile_t pak("hash");
  SaveManager().RequestLoad(1);
  Tic();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_LOADGAME);
  g_demoStore.bRecording = true;
  Tic();
  g_demoStore.bRecording = false;
  ASSERT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_PLAYLOOP) << Warnings();
  ASSERT_EQ(session.Record().sent.size(), 1u);
  EXPECT_EQ(session.Record().sent[0].route, "demo");
  const bytes_t& message = session.Record().sent[0].bytes;
  const std::string text(message.begin(), message.end());
  ASSERT_GE(message.size(), 9u);
  EXPECT_EQ(message[0], NETCMD_LEVEL_LOAD);
  EXPECT_EQ(message[5], NETCMD_ADDON);
  EXPECT_EQ(message[6], 1) << "the game path's length";
  EXPECT_EQ(message[7], '/');
  EXPECT_EQ(message[8], NETCMD_LEVEL);
  EXPECT_NE(text.find("hash"), std::string::npos);
  EXPECT_NE(text.find(qenSkarnGame::g_pLevelInfo->m_mapFile.c_str()), std::string::npos);
}

// A save found damaged after its players were read (here the triggers, the last block
// of the classic layout), loaded from play through the load-game state: the cleared level
// leaves no player holding a freed body, and the game goes on to the title screen.
TEST_F(SaveRoundTripTest, ALoadDamagedAfterThePlayersLeavesNoPlayerWithAFreedBody) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  ScriptedPlay(30);
  ASSERT_TRUE(SaveManager().SaveGame(0, "Damaged")) << Warnings();
  const bytes_t image = qenSaveTest::ReadSlotFile(0);
  qenSaveTest::WriteSlotFile(0, qenSaveTest::WithBlock(image, 24, [](bytes_t& b) { b.clear(); }));
  SaveManager().RequestLoad(0);
  Tic();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_LOADGAME);
  Tic();
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
  EXPECT_STREQ(SaveManager().m_loadError.c_str(), "qenSkarnSaveManagerLocal::LoadGame: damaged save (block 24)");
  for (uint32_t id = 0; id < 8; id++) {
    EXPECT_EQ(PlayerMgr()->GetPlayer(id)->m_pObject, nullptr) << id;
  }
  Tic();
  EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_TITLESCREEN);
}

}  // namespace
