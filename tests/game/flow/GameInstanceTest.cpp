/*
 * Drives the game instance through its public calls (Tick, Draw, ProcessInput, Stop) and compares
 * what happened with an exact expected list. The active state's callbacks, event recorders, probes
 * and replaced hooks append to one shared log, so a comparison proves order as well as occurrence,
 * and a missing entry proves that a step was skipped. Tests therefore clear the log before the
 * step they measure. Much of what they change is global (session state, console variables,
 * services, hooks), so it is put back by the test or the fixture. The last tests check the input
 * hold after movies, the game variables and the achievement table without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "engine/audio/Audio.h"
#include "engine/framework/Action.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/rendering/RenderCommands.h"
#include "game/core/PlayState.h"
#include "game/GameInstance.h"
#include "game/player/Player.h"
#include "game/player/PlayerOptions.h"
#include "game/music/Midi.h"
#include "game/player/PlayerHooks.h"
#include "game/world/AI.h"
#include "tests/game/flow/FlowTestSupport.h"
#include "tests/game/player/PlayerHookDefaults.h"

namespace {

using qenFlowTest::Log;
using Strings = std::vector<std::string>;

// Starts each test from a reset game instance on top of the base flow fixture. The freeze flag is
// global, so TearDown clears it even when a test stops between the two commands that toggle it.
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

// Walks the current frame's linked list without consuming it, so two counts taken during one frame
// can be subtracted. An empty list gives 0.
size_t PendingRenderCommands() {
  size_t count = 0;
  for (qenRenderCommandBase* c = qenRenderCommandList::GetCurrentFrameData()->head; c != nullptr; c = c->next) {
    count++;
  }
  return count;
}

// Reads real state when a game event fires.
struct eventProbe_t {
  // The delegate keeps this object's address, so a probe must stay where it was built: a copy or a
  // move would leave the event calling the old object. The name is held as a pointer, not copied,
  // and must outlive the probe; string literals do.
  eventProbe_t(const char* name, std::function<std::string()> read) : m_name(name), m_read(std::move(read)) {
    AddDelegate(GameEvents(), qenMakeDelegate(this, &eventProbe_t::Fire, name));
  }
  ~eventProbe_t() { RemoveDelegate(GameEvents(), m_name, this); }
  // The reader runs at the moment of firing, so the logged text shows the state at that point of
  // the tic or frame, not at the end of it.
  void Fire() { Log().push_back(m_read()); }
  const char* m_name;
  std::function<std::string()> m_read;
};

TEST_F(GameInstanceTest, ATicThatSwitchesEndsAfterTheSwitch) {
  qenFlowTest::eventRecorder_t events({"OnTick", "OnStateChange"});
  qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
  // A stamp no build gives: a built command carries the engine's tic count.
  player->m_cmd.tic = player->m_prevCmd.tic = -7;
  // Gives two 0/1 flags. The first says that the current command carries this tic's count, the
  // second that the previous command has caught up with it. "built 1 moved on 0" is thus the
  // moment between building and moving on.
  auto commands = [player] {
    return "built " + std::to_string(player->m_cmd.tic == Action_GetTicCount()) + " moved on " +
           std::to_string(player->m_prevCmd.tic == player->m_cmd.tic);
  };
  auto menus = [] { return std::string(Menu_IsOpen() ? "menus open" : "menus closed"); };
  eventProbe_t sound("OnSoundUpdate", [menus] { return "OnSoundUpdate " + menus(); });
  // The state calls the probe just after logging its own entry, which is why "mode made" follows
  // "A.Init" in the expected log.
  qenFlowTest::Behaviour().probe = [&](const std::string& entry) {
    if (entry == "A.Init") {
      Log().push_back(qenSkarnGame::GameMode() != nullptr ? "mode made" : "no mode");
    } else if (entry == "A.Tick") {
      Log().push_back(commands() + ", " + menus());
    }
  };
  // Asked for before the switch: only a tic that runs the menus opens them.
  Cmd_Execute("menu_activate");
  // Written directly instead of through SwitchTo, so that the switch happens inside the Tick under
  // test.
  Loop().m_pendingGameState = GAMESTATE_TITLESCREEN;
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(Log(), (Strings{"OnTick", "A.Init", "mode made", "A.Start ids 1/0", "OnStateChange"}));
  // Both stamps still hold -7, so the switching tic neither built a command nor moved one on.
  EXPECT_EQ(player->m_cmd.tic, -7);
  EXPECT_EQ(player->m_prevCmd.tic, -7);
  EXPECT_FALSE(Menu_IsOpen());

  // Commands built before the state's tick and moved on after it, then the menus, then
  // the sound update.
  Log().clear();
  // Nothing is pending now, so this tic goes all the way through. The menu command issued before
  // the switch is still waiting and takes effect here.
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(Log(), (Strings{"OnTick", "A.Tick", "built 1 moved on 0, menus closed", "OnSoundUpdate menus open"}));
  EXPECT_EQ(commands(), "built 1 moved on 1");
}

TEST_F(GameInstanceTest, TheSynthesiserGetsTheMusicVolumeOnlyWhenItChanged) {
  SwitchTo(GAMESTATE_TITLESCREEN);
  const float initial = Midi_Gain();
  // A gain the volume did not give stays while the volume stays.
  Midi_SetGain(0.75f);
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(Midi_Gain(), 0.75f);
  cvarSndMusicVolume.Set("0.5");
  SkarnGameInstance().Tick(0);
  // Half volume gives a gain of 0.0625. That value and 0.75 are exact in binary floating point, so
  // plain equality is enough.
  EXPECT_EQ(Midi_Gain(), 0.0625f);
  // Overwriting the gain again shows that the change was passed on once: the third tic sees the
  // same 0.5 and leaves 0.75 alone.
  Midi_SetGain(0.75f);
  SkarnGameInstance().Tick(0);
  EXPECT_EQ(Midi_Gain(), 0.75f);
  Midi_SetGain(initial);
}

TEST_F(GameInstanceTest, DrawDoesNothingButTheStickResetWhileASwitchIsPending) {
  qenFlowTest::eventRecorder_t events({"OnDraw"});
  inputCommand_s& cmd = PlayerMgr()->LocalCommand(0);
  eventProbe_t sticks("OnDraw", [&cmd] { return "OnDraw stick " + std::to_string(cmd.stickTurn); });
  SwitchTo(GAMESTATE_TITLESCREEN);
  // Off the main thread a frame's drawing is recorded as commands, so what it queued can
  // be counted, in all and after the state's Draw (the brightness pass, then the menus).
  qenRenderCommandList::Init();
  struct frame_t {
    size_t total, afterState;
  };
  // Draws one frame and returns how many commands it queued, in all and from the state's Draw
  // onwards. Each call sets up and clears its own menus and command list, so the calls below do
  // not depend on each other.
  auto draw = [this, &cmd](bool pending, bool menusOpen) {
    Loop().m_pendingGameState = pending ? GAMESTATE_PLAYLOOP : GAMESTATE_NONE;
    if (menusOpen) {
      Cmd_Execute("menu_activate");
      // The command only asks for the menus; they open on their own tick.
      Menu_Tick();
    }
    EXPECT_EQ(Menu_IsOpen(), menusOpen);
    qenRenderCommandList::ResetForTests();
    qenRenderCommandList::SwapFrames();
    size_t atState = 0;
    // Notes the count when the state draws. If the state is not reached, atState stays 0 and
    // afterState equals total.
    qenFlowTest::Behaviour().probe = [&atState](const std::string&) { atState = PendingRenderCommands(); };
    // Any nonzero value will do: the sum checked after the frame is 0 only because Draw cleared
    // the fields.
    cmd.stickTurn = cmd.stickLook = cmd.stickForward = cmd.stickSide = 9;
    Log().clear();
    std::thread game([] { SkarnGameInstance().Draw(); });
    // Joining before the counts are read keeps this thread from walking the list while the other
    // still appends to it.
    game.join();
    // The probe refers to a local of this lambda and must be gone before the lambda returns.
    qenFlowTest::Behaviour().probe = nullptr;
    EXPECT_EQ(cmd.stickTurn + cmd.stickLook + cmd.stickForward + cmd.stickSide, 0);
    const frame_t frame{PendingRenderCommands(), PendingRenderCommands() - atState};
    qenRenderCommandList::ResetForTests();
    Menu_ResetForTests();
    return frame;
  };
  // A switch pending: the sticks are cleared and nothing draws, the open menus included.
  EXPECT_EQ(draw(true, true).total, 0u);
  // Not even the OnDraw event fired.
  EXPECT_TRUE(Log().empty());

  // The sticks are cleared before anything draws; the menus draw after the state, over it.
  const frame_t closed = draw(false, false);
  EXPECT_EQ(Log(), (Strings{"OnDraw", "OnDraw stick 0", "A.Draw"}));
  const frame_t open = draw(false, true);
  EXPECT_EQ(Log(), (Strings{"OnDraw", "OnDraw stick 0", "A.Draw"}));
  // The closed frame has the same passes except the menus, so the surplus is what the menus queued
  // after the state.
  EXPECT_GT(open.afterState, closed.afterState);
}

TEST_F(GameInstanceTest, InputGoesToTheMenusFirstThenThePlayersTheEventAndTheState) {
  // SwitchTo leaves the log empty: the first expected list below has no entries from the state's
  // start.
  SwitchTo(GAMESTATE_TITLESCREEN);
  inputCommand_s& cmd = PlayerMgr()->LocalCommand(0);
  struct inputListener_t {
    inputCommand_s* cmd;
    void OnInput(void* event) {
      Log().push_back(event != nullptr ? "OnProcessInput mouse " + std::to_string(cmd->mouseX) : "OnProcessInput null");
    }
    void OnBare() { Log().push_back("zero-argument delegate"); }
  } listener{&cmd};
  // Two delegates with different signatures share one name and one object. The firing decides by
  // its arguments which of them runs.
  AddDelegate(GameEvents(), qenMakeDelegate(&listener, &inputListener_t::OnInput, "OnProcessInput"));
  AddDelegate(GameEvents(), qenMakeDelegate(&listener, &inputListener_t::OnBare, "OnProcessInput"));
  qenInputEvent_t event{};
  event.type = IE_MOUSE_MOTION;
  event.data[0] = 3;

  // The player manager takes the motion before the event and the state see it.
  qenFlowTest::Behaviour().processInputResult = true;
  EXPECT_TRUE(SkarnGameInstance().ProcessInput(event));
  // The event already reads 3 from the player's command, so the player manager came first. The
  // zero-argument delegate is absent because this firing carried an argument.
  EXPECT_EQ(Log(), (Strings{"OnProcessInput mouse 3", "A.ProcessInput"}));
  EXPECT_EQ(cmd.mouseX, 3);

  // The one-argument delegate is not called by a firing without argument.
  Log().clear();
  InvokeDelegate(GameEvents(), "OnProcessInput");
  EXPECT_EQ(Log(), (Strings{"zero-argument delegate"}));

  // An event the menus use (all of them while a connection is being made) goes nowhere else.
  Log().clear();
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTING);
  EXPECT_TRUE(SkarnGameInstance().ProcessInput(event));
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  // The state is still set to return true, so the result alone would not show who used the event.
  // The empty log does.
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(cmd.mouseX, 3);
  // One removal for each registration. The listener is a local, so neither delegate may remain
  // after the test.
  RemoveDelegate(GameEvents(), "OnProcessInput", &listener);
  RemoveDelegate(GameEvents(), "OnProcessInput", &listener);
}

TEST_F(GameInstanceTest, TheMenusOpenOnTheirTickAndDropOnlyTheReleaseOfAKeyHeldThrough) {
  SwitchTo(GAMESTATE_TITLESCREEN);
  qenInputEvent_t press{};
  press.type = IE_KEY_DOWN;
  press.data[0] = qenKey::ESCAPE;
  qenInputEvent_t release = press;
  release.type = IE_KEY_UP;
  qenInputEvent_t motion{};
  motion.type = IE_MOUSE_MOTION;
  struct row_t {
    const char* name;
    bool heldOverTheTick;
  } rows[] = {{"held", true}, {"tapped", false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    Menu_ResetForTests();
    Log().clear();
    // Escape goes down and its binding runs menu_activate.
    EXPECT_FALSE(SkarnGameInstance().ProcessInput(press));
    Cmd_Execute("menu_activate");
    // A tapped key is released before the tic that opens the menus, so no release is left to wait
    // for.
    if (!row.heldOverTheTick) {
      EXPECT_FALSE(SkarnGameInstance().ProcessInput(release));
    }
    SkarnGameInstance().Tick(0);
    ASSERT_TRUE(Menu_IsOpen());
    // Despite its name, the flag is set here by opening: it is true while the release of the key
    // that opened the menus is still to come.
    EXPECT_EQ(g_bMenuJustClosed, row.heldOverTheTick);
    Log().clear();
    EXPECT_FALSE(SkarnGameInstance().ProcessInput(motion)) << "only the release is waited for";
    EXPECT_EQ(Log(), (Strings{"A.ProcessInput"}));
    if (row.heldOverTheTick) {
      EXPECT_TRUE(SkarnGameInstance().ProcessInput(release));  // dropped: the key that opened them
      EXPECT_FALSE(g_bMenuJustClosed);
      // The count is still 1, from the motion: the dropped release never reached the state.
      EXPECT_EQ(Log().size(), 1u);
    }
    EXPECT_FALSE(SkarnGameInstance().ProcessInput(release)) << "passed on";
    EXPECT_FALSE(SkarnGameInstance().ProcessInput(press)) << "the next press acts";
    // Both rows end with the same three entries (motion, release, press), since the dropped
    // release of the held row logs nothing.
    EXPECT_EQ(Log(), (Strings{"A.ProcessInput", "A.ProcessInput", "A.ProcessInput"}));
  }
}

// The handler that removes itself is the middle one, so a list that shifts during the firing would
// show up as "last" being skipped or run twice.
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
  // Nothing is registered under this name. The call passes by returning.
  InvokeDelegate(GameEvents(), "OnNobodyListens");
}

TEST_F(GameInstanceTest, FreezeObjectsIsRefusedInNetworkGamesDemosAndWithTwoPlayers) {
  struct row_t {
    int session;
    bool demo;
    int players;
  };
  // Each row breaks a single condition and keeps the others permitted, so a refusal can be traced
  // to that condition.
  const row_t refused[] = {{qenNetwork::STATE_HOSTING, false, 1}, {qenNetwork::STATE_CONNECTED, false, 1},
                           {qenNetwork::STATE_OFFLINE, true, 1}, {qenNetwork::STATE_OFFLINE, false, 2}};
  PlayerHudHooks().addMessage = [](qenSkarnPlayer* player, const char* text, bool) {
    Log().push_back("hud " + std::to_string(player->m_nPlayerNum) + " " + text);
  };
  qenSkarnPlayer* second = PlayerMgr()->GetPlayer(1);
  for (const row_t& row : refused) {
    SCOPED_TRACE(std::to_string(row.session) + " " + std::to_string(row.demo) + " " + std::to_string(row.players));
    second->m_bActive = row.players > 1;
    g_demoStore.bPlaying = row.demo;
    qenNetwork::SetSessionState(row.session);
    Log().clear();
    qenGameTest::Printed().clear();
    Cmd_Execute("freezeobjects");
    EXPECT_FALSE(qenSkarnGame::g_bFreezeObjects);
    // The refusal goes to player 0's display as well as to the console, and the flag stays off.
    EXPECT_EQ(Log(), (Strings{"hud 0 Cheats are disabled in this state\n"}));
    EXPECT_TRUE(qenGameTest::WasPrinted("Cheats are disabled in this state\n"));
  }
  // Every condition is put back before the permitted case, where the same command first freezes
  // and then unfreezes.
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  g_demoStore.bPlaying = false;
  second->m_bActive = false;
  Cmd_Execute("freezeobjects");
  EXPECT_TRUE(qenSkarnGame::g_bFreezeObjects);
  EXPECT_TRUE(qenGameTest::WasPrinted("Game logic frozen"));
  Cmd_Execute("freezeobjects");
  EXPECT_FALSE(qenSkarnGame::g_bFreezeObjects);
  EXPECT_TRUE(qenGameTest::WasPrinted("Game logic unfrozen"));
  qenGameTest::RestorePlayerManagerHooks();
}

TEST_F(GameInstanceTest, StopStopsTheStateOnceAndASecondStopDoesNothing) {
  // The services are global. The whole set is saved because one entry is replaced below, and
  // restored before the log is compared.
  qenEngineServices_t saved = qen::EngineServices();
  qen::EngineServices().writeConfigFile = [](int user) { Log().push_back("write " + std::to_string(user)); };
  PlayerMgr()->InitLocalPlayers(2);
  qenFlowTest::eventRecorder_t events({"OnShutdown"});
  SwitchTo(GAMESTATE_TITLESCREEN);
  // An AI record and a reusable one left over: the exit frees both.
  AIRecords().Append(new qenSkarnAI());
  AIRecords().Append(new qenSkarnAI());
  // This record is now on both lists, so the exit may delete it only once.
  FreeAIStack().Push(AIRecords()[1]);
  SkarnGameInstance().Stop();
  EXPECT_EQ(qenSkarnGame::g_pGameStateLoop, nullptr);
  EXPECT_EQ(AIRecords().Length(), 0u);
  EXPECT_EQ(FreeAIStack().Length(), 0u);
  SkarnGameInstance().Stop();
  qen::EngineServices() = saved;
  // One list covers both calls: a configuration write for each of the two local users, then the
  // state's stop, then the event. The second Stop added nothing.
  EXPECT_EQ(Log(), (Strings{"write 0", "write 1", "A.Stop", "OnShutdown"}));
}

TEST_F(GameInstanceTest, GetDifficultyRefusesAnIndexPastTheTable) {
  // The last valid slot gets a nonzero value, so that reading it differs from the 0 returned for a
  // refused index.
  qenSkarnGame::g_difficultyScales[15] = 4;
  EXPECT_EQ(qenSkarnGame::GetDifficulty(15), 4);
  EXPECT_EQ(qenSkarnGame::GetDifficulty(16), 0);
  // This is what -1 becomes as an unsigned index.
  EXPECT_EQ(qenSkarnGame::GetDifficulty(0xFFFFFFFFu), 0);
  EXPECT_TRUE(qenGameTest::WasPrinted("GetDifficulty: difficulty index 16 is out of range (0 to 15)\n"));
  qenSkarnGame::g_difficultyScales[15] = 0;
}

// Input after the logo movies is theirs until the first frame after them has been drawn,
// put on screen by the next pass (whose input came before it showed), and shown for the
// movies' skip delay; later frames change nothing. (Through the program's start, with keys:
// TitleAfterMoviesTest.)
TEST(MovieInputHoldTest, InputIsTheMoviesUntilTheFirstFrameHasShownForTheirSkipDelay) {
  qenSkarnMovieInputHold hold;
  EXPECT_FALSE(hold.Holds(0)) << "no movies played";
  hold.Start();
  struct step_t {
    bool draw;  // a frame drawn at `us`, else input read then
    int64_t us;
    bool holds;
  };
  // One hold object runs through all the steps, so their order matters. The second draw, at
  // 30'000'000, starts the delay; 500'000 microseconds later input is free, and one microsecond
  // earlier it is not.
  const step_t steps[] = {
      {false, 10'000'000, true},  // while the start ends, however long
      {true, 10'000'000, true},   // the first frame drawn
      {false, 30'000'000, true},  // read by the pass that puts it on screen, however late
      {true, 30'000'000, true},   // the second: the first on screen, the delay starts
      {false, 30'499'999, true},
      {false, 30'500'000, false},
      {true, 30'600'000, false},
      {false, 30'600'000, false},
  };
  for (const step_t& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.draw ? "draw " : "read ") << step.us);
    if (step.draw) {
      hold.FrameDrawn(step.us);
    }
    EXPECT_EQ(hold.Holds(step.us), step.holds);
  }
  // Starting again after the hold has run out arms it anew, and Clear ends it without any frame
  // being drawn.
  hold.Start();
  EXPECT_TRUE(hold.Holds(40'000'000)) << "started again";
  hold.Clear();
  EXPECT_FALSE(hold.Holds(0));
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
    // Stops the test here, since the checks below use the pointer.
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->GetName(), row.name);
    // Compares the default, not the current value, so a setting changed earlier does not matter.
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
  // Clears user 1's setting so that later tests see the defaults.
  Cvar_ResetAll();
}

TEST(GameOptionsTest, TheAchievementTableHoldsTwentyKeysInOrder) {
  // Too many keys would not compile. Too few would leave null pointers at the end, which fail the
  // string comparison.
  const char* const keys[QEN_NUM_ACHIEVEMENTS] = {
      "ACH_SUPER_SECRET",    "ACH_EPISODE_1",       "ACH_EPISODE_2",       "ACH_EPISODE_3",
      "ACH_EPISODE_4",       "ACH_EPISODE_5",       "ACH_EPISODE_6",       "ACH_HAND",
      "ACH_KILL_CULTISTS",   "ACH_SUICIDE",         "ACH_E3M1_INNOCENTS",  "ACH_SECRET_LEVEL_E1",
      "ACH_SECRET_LEVEL_E2", "ACH_SECRET_LEVEL_E3", "ACH_SECRET_LEVEL_E4", "ACH_SECRET_LEVEL_E5",
      "ACH_SECRET_LEVEL_E6", "ACH_DROWN_HELLHOUND", "ACH_SPEEDRUN_E2M5",   "ACH_SPEEDRUN_E6M8"};
  for (int i = 0; i < QEN_NUM_ACHIEVEMENTS; i++) {
    EXPECT_STREQ(g_skarnAchievements[i].key, keys[i]);
    // The stored number must equal the position in the table.
    EXPECT_EQ(g_skarnAchievements[i].number, i);
  }
  EXPECT_STREQ(g_logoMovies[0], "movie/OSTREL.avi");
  EXPECT_STREQ(g_logoMovies[4], "movie/VARNHOLD.avi");
}

}  // namespace
