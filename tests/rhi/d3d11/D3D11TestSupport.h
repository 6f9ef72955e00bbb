#pragma once
// The Direct3D 11 back end on the reference device: an application double with a
// window of a chosen size and title, the three singletons started in the adapter's
// order (the shader manager excepted while it has no programs), printed lines and
// fatal errors recorded, and the reference device's call log at hand.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/d3d11/D3D11RHI.h"
#include "engine/rhi/d3d11/standin/D3D11Standin.h"
#include "tests/support/TestApp.h"

namespace qenD3D11Test {

// A window as the platform reports it: size, title, windowed flag and a handle.
class WindowApp : public qenTest::ThrowingApp {
 public:
  void SetWindow(int32_t width, int32_t height, bool windowed = true) {
    m_windowWidth = width;
    m_windowHeight = height;
    m_bWindowed = windowed;
    m_inversePixelCount = width > 0 && height > 0 ? 1.0f / static_cast<float>(width * height) : 0.0f;
  }
  const char* GetWindowTitle() override { return m_title.c_str(); }
  void SetWindowTitle(const char* title) override { m_title = title != nullptr ? title : ""; }
  void* GetNativeWindowHandle() override { return m_handle; }

  std::string m_title = "Skarn EX";
  void* m_handle = &m_title;
};

struct printed_t {
  qenColor_t color;
  std::string text;
};

inline std::vector<printed_t>& Printed() {
  static std::vector<printed_t> s_printed;
  return s_printed;
}
inline void RecordPrinted(const qenColor_t& color, const char* text) { Printed().push_back({color, text}); }

// The logged calls' names, in order.
inline std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const qenD3D11Stand::call_t& call : qenD3D11Stand::CallLog()) {
    names.push_back(call.name);
  }
  return names;
}

// The arguments of the last logged call of this name ("" when there is none).
inline std::string LastArgs(const char* name) {
  const auto& log = qenD3D11Stand::CallLog();
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->name == name) {
      return it->args;
    }
  }
  return "";
}

class D3D11Test : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 64;
  static constexpr int32_t kHeight = 48;

  void SetUp() override {
    qenD3D11Stand::Reset();
    qenD3D11Stand::EnableReferenceDevice(true);
    m_app.SetWindow(kWidth, kHeight);
    m_previousApp = qenPlatform::cApp;
    qenPlatform::cApp = &m_app;
    m_log = std::tmpfile();
    m_app.SetLogStream(m_log);
    Printed().clear();
    m_previousSink = qenPlatform::SetConsoleSink(RecordPrinted);
    qenRHID3D11Factory();
  }

  void TearDown() override {
    qenRHID3D11::Context().Shutdown();
    qenRHI::cCtx = nullptr;
    qenRHI::cState = nullptr;
    qenRHI::cShaders = nullptr;
    qenPlatform::SetConsoleSink(m_previousSink);
    qenPlatform::cApp = m_previousApp;
    m_app.SetLogStream(nullptr);
    if (m_log != nullptr) {
      std::fclose(m_log);
    }
    qenD3D11Stand::Reset();
  }

  // The context's and the state's Init, then an empty call log.
  void Start() {
    ctx().Init();
    state().Init();
    qenD3D11Stand::ClearCallLog();
  }

  qenRHIContextD3D11& ctx() { return qenRHID3D11::Context(); }
  qenRHIStateD3D11& state() { return qenRHID3D11::State(); }

  std::string PrintedText() const {
    std::string text;
    for (const printed_t& line : Printed()) {
      text += line.text;
    }
    return text;
  }

  WindowApp m_app;
  qenPlatformApp* m_previousApp = nullptr;
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
  FILE* m_log = nullptr;
};

}  // namespace qenD3D11Test
