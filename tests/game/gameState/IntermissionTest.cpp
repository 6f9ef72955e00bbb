// The intermission on the game's own rooms: its ticks and sound, the continue rules by
// (tick, event, network mode, playback, pending change), the next map's change or the way
// out after an episode's last map, and the texts of the level and frag screens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/platform/Input.h"
#include "engine/social/SocialManager.h"
#include "game/flow/Game.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/Demo.h"
#include "game/flow/Network.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/gameState/Intermission.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/gameState/StateTestSupport.h"

namespace {

using qenGameTest::LoopCall;
using qenGameTest::LoopCalls;
using calls_t = std::vector<std::string>;
using text_t = qenSkarnClassicScreen::text_t;

// Plays the intermission by hand: Start, a counted number of ticks, then one input event, whose
// effect shows in the level info and g_pendingGameState. No state loop runs here, so a requested
// change stays pending until the test clears it. The screen tests skip all that and call
// BuildScreen and Texts, which work from the current level, players, game mode, social flags and
// tic counter. Going on to a next map replaces the level info object, so the fixture owns
// whichever one is current and tests reach it through Level().
class IntermissionTest : public qenGameTest::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    m_savedLevel = qenSkarnGame::g_pLevelInfo;
    qenSkarnGame::g_pLevelInfo = new qenSkarnLevelInfo;  // the level change replaces it
    ResetLevel();
    // The episode's INI: the map after e1m3.
    m_savedINI = qenSkarnGame::g_pINI;
    m_base.Write("skarn.ini", "[Episode2]\nMap3=e2m3\nMap4=e2m4\n[e2m4]\nTitle=The Next\n");
    // A failure here skips the test body but TearDown still runs, which is why the old INI pointer
    // is saved before this line.
    ASSERT_TRUE(m_ini.Load((m_base.Str() + "/skarn.ini").c_str(), "skarn.ini"));
    qenSkarnGame::g_pINI = &m_ini;
    qenSkarnGame::g_pGameStateLoop = &m_machine;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenSkarnGame::g_bCheatsUsed = false;
    qen::EngineLocal().m_nTicCount = 0;
    // A fresh store means no demo counts as playing, since playback blocks continuing.
    g_demoStore = qenSkarnDemoStore();
  }
  void TearDown() override {
    g_demoStore = qenSkarnDemoStore();
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    qenSkarnGame::g_pGameStateLoop = nullptr;
    qenSkarnGame::g_pINI = m_savedINI;
    // Deletes whichever level info is current, which after a level change is no longer the one
    // SetUp made. The saved pointer may go back only after that, or the wrong object would be
    // deleted.
    delete qenSkarnGame::g_pLevelInfo;
    qenSkarnGame::g_pLevelInfo = m_savedLevel;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenSkarnGame::g_bCheatsUsed = false;
    qen::EngineLocal().m_nTicCount = 0;
    StateTest::TearDown();
  }
  static qenInputEvent_t Event(int32_t type) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = ' ';
    return event;
  }
  // E1M3 of episode 2, its exit map 4.
  static void ResetLevel() {
    qenSkarnLevelInfo& level = Level();
    // Assigns into the current object, so g_pLevelInfo keeps its address and the pointer
    // comparisons in the tests see just the changes the state makes.
    level = qenSkarnLevelInfo();
    level.m_mapFile = "e1m3";
    level.m_bValid = true;
    level.m_episode = 2;
    level.m_map = 3;
    level.m_exit = 4;
  }
  static qenSkarnLevelInfo& Level() { return *qenSkarnGame::g_pLevelInfo; }
  static void SetPlayer(int32_t id, const char* name, int32_t frags) {
    Player(id).m_bActive = true;
    Player(id).m_name = name;
    Player(id).m_nFrags = frags;
  }
  static calls_t Strings(const std::vector<text_t>& texts) {
    calls_t out;
    for (const text_t& t : texts) {
      out.push_back(t.text.c_str());
    }
    return out;
  }
  // "text@x,y" of every text from the first one at or below y `from`.
  static calls_t Placed(const std::vector<text_t>& texts, float from) {
    calls_t out;
    for (const text_t& t : texts) {
      if (t.y >= from) {
        // The coordinates are cut to whole numbers, and the order of the texts is kept, so a
        // comparison also checks the order in which the screen lists them.
        out.push_back(std::string(t.text.c_str()) + "@" + std::to_string(static_cast<int>(t.x)) + "," +
                      std::to_string(static_cast<int>(t.y)));
      }
    }
    return out;
  }

  qenSkarnINI m_ini;
  qenSkarnGameStateLoop m_machine;

  // What the network session was handed since the last look: the route and the command id.
  calls_t Sent() { return m_session.TakeSent(); }
  // The network edge.
  qenGameTest::NetSessionRecorder m_session;

 private:
  qenSkarnLevelInfo* m_savedLevel = nullptr;
  qenSkarnINI* m_savedINI = nullptr;
};

TEST_F(IntermissionTest, StartHandsTheMouseBackAndSendsTheScoresStopTakesItAgain) {
  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  m_input.m_bWantMouseCapture = true;
  qenSkarnIntermission state;
  // Leftovers from an earlier visit, which Start must clear: a true m_bCanContinue would let a
  // press through before the 32 ticks have passed.
  state.m_nTicks = 20;
  state.m_bCanContinue = true;
  state.Start();
  EXPECT_EQ(LoopCalls(), calls_t{});
    EXPECT_EQ(Sent(), (calls_t{"command " + std::to_string(NETCMD_SCORES)}));
  EXPECT_EQ(Mouse(), "free");
  EXPECT_EQ(state.m_nTicks, 0);
  EXPECT_FALSE(state.m_bCanContinue);
  // Both records are emptied here so that what follows shows the work of Stop by itself.
  LoopCalls().clear();
  Sent();
  state.Stop();
  EXPECT_EQ(LoopCalls(), (calls_t{"recenterMouse"}));
  EXPECT_EQ(Sent(), calls_t{});
  EXPECT_EQ(Mouse(), "captured");
}

TEST_F(IntermissionTest, TicksCountToThirtyTwoWithTheSoundAtFourAndContinuingOnlyWhereThisMachineRunsTheGame) {
  struct {
    const char* name;
    int session;
    bool demo;
    bool canContinue;
  } cases[] = {
      {"no network game", qenNetwork::STATE_OFFLINE, false, true},
      {"hosting", qenNetwork::STATE_HOSTING, false, true},
      {"a client", qenNetwork::STATE_CONNECTED, false, false},
      {"connecting", qenNetwork::STATE_CONNECTING, false, false},
      {"a demo playing back", qenNetwork::STATE_OFFLINE, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenNetwork::SetSessionState(c.session);
    g_demoStore.bPlaying = c.demo;
    // Sound requests add up over the cases, so the count has to start from 0 in each.
    SFXLocal().ResetForTests();
    qenSkarnIntermission state;
    state.Start();
    // Stops one tick short of the limit. The request count is 0 for ticks 1 to 3 and 1 from tick 4
    // on, which catches a late sound as well as a repeated one.
    for (int tick = 1; tick <= 31; tick++) {
      state.Tick(0);
      EXPECT_EQ(SFXLocal().Requests(268), tick >= 4 ? 1 : 0) << "tick " << tick;
    }
    EXPECT_FALSE(state.m_bCanContinue);
    // Nine more ticks, 40 in all, while the counter must hold at 32.
    for (int tick = 32; tick <= 40; tick++) {
      state.Tick(0);
    }
    EXPECT_EQ(state.m_nTicks, 32);
    // Offline and hosting machines may go on; a client, a connecting machine and a demo playing
    // back reach tick 32 too but stay locked.
    EXPECT_EQ(state.m_bCanContinue, c.canContinue);
    EXPECT_EQ(SFXLocal().Requests(268), 1) << "the sound plays once";
    g_demoStore.bPlaying = false;
  }
}

TEST_F(IntermissionTest, OnlyAPressAfterTheThirtySecondTickWithNothingPendingGoesOnToTheNextMap) {
  struct {
    const char* name;
    int ticks;
    int32_t type;
    int32_t pending;
    bool used;
  } cases[] = {
      {"a key press at 32", 32, IE_KEY_DOWN, GAMESTATE_NONE, true},
      {"a mouse button or wheel step", 32, IE_MOUSE_DOWN, GAMESTATE_NONE, true},
      {"a gamepad button", 32, IE_GAMEPAD_DOWN, GAMESTATE_NONE, true},
      {"a key press at 31", 31, IE_KEY_DOWN, GAMESTATE_NONE, false},
      {"a key repeat", 32, IE_KEY_REPEAT, GAMESTATE_NONE, false},
      {"a key release", 32, IE_KEY_UP, GAMESTATE_NONE, false},
      {"a mouse button release", 32, IE_MOUSE_UP, GAMESTATE_NONE, false},
      {"a typed character", 32, IE_TEXT, GAMESTATE_NONE, false},
      {"mouse motion", 32, IE_MOUSE_MOTION, GAMESTATE_NONE, false},
      {"a press while a change is pending", 32, IE_KEY_DOWN, GAMESTATE_TITLESCREEN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenSkarnIntermission state;
    state.Start();
    for (int tick = 0; tick < c.ticks; tick++) {
      state.Tick(0);
    }
    // A row that went on has left the level at map 4, so each row starts again from map 3 with
    // exit 4.
    ResetLevel();
    // Set after the ticks and right before the event, so it bears on the press alone.
    qenSkarnGame::g_pendingGameState = c.pending;
    const qenSkarnLevelInfo* before = qenSkarnGame::g_pLevelInfo;
    EXPECT_EQ(state.ProcessInput(Event(c.type)), c.used);
    // A used press takes the permission away. An ignored event leaves it as it was: true after 32
    // ticks, and false after 31, where it had not been given yet.
    EXPECT_EQ(state.m_bCanContinue, !c.used && c.ticks == 32);
    if (c.used) {
      // Map 4 of episode 2, by way of its intro (a local game).
      EXPECT_EQ(Level().m_episode, 2);
      // The exit number picks the map: exit 4 leads to Map4=e2m4 under [Episode2], and the title
      // comes from the [e2m4] section.
      EXPECT_EQ(Level().m_map, 4);
      EXPECT_STREQ(Level().m_title.c_str(), "The Next");
      EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_INTROMOVIE);
    } else {
      EXPECT_EQ(qenSkarnGame::g_pLevelInfo, before) << "no level change";
      EXPECT_EQ(qenSkarnGame::g_pendingGameState, c.pending);
    }
    // Cleared so that a pending change cannot be what refuses the second press below; the refusal
    // has to come from the state itself.
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    // Once gone on, a second press does nothing more.
    if (c.used) {
      const qenSkarnLevelInfo* next = qenSkarnGame::g_pLevelInfo;
      EXPECT_FALSE(state.ProcessInput(Event(c.type)));
      EXPECT_EQ(qenSkarnGame::g_pLevelInfo, next);
      EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE);
    }
  }
}

TEST_F(IntermissionTest, TheCheatsUsedFlagIsCarriedIntoTheNextMap) {
  for (bool cheated : {false, true}) {
    SCOPED_TRACE(cheated);
    // The social manager's flag is the source and g_bCheatsUsed the target, and the press that
    // starts the next map carries it over.
    m_social.SetFlags(cheated ? SOCIAL_FLAG_CHEATS : 0);
    qenSkarnGame::g_bCheatsUsed = false;
    ResetLevel();
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnIntermission state;
    state.Start();
    for (int tick = 0; tick < 32; tick++) {
      state.Tick(0);
    }
    ASSERT_TRUE(state.ProcessInput(Event(IE_KEY_DOWN)));
    EXPECT_EQ(qenSkarnGame::g_bCheatsUsed, cheated);
  }
  // A flag already set stays set.
  m_social.SetFlags(0);
  // The reverse case: with no social flag set, going on must add to the old value and not
  // overwrite it with false.
  qenSkarnGame::g_bCheatsUsed = true;
  ResetLevel();
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  qenSkarnIntermission state;
  state.Start();
  for (int tick = 0; tick < 32; tick++) {
    state.Tick(0);
  }
  ASSERT_TRUE(state.ProcessInput(Event(IE_KEY_DOWN)));
  EXPECT_TRUE(qenSkarnGame::g_bCheatsUsed);
}

TEST_F(IntermissionTest, AfterTheLastMapTheOutroFollowsOnlyInALocalGameOfOnePlayer) {
  struct {
    const char* name;
    int32_t episode;
    int32_t next;
    int session;
    int32_t players;
    int32_t pending;
  } cases[] = {
      {"single player, no next map", 2, 0, qenNetwork::STATE_OFFLINE, 1, GAMESTATE_OUTROMOVIE},
      {"a level outside an episode", 0, 4, qenNetwork::STATE_OFFLINE, 1, GAMESTATE_OUTROMOVIE},
      {"two local players", 2, 0, qenNetwork::STATE_OFFLINE, 2, GAMESTATE_TITLESCREEN},
      {"hosting a network game", 2, 0, qenNetwork::STATE_HOSTING, 1, GAMESTATE_TITLESCREEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Level().m_episode = c.episode;
    // An exit of 0 means there is no next map. The row with episode 0 has exit 4 and still ends
    // the same way, because without an episode there is no list to look the exit up in.
    Level().m_exit = c.next;
    PlayerMgr()->InitLocalPlayers(c.players);
    // The outro needs one player and no network game. Two local players or a hosted session go to
    // the title screen, though the press itself counts as used in every row.
    qenNetwork::SetSessionState(c.session);
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnIntermission state;
    state.Start();
    for (int tick = 0; tick < 32; tick++) {
      state.Tick(0);
    }
    const qenSkarnLevelInfo* before = qenSkarnGame::g_pLevelInfo;
    EXPECT_TRUE(state.ProcessInput(Event(IE_KEY_DOWN)));
    // The level info is the same object as before: leaving an episode only asks for a state.
    EXPECT_EQ(qenSkarnGame::g_pLevelInfo, before) << "no level change";
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, c.pending);
  }
}

TEST_F(IntermissionTest, TheLevelScreenShowsKillsAndSecretsAndWhatWasCheatedOrFound) {
  Level().m_dwKills = 7;
  Level().m_dwTotalKills = 12;
  Level().m_secrets = 1;
  Level().m_totalSecrets = 3;
  qenSkarnIntermission::screen_t screen = qenSkarnIntermission::BuildScreen();
  EXPECT_FALSE(screen.bFragScreen);
  std::vector<text_t> texts = qenSkarnIntermission::Texts(screen);
  // Only the statistics: no cheat line, no super secret, and the prompt is off on tic 0.
  EXPECT_EQ(Placed(texts, 0.0f), (calls_t{"LEVEL STATS@160,14", "KILLS:@75,50", "7@160,50", "OF@190,50",
                                          "12@220,50", "SECRETS:@75,70", "1@160,70", "OF@190,70", "3@220,70"}));
  for (const text_t& t : texts) {
    SCOPED_TRACE(t.text.c_str());
    EXPECT_EQ(t.font, 4192);
    EXPECT_TRUE(t.bShadow);
    // Just the two labels are placed by their left edge at x 75; the heading and the numbers are
    // centred on their x.
    EXPECT_EQ(t.bCentered, t.text != "KILLS:" && t.text != "SECRETS:");
    EXPECT_EQ(t.fontNumber, 0);
    EXPECT_EQ(t.scale, 0.0f) << "the font's own scale";
  }

  m_social.SetFlags(SOCIAL_FLAG_CHEATS);
  Level().m_superSecrets = 1;
  // 16 has bit 4 set, so the prompt is shown, while the first half of the test ran on tic 0
  // without it.
  qen::EngineLocal().m_nTicCount = 16;
  texts = qenSkarnIntermission::Texts(qenSkarnIntermission::BuildScreen());
  // The 9 texts of the statistics plus the cheat line, the super secret and the prompt make 12.
  // The assertion stops the test before the indexes 9 to 11 below could run past the end.
  ASSERT_EQ(texts.size(), 12u);
  const text_t& cheated = texts[9];
  EXPECT_STREQ(cheated.text.c_str(), ">>> YOU CHEATED! <<<");
  EXPECT_EQ(cheated.font, 4384);
  EXPECT_EQ(cheated.x, 160.0f);
  EXPECT_EQ(cheated.y, 32.0f);
  EXPECT_FALSE(cheated.bShadow);
  EXPECT_EQ(cheated.scale, 1.0f);
  const text_t& super = texts[10];
  EXPECT_STREQ(super.text.c_str(), "YOU FOUND A SUPER SECRET!");
  EXPECT_EQ(super.fontNumber, 5) << "tiles 4192 through shade table 2";
  EXPECT_EQ(super.x, 156.0f);
  EXPECT_EQ(super.y, 100.0f);
  EXPECT_TRUE(super.bShadow);
  EXPECT_EQ(super.scale, 1.0f);
  const text_t& prompt = texts[11];
  EXPECT_STREQ(prompt.text.c_str(), "PRESS A KEY TO CONTINUE");
  EXPECT_EQ(prompt.font, 4384);
  EXPECT_EQ(prompt.x, 160.0f);
  EXPECT_EQ(prompt.y, 134.0f);
  EXPECT_TRUE(prompt.bCentered);
  EXPECT_FALSE(prompt.bShadow);
}

TEST_F(IntermissionTest, ThePromptBlinksOnBitFourOfTheGameTicCounterOnEveryScreen) {
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(mode);
    std::string shown;
    for (int32_t tic = 0; tic < 64; tic++) {
      qen::EngineLocal().m_nTicCount = tic;
      const calls_t texts = Strings(qenSkarnIntermission::Texts(qenSkarnIntermission::BuildScreen()));
      // The prompt is the last text when shown, and when it is hidden another text is last. So one
      // character per tic records the blinking: 0 for tics 0 to 15, 1 for 16 to 31, and the same
      // again up to 63.
      shown += texts.back() == "PRESS A KEY TO CONTINUE" ? '1' : '0';
    }
    EXPECT_EQ(shown, std::string(16, '0') + std::string(16, '1') + std::string(16, '0') + std::string(16, '1'));
  }
}

TEST_F(IntermissionTest, TheFragScreenRanksPlayersFromOneBestFirstAndKeepsPlayerOrderOnEqualFrags) {
  // Empties the player slots first, so the four set below are the whole list.
  SetPlayersInUse(0);
  SetPlayer(0, "ALICE", 3);
  SetPlayer(2, "BOB", 9);
  SetPlayer(5, "CAROL", 3);
  // The best player has no name: the row keeps its rank and its 12 frags, but no name text is made
  // for it.
  SetPlayer(6, "", 12);
  qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;  // cooperative: frags, no teams
  const std::vector<text_t> texts = qenSkarnIntermission::Texts(qenSkarnIntermission::BuildScreen());
  // Rows are 8 apart from y 50. ALICE and CAROL both have 3 frags, and ALICE comes first because
  // player 0 precedes player 5; they still get separate ranks, 3 and 4.
  EXPECT_EQ(Placed(texts, 0.0f),
            (calls_t{"FRAG STATS@160,14", "#@85,35", "NAME@100,35", "FRAGS@210,35", "1 @85,50", "12@210,50",
                     "2 @85,58", "BOB@100,58", "9@210,58", "3 @85,66", "ALICE@100,66", "3@210,66", "4 @85,74",
                     "CAROL@100,74", "3@210,74"}));
  for (const text_t& t : texts) {
    SCOPED_TRACE(t.text.c_str());
    // The heading alone uses font 4192, a shadow and centring; the table below it is in the small
    // font.
    EXPECT_EQ(t.font, t.text == "FRAG STATS" ? 4192 : 4384);
    EXPECT_EQ(t.bShadow, t.text == "FRAG STATS");
    EXPECT_EQ(t.bCentered, t.text == "FRAG STATS");
  }
}

TEST_F(IntermissionTest, TeamRowsComeFirstBlueUnlessBelowRedThenOneEmptyLine) {
  SetPlayersInUse(0);
  SetPlayer(1, "DAN", 4);
  qenSkarnGame::g_eGameMode = GAMEMODE_TEAM;
  // Called after the mode is set, and needed before SetTeamScore below has a team mode to write
  // to.
  qenSkarnGame::CreateGameMode();  // the team mode keeps the scores
  struct {
    int32_t blue, red;
    calls_t rows;
  } cases[] = {
      {5, 5, {"BLUE@100,50", "5@210,50", "RED@100,58", "5@210,58", "1 @85,74", "DAN@100,74", "4@210,74"}},
      {6, 2, {"BLUE@100,50", "6@210,50", "RED@100,58", "2@210,58", "1 @85,74", "DAN@100,74", "4@210,74"}},
      {1, 7, {"RED@100,50", "7@210,50", "BLUE@100,58", "1@210,58", "1 @85,74", "DAN@100,74", "4@210,74"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.blue) + ":" + std::to_string(c.red));
    // Team 0 is blue and team 1 is red. On 5:5 blue stays on top, and red moves up only when it
    // has more, as with 1:7.
    SetTeamScore(0, c.blue);
    SetTeamScore(1, c.red);
    // Starting at y 50 leaves out the heading and the column titles. The teams take y 50 and 58,
    // 66 stays empty, and the first player follows at 74, ranked from 1 because team rows carry no
    // rank.
    EXPECT_EQ(Placed(qenSkarnIntermission::Texts(qenSkarnIntermission::BuildScreen()), 50.0f), c.rows);
  }
}

}  // namespace
