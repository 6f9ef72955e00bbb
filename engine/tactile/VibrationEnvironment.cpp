// The rumble players read their settings, the controller state, the engine's tic count
// and the vibration files through one table; this fills it with the engine's own.
#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/Input.h"
#include "engine/tactile/Vibration.h"

qenCvar cvarVibration("g_vibration", "1", "Allow haptic vibrations", CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarVibrationVolume("g_vibrationVolume", "0.5f", "Haptic vibration intensity", CVF_FLOAT | CVF_ARCHIVE, 0.0f,
                            1.0f, true);

namespace {

// The package file system's buffer goes back through QEN_FREE, while a vibration file's bytes are
// released with delete[], so the content is copied into a new[] buffer that the caller then owns.
int64_t ReadFromPackages(const char* name, uint8_t** bytes) {
  *bytes = nullptr;
  if (qen::cPakFile == nullptr) {
    return -1;
  }
  void* data = nullptr;
  const int64_t length = qen::cPakFile->ReadFile(name, &data, qenMemory::StaticHeap());
  // Past this check a positive length comes with data. An empty file returns 0, a failed read its
  // own negative code, and a positive length without data becomes -1, each with *bytes left null.
  if (length <= 0 || data == nullptr) {
    if (data != nullptr) {
      QEN_FREE(data);
    }
    return length <= 0 ? length : -1;
  }
  *bytes = new uint8_t[static_cast<size_t>(length)];
  std::memcpy(*bytes, data, static_cast<size_t>(length));
  QEN_FREE(data);
  return length;
}

// Runs as a static initialiser. The cvars and the input object are read at each call, so a changed
// setting shows at the next one; without an input object every controller reads as inactive.
[[maybe_unused]] const bool g_environmentInstalled = [] {
  qenVibration::environment_t environment;
  environment.vibrationEnabled = [] { return cvarVibration.GetBool(); };
  environment.vibrationVolume = [] { return cvarVibrationVolume.GetFloat(); };
  environment.isGameControllerActive = [](int32_t controller, int32_t mask) {
    return qenPlatform::cInput != nullptr && qenPlatform::cInput->IsGameControllerActive(controller, mask);
  };
  environment.ticCount = [] { return static_cast<int64_t>(qen::EngineTicCount()); };
  environment.readFile = ReadFromPackages;
  qenVibration::SetEnvironment(environment);
  return true;
}();

}  // namespace
