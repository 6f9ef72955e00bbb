// Vulkan shader programs on lavapipe under Xvfb with validation: the base package's sources
// compiled in the back end, the archive the console command writes, and programs read
// from it binding and taking their loose uniforms.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/windows/Registry.h"
#include "tests/rhi/vulkan/VKShaderTestSupport.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace {

using qenVKTest::VKDeviceTest;
using qenVKTest::WasPrinted;

class VKShaderDeviceTest : public VKDeviceTest {
 protected:
  void SetUp() override {
    VKDeviceTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    // The start loaded the archive; these tests begin from an empty manager.
    shaders().Shutdown();
    setenv("QEN_TEST_VK_BASE", m_base.Str().c_str(), 1);
    SetBasePathSource([]() -> qenStr { return qenStr(std::getenv("QEN_TEST_VK_BASE")); });
    qenRegistry::SetStoreFile((m_base.Str() + "/no-registry.ini").c_str());
    qenRegistry::SetValue(qenRegistryView::VIEW_DEFAULT, "Software\\LunarG\\VulkanSDK", "VK_SDK_PATHs", "/usr");
  }
  void TearDown() override {
    shaders().Shutdown();
    cvarVKCompileShaders.ResetToDefault();
    qenRegistry::ClearValues();
    qenRegistry::SetStoreFile(nullptr);
    SetBasePathSource(nullptr);
    VKDeviceTest::TearDown();
  }
  static qenRHIShaderManagerVK& shaders() { return qenRHIVulkan::Shaders(); }

  qenTest::TempDir m_base;
};

TEST_F(VKShaderDeviceTest, TheCommandWritesTheToolsArchiveWhoseProgramsBind) {
  cvarVKCompileShaders.Set("1");
  shaders().InitShaders();
  ASSERT_NE(shaders().m_pDefaultShader, nullptr);
  ASSERT_FALSE(shaders().m_pDefaultShader->HasFailed()) << qenVKTest::Printed().back();

  cvarRHIRenderFamily.Set("vulkan");
  Cmd_Find("buildVKShaderArchive")->GetHandler()();
  const std::string built = qenTest::ReadFileText(m_base.Path() / "progs" / "vkShaders.bin");
  const std::string tool = qenTest::ReadFileText(qenVKTest::ToolShaderArchivePath());
  ASSERT_FALSE(built.empty());
  EXPECT_TRUE(built == tool) << built.size() << " bytes against the tool's " << tool.size();
  // Only the archive is left in the base folder: the compiler's files are gone.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(m_base.Path()),
                          std::filesystem::recursive_directory_iterator()),
            2);

  // Every program of the package is in it.
  qenArray<qenVKArchivedProgram_t> programs;
  qenVKReadShaderArchive(built.data(), built.size(), programs);
  EXPECT_EQ(programs.Length(), m_pak.Programs().size() + 1);  // and "_default"

  shaders().Shutdown();
  cvarVKCompileShaders.Set("0");
  shaders().LoadShaderArchiveFrom(built.data(), built.size());
  ASSERT_NE(shaders().m_pDefaultShader, nullptr);

  // A program binds once: the dirty bits only for a change.
  auto* blur = static_cast<qenRHIShaderVK*>(shaders().LoadShader("progs/bilateralBlur_H"));
  ASSERT_NE(blur, shaders().m_pDefaultShader);
  EXPECT_NE(blur->m_cPipelineLayout, static_cast<VkPipelineLayout>(VK_NULL_HANDLE));
  EXPECT_EQ(blur->m_stageCreateInfos.Length(), 2u);
  state().m_dwDirtyBits = 0;
  EXPECT_FALSE(blur->Bind());
  EXPECT_EQ(state().m_dwDirtyBits, qenRHIStateVK::DIRTY_SHADER | qenRHIStateVK::DIRTY_PIPELINE);
  state().m_dwDirtyBits = 0;
  EXPECT_TRUE(blur->Bind());
  EXPECT_EQ(state().m_dwDirtyBits, 0);
  EXPECT_EQ(shaders().BindedShader(), blur);

  // The loose uniforms of its fragment stage: uStrides, uGaussWeights[6], uTextureSize.
  qenRHIShaderVK::stageInfo_s& fragment = blur->m_stages[1];
  ASSERT_NE(fragment.pGlobalBuffer, nullptr);
  EXPECT_EQ(blur->m_stages[0].pGlobalBuffer, nullptr);  // the vertex stage has none
  EXPECT_EQ(fragment.layout.blockSize, 120);
  const float weights[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  blur->SetUniformFloatArray("uGaussWeights", weights, 8);  // two more than declared
  blur->SetUniformFloat("uStrides", 9.0f);
  blur->SetUniformFloat("uNotDeclared", 5.0f);
  auto* copy = static_cast<const float*>(static_cast<qenRHIUniformBufferVK*>(fragment.pGlobalBuffer.Get())->GetEmulatedBuffer());
  EXPECT_EQ(copy[0], 9.0f);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(copy[4 + 4 * i], weights[i]) << i;
  }
  EXPECT_EQ(copy[28], 0.0f);  // uTextureSize at 112 untouched by the extra weights
  EXPECT_EQ(copy[29], 0.0f);

  // A name outside the archive is the default program, and no entry is made.
  EXPECT_EQ(shaders().LoadShader("progs/notThere"), shaders().m_pDefaultShader);
  EXPECT_EQ(shaders().FindShader("progs/notThere"), nullptr);
  shaders().BindDefaultShader();
  EXPECT_EQ(shaders().BindedShader(), shaders().m_pDefaultShader);
}

TEST_F(VKShaderDeviceTest, CompileModeKeepsAnEntryForAFailedProgram) {
  cvarVKCompileShaders.Set("1");
  shaders().InitShaders();
  ASSERT_NE(shaders().m_pDefaultShader, nullptr);
  EXPECT_EQ(shaders().LoadShader("progs/notThere"), shaders().m_pDefaultShader);
  EXPECT_TRUE(WasPrinted("qenRHIShaderVK::CompileProgram: progs/notThere.shader not found\n"));
  qenRHIShader* entry = shaders().FindShader("progs/notThere");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->HasFailed());
  qenVKTest::Printed().clear();
  EXPECT_EQ(shaders().LoadShader("progs/notThere"), shaders().m_pDefaultShader);
  EXPECT_FALSE(WasPrinted("qenRHIShaderVK::CompileProgram: progs/notThere.shader not found\n"));
  // Names that would leave the base folder never reach the compiler.
  EXPECT_EQ(shaders().LoadShader("../progs/default"), shaders().m_pDefaultShader);
  EXPECT_TRUE(shaders().FindShader("../progs/default")->HasFailed());

  // A reload rebuilds every program and binds the default one.
  shaders().ReloadShaders();
  EXPECT_EQ(shaders().BindedShader(), shaders().m_pDefaultShader);
  EXPECT_FALSE(shaders().m_pDefaultShader->HasFailed());
}

// A program whose vertex stage samples a texture as well: each stage counts its own
// combined samplers from unit 0, so the fragment stage's two read units 0 and 1.
const char* const kVertexSampling = R"(
#define var_in __in__
#define var_out __out__
#define SAMPLER_UNIFORM layout(__binding__) uniform
#ifdef SHADER_VERTEX
SAMPLER_UNIFORM sampler2D uHeight;
var_in vec4 attrib0;
var_in vec2 attrib1;
var_in vec4 attrib2;
var_out vec4 vSampled;
void main() {
  vSampled = textureLod(uHeight, vec2(0.5), 0.0);
  gl_Position = vec4(attrib0.xyz, 1.0);
}
#endif
#ifdef SHADER_PIXEL
__out__ vec4 outFragment0;
SAMPLER_UNIFORM sampler2D uFirst;
SAMPLER_UNIFORM sampler2D uSecond;
var_in vec4 vSampled;
void main() {
  vec4 first = texture(uFirst, vec2(0.5));
  vec4 second = texture(uSecond, vec2(0.5));
  outFragment0 = vec4(first.r, second.g, vSampled.r, 1.0);
}
#endif
)";

TEST_F(VKShaderDeviceTest, BothStagesSampleAndTheFragmentStageReadsUnitsZeroAndOne) {
  cvarVKCompileShaders.Set("1");
  m_pak.Set("progs/vertexSampling.shader", kVertexSampling);
  shaders().InitShaders();
  qenRHIShader* program = shaders().LoadShader("progs/vertexSampling");
  ASSERT_NE(program, shaders().m_pDefaultShader) << qenVKTest::Printed().back();
  ASSERT_FALSE(program->HasFailed());
  // Unit 0 red, unit 1 green: the vertex stage's one sampler and the fragment stage's
  // first read red, the fragment stage's second green.
  const uint8_t red[4] = {255, 0, 0, 255};
  const uint8_t green[4] = {0, 255, 0, 255};
  qenRefCountPtr<qenRHI2DTexture> unit0(
      state().Create2DTexture(red, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, 1, 1, 1, 1, 1));
  qenRefCountPtr<qenRHI2DTexture> unit1(
      state().Create2DTexture(green, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, 1, 1, 1, 1, 1));
  state().BeginFrameTiming();
  state().SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  state().SetTextureUnit(0);
  state().BindTexture(unit0.Get());
  state().SetTextureUnit(1);
  state().BindTexture(unit1.Get());
  state().SetTextureUnit(0);
  program->Bind();
  struct vertex_t {
    float position[3];
    float uv[2];
    float color[4];
  };
  const vertex_t vertices[4] = {{{-1, -1, 0}, {0, 0}, {1, 1, 1, 1}},
                                {{1, -1, 0}, {1, 0}, {1, 1, 1, 1}},
                                {{1, 1, 0}, {1, 1}, {1, 1, 1, 1}},
                                {{-1, 1, 0}, {0, 1}, {1, 1, 1, 1}}};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  qenRefCountPtr<qenRHIBuffer> vb = state().CreateVertexBuffer(vertices, 4, sizeof(vertex_t), RBOU_STATIC);
  qenRefCountPtr<qenRHIBuffer> ib = state().CreateIndexBuffer(indices, 6, 2, RBOU_STATIC);
  const rhiVertexAttribute_t layout[3] = {
      {0, RVA_FLOAT3, 0, 0, 0, 0}, {1, RVA_FLOAT2, 12, 0, 0, 0}, {2, RVA_FLOAT4, 20, 0, 0, 0}};
  state().SetCull(false);
  state().DrawIndexedGeometry(RPT_TRIANGLES, vb.Get(), ib.Get(), layout, 3, 0, 0);
  std::vector<uint8_t> pixels(kSize * kSize * 4, 0xCD);
  void* destination = pixels.data();
  state().ResetViewport();
  state().ReadPixels(&destination);
  EXPECT_EQ(qenGLTest::Hex(&pixels[(32 * kSize + 32) * 4]), "FFFFFFFF");
}

}  // namespace
