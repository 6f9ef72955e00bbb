// The device-free half of Vulkan shader programs: the type table and block layout, the
// rewrite into Vulkan GLSL, the compiler's discovery and run, and the shader archive with
// its checks against damage.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/Lexer.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/windows/Registry.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/rhi/vulkan/VKShader.h"
#include "tests/rhi/vulkan/VKShaderTestSupport.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

// The tests that compile run this program, so they need it installed at this path.
constexpr const char* kCompiler = "/usr/bin/glslangValidator";

qenArray<qenVKToken_t> Tokens(const std::string& source) {
  // The lexer frees its text as tagged memory.
  char* text = static_cast<char*>(QEN_MALLOC(source.size() + 1, qenMemory::StaticHeap()));
  // The copy includes the terminator, but the length given to the lexer does not. The lexer takes
  // over the text, so it is not freed here.
  std::memcpy(text, source.c_str(), source.size() + 1);
  qenLexer lexer("test.shader", text, source.size());
  qenArray<qenVKToken_t> tokens;
  qenVKTokenize(lexer, tokens);
  return tokens;
}

// A fragment stage with loose uniforms (a float array among them), two samplers, a block
// and stage inputs and outputs.
constexpr const char* kFragmentSource =
    "uniform mat4 uMatrix;\n"
    "uniform float uWeights[4];\n"
    "uniform vec2 uOffset;\n"
    "layout(__binding__) uniform sampler2D uDiffuse;\n"
    "layout(__binding__) uniform sampler2D uMask;\n"
    "layout(std140, __binding__) uniform RenderView {\n"
    "  mat4 uProjection;\n"
    "};\n"
    "__in__ vec2 vTexCoord;\n"
    "__in__ vec4 vColor;\n"
    "__out__ vec4 outFragment0;\n"
    "void main() {\n"
    "  outFragment0 = texture(uDiffuse, vTexCoord + uOffset) * texture(uMask, vTexCoord).r * uWeights[1] * 0.5;\n"
    "}\n";

// The exact text expected for the source above. The loose uniforms move into one block at binding
// 0, then samplers and blocks take bindings 1 to 3 in source order. Inputs and outputs count their
// locations separately, each from 0. Blank lines are part of the comparison.
constexpr const char* kFragmentRewritten =
    "#version 450\n"
    "#extension GL_ARB_separate_shader_objects : enable\n"
    "\n"
    "layout(set = 1, binding = 0) uniform Global_Fragment {\n"
    "    mat4 uMatrix;\n"
    "    float uWeights[4];\n"
    "    vec2 uOffset;\n"
    "};\n"
    "\n"
    "\n"
    "\n"
    "\n"
    "layout(set = 1, binding = 1) uniform sampler2D uDiffuse;\n"
    "layout(set = 1, binding = 2) uniform sampler2D uMask;\n"
    "layout(std140, set = 1, binding = 3) uniform RenderView {\n"
    "  mat4 uProjection;\n"
    "};\n"
    "layout (location = 0) in vec2 vTexCoord;\n"
    "layout (location = 1) in vec4 vColor;\n"
    "layout (location = 0) out vec4 outFragment0;\n"
    "void main() {\n"
    "  outFragment0 = texture(uDiffuse, vTexCoord + uOffset) * texture(uMask, vTexCoord).r * uWeights[1] * 0.5;\n"
    "}\n";

TEST(VKShaderRewriteTest, RewritesLooseUniformsBindingsAndLocations) {
  qenVKStageLayout_t layout;
  qenStr out;
  qenStr error;
  // Goes in as the first free binding and comes back as the next one: the uniform block, two
  // samplers and RenderView use 0 to 3, which leaves 4.
  uint32_t binding = 0;
  ASSERT_TRUE(qenVKRewriteSource(Tokens(kFragmentSource), 1, 1, binding, layout, out, error)) << error.c_str();
  EXPECT_STREQ(out.c_str(), kFragmentRewritten);
  EXPECT_EQ(binding, 4u);
  EXPECT_EQ(layout.blockBinding, 0);
  // The matrix takes 0 to 64. Each of the four floats takes 16 bytes as an array element, so the
  // array ends at 128, and the vec2 brings the block to 136.
  EXPECT_EQ(layout.blockSize, 136);
  ASSERT_EQ(layout.globals.Length(), 3u);
  EXPECT_EQ(layout.globals[0].offset, 0u);
  EXPECT_EQ(layout.globals[1].offset, 64u);
  EXPECT_EQ(layout.globals[1].count, 4);
  EXPECT_EQ(layout.globals[2].offset, 128u);
  // The index ties the uniform to its entry in the block's member list, here the third.
  EXPECT_EQ(layout.globals[2].memberIndex, 2);
}

TEST(VKShaderRewriteTest, WithoutLooseUniformsTheFirstSamplerTakesBindingZero) {
  qenVKStageLayout_t layout;
  qenStr out;
  qenStr error;
  uint32_t binding = 0;
  ASSERT_TRUE(qenVKRewriteSource(Tokens("layout(__binding__) uniform sampler2D uDiffuse;\n"), 1, 1, binding, layout,
                                 out, error));
  EXPECT_STREQ(out.c_str(),
               "#version 450\n#extension GL_ARB_separate_shader_objects : enable\n\n"
               "layout(set = 1, binding = 0) uniform sampler2D uDiffuse;\n");
  // No loose uniforms means no block: its binding is -1, its size 0, and no binding number is used
  // up for it.
  EXPECT_EQ(layout.blockBinding, -1);
  EXPECT_EQ(layout.blockSize, 0);
  EXPECT_TRUE(layout.members.IsEmpty());
}

TEST(VKShaderRewriteTest, MalformedDeclarationsAreReportedNotCrashed) {
  // A source that breaks off or lacks a token, with the exact message expected. Running out of
  // tokens is reported as finding the end of file, so the parser must check for the end before it
  // reads on.
  struct row_t {
    const char* source;
    const char* error;
  };
  const row_t rows[] = {
      {"uniform float x[4;\n", "Expected ], but found: ; (5 : 16)"},
      {"uniform float x[;\n", "Expected number, but found: ; (5 : 1)"},
      {"layout(__binding__ uniform sampler2D s;\n", "Expected ), but found: uniform (18 : 14)"},
      {"layout(__binding__) uniform", "Expected identifier, but found: end of file (26 : 18)"},
      {"uniform float", "Expected identifier, but found: end of file (26 : 18)"},
  };
  for (const row_t& row : rows) {
    // Fresh for each row, since a failed rewrite may leave its outputs half filled.
    qenVKStageLayout_t layout;
    qenStr out;
    qenStr error;
    uint32_t binding = 0;
    EXPECT_FALSE(qenVKRewriteSource(Tokens(row.source), 0, 0, binding, layout, out, error)) << row.source;
    EXPECT_STREQ(error.c_str(), row.error) << row.source;
  }
}

TEST(VKShaderLayoutTest, TypeTableAndOffsets) {
  // Size and alignment are separate columns: a vec3 has 12 bytes but aligns to 16. The member type
  // is 3 for the float types and 1 for int, bool and the integer vectors.
  struct typeRow_t {
    const char* type;
    uint32_t size;
    int32_t memberType, alignment, rows, columns;
  };
  const typeRow_t types[] = {
      {"float", 4, 3, 4, 1, 1},  {"vec2", 8, 3, 8, 2, 1},   {"vec3", 12, 3, 16, 3, 1}, {"vec4", 16, 3, 16, 4, 1},
      {"ivec2", 8, 1, 4, 2, 1},  {"ivec3", 12, 1, 4, 3, 1}, {"ivec4", 16, 1, 4, 4, 1}, {"mat2", 16, 3, 4, 2, 2},
      {"mat3", 36, 3, 4, 3, 3},  {"mat4", 64, 3, 16, 4, 4}, {"int", 4, 1, 4, 1, 1},    {"bool", 4, 1, 4, 1, 1},
  };
  for (const typeRow_t& row : types) {
    EXPECT_EQ(qenVKGLSLTypeSize(row.type), row.size) << row.type;
    // The array count of 3 is passed in and must come back unchanged, whatever the type.
    const uniformMember_t member = qenVKGLSLUniformMember("u", row.type, 3);
    EXPECT_EQ(member.type, row.memberType) << row.type;
    EXPECT_EQ(member.alignment, row.alignment) << row.type;
    EXPECT_EQ(member.rows, row.rows) << row.type;
    EXPECT_EQ(member.columns, row.columns) << row.type;
    EXPECT_EQ(member.count, 3) << row.type;
  }

  // Offsets follow from alignment and size. In the last row two vec3 elements of 16 bytes end at
  // 32, the vec2 ends at 40, and the matrix moves up to 48 and ends at 112. In the first row the
  // block size is 12, so the total is not rounded up to 16.
  struct layoutRow_t {
    const char* source;
    std::vector<uint64_t> offsets;
    int32_t blockSize;
  };
  const layoutRow_t layouts[] = {
      {"uniform vec2 a; uniform float b;", {0, 8}, 12},
      {"uniform float a; uniform vec3 b;", {0, 16}, 32},
      {"uniform float a[4]; uniform float b;", {0, 64}, 68},
      {"uniform vec3 a[2]; uniform vec2 b; uniform mat4 c;", {0, 32, 48}, 112},
  };
  for (const layoutRow_t& row : layouts) {
    qenVKStageLayout_t layout;
    qenStr error;
    ASSERT_TRUE(qenVKParseGlobalUniforms(Tokens(row.source), layout, error)) << row.source;
    ASSERT_EQ(layout.globals.Length(), row.offsets.size()) << row.source;
    for (uint32_t i = 0; i < layout.globals.Length(); ++i) {
      EXPECT_EQ(layout.globals[i].offset, row.offsets[i]) << row.source << " #" << i;
    }
    EXPECT_EQ(layout.blockSize, row.blockSize) << row.source;
  }
}

TEST(VKShaderCompileTest, DefinesNamesAndPaths) {
  // The arguments are the stage and two flags, for AMD and NVIDIA. When both are set only AMD is
  // defined.
  EXPECT_STREQ(qenVKCompileDefines(0, false, false).c_str(), "SHADER_VERTEX GLSL_VERSION=450 VULKAN");
  EXPECT_STREQ(qenVKCompileDefines(1, true, true).c_str(), "SHADER_PIXEL GLSL_VERSION=450 VULKAN AMD");
  EXPECT_STREQ(qenVKCompileDefines(1, false, true).c_str(), "SHADER_PIXEL GLSL_VERSION=450 VULKAN NVIDIA");

  // A program name becomes part of file paths and of a compiler run. Names with a parent folder, a
  // leading slash, a backslash, a space or shell characters are refused, and so is the empty name;
  // letters, digits, underscore, hyphen and inner slashes pass.
  struct nameRow_t {
    const char* name;
    bool safe;
  };
  const nameRow_t names[] = {
      {"progs/default", true},     {"progs/SMAA/smaa_edge-1", true}, {"../progs/default", false},
      {"progs/../../etc", false},  {"/etc/passwd", false},           {"progs\\default", false},
      {"progs/a b", false},        {"progs/a;rm", false},            {"", false},
      {"progs/$(x)", false},
  };
  for (const nameRow_t& row : names) {
    EXPECT_EQ(qenVKIsSafeProgramName(row.name), row.safe) << row.name;
  }

  // Exactly one separator stands between the parts, however many the base ends with or the file
  // name begins with.
  EXPECT_STREQ(qenVKJoinPath("/base", "default.vert").c_str(), "/base/default.vert");
  EXPECT_STREQ(qenVKJoinPath("/base/", "default.vert").c_str(), "/base/default.vert");
  EXPECT_STREQ(qenVKJoinPath("/base//", "/default.vert").c_str(), "/base/default.vert");
}

class VKShaderCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the registry at a file that does not exist in the fresh folder and drops held values,
    // so an SDK set up on the machine cannot change the results.
    qenRegistry::SetStoreFile((m_dir.Str() + "/no-registry.ini").c_str());
    qenRegistry::ClearValues();
  }
  void TearDown() override {
    // The registry is global, so both the values and the store file are reset for the tests that
    // follow.
    qenRegistry::ClearValues();
    qenRegistry::SetStoreFile(nullptr);
  }
  // Collects the printed warnings in order. Tests check them by index and clear the list between
  // steps.
  qenTest::ScopedWarningApp m_app;
  qenTest::TempDir m_dir;
};

TEST_F(VKShaderCompilerTest, TheCompilerComesFromTheLastSDKPath) {
  qenStr compiler;
  // Without a registry value there is no fallback path: the search fails with one warning.
  EXPECT_FALSE(qenVKFindCompiler(compiler));
  ASSERT_EQ(m_app.warnings.size(), 1u);
  EXPECT_EQ(m_app.warnings[0], "qenRHIShaderVK::CompileProgram: No Vulkan SDK detected!\n");

  m_app.warnings.clear();
  qenRegistry::SetValue(qenRegistryView::VIEW_DEFAULT, "Software\\LunarG\\VulkanSDK", "VK_SDK_PATHs", "/usr");
  ASSERT_TRUE(qenVKFindCompiler(compiler));
  EXPECT_STREQ(compiler.c_str(), "/usr/bin/glslangValidator");
  EXPECT_TRUE(m_app.warnings.empty());

  // Paths are separated by semicolons and the last one wins, with two warnings that name the
  // choice. Its trailing slash must not appear twice in the result. The folder need not exist, as
  // only the path is put together here.
  qenRegistry::SetValue(qenRegistryView::VIEW_DEFAULT, "Software\\LunarG\\VulkanSDK", "VK_SDK_PATHs",
                        "/opt/old-sdk;/opt/new-sdk/");
  ASSERT_TRUE(qenVKFindCompiler(compiler));
  EXPECT_STREQ(compiler.c_str(), "/opt/new-sdk/bin/glslangValidator");
  ASSERT_EQ(m_app.warnings.size(), 2u);
  EXPECT_EQ(m_app.warnings[0], "qenRHIShaderVK::CompileProgram: Multiple SDK paths has been detected!\n");
  EXPECT_EQ(m_app.warnings[1], "Choosing /opt/new-sdk/\n");
}

TEST_F(VKShaderCompilerTest, CompilesThroughTheArgumentVectorAndLeavesNoFiles) {
  // Already Vulkan GLSL, so it goes to the compiler without the rewrite.
  const qenStr source =
      "#version 450\nlayout (location = 0) out vec4 outFragment0;\nvoid main() { outFragment0 = vec4(1.0); }\n";
  qenArray<uint8_t> spirv;
  // The base folder without its trailing separator still names one file for both sides.
  ASSERT_TRUE(qenVKCompileGLSL(kCompiler, m_dir.Str().c_str(), "progs/sub/flat", 1, source, spirv));
  qenVKReflectModule_t module;
  qenStr error;
  ASSERT_TRUE(qenVKReflectSPIRV(spirv.Ptr(), spirv.Length(), module, error)) << error.c_str();
  // 4 is the fragment model in SPIR-V, which matches stage 1 given to the compiler.
  EXPECT_EQ(module.executionModel, 4);
  // The name has folders in it, yet neither a file nor a folder may stay behind.
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));

  // A missing compiler, and names that would leave the folder, fail with nothing left.
  EXPECT_FALSE(qenVKCompileGLSL("/nonexistent/bin/glslangValidator", m_dir.Str().c_str(), "progs/flat", 1, source,
                                spirv));
  EXPECT_FALSE(qenVKCompileGLSL(kCompiler, m_dir.Str().c_str(), "../escape", 1, source, spirv));
  EXPECT_FALSE(qenVKCompileGLSL(kCompiler, m_dir.Str().c_str(), "progs/x;touch y", 1, source, spirv));
  // The array still held the first module, so a failed compile must empty it and not leave old
  // code for the caller to use.
  EXPECT_TRUE(spirv.IsEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
  // Wrong GLSL: the compiler's complaint shows and no module comes back.
  EXPECT_FALSE(qenVKCompileGLSL(kCompiler, m_dir.Str().c_str(), "progs/bad", 0, qenStr("void main() { x }\n"), spirv));
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

// Every program of the base package, both stages, through the preprocessor, the rewrite,
// glslangValidator and reflection; the vertex outputs meet the fragment inputs.
TEST_F(VKShaderCompilerTest, EveryBaseProgramCompilesInBothStages) {
  qenVKTest::ProgsPak pak;
  // The pak pointer is global. It is put back at the end, so the checks in between use EXPECT: a
  // failing ASSERT would return early and leave it pointing at a destroyed local.
  qenPakFile* previous = qen::cPakFile;
  qen::cPakFile = &pak;
  const std::vector<std::string> programs = pak.Programs();
  // With an empty list the loop would check nothing and the test would pass.
  EXPECT_GE(programs.size(), 19u);
  for (const std::string& program : programs) {
    uint32_t binding = 0;
    qenVKStageLayout_t layouts[2];
    qenVKReflectModule_t modules[2];
    for (int32_t stage = 0; stage < 2; ++stage) {
      if (stage == 1) {
        // Each stage has its own descriptor set, passed as the stage number, so the fragment
        // bindings start from 0 again.
        binding = 0;
      }
      EXPECT_TRUE(qenVKBuildStage(program.c_str(), stage, static_cast<uint32_t>(stage), binding, false, false,
                                  kCompiler, m_dir.Str().c_str(), layouts[stage], modules[stage]))
          << program << " stage " << stage << ": " << (m_app.warnings.empty() ? "" : m_app.warnings.back());
    }
    // Vertex resources stay in set 0 and fragment resources stay out of it, so equal binding
    // numbers in the two stages cannot meet. Both checks also let a negative set number through.
    EXPECT_LE(modules[0].descriptorSet, 0) << program;
    EXPECT_NE(modules[1].descriptorSet, 0) << program;
  }
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
  qen::cPakFile = previous;
}

TEST_F(VKShaderCompilerTest, TheArchiveCommandWantsTheVulkanFamily) {
  // The capital V does not count as the family: the command refuses it with the same line as the
  // default setting.
  cvarRHIRenderFamily.Set("Vulkan");
  qenVKBuildShaderArchiveCommand();
  cvarRHIRenderFamily.ResetToDefault();
  qenVKBuildShaderArchiveCommand();
  ASSERT_EQ(m_app.warnings.size(), 2u);
  EXPECT_EQ(m_app.warnings[0], "Must be in Vulkan mode before compiling SPIRV shaders\n");
  EXPECT_EQ(m_app.warnings[1], "Must be in Vulkan mode before compiling SPIRV shaders\n");
}

// One stage compiled and laid out as the back end does it.
void BuildStage(const qenTest::TempDir& dir, const char* source, int32_t stage, qenVKStageLayout_t& layout,
                qenVKReflectModule_t& module) {
  // ASSERT needs a function returning void, so the results leave through references. A failure
  // returns from this helper only, and the caller goes on.
  qenStr text;
  qenStr error;
  uint32_t binding = 0;
  // The stage number serves as the descriptor set as well: vertex in set 0, fragment in set 1.
  ASSERT_TRUE(qenVKRewriteSource(Tokens(source), stage, static_cast<uint32_t>(stage), binding, layout, text, error));
  qenArray<uint8_t> spirv;
  ASSERT_TRUE(qenVKCompileGLSL(kCompiler, dir.Str().c_str(), "progs/test", stage, text, spirv)) << text.c_str();
  ASSERT_TRUE(qenVKReflectSPIRV(spirv.Ptr(), spirv.Length(), module, error)) << error.c_str();
}

// One loose uniform and two inputs. The archive tests count on a single global here and on input
// locations 0 and 1.
constexpr const char* kVertexSource =
    "uniform mat4 uTransform;\n"
    "__in__ vec4 attrib0;\n"
    "__in__ vec2 attrib1;\n"
    "__out__ vec2 vTexCoord;\n"
    "void main() { gl_Position = uTransform * attrib0; vTexCoord = attrib1; }\n";
// uTint fills bytes 0 to 16 and uWeights, at index 1, takes four 16-byte elements up to 80. The
// damage tests change these two records.
constexpr const char* kPixelSource =
    "uniform vec4 uTint;\n"
    "uniform float uWeights[4];\n"
    "layout(__binding__) uniform sampler2D uDiffuse;\n"
    "__in__ vec2 vTexCoord;\n"
    "__out__ vec4 outFragment0;\n"
    "void main() { outFragment0 = texture(uDiffuse, vTexCoord) * uTint * uWeights[2]; }\n";

class VKShaderArchiveTest : public VKShaderCompilerTest {
 protected:
  void SetUp() override {
    // Runs first because it isolates the registry. Both stages are then compiled anew for each
    // test into the fixture's records.
    VKShaderCompilerTest::SetUp();
    BuildStage(m_dir, kVertexSource, 0, m_layouts[0], m_modules[0]);
    BuildStage(m_dir, kPixelSource, 1, m_layouts[1], m_modules[1]);
  }
  // The archive of one program, with a change to its records first.
  template <class F>
  qenArchive Archive(F change) {
    // Works on copies, so a change damages one archive and leaves the fixture's records intact for
    // the next.
    qenVKStageLayout_t layouts[2] = {m_layouts[0], m_layouts[1]};
    qenVKReflectModule_t modules[2] = {m_modules[0], m_modules[1]};
    // The change comes before writing, so the archive is well formed as a container and only the
    // content of its records is wrong.
    change(layouts, modules);
    qenArchive names;
    qenArchive programs;
    qenVKAppendArchivedProgram(names, programs, "progs/test", layouts, modules);
    // The file is two blocks in this order, the names and then the programs; the reader depends on
    // it.
    qenArchive root;
    root.AddArchive(names);
    root.AddArchive(programs);
    return root;
  }
  static std::string LoadError(const qenArchive& archive) {
    qenArray<qenVKArchivedProgram_t> programs;
    try {
      qenVKReadShaderArchive(archive.GetData(), static_cast<uint64_t>(archive.GetSize()), programs);
    } catch (const qenException& e) {
      return e.what();
    }
    // An empty text means the archive was accepted, so damage that goes unnoticed fails the
    // comparison in the test.
    return "";
  }
  qenVKStageLayout_t m_layouts[2];
  qenVKReflectModule_t m_modules[2];
};

TEST_F(VKShaderArchiveTest, RoundTripGivesEqualRecords) {
  // The change does nothing, so what is read back must equal the fixture's records.
  const qenArchive archive = Archive([](qenVKStageLayout_t*, qenVKReflectModule_t*) {});
  qenArray<qenVKArchivedProgram_t> programs;
  qenVKReadShaderArchive(archive.GetData(), static_cast<uint64_t>(archive.GetSize()), programs);
  ASSERT_EQ(programs.Length(), 1u);
  EXPECT_STREQ(programs[0].name.c_str(), "progs/test");
  for (int32_t s = 0; s < 2; ++s) {
    const qenVKStageLayout_t& read = programs[0].layouts[s];
    const qenVKStageLayout_t& wrote = m_layouts[s];
    EXPECT_EQ(read.blockBinding, wrote.blockBinding);
    EXPECT_EQ(read.blockSize, wrote.blockSize);
    // The lengths are asserted before the loop, because it indexes both lists with the same i.
    ASSERT_EQ(read.globals.Length(), wrote.globals.Length());
    for (uint32_t i = 0; i < read.globals.Length(); ++i) {
      EXPECT_STREQ(read.globals[i].name.c_str(), wrote.globals[i].name.c_str());
      EXPECT_STREQ(read.globals[i].type.c_str(), wrote.globals[i].type.c_str());
      EXPECT_EQ(read.globals[i].offset, wrote.globals[i].offset);
      EXPECT_EQ(read.globals[i].elementSize, wrote.globals[i].elementSize);
      EXPECT_EQ(read.globals[i].count, wrote.globals[i].count);
      EXPECT_EQ(read.globals[i].memberIndex, wrote.globals[i].memberIndex);
    }
    ASSERT_EQ(read.members.Length(), wrote.members.Length());
    for (uint32_t i = 0; i < read.members.Length(); ++i) {
      EXPECT_STREQ(read.members[i].name.c_str(), wrote.members[i].name.c_str());
      EXPECT_EQ(read.members[i].alignment, wrote.members[i].alignment);
      EXPECT_EQ(read.members[i].count, wrote.members[i].count);
    }
    const qenVKReflectModule_t& module = programs[0].modules[s];
    // Equal lengths first, so that comparing CodeSize bytes stays inside both arrays.
    ASSERT_EQ(module.code.Length(), m_modules[s].code.Length());
    EXPECT_EQ(std::memcmp(module.code.Ptr(), m_modules[s].code.Ptr(), module.CodeSize()), 0);
  }
  // What reflection read: vertex inputs 0 and 1, the fragment stage's block and sampler
  // in set 1.
  const qenVKReflectModule_t& vertex = programs[0].modules[0];
  ASSERT_EQ(vertex.inputLocations.Length(), 2u);
  EXPECT_EQ(vertex.inputLocations[1], 1u);
  EXPECT_EQ(vertex.descriptorSet, 0);
  const qenVKReflectModule_t& pixel = programs[0].modules[1];
  EXPECT_EQ(pixel.descriptorSet, 1);
  // The two loose uniforms appear as one buffer at binding 0 and the sampler follows at binding 1.
  ASSERT_EQ(pixel.bindings.Length(), 2u);
  EXPECT_EQ(pixel.bindings[0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  EXPECT_STREQ(pixel.bindings[0].typeName.c_str(), "Global_Fragment");
  EXPECT_EQ(pixel.bindings[1].binding, 1u);
  EXPECT_EQ(pixel.bindings[1].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
}

TEST_F(VKShaderArchiveTest, DamagedArchivesAreRefused) {
  // The loader answers each kind of damage below with this one message, whichever check found it.
  const std::string corrupted = qenVKShader::CORRUPTED;
  using change_t = void (*)(qenVKStageLayout_t*, qenVKReflectModule_t*);
  // Index 0 is the vertex stage and 1 the fragment stage. Each entry breaks one rule: 400 elements
  // from offset 16 run far past the 80-byte block, offset 1000 starts beyond it, and member index
  // 7 points outside a list of one. The lambdas capture nothing, so they convert to plain function
  // pointers.
  const change_t changes[] = {
      // Not SPIR-V.
      [](qenVKStageLayout_t*, qenVKReflectModule_t* m) { m[1].code[0] = 0x12345678u; },
      // A module cut short.
      [](qenVKStageLayout_t*, qenVKReflectModule_t* m) { m[0].code.SetLength(m[0].code.Length() / 2); },
      // The stages swapped.
      [](qenVKStageLayout_t*, qenVKReflectModule_t* m) { std::swap(m[0].code, m[1].code); },
      // An array running past its block, a member index outside the list.
      [](qenVKStageLayout_t* l, qenVKReflectModule_t*) { l[1].globals[1].count = 400; },
      [](qenVKStageLayout_t* l, qenVKReflectModule_t*) { l[1].globals[0].offset = 1000; },
      [](qenVKStageLayout_t* l, qenVKReflectModule_t*) { l[0].globals[0].memberIndex = 7; },
      // More uniforms than block members.
      [](qenVKStageLayout_t* l, qenVKReflectModule_t*) { l[0].members.Clear(); },
  };
  for (change_t change : changes) {
    EXPECT_EQ(LoadError(Archive(change)), corrupted);
  }

  // The file's block count, the name count and the stage count.
  const qenArchive good = Archive([](qenVKStageLayout_t*, qenVKReflectModule_t*) {});
  // A third block makes the file invalid even though the first two are intact.
  qenArchive three = good;
  three.AddBlock("x", 2);
  EXPECT_EQ(LoadError(three), corrupted);
  {
    // Two names over a programs block that holds one program: the counts must match.
    qenArchive names;
    names.AddBlock("a", 2);
    names.AddBlock("b", 2);
    qenArchive root;
    root.AddArchive(names);
    int32_t size = 0;
    // Block 1 of the intact archive is its programs block, reused as it is so that only the names
    // differ.
    const uint8_t* programs = good.GetBlockData(1, &size);
    root.AddBlock(programs, size);
    EXPECT_EQ(LoadError(root), corrupted);
  }
  // A SPIR-V size larger than its block, and a truncated file.
  {
    qenArchive stage;
    qenVKWriteStage(stage, m_layouts[0], m_modules[0]);
    qenVKStageLayout_t layout;
    qenVKReflectModule_t module;
    qenStr error;
    // The unchanged stage must read first. That shows the failure further down comes from the
    // altered size and nothing else.
    ASSERT_TRUE(qenVKReadStage(stage.GetData(), stage.GetSize(), layout, module, error)) << error.c_str();
    qenArchive lying;
    // A stage is written as six blocks. All are copied as they are except block 4, the code size,
    // which claims 64 bytes more than the code has.
    for (int32_t b = 0; b < 6; ++b) {
      int32_t size = 0;
      const uint8_t* data = stage.GetBlockData(b, &size);
      if (b == 4) {
        const int32_t tooBig = static_cast<int32_t>(m_modules[0].CodeSize()) + 64;
        lying.AddBlock(&tooBig, 4);
      } else {
        lying.AddBlock(data, size);
      }
    }
    EXPECT_FALSE(qenVKReadStage(lying.GetData(), lying.GetSize(), layout, module, error));
    // The stage reader gives its own reason here, while the archive reader reports the general
    // message.
    EXPECT_STREQ(error.c_str(), "damaged SPIR-V size");
  }
  // Cuts the last 40 bytes. The size passed on is the shorter one, so the reader has to notice
  // that the blocks no longer fit.
  std::vector<uint8_t> cut(good.GetData(), good.GetData() + good.GetSize() - 40);
  qenArray<qenVKArchivedProgram_t> programs;
  EXPECT_THROW(qenVKReadShaderArchive(cut.data(), cut.size(), programs), qenException);
  // No data at all is refused with the same exception type and must not be taken for an archive
  // without programs.
  EXPECT_THROW(qenVKReadShaderArchive(nullptr, 0, programs), qenException);
}

}  // namespace
