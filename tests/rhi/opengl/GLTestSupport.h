/*
 * Brings up a working OpenGL back end before a test body and takes it down afterwards. SetUp
 * creates the platform app and its window, points the engine's package file and configuration
 * check at replacements held here, and starts the adapter last, because it runs against those
 * replacements. TearDown shuts the back end down first, then the window, then restores the
 * engine's globals. Printed lines and the configuration answer live in function-local statics,
 * because the hooks that use them are free functions with no fixture to reach. Tests draw with
 * DrawQuad and compare pixels from ReadWindow as hex strings.
 */
#pragma once
// A real OpenGL device for the back end's tests: a small window on SDL's offscreen
// driver (Mesa llvmpipe), the "opengl" adapter started on it, and the shader sources
// served from memory as package files. A test that cannot get the device fails; it
// never falls back to another back end and never skips.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/sdl/PlatformAppSDL.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/rhi/opengl/GLRHI.h"
#include "tests/platform/GraphicsLibraries.h"
#include "tests/support/QenTest.h"

namespace qenGLTest {

// Serves named texts as package files.
class MemoryPak : public qenPakFile {
 public:
  std::vector<std::pair<std::string, std::string>> files;
  // Replaces the text of a name already present, so names stay unique and the first match in Get
  // is the only one.
  void Set(const std::string& name, const std::string& text) {
    for (auto& file : files) {
      if (file.first == name) {
        file.second = text;
        return;
      }
    }
    files.emplace_back(name, text);
  }
  // The pointer leads into the vector's storage, so a later Set that adds a name can invalidate
  // it.
  const std::string* Get(const char* name) const {
    for (const auto& file : files) {
      if (file.first == name) {
        return &file.second;
      }
    }
    return nullptr;
  }
  void Shutdown() override {}
  void LoadUserPackages() override {}
  void LoadZipFile(const char*, bool, bool) override {}
  void RemoveFile(const char*, bool) override {}
  // Copies the text into a fresh block from the given heap and keeps no pointer to it. A missing
  // name leaves null in *ppData and returns -1, which differs from the 0 of an empty file.
  int64_t ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) override {
    *ppData = nullptr;
    const std::string* text = Get(name);
    if (text == nullptr) {
      return -1;
    }
    // One byte more than the text for the terminating zero, which the returned size leaves out:
    // "abc" allocates 4 bytes and returns 3.
    char* data = static_cast<char*>(QEN_MALLOC(text->size() + 1, heap));
    std::memcpy(data, text->c_str(), text->size() + 1);
    *ppData = data;
    return static_cast<int64_t>(text->size());
  }
  bool FileExists(const char* name) override { return Get(name) != nullptr; }
  void ListFiles(qenArray<qenStr>&, const char*, int) override {}
  void Init() override {}
  void WrapUp() override {}
  qenStr GetArchiveKey() override { return qenStr(); }
  void RestartHash() override {}
  void GetModList(qenStr&, char) override {}
  void ListFolder(qenArray<qenStr>&, const char*) override {}
};

// A file that cannot be opened yields an empty string and no error. Paths are relative to
// QEN_TEST_SOURCE_DIR, or to the working directory when that is unset.
inline std::string ReadSourceFile(const std::string& relative) {
  const char* root = std::getenv("QEN_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string>& Printed() {
  static std::vector<std::string> s_printed;
  return s_printed;
}
inline void RecordPrinted(const qenColor_t&, const char* text) { Printed().emplace_back(text); }
// Compares whole entries, so the text must include the trailing newline if the line was printed
// with one.
inline int CountPrinted(const std::string& text) {
  int count = 0;
  for (const std::string& line : Printed()) {
    count += line == text ? 1 : 0;
  }
  return count;
}

inline bool& ConfigExists() {
  static bool s_exists = false;
  return s_exists;
}
inline bool AnswerConfigExists(const char*) { return ConfigExists(); }

// Turns an engine error into an exception, which GoogleTest reports as a failure of the running
// test.
inline void ThrowOnError(const char* message, void*) { throw std::runtime_error(message); }

// Four bytes of an RGBA8 pixel as "RRGGBBAA".
inline std::string Hex(const uint8_t* p) {
  char text[16];
  std::snprintf(text, sizeof(text), "%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
  return text;
}

class GLDeviceTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;

  // Uniform buffers are turned off on a first start with Mesa; a test that wants the
  // real path says the configuration exists.
  virtual bool FirstStart() const { return true; }
  // The window's size (a test reading its own rows may want another).
  virtual int WindowWidth() const { return kSize; }
  virtual int WindowHeight() const { return kSize; }

  // A failed ASSERT leaves this method early and GoogleTest skips the test body, but TearDown
  // still runs, so TearDown has to cope with a half-finished start.
  void SetUp() override {
    qenPlatform::ResetApp();
    m_log = std::tmpfile();
    ASSERT_NE(m_log, nullptr);
    qenPlatform::cApp->SetLogStream(m_log);
    Printed().clear();
    qenPlatform::SetConsoleSink(RecordPrinted);
    qenPlatform::SetErrorHook(ThrowOnError, nullptr);
    m_user.Write("placeholder.txt", "");
    m_args = {"prog", "-userpath", m_user.Str() + "/", "-window", "-width", std::to_string(WindowWidth()), "-height",
              std::to_string(WindowHeight())};
    // The argv pointers lead into the strings of m_args, so neither vector may change while the
    // app can still read its arguments.
    for (std::string& arg : m_args) {
      m_argv.push_back(arg.data());
    }
    // The array ends in a null pointer as a C argv does; the count passed below comes from m_args
    // and leaves it out.
    m_argv.push_back(nullptr);
    app()->SetArgs(static_cast<int>(m_args.size()), m_argv.data());
    app()->ParseUserPathArg();
    cvarRHIRenderFamily.Set("opengl");
    cvarGLUseUniformBuffers.Set("1");
    app()->InitVideo();
    qenTest::PinGraphicsLibraries();
    ASSERT_NE(app()->GetGLContext(), nullptr);

    m_pak.Set("progs/default.shader", ReadSourceFile("base/progs/default.shader"));
    m_previousPak = qen::cPakFile;
    qen::cPakFile = &m_pak;
    ConfigExists() = !FirstStart();
    m_previousServices = qen::EngineServices();
    qen::EngineServices().configFileExists = AnswerConfigExists;

    qenRHIAdapterBase* adapter = qenRHIAdapterBase::FindAdapter("opengl");
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(adapter->Init());
    // Reading the setting again after Init shows that the start did not switch to another family.
    ASSERT_STREQ(cvarRHIRenderFamily.GetString(), "opengl");
    // A software rasteriser other than llvmpipe would not be the device these tests are for.
    const std::string renderer = ctx().m_szRenderer.c_str();
    ASSERT_FALSE(renderer.empty());
    if (ctx().IsMesa()) {
      ASSERT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    }
    // Set once every check above has passed; TearDown shuts the back end down only when it is
    // true.
    m_bStarted = true;
  }

  void TearDown() override {
    if (m_bStarted) {
      state().UniformBuffers().Clear();
      qenRHI::Shutdown();
    }
    qenRHI::cCtx = nullptr;
    qenRHI::cState = nullptr;
    qenRHI::cShaders = nullptr;
    app()->DestroyWindow();
    qen::cPakFile = m_previousPak;
    // The saved copy starts zeroed, so a null here covers a SetUp that stopped before saving it,
    // and nothing is copied back.
    if (m_previousServices.configFileExists != nullptr) {
      qen::EngineServices() = m_previousServices;
    }
    cvarRHIRenderFamily.ResetToDefault();
    cvarGLUseUniformBuffers.ResetToDefault();
    qenPlatform::ResetApp();
    // The app was given this stream for its log, so the stream closes only after the app has been
    // reset.
    if (m_log != nullptr) {
      std::fclose(m_log);
    }
  }

  qenPlatformAppSDL* app() { return static_cast<qenPlatformAppSDL*>(qenPlatform::cApp); }
  qenRHIContextGL& ctx() { return qenRHIOpenGL::Context(); }
  qenRHIStateGL& state() { return qenRHIOpenGL::State(); }
  qenRHIShaderManagerGL& shaders() { return qenRHIOpenGL::Shaders(); }

  // The window's pixels, bottom row first.
  std::vector<uint8_t> ReadWindow() {
    // 64 * 64 * 4 = 16384 bytes, sized by kSize and not by WindowWidth(). The 0xCD filling makes
    // pixels that were not written stand out.
    std::vector<uint8_t> pixels(kSize * kSize * 4, 0xCD);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    return pixels;
  }
  // Pixel (40, 10) in a 64 wide image starts at byte (10 * 64 + 40) * 4 = 2720. A test with
  // another window width must pass it.
  static std::string PixelAt(const std::vector<uint8_t>& pixels, int x, int y, int width = kSize) {
    return Hex(&pixels[static_cast<size_t>((y * width + x) * 4)]);
  }

  // A quad over [x0, x1] x [y0, y1] in clip space with texture coordinates 0..1 and one
  // colour, drawn with the current (or default) program.
  void DrawQuad(float x0, float y0, float x1, float y1, const float color[4]) {
    struct vertex_t {
      float position[3];
      float uv[2];
      float color[4];
    };
    const vertex_t vertices[4] = {
        {{x0, y0, 0.0f}, {0.0f, 0.0f}, {color[0], color[1], color[2], color[3]}},
        {{x1, y0, 0.0f}, {1.0f, 0.0f}, {color[0], color[1], color[2], color[3]}},
        {{x1, y1, 0.0f}, {1.0f, 1.0f}, {color[0], color[1], color[2], color[3]}},
        {{x0, y1, 0.0f}, {0.0f, 1.0f}, {color[0], color[1], color[2], color[3]}},
    };
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    qenRefCountPtr<qenRHIBuffer> vb = state().CreateVertexBuffer(vertices, 4, sizeof(vertex_t), RBOU_STATIC);
    qenRefCountPtr<qenRHIBuffer> ib = state().CreateIndexBuffer(indices, 6, 2, RBOU_STATIC);
    // The offsets follow vertex_t: 12 bytes of position, then 8 of texture coordinates, so the
    // colour starts at 20 and a vertex takes 36.
    const rhiVertexAttribute_t layout[3] = {{0, RVA_FLOAT3, 0, 0, 0, 0},
                                            {1, RVA_FLOAT2, 12, 0, 0, 0},
                                            {2, RVA_FLOAT4, 20, 0, 0, 0}};
    // Without culling the winding does not matter, so a caller may pass the corners in either
    // order.
    state().SetCull(false);
    state().DrawIndexedGeometry(RPT_TRIANGLES, vb.Get(), ib.Get(), layout, 3, 0, 0);
  }

  FILE* m_log = nullptr;
  qenTest::TempDir m_user;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
  MemoryPak m_pak;
  qenPakFile* m_previousPak = nullptr;
  qenEngineServices_t m_previousServices{};
  bool m_bStarted = false;
};

}  // namespace qenGLTest
