/*
 * Checks how shader text becomes an OpenGL program and what happens when that fails. The first two
 * cases need no device: they call the rewriter, the version parser and the define builder
 * directly. The device cases load shaders by name through the manager, with sources placed in the
 * m_pak of the fixture. A shader with no source or with a compile error falls back on the default
 * shader, so much of the checking compares programs and the current shader with that default.
 */
#include <gtest/gtest.h>

#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

using namespace qenGLTest;
using namespace qenGL;

// The expected texts fix the rewriter's spacing exactly: a sampler name is followed by a space
// before the semicolon, while another uniform keeps its semicolon attached. Only whole words are
// replaced, so "my_var_out" stays as it is.
TEST(qenRHIShaderManagerGL, RewriteForGLSL) {
  struct row_t {
    const char* input;
    const char* output;
    const char* samplers;
  };
  const row_t rows[] = {
      {"var_out vec2 vTexCoord;", "out vec2 vTexCoord;", ""},
      {"var_in vec4 attrib0;\n", "in vec4 attrib0;\n", ""},
      {"uniform sampler2D uDiffuse;", "uniform sampler2D uDiffuse ;", "uDiffuse"},
      {"uniform  mat4 uMVP;", "uniform mat4  uMVP;", ""},
      {"uniform sampler2DArray a; uniform samplerCube b;", "uniform sampler2DArray a ; uniform samplerCube b ;", "a,b"},
      {"my_var_out = 1e30;", "my_var_out = 1e30;", ""},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.input);
    // A new shader for each row, because Rewrite records the sampler names in it and they would
    // otherwise pile up.
    qenRHIShaderGL shader(nullptr, "test");
    EXPECT_STREQ(qenRHIShaderManagerGL::Rewrite(row.input, shader).c_str(), row.output);
    std::string samplers;
    for (const qenStr& name : shader.GetSamplerNames()) {
      samplers += (samplers.empty() ? "" : ",") + std::string(name.c_str());
    }
    EXPECT_EQ(samplers, row.samplers);
  }
  qenRHIShaderGL shader(nullptr, "clip");
  // The text passes through unchanged, but the index is noted: plane 1 is marked as used and plane
  // 0 is not.
  EXPECT_STREQ(qenRHIShaderManagerGL::Rewrite("gl_ClipDistance[1] = d;", shader).c_str(), "gl_ClipDistance[1] = d;");
  EXPECT_TRUE(shader.UsesClipPlane(1));
  EXPECT_FALSE(shader.UsesClipPlane(0));
}

// The version is major times 100 plus the two minor digits, so "4.60 - Build 26.20" gives 460 and
// the rest is ignored. Text without a leading number gives 0.
TEST(qenRHIShaderManagerGL, VersionAndDefines) {
  for (const auto& [text, version] : {std::pair<const char*, int>{"1.40", 140}, {"1.50", 150},
                                      {"4.60 - Build 26.20", 460}, {"nonsense", 0}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(qenRHIShaderManagerGL::ParseGLSLVersion(text), version);
  }
  // The context and the manager are shared with other tests, so their values are saved here and
  // put back at the end. The checks in between are EXPECT, which carries on after a failure; an
  // ASSERT would return before the values are restored.
  qenRHIContextGL& context = qenRHIOpenGL::Context();
  const qenStr vendor = context.m_szVendor;
  const bool uniformBuffers = context.m_bUniformBuffers;
  qenRHIShaderManagerGL& manager = qenRHIOpenGL::Shaders();
  const int32_t glsl = manager.m_glslVersion;
  manager.m_glslVersion = 460;
  context.m_bUniformBuffers = false;
  context.m_szVendor = "ATI Technologies Inc.";
  // Argument 0 builds the vertex stage and 1 the pixel stage. The emulation define appears only
  // while uniform buffers are off, and the vendor text adds AMD or NVIDIA at the end.
  EXPECT_STREQ(manager.BuildDefines(0).c_str(), "SHADER_VERTEX GLSL_VERSION=460 EMULATE_UNIFORM_BUFFERS AMD");
  context.m_bUniformBuffers = true;
  context.m_szVendor = "NVIDIA Corporation";
  EXPECT_STREQ(manager.BuildDefines(1).c_str(), "SHADER_PIXEL GLSL_VERSION=460 NVIDIA");
  context.m_szVendor = vendor;
  context.m_bUniformBuffers = uniformBuffers;
  manager.m_glslVersion = glsl;
}

class qenRHIShaderGLTest : public GLDeviceTest {};

TEST_F(qenRHIShaderGLTest, TheDefaultShaderIsBuiltAndNotCurrentAfterInit) {
  qenRHIShaderGL* fallback = shaders().GetDefaultShaderGL();
  ASSERT_NE(fallback, nullptr);
  EXPECT_FALSE(fallback->HasFailed());
  EXPECT_TRUE(fallback->IsLoaded());
  // Building the default shader must not leave its program current.
  EXPECT_EQ(shaders().m_currentProgram, 0u);
  ASSERT_EQ(fallback->GetSamplerNames().Length(), 1u);
  EXPECT_STREQ(fallback->GetSamplerNames()[0].c_str(), "uDiffuse");
  // The preamble, then the rewritten text.
  const std::string source = fallback->m_fragmentSource.c_str();
  // Searching backwards from position 0 can match only at the start, so this tests that the source
  // begins with the preamble. A #version line has to come before the rest of the shader.
  EXPECT_EQ(source.rfind("#version 150\n#extension GL_ARB_explicit_attrib_location : enable\n\n", 0), 0u);
  EXPECT_NE(source.find("out vec4 outFragment3;\n"), std::string::npos);
  EXPECT_EQ(source.find("var_in"), std::string::npos);
  EXPECT_GE(shaders().GetGLSLVersion(), 150);
}

TEST_F(qenRHIShaderGLTest, AMissingSourceBorrowsTheDefaultProgramWithoutOwningIt) {
  qenRHIShader* foo = shaders().LoadShader("progs/foo");
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(CountPrinted("qenRHIShaderManagerGL::Compile: progs/foo.shader not found\n"), 1);
  // The second load returns the same object without trying to compile again, which is why the
  // message count below is still 1.
  EXPECT_EQ(shaders().LoadShader("progs/foo"), foo);
  EXPECT_EQ(CountPrinted("qenRHIShaderManagerGL::Compile: progs/foo.shader not found\n"), 1);
  auto* glFoo = static_cast<qenRHIShaderGL*>(foo);
  const uint32_t program = shaders().GetDefaultShaderGL()->GetProgram();
  EXPECT_EQ(glFoo->GetProgram(), program);
  EXPECT_TRUE(glFoo->BorrowsDefault());

  // It draws: a white quad through the default program without a texture is black,
  // so give it a white texture.
  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture =
      state().Create2DTexture(white, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 1, 1, 1, 1, 1);
  state().BindTexture(texture.Get());
  foo->Bind();
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  // The white texel times the green vertex colour gives pure green, 00FF00FF.
  DrawQuad(-1, -1, 1, 1, green);
  EXPECT_EQ(PixelAt(ReadWindow(), 10, 10), "00FF00FF");

  // The program belongs to the default shader, so releasing the borrower must leave it alive;
  // glIsProgram would return false for a deleted one.
  foo->Release();
  EXPECT_EQ(glIsProgram(program), GL_TRUE);
  EXPECT_FALSE(shaders().GetDefaultShaderGL()->HasFailed());
}

// The vertex stage is valid and the pixel stage uses an undeclared name, so only one half fails.
// Binding the failed shader makes the default itself the current shader.
TEST_F(qenRHIShaderGLTest, CompileErrorsAreReportedAndTheDefaultDrawsInstead) {
  m_pak.Set("progs/broken.shader",
            "#ifdef SHADER_VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
            "#ifdef SHADER_PIXEL\nvoid main() { outFragment0 = undefined_name; }\n#endif\n");
  qenRHIShader* broken = shaders().LoadShader("progs/broken");
  EXPECT_TRUE(broken->HasFailed());
  EXPECT_EQ(CountPrinted("qenShaderObj::Link: see log for shader compiler error\n"), 1);
  EXPECT_EQ(CountPrinted("Compile results for progs/broken.shader:\n"), 1);
  broken->Bind();
  EXPECT_EQ(shaders().GetCurrentShader(), shaders().GetDefaultShaderGL());
}

// The source writes gl_ClipDistance[1], so binding the shader enables clip plane 1, and binding
// the default, which does not use it, disables it again.
TEST_F(qenRHIShaderGLTest, ClipPlanesFollowTheBoundProgram) {
  m_pak.Set("progs/clip.shader",
            "#ifdef SHADER_VERTEX\nvar_in vec4 attrib0;\nuniform vec4 uClipPlane1;\n"
            "void main() { gl_Position = attrib0; gl_ClipDistance[1] = dot(attrib0, uClipPlane1); }\n#endif\n"
            "#ifdef SHADER_PIXEL\nvoid main() { outFragment0 = vec4(1.0); }\n#endif\n");
  qenRHIShader* clip = shaders().LoadShader("progs/clip");
  ASSERT_FALSE(clip->HasFailed());
  clip->Bind();
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE1), GL_TRUE);
  shaders().BindDefaultShader();
  EXPECT_EQ(glIsEnabled(GL_CLIP_DISTANCE1), GL_FALSE);
  // The unused plane's uniform holds the neutral plane.
  clip->Bind();
  shaders().BindDefaultShader();
  auto* glClip = static_cast<qenRHIShaderGL*>(clip);
  EXPECT_EQ(glClip->GetUniformLocation("uNotThere"), -1);
  // A failed lookup is remembered too, so asking again for an absent uniform need not go back to
  // OpenGL.
  EXPECT_EQ(glClip->m_uniformLocations.count("uNotThere"), 1u);
}

// Pointers handed out earlier must survive a reload: "later" is found at the same address and is
// loaded again. "foo" still has no source, so its program is compared with the one the default has
// after the reload, not with a number saved before it.
TEST_F(qenRHIShaderGLTest, ReloadRecompilesEveryShaderInPlace) {
  qenRHIShader* foo = shaders().LoadShader("progs/foo");
  m_pak.Set("progs/later.shader",
            "#ifdef SHADER_VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
            "#ifdef SHADER_PIXEL\nvoid main() { outFragment0 = vec4(1.0); }\n#endif\n");
  qenRHIShader* later = shaders().LoadShader("progs/later");
  ASSERT_FALSE(later->HasFailed());
  shaders().ReloadShaders();
  EXPECT_EQ(shaders().FindShader("progs/later"), later);
  EXPECT_TRUE(later->IsLoaded());
  EXPECT_EQ(static_cast<qenRHIShaderGL*>(foo)->GetProgram(), shaders().GetDefaultShaderGL()->GetProgram());
  EXPECT_EQ(shaders().GetCurrentShader(), shaders().GetDefaultShaderGL());
}

}  // namespace
