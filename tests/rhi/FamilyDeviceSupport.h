#pragma once
// One real device of either family, for tests that expect the same pixels from both:
// "opengl" on SDL's offscreen driver (llvmpipe), "vulkan" on lavapipe under the test's own
// X server with the validation layer on (any validation error fails the test) and the
// programs of the archive the build writes. Each back end's own test fixture does the
// start and the stop, so both stay exactly as their own tests run them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/rhi/opengl/GLTestSupport.h"
#include "tests/rhi/vulkan/VKShaderTestSupport.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace qenFamilyTest {

// The families every such test runs on, for INSTANTIATE_TEST_SUITE_P.
inline ::testing::internal::ValueArray<const char*, const char*> Families() {
  return ::testing::Values("opengl", "vulkan");
}
inline std::string FamilyName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

// Starts and stops one family's device; its package serves base/progs.
class Starter {
 public:
  virtual ~Starter() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool Started() const = 0;
};

class GLStarter final : public Starter, public qenGLTest::GLDeviceTest {
 public:
  GLStarter(int width, int height) : m_width(width), m_height(height) {}
  int WindowWidth() const override { return m_width; }
  int WindowHeight() const override { return m_height; }
  void Start() override {
    // A Vulkan test earlier in this process left SDL on the X server.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    for (int i = 0; i < 8 && SDL_WasInit(SDL_INIT_VIDEO) != 0; i++) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    for (const auto& file : m_progs.files) {
      m_pak.Set(file.first, file.second);
    }
    SetUp();
  }
  void Stop() override { TearDown(); }
  bool Started() const override { return m_bStarted; }
  void TestBody() override {}

 private:
  qenVKTest::ProgsPak m_progs;
  int m_width;
  int m_height;
};

class VKStarter final : public Starter, public qenVKTest::VKProgramsDeviceTest {
 public:
  VKStarter(int width, int height) : m_width(width), m_height(height) {}
  int WindowWidth() const override { return m_width; }
  int WindowHeight() const override { return m_height; }
  void Start() override { SetUp(); }
  void Stop() override { TearDown(); }
  bool Started() const override { return m_bStarted; }
  void TestBody() override {}

 private:
  int m_width;
  int m_height;
};

// A test run once per family with the same expectations.
class FamilyDeviceTest : public ::testing::TestWithParam<const char*> {
 protected:
  static constexpr int kSize = 64;
  virtual int WindowWidth() const { return kSize; }
  virtual int WindowHeight() const { return kSize; }

  void SetUp() override {
    if (IsVulkan()) {
      m_starter = std::make_unique<VKStarter>(WindowWidth(), WindowHeight());
    } else {
      m_starter = std::make_unique<GLStarter>(WindowWidth(), WindowHeight());
    }
    m_starter->Start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_starter->Started());
    ASSERT_STREQ(cvarRHIRenderFamily.GetString(), GetParam());
  }
  void TearDown() override {
    m_vertices = nullptr;
    m_indices = nullptr;
    if (m_starter) {
      m_starter->Stop();
    }
    m_starter.reset();
  }

  bool IsVulkan() const { return std::string(GetParam()) == "vulkan"; }
  static qenRHIState& state() { return *qenRHI::cState; }
  static qenRHIShader* DefaultProgram() { return qenRHI::cShaders->m_pDefaultShader; }

  // The window's pixels, bottom row first.
  std::vector<uint8_t> ReadWindow() {
    std::vector<uint8_t> pixels(kSize * kSize * 4, 0xCD);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    return pixels;
  }
  static std::string PixelAt(const std::vector<uint8_t>& pixels, int x, int y, int width = kSize) {
    return qenGLTest::Hex(&pixels[static_cast<size_t>((y * width + x) * 4)]);
  }
  // A texture's texels as its format stores them (0xCD where nothing was read).
  static std::vector<uint8_t> Read(qenRHITexture* texture) {
    std::vector<uint8_t> texels(
        qenRHI::GetTextureDataSize(texture->Width(), texture->Height(), 1, texture->GetPixelFormat(), 0), 0xCD);
    void* destination = texels.data();
    texture->ReadTexels(&destination);
    return texels;
  }

  // A quad over [x0, x1] x [y0, y1] in clip space at depth z, texture coordinates 0..1,
  // one colour, through the default program.
  void DrawQuad(float x0, float y0, float x1, float y1, const float color[4], float z = 0.0f) {
    struct vertex_t {
      float position[3];
      float uv[2];
      float color[4];
    };
    const vertex_t vertices[4] = {
        {{x0, y0, z}, {0.0f, 0.0f}, {color[0], color[1], color[2], color[3]}},
        {{x1, y0, z}, {1.0f, 0.0f}, {color[0], color[1], color[2], color[3]}},
        {{x1, y1, z}, {1.0f, 1.0f}, {color[0], color[1], color[2], color[3]}},
        {{x0, y1, z}, {0.0f, 1.0f}, {color[0], color[1], color[2], color[3]}},
    };
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    m_vertices = state().CreateVertexBuffer(vertices, 4, sizeof(vertex_t), RBOU_STATIC);
    m_indices = state().CreateIndexBuffer(indices, 6, 2, RBOU_STATIC);
    static constexpr rhiVertexAttribute_t layout[3] = {
        {0, RVA_FLOAT3, 0, 0, 0, 0}, {1, RVA_FLOAT2, 12, 0, 0, 0}, {2, RVA_FLOAT4, 20, 0, 0, 0}};
    DefaultProgram()->Bind();
    state().SetCull(false);
    state().DrawIndexedGeometry(RPT_TRIANGLES, m_vertices.Get(), m_indices.Get(), layout, 3, 0, 0);
  }

  std::unique_ptr<Starter> m_starter;
  qenRefCountPtr<qenRHIBuffer> m_vertices;
  qenRefCountPtr<qenRHIBuffer> m_indices;
};

}  // namespace qenFamilyTest
