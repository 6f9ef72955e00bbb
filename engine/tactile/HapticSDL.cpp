// The SDL side of rumble: a haptic device over SDL_Haptic, the default opener and the
// device-index match. Only this file includes SDL.
#include <SDL.h>

#include "engine/tactile/Vibration.h"

namespace {

// Owns the SDL_Haptic it is given and closes it on destruction. SDL reports success as 0, which
// the methods turn into true.
class qenHapticDeviceSDL : public qenHapticDevice {
 public:
  explicit qenHapticDeviceSDL(SDL_Haptic* haptic) : m_pHaptic(haptic) {}
  ~qenHapticDeviceSDL() override { SDL_HapticClose(m_pHaptic); }

  uint32_t Query() override { return SDL_HapticQuery(m_pHaptic); }
  // SDL answers with a negative number on error, which a plain test for nonzero would take as
  // support.
  bool RumbleSupported() override { return SDL_HapticRumbleSupported(m_pHaptic) == SDL_TRUE; }
  bool RumbleInit() override { return SDL_HapticRumbleInit(m_pHaptic) == 0; }
  bool RumblePlay(float strength, uint32_t lengthMs) override {
    return SDL_HapticRumblePlay(m_pHaptic, strength, lengthMs) == 0;
  }
  bool RumbleStop() override { return SDL_HapticRumbleStop(m_pHaptic) == 0; }
  // Returns SDL's effect ID, or a negative number when the effect could not be created.
  int NewLeftRightEffect(uint32_t length, uint16_t largeMagnitude, uint16_t smallMagnitude) override {
    SDL_HapticEffect effect = Describe(length, largeMagnitude, smallMagnitude);
    return SDL_HapticNewEffect(m_pHaptic, &effect);
  }
  bool RunEffect(int effect, uint32_t iterations) override {
    return SDL_HapticRunEffect(m_pHaptic, effect, iterations) == 0;
  }
  bool UpdateLeftRightEffect(int effect, uint32_t length, uint16_t largeMagnitude,
                             uint16_t smallMagnitude) override {
    SDL_HapticEffect description = Describe(length, largeMagnitude, smallMagnitude);
    return SDL_HapticUpdateEffect(m_pHaptic, effect, &description) == 0;
  }
  void DestroyEffect(int effect) override { SDL_HapticDestroyEffect(m_pHaptic, effect); }
  bool Pause() override { return SDL_HapticPause(m_pHaptic) == 0; }
  bool Unpause() override { return SDL_HapticUnpause(m_pHaptic) == 0; }

 private:
  // Used for both creating and updating, so an update keeps the effect's type, which SDL does not
  // allow to change. The braces zero the whole union, leaving no stray values in the fields not
  // set here.
  static SDL_HapticEffect Describe(uint32_t length, uint16_t large, uint16_t small) {
    SDL_HapticEffect effect{};
    effect.type = SDL_HAPTIC_LEFTRIGHT;
    effect.leftright.length = length;
    effect.leftright.large_magnitude = large;
    effect.leftright.small_magnitude = small;
    return effect;
  }

  SDL_Haptic* m_pHaptic;
};

// These constants pass to and from SDL without translation, so a differing value must stop the
// build.
static_assert(qenHapticDevice::HAPTIC_LEFTRIGHT == SDL_HAPTIC_LEFTRIGHT);
static_assert(qenHapticDevice::HAPTIC_PAUSE == SDL_HAPTIC_PAUSE);
static_assert(qenHapticDevice::HAPTIC_INFINITY == SDL_HAPTIC_INFINITY);

qenHapticDevice* OpenSDL(const qenRumbleController_t& controller) {
  auto* joystick = static_cast<SDL_Joystick*>(controller.joystick);
  // The query gives 1 for yes, 0 for no and -1 on error; only 1 goes on to the opening.
  if (!joystick || SDL_JoystickIsHaptic(joystick) != 1) {
    return nullptr;
  }
  SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
  return haptic ? new qenHapticDeviceSDL(haptic) : nullptr;
}

qenVibration::hapticOpenFn_t g_opener = OpenSDL;

}  // namespace

bool qenVibrationDeviceHandleSDL::MatchesDeviceIndex(int32_t deviceIndex) {
  // SDL returns -1 for a bad device index, and a closed handle also holds -1. The first test keeps
  // those two from matching.
  return m_instanceId >= 0 && SDL_JoystickGetDeviceInstanceID(deviceIndex) == m_instanceId;
}

namespace qenVibration {

hapticOpenFn_t SetHapticOpener(hapticOpenFn_t opener) {
  hapticOpenFn_t old = g_opener;
  // Null brings back the SDL opener, so g_opener can be called without a check. The returned
  // opener lets a test restore the previous one.
  g_opener = opener ? opener : OpenSDL;
  return old;
}

// The caller owns the returned device and must delete it; null means that none could be opened.
qenHapticDevice* OpenHaptic(const qenRumbleController_t& controller) { return g_opener(controller); }

}  // namespace qenVibration
