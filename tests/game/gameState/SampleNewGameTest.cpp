// A new game of the generated sample episode, in process: the new-game flag, single player
// and the level change by name, then 240 play tics through the game-state machine with the
// real level, objects, triggers and game mode (sound and sky at rest). The base package
// holds no actor definitions yet, so the test brings the three the level needs.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/framework/Cvar.h"
#include "engine/platform/PlatformApp.h"
#include "game/definitions/ActorInfo.h"
#include "game/flow/Game.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameMode/GameMode.h"
#include "game/gameState/StateHooks.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/INI.h"
#include "game/resources/RFF.h"
#include "game/resources/Tables.h"
#include "game/world/Object.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/game/WorldTestSupport.h"

namespace {

class SampleNewGameTest : public qenGameTest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    qenSkarnLevel::Clear();
    LevelHooks() = DefaultLevelHooks();
    for (int a = 0; a < 2048; a++) {
      g_cCosineLoader.m_cosineTable[a] =
          static_cast<int32_t>(std::llround(std::cos(2.0 * M_PI * a / 2048.0) * 1073741824.0));
    }
    qenFixture::CopySampleData(m_base.Path());
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("SKARN.RFF");
    WriteDef("defs/actors/sample.txt",
             "Actor 231 { actor.hasgravity 1 }\nActor 201 { actor.hasgravity 1 }\nActor 202 { actor.hasgravity 1 }\n");
    ActorInfoDef().OnGameStart();
    qenSkarnGame::g_gamePath = "/";
    m_savedINI = qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = nullptr;
    qenSkarnGame::OpenINIFile("skarn.ini");
    qenSkarnStateHooks_t& hooks = StateHooks();
    hooks.buildSky = [] {};
    hooks.playMidiSong = [](const char*) {};
    hooks.stopMidi = [] {};
    hooks.processAmbience = [] {};
    hooks.precacheAmbience = [] {};
    hooks.clearReverb = [] {};
    hooks.releaseSoundChannels = [] {};
    hooks.stopAllSounds = [] {};
    qenSkarnGame::g_pGameStateLoop = &m_machine;
  }
  void TearDown() override {
    m_machine.GetState()->Stop();
    qenSkarnGame::g_pGameStateLoop = nullptr;
    qenSkarnGame::DestroyGameMode();
    qenSkarnLevel::Clear();
    delete qenSkarnGame::g_pLevelInfo;
    qenSkarnGame::g_pLevelInfo = nullptr;
    delete qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = m_savedINI;
    g_cRFF.OnShutdown();
    StateHooks() = DefaultStateHooks();
    LevelHooks() = DefaultLevelHooks();
    ActorInfoDef().Clear();
    std::fill(std::begin(g_cCosineLoader.m_cosineTable), std::end(g_cCosineLoader.m_cosineTable), 0);
    WorldTest::TearDown();
  }
  // One tic of the machine: a pending switch, else the current state's tic.
  void Tic() {
    if (!m_machine.Change()) {
      m_machine.TickState();
    }
  }

  qenSkarnGameStateLoop m_machine;

 private:
  qenSkarnINI* m_savedINI = nullptr;
};

TEST_F(SampleNewGameTest, TheSampleLevelStartsAsANewGameAndRunsForItsFirstTics) {
  // Developer lines are printed (the engine answers this once it runs).
  const qenPlatform::developerQueryFn_t savedQuery = qenPlatform::SetDeveloperQuery([] { return true; });
  qenSkarnGame::g_eGameMode = 0;
  qenSkarnGame::g_bNewGame = true;
  qenSkarnGame::ChangeLevelByName("sample1");
  for (int tic = 0; tic < 20 && m_machine.m_currentGameState != GAMESTATE_PLAYLOOP; tic++) {
    Tic();
  }
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  std::string printed;
  for (const auto& line : qenGameTest::Printed()) {
    printed += line.text;
  }
  EXPECT_NE(printed.find("-----qenGameModeSP::NewGame: Initializing a new game-----"), std::string::npos) << printed;
  EXPECT_EQ(Warnings().find("No valid player starts found"), std::string::npos);
  qenPlatform::SetDeveloperQuery(savedQuery);
  for (int tic = 0; tic < 240; tic++) {
    Tic();
  }
  EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  EXPECT_EQ(qenSkarnGame::g_levelTics, 240u);
  const qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->m_pObject, nullptr);
  const sprite_s* body = player->m_pObject->m_pSpriteOwner;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->sectnum, 0);
  EXPECT_EQ(body->x, qenFixtures::SAMPLE_START_X);
  EXPECT_EQ(body->y, qenFixtures::SAMPLE_START_Y);
  int monsters = 0;
  for (const sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    const xsprite_s* x = sprite->GetXSprite();
    if ((sprite->type == 201 || sprite->type == 202) && sprite->statnum == 6 && x != nullptr && x->health > 0) {
      monsters++;
    }
  }
  EXPECT_EQ(monsters, 3);
}

}  // namespace
