#pragma once
// The sample game played through its input as the main loop runs it: events queued in the
// platform's input queue go through the game instance's input handling with the base
// package's key bindings, then the engine's action update, then the instance's tic. The
// action system counts tics by the passes run here.

#include <gtest/gtest.h>

#include "engine/framework/Action.h"
#include "engine/platform/Input.h"
#include "tests/game/gameState/SampleTitleMenu.h"

namespace qenGameTest {

class SampleKeysTest : public SampleTitleMenuTest {
 protected:
  void SetUp() override {
    // The game's actions, as the engine registers them at start, before the package's
    // bindings name them.
    m_registered = Action_GetList().Length() == 0;
    if (m_registered) {
      Action_RegisterGameActions();
    }
    SampleTitleMenuTest::SetUp();
    s_passes = 0;
    m_previousTics = Action_SetTicCountSource(PassCount);
  }
  void TearDown() override {
    Action_SetTicCountSource(m_previousTics);
    SampleTitleMenuTest::TearDown();
    if (m_registered) {
      Action_Reset();
    }
  }

  // One pass of the main loop: the queued events into the instance, the action update,
  // then one tic.
  static void Pass() {
    qenInputEvent_t event;
    while (qenPlatform::cInput->PopEvent(event)) {
      SkarnGameInstance().ProcessInput(event);
    }
    Action_Update();
    SkarnGameInstance().Tick(0);
    s_passes++;
  }
  // A new game of the sample episode in play, its monsters out of the way, settled for
  // half a second.
  void StartPlaying() {
    StartNewGame();
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
    KillMonsters();
    Passes(30);
  }
  static void Passes(int count) {
    for (int i = 0; i < count; i++) {
      Pass();
    }
  }
  // Passes until `done` (at most `limit`); whether it came.
  template <typename Fn>
  static bool PassUntil(int limit, Fn done) {
    for (int pass = 0; pass < limit && !done(); pass++) {
      Pass();
    }
    return done();
  }
  static void Queue(int32_t type, int32_t key) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = key;
    ASSERT_TRUE(qenPlatform::cInput->PushEvent(event));
  }
  // A press and its release for the next pass: a press of no length.
  static void Tap(int32_t key, int32_t down = IE_KEY_DOWN, int32_t up = IE_KEY_UP) {
    Queue(down, key);
    Queue(up, key);
  }
  static qenSkarnPlayer* Player() { return PlayerMgr()->GetPlayer(0); }
  static qenSkarnObject* Body() { return Player()->m_pObject; }
  // W held through the input queue until the player has stood still for five passes (at
  // the closed door), then let go; whether it stopped.
  static bool WalkUntilStopped() {
    Queue(IE_KEY_DOWN, 'w');
    float lastX = -1.0f;
    int still = 0;
    for (int pass = 0; pass < 3000 && still < 5; pass++) {
      Pass();
      still = Body()->GetOrigin().x == lastX ? still + 1 : 0;
      lastX = Body()->GetOrigin().x;
    }
    Queue(IE_KEY_UP, 'w');
    Passes(2);
    return still >= 5;
  }
  static const xsector_s& Door() {
    return *qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_DOOR_SECTOR].GetXSector();
  }
  // Passes until the door stands fully open (at most 200); whether it did.
  static bool PassUntilTheDoorOpens() {
    return PassUntil(200, [] { return Door().busy == 65536; });
  }

 private:
  static int32_t PassCount() { return s_passes; }

  static inline int32_t s_passes = 0;
  qenTicCountFn_t m_previousTics = nullptr;
  bool m_registered = false;
};

}  // namespace qenGameTest
