/*
 * Builds and takes down the global state that player tests lean on, over whichever world fixture
 * is given as Base. SetUp runs the base first, then sets input, variables, game state and hooks,
 * and rebuilds the player manager last. The flow hooks write each call as a line of text into one
 * shared list, which tests compare. TearDown undoes this and calls the base's at the end, so a
 * derived fixture should clean up its own things before calling it.
 */
#pragma once
// Shared set-up of the player tests: a world test base (the plain one, or the object
// harness for tests that move a player's body), the engine's 27 input actions
// with a tic source of the test's, fresh player records and manager, the shaping
// variables at their defaults, the game at the title screen, and the calls the manager
// makes beyond the players recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/Input.h"
#include "game/core/PlayState.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "tests/game/player/MenuCaptureSupport.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/game/player/PlayerHookDefaults.h"

namespace qenPlayerTest {

// Handed out by reference so that a test can move time by assignment; the tic source installed in
// SetUp captures nothing and reads the same variable.
inline int32_t& TestTic() {
  static int32_t s_tic = 0;
  return s_tic;
}

// The list outlives a single test, which is why SetUp empties it. Entries read like "swap 0 1", in
// the order of the calls.
inline std::vector<std::string>& ManagerCalls() {
  static std::vector<std::string> s_calls;
  return s_calls;
}

template <class Base>
class PlayerTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    Action_Reset();
    Action_RegisterGameActions();
    TestTic() = 100;
    // The source in use before is kept, for TearDown to put back.
    m_previousTics = Action_SetTicCountSource([] { return TestTic(); });
    for (qenCvar* cvar : {&cvarMouseSensitivityX, &cvarMouseSensitivityY, &cvarMouseBaseSensitivity,
                          &cvarMouseLookInvert, &cvarJoyInvertLook, &cvarJoyLookSensitivityX, &cvarJoyLookSensitivityY,
                          &cvarJoyMoveSensitivity, &cvarMouseSmooth, &cvarSwapJoysticks, &cvarMouseAccel}) {
      cvar->ResetToDefault();
    }
    Cvar_Find("sv_maxplayers")->ResetToDefault();
    Cvar_Find("sv_keepkeys")->ResetToDefault();
    qenSkarnGame::g_currentGameState = 1;
    qenSkarnGame::g_pendingGameState = 0;
    // Comes before the assignments below, so that what it restores cannot replace the recording
    // hooks.
    qenGameTest::RestorePlayerManagerHooks();
    ManagerCalls().clear();
    PlayerFlowHooks().sendPlayerConnected = [](uint32_t id) {
      ManagerCalls().push_back("connected " + std::to_string(id));
    };
    PlayerFlowHooks().sendPlayerDisconnected = [](uint32_t id, const char* reason) {
      ManagerCalls().push_back("disconnected " + std::to_string(id) + " " + reason);
    };
    PlayerFlowHooks().sendSwapPlayers = [](uint32_t a, uint32_t b) {
      ManagerCalls().push_back("swap " + std::to_string(a) + " " + std::to_string(b));
    };
    PlayerFlowHooks().republishServerInfo = [] { ManagerCalls().push_back("info"); };
    PlayerFlowHooks().takeInput = [](const inputCommand_s*, int count) {
      ManagerCalls().push_back("input " + std::to_string(count));
    };
    MenuCaptures() = false;
    // Runs last, so the new records are made with the variables and hooks above already in place.
    ResetPlayerMgr();
  }
  void TearDown() override {
    Action_SetTicCountSource(m_previousTics);
    Action_Reset();
    PlayerViewHooks() = DefaultPlayerViewHooks();
    PlayerHudHooks() = DefaultPlayerHudHooks();
    PlayerModeHooks() = DefaultPlayerModeHooks();
    PlayerFlowHooks() = DefaultPlayerFlowHooks();
    MenuCaptures() = false;
    qenSkarnGame::g_currentGameState = 0;
    qenSkarnGame::g_pendingGameState = 0;
    Cvar_Find("sv_maxplayers")->ResetToDefault();
    cvarMouseSmooth.ResetToDefault();
    cvarSwapJoysticks.ResetToDefault();
    ResetPlayerMgr();
    Base::TearDown();
  }

  static qenMenuCapture::menuCapture_t MenuCaptures() { return {}; }
  // The values fill event.data from index 0; pass no more of them than that array holds.
  static qenInputEvent_t Event(int32_t type, int32_t user, std::initializer_list<int32_t> data) {
    qenInputEvent_t event;
    event.type = type;
    event.index = user;
    int i = 0;
    for (int32_t d : data) {
      event.data[i++] = d;
    }
    return event;
  }
  static std::string Messages() { return Base::Warnings(); }

  // Valid between SetUp and TearDown, which hands it back to the action code.
  qenTicCountFn_t m_previousTics = nullptr;
};

class PlayerTest : public PlayerTestOn<qenGameTest::WorldTest> {};

}  // namespace qenPlayerTest
