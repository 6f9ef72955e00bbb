// The map command's mark on a game's achievements as a player meets it, through the real
// game instance at the title: the command typed into the console, then, after a map that
// is refused (not there, or damaged), the Error page closed, the title's menu opened again
// and a new game begun from it with Enter three times. A refused map leaves the cheats
// flag as it found it, so that game keeps its achievements; a map that loads marks its own
// game. A new game begun from the menus after a marked game (at the title, in the game's
// menu, through the setup page) is clean up to its intermission, while a map that loads
// after it, or after a typed cheat, is marked again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/social/SocialManager.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/gameState/Intermission.h"
#include "game/menu/MenuPages.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/RFF.h"
#include "game/world/EventQueue.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/gameState/SampleKeys.h"

namespace mapCommandCheats {

constexpr const char* CHEATS_MESSAGE = "Cheats have been enabled. All achievements will be disabled.\n";

// The achievements switch (the social manager's flags word) with no platform behind it.
class AchievementsSwitch final : public qenSocialManager {
 public:
  bool Init() override { return true; }
};

class MapCommandCheatsTest : public qenGameTest::SampleKeysTest {
 protected:
  void SetUp() override {
    SampleKeysTest::SetUp();
    m_savedSocial = qen::cSocialManager;
    qen::cSocialManager = &m_social;
    // A damaged map in an archive of its own: a moving floor's off height beyond the bound.
    qenFixtures::BuildPortalPair();
    qenFixtures::SetBits(qenFixtures::AttachXSector(1).packed, 288, 32, static_cast<uint32_t>(INT32_MIN));
    const std::string map = qenFixtures::WriteMap({});
    qenSkarnLevel::Clear();
    m_base.Write("BROKEN.RFF", qenFixture::BuildRff({qenFixture::RffLump("BROKEN", "MAP", map)}));
    g_cRFF.AddFile("BROKEN.RFF");
  }
  void TearDown() override {
    qen::cSocialManager = m_savedSocial;
    qenSkarnGame::g_bCheatsUsed = false;
    qenSkarnGame::g_bMapCommandLevel = false;
    // A game of two and the setup page's choice end with the test.
    PlayerMgr()->InitLocalPlayers(1);
    Cvar_Find("menu_multigamemode")->ResetToDefault();
    SampleKeysTest::TearDown();
  }
  bool AchievementsOn() const { return (m_social.GetFlags() & SOCIAL_FLAG_CHEATS) == 0; }
  static int CheatsMessages() {
    int n = 0;
    for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
      n += line.text == CHEATS_MESSAGE ? 1 : 0;
    }
    return n;
  }

  // The row of the open page labelled `label`, reached with Up as a player does.
  static void ChooseRow(const char* label) {
    ASSERT_NE(g_pCurrentMenu, nullptr);
    for (int press = 0; press <= g_pCurrentMenu->ItemCount(); press++) {
      if (std::string(g_pCurrentMenu->nItems[static_cast<uint32_t>(g_nMenuItem)].szLabel) == label) {
        return;
      }
      PressKey(qenKey::UP);
      Tics(1);
    }
    FAIL() << "no row " << label;
  }
  // A level change begun in this tic or the next, played until its level runs.
  void UntilTheNextLevelPlays() {
    ASSERT_TRUE(TicsUntilState(GAMESTATE_CHANGELEVEL, 40)) << Warnings();
    ASSERT_TRUE(TicsUntilState(GAMESTATE_PLAYLOOP, 40)) << Warnings();
  }
  // Enter on the row that opens the episodes, then on the first episode and on "Lightly
  // Broiled"; the new game's level played.
  void EnterEpisodeAndDifficulty() {
    for (const menu_s* page : {&g_cEpisodeMenu, &g_cDifficultyMenu}) {
      PressKey(qenKey::ENTER);
      Tics(2);
      ASSERT_EQ(g_pCurrentMenu, page);
    }
    // Held over the tic the menus close in: its release is the event the closing drops.
    PressKeyOverTic(qenKey::ENTER);
    UntilTheNextLevelPlays();
  }
  // The game's menu opened with Escape in the play loop.
  static void OpenGameMenu() {
    ASSERT_EQ(g_pCurrentMenu, nullptr);
    PressKey(qenKey::ESCAPE);
    Tics(2);
    ASSERT_EQ(g_pCurrentMenu, Menu_GetMainMenu());
    ASSERT_NE(g_pCurrentMenu, &g_cTitleMainMenu);
  }
  // A cheat code typed into the chat line through the main loop's passes: the chat key's
  // press opens the line in its tic, the letters come as a keyboard gives them.
  static void TypeCheat(const char* code) {
    Queue(IE_KEY_DOWN, 't');
    Queue(IE_TEXT, 't');
    Pass();
    Queue(IE_KEY_UP, 't');
    for (const char* c = code; *c != 0; c++) {
      Queue(IE_KEY_DOWN, *c);
      Queue(IE_TEXT, *c);
      Queue(IE_KEY_UP, *c);
    }
    Tap(qenKey::ENTER);
    Pass();
  }

  AchievementsSwitch m_social;

 private:
  qenSocialManager* m_savedSocial = nullptr;
};

TEST_F(MapCommandCheatsTest, ARefusedMapMarksNoGameAndAMapThatLoadsMarksItsOwn) {
  struct row_t {
    const char* name;
    const char* line;
    bool cheatedBefore;  // the flag as the command finds it
    bool loads;
  };
  const row_t rows[] = {
      {"a map that is not there", "map nosuch", false, false},
      {"a damaged map", "map broken", false, false},
      {"a map refused in a game already marked", "map nosuch", true, false},
      {"a map that loads", "map sample1", false, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    Menu_ResetForTests();  // an Error page left open by the row before
    ASSERT_NO_FATAL_FAILURE(OpenTitle());
    m_social.SetFlags(0);
    qenSkarnGame::g_bCheatsUsed = row.cheatedBefore;
    qenGameTest::Printed().clear();
    Cmd_Execute(row.line);
    if (row.loads) {
      ASSERT_TRUE(TicsUntilState(GAMESTATE_PLAYLOOP, 40)) << Warnings();
      EXPECT_TRUE(qenSkarnGame::g_bCheatsUsed);
      EXPECT_FALSE(AchievementsOn());
      EXPECT_EQ(CheatsMessages(), 1);
      continue;
    }
    Tics(10);
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_TITLESCREEN);
    ASSERT_EQ(g_pCurrentMenu, &g_cErrorMenu) << "no Error page";
    EXPECT_EQ(qenSkarnGame::g_bCheatsUsed, row.cheatedBefore) << "the flag as the command found it";
    if (row.cheatedBefore) {
      continue;
    }
    // Escape closes the Error page and opens the title's menu again; then New Game, the
    // first episode and "Lightly Broiled".
    PressKey(qenKey::ESCAPE);
    Tics(2);
    ASSERT_EQ(g_pCurrentMenu, nullptr);
    PressKey(qenKey::ESCAPE);
    Tics(2);
    ASSERT_EQ(g_pCurrentMenu, &g_cTitleMainMenu);
    ASSERT_EQ(g_nMenuItem, 0);
    for (int press = 0; press < 3; press++) {
      PressKey(qenKey::ENTER);
      Tics(2);
    }
    ASSERT_TRUE(TicsUntilState(GAMESTATE_PLAYLOOP, 40)) << Warnings();
    EXPECT_FALSE(qenSkarnGame::g_bCheatsUsed);
    EXPECT_TRUE(AchievementsOn());
    EXPECT_EQ(CheatsMessages(), 0);
  }
}

// Each row starts at the title with a clean record and takes its steps (New Game rows are
// named by where New Game was chosen); the game its last step begins is then played to
// its end. A marked game keeps achievements off and shows the cheat line at its
// intermission; a clean one shows neither. The warning is counted from the last step on.
// A map loaded from the console leaves the title's menu open over its game.
TEST_F(MapCommandCheatsTest, ANewGameFromTheMenusIsCleanWhileAMapThatLoadsIsMarked) {
  enum step_t {
    MAP,             // "map sample1" at the console, its level played
    CLOSE_MENU,      // Escape on the open page
    MENU_NEW_GAME,   // in the game: New Game on the open page (Escape opens the game's menu
                     // when none is), the first episode, "Lightly Broiled"
    TITLE_NEW_GAME,  // the same on the title's menu at the title
    COOP_NEW_GAME,   // Escape in a game of two local players: New Game, the setup page's
                     // Cooperative and Continue, then the same
    END_GAME,        // Escape in the game: Multiplayer, End Game "Yes", back to the title
    ADD_PLAYER,      // "addlocalplayer" at the title
    TYPED_CHEAT,     // a cheat code sent from the chat line
  };
  struct row_t {
    const char* name;
    std::vector<step_t> steps;
    bool marked;
    int warnings;  // cheat warnings from the last step on
  };
  const row_t rows[] = {
      {"the map's own game", {MAP}, true, 1},
      {"the title's menu left open over the map's game", {MAP, MENU_NEW_GAME}, false, 0},
      {"the game's menu in the map's game", {MAP, CLOSE_MENU, MENU_NEW_GAME}, false, 0},
      {"the title after the map's game was ended", {MAP, CLOSE_MENU, END_GAME, TITLE_NEW_GAME}, false, 0},
      {"the setup page in the map's game of two", {ADD_PLAYER, MAP, CLOSE_MENU, COOP_NEW_GAME}, false, 0},
      {"a map after a clean new game", {MAP, MENU_NEW_GAME, MAP}, true, 1},
      {"the game's menu after a typed cheat", {TITLE_NEW_GAME, TYPED_CHEAT, MENU_NEW_GAME}, false, 0},
      {"a map after a typed cheat", {TITLE_NEW_GAME, TYPED_CHEAT, MAP}, true, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    Menu_ResetForTests();
    PlayerMgr()->InitLocalPlayers(1);
    m_social.SetFlags(0);
    qenSkarnGame::g_bCheatsUsed = false;
    qenSkarnGame::g_bMapCommandLevel = false;
    ASSERT_NO_FATAL_FAILURE(OpenTitle());
    for (size_t n = 0; n < row.steps.size(); n++) {
      SCOPED_TRACE("step " + std::to_string(n));
      if (n + 1 == row.steps.size()) {
        qenGameTest::Printed().clear();
      }
      switch (row.steps[n]) {
        case MAP:
          Cmd_Execute("map sample1");
          ASSERT_NO_FATAL_FAILURE(UntilTheNextLevelPlays());
          break;
        case CLOSE_MENU:
          ASSERT_NE(g_pCurrentMenu, nullptr);
          PressKey(qenKey::ESCAPE);
          Tics(2);
          ASSERT_EQ(g_pCurrentMenu, nullptr);
          break;
        case MENU_NEW_GAME:
          ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
          if (g_pCurrentMenu == nullptr) {
            ASSERT_NO_FATAL_FAILURE(OpenGameMenu());
          }
          ASSERT_NO_FATAL_FAILURE(ChooseRow("New Game"));
          ASSERT_NO_FATAL_FAILURE(EnterEpisodeAndDifficulty());
          break;
        case TITLE_NEW_GAME:
          ASSERT_TRUE(TicsUntilState(GAMESTATE_TITLESCREEN, 10));
          Tics(2);
          ASSERT_EQ(g_pCurrentMenu, &g_cTitleMainMenu);
          ASSERT_NO_FATAL_FAILURE(ChooseRow("New Game"));
          ASSERT_NO_FATAL_FAILURE(EnterEpisodeAndDifficulty());
          break;
        case COOP_NEW_GAME:
          ASSERT_NO_FATAL_FAILURE(OpenGameMenu());
          ASSERT_EQ(g_pCurrentMenu, &g_cNetMainMenu);
          ASSERT_NO_FATAL_FAILURE(ChooseRow("New Game"));
          PressKey(qenKey::ENTER);
          Tics(2);
          ASSERT_EQ(g_pCurrentMenu, &g_cMultiplayerSetupMenu);
          for (int press = 0; press < 4 && Cvar_Find("menu_multigamemode")->GetInt() != GAMEMODE_COOPERATIVE;
               press++) {
            PressKey(qenKey::LEFT);
            Tics(2);
          }
          ASSERT_EQ(Cvar_Find("menu_multigamemode")->GetInt(), GAMEMODE_COOPERATIVE);
          ASSERT_NO_FATAL_FAILURE(ChooseRow("Continue"));
          ASSERT_NO_FATAL_FAILURE(EnterEpisodeAndDifficulty());
          ASSERT_EQ(qenSkarnGame::g_eGameMode, GAMEMODE_COOPERATIVE);
          break;
        case END_GAME:
          ASSERT_NO_FATAL_FAILURE(OpenGameMenu());
          ASSERT_NO_FATAL_FAILURE(ChooseRow("Multiplayer"));
          PressKey(qenKey::ENTER);
          Tics(2);
          ASSERT_EQ(g_pCurrentMenu, &g_cEndGameMenu);
          ASSERT_NO_FATAL_FAILURE(ChooseRow("Yes"));
          PressKey(qenKey::ENTER);
          Tics(2);
          break;
        case ADD_PLAYER:
          Cmd_Execute("addlocalplayer");
          ASSERT_EQ(PlayerMgr()->GetNumLocalPlayers(), 2);
          Tics(2);
          break;
        case TYPED_CHEAT:
          ASSERT_TRUE(AchievementsOn());
          TypeCheat("mostrub");
          ASSERT_FALSE(AchievementsOn()) << "the cheat was taken";
          break;
      }
    }
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
    EXPECT_EQ(qenSkarnGame::g_bCheatsUsed, row.marked);
    EXPECT_EQ(AchievementsOn(), !row.marked);
    EXPECT_EQ(CheatsMessages(), row.warnings);

    // The exit switch's event ends the level.
    Trigger().SendEvent(0, EV_PRIORITY_TYPE_SPRITE, qenFixtures::SAMPLE_EXIT_CHANNEL, EV_CMD_ON);
    ASSERT_TRUE(TicsUntilState(GAMESTATE_INTERMISSION, 4)) << Warnings();
    Tics(qenSkarnIntermission::CONTINUE_TICK);
    const qenSkarnIntermission::screen_t screen = qenSkarnIntermission::BuildScreen();
    EXPECT_EQ(screen.bCheated, row.marked);
    bool cheatLine = false;
    for (const qenSkarnClassicScreen::text_t& text : qenSkarnIntermission::Texts(screen)) {
      cheatLine = cheatLine || text.text == ">>> YOU CHEATED! <<<";
    }
    EXPECT_EQ(cheatLine, row.marked && !screen.bFragScreen);
    EXPECT_EQ(AchievementsOn(), !row.marked);
    EXPECT_EQ(CheatsMessages(), row.warnings);
  }
}

}  // namespace mapCommandCheats
