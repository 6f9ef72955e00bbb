// The mouse pointer through the real game instance on the generated sample episode: keys
// through the platform's queue and the base package's bindings, the instance's tics running
// the states and the menus, the level ended by its exit switch's channel. The pointer (the
// engine's software cursor) shows only while a menu takes the mouse: never in play, while a
// level loads or on the intermission, however the mouse moves there.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/framework/root/Engine.h"
#include "engine/platform/Input.h"
#include "game/world/EventQueue.h"
#include "game/world/Trigger.h"
#include "tests/game/gameState/SampleTitleMenu.h"

namespace stateInputPointer {

class StateInputPointerTest : public qenGameTest::SampleTitleMenuTest {
 protected:
  static bool PointerShown() { return qen::EngineLocal().m_bCursorVisible; }
  // The mouse moved well past the menus' threshold, as the platform leaves it.
  static void MoveMouse() {
    qenPlatform::cInput->m_pointerX.store(qenPlatform::cInput->m_pointerX.load() + 40);
    qenPlatform::cInput->m_pointerY.store(qenPlatform::cInput->m_pointerY.load() + 30);
  }
  // Tics until the machine runs `state`; the states it passed through on the way (and the
  // one it reached), each with the pointer shown at any tic there, as "state:shown".
  std::string TicsWatchingPointer(int32_t state, int limit) {
    std::string seen;
    int32_t last = -1;
    bool shown = false;
    const auto flush = [&] {
      if (last != -1) {
        seen += std::to_string(last) + (shown ? ":shown " : ":hidden ");
      }
    };
    for (int tic = 0; tic < limit && m_machine.m_currentGameState != state; tic++) {
      Tics(1);
      if (m_machine.m_currentGameState != last) {
        flush();
        last = m_machine.m_currentGameState;
        shown = false;
      }
      shown = shown || PointerShown();
    }
    flush();
    return seen;
  }
  // What TicsWatchingPointer says of states that never showed the pointer.
  static std::string AllHidden(std::initializer_list<int32_t> states) {
    std::string seen;
    for (int32_t state : states) {
      seen += std::to_string(state) + ":hidden ";
    }
    return seen;
  }
};

TEST_F(StateInputPointerTest, ThePointerShowsOnlyWhileAMenuTakesTheMouse) {
  OpenTitle();
  PressKey(qenKey::ENTER);  // "New Game"
  Tics(2);
  PressKey(qenKey::ENTER);  // the episode
  Tics(2);
  PressKey(qenKey::ENTER);  // "Lightly Broiled": the episode's movie, then the level loads
  const std::string starting = TicsWatchingPointer(GAMESTATE_PLAYLOOP, 40);
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  EXPECT_EQ(starting,
            AllHidden({GAMESTATE_TITLESCREEN, GAMESTATE_INTROMOVIE, GAMESTATE_CHANGELEVEL, GAMESTATE_PLAYLOOP}));

  // In play the moved mouse turns the player; no pointer.
  MoveMouse();
  Tics(2);
  EXPECT_FALSE(PointerShown()) << "in play";

  // Escape's menu shows the pointer once the mouse moves over it, and takes it away on
  // closing.
  PressKey(qenKey::ESCAPE);
  Tics(2);
  ASSERT_TRUE(Menu_IsOpen());
  MoveMouse();
  Tics(2);
  EXPECT_TRUE(PointerShown()) << "in the menu, the mouse moved";
  PressKey(qenKey::ESCAPE);
  Tics(2);
  ASSERT_FALSE(Menu_IsOpen());
  EXPECT_FALSE(PointerShown()) << "back in play";

  // The exit switch's channel ends the level: the intermission, where nothing takes the
  // mouse, shows no pointer, the mouse moved or not, up to when a press may continue.
  Trigger().SendEvent(0, EV_PRIORITY_TYPE_SPRITE, qenFixtures::SAMPLE_EXIT_CHANNEL, EV_CMD_ON);
  EXPECT_EQ(TicsWatchingPointer(GAMESTATE_INTERMISSION, 4), AllHidden({GAMESTATE_INTERMISSION})) << Warnings();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_INTERMISSION);
  EXPECT_FALSE(qenPlatform::cInput->m_bWantMouseCapture.load()) << "the mouse is free";
  for (int tic = 0; tic < 40; tic++) {
    if (tic % 8 == 0) {
      MoveMouse();
    }
    Tics(1);
    ASSERT_FALSE(PointerShown()) << "on the intermission, tic " << tic;
  }
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_INTERMISSION);
}

}  // namespace stateInputPointer
