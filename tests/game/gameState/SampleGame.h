#pragma once
// The game start's data steps on the generated sample set and the built base package
// (definitions and scripts from the package), as an in-process test takes them: every
// table on the start event, the core script module with the game's API, the one local
// user, the callbacks, weapon slots and the episode's INI. Then the game's
// own new game of the sample episode through the game-state machine, and the game
// instance's own tics. Without a sound device or a renderer the sky, music and sounds of a
// level start and end do nothing.
//
// The test's fixture sets the base folder and the package file system first; Mount copies
// the sample set into that folder and mounts the package, Stop undoes every step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/NetworkObjectPool.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptManager.h"
#include "game/flow/Game.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/AmmoInfo.h"
#include "game/definitions/Callbacks.h"
#include "game/definitions/DamageInfo.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/definitions/WeaponInfo.h"
#include "game/core/GamePath.h"
#include "game/core/GameSettings.h"
#include "game/GameInstance.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameMode/GameMode.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/menu/Menu.h"
#include "game/core/InputCommand.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/INI.h"
#include "game/resources/QAV.h"
#include "game/resources/RFF.h"
#include "game/resources/ReloadableResource.h"
#include "game/resources/Tables.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"
#include "tests/fixtures/CosineTable.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SampleActors.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/game/gameState/BasePackage.h"

namespace qenGameTest {

class SampleGame {
 public:
  // The sample set copied into the base folder and the package mounted.
  void Mount(const std::filesystem::path& baseFolder) {
    qenSkarnLevel::Clear();
    // The network ids as the program starts them: ids another test's objects gave back
    // would come out in another order, and the first level's objects take other ids.
    NetworkObjectPool().ResetForTest();
    qenFixtures::FillCosineTable();
    qenFixture::CopySampleData(baseFolder);
    MountBasePackage(baseFolder);
    // The sample set's tile sheets: the clipped moves, the traces and the views read the
    // walls' pictures and the figures' sizes from them, as in the program (the page sets
    // wait for a renderer: LoadForDrawing).
    ArtTiles()->LoadSheetsForTests();
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("SKARN.RFF");
    qenSkarnGame::g_gamePath = "/";
    m_savedINI = qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = nullptr;
  }
  // Then the tables (on a device when the fixture started the renderer in between).
  void LoadTables() {
    qenSkarnReloadableResource::SubscribeAll();
    FireGameEventCatching("OnGameStart");
  }
  void Start(const std::filesystem::path& baseFolder) {
    Mount(baseFolder);
    LoadTables();
  }
  // Between Mount and here the fixture started a renderer: the tables on that device's tile
  // pages, the scripts, then the art fonts of the HUD's texts, as the game's start does.
  void LoadForDrawing() {
    LoadTables();
    ArtTiles()->OnGameInit();
    ArtTiles()->GetPageSet(0).OnRestart();
    ArtTiles()->GetPageSet(1).OnRestart();
    StartScripts();
    InvokeDelegate(GameEvents(), "OnPostGameStart");
  }
  // After the tables (and whatever the fixture needs of them in between).
  void StartScripts() {
    qen::cScriptManager->Init();
    LoadCallbackDefinitions();
    InitWeaponSlots();
    qenSkarnGame::OpenINIFile("skarn.ini");
    // One local user, as the game starts.
    PlayerMgr()->InitLocalPlayers(1);
    qenSkarnGame::g_pGameStateLoop = &machine;
  }

  void Stop() {
    if (machine.GetState() != nullptr) {
      machine.GetState()->Stop();
    }
    // A test may end between states (a load begun, its play loop not yet started): no HUD
    // widget may keep a player record of this game.
    ResetHudForTests();
    qenSkarnGame::g_pGameStateLoop = nullptr;
    qenSkarnGame::DestroyGameMode();
    qenSkarnLevel::Clear();
    delete qenSkarnGame::g_pLevelInfo;
    qenSkarnGame::g_pLevelInfo = nullptr;
    delete qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = m_savedINI;
    g_cRFF.OnShutdown();
    // The menus closed and on, with no action pending and no background: a page left
    // open would hold a later test's play loop still, and the background plays an
    // animation forgotten below.
    Menu_ResetForTests();
    // The animations read from the archive (the menus' background among them) would
    // answer a later test's look-up without its archives.
    qenSkarnQAV::ClearCacheForTests();
    ArtTiles()->PurgeForTests();
    ReleaseWeaponScripts();
    qen::cScriptManager->Shutdown();
    qenSkarnReloadableResource::UnsubscribeAll();
    ActorInfoDef().Clear();
    // The package's sound and powerup records would outlive a later test's own loads.
    DamageInfo().Clear();
    PlayerPowerups().Clear();
    // The player records outlive the test: none may keep a posture of the emptied table,
    // a powerup slot of the emptied powerups or a body of the cleared level.
    for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
      if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(i))) {
        player->m_pPosture = nullptr;
        player->m_pObject = nullptr;
        player->m_powerups.Clear();
        player->m_wSelectedPowerup = -1;
      }
    }
    WeaponInfo().Clear();
    AmmoInfo().Clear();
    ArtTiles()->PurgeForTests();
    std::fill(std::begin(g_cCosineLoader.m_cosineTable), std::end(g_cCosineLoader.m_cosineTable), 0);
  }

  // The game's own new game: the new-game flag, single player and the level change by
  // name, then the game instance's tics until the play loop runs (or 20 tics).
  void StartNewGame() {
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::ChangeLevelByName("sample1");
    for (int tic = 0; tic < 20 && machine.m_currentGameState != GAMESTATE_PLAYLOOP; tic++) {
      SkarnGameInstance().Tick(0);
    }
  }

  qenSkarnGameStateLoop machine;

 private:
  qenSkarnINI* m_savedINI = nullptr;
};

// A game run without menus: the title screen's main menu never opens, so nothing pauses
// a local game (SampleGame::Stop turns them on again).
inline void TurnMenusOff() { g_bMenusEnabled = false; }

// A test on the started sample game, new game not yet begun.
class SampleGameTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The callbacks are the built package's script functions, as in the program (the
    // world tests' stand-in source has none).
    SetScriptFunctionSource(nullptr);
    m_sample.Start(m_base.Path());
    m_sample.StartScripts();
    // Input is the game's at once, whatever start an earlier test of the process made.
    SkarnGameInstance().ResetForTests();
  }
  void TearDown() override {
    m_sample.Stop();
    WorldTest::TearDown();
  }
  // One tic of the game instance, as the engine's game thread runs it.
  static void Tic() { SkarnGameInstance().Tick(0); }
  // Held buttons of the first local user for the next tic (the tic's end clears them).
  static void Hold(uint32_t buttons) { PlayerMgr()->LocalCommand(0).buttons = buttons; }
  // One key event through the platform's queue, drained as the main loop does into the
  // game instance.
  static void KeyEvent(int32_t type, int32_t key) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = key;
    ASSERT_TRUE(qenPlatform::cInput->PushEvent(event));
    while (qenPlatform::cInput->PopEvent(event)) {
      SkarnGameInstance().ProcessInput(event);
    }
  }
  // The monsters out of the way: nothing but the test's input acts on the players.
  static void KillMonsters() {
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      const xsprite_s* x = sprite->GetXSprite();
      if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr &&
          x != nullptr && x->health > 0) {
        sprite->object->ApplyDamage(PlayerMgr()->GetPlayer(0)->m_pObject, 0, 16 * 1000);
      }
    }
  }
  void StartNewGame() { m_sample.StartNewGame(); }
  // The message line of a player's HUD; null while the player has no HUD.
  static const qenSkarnHudMessageWidget* Messages(qenSkarnPlayer* player) {
    const qenSharedPtr<qenSkarnHudWidget> widget = PlayerHudWidgets(player)->m_chatLine.Lock();
    return dynamic_cast<const qenSkarnHudMessageWidget*>(widget.Get());
  }

  SampleGame m_sample;
  qenSkarnGameStateLoop& m_machine = m_sample.machine;
};

// The first live monster of the level killed by the host's player.
inline void KillFirstLiveMonster() {
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    const xsprite_s* x = sprite->GetXSprite();
    if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr &&
        x != nullptr && x->health > 0) {
      sprite->object->ApplyDamage(PlayerMgr()->GetPlayer(0)->m_pObject, 0, 16 * 1000);
      return;
    }
  }
}

}  // namespace qenGameTest
