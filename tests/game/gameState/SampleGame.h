#pragma once
// A game of the generated sample episode, in process: the game start's data steps on the
// generated set and the built base package (definitions and scripts from the package), a
// game-state machine of its own, and the new game (the new-game flag, single player and
// the level change by name) ticked until the play loop runs. Sound and sky stay at rest.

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

namespace qenGameTest {

class SampleGameTest : public WorldTest {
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

}  // namespace qenGameTest
