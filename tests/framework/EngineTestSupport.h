#pragma once
// What the engine and main-loop tests share: an application that records its prints
// and its shutdown, a game loop that counts the engine's calls, a fake clock, and a
// fixture that fakes the edges (application and window, input device, clock,
// configuration files) and restores everything afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/Timer.h"
#include "engine/rendering/RenderCommands.h"
#include "tests/support/TestApp.h"

namespace engineTest {

// Every step the stubbed services, the game loop and the application went through.
inline std::vector<std::string>& Steps() {
  static std::vector<std::string> s_steps;
  return s_steps;
}

class recordingApp_t : public qenTest::ThrowingApp {
 public:
  void Printf(const char* format, ...) override QEN_PRINTF_FORMAT(2, 3) {
    char text[PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Steps().push_back(std::string("print:") + text);
  }
  void Warning(const char* format, ...) override QEN_PRINTF_FORMAT(2, 3) {
    char text[PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Steps().push_back(std::string("warning:") + text);
  }
  void Shutdown() override {
    Steps().push_back("app:Shutdown");
    qen::cEngine->Shutdown();
  }
  void InitVideo() override { Steps().push_back("app:InitVideo"); }
  void ApplyRestartDisplayMode() override { Steps().push_back("app:ApplyRestartDisplayMode"); }
};

class countingGame_t : public qenGameLoop {
 public:
  void Init() override { Steps().push_back("game:Init"); }
  void Start() override { Steps().push_back("game:Start"); }
  void Stop() override { Steps().push_back("game:Stop"); }
  void Draw() override { draws++; }
  void Tick(int64_t) override {
    tics++;
    if (throwOnTick) {
      qen::cEngine->Error("boom %d", 7);
    }
  }
  bool ProcessInput(const qenInputEvent_t& event) override {
    inputIndices.push_back(event.index);
    return false;
  }
  std::atomic<int> tics{0};
  std::atomic<int> draws{0};
  bool throwOnTick = false;
  std::vector<int32_t> inputIndices;
};

// A clock that the test moves; every reading also moves it on by the step, so a wait
// for the next frame always ends.
inline std::atomic<int64_t> g_clockNs{0};
inline std::atomic<int64_t> g_clockStepNs{100000};
inline int64_t FakeClock() { return g_clockNs.fetch_add(g_clockStepNs.load()) ; }

// A configured run: the first-run frame rate stays out of the way unless a test asks.
inline bool ConfigExists(const char*) { return true; }
inline bool NoExec(const char*, int) { return false; }

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Steps().clear();
    m_game.tics = 0;
    m_game.draws = 0;
    m_game.throwOnTick = false;
    m_game.inputIndices.clear();
    qenPlatform::cApp = &m_app;
    // The input device: only the queue, no SDL.
    m_previousInput = qenPlatform::cInput;
    qenPlatform::cInput = &m_input;
    m_previousGame = qen::SetGameLoop(&m_game);
    qen::EngineLocal().ResetForTests();
    m_previousClock = Timer_SetClockSource(FakeClock);
    g_clockNs = 0;
    g_clockStepNs = 100000;
    Timer_ResetClocks();
    // The game frame runs inline on the main thread unless a test switches it over.
    Cvar_Set("r_gameThreadRenderCommands", "0");
    qenEngineServices_t& s = qen::EngineServices();
    s.configFileExists = ConfigExists;
    s.execConfigFile = NoExec;
    // The frame's begin and end are render commands.
    qenRenderCommandList::Init();
  }
  void TearDown() override {
    qen::EngineLocal().ResetForTests();
    qenRenderCommandList::ResetForTests();
    qen::EngineServices() = qen::DefaultEngineServices();
    qen::SetGameLoop(m_previousGame);
    Timer_SetClockSource(m_previousClock);
    Timer_ResetClocks();
    Cvar_ResetAll();
    qenPlatform::cInput = m_previousInput;
    qenPlatform::ResetApp();
  }

  recordingApp_t m_app;
  qenPlatformInput m_input;
  qenPlatformInput* m_previousInput = nullptr;
  countingGame_t m_game;
  qenGameLoop* m_previousGame = nullptr;
  timerClockSource_t m_previousClock = nullptr;
};

}  // namespace engineTest
