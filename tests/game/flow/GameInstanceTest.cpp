#include <gtest/gtest.h>

#include <algorithm>

#include "engine/audio/Audio.h"
#include "engine/framework/Cmd.h"
#include "engine/framework/Cvar.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "game/core/PlayState.h"
#include "game/GameInstance.h"
#include "game/player/PlayerOptions.h"
#include "game/world/AI.h"
#include "tests/game/flow/FlowTestSupport.h"

namespace {

using qenFlowTest::Log;
using Strings = std::vector<std::string>;

class GameInstanceTest : public qenFlowTest::FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    SkarnGameInstance().ResetForTests();
  }
  void TearDown() override {
    qenSkarnGame::g_bFreezeObjects = false;
    FlowTest::TearDown();
  }
};

TEST_F(GameInstanceTest, ATicThatSwitchesEndsAfterTheSwitch) {
  qenFlowTest::eventRecorder_t events({"OnTick", "OnSoundUpdate", "OnStateChange"});
  Loop().m_pendingGameState = GAMESTATE_TITLESCREEN;
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(Log(), (Strings{"OnTick", "CreateGameMode", "A.Init", "A.Start ids 1/0", "OnStateChange"}));

  Log().clear();
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(Log(), (Strings{"OnTick", "BuildLocalCommands", "A.Tick", "EndTickCommands", "Menu_Tick",
                            "OnSoundUpdate"}));
}

TEST_F(GameInstanceTest, TheSynthesiserGetsTheMusicVolumeOnlyWhenItChanged) {
  SwitchTo(GAMESTATE_TITLESCREEN);
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "SetSynthGain 0.125000"), 0);
  cvarSndMusicVolume.Set("0.5");
  Log().clear();
  SkarnGameInstance().Tick(0);
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "SetSynthGain 0.062500"), 1);
}

TEST_F(GameInstanceTest, DrawDoesNothingButTheStickResetWhileASwitchIsPending) {
  qenFlowTest::eventRecorder_t events({"OnDraw"});
  SwitchTo(GAMESTATE_TITLESCREEN);
  Loop().m_pendingGameState = GAMESTATE_PLAYLOOP;
  SkarnGameInstance().Draw();
  EXPECT_EQ(Log(), (Strings{"ResetControllerSticks"}));

  Loop().m_pendingGameState = GAMESTATE_NONE;
  Log().clear();
  SkarnGameInstance().Draw();
  EXPECT_EQ(Log(), (Strings{"ResetControllerSticks", "OnDraw", "A.Draw", "Menu_Draw"}));
}

TEST_F(GameInstanceTest, InputGoesToTheMenusFirstThenThePlayersTheEventAndTheState) {
  SwitchTo(GAMESTATE_TITLESCREEN);
  struct inputListener_t {
    void OnInput(void* event) { Log().push_back(event != nullptr ? "OnProcessInput" : "OnProcessInput null"); }
    void OnBare() { Log().push_back("zero-argument delegate"); }
  } listener;
  AddDelegate(GameEvents(), qenMakeDelegate(&listener, &inputListener_t::OnInput, "OnProcessInput"));
  AddDelegate(GameEvents(), qenMakeDelegate(&listener, &inputListener_t::OnBare, "OnProcessInput"));
  qenInputEvent_t event{};

  qenFlowTest::Behaviour().processInputResult = true;
  EXPECT_TRUE(SkarnGameInstance().ProcessInput(event));
  EXPECT_EQ(Log(), (Strings{"PlayerMgrInputEvent", "OnProcessInput", "A.ProcessInput"}));

  // The one-argument delegate is not called by a firing without argument.
  Log().clear();
  InvokeDelegate(GameEvents(), "OnProcessInput");
  EXPECT_EQ(Log(), (Strings{"zero-argument delegate"}));

  // The swallow flag drops one event.
  Log().clear();
  g_bMenuJustClosed = true;
  EXPECT_TRUE(SkarnGameInstance().ProcessInput(event));
  EXPECT_FALSE(g_bMenuJustClosed);
  EXPECT_TRUE(Log().empty());

  // An event the menus use goes nowhere else.
  FlowHooks().Menu_InputEvent = [](const qenInputEvent_t&) { return true; };
  EXPECT_TRUE(SkarnGameInstance().ProcessInput(event));
  EXPECT_TRUE(Log().empty());
  RemoveDelegate(GameEvents(), "OnProcessInput", &listener);
  RemoveDelegate(GameEvents(), "OnProcessInput", &listener);
}

TEST_F(GameInstanceTest, TheMenusOpenOnTheirTickAndDropTheFirstEventTheyLeave) {
  FlowHooks().Menu_Tick = Menu_Tick;
  Menu_ResetForTests();
  Loop().m_currentGameState = GAMESTATE_PLAYLOOP;
  Cmd_Execute("menu_activate");
  FlowHooks().Menu_Tick();
  ASSERT_TRUE(Menu_IsOpen());
  qenInputEvent_t release{};
  release.type = IE_KEY_UP;
  release.data[0] = qenKey::ESCAPE;
  Log().clear();
  EXPECT_TRUE(SkarnGameInstance().ProcessInput(release));  // dropped: the key that opened them
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(SkarnGameInstance().ProcessInput(release));  // passed on
  EXPECT_EQ(Log().front(), "PlayerMgrInputEvent");
  Menu_ResetForTests();
}

TEST_F(GameInstanceTest, AHandlerRemovingItselfLeavesTheOthersRunOnce) {
  struct handler_t {
    const char* name;
    bool removeSelf;
    void Fire() {
      Log().push_back(name);
      if (removeSelf) {
        RemoveDelegate(GameEvents(), "OnTestEvent", this);
      }
    }
  } first{"first", false}, middle{"middle", true}, last{"last", false};
  for (handler_t* handler : {&first, &middle, &last}) {
    AddDelegate(GameEvents(), qenMakeDelegate(handler, &handler_t::Fire, "OnTestEvent"));
  }
  InvokeDelegate(GameEvents(), "OnTestEvent");
  InvokeDelegate(GameEvents(), "OnTestEvent");
  EXPECT_EQ(Log(), (Strings{"first", "middle", "last", "first", "last"}));
  RemoveDelegate(GameEvents(), "OnTestEvent", &first);
  RemoveDelegate(GameEvents(), "OnTestEvent", &last);
  InvokeDelegate(GameEvents(), "OnNobodyListens");
}

TEST_F(GameInstanceTest, FreezeObjectsIsRefusedInNetworkGamesDemosAndWithTwoPlayers) {
  struct row_t {
    int session;
    bool demo;
    int players;
  };
  const row_t refused[] = {{qenNetwork::STATE_HOSTING, false, 1}, {qenNetwork::STATE_CONNECTED, false, 1},
                           {qenNetwork::STATE_OFFLINE, true, 1}, {qenNetwork::STATE_OFFLINE, false, 2}};
  static row_t s_row;
  FlowHooks().NumPlayersInUse = [] { return static_cast<int32_t>(s_row.players); };
  FlowHooks().AddLocalPlayerMessage = [](const char* text) { Log().push_back(std::string("hud ") + text); };
  for (const row_t& row : refused) {
    SCOPED_TRACE(std::to_string(row.session) + " " + std::to_string(row.demo) + " " + std::to_string(row.players));
    s_row = row;
    g_demoStore.bPlaying = row.demo;
    qenNetwork::SetSessionState(row.session);
    Log().clear();
    qenGameTest::Printed().clear();
    Cmd_Execute("freezeobjects");
    EXPECT_FALSE(qenSkarnGame::g_bFreezeObjects);
    EXPECT_EQ(Log(), (Strings{"hud Cheats are disabled in this state\n"}));
    EXPECT_TRUE(qenGameTest::WasPrinted("Cheats are disabled in this state\n"));
  }
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  g_demoStore.bPlaying = false;
  s_row = {qenNetwork::STATE_OFFLINE, false, 1};
  Cmd_Execute("freezeobjects");
  EXPECT_TRUE(qenSkarnGame::g_bFreezeObjects);
  EXPECT_TRUE(qenGameTest::WasPrinted("Game logic frozen"));
  Cmd_Execute("freezeobjects");
  EXPECT_FALSE(qenSkarnGame::g_bFreezeObjects);
  EXPECT_TRUE(qenGameTest::WasPrinted("Game logic unfrozen"));
}

TEST_F(GameInstanceTest, StopStopsTheStateOnceAndASecondStopDoesNothing) {
  qenEngineServices_t saved = qen::EngineServices();
  qen::EngineServices().writeConfigFile = [](int user) { Log().push_back("write " + std::to_string(user)); };
  FlowHooks().NumLocalUsers = []() -> int32_t { return 2; };
  qenFlowTest::eventRecorder_t events({"OnShutdown"});
  SwitchTo(GAMESTATE_TITLESCREEN);
  // An AI record and a reusable one left over: the exit frees both.
  AIRecords().Append(new qenSkarnAI());
  AIRecords().Append(new qenSkarnAI());
  FreeAIStack().Push(AIRecords()[1]);
  SkarnGameInstance().Stop();
  EXPECT_EQ(qenSkarnGame::g_pGameStateLoop, nullptr);
  EXPECT_EQ(AIRecords().Length(), 0u);
  EXPECT_EQ(FreeAIStack().Length(), 0u);
  SkarnGameInstance().Stop();
  qen::EngineServices() = saved;
  EXPECT_EQ(Log(), (Strings{"write 0", "write 1", "A.Stop", "OnShutdown"}));
}

TEST_F(GameInstanceTest, GetDifficultyRefusesAnIndexPastTheTable) {
  qenSkarnGame::g_difficultyScales[15] = 4;
  EXPECT_EQ(qenSkarnGame::GetDifficulty(15), 4);
  EXPECT_EQ(qenSkarnGame::GetDifficulty(16), 0);
  EXPECT_EQ(qenSkarnGame::GetDifficulty(0xFFFFFFFFu), 0);
  EXPECT_TRUE(qenGameTest::WasPrinted("GetDifficulty: difficulty index 16 is out of range (0 to 15)\n"));
  qenSkarnGame::g_difficultyScales[15] = 0;
}

TEST(GameOptionsTest, TheGameVariablesHaveTheirNamesDefaultsFlagsAndTexts) {
  struct row_t {
    const char* name;
    const char* value;
    uint32_t flags;
    float max;
    bool clamp;
    const char* description;
  };
  const row_t rows[] = {
      {"g_showintromovie", "1", 0x11, 1.0f, false, "Play intro movies on startup"},
      {"g_showcinematics", "1", 0x11, 1.0f, false, "Play cinematic movies"},
      {"r_showvirtualvram", "0", 0x1, 1.0f, false, "Displays the virtual VRAM texture (debugging)"},
      {"r_brightness", "0.0", 0x14, 2.0f, true, "Applies overall display brightness"},
      {"g_autocrouch", "1", 0x811, 1.0f, false, "Automatically crouch when near crawl spaces"},
      {"g_autoaim", "1", 0x811, 1.0f, false, "Enables auto-aiming"},
      {"g_autoswitchnewweapon", "1", 0x811, 1.0f, false, "Automatically switch to the weapon that was picked up"},
      {"g_crouchtoggle", "1", 0x811, 1.0f, false,
       "If enabled, then crouching can be toggled instead of holding down the crouch action"},
      {"g_slopeTilting", "1", 0x811, 1.0f, false, "Adjusts view pitch when standing on slopes"},
      {"g_explosionQuips", "1", 0x811, 1.0f, false, "If enabled, Tavik will speak various dialog when things explode"},
      {"g_idlingQuips", "1", 0x811, 1.0f, false, "If enabled, Tavik will speak various dialog when standing still"},
      {"g_full3DPitch", "0", 0x811, 1.0f, false, "Enables full 3D looking up/down"},
      {"g_autorun", "1", 0x811, 1.0f, false, "If enabled, player runs by default"},
      {"g_showweapons", "1", 0x11, 1.0f, false,
       "If enabled, the icon of the weapon possessed by a player will appear over the player's head"},
      {"g_viewBobbing", "1", 0x811, 1.0f, false, "Enables view bobbing"},
      {"g_weaponSwaying", "1", 0x811, 1.0f, false, "Enables weapon swaying"},
      {"g_showMessages", "1", 0x11, 1.0f, false, "Draw or hide messages"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const qenCvar* cvar = Cvar_Find(row.name);
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->GetName(), row.name);
    EXPECT_STREQ(cvar->GetDefault(), row.value);
    EXPECT_EQ(cvar->GetFlags(), row.flags);
    EXPECT_EQ(cvar->GetMin(), 0.0f);
    EXPECT_EQ(cvar->GetMax(), row.max);
    EXPECT_EQ(cvar->IsClamped(), row.clamp);
    EXPECT_STREQ(cvar->GetDescription(), row.description);
  }

  // One value per local user: user 1 turning auto-aim off leaves user 0's.
  cvarAutoAim.Set("0", false, false, 1);
  EXPECT_TRUE(cvarAutoAim.GetBool(0));
  EXPECT_FALSE(cvarAutoAim.GetBool(1));
  Cvar_ResetAll();
}

TEST(GameOptionsTest, TheAchievementTableHoldsTwentyKeysInOrder) {
  const char* const keys[QEN_NUM_ACHIEVEMENTS] = {
      "ACH_SUPER_SECRET",    "ACH_EPISODE_1",       "ACH_EPISODE_2",       "ACH_EPISODE_3",
      "ACH_EPISODE_4",       "ACH_EPISODE_5",       "ACH_EPISODE_6",       "ACH_HAND",
      "ACH_KILL_CULTISTS",   "ACH_SUICIDE",         "ACH_E3M1_INNOCENTS",  "ACH_SECRET_LEVEL_E1",
      "ACH_SECRET_LEVEL_E2", "ACH_SECRET_LEVEL_E3", "ACH_SECRET_LEVEL_E4", "ACH_SECRET_LEVEL_E5",
      "ACH_SECRET_LEVEL_E6", "ACH_DROWN_HELLHOUND", "ACH_SPEEDRUN_E2M5",   "ACH_SPEEDRUN_E6M8"};
  for (int i = 0; i < QEN_NUM_ACHIEVEMENTS; i++) {
    EXPECT_STREQ(g_skarnAchievements[i].key, keys[i]);
    EXPECT_EQ(g_skarnAchievements[i].number, i);
  }
  EXPECT_STREQ(g_logoMovies[0], "movie/OSTREL.avi");
  EXPECT_STREQ(g_logoMovies[4], "movie/VARNHOLD.avi");
}

}  // namespace
