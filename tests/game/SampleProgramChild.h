#pragma once
// The program's own start-up on a copy of the generated sample set, inside the child process
// of a whole-program test that then drives the engine's passes itself and reads the game's
// state directly.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/framework/Engine.h"
#include "engine/platform/PlatformApp.h"
#include "game/core/PlayState.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/support/QenTest.h"

namespace qenTest {

struct sampleProgramChild_t {
  TempDir base;
  TempDir user;
  std::unique_ptr<args_t> args;

  // The engine's Init and the start of its main loop in a 320 x 240 window, the logo
  // movies skipped; false when the main loop did not begin.
  bool Start() {
    qenFixture::CopySampleData(base.Path());
    std::filesystem::copy_file(std::filesystem::path(ProgramPath()).parent_path() / "SkarnEX.qpk",
                               base.Path() / "SkarnEX.qpk");
    args = std::make_unique<args_t>(std::vector<std::string>{"SkarnEX", "-basepath", base.Str() + "/", "-userpath",
                                                             user.Str() + "/", "-window", "-width", "320",
                                                             "-height", "240", "-skipmovies"});
    qenPlatform::cApp->SetArgs(args->argc(), args->argv.data());
    qenPlatform::cApp->ParseUserPathArg();
    qen::cEngine->Init();
    return qen::EngineLocal().BeginRun();
  }

  // Runs passes (each its tics and a frame) until the game reaches `state`, at most `passes`.
  static bool PassUntil(int32_t state, int passes) {
    for (int i = 0; i < passes && qenSkarnGame::g_currentGameState != state; i++) {
      qen::EngineLocal().RunPass();
    }
    return qenSkarnGame::g_currentGameState == state;
  }
};

}  // namespace qenTest
