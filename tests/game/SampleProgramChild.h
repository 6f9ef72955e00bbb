#pragma once
// The program's own start-up on a copy of the generated sample set, inside the child process
// of a whole-program test that then drives the engine's passes itself and reads the game's
// state directly; and the report the child prints for its parent, a line a check: "ok
// <name>" or "FAIL <name>: <detail>", then "done <failures>" at its end.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/interface/KeyInput.h"
#include "engine/framework/root/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/PlayState.h"
#include "game/menu/Menu.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace qenTest {

struct sampleProgramChild_t {
  TempDir base;
  TempDir user;
  std::unique_ptr<args_t> args;

  // The engine's Init and the start of its main loop, by default in a 320 x 240 window
  // (with no `window` arguments, as the program starts without them: fullscreen), the logo
  // movies skipped unless `movies` (they play inside the main loop's start); false when the
  // main loop did not begin.
  bool Start(const std::vector<std::string>& window = {"-window", "-width", "320", "-height", "240"},
             bool movies = false) {
    qenFixture::CopySampleData(base.Path());
    std::filesystem::copy_file(std::filesystem::path(ProgramPath()).parent_path() / "SkarnEX.qpk",
                               base.Path() / "SkarnEX.qpk");
    std::vector<std::string> line{"SkarnEX", "-basepath", base.Str() + "/", "-userpath", user.Str() + "/"};
    line.insert(line.end(), window.begin(), window.end());
    if (!movies) {
      line.push_back("-skipmovies");
    }
    args = std::make_unique<args_t>(std::move(line));
    qenPlatform::cApp->SetArgs(args->argc(), args->argv.data());
    qenPlatform::cApp->ParseUserPathArg();
    qen::cEngine->Init();
    childSide::ReportEnd();
    return qen::EngineLocal().BeginRun();
  }

  // One pass of the main loop (its tics and a frame), its tics shown to the parent.
  static void RunPass() {
    qenEngineLocal& engine = qen::EngineLocal();
    engine.RunPass();
    childSide::Tic(engine.m_nTicCount - childSide::Tics());
  }
  // Runs passes until the game reaches `state`, at most `passes`.
  static bool PassUntil(int32_t state, int passes) {
    for (int i = 0; i < passes && qenSkarnGame::g_currentGameState != state; i++) {
      RunPass();
    }
    return qenSkarnGame::g_currentGameState == state;
  }

  // A key event through the platform's input queue; the next pass (or a playing movie)
  // takes it.
  static void KeyEvent(int32_t type, int32_t key) {
    qenInputEvent_t event;
    event.type = type;
    event.data[0] = key;
    qenPlatform::cInput->PushEvent(event);
  }
  // A key pressed and released.
  static void PressKey(int32_t key) {
    KeyEvent(IE_KEY_DOWN, key);
    KeyEvent(IE_KEY_UP, key);
  }

  // From the title: the new game of the sample episode as a user starts it, Enter on the
  // title menu's "New Game", the episode and the difficulty; whether the level then plays
  // with the menus closed.
  static bool StartNewGame() {
    for (int page = 0; page < 3 && Menu_IsOpen(); page++) {
      PressKey(qenKey::ENTER);
      for (int i = 0; i < 4; i++) {
        RunPass();
      }
    }
    return PassUntil(GAMESTATE_PLAYLOOP, 600) && !Menu_IsOpen();
  }
};

// The child's side, for `using namespace qenTest::childReport`.
namespace childReport {

inline int g_failures = 0;

inline void Check(const char* name, bool ok, const std::string& detail) {
  if (ok) {
    std::printf("ok %s\n", name);
  } else {
    std::printf("FAIL %s: %s\n", name, detail.c_str());
    g_failures++;
  }
  std::fflush(stdout);
}

inline std::string Text(const char* format, double a = 0.0, double b = 0.0, double c = 0.0) {
  char text[256];
  std::snprintf(text, sizeof(text), format, a, b, c);
  return text;
}

inline void Done() {
  std::printf("done %d\n", g_failures);
  std::fflush(stdout);
}

}  // namespace childReport

// The parent's side: the child test `filter` of this program run to its end (ended only
// when it hangs, ChildProcess.h), what it printed, its exit status and its "FAIL" lines.
struct childReport_t {
  std::string out;
  int status = 0;
  std::string failed;
  bool Done() const { return out.find("\ndone ") != std::string::npos; }
  bool Held(const std::string& name) const { return out.find("ok " + name + "\n") != std::string::npos; }
};

inline childReport_t RunChildReport(const std::string& filter) {
  childProcess_t child = SpawnChild({"/proc/self/exe", "--gtest_filter=" + filter});
  childReport_t report;
  if (child.pid <= 0) {
    report.status = -1;
    return report;
  }
  report.status = FinishChild(child);
  report.out = child.text;
  for (size_t at = report.out.find("FAIL "); at != std::string::npos; at = report.out.find("FAIL ", at + 1)) {
    report.failed += report.out.substr(at, report.out.find('\n', at) - at + 1);
  }
  return report;
}

}  // namespace qenTest
