// A death in the sample game tells the player what to do: the body's death callback puts
// a line on the HUD saying that Use restarts, still showing when Use starts to work, and
// Use then restarts the level with a living body.

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/Input.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "tests/game/gameState/SampleGame.h"

namespace {

constexpr const char* DEATH_LINE = "You died. Press Use to restart.";

class SampleDeathTest : public qenGameTest::SampleGameTest {
 protected:
  static qenSkarnPlayer* Hero() { return PlayerMgr()->GetPlayer(0); }
  static const qenSkarnHudMessageWidget::message_s* Newest() {
    const qenSharedPtr<qenSkarnHudWidget> widget = PlayerHudWidgets(Hero())->m_chatLine.Lock();
    const auto* messages = dynamic_cast<const qenSkarnHudMessageWidget*>(widget.Get());
    return messages != nullptr ? &messages->Newest() : nullptr;
  }
};

TEST_F(SampleDeathTest, ADeathSaysThatUseRestartsAndUseDoes) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  Tic();
  ASSERT_NE(Newest(), nullptr) << "the play loop gave the hero a message widget";
  EXPECT_NE(Newest()->text, DEATH_LINE);

  // A blow far beyond the body's health, through the game's damage path.
  qenSkarnObject* body = Hero()->m_pObject;
  body->ApplyDamage(nullptr, 0, 16 * 1000);
  ASSERT_NE(Hero()->m_flags & PF_DEAD, 0u);
  ASSERT_NE(Newest(), nullptr);
  EXPECT_EQ(Newest()->text, DEATH_LINE);

  // Use does nothing for the first three seconds; the line is still there when it works.
  for (int tic = 0; tic < 180; tic++) {
    Hold(1u << INPUT_ACTION_USE);
    Tic();
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << "tic " << tic;
    ASSERT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE) << "tic " << tic;
  }
  EXPECT_EQ(Newest()->text, DEATH_LINE);
  EXPECT_GT(Newest()->timeLeft, 0) << "the line outlasts the wait";
  for (int tic = 0; tic < 10 && qenSkarnGame::g_pendingGameState == GAMESTATE_NONE; tic++) {
    Hold(1u << INPUT_ACTION_USE);
    Tic();
  }
  EXPECT_NE(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE) << "Use restarts the level";
  for (int tic = 0; tic < 20 && !(m_machine.m_currentGameState == GAMESTATE_PLAYLOOP &&
                                   qenSkarnGame::g_pendingGameState == GAMESTATE_NONE);
       tic++) {
    Tic();
  }
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  ASSERT_NE(Hero()->m_pObject, nullptr);
  EXPECT_EQ(Hero()->m_flags & PF_DEAD, 0u);
  EXPECT_GT(Hero()->m_pObject->GetXSprite()->health, 0);
}

}  // namespace
