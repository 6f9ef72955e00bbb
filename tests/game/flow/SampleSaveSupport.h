#pragma once
// The sample episode's game as the save tests play it: a temporary per-user folder, the
// save manager started, one local user, and two timed AI states that hand over to each
// other (the base package defines none of its own, so the sample's monsters would stay
// idle); scripted play with the body walking and firing and the door set moving.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/flow/SaveManager.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/AI.h"
#include "game/world/AIStates.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/game/gameState/SampleGame.h"

namespace qenSaveTest {

class SampleSaveTest : public qenGameTest::SampleGameTest {
 protected:
  void SetUp() override {
    SampleGameTest::SetUp();
    SetArgs({"-userpath", m_user.Str() + "/"});
    qenPlatform::cApp->ParseUserPathArg();
    ResetSaveManager();
    SaveManager().Init();
    // One local user, as the game instance's start makes it.
    PlayerMgr()->InitLocalPlayers(1);
    WriteDef("defs/aiStates/timed.txt",
             "timedWatch { \"state.seqID\" -1 \"state.ticks\" 37 \"state.nextState\" timedPace }\n"
             "timedPace { \"state.seqID\" -1 \"state.ticks\" 23 \"state.nextState\" timedWatch }\n");
    AIStates().OnGameStart();
  }
  void TearDown() override {
    ResetSaveManager();
    SampleGameTest::TearDown();
    ResetPlayerMgr();
  }

  // A new game of the sample episode with its monsters in the first timed state.
  void StartWithTimedMonsters() {
    StartNewGame();
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
    ASSERT_FALSE(AIRecords().IsEmpty());
    for (qenSkarnAI* ai : AIRecords()) {
      ai->SetNewState("timedWatch");
    }
  }

  // Play with the body walking forward and attacking; 20 tics before the end the door is
  // triggered, so it is still moving with its events pending when play stops.
  void ScriptedPlay(int tics) {
    for (int tic = 0; tic < tics; tic++) {
      Hold((tic % 40 < 20 ? 1u << INPUT_ACTION_FORWARD : 0u) | (tic % 7 < 3 ? 1u << INPUT_ACTION_ATTACK : 0u));
      if (tic == tics - 20) {
        Trigger().TriggerSector(&qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_DOOR_SECTOR], 1);
      }
      Tic();
    }
  }

  // Each monster's AI state by name, in record order.
  static std::vector<std::string> MonsterStates() {
    std::vector<std::string> states;
    for (const qenSkarnAI* ai : AIRecords()) {
      states.push_back(ai->m_pState != nullptr ? ai->m_pState->name.c_str() : "none");
    }
    return states;
  }

  qenTest::TempDir m_user;
};

}  // namespace qenSaveTest
