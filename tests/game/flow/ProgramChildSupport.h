#pragma once
// The program's own start inside a child of a test program (the test program started
// again on a "...Child" test): the engine and the game as the program starts them, on
// SDL's offscreen driver in a small window, run pass by pass by the child's body. Its log
// goes to the child's standard output, which the parent reads.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/framework/root/Engine.h"
#include "engine/platform/Termination.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/PlayState.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace qenGameTest {

// How long a child waits for its own start or its peer: as long as the tests wait for a
// hung process.
inline double ChildPatience() { return std::chrono::duration<double>(qenTest::HANG_LIMIT).count(); }

// Runs the main loop's passes until done() or `seconds` went by; done()'s answer then.
inline bool PassUntil(double seconds, const std::function<bool()>& done) {
  qenEngineLocal& engine = qen::EngineLocal();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < end) {
    engine.RunPass();
  }
  return done();
}

// Starts the program on these folders (a base folder holding the package and the sample
// data, a per-user folder), with a system's termination request ending it as it ends the
// program, and runs it to its title screen; false when the title never came. Once a process.
inline bool StartProgramToTitle(const std::string& base, const std::string& user) {
  static qenTest::args_t args({"SkarnEX", "-basepath", base + "/", "-userpath", user + "/", "-window",
                               "-width", "320", "-height", "240", "-skipmovies"});
  qenPlatform::cApp->SetArgs(args.argc(), args.argv.data());
  qenPlatform::cApp->ParseUserPathArg();
  qenPlatform::InstallTerminationHandlers();
  qen::cEngine->Init();
  if (!qen::EngineLocal().BeginRun()) {
    return false;
  }
  return PassUntil(ChildPatience(), [] { return qenSkarnGame::g_currentGameState == GAMESTATE_TITLESCREEN; });
}

}  // namespace qenGameTest
