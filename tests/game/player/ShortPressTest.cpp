// Taps shorter than a tic: a key pressed and released between two tics, through the
// platform's input queue, the game instance's input handling with the base package's key
// bindings and the engine's action update, then the instance's tic, as the main loop runs
// them. Each tap of Use, Jump, Fire or the powerup key acts exactly once; a held key still
// acts for as long as it is held, and lets go when its game controller is pulled out.

#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/platform/sdl/InputSDL.h"
#include "game/player/Weapon.h"
#include "tests/game/gameState/SampleKeys.h"
#include "tests/support/FakeInputSource.h"

namespace {

constexpr int32_t MOUSE_LEFT_BUTTON = 1;

class ShortPressTest : public qenGameTest::SampleKeysTest {
 protected:
  void SetUp() override {
    SampleKeysTest::SetUp();
    StartPlaying();
  }
};

TEST_F(ShortPressTest, ATapOfUseAtTheDoorOpensIt) {
  ASSERT_TRUE(WalkUntilStopped()) << "stopped at the closed door";
  ASSERT_EQ(Door().busy, 0);
  Tap('e');
  EXPECT_TRUE(PassUntilTheDoorOpens()) << "a tap of E opens the door";
}

TEST_F(ShortPressTest, ATapOfJumpJumpsOnce) {
  int jumps = 0;
  bool rising = false;
  Tap(' ');
  for (int pass = 0; pass < 150; pass++) {
    Pass();
    const bool up = Body()->GetVelocity().z > 0.0f;
    jumps += up && !rising ? 1 : 0;
    rising = up;
  }
  EXPECT_EQ(jumps, 1);
  EXPECT_EQ(Body()->GetVelocity().z, 0.0f) << "back on the floor";
}

TEST_F(ShortPressTest, ATapOfFireSwingsOnceAndAHeldButtonSwingsOnWhileHeld) {
  qenSkarnWeaponObject* weapon = Player()->CurrentWeapon();
  ASSERT_NE(weapon, nullptr);
  for (int pass = 0; pass < 200 && weapon->m_nState != WEAPON_STATE_IDLE; pass++) {
    Pass();
  }
  ASSERT_EQ(weapon->m_nState, WEAPON_STATE_IDLE) << "the club is up";
  // Swings begun and tics spent swinging over `passes` passes.
  int swingTics = 0;
  auto swings = [&](int passes) {
    int count = 0;
    int32_t last = weapon->m_nState;
    swingTics = 0;
    for (int pass = 0; pass < passes; pass++) {
      Pass();
      weapon = Player()->CurrentWeapon();
      count += weapon->m_nState == WEAPON_STATE_FIRE && last != WEAPON_STATE_FIRE ? 1 : 0;
      swingTics += weapon->m_nState == WEAPON_STATE_FIRE ? 1 : 0;
      last = weapon->m_nState;
    }
    return count;
  };
  Tap(MOUSE_LEFT_BUTTON, IE_MOUSE_DOWN, IE_MOUSE_UP);
  EXPECT_EQ(swings(150), 1);
  const int oneSwing = swingTics;
  EXPECT_GT(oneSwing, 0);
  EXPECT_EQ(weapon->m_nState, WEAPON_STATE_IDLE);

  // Held: the club swings on until the release.
  Queue(IE_MOUSE_DOWN, MOUSE_LEFT_BUTTON);
  swings(4 * oneSwing);
  EXPECT_GT(swingTics, 3 * oneSwing);
  Queue(IE_MOUSE_UP, MOUSE_LEFT_BUTTON);
  swings(150);
  EXPECT_EQ(weapon->m_nState, WEAPON_STATE_IDLE);
}

TEST_F(ShortPressTest, ATapOfThePowerupKeyTurnsTheCharmOnAndASecondTurnsItOff) {
  // The charm in the inventory, as its pickup gives it.
  int charm = -1;
  for (uint32_t type = 0; type < Player()->m_powerups.Length() && charm < 0; type++) {
    const powerupInfo_s* info = Player()->m_powerups[type].pInfo;
    if (info != nullptr && info->isPortable && info->isTimed) {
      charm = static_cast<int>(type);
    }
  }
  ASSERT_GE(charm, 0);
  ASSERT_TRUE(
      Player()->GivePowerup(charm, Player()->m_powerups[static_cast<uint32_t>(charm)].pInfo->maxPower));
  ASSERT_EQ(Player()->m_wSelectedPowerup, charm);
  const playerPowerup_s& slot = Player()->m_powerups[static_cast<uint32_t>(charm)];
  ASSERT_FALSE(slot.bActive);
  Tap(qenKey::BACKSPACE);
  Passes(3);
  EXPECT_TRUE(slot.bActive) << "one tap: on";
  Tap(qenKey::BACKSPACE);
  Passes(3);
  EXPECT_FALSE(slot.bActive) << "a second tap: off";
}

// A game controller pulled out (or its battery flat) while its fire and jump buttons are
// held: SDL's releases come when it is no longer attached, and within a tic its player
// holds nothing. Held on the attached controller, the buttons act held.
TEST_F(ShortPressTest, AControllerPulledOutWithButtonsHeldLetsGoOfThemWithinATic) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                               SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(device);
  ASSERT_NE(joystick, nullptr);
  // The triggers rest at the bottom of the virtual axis range.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  SDL_JoystickUpdate();
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);

  // The platform's controller input in place of the test's queue, read by each pass.
  qenTest::FakeInputSource source;
  qenPlatformInputSDL pad;
  pad.SetSource(&source);
  pad.UpdateWindowFocus();
  pad.Init();
  ASSERT_TRUE(pad.IsGameControllerOpen(0)) << "the first controller is the first player's";
  qenPlatformInput* queue = qenPlatform::cInput;
  qenPlatform::cInput = &pad;
  auto passes = [&pad](int count) {
    for (int i = 0; i < count; i++) {
      pad.PollEvents();
      Pass();
    }
  };
  const uint32_t held = (1u << INPUT_ACTION_ATTACK) | (1u << INPUT_ACTION_JUMP);

  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, instance, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, instance, SDL_CONTROLLER_BUTTON_A);
  int heldTics = 0;
  for (int tic = 0; tic < 30; tic++) {
    passes(1);
    heldTics += (Player()->m_cmd.buttons & held) == held ? 1 : 0;
  }
  EXPECT_EQ(heldTics, 30);

  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(device);
  source.ControllerButton(SDL_CONTROLLERBUTTONUP, instance, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  source.ControllerButton(SDL_CONTROLLERBUTTONUP, instance, SDL_CONTROLLER_BUTTON_A);
  source.DeviceEvent(SDL_CONTROLLERDEVICEREMOVED);
  passes(1);
  EXPECT_FALSE(pad.IsGameControllerOpen(0));
  EXPECT_EQ(Player()->m_cmd.buttons & held, 0u) << "let go within a tic";
  passes(30);
  EXPECT_EQ(Player()->m_cmd.buttons & held, 0u);

  qenPlatform::cInput = queue;
  pad.ResetState();
}

}  // namespace
