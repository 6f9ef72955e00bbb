#pragma once
// Shared set-up of the render-command and render-resource tests: an application whose
// fatal errors throw and whose warnings are recorded, the command lists reset and started,
// and a game thread (the engine's own) driven with a host of the test's choosing.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/rendering/RenderCommands.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace qenTest {

class RecordingApp : public ThrowingApp {
 public:
  void Warning(const char* format, ...) override {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_warnings.push_back(text);
  }
  void Printf(const char* format, ...) override {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_printed.push_back(text);
  }
  std::vector<std::string> Warnings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_warnings;
  }
  std::vector<std::string> Printed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printed;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_warnings;
  std::vector<std::string> m_printed;
};

// A game-thread host whose frame body is the test's function.
class FunctionHost : public qenGameThreadHost {
 public:
  void DrawGame() override {
    if (draw) {
      draw();
    }
  }
  void ServeFlush() override { qenRenderCommandList::ServeFlush(); }
  std::function<void()> draw;
};

class RenderCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pPreviousApp = qenPlatform::cApp;
    qenPlatform::cApp = &m_app;
    cvarGameThreadRenderCommands.Set("1");
    qenRenderCommandList::ResetForTests();
    qenRenderCommandList::Init();
    m_pGameThread = qen::EngineLocal().GetGameThread();
    m_pPreviousHost = m_pGameThread->GetHost();
  }
  void TearDown() override {
    StopGameThread();
    m_pGameThread->SetHost(m_pPreviousHost);
    qenRenderCommandList::ResetForTests();
    cvarGameThreadRenderCommands.Set("1");
    qenPlatform::cApp = m_pPreviousApp;
  }

  // Starts the engine's game thread with the test's host; each Wake runs one frame.
  void StartGameThread() {
    m_pGameThread->SetHost(&m_host);
    m_pGameThread->SetTicCount(0);
    ASSERT_TRUE(m_pGameThread->Start("game_thread"));
  }
  void StopGameThread() {
    if (m_pGameThread->IsRunning()) {
      m_pGameThread->Stop();
    }
  }
  // One frame on the game thread while the main thread waits (serving flushes).
  void RunGameFrame() {
    m_pGameThread->Wake();
    m_pGameThread->WaitForFrame();
  }

  RecordingApp m_app;
  FunctionHost m_host;
  qenGameThread* m_pGameThread = nullptr;

 private:
  qenPlatformApp* m_pPreviousApp = nullptr;
  qenGameThreadHost* m_pPreviousHost = nullptr;
};

}  // namespace qenTest
