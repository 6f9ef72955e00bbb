/*
 * Checks the start, tic and end of a played level by running qenPlayLoop against recorded calls,
 * printed lines and global game state. A test sets the globals by hand, runs Start, Tick or Stop
 * on a fresh loop object, then compares the call log and the globals with what it expects. The
 * state under test lives in those globals and not in the loop object, so Stop can be run on a loop
 * that was never started. The call log, the printed lines and the globals outlive a table row, so
 * the rows set or clear what they measure before the next one runs.
 */
#include "game/gameState/PlayLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/base/Exception.h"
#include "engine/network/NetDemo.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GamePath.h"
#include "game/flow/Demo.h"
#include "game/core/GameUnits.h"
#include "game/flow/GameStateLoop.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"
#include "game/view/Automap.h"
#include "game/world/Busy.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/PlayLoopLevel.h"
#include "tests/game/gameState/StateTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

using qenGameTest::LoopCalls;
using calls_t = std::vector<std::string>;

const char* const kCheatsLine = "Cheats have been enabled. All achievements will be disabled.\n";

// Counts exact matches of the whole text, so the newline at the end of the constant is part of the
// comparison.
int CountPrinted(const std::string& text) {
  int n = 0;
  for (const auto& line : qenGameTest::Printed()) {
    n += line.text == text ? 1 : 0;
  }
  return n;
}

// Adds a private user folder and a clean demo, HUD and level state to the shared state fixture.
// Its own cleanup runs before the base class's.
class PlayLoopTest : public qenGameTest::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    // An automatic demo goes to a private user folder of this test.
    SetArgs({"-userpath", m_user.Str() + "/"});
    // The path is read from the arguments set just above, so this call has to follow SetArgs.
    qenPlatform::cApp->ParseUserPathArg();
    // A default store makes bRecording false, so a true value later can only come from the test
    // itself.
    g_demoStore = qenSkarnDemoStore();
  }
  void TearDown() override {
    // Recording has to stop before the store is overwritten, because the reset also wipes the flag
    // that this check reads.
    if (g_demoStore.bRecording) {
      StopDemoRecording();
    }
    g_demoStore = qenSkarnDemoStore();
    cvarDemRecord.Set("0");
    // The last row of the tic test leaves the freeze on, and this puts it back for the tests that
    // follow.
    qenSkarnGame::g_bFreezeObjects = false;
    qenSkarnLevel::Clear();
    StateTest::TearDown();
  }
  static int32_t HudWidgets(int32_t user) { return static_cast<int32_t>(Hud().GetUser(user)->widgets.Length()); }

  qenTest::TempDir m_user;
};

TEST_F(PlayLoopTest, LevelStartRunsItsStepsInOrderAndARestoredSaveSkipsWhatItBrings) {
  // Player 1 is remote and fails to spawn; only local user 0's player gets a HUD.
  const calls_t fresh = {"mode.CollectPlayerStarts", "mode.SpawnPlayer 0", "mode.ActivatePlayer 0",
                         "mode.SpawnPlayer 1",       "mode.NewGame",       "mode.PlayerEnteredLevel",
                         "OnLevelStart"};
  // The calls member is a reference. The empty list in the second row is a temporary, but brace
  // initialisation of an aggregate keeps it alive as long as the array.
  struct {
    bool restoring;
    const calls_t& calls;
    uint32_t tics;
    bool newGameAfter;
  } cases[] = {{false, fresh, 0, false}, {true, {}, 77, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restoring);
    ResetHudForTests();
    LoopCalls().clear();
    SetPlayersInUse(0b11);
    // Both masks hold one bit per player: 0b11 puts players 0 and 1 in the game, 0b01 lets only
    // player 0 spawn. The expected list therefore has no ActivatePlayer for player 1, while the
    // later steps still run.
    m_mode->spawns = 0b01;
    SaveManager().m_bLoadPending = c.restoring;
    cvarDemRecord.Set("1");
    qenSkarnGame::g_bNewGame = true;
    // A non-zero count tells the two outcomes apart: a fresh start sets it to 0, a restored save
    // keeps the 77.
    qenSkarnGame::g_levelTics = 77;
    qenSkarnAutomap* automap = PlayerAutomap(&Player(0));
    ASSERT_NE(automap, nullptr);
    automap->SetActive(true);
    // Open and with the map owned, so that a fresh start has both to take away and a restored save
    // has both to keep.
    automap->m_bHasMap = true;
    HoldAction();
    qenPlayLoop loop;
    loop.Start();
    EXPECT_EQ(LoopCalls(), c.calls);
    EXPECT_EQ(qenSkarnGame::g_levelTics, c.tics);
    EXPECT_EQ(qenSkarnGame::g_bNewGame, c.newGameAfter);
    // A level start's own: the HUD and the closed map of the local player.
    EXPECT_EQ(HudWidgets(0) > 0, !c.restoring);
    EXPECT_EQ(Hud().GetUser(0)->player, c.restoring ? nullptr : &Player(0));
    for (int32_t user = 1; user < 8; user++) {
      EXPECT_EQ(HudWidgets(user), 0) << user;
    }
    EXPECT_EQ(automap->m_bActive, c.restoring);
    EXPECT_EQ(automap->m_bHasMap, c.restoring);
    // Either way: the automatic demo, the HUD ticked once, the mouse taken, the held
    // actions dropped and the load no longer pending.
    EXPECT_TRUE(g_demoStore.bRecording);
    EXPECT_EQ(Hud().GetTickCount(), 1);
    EXPECT_EQ(Mouse(), "captured");
    EXPECT_FALSE(ActionHeld());
    EXPECT_FALSE(SaveManager().IsLoadPending());
    // Without this stop the flag would still be true in the second round and would prove nothing
    // about that round's Start.
    StopDemoRecording();
    automap->SetActive(false);
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(qenNetDemo::GetDemoFolder().c_str()) / "AutoDemo1.qdem"));
}

TEST_F(PlayLoopTest, ANewGameSettlesTheAchievementSwitchAndTheCheatsLineIsPrintedOnce) {
  // The extra 0x10 in the first row shows that only the cheats bit is touched: SOCIAL_FLAG_CHEATS
  // | 0x10 becomes 0x10, not 0.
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
    // The flag is already set at this point, so this row covers a repeated report. SetCheatsUsed
    // and Start together may print the line only once.
    if (c.cheatBeforeStart) {
      qenSkarnGame::SetCheatsUsed();
    }
    // Set again for each row, since a fresh level start clears it.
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
  // The prefix of the number picks its base: 0x0A is 10, and 012 is octal, 1 * 8 + 2 = 10, so both
  // rows play skarn10. A plain 7 is padded to two digits, skarn07. A negative track, episode 0, or
  // a missing section or key plays no stream.
  struct {
    const char* name;
    bool cdMusic;
    int episode;
    const char* ini;
    const char* music;  // the stream played, or "" for none
  } cases[] = {
      {"hexadecimal", true, 1, "[E1M1]\nTrack=0x0A\n", "playMusicStream /skarn10.ogg"},
      {"octal", true, 1, "[E1M1]\nTrack=012\n", "playMusicStream /skarn10.ogg"},
      {"decimal", true, 2, "[E1M1]\nTrack=7\n", "playMusicStream /skarn07.ogg"},
      {"no track", true, 1, "[E1M1]\nTrack=-1\n", ""},
      {"no episode", true, 0, "[E1M1]\nTrack=3\n", ""},
      {"no section", true, 1, "[E1M2]\nTrack=3\n", ""},
      {"no key", true, 1, "[E1M1]\nSong=X\n", ""},
      // The map's MIDI song instead (heard only with a synthesizer: SamplePlayTest).
      {"MIDI", false, 0, "[E1M1]\nTrack=3\n", ""},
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
    // Lower case here against [E1M1] in the file: the section has to be found whatever the case of
    // the map name.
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
      // Start logs other calls as well; only those that begin with playMusicStream are kept.
      if (call.rfind("playMusicStream", 0) == 0) {
        music.push_back(call);
      }
    }
    EXPECT_EQ(music, *c.music != 0 ? calls_t{c.music} : calls_t{});
  }
  cvarCDMusic.Set("0");
  // Both globals still point at locals of the last row, which no longer exist, so they must be
  // restored before anything else reads them.
  qenSkarnGame::g_pINI = savedINI;
  qenSkarnGame::g_pLevelInfo = savedLevel;
}

TEST_F(PlayLoopTest, LevelEndRunsItsStepsInOrderEvenWhenTheLevelEndScriptFails) {
  // Bits 0 and 2: players 0 and 2 are in the game, and player 1 must not appear in the calls.
  SetPlayersInUse(0b101);
  m_onEnd.fails = true;
  // A started level: a map, a motion on the busy list, a HUD, an automatic demo.
  qenFixtures::BuildPortalPair();
  qenSkarnLevel::PrepareLevel();
  // The callback asks to continue each time, so the motion never finishes by itself and the list
  // can only be emptied by the level end.
  AddBusy(0, 1, [](int32_t, int32_t) -> int32_t { return BUSY_CONTINUE; });
  qenSkarnPlayerHud::CreateWidgets(Player(0), 0);
  ASSERT_GT(HudWidgets(0), 0);
  StartAutoDemoRecording("AutoDemo");
  ASSERT_TRUE(g_demoStore.bRecording);
  Player(0).m_pObject = qenGameTest::FakeSpriteObject(1);
  // Player 3 is not in the game but holds an object, which shows that the pointers are cleared for
  // all eight slots and not just for the players in use.
  Player(3).m_pObject = qenGameTest::FakeSpriteObject(2);
  LoopCalls().clear();
  qenPlayLoop loop;
  loop.Stop();
  // The script comes first and the music stops before the players go. A player leaves the level
  // before being reset, one player after the other.
  const calls_t expected = {"OnLevelEnd",           "stopMusicStream",      "mode.OnPlayerLeaveLevel 0",
                            "mode.ResetPlayer 0",   "mode.OnPlayerLeaveLevel 2", "mode.ResetPlayer 2"};
  EXPECT_EQ(LoopCalls(), expected);
  for (int32_t id = 0; id < 8; id++) {
    EXPECT_EQ(Player(id).m_pObject, nullptr) << id;
  }
  EXPECT_FALSE(g_demoStore.bRecording);
  EXPECT_EQ(HudWidgets(0), 0);
  EXPECT_EQ(g_busyList.Length(), 0u);
  EXPECT_EQ(qenSkarnLevel::g_nSectors.Length(), 0u);
  EXPECT_TRUE(qenGameTest::WasPrinted("void OnLevelEnd(): the script did not finish\n"));
}

TEST_F(PlayLoopTest, ATicRunsTheWorldUnlessPausedOrFrozen) {
  // The mode ticks even when the world stands still; OnLevelTick shows that the world ran.
  const calls_t world = {"mode.Tick", "OnLevelTick"};
  const calls_t still = {"mode.Tick"};
  // The extra draw goes by the count before it is raised: 32 is a multiple of 16 and draws,
  // although the tic ends at 33. The frozen row also starts at 32 and must not draw. A pause stops
  // the HUD tick too, a freeze does not.
  struct {
    const char* name;
    uint32_t tics;
    bool menu, network, freeze;
    const calls_t& calls;
    uint32_t ticsAfter;
    bool drawn;   // the game generator drew once more
    int hudTicks;
  } cases[] = {
      {"a 16th tic draws once more", 32, false, false, false, world, 33, true, 1},
      {"other tics do not", 5, false, false, false, world, 6, false, 1},
      {"a menu pauses a local game", 5, true, false, false, still, 5, false, 0},
      {"but not a network game", 5, true, true, false, world, 6, false, 1},
      {"frozen: only the body moves, and there is none", 32, false, false, true, still, 32, false, 1},
  };
  // Records the seed left by exactly one draw from 77. A row that draws must end on this value,
  // and one that does not must still hold 77.
  SetRandomSeed(77);
  Random();
  const uint32_t drawnSeed = GetRandomSeed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopCalls().clear();
    ResetHudForTests();
    SetRandomSeed(77);
    qenSkarnGame::g_levelTics = c.tics;
    SetMenuOpen(c.menu);
    SetNetworkGame(c.network);
    qenSkarnGame::g_bFreezeObjects = c.freeze;
    Player(0).m_pObject = nullptr;
    qenPlayLoop loop;
    loop.Tick(0);
    EXPECT_EQ(LoopCalls(), c.calls);
    EXPECT_EQ(qenSkarnGame::g_levelTics, c.ticsAfter);
    EXPECT_EQ(GetRandomSeed(), c.drawn ? drawnSeed : 77u);
    EXPECT_EQ(Hud().GetTickCount(), c.hudTicks);
  }
  SetNetworkGame(false);
}

TEST_F(PlayLoopTest, FrozenObjectsLeaveOnlyTheLocalPlayersBodyMoving) {
  qenFixtures::playLoopLevel_t level = qenFixtures::BuildPlayLoopLevel(qenGameTest::BaseFolder());
  const uint32_t body = level.body->m_pSpriteOwner->index;
  // The same sprite records but the body's (the door the walking player reaches may still
  // hear of it).
  auto othersEqual = [body](const qenFixtures::playLoopRecords_t& a, const qenFixtures::playLoopRecords_t& b) {
    // Compares by position, so both records must come from the same level, with the sprites in the
    // same order.
    for (uint32_t i = 0; i < a.sprites.size(); i++) {
      if (i != body && a.sprites[i] != b.sprites[i]) {
        return false;
      }
    }
    return true;
  };
  qenSkarnGame::g_bFreezeObjects = true;
  const qenFixtures::playLoopRecords_t before = qenFixtures::PlayLoopLevelRecords(level);
  for (int tic = 0; tic < 8; tic++) {
    qenFixtures::PlayLoopLevelTic(level);
  }
  const qenFixtures::playLoopRecords_t frozen = qenFixtures::PlayLoopLevelRecords(level);
  EXPECT_NE(frozen.sprites[body], before.sprites[body]) << "the body walks";
  EXPECT_TRUE(othersEqual(before, frozen));
  // The body walked for eight tics, yet neither the level clock nor the random seed moved, since
  // both belong to the world step that the freeze skips.
  EXPECT_EQ(frozen.levelTics, before.levelTics);
  EXPECT_EQ(frozen.seed, before.seed);

  // Without a body nothing moves.
  qenSkarnObject* saved = level.player->m_pObject;
  // Only the player's pointer is taken away; the sprite stays in the level. With the pointer put
  // back, the complete records can be compared, the body's included.
  level.player->m_pObject = nullptr;
  qenPlayLoop().Tick(0);
  level.player->m_pObject = saved;
  EXPECT_EQ(qenFixtures::PlayLoopLevelRecords(level), frozen);

  // Thawed, the rest of the world moves again.
  qenSkarnGame::g_bFreezeObjects = false;
  qenFixtures::PlayLoopLevelTic(level);
  EXPECT_FALSE(othersEqual(frozen, qenFixtures::PlayLoopLevelRecords(level)));
  qenFixtures::ClearPlayLoopLevel();
}

TEST_F(PlayLoopTest, AFailingLevelStartScriptReturnsToTheTitleAndTheLevelIsClearedAsUsual) {
  m_onStart.fails = true;
  qenFixtures::BuildPortalPair();
  qenSkarnLevel::PrepareLevel();
  qenSkarnGameStateLoop machine;
  // The failed start script has to ask for the title through this global, so it must point at the
  // machine before the first Change.
  qenSkarnGame::g_pGameStateLoop = &machine;
  machine.m_pendingGameState = GAMESTATE_PLAYLOOP;
  // Enters the play loop. The script fails during that entry, which leaves the title pending
  // instead of ending the level at once.
  EXPECT_TRUE(machine.Change());
  EXPECT_EQ(machine.m_pendingGameState, GAMESTATE_TITLESCREEN);
  EXPECT_TRUE(qenGameTest::WasPrinted("void OnLevelStart(): the script did not finish\n"));
  // The level is still there after the failed start; the second Change leaves the play loop, and
  // that is what clears it.
  EXPECT_NE(qenSkarnLevel::g_nSectors.Length(), 0u);
  EXPECT_TRUE(machine.Change());
  EXPECT_EQ(qenSkarnLevel::g_nSectors.Length(), 0u) << "the level end cleared the level";
  EXPECT_EQ(machine.m_currentGameState, GAMESTATE_TITLESCREEN);
  // The machine is a local, so the global must not keep its address once the test returns.
  qenSkarnGame::g_pGameStateLoop = nullptr;
}

}  // namespace
