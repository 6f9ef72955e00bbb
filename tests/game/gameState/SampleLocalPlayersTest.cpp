// Split-screen players added and removed from the console while the sample game runs,
// through the real commands and the game instance's tics: a single-player game in play
// refuses a new player and goes on untouched, a cooperative game takes one in at its own
// start with a view and a HUD. Every line the commands print ends, so the log shows each as a line of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "game/flow/Network.h"
#include "game/hudWidgets/Hud.h"
#include "game/view/Viewport.h"
#include "tests/game/gameState/SampleGame.h"

namespace {

using namespace qenFixtures;

class SampleLocalPlayersTest : public qenGameTest::SampleGameTest {
 protected:
  void TearDown() override {
    PlayerMgr()->InitLocalPlayers(1);
    SampleGameTest::TearDown();
  }
  static qenSkarnObject* Body(uint32_t player) { return PlayerMgr()->GetPlayer(player)->m_pObject; }
  static int32_t Health(uint32_t player) { return Body(player)->GetXSprite()->health; }
  static int LivingMonsters() {
    int living = 0;
    for (const sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      const xsprite_s* x = sprite->GetXSprite();
      living += sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr &&
                        x != nullptr && x->health > 0
                    ? 1
                    : 0;
    }
    return living;
  }
  // Where the log ends now.
  long LogEnd() {
    std::fflush(m_log);
    std::fseek(m_log, 0, SEEK_END);
    return std::ftell(m_log);
  }
  // The log's lines written since `from`, each without its time stamp. A line that does
  // not start with a stamp, or holds a second one, is a line glued to the one before.
  std::vector<std::string> LogLinesSince(long from) {
    const long end = LogEnd();
    std::string text(static_cast<size_t>(end - from), '\0');
    std::fseek(m_log, from, SEEK_SET);
    text.resize(std::fread(text.data(), 1, text.size(), m_log));
    std::fseek(m_log, 0, SEEK_END);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line ends: " << text;
    static const std::regex stamp("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]: ");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t next = text.find('\n'); next != std::string::npos; next = text.find('\n', start)) {
      const std::string line = text.substr(start, next - start);
      start = next + 1;
      std::smatch found;
      if (!std::regex_search(line, found, stamp) || found.position(0) != 0) {
        ADD_FAILURE() << "no time stamp: " << line;
        continue;
      }
      const std::string rest = line.substr(found.length(0));
      EXPECT_FALSE(std::regex_search(rest, stamp)) << "two lines glued: " << line;
      lines.push_back(rest);
    }
    return lines;
  }
};

TEST_F(SampleLocalPlayersTest, AddingAPlayerToASinglePlayerGameInPlayIsRefusedAndTheGameGoesOn) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  // The monsters dead and the player wounded: a restarted level would undo both.
  KillMonsters();
  qenSkarnObject* body = Body(0);
  body->ApplyDamage(nullptr, 0, 16 * 10);
  Tic();
  const int32_t health = Health(0);
  ASSERT_LT(health, 100 * 16);
  ASSERT_EQ(LivingMonsters(), 0);
  const uint32_t levelTics = qenSkarnGame::g_levelTics;

  const long logged = LogEnd();
  qenGameTest::Printed().clear();
  Cmd_Execute("addlocalplayer");
  EXPECT_EQ(Warnings(), "Cannot add players to a single-player game in progress\n");
  Cmd_Execute("removelocalplayer");
  EXPECT_EQ(LogLinesSince(logged),
            (std::vector<std::string>{"Cannot add players to a single-player game in progress",
                                      "Failed to remove local player"}));

  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 1);
  EXPECT_FALSE(PlayerMgr()->IsLocalUserActive(1));
  EXPECT_EQ(PlayerMgr()->GetNumPlayers(), 1);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE) << "no level change asked for";
  for (int tic = 0; tic < 5; tic++) {
    Tic();
  }
  EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  EXPECT_EQ(qenSkarnGame::g_levelTics, levelTics + 5) << "the level was not restarted";
  EXPECT_EQ(Body(0), body);
  EXPECT_EQ(Health(0), health);
  EXPECT_EQ(LivingMonsters(), 0);
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 1) << "one view";
}

// A client's connect request reaching a single-player game in play: the game's answer to
// the session, asked as the session asks it on the game thread, refuses it and puts the
// reason on the host's HUD as well as in the log; at the title nobody is refused or told.
TEST_F(SampleLocalPlayersTest, AJoinRefusedByASinglePlayerGameInPlayShowsOnTheHostsMessageLine) {
  const std::string refusal = "Cannot add players to a single-player game in progress";
  qenNetSkarnInterface game;
  EXPECT_EQ(game.JoinRefusal(), nullptr) << "at the title";
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  Tic();
  const qenSkarnHudMessageWidget* messages = Messages(PlayerMgr()->GetLocalPlayer(0));
  ASSERT_NE(messages, nullptr);
  ASSERT_NE(messages->Newest().text.c_str(), refusal);

  qenGameTest::Printed().clear();
  const char* answer = game.JoinRefusal();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer, refusal);
  EXPECT_EQ(Warnings(), refusal + "\n");
  EXPECT_EQ(messages->Newest().text.c_str(), refusal);
  EXPECT_EQ(messages->Newest().timeLeft, qenSkarnHudMessageWidget::MESSAGE_TICKS);
  // It shows while the game goes on, as the HUD's other messages do.
  for (int tic = 0; tic < 60; tic++) {
    Tic();
  }
  EXPECT_EQ(messages->Newest().text.c_str(), refusal);
  EXPECT_GT(messages->Newest().timeLeft, 0);
  EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
}

TEST_F(SampleLocalPlayersTest, ACooperativeGameInPlayTakesAThirdPlayerInAtItsOwnStart) {
  PlayerMgr()->InitLocalPlayers(2);
  qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
  qenSkarnGame::g_bNewGame = true;
  qenSkarnGame::ChangeLevelByNumber(0, 0, false);
  for (int tic = 0; tic < 20 && m_machine.m_currentGameState != GAMESTATE_PLAYLOOP; tic++) {
    Tic();
  }
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  KillMonsters();
  Tic();
  const qenSkarnObject* first = Body(0);
  const uint32_t levelTics = qenSkarnGame::g_levelTics;

  const long logged = LogEnd();
  qenGameTest::Printed().clear();
  Cmd_Execute("addlocalplayer");
  EXPECT_EQ(Warnings(), "Player 2 added\n");
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 3);
  for (int tic = 0; tic < 5; tic++) {
    Tic();
  }
  EXPECT_EQ(qenSkarnGame::g_levelTics, levelTics + 5) << "the level goes on";
  EXPECT_EQ(Body(0), first);
  ASSERT_NE(Body(2), nullptr) << "the new player has a body";
  EXPECT_EQ(Body(2)->m_pSpriteOwner->x, SAMPLE_COOP_STARTS[2][0]);
  EXPECT_EQ(Body(2)->m_pSpriteOwner->y, SAMPLE_COOP_STARTS[2][1]);
  // Its view follows its body, and its HUD is the same set as the others'.
  const qenSkarnViewport* view = PlayerView(PlayerMgr()->GetPlayer(2));
  ASSERT_NE(view, nullptr);
  EXPECT_FLOAT_EQ(view->GetEye().x, Body(2)->GetOrigin().x);
  EXPECT_FLOAT_EQ(view->GetEye().y, Body(2)->GetOrigin().y);
  const uint32_t widgets = Hud().GetUser(1)->widgets.Length();
  ASSERT_GT(widgets, 0u);
  EXPECT_EQ(Hud().GetUser(2)->widgets.Length(), widgets);
  EXPECT_EQ(Hud().GetUser(2)->player, PlayerMgr()->GetPlayer(2));

  Cmd_Execute("removelocalplayer");
  EXPECT_EQ(LogLinesSince(logged), (std::vector<std::string>{"Player 2 added", "Player 2 removed"}));
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 2);
  // Back in the same level: one widget set, not two.
  Cmd_Execute("addlocalplayer");
  Tic();
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 3);
  EXPECT_EQ(Hud().GetUser(2)->widgets.Length(), widgets);
}

}  // namespace
