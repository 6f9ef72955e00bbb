// Taps shorter than a tic: a key pressed and released between two tics, through the
// platform's input queue, the game instance's input handling with the base package's key
// bindings and the engine's action update, then the instance's tic, as the main loop runs
// them. Each tap of Use, Jump, Fire or the powerup key acts exactly once; a held key still
// acts for as long as it is held, and lets go when its game controller is pulled out or
// when the window loses its focus.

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

// The first player's input through the platform's SDL input layer, as the main loop
// polls it, in place of the test's queue: its events and the window's focus from the
// test's source, its game controller SDL's virtual one.
class ShortPressPadTest : public ShortPressTest {
 protected:
  void SetUp() override {
    ShortPressTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    m_device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(m_device, 0) << SDL_GetError();
    m_instance = SDL_JoystickGetDeviceInstanceID(m_device);
    m_joystick = SDL_JoystickOpen(m_device);
    ASSERT_NE(m_joystick, nullptr);
    // The triggers rest at the bottom of the virtual axis range.
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickUpdate();
    m_pad.SetSource(&m_source);
    m_pad.UpdateWindowFocus();
    m_pad.Init();
    ASSERT_TRUE(m_pad.IsGameControllerOpen(0)) << "the first controller is the first player's";
    m_queue = qenPlatform::cInput;
    qenPlatform::cInput = &m_pad;
  }
  void TearDown() override {
    if (m_queue != nullptr) {
      qenPlatform::cInput = m_queue;
    }
    m_pad.ResetState();
    PullOut();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    ShortPressTest::TearDown();
  }
  void PullOut() {
    if (m_joystick != nullptr) {
      SDL_JoystickClose(m_joystick);
      SDL_JoystickDetachVirtual(m_device);
      m_joystick = nullptr;
    }
  }
  void Button(uint32_t type, SDL_GameControllerButton button) {
    m_source.ControllerButton(type, m_instance, uint8_t(button));
  }
  // The tics of `count` passes whose command holds all of `bits` (with `any`, any of them).
  int HeldTics(int count, uint32_t bits, bool any = false) {
    int tics = 0;
    for (int i = 0; i < count; i++) {
      m_pad.PollEvents();
      Pass();
      const uint32_t held = Player()->m_cmd.buttons & bits;
      tics += (any ? held != 0 : held == bits) ? 1 : 0;
    }
    return tics;
  }
  int AnyHeldTics(int count, uint32_t bits) { return HeldTics(count, bits, true); }
  void PadPasses(int count) { HeldTics(count, 0); }

  qenTest::FakeInputSource m_source;
  qenPlatformInputSDL m_pad;
  int m_device = -1;
  SDL_Joystick* m_joystick = nullptr;
  SDL_JoystickID m_instance = -1;
  qenPlatformInput* m_queue = nullptr;
};

constexpr uint32_t FIRE_AND_JUMP = (1u << INPUT_ACTION_ATTACK) | (1u << INPUT_ACTION_JUMP);

// A game controller pulled out (or its battery flat) while its fire and jump buttons are
// held: SDL's releases come when it is no longer attached, and within a tic its player
// holds nothing. Held on the attached controller, the buttons act held.
TEST_F(ShortPressPadTest, AControllerPulledOutWithButtonsHeldLetsGoOfThemWithinATic) {
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(HeldTics(30, FIRE_AND_JUMP), 30);

  PullOut();
  Button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  Button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A);
  m_source.DeviceEvent(SDL_CONTROLLERDEVICEREMOVED);
  EXPECT_EQ(AnyHeldTics(1, FIRE_AND_JUMP), 0) << "let go within a tic";
  EXPECT_FALSE(m_pad.IsGameControllerOpen(0));
  EXPECT_EQ(AnyHeldTics(30, FIRE_AND_JUMP), 0);
}

// Fire and jump held on the controller, the player switches to another window, lets go
// there and comes back: within a tic of the return the player holds neither. Held on
// through the switch and the return, they stay let go of, never flapping back, until
// pressed anew.
TEST_F(ShortPressPadTest, ButtonsLetGoOfInAnotherWindowAreReleasedOnReturn) {
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(HeldTics(30, FIRE_AND_JUMP), 30);
  m_source.LoseFocus();
  PadPasses(5);
  Button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  Button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A);
  PadPasses(5);
  m_source.RegainFocus();
  EXPECT_EQ(AnyHeldTics(1, FIRE_AND_JUMP), 0) << "let go within a tic of the return";
  EXPECT_EQ(AnyHeldTics(30, FIRE_AND_JUMP), 0);

  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(HeldTics(30, FIRE_AND_JUMP), 30);
  m_source.LoseFocus();
  EXPECT_EQ(AnyHeldTics(10, FIRE_AND_JUMP), 0) << "let go when the focus went";
  m_source.RegainFocus();
  EXPECT_EQ(AnyHeldTics(30, FIRE_AND_JUMP), 0) << "still held at the return: never held again";
  Button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  Button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A);
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(HeldTics(30, FIRE_AND_JUMP), 30) << "pressed anew";
}

// Space, W and the left mouse button held when the window goes to the background with its
// input and mouse focus (minimised, or the pointer elsewhere): SDL's key-ups come before
// the focus event, the mouse button's release while away. Back in the window, within a
// tic the player neither jumps, walks nor fires.
TEST_F(ShortPressPadTest, KeysAndMouseLetGoOfInAnotherWindowAreReleasedOnReturn) {
  const uint32_t held =
      (1u << INPUT_ACTION_JUMP) | (1u << INPUT_ACTION_FORWARD) | (1u << INPUT_ACTION_ATTACK);
  m_source.Key(SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE);
  m_source.Key(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W);
  m_source.MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 320, 240);
  EXPECT_EQ(HeldTics(30, held), 30);
  m_source.LoseFocus({{SDLK_SPACE, SDL_SCANCODE_SPACE}, {SDLK_w, SDL_SCANCODE_W}});
  PadPasses(5);
  m_source.MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 320, 240);
  PadPasses(5);
  m_source.RegainFocus();
  EXPECT_EQ(AnyHeldTics(1, held), 0) << "let go within a tic of the return";
  EXPECT_EQ(AnyHeldTics(30, held), 0);
}

}  // namespace
