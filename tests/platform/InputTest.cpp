/*
 * Checks the input event queue, the key and button tables, and the translation of SDL events and
 * state into the engine's own events. Most tests set up a fake source with events, window flags
 * and mouse values, call PollEvents once and then drain the queue, comparing type, index and data.
 * The controller tests add a virtual SDL joystick: its axes are read through SDL itself, while
 * button and device events are pushed into the fake source by hand. State has to be set before the
 * poll that should see it, and slots are filled by Init.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/sdl/InputSDL.h"
#include "tests/support/FakeInputSource.h"

extern qenCvar in_joystick_yinvert;
extern qenCvar in_skipplayerone;
extern qenCvar in_joystick_laxisdeadzone;

namespace {

using FakeSource = qenTest::FakeInputSource;

// Empties the queue, so that what the next poll produces can be judged on its own.
std::vector<qenInputEvent_t> Drain(qenPlatformInput& input) {
  std::vector<qenInputEvent_t> out;
  qenInputEvent_t e;
  while (input.PopEvent(e)) {
    out.push_back(e);
  }
  return out;
}

// source is declared before input and so is destroyed after it, which keeps the address given to
// SetSource valid for the whole life of input.
class InputSDLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input.SetSource(&source);
    // Comes after SetSource, so that the focus is worked out from the fake window and the first
    // poll of a test sees no change of focus.
    input.UpdateWindowFocus();
  }
  void TearDown() override {
    input.ResetState();
    // The cvars are globals shared by the whole test program; a value left set here would change
    // the tests that run later.
    in_joystick_yinvert.ResetToDefault();
    in_skipplayerone.ResetToDefault();
    in_joystick_laxisdeadzone.ResetToDefault();
  }
  FakeSource source;
  qenPlatformInputSDL input;
};

}  // namespace

TEST(InputEventQueue, DeliversInOrderAndRecyclesNodes) {
  qenInputEventQueue queue;
  qenInputEvent_t out;
  EXPECT_FALSE(queue.PopEvent(out));
  // The first round makes the nodes and the second has to manage with them, so the pooled count is
  // 3 after both.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) {
      qenInputEvent_t e;
      e.type = IE_KEY_DOWN;
      e.data[0] = i;
      ASSERT_TRUE(queue.PushEvent(e));
    }
    EXPECT_EQ(queue.GetNumUsed(), 3);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(queue.PopEvent(out));
      EXPECT_EQ(out.data[0], i);
    }
    EXPECT_FALSE(queue.PopEvent(out));
    EXPECT_EQ(queue.GetNumUsed(), 0);
    // The stub and the spent nodes are reused: three nodes ever exist in the pool.
    EXPECT_EQ(queue.GetNumPooled(), 3);
  }
}

TEST(InputKeyCodes, ScanCodeTable) {
  qenPlatformInputSDL input;
  const struct {
    int32_t scan;
    int32_t code;
  } rows[] = {{0, 0},     {4, 'a'},   {29, 'z'},  {30, '1'},  {39, '0'},  {40, 13},   {41, 27},   {42, 8},
              {43, 9},    {44, 32},   {49, '\\'}, {50, 306},  {53, '`'},  {56, '/'},  {57, 256},  {58, 257},
              {76, 275},  {99, 298},  {100, 305}, {101, 307}, {129, 335}, {130, 0},   {133, 336}, {164, 367},
              {176, 368}, {221, 413}, {224, 299}, {227, 414}, {231, 415}, {232, 0},   {257, 416}, {286, 445},
              {287, 0},   {300, 0},   {-1, 0}};
  // Letters and digits run in SDL's scan code order, so 4 gives 'a', 29 gives 'z', and 39, the
  // last digit, gives '0'. A scan code without a key code gives 0, and so do -1 and 300: an odd
  // value from a device must not lead outside the table.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scan);
    EXPECT_EQ(input.GetKeyCode(row.scan), row.code);
  }
}

TEST(InputKeyCodes, TranslateKeyToChar) {
  qenPlatformInputSDL input;
  const struct {
    int32_t sym;
    int32_t scan;
    int32_t code;
  } rows[] = {{SDLK_a, SDL_SCANCODE_Q, 'a'},          {SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
              {SDLK_DELETE, SDL_SCANCODE_DELETE, 275}, {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 303},
              {SDLK_F1, SDL_SCANCODE_F1, 257},         {SDLK_KP_1, SDL_SCANCODE_KP_1, 288},
              {'A', SDL_SCANCODE_A, 0},                {SDLK_LGUI, SDL_SCANCODE_LGUI, 0},
              {0, SDL_SCANCODE_NONUSBACKSLASH, 305},   {0, SDL_SCANCODE_NONUSHASH, 306}};
  // The layout's symbol decides first: SDLK_a on the physical Q key gives 'a'. Only the rows with
  // symbol 0 fall back to the scan code, giving 305 and 306 as in the table test above. A symbol
  // that is present but unknown does not fall back: SDLK_LGUI gives 0 although its scan code 227
  // has the code 414 there.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sym);
    EXPECT_EQ(input.TranslateKeyToChar(row.sym, row.scan), row.code);
  }
  // SDL's extra buttons 4 and 5 become 6 and 7, because 4 and 5 stand for the wheel turned up and
  // down, as the wheel test shows. Unknown buttons give 0.
  const int32_t mouse[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 7}, {6, 0}, {0, 0}};
  for (const auto& row : mouse) {
    EXPECT_EQ(input.TranslateMouseButton(row[0]), row[1]);
  }
}

TEST(InputKeyCodes, GamepadButtonNames) {
  qenPlatformInput base;
  // Codes 0 to 14 follow SDL's button order and the two triggers come after them as 15 and 16.
  // Outside 0 to 16 the answer is a null pointer, which callers have to check before they use the
  // name.
  EXPECT_STREQ(base.GetGamepadButtonName(0), "Gamepad A");
  EXPECT_STREQ(base.GetGamepadButtonName(14), "D-Pad Right");
  EXPECT_STREQ(base.GetGamepadButtonName(16), "Right Trigger");
  EXPECT_STREQ(base.GetGamepadButtonCode(9), "$jb_xinput_leftshoulder");
  EXPECT_EQ(base.GetGamepadButtonName(17), nullptr);
  EXPECT_EQ(base.GetGamepadButtonCode(-1), nullptr);
}

TEST_F(InputSDLTest, KeyEventsCarryLayoutAndPhysicalCodes) {
  source.Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_Q);  // AZERTY: the key right of Tab
  source.Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_Q, true);
  source.Key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_Q);
  source.Key(SDL_KEYDOWN, SDLK_DELETE, SDL_SCANCODE_DELETE);
  // A key that has neither a layout code nor a physical one is still delivered, with 0 in both
  // places.
  source.Key(SDL_KEYDOWN, 0, SDL_Scancode(300));
  input.PollEvents();
  const auto events = Drain(input);
  ASSERT_EQ(events.size(), 5u);
  // Each row holds type, layout code and physical code. Types 0, 1 and 2 are press, repeat and
  // release; a repeat is a type of its own, not a second press. Index -1 marks an event that comes
  // from no controller slot.
  const int32_t expected[][3] = {{0, 'a', 'q'}, {1, 'a', 'q'}, {2, 'a', 'q'}, {0, 275, 275}, {0, 0, 0}};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, expected[i][0]);
    EXPECT_EQ(events[i].index, -1);
    EXPECT_EQ(events[i].data[0], expected[i][1]);
    EXPECT_EQ(events[i].data[1], expected[i][2]);
  }
}

TEST_F(InputSDLTest, KeyboardAndMouseNeedFocusButTextDoesNot) {
  source.windowFlags = SDL_WINDOW_SHOWN;  // no input or mouse focus
  source.Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "\xC3\xA9x");  // e with acute accent, then x
  source.events.push_back(text);
  input.PollEvents();
  auto events = Drain(input);
  // The key press is dropped for want of focus. Of the text only the first character arrives: the
  // bytes C3 A9 decode to 3 * 64 + 41 = 233, and the x after it gives no event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, IE_TEXT);
  EXPECT_EQ(events[0].data[0], 233);

  // A minimized window gets no keys even while its input focus flag is still set.
  source.windowFlags = SDL_WINDOW_SHOWN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_INPUT_FOCUS;
  source.Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
  input.PollEvents();
  EXPECT_TRUE(Drain(input).empty());
}

TEST_F(InputSDLTest, MouseButtonsAndWheel) {
  source.mouseX = 10;
  source.mouseY = 20;
  input.PollEvents();  // the pointer follows the mouse
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_X1;
  e.button.x = 5;
  e.button.y = 6;
  source.events.push_back(e);
  // The same event is sent again with only its type changed, so the release carries the same
  // button and position as the press.
  e.type = SDL_MOUSEBUTTONUP;
  source.events.push_back(e);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  source.events.push_back(wheel);
  wheel.wheel.y = 2;
  source.events.push_back(wheel);
  input.PollEvents();
  const auto events = Drain(input);
  ASSERT_EQ(events.size(), 4u);
  // Each row holds type, button, x and y; 4 is a press and 5 a release. The button events carry
  // their own position (5, 6), while the wheel events take the pointer's (10, 20) from the poll
  // before. The wheel gives one press for each event, without a release and whatever the distance:
  // y = -1 gives button 5, and y = 2 gives button 4 once, not twice.
  const int32_t expected[][4] = {{4, 6, 5, 6}, {5, 6, 5, 6}, {4, 5, 10, 20}, {4, 4, 10, 20}};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, expected[i][0]);
    EXPECT_EQ(events[i].data[0], expected[i][1]);
    EXPECT_EQ(events[i].data[1], expected[i][2]);
    EXPECT_EQ(events[i].data[2], expected[i][3]);
  }
}

TEST_F(InputSDLTest, MotionIsReportedOnlyWhileCaptured) {
  source.mouseX = 100;
  source.mouseY = 50;
  source.relX = 7;
  input.PollEvents();
  // With the mouse free, the poll updates the pointer position but queues no motion, although the
  // source reports a movement of 7.
  EXPECT_TRUE(Drain(input).empty());
  EXPECT_EQ(input.m_pointerX.load(), 100);
  EXPECT_EQ(input.m_pointerY.load(), 50);
  EXPECT_FALSE(source.relativeMode);

  // This only states the wish; the next poll takes relative mode and the grab, and already reports
  // the movement it finds.
  input.m_bWantMouseCapture = true;
  source.relX = 3;
  source.relY = -4;
  input.PollEvents();
  EXPECT_TRUE(source.relativeMode);
  EXPECT_TRUE(source.grab);
  auto events = Drain(input);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, IE_MOUSE_MOTION);
  // data[0] and data[1] hold the movement, data[2] and data[3] the pointer position.
  EXPECT_EQ(events[0].data[0], 3);
  EXPECT_EQ(events[0].data[1], -4);
  EXPECT_EQ(events[0].data[2], 100);
  EXPECT_EQ(events[0].data[3], 50);

  input.PollEvents();  // no movement, no button: nothing
  EXPECT_TRUE(Drain(input).empty());

  // Losing focus gives the mouse back and centres it.
  source.windowFlags = SDL_WINDOW_SHOWN;
  // m_bWantMouseCapture is still true here: the missing focus outweighs the wish.
  input.PollEvents();
  EXPECT_FALSE(source.relativeMode);
  EXPECT_FALSE(source.grab);
}

TEST_F(InputSDLTest, ModifierQueries) {
  source.modState = KMOD_LSHIFT | KMOD_RCTRL | KMOD_RALT | KMOD_CAPS;
  // Left shift is bit 0, right control bit 5 and right alt bit 6. Caps lock is in none of these
  // bits and has a query of its own.
  EXPECT_EQ(input.GetModifierFlags(), (1u << 0) | (1u << 5) | (1u << 6));
  EXPECT_TRUE(input.IsShiftDown(0));
  EXPECT_TRUE(input.IsCtrlDown(0));
  EXPECT_TRUE(input.IsAltDown(0));
  EXPECT_TRUE(input.IsCapsLockOn());
  EXPECT_TRUE(input.IsNumLockOff());
  source.modState = KMOD_LGUI | KMOD_NUM;
  EXPECT_EQ(input.GetModifierFlags(), 0u);
  // The GUI key counts as control in this query, although it sets no bit in GetModifierFlags.
  EXPECT_TRUE(input.IsCtrlDown(0));
  EXPECT_FALSE(input.IsNumLockOff());
}

// Init has not run, so no slot is open. Queries for slots that are negative, too high or merely
// empty must give a neutral answer, so that callers need not check the number first.
TEST_F(InputSDLTest, SlotQueriesAnswerForInvalidSlots) {
  EXPECT_STREQ(input.GetGameControllerName(5), "(Not Assigned)");
  EXPECT_FALSE(input.IsGameControllerOpen(-1));
  EXPECT_EQ(input.GetGameControllerType(3), 0);
  EXPECT_EQ(input.GetGameControllerHandle(0), nullptr);
  EXPECT_EQ(input.GetVibrationPlayer(0), nullptr);
  // Asked with -1, this turns true once slot 0 has been used, as the stick test shows; here
  // nothing has been used yet.
  EXPECT_FALSE(input.WasGameControllerUsed(-1));
  EXPECT_FALSE(input.IsGameControllerAttached(-1));
  input.SwapGameControllers(0, 1);  // nothing to swap, nothing breaks
}

// Game controllers through SDL's virtual joysticks.
class InputControllerTest : public InputSDLTest {
 protected:
  void SetUp() override {
    InputSDLTest::SetUp();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    m_device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(m_device, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(m_device));
    // The test needs a handle of its own to move the virtual axes; the input opens the device for
    // itself in Init.
    m_joystick = SDL_JoystickOpen(m_device);
    ASSERT_NE(m_joystick, nullptr);
    // Triggers rest at the bottom of the virtual axis range.
    SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    // Without this a raw axis at 0 would read as a trigger half pulled, since 0 = 16384 * 2 -
    // 32768, and tests would begin with a press.
    SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  }
  void TearDown() override {
    // The input lets go of its controllers while the joystick subsystem is still running; only
    // then are the device and the subsystem taken down.
    input.Shutdown();
    SDL_JoystickClose(m_joystick);
    SDL_JoystickDetachVirtual(m_device);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    InputSDLTest::TearDown();
  }
  // SDL's controller button events name their device by instance id, which is not the device index
  // kept in m_device.
  SDL_JoystickID Instance() { return SDL_JoystickGetDeviceInstanceID(m_device); }
  void SetAxis(SDL_GameControllerAxis axis, int16_t value) {
    SDL_JoystickSetVirtualAxis(m_joystick, axis, value);
    // The value set on a virtual axis is only pending until SDL updates its joysticks; without
    // this call the next poll would read the old one.
    SDL_JoystickUpdate();
  }
  // A controller trigger of 0..32767 comes from the whole joystick axis range.
  void SetTrigger(SDL_GameControllerAxis axis, int32_t value) { SetAxis(axis, int16_t(value * 2 - 32768)); }
  std::vector<qenInputEvent_t> Poll() {
    input.PollEvents();
    return Drain(input);
  }
  int m_device = -1;
  // Set to null by the tests that close it themselves, so that TearDown does not close the same
  // handle twice.
  SDL_Joystick* m_joystick = nullptr;
};

TEST_F(InputControllerTest, SticksHonourDeadZoneAndInversion) {
  input.Init();
  ASSERT_TRUE(input.IsGameControllerOpen(0));
  // 3000 of 32767 is about 0.09, well below the limit.
  SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 3000);  // inside the left dead zone (0.24)
  EXPECT_TRUE(Poll().empty());
  EXPECT_FALSE(input.IsGameControllerActive(0, QEN_GAMEPAD_ACTIVE_STICKS));

  // X goes back to the centre, so that the event below can come from Y alone.
  SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // forward
  auto events = Poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, IE_GAMEPAD_STICKS);
  EXPECT_EQ(events[0].index, 0);
  EXPECT_EQ(events[0].data[0], 32767);   // forward, inverted by default
  EXPECT_EQ(events[0].data[5], -32768);  // raw left Y
  EXPECT_TRUE(input.IsGameControllerActive(0, QEN_GAMEPAD_ACTIVE_STICKS));
  EXPECT_TRUE(input.WasGameControllerUsed(-1));

  // The cvar is read anew at each poll, so the change works without another Init. The stick has
  // not moved, yet it gives an event again: a stick held outside its dead zone is reported at
  // every poll.
  in_joystick_yinvert.Set("0");
  events = Poll();
  ASSERT_EQ(events.size(), 1u);
  // The processed value stays within -32767 to 32767 in both directions, while the raw value in
  // data[5] keeps SDL's -32768.
  EXPECT_EQ(events[0].data[0], -32767);

  SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);  // turn
  events = Poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data[2], 32767);
}

TEST_F(InputControllerTest, TriggerGivesOnePressAndOneRelease) {
  input.Init();
  std::vector<qenInputEvent_t> all;
  // One poll for each value, with all events collected, so that a second press between 12000 and
  // 20000 or a press at rest would show up in the count.
  for (int32_t value : {0, 12000, 20000, 0}) {
    SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, value);
    for (const auto& e : Poll()) {
      all.push_back(e);
    }
  }
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].type, IE_GAMEPAD_DOWN);
  EXPECT_EQ(all[0].data[0], 15);
  EXPECT_EQ(all[1].type, IE_GAMEPAD_UP);
  EXPECT_EQ(all[1].data[0], 15);
}

TEST_F(InputControllerTest, ButtonsFromTheirSlotAndNewerButtonsIgnored) {
  input.Init();
  // SDL numbers MISC1 as 15, which is the left trigger's code here. Passed through, it would look
  // like a pull of that trigger, so only the event for A may arrive.
  for (uint8_t button : {uint8_t(SDL_CONTROLLER_BUTTON_A), uint8_t(SDL_CONTROLLER_BUTTON_MISC1)}) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = Instance();
    e.cbutton.button = button;
    source.events.push_back(e);
  }
  auto events = Poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, IE_GAMEPAD_DOWN);
  EXPECT_EQ(events[0].index, 0);
  EXPECT_EQ(events[0].data[0], 0);
  EXPECT_TRUE(input.IsGameControllerActive(0, QEN_GAMEPAD_ACTIVE_BUTTONS));
}

TEST_F(InputControllerTest, SkipPlayerOneKeepsSlotZeroFree) {
  // Set before Init, which hands out the slots: the single controller goes to slot 1, and slot 0
  // is counted but stays empty.
  in_skipplayerone.Set("1");
  input.Init();
  EXPECT_EQ(input.GetNumSlots(), 2);
  EXPECT_STREQ(input.GetGameControllerName(0), "(Not Assigned)");
  EXPECT_TRUE(input.IsGameControllerOpen(1));
  EXPECT_EQ(input.GetGameControllerType(1), GCT_GENERIC);
}

// A controller pulled out (or out of battery) with buttons, a trigger and a stick held:
// SDL sends the releases when it is no longer attached, and the closing slot gives them,
// each once. While it stays attached, nothing is released.
TEST_F(InputControllerTest, UnpluggedWithButtonsHeldItsSlotReleasesThemOnce) {
  in_skipplayerone.Set("1");
  input.Init();
  ASSERT_TRUE(input.IsGameControllerOpen(1));
  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, Instance(), SDL_CONTROLLER_BUTTON_A);
  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, Instance(), SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  // B is pressed and let go again before the unplugging, so it must not be among the releases
  // given later.
  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, Instance(), SDL_CONTROLLER_BUTTON_B);
  source.ControllerButton(SDL_CONTROLLERBUTTONUP, Instance(), SDL_CONTROLLER_BUTTON_B);
  SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
  SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  // Four button events, the trigger's press and one stick event.
  EXPECT_EQ(Poll().size(), 6u);
  // Further polls with nothing changed may repeat the stick but must not release or press
  // anything.
  for (int poll = 0; poll < 3; poll++) {
    for (const qenInputEvent_t& e : Poll()) {
      EXPECT_EQ(e.type, IE_GAMEPAD_STICKS) << "still held";
    }
  }

  SDL_JoystickClose(m_joystick);
  m_joystick = nullptr;
  SDL_JoystickDetachVirtual(m_device);
  source.ControllerButton(SDL_CONTROLLERBUTTONUP, Instance(), SDL_CONTROLLER_BUTTON_A);
  source.ControllerButton(SDL_CONTROLLERBUTTONUP, Instance(), SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  source.DeviceEvent(SDL_CONTROLLERDEVICEREMOVED);
  const std::vector<qenInputEvent_t> events = Poll();
  EXPECT_FALSE(input.IsGameControllerOpen(1));
  std::vector<std::vector<int32_t>> seen;
  for (const qenInputEvent_t& e : events) {
    seen.push_back({e.type, e.index, e.data[0], e.data[1], e.data[2], e.data[3]});
  }
  // Buttons come first, then the trigger, then one stick event with zeros. Since a held stick is
  // reported at each poll, the last value given would otherwise stay the one for forward.
  EXPECT_EQ(seen, (std::vector<std::vector<int32_t>>{
                      {IE_GAMEPAD_UP, 1, SDL_CONTROLLER_BUTTON_A, 0, 0, 0},
                      {IE_GAMEPAD_UP, 1, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0, 0},
                      {IE_GAMEPAD_UP, 1, QEN_GAMEPAD_RIGHT_TRIGGER, 0, 0, 0},
                      {IE_GAMEPAD_STICKS, 1, 0, 0, 0, 0},
                  }));
  EXPECT_TRUE(Poll().empty());
}

TEST_F(InputControllerTest, UnplugClosesTheSlotAndReplugFillsIt) {
  input.Init();
  ASSERT_TRUE(input.IsGameControllerOpen(0));
  SDL_JoystickClose(m_joystick);
  m_joystick = nullptr;
  SDL_JoystickDetachVirtual(m_device);
  // The input takes its events from the fake source, so the removal has to be pushed by hand after
  // the device is really gone.
  SDL_Event removed{};
  removed.type = SDL_CONTROLLERDEVICEREMOVED;
  source.events.push_back(removed);
  Poll();
  EXPECT_FALSE(input.IsGameControllerOpen(0));

  // The device attached anew is a different one to SDL, so both the index and the handle are taken
  // again before the input is told of it.
  m_device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
  m_joystick = SDL_JoystickOpen(m_device);
  SDL_Event added{};
  added.type = SDL_CONTROLLERDEVICEADDED;
  source.events.push_back(added);
  Poll();
  EXPECT_TRUE(input.IsGameControllerOpen(0));
}

// The window loses its focus with a key, a mouse button, two controller buttons and a
// trigger held, as SDL tells it (the key's release first, once the focus flags are gone).
// Everything is let go of once; what is let go of away gives nothing more, and what is
// still held at the return stays released, never given as pressed again, until pressed anew.
TEST_F(InputControllerTest, FocusLostWithEverythingHeldLetsGoOfItOnce) {
  input.Init();
  ASSERT_TRUE(input.IsGameControllerOpen(0));
  source.mouseX = 30;
  source.mouseY = 40;
  source.Key(SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE);
  source.MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 40);
  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, Instance(), SDL_CONTROLLER_BUTTON_A);
  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, Instance(), SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
  // One press each for the key, the mouse button, the two controller buttons and the trigger.
  EXPECT_EQ(Poll().size(), 5u);
  // Polls once and flattens each event to type, index and three data values, so that a whole
  // sequence, its order included, can be compared at once.
  auto seen = [this] {
    std::vector<std::vector<int32_t>> out;
    for (const qenInputEvent_t& e : Poll()) {
      out.push_back({e.type, e.index, e.data[0], e.data[1], e.data[2]});
    }
    return out;
  };
  using Events = std::vector<std::vector<int32_t>>;

  // The key's release has to come through although the focus is already gone; the focus rule that
  // drops presses would otherwise leave the key down.
  source.LoseFocus({{SDLK_SPACE, SDL_SCANCODE_SPACE}});
  EXPECT_EQ(seen(), (Events{
                        {IE_KEY_UP, -1, ' ', qenKey::SPACE, 0},
                        {IE_MOUSE_UP, -1, qenMouseButton::LEFT, 30, 40},
                        {IE_GAMEPAD_UP, 0, SDL_CONTROLLER_BUTTON_A, 0, 0},
                        {IE_GAMEPAD_UP, 0, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0},
                        {IE_GAMEPAD_UP, 0, QEN_GAMEPAD_RIGHT_TRIGGER, 0, 0},
                    }));
  // Away: A and the mouse button let go of, B pressed; the shoulder and the trigger held.
  source.ControllerButton(SDL_CONTROLLERBUTTONUP, Instance(), SDL_CONTROLLER_BUTTON_A);
  source.MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 30, 40);
  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, Instance(), SDL_CONTROLLER_BUTTON_B);
  // Two polls: the first takes in what happened while away, the second shows that nothing of it
  // comes late.
  EXPECT_EQ(seen(), Events{});
  EXPECT_EQ(seen(), Events{});

  source.RegainFocus();
  for (int poll = 0; poll < 3; poll++) {
    EXPECT_EQ(seen(), Events{}) << "still held at the return: not pressed again";
  }
  source.ControllerButton(SDL_CONTROLLERBUTTONUP, Instance(), SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  source.ControllerButton(SDL_CONTROLLERBUTTONDOWN, Instance(), SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  // The trigger must be seen at rest once before a new pull counts as a press; that is why this
  // comes in a poll of its own, before the 30000 below.
  SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  // The shoulder's real release is passed on even though a release was already given when the
  // focus went, so consumers must accept a release for a button that is up. The trigger's return
  // to rest gives no event.
  EXPECT_EQ(seen(), (Events{
                        {IE_GAMEPAD_UP, 0, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0},
                        {IE_GAMEPAD_DOWN, 0, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0},
                    }));
  SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
  EXPECT_EQ(seen(), (Events{{IE_GAMEPAD_DOWN, 0, QEN_GAMEPAD_RIGHT_TRIGGER, 0, 0}})) << "pressed anew";
}
