// A new game of the generated sample episode, in process: the game start's data steps on
// the generated set and the built base package (definitions and scripts from the package), then
// the new-game flag, single player and the level change by name, and play tics through the
// game-state machine with the real level, objects, triggers and game mode (sound and sky at
// rest).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/common/Delegate.h"
#include "engine/framework/Cvar.h"
#include "engine/script/ScriptManager.h"
#include "engine/platform/PlatformApp.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/AmmoInfo.h"
#include "game/definitions/Callbacks.h"
#include "game/definitions/WeaponInfo.h"
#include "game/flow/Game.h"
#include "game/flow/GameInstance.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameMode/GameMode.h"
#include "game/gameState/StateHooks.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/player/InputCommand.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/resources/INI.h"
#include "game/resources/RFF.h"
#include "game/resources/ReloadableResource.h"
#include "game/resources/Tables.h"
#include "game/world/Object.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/game/gameState/BasePackage.h"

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
    qenGameTest::MountBasePackage(m_base.Path());
    // The sample walls' pictures (tiles 8-11 of the sample sheet, 64 x 64): the clipped
    // moves build the faces of the walls they meet from them.
    LevelHooks().getArtTile = [](int picnum, levelArtTile_t& tile) {
      if (picnum < 8 || picnum > 11) {
        return false;
      }
      tile = levelArtTile_t{64, 64, 0, 0, 6, 6};
      return true;
    };
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("SKARN.RFF");
    qenSkarnGame::g_gamePath = "/";
    m_savedINI = qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = nullptr;
    // The game start's data steps (its screens need a renderer): every table on the start
    // event, the core script module with the game's API, the callbacks and weapon slots.
    qenSkarnReloadableResource::SubscribeAll();
    FireGameEventCatching("OnGameStart");
    qen::cScriptManager->Init();
    LoadCallbackDefinitions();
    InitWeaponSlots();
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
    ReleaseWeaponScripts();
    qen::cScriptManager->Shutdown();
    qenSkarnReloadableResource::UnsubscribeAll();
    ActorInfoDef().Clear();
    // The player records outlive the test: none may keep a posture of the emptied table.
    for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
      if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(i))) {
        player->m_pPosture = nullptr;
      }
    }
    WeaponInfo().Clear();
    AmmoInfo().Clear();
    std::fill(std::begin(g_cCosineLoader.m_cosineTable), std::end(g_cCosineLoader.m_cosineTable), 0);
    WorldTest::TearDown();
  }
  // One tic of the machine: a pending switch, else the current state's tic.
  void Tic() {
    if (!m_machine.Change()) {
      m_machine.TickState();
    }
  }
  // The game's own new game: the new-game flag, single player and the level change by
  // name, ticked until the play loop runs (or 20 tics).
  void StartNewGame() {
    qenSkarnGame::g_eGameMode = 0;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::ChangeLevelByName("sample1");
    for (int tic = 0; tic < 20 && m_machine.m_currentGameState != GAMESTATE_PLAYLOOP; tic++) {
      Tic();
    }
  }

  qenSkarnGameStateLoop m_machine;

 private:
  qenSkarnINI* m_savedINI = nullptr;
};

TEST_F(SampleNewGameTest, TheSampleLevelStartsAsANewGameAndRunsForItsFirstTics) {
  // Developer lines are printed (the engine answers this once it runs).
  const qenPlatform::developerQueryFn_t savedQuery = qenPlatform::SetDeveloperQuery([] { return true; });
  StartNewGame();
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

namespace {

// What the base package's definitions give a new game: the first player's body with its
// standing posture and eyes above its feet, the club in hand (no ammunition needed) and the
// pistol not yet found (its script refuses it while empty), a forward key that walks the
// body, and hundreds of tics without a warning.
TEST_F(SampleNewGameTest, TheBasePackageArmsThePlayerAndLetsTheBodyWalk) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->m_pObject, nullptr);
  qenSkarnObject* body = player->m_pObject;
  ASSERT_NE(body->m_pActorInfo, nullptr);
  EXPECT_EQ(body->m_pActorInfo->id, 231);

  for (int tic = 0; tic < 200; tic++) {
    Tic();
  }
  ASSERT_EQ(player->m_pPosture, &body->m_pActorInfo->player.postures[skarnPlayerInfo_s::POSTURE_STANDING]);
  EXPECT_GT(player->m_pPosture->frontSpeed, 0.0f);
  EXPECT_GT(player->m_fViewHeight, body->m_vOrigin.z);
  ASSERT_GE(player->m_nWeapons.Length(), 2u);
  qenSkarnWeaponObject& club = player->m_nWeapons[0];
  qenSkarnWeaponObject& pistol = player->m_nWeapons[1];
  EXPECT_TRUE(club.m_bOwned);
  EXPECT_NE(club.ScriptObject(), nullptr);
  EXPECT_TRUE(club.CheckWeapon());
  EXPECT_FALSE(pistol.m_bOwned);
  EXPECT_NE(pistol.ScriptObject(), nullptr);
  // The think's pickup scan takes the rounds lying by the start, though the pistol is not
  // found yet; its script accepts it once it has rounds.
  EXPECT_GT(pistol.AmmoCount(), 0) << "the rounds by the start are picked up";
  EXPECT_TRUE(pistol.CheckWeapon());
  EXPECT_TRUE(player->m_wCurrentWeapon == 0 || player->m_wPendingWeapon == 0)
      << player->m_wCurrentWeapon << " " << player->m_wPendingWeapon;

  const qenVec3 before = body->m_vOrigin;
  for (int tic = 0; tic < 60; tic++) {
    player->m_cmd.buttons = 1u << INPUT_ACTION_FORWARD;
    Tic();
  }
  player->m_cmd.buttons = 0;
  const float dx = body->m_vOrigin.x - before.x, dy = body->m_vOrigin.y - before.y;
  EXPECT_GT(dx * dx + dy * dy, 8.0f * 8.0f) << "the forward key moves the body";
  const xsprite_s* x = body->GetXSprite();
  ASSERT_NE(x, nullptr);
  EXPECT_GT(x->health, 0);
  EXPECT_EQ(qenSkarnGame::g_levelTics, 260u);
  EXPECT_EQ(Warnings(), "");
}

}  // namespace
