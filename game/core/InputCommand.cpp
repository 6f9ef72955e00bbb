/*
 * Turns button states, mouse motion and stick axes into the turn, look and movement of an
 * inputCommand_s, scaled by per-user console variables. ShapeMouse assigns yaw and pitch while
 * ShapeGamepad adds to them, so the mouse step must come first or the stick's share is lost.
 * smoothRing and smoothIndex carry shaped mouse values from one ShapeMouse call to the next.
 */
#include "game/core/InputCommand.h"

#include <algorithm>
#include <cmath>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cvar.h"

namespace {

constexpr uint32_t PER_USER_FLOAT = CVF_FLOAT | CVF_ARCHIVE | CVF_PERUSER;  // 0x814
constexpr uint32_t PER_USER_BOOL = CVF_BOOL | CVF_ARCHIVE | CVF_PERUSER;    // 0x811
constexpr uint32_t PER_USER_INT = CVF_INT | CVF_ARCHIVE | CVF_PERUSER;      // 0x812
constexpr float STICK_SCALE = 32767.0f;

float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// Reads a per-user float within its limits.
float ClampedFloat(const qenCvar& cvar, int localUser) {
  return std::clamp(cvar.GetFloat(localUser), cvar.GetMin(), cvar.GetMax());
}

// One axis of the stick response: d is largest on the diagonal.
float PushOutward(float v, float n) {
  // d depends on direction alone: at |n| = 0.7071 it is sin(0.2929), about 0.289, and it falls to
  // 0 at |n| = 1 and near 0.414, below which max holds it at 0. A full diagonal of 0.707 thus
  // becomes about 0.996.
  const float d = std::max(-std::sin(std::fabs(0.70710677f - std::fabs(n)) - 0.29289323f), 0.0f);
  if (v > 0.0f) {
    return v + d;
  }
  if (v < 0.0f) {
    return v - d;
  }
  return v;
}

}  // namespace

qenCvar cvarMouseSensitivityX("cl_msensitivityx", "5", "Mouse sensitivity for X-axis", PER_USER_FLOAT, 1.0f, 10.0f,
                              true);
qenCvar cvarMouseSensitivityY("cl_msensitivityy", "5", "Mouse sensitivity for Y-axis", PER_USER_FLOAT, 1.0f, 10.0f,
                              true);
qenCvar cvarMouseBaseSensitivity("cl_mbasesensitivity", "0.5", "Global mouse sensivity", PER_USER_FLOAT, 0.0f, 1.0f,
                                 true);
qenCvar cvarMouseLookInvert("cl_mlookinvert", "0", "Invert mouse-look", PER_USER_BOOL, 0.0f, 1.0f);
qenCvar cvarJoyInvertLook("cl_joyinvertlook", "0", "Invert joystick look", PER_USER_BOOL, 0.0f, 1.0f);
qenCvar cvarJoyLookSensitivityX("cl_joylooksensitivity_x", "0.5", "Joystick Look sensitivity (x-axis)",
                                PER_USER_FLOAT, 0.1f, 1.0f, true);
qenCvar cvarJoyLookSensitivityY("cl_joylooksensitivity_y", "0.25", "Joystick Look sensitivity (y-axis)",
                                PER_USER_FLOAT, 0.1f, 1.0f, true);
qenCvar cvarJoyMoveSensitivity("cl_joymovesensitivity", "1", "Joystick Move sensitivity", PER_USER_FLOAT, 0.1f, 5.0f,
                               true);
// The upper limit matches the four entries of smoothRing; a longer average would need a larger
// ring and index mask.
qenCvar cvarMouseSmooth("cl_mousesmooth", "1", "Set smooth mouse threshold", PER_USER_INT, 1.0f, 4.0f, true);
qenCvar cvarSwapJoysticks("cl_swapjoysticks", "0", "Swaps joysticks for movement and turning", PER_USER_BOOL, 0.0f,
                          1.0f);
// The maximum also serves as a divisor in ShapeMouse, so changing it rescales the effect of every
// setting below it.
qenCvar cvarMouseAccel("cl_maccel", "0", "Mouse acceleration", PER_USER_FLOAT, 0.0f, 20.0f, true);

// Fields are copied by name, so a new field needs its own line here; the copy constructor relies
// on this too.
inputCommand_s& inputCommand_s::operator=(const inputCommand_s& other) {
  if (this == &other) {
    return *this;
  }
  buttons = other.buttons;
  std::copy(std::begin(other.heldTime), std::end(other.heldTime), std::begin(heldTime));
  yaw = other.yaw;
  pitch = other.pitch;
  forwardMove = other.forwardMove;
  sideMove = other.sideMove;
  mouseX = other.mouseX;
  mouseY = other.mouseY;
  stickTurn = other.stickTurn;
  stickLook = other.stickLook;
  stickForward = other.stickForward;
  stickSide = other.stickSide;
  tic = other.tic;
  return *this;
}

void inputCommand_s::Reset() {
  buttons = 0;
  std::fill(std::begin(heldTime), std::end(heldTime), int16_t{0});
  yaw = pitch = forwardMove = sideMove = 0.0f;
  mouseX = mouseY = 0;
  smoothIndex = 0;
}

void inputCommand_s::SampleButtons(int localUser) {
  for (int32_t i = 0; i < INPUT_ACTION_COUNT; i++) {
    if (Action_ConsumeState(i, localUser) != 0) {
      // Bits are only added here: an inactive action loses its held time but not its bit, so
      // buttons must be zero before sampling.
      buttons |= 1u << i;
      heldTime[i]++;
    } else {
      heldTime[i] = 0;
    }
  }
}

void inputCommand_s::ShapeMouse(int localUser) {
  const float a = ClampedFloat(cvarMouseAccel, localUser);
  const float amax = cvarMouseAccel.GetMax();
  const float b = ClampedFloat(cvarMouseBaseSensitivity, localUser);
  // The floor of 1 prevents division by zero when base sensitivity is 1 or acceleration is at its
  // maximum. With 0.5 and no acceleration div is 2048, so 100 counts at sensitivity 5 turn about
  // 0.244.
  const float div = std::max((1.0f - b) * 4096.0f * (1.0f - a / amax), 1.0f);
  yaw = ClampedFloat(cvarMouseSensitivityX, localUser) * (static_cast<float>(mouseX) / div);
  pitch = ClampedFloat(cvarMouseSensitivityY, localUser) * (static_cast<float>(mouseY) / div);
  if (cvarMouseLookInvert.GetBool(localUser)) {
    pitch = -pitch;
  }
  if (a > 0.0f) {
    const float e = 1.0f + a / amax;
    // The power is taken of the magnitude and the sign put back, because a negative base with a
    // fractional exponent gives NaN. At half the maximum e is 1.5: 0.25 shrinks to 0.125, while
    // values above 1 grow.
    yaw = Sign(yaw) * std::pow(std::fabs(yaw), e);
    pitch = Sign(pitch) * std::pow(std::fabs(pitch), e);
  }
  smoothRing[smoothIndex & 3][0] = yaw;
  smoothRing[smoothIndex & 3][1] = pitch;

  int n = cvarMouseSmooth.GetInt(localUser);
  // An out-of-range setting is corrected in the variable itself, so later calls read a valid
  // count.
  if (n < 1 || n > 4) {
    n = std::clamp(n, 1, 4);
    n = std::clamp(n, static_cast<int>(cvarMouseSmooth.GetMin()), static_cast<int>(cvarMouseSmooth.GetMax()));
    cvarMouseSmooth.Set(qenStr::Format("%i", n), false, false, localUser);
  }
  if (n < 2) {
    return;
  }
  float sumYaw = 0.0f, sumPitch = 0.0f;
  for (int k = 0; k < n; k++) {
    // Walks back from the entry just written; the mask wraps negative indices too, so index 0 with
    // k = 1 reads entry 3.
    const float* entry = smoothRing[(smoothIndex - k) & 3];
    sumYaw += entry[0];
    sumPitch += entry[1];
  }
  yaw = sumYaw / static_cast<float>(n);
  pitch = sumPitch / static_cast<float>(n);
  smoothIndex++;
}

void inputCommand_s::ShapeGamepad(int localUser) {
  ShapeStickPair(stickForward, stickSide);
  ShapeStickPair(stickTurn, stickLook);
  const float t = static_cast<float>(stickTurn);
  float l = static_cast<float>(stickLook);
  if (cvarJoyInvertLook.GetBool(localUser)) {
    l = -l;
  }
  // The fourth power keeps small deflections fine: at sensitivity 0.5 a full axis adds 0.0625 and
  // half an axis about 0.0039. An even power loses the sign, hence Sign.
  yaw += ClampedFloat(cvarJoyLookSensitivityX, localUser) * 0.125f * Sign(t) *
         std::pow(std::fabs(t) / STICK_SCALE, 4.0f);
  pitch += ClampedFloat(cvarJoyLookSensitivityY, localUser) * 0.125f * Sign(l) *
           std::pow(std::fabs(l) / STICK_SCALE, 4.0f);
  const float move = ClampedFloat(cvarJoyMoveSensitivity, localUser);
  // A centred axis leaves forwardMove as it was. The clamp is needed because sensitivity goes up
  // to 5 and ShapeStickPair can exceed full scale.
  if (std::abs(stickForward) >= 1) {
    forwardMove = std::clamp(move * static_cast<float>(stickForward) / STICK_SCALE, -1.0f, 1.0f);
  }
  if (std::abs(stickSide) >= 1) {
    sideMove = std::clamp(move * static_cast<float>(stickSide) / STICK_SCALE, -1.0f, 1.0f);
  }
}

void ShapeStickPair(int32_t& a, int32_t& b) {
  float x = static_cast<float>(a) / STICK_SCALE;
  float y = static_cast<float>(b) / STICK_SCALE;
  const float length = std::sqrt(x * x + y * y);
  // Both directions are taken before either axis is pushed, and a centred stick skips the division
  // by zero.
  const float nx = length != 0.0f ? x / length : x;
  const float ny = length != 0.0f ? y / length : y;
  x = PushOutward(x, nx);
  y = PushOutward(y, ny);
  a = static_cast<int32_t>(STICK_SCALE * x);
  b = static_cast<int32_t>(STICK_SCALE * y);
}
