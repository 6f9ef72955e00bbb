#pragma once
// The program's own start inside a child of a test program (the test program started
// again on a "...Child" test): the engine and the game as the program starts them, on
// SDL's offscreen driver in a small window, run pass by pass by the child's body. Its log
// goes to the child's standard output, which the parent reads.

#include <gtest/gtest.h>

#include <unistd.h>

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

// One pass of the main loop, its tics shown to the parent.
inline void Pass() {
  qenEngineLocal& engine = qen::EngineLocal();
  engine.RunPass();
  qenTest::childSide::Tic(engine.m_nTicCount - qenTest::childSide::Tics());
}

// Runs the main loop's passes until done() or `seconds` of the program's own tics went by;
// done()'s answer then.
inline bool PassUntil(double seconds, const std::function<bool()>& done) {
  qenEngineLocal& engine = qen::EngineLocal();
  const int64_t end = engine.m_nTicCount + static_cast<int64_t>(seconds * 60.0);
  while (!done() && engine.m_nTicCount < end) {
    Pass();
  }
  return done();
}

// Runs passes, `eachPass` before each, until the test ends the child (its termination
// request ends the process within a pass), or the test itself is gone: the child waits for
// its parent by no clock.
inline void PassUntilEnded(const std::function<void()>& eachPass = {}) {
  const pid_t test = getppid();
  while (getppid() == test) {
    if (eachPass) {
      eachPass();
    }
    Pass();
  }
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
