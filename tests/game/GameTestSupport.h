#pragma once
// Shared set-up of the game-layer tests: a fresh base folder (qf_basepath), the base game
// as the game path, the console captured, fatal errors of the platform application turned
// into fatalError_t and the archive manager unmounted afterwards. Fatal game errors are
// qenException (the tests run on the main thread).

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Str.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/resources/RFF.h"
#include "tests/support/QenTest.h"

namespace qenGameTest {

// What a fatal error of the platform application becomes in these tests.
struct fatalError_t {
  std::string message;
};

struct printedLine_t {
  qenColor_t color;
  std::string text;
};

inline std::vector<printedLine_t>& Printed() {
  static std::vector<printedLine_t> s_printed;
  return s_printed;
}

inline bool WasPrinted(const std::string& text) {
  for (const printedLine_t& line : Printed()) {
    if (line.text == text) {
      return true;
    }
  }
  return false;
}

inline std::string& BaseFolder() {
  static std::string s_base;
  return s_base;
}

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::ResetApp();
    m_log = std::tmpfile();
    ASSERT_NE(m_log, nullptr);
    qenPlatform::cApp->SetLogStream(m_log);
    qenPlatform::SetConsoleSink([](const qenColor_t& color, const char* text) { Printed().push_back({color, text}); });
    qenPlatform::SetErrorHook([](const char* message, void*) { throw fatalError_t{message}; }, nullptr);
    Printed().clear();
    BaseFolder() = m_base.Str();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([]() { return qenStr(BaseFolder().c_str()); });
    qenSkarnGame::g_gamePath = "/";
  }
  void TearDown() override {
    g_cRFF.OnShutdown();
    qenSkarnGame::g_gamePath = "/";
    SetBasePathSource(nullptr);
    Cvar_ResetAll();
    qenPlatform::ResetApp();
    std::fclose(m_log);
  }

  // Sets the command line (argument 0 is the program).
  void SetArgs(std::vector<std::string> args) {
    args.insert(args.begin(), "SkarnEX");
    m_args = std::make_unique<qenTest::args_t>(std::move(args));
    qenPlatform::cApp->SetArgs(m_args->argc(), m_args->argv.data());
  }

  qenTest::TempDir m_base;
  std::FILE* m_log = nullptr;
  std::unique_ptr<qenTest::args_t> m_args;
};

}  // namespace qenGameTest
