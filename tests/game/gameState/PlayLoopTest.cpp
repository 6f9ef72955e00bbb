#include "game/gameState/PlayLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/framework/Exception.h"
#include "engine/platform/Input.h"
#include "game/flow/GameStateLoop.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"
#include "tests/game/gameState/StateTestSupport.h"
#include "game/core/GamePath.h"

namespace {

using qenGameTest::LoopCalls;
class PlayLoopTest : public qenGameTest::StateTest {};
using calls_t = std::vector<std::string>;

const char* const kCheatsLine = "Cheats have been enabled. All achievements will be disabled.\n";

int CountPrinted(const std::string& text) {
  int n = 0;
  for (const auto& line : qenGameTest::Printed()) {
    n += line.text == text ? 1 : 0;
  }
  return n;
}

TEST_F(PlayLoopTest, LevelStartRunsItsStepsInOrderAndARestoredSaveSkipsWhatItBrings) {
  const calls_t fresh = {"clearPrevFrame", "startDemoRecording AutoDemo", "mode.CollectPlayerStarts",
                         "buildRxBuckets", "mode.SpawnPlayer 0", "mode.ActivatePlayer 0", "createHudWidgets 0 0",
                         "resetAutomap 0", "mode.SpawnPlayer 1", "mode.NewGame", "mode.PlayerEnteredLevel",
                         "initTriggerLevel", "buildAnimationLists", "playMidiSong ", "buildSky",
                         "updateViewFromPlayer 0 0", "OnLevelStart", "hudTick", "setMouseCapture 1", "setMenuCursor 0",
                         "waitForRenderCommands", "clearActionStates", "clearPendingLoad", "precacheAmbience"};
  const calls_t restored = {"clearPrevFrame", "startDemoRecording AutoDemo", "buildAnimationLists", "playMidiSong ",
                            "buildSky", "updateViewFromPlayer 0 0", "hudTick", "setMouseCapture 1", "setMenuCursor 0",
                            "waitForRenderCommands", "clearActionStates", "clearPendingLoad", "precacheAmbience"};
  struct {
    bool restoring;
    const calls_t& calls;
    uint32_t tics;
    bool newGameAfter;
  } cases[] = {{false, fresh, 0, false}, {true, restored, 77, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restoring);
    LoopCalls().clear();
    m_inUse = 0b11;        // player 1 is remote and fails to spawn
    m_mode.spawns = 0b01;
    m_loadPending = c.restoring;
    m_demoRecord = true;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::g_levelTics = 77;
    qenPlayLoop loop;
    loop.Start();
    EXPECT_EQ(LoopCalls(), c.calls);
    EXPECT_EQ(qenSkarnGame::g_levelTics, c.tics);
    EXPECT_EQ(qenSkarnGame::g_bNewGame, c.newGameAfter);
    EXPECT_FALSE(m_loadPending);
  }
}

TEST_F(PlayLoopTest, ANewGameSettlesTheAchievementSwitchAndTheCheatsLineIsPrintedOnce) {
  struct {
    const char* name;
    bool cheats;
    bool cheatBeforeStart;  // a cheat typed before the level start
    uint32_t flagsBefore;
    uint32_t flagsAfter;
    int printed;
  } cases[] = {
      {"no cheats clears the bit", false, false, SOCIAL_FLAG_CHEATS | 0x10, 0x10, 0},
      {"cheats set the bit", true, false, 0, SOCIAL_FLAG_CHEATS, 1},
      {"a cheat before the start", true, true, 0, SOCIAL_FLAG_CHEATS, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenGameTest::Printed().clear();
    m_social.SetFlags(c.flagsBefore);
    qenSkarnGame::g_bCheatsUsed = c.cheats;
    if (c.cheatBeforeStart) {
      qenSkarnGame::SetCheatsUsed();
    }
    qenSkarnGame::g_bNewGame = true;
    qenPlayLoop loop;
    loop.Start();
    EXPECT_EQ(m_social.GetFlags(), c.flagsAfter);
    EXPECT_EQ(CountPrinted(kCheatsLine), c.printed);
    EXPECT_EQ(std::count(LoopCalls().begin(), LoopCalls().end(), "mode.NewGame"), 1);
    LoopCalls().clear();
  }
}

TEST_F(PlayLoopTest, MusicComesFromTheTrackKeyWithItsBaseOrFromTheMapsSong) {
  struct {
    const char* name;
    bool cdMusic;
    int episode;
    const char* ini;
    const char* music;  // the music call, or "" for none
  } cases[] = {
      {"hexadecimal", true, 1, "[E1M1]\nTrack=0x0A\n", "playMusicStream /skarn10.ogg"},
      {"octal", true, 1, "[E1M1]\nTrack=012\n", "playMusicStream /skarn10.ogg"},
      {"decimal", true, 2, "[E1M1]\nTrack=7\n", "playMusicStream /skarn07.ogg"},
      {"no track", true, 1, "[E1M1]\nTrack=-1\n", ""},
      {"no episode", true, 0, "[E1M1]\nTrack=3\n", ""},
      {"no section", true, 1, "[E1M2]\nTrack=3\n", ""},
      {"no key", true, 1, "[E1M1]\nSong=X\n", ""},
      {"MIDI", false, 0, "[E1M1]\nTrack=3\n", "playMidiSong e1m1"},
  };
  qenSkarnINI* savedINI = qenSkarnGame::g_pINI;
  qenSkarnLevelInfo* savedLevel = qenSkarnGame::g_pLevelInfo;
  qenSkarnGame::g_gamePath = "/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_base.Write("test.ini", c.ini);
    qenSkarnINI ini;
    ASSERT_TRUE(ini.Load((m_base.Str() + "/test.ini").c_str(), "test.ini"));
    qenSkarnLevelInfo level;
    level.m_mapFile = "e1m1";
    level.m_episode = c.episode;
    qenSkarnGame::g_pINI = &ini;
    qenSkarnGame::g_pLevelInfo = &level;
    cvarCDMusic.Set(c.cdMusic ? "1" : "0");
    LoopCalls().clear();
    qenPlayLoop loop;
    loop.Start();
    calls_t music;
    for (const std::string& call : LoopCalls()) {
      if (call.rfind("playMusicStream", 0) == 0 || call.rfind("playMidiSong", 0) == 0) {
        music.push_back(call);
      }
    }
    EXPECT_EQ(music, *c.music != 0 ? calls_t{c.music} : calls_t{});
  }
  cvarCDMusic.Set("0");
  qenSkarnGame::g_pINI = savedINI;
  qenSkarnGame::g_pLevelInfo = savedLevel;
}

TEST_F(PlayLoopTest, LevelEndRunsItsStepsInOrderEvenWhenTheLevelEndScriptFails) {
  m_inUse = 0b101;
  m_onEnd.fails = true;
  m_players[0].m_pObject = qenGameTest::FakeSpriteObject(1);
  m_players[3].m_pObject = qenGameTest::FakeSpriteObject(2);
  qenPlayLoop loop;
  loop.Stop();
  const calls_t expected = {"OnLevelEnd", "stopMusicStream", "clearReverb", "stopMidi", "processStatusChanges",
                            "stopDemoRecording", "clearNetworkObjects", "mode.OnPlayerLeaveLevel 0",
                            "mode.ResetPlayer 0", "mode.OnPlayerLeaveLevel 2", "mode.ResetPlayer 2",
                            "waitForRenderCommands", "freeAllAI", "hudRemoveAllWidgets", "releaseSoundChannels",
                            "stopAllSounds", "clearTriggerLevel", "clearLevel"};
  EXPECT_EQ(LoopCalls(), expected);
  for (const qenSkarnPlayer& player : m_players) {
    EXPECT_EQ(player.m_pObject, nullptr);
  }
  EXPECT_TRUE(qenGameTest::WasPrinted("void OnLevelEnd(): the script did not finish\n"));
}

TEST_F(PlayLoopTest, ATicRunsTheWorldInOrderUnlessPausedOrFrozen) {
  const calls_t world = {"mode.Tick", "clearMovedFlags", "processBusy", "processEventQueue",
                         "processSectorLighting", "processPanning", "processSectorMotion", "runObjectPass",
                         "OnLevelTick", "processStatusChanges", "processAmbience", "hudTick",
                         "stopIdleInterpolations", "readNetworkFrame", "writeNetworkFrame"};
  calls_t seeded = world;
  seeded.insert(seeded.begin() + 2, "advanceGameRandom");
  const calls_t paused = {"mode.Tick", "clearMovedFlags", "stopIdleInterpolations", "readNetworkFrame",
                          "writeNetworkFrame"};
  const calls_t frozen = {"mode.Tick", "clearMovedFlags", "processDude", "hudTick", "stopIdleInterpolations",
                          "readNetworkFrame", "writeNetworkFrame"};
  const calls_t frozenNoBody = {"mode.Tick", "clearMovedFlags", "hudTick", "stopIdleInterpolations",
                                "readNetworkFrame", "writeNetworkFrame"};
  struct {
    const char* name;
    uint32_t tics;
    bool menu, network, freeze, body;
    const calls_t& calls;
    uint32_t ticsAfter;
  } cases[] = {
      {"a 16th tic draws once more", 32, false, false, false, true, seeded, 33},
      {"other tics do not", 5, false, false, false, true, world, 6},
      {"a menu pauses a local game", 5, true, false, false, true, paused, 5},
      {"but not a network game", 5, true, true, false, true, world, 6},
      {"frozen: only the body moves", 32, false, false, true, true, frozen, 32},
      {"frozen without a body", 32, false, false, true, false, frozenNoBody, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopCalls().clear();
    qenSkarnGame::g_levelTics = c.tics;
    m_menuOpen = c.menu;
    m_network = c.network;
    qenSkarnGame::g_bFreezeObjects = c.freeze;
    m_players[0].m_pObject = c.body ? qenGameTest::FakeSpriteObject(1) : nullptr;
    qenPlayLoop loop;
    loop.Tick(0);
    EXPECT_EQ(LoopCalls(), c.calls);
    EXPECT_EQ(qenSkarnGame::g_levelTics, c.ticsAfter);
  }
  m_players[0].m_pObject = nullptr;
}

TEST_F(PlayLoopTest, DrawShowsTheWeaponOfUsersWithoutAutomapOrChaseViewAndInputGoesToTheHud) {
  m_localIds[1] = 1;
  m_localIds[2] = 2;
  m_localIds[4] = 4;
  m_automap = 0b0010;  // user 1
  m_chase = 0b0100;    // user 2
  for (int i = 0; i < 8; i++) {
    m_players[i].m_pObject = qenGameTest::FakeSpriteObject(i);  // weapons stay hidden
  }
  qenPlayLoop loop;
  loop.Draw();
  EXPECT_EQ(LoopCalls(), (calls_t{"drawLocalPlayerViews", "currentWeapon 0", "currentWeapon 4", "hudDraw"}));
  for (qenSkarnPlayer& player : m_players) {
    player.m_pObject = nullptr;
  }

  LoopCalls().clear();
  EXPECT_TRUE(loop.ProcessInput(qenInputEvent_t{}));
  EXPECT_EQ(LoopCalls(), calls_t{"hudInputEvent"});
}

TEST_F(PlayLoopTest, AFailingLevelStartScriptReturnsToTheTitleAndTheLevelIsClearedAsUsual) {
  m_onStart.fails = true;
  qenSkarnGameStateLoop machine;
  qenSkarnGame::g_pGameStateLoop = &machine;
  machine.m_pendingGameState = GAMESTATE_PLAYLOOP;
  EXPECT_TRUE(machine.Change());
  EXPECT_EQ(machine.m_pendingGameState, GAMESTATE_TITLESCREEN);
  EXPECT_TRUE(qenGameTest::WasPrinted("void OnLevelStart(): the script did not finish"));
  LoopCalls().clear();
  EXPECT_TRUE(machine.Change());
  EXPECT_NE(std::find(LoopCalls().begin(), LoopCalls().end(), "clearLevel"), LoopCalls().end());
  EXPECT_EQ(machine.m_currentGameState, GAMESTATE_TITLESCREEN);
  qenSkarnGame::g_pGameStateLoop = nullptr;
}

}  // namespace
