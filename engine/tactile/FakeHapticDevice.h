#pragma once
// A haptic device that records what it is told, for tests of rumble and of the input
// code that attaches it. Install an opener that returns one (qenVibration::SetHapticOpener).

#include <string>
#include <vector>

#include "engine/tactile/Vibration.h"

class qenFakeHapticDevice : public qenHapticDevice {
 public:
  struct call_t {
    std::string name;
    float strength = 0.0f;  // RumblePlay
    uint32_t length = 0;    // RumblePlay, effects
    uint16_t large = 0;     // effects
    uint16_t small = 0;
  };

  uint32_t queryBits = HAPTIC_LEFTRIGHT;
  bool rumbleSupported = true;
  bool rumbleInitWorks = true;
  int nextEffect = 0;         // negative: effects cannot be created
  bool* destroyed = nullptr;  // set when the device is closed
  std::vector<call_t> calls;

  ~qenFakeHapticDevice() override {
    if (destroyed) {
      *destroyed = true;
    }
  }
  uint32_t Query() override { return queryBits; }
  bool RumbleSupported() override { return rumbleSupported; }
  bool RumbleInit() override { return Record("RumbleInit"), rumbleInitWorks; }
  bool RumblePlay(float strength, uint32_t lengthMs) override {
    calls.push_back(call_t{"RumblePlay", strength, lengthMs, 0, 0});
    return true;
  }
  bool RumbleStop() override { return Record("RumbleStop"), true; }
  int NewLeftRightEffect(uint32_t length, uint16_t large, uint16_t small) override {
    calls.push_back(call_t{"NewEffect", 0.0f, length, large, small});
    return nextEffect;
  }
  bool RunEffect(int, uint32_t iterations) override {
    calls.push_back(call_t{"RunEffect", 0.0f, iterations, 0, 0});
    return true;
  }
  bool UpdateLeftRightEffect(int, uint32_t length, uint16_t large, uint16_t small) override {
    calls.push_back(call_t{"UpdateEffect", 0.0f, length, large, small});
    return true;
  }
  void DestroyEffect(int) override { Record("DestroyEffect"); }
  bool Pause() override { return Record("Pause"), true; }
  bool Unpause() override { return Record("Unpause"), true; }

  const call_t* Last(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->name == name) {
        return &*it;
      }
    }
    return nullptr;
  }

 private:
  void Record(const char* name) { calls.push_back(call_t{name}); }
};
