#pragma once
// The input of one player for one game tic: the active input actions with how long each
// has been held, the turn and look of this tic, analog movement, and the raw mouse and
// gamepad values gathered since the last tic. The player manager fills one command per
// local user each tic (button sampling, mouse shaping, gamepad shaping, in that order)
// and copies it into the user's player; the eleven per-user console variables below tune
// the shaping.
//
// Threading: the player manager's input routing writes the raw values on the main thread
// while the game thread is idle; everything else runs on the game thread.

#include <cstdint>

class qenCvar;

// The input actions by bit number; the names are registered with the engine's actions.
enum EnumInputActions : int32_t {
  INPUT_ACTION_ATTACK = 0,
  INPUT_ACTION_ALTATTACK = 1,
  INPUT_ACTION_USE = 2,
  INPUT_ACTION_JUMP = 3,
  INPUT_ACTION_FORWARD = 4,
  INPUT_ACTION_BACKWARD = 5,
  INPUT_ACTION_STRAFELEFT = 6,
  INPUT_ACTION_STRAFERIGHT = 7,
  INPUT_ACTION_CROUCH = 8,
  INPUT_ACTION_WEAPNEXT = 9,
  INPUT_ACTION_WEAPPREV = 10,
  INPUT_ACTION_MAPZOOMIN = 11,
  INPUT_ACTION_MAPZOOMOUT = 12,
  INPUT_ACTION_INV_LEFT = 13,
  INPUT_ACTION_INV_RIGHT = 14,
  INPUT_ACTION_INV_USE = 15,
  INPUT_ACTION_CHAT = 16,
  INPUT_ACTION_HOLDSTER = 17,
  INPUT_ACTION_TURNAROUND = 18,
  INPUT_ACTION_TURNLEFT = 19,
  INPUT_ACTION_TURNRIGHT = 20,
  INPUT_ACTION_LOOKUP = 21,
  INPUT_ACTION_LOOKDOWN = 22,
  INPUT_ACTION_LOOKCENTER = 23,
  INPUT_ACTION_RUN = 24,
  INPUT_ACTION_AUTORUN = 25,
  INPUT_ACTION_MAPFOLLOWMODE = 26,
  INPUT_ACTION_COUNT = 27,
};

// The impulse actions (a '+' name: set in one tic's command per press) as button bits;
// every other action is held.
inline constexpr uint32_t INPUT_IMPULSE_BUTTONS =
    (1u << INPUT_ACTION_USE) | (1u << INPUT_ACTION_WEAPNEXT) | (1u << INPUT_ACTION_WEAPPREV) |
    (1u << INPUT_ACTION_INV_LEFT) | (1u << INPUT_ACTION_INV_RIGHT) | (1u << INPUT_ACTION_INV_USE) |
    (1u << INPUT_ACTION_CHAT) | (1u << INPUT_ACTION_HOLDSTER) | (1u << INPUT_ACTION_AUTORUN) |
    (1u << INPUT_ACTION_MAPFOLLOWMODE);
inline constexpr uint32_t INPUT_IMPULSE_COUNT = 10;
static_assert(__builtin_popcount(INPUT_IMPULSE_BUTTONS) == INPUT_IMPULSE_COUNT);
// The held actions whose presses are counted like the impulses' on their way to a host:
// a click shorter than the host's tic must still act there once.
inline constexpr uint32_t INPUT_HELD_PRESS_BUTTONS = (1u << INPUT_ACTION_ATTACK) |
                                                     (1u << INPUT_ACTION_ALTATTACK) |
                                                     (1u << INPUT_ACTION_JUMP) | (1u << INPUT_ACTION_CROUCH);
inline constexpr uint32_t INPUT_HELD_PRESS_COUNT = 4;
static_assert(__builtin_popcount(INPUT_HELD_PRESS_BUTTONS) == INPUT_HELD_PRESS_COUNT);
static_assert((INPUT_HELD_PRESS_BUTTONS & INPUT_IMPULSE_BUTTONS) == 0);
// The k-th lowest bit set in bits (0 when there are fewer).
constexpr uint32_t NthButtonBit(uint32_t bits, uint32_t k) {
  for (; k > 0; k--) {
    bits &= bits - 1;
  }
  return bits & (~bits + 1);
}
// The button bit of impulse k (0 to 9, the impulse actions in id order).
constexpr uint32_t InputImpulseBit(uint32_t k) { return NthButtonBit(INPUT_IMPULSE_BUTTONS, k); }
// The button bit of counted held action k (0 to 3: attack, alternate attack, jump, crouch).
constexpr uint32_t InputHeldPressBit(uint32_t k) { return NthButtonBit(INPUT_HELD_PRESS_BUTTONS, k); }

// Presses of the counted actions: each impulse's, then each counted held action's.
struct inputPresses_s {
  uint8_t impulse[INPUT_IMPULSE_COUNT] = {};
  uint8_t held[INPUT_HELD_PRESS_COUNT] = {};
};

// One tic of a client as its own game played it: the buttons it sampled, and the weapon in
// hand and pending when its tic began (a weapon chosen between tics included). A host
// replays a client's tics in their order from these.
// From the input form that says it (`began`), also the facing the tic aimed with and
// whether the body stood as the tic began: a host plays the tic's shots and jump by them
// wherever its own body of the client is.
struct inputTic_s {
  uint32_t buttons = 0;
  int16_t current = 0;
  int16_t pending = -1;
  bool began = false;
  bool stood = false;
  float yaw = 0.0f;
  float pitch = 0.0f;
};

// A press of a counted held action made in a tic a host may not have (its datagrams lost,
// or dropped by a stopped host's socket): the action (0 to 3, as InputHeldPressBit), the
// press's number in the client's count, its tic, and what the tic began with. A client
// repeats it until the host's frames say the host has its tic.
struct inputPressRecord_s {
  uint8_t action = 0;
  uint8_t number = 0;
  uint32_t tic = 0;
  bool stood = false;
  float yaw = 0.0f;
  float pitch = 0.0f;
};

struct inputCommand_s {
  uint32_t buttons = 0;                  // bit n: action n is active this tic
  int16_t heldTime[INPUT_ACTION_COUNT] = {};  // consecutive samples each action was active
  float yaw = 0.0f;                      // turn this tic, radians
  float pitch = 0.0f;                    // look change this tic, radians
  float forwardMove = 0.0f;              // -1..1, positive forward
  float sideMove = 0.0f;                 // -1..1, positive right
  int32_t mouseX = 0, mouseY = 0;        // raw motion since the last sample
  int32_t stickTurn = 0, stickLook = 0;  // gamepad axes, -32768..32767
  int32_t stickForward = 0, stickSide = 0;
  float smoothRing[4][2] = {};           // the last four shaped mouse (yaw, pitch)
  int32_t tic = 0;                       // engine tic count when sampled
  int32_t smoothIndex = 0;               // write counter of smoothRing

  inputCommand_s() = default;
  // Copies every field but the mouse smoothing ring and its counter, which belong to the
  // command being sampled.
  inputCommand_s(const inputCommand_s& other) { *this = other; }
  inputCommand_s& operator=(const inputCommand_s& other);

  // Clears buttons, held times, turn, look, movement, the mouse motion and smoothIndex.
  void Reset();
  // What scripts see as "Buttons": bits 0 to 15 only.
  uint16_t Buttons() const { return static_cast<uint16_t>(buttons & 0xffff); }

  // The shaping steps for a local user (0..7).
  void SampleButtons(int localUser);
  void ShapeMouse(int localUser);
  void ShapeGamepad(int localUser);
};

// A square-ish stick response: diagonals are pushed outward (two axes, full scale 32767,
// changed in place).
void ShapeStickPair(int32_t& a, int32_t& b);

// The per-user variables of the shaping.
extern qenCvar cvarMouseSensitivityX;    // cl_msensitivityx
extern qenCvar cvarMouseSensitivityY;    // cl_msensitivityy
extern qenCvar cvarMouseBaseSensitivity; // cl_mbasesensitivity
extern qenCvar cvarMouseLookInvert;      // cl_mlookinvert
extern qenCvar cvarJoyInvertLook;        // cl_joyinvertlook
extern qenCvar cvarJoyLookSensitivityX;  // cl_joylooksensitivity_x
extern qenCvar cvarJoyLookSensitivityY;  // cl_joylooksensitivity_y
extern qenCvar cvarJoyMoveSensitivity;   // cl_joymovesensitivity
extern qenCvar cvarMouseSmooth;          // cl_mousesmooth
extern qenCvar cvarSwapJoysticks;        // cl_swapjoysticks
extern qenCvar cvarMouseAccel;           // cl_maccel
