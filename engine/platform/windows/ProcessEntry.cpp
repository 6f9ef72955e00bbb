/*
 * Carries start-up to qenMain: termination handlers go in first, then SDL is told that main is
 * ready, then the main routine runs, through the guard in g_crashGuard if one is set.
 */
#include "engine/platform/windows/ProcessEntry.h"

#include <atomic>

#include "engine/framework/interface/Main.h"
#include "engine/platform/Termination.h"
#include "engine/platform/sdl/PlatformAppSDL.h"

namespace qenPlatform {
namespace {
std::atomic<qenCrashGuardFn_t> g_crashGuard{nullptr};
}  // namespace

qenCrashGuardFn_t SetCrashGuard(qenCrashGuardFn_t guard) { return g_crashGuard.exchange(guard); }
}  // namespace qenPlatform

// The guard is loaded once, so replacing it during the run does not affect this call.
int GuardedMain(int argc, char** argv) {
  // The crash log reads the operating-system version itself when it is written.
  if (qenCrashGuardFn_t guard = qenPlatform::g_crashGuard.load()) {
    return guard(qenMain, argc, argv);
  }
  return qenMain(argc, argv);
}

int ProcessEntry(int argc, char** argv) {
  qenPlatform::InstallTerminationHandlers();
  qenPlatformSDL::SetMainReady();
  return GuardedMain(argc, argv);
}
