#pragma once
// The real game instance on the generated sample episode at its title menu, in process
// and headless: key events pushed into the platform's input queue go through the
// instance's input handling (menus, swallow, players with the base package's key
// bindings, the current state) and the instance's tics run the states and the menus.

#include <gtest/gtest.h>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/Input.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/GameInstance.h"
#include "game/gameState/Credits.h"
#include "game/menu/MenuPages.h"
#include "tests/game/gameState/SampleGame.h"

namespace qenGameTest {

class SampleTitleMenuTest : public SampleGameTest {
 protected:
  void SetUp() override {
    SampleGameTest::SetUp();
    // The credits load their logos: onto the recording back end here.
    m_pSavedCtx = qenRHI::cCtx;
    m_pSavedState = qenRHI::cState;
    m_pSavedShaders = qenRHI::cShaders;
    qenRHI::UseNullAdapterForTests();
    Menu_ResetForTests();
    SkarnGameInstance().ResetForTests();
    Cmd_Execute("exec default.cfg");
  }
  void TearDown() override {
    qenInputEvent_t event;
    while (qenPlatform::cInput->PopEvent(event)) {
    }
    Menu_ResetForTests();
    Key_UnbindAll();
    SampleGameTest::TearDown();
    qenRHI::cCtx = m_pSavedCtx;
    qenRHI::cState = m_pSavedState;
    qenRHI::cShaders = m_pSavedShaders;
  }

  // A key pressed and released before the next tic.
  static void PressKey(int32_t key) {
    KeyEvent(IE_KEY_DOWN, key);
    KeyEvent(IE_KEY_UP, key);
  }
  // A key pressed, held over a tic (the menus act on it there), then released, as a
  // player's key is.
  static void PressKeyOverTic(int32_t key) {
    KeyEvent(IE_KEY_DOWN, key);
    Tics(1);
    KeyEvent(IE_KEY_UP, key);
  }
  static void Tics(int count) {
    for (int tic = 0; tic < count; tic++) {
      SkarnGameInstance().Tick(0);
    }
  }
  // Tics until the game-state machine runs `state` (at most `limit`); whether it does.
  bool TicsUntilState(int32_t state, int limit) {
    for (int tic = 0; tic < limit && m_machine.m_currentGameState != state; tic++) {
      Tics(1);
    }
    return m_machine.m_currentGameState == state;
  }
  // Through the credits back to the title: escape whenever a press can act (no fade
  // running), a tic after each check. The presses it took, or -1 when the title did not
  // come back within `limit` tics.
  int PressThroughCredits(int limit) {
    int presses = 0;
    for (int tic = 0; tic < limit; tic++) {
      if (m_machine.m_currentGameState == GAMESTATE_TITLESCREEN) {
        return presses;
      }
      if (m_machine.m_currentGameState == GAMESTATE_CREDITS && qenSkarnCredits::Fade() == 0.0f) {
        PressKey(qenKey::ESCAPE);
        presses++;
      }
      Tics(1);
    }
    return -1;
  }
  // The title screen with its menu open on "New Game", as the program shows it.
  void OpenTitle() {
    qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
    Tics(2);
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_TITLESCREEN);
    ASSERT_EQ(g_pCurrentMenu, &g_cTitleMainMenu);
    ASSERT_EQ(g_nMenuItem, 0);
  }

 private:
  qenRHIContext* m_pSavedCtx = nullptr;
  qenRHIState* m_pSavedState = nullptr;
  qenRHIShaderManager* m_pSavedShaders = nullptr;
};

}  // namespace qenGameTest
