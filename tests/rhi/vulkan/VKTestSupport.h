#pragma once
// A real Vulkan device for the back end's tests: an X server of this test process (Xvfb),
// SDL's x11 driver making a Vulkan window on it, and the "vulkan" adapter started on
// lavapipe with the validation layer and the back end's callback, its shader manager
// reading the archive the build's tool writes through the package. Any validation error
// fails the test. A test that cannot get the device fails; it never skips and never
// falls back to another back end.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/sdl/PlatformAppSDL.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/rhi/vulkan/VKRHI.h"
#include "tests/platform/GraphicsLibraries.h"
#include "tests/rhi/opengl/GLTestSupport.h"
#include "tests/support/QenTest.h"
#include "tests/support/XServer.h"

namespace qenVKTest {

using qenTest::XDisplay;

inline std::vector<std::string>& Printed() {
  static std::vector<std::string> s_printed;
  return s_printed;
}
inline void RecordPrinted(const qenColor_t&, const char* text) { Printed().emplace_back(text); }
inline bool WasPrinted(const std::string& text) {
  for (const std::string& line : Printed()) {
    if (line == text) {
      return true;
    }
  }
  return false;
}
// Every printed line that starts with the text.
inline std::vector<std::string> PrintedStartingWith(const std::string& start) {
  std::vector<std::string> lines;
  for (const std::string& line : Printed()) {
    if (line.compare(0, start.size(), start) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

inline void ThrowOnError(const char* message, void*) { throw std::runtime_error(message); }

// base/progs of the source tree served as package files.
class ProgsPak : public qenGLTest::MemoryPak {
 public:
  ProgsPak() {
    const std::filesystem::path base = std::filesystem::path(std::getenv("QEN_TEST_SOURCE_DIR")) / "base";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base / "progs")) {
      if (entry.is_regular_file()) {
        Set(std::filesystem::relative(entry.path(), base).generic_string(), qenTest::ReadFileText(entry.path()));
      }
    }
  }
  // The program names: the sources without ".shader", sorted.
  std::vector<std::string> Programs() const {
    std::vector<std::string> names;
    for (const auto& file : files) {
      const size_t at = file.first.rfind(".shader");
      if (at != std::string::npos && at + 7 == file.first.size()) {
        names.push_back(file.first.substr(0, at));
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void ListFiles(qenArray<qenStr>& out, const char* pattern, int /*mode*/) override {
    std::vector<std::string> names;
    for (const auto& file : files) {
      if (file.first.rfind(pattern, 0) == 0) {
        names.push_back(file.first);
      }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      out.Append(qenStr(name.c_str()));
    }
  }
};

// The program archive the build writes with tools/vkshaders.cpp ("progs/vkShaders.bin").
inline std::filesystem::path ToolShaderArchivePath() {
  return std::filesystem::path(std::getenv("QEN_TEST_BINARY_DIR")) / "vkshaders" / "progs" / "vkShaders.bin";
}

// Opens a Vulkan window on the test's X server with the cvars a test wants; the
// adapter itself is started by the test or by VKDeviceTest.
class VKWindowTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;
  // The window's size (a test reading its own rows may want another).
  virtual int WindowWidth() const { return kSize; }
  virtual int WindowHeight() const { return kSize; }

  void SetUp() override {
    const std::string& display = XDisplay();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    // The process's own values come back at the end: later tests, and the programs they
    // start, run on the display the test run gave them.
    m_environment.Set("DISPLAY", display.c_str());
    m_environment.Set("SDL_VIDEODRIVER", "x11");
    // Earlier tests of this process may have started SDL's video on another driver, once
    // for every window they opened (each start counts, and only the last quit ends it).
    for (int i = 0; i < 100000 && SDL_WasInit(SDL_INIT_VIDEO) != 0; i++) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "SDL's video of an earlier test does not quit";
    qenPlatform::ResetApp();
    m_log = std::tmpfile();
    ASSERT_NE(m_log, nullptr);
    qenPlatform::cApp->SetLogStream(m_log);
    Printed().clear();
    qenPlatform::SetConsoleSink(RecordPrinted);
    qenPlatform::SetErrorHook(ThrowOnError, nullptr);
    m_args = {"prog", "-userpath", m_user.Str() + "/", "-window", "-width", std::to_string(WindowWidth()), "-height",
              std::to_string(WindowHeight())};
    for (std::string& arg : m_args) {
      m_argv.push_back(arg.data());
    }
    m_argv.push_back(nullptr);
    app()->SetArgs(static_cast<int>(m_args.size()), m_argv.data());
    app()->ParseUserPathArg();
    cvarRHIRenderFamily.Set("vulkan");
    cvarVKEnableDebugging.Set("1");
    qenVKLastKnownError = "";
    // A start that fails unloads lavapipe with its instance, before any test could pin it.
    qenTest::PinLibraryAhead("libvulkan_lvp.so");
    app()->InitVideo();
    ASSERT_NE(app()->GetWindow(), nullptr);
    ASSERT_NE(SDL_GetWindowFlags(app()->GetWindow()) & SDL_WINDOW_VULKAN, 0u);
  }

  void TearDown() override {
    qenVKContextShutdown();
    qenRHI::cCtx = nullptr;
    qenRHI::cState = nullptr;
    qenRHI::cShaders = nullptr;
    app()->DestroyWindow();
    cvarRHIRenderFamily.ResetToDefault();
    cvarVKEnableDebugging.ResetToDefault();
    qenPlatform::ResetApp();
    if (m_log != nullptr) {
      std::fclose(m_log);
    }
    m_environment.Restore();
    // Validation errors of the whole test, shutdown included.
    EXPECT_TRUE(PrintedStartingWith("VK Error").empty()) << PrintedStartingWith("VK Error")[0];
    EXPECT_STREQ(qenVKLastKnownError.c_str(), "");
  }

  static void qenVKContextShutdown() {
    if (ctx().Instance() != VK_NULL_HANDLE || ctx().Device() != nullptr) {
      ctx().Shutdown();
    }
  }

  qenTest::ScopedEnvironment m_environment;

  qenPlatformAppSDL* app() { return static_cast<qenPlatformAppSDL*>(qenPlatform::cApp); }
  static qenRHIContextVK& ctx() { return qenRHIVulkan::Context(); }
  static qenRHIStateVK& state() { return qenRHIVulkan::State(); }
  static qenVKDevice& device() { return *ctx().Device(); }

  FILE* m_log = nullptr;
  qenTest::TempDir m_user;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
};

// The adapter started on lavapipe, its shader manager loading the build's archive from a
// package that also serves base/progs.
class VKDeviceTest : public VKWindowTest {
 protected:
  void SetUp() override {
    m_previousPak = qen::cPakFile;
    qen::cPakFile = &m_pak;
    VKWindowTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    const std::string archive = qenTest::ReadFileText(ToolShaderArchivePath());
    ASSERT_FALSE(archive.empty()) << ToolShaderArchivePath();
    m_pak.Set("progs/vkShaders.bin", archive);
    qenRHIAdapterBase* adapter = qenRHIAdapterBase::FindAdapter("vulkan");
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(adapter->Init()) << (Printed().empty() ? "" : Printed().back());
    // The Vulkan driver is unloaded with the instance; what it keeps for the process then
    // needs its library's name for the leak suppressions.
    qenTest::PinGraphicsLibraries();
    // lavapipe reports itself as "llvmpipe (LLVM ...)"; any other CPU device is not the
    // device these tests are for, while a real GPU is fine.
    const std::string renderer = ctx().m_szRenderer.c_str();
    if (device().Properties().deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
      ASSERT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    }
    ASSERT_NE(qenRHIVulkan::Shaders().m_pDefaultShader, nullptr);
  }
  void TearDown() override {
    qenRHIVulkan::Shaders().Shutdown();
    VKWindowTest::TearDown();
    qen::cPakFile = m_previousPak;
  }

  ProgsPak m_pak;
  qenPakFile* m_previousPak = nullptr;
};

}  // namespace qenVKTest
