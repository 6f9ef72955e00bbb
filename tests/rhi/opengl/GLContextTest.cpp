/*
 * Drives the OpenGL context's start-up against a driver played by the test, and at the end once
 * against a real device. The global strings and name sets are the played driver's state: a test
 * edits them, calls Init, and the context reads them back through GLGetProcAddress and the fake
 * glGetString. SetUp puts the application, console sink, configuration answer and variables in
 * place before each fake case. TearDown puts back the services and variables and nulls the entry
 * point table. Init may run several times on one context, so each run has to decide its flags
 * afresh.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/base/Exception.h"
#include "tests/rhi/opengl/GLTestSupport.h"
#include "tests/support/TestApp.h"

namespace {

using namespace qenGLTest;

// A driver played by the test: only glGetString answers; the required entry points
// resolve to a marker that Init never calls before it fails or finishes.
std::string g_version;
std::string g_vendor;
std::string g_extensions;
// Names in this set resolve to null even if they are on the required list, because the lookup
// consults this set first.
std::set<std::string> g_missing;
// Names beyond glGetString and the required list that the driver offers; a name found in none of
// these places resolves to null.
std::set<std::string> g_present;

// Starts from the extension text, so any name other than version, vendor and renderer gets the
// extension list. The pointer leads into the string's own buffer and is good only until a test
// assigns that global again.
const GLubyte* APIENTRY FakeGetString(GLenum name) {
  const std::string* text = &g_extensions;
  if (name == GL_VERSION) {
    text = &g_version;
  } else if (name == GL_VENDOR) {
    text = &g_vendor;
  } else if (name == GL_RENDERER) {
    // Static, so that the returned pointer stays valid after the call ends.
    static const std::string renderer = "test renderer";
    text = &renderer;
  }
  return reinterpret_cast<const GLubyte*>(text->c_str());
}

// Only its address matters. ADD_FAILURE is not fatal, so a stray call marks the test as failed but
// lets it run on.
void NeverCalled() { ADD_FAILURE() << "a played entry point was called"; }

class FakeDriverApp : public qenTest::ThrowingApp {
 public:
  // The order of the checks is the rule: missing names first, then glGetString, the required list
  // and the optional set. With g_missing holding "glBindBufferBase" the result is null, although
  // the loop below would have matched that name.
  void* GLGetProcAddress(const char* name) override {
    const std::string text = name;
    if (g_missing.count(text) != 0) {
      return nullptr;
    }
    if (text == "glGetString") {
      return reinterpret_cast<void*>(&FakeGetString);
    }
    for (const char* required : {"glDisableVertexAttribArray", "glEnableVertexAttribArray", "glBindAttribLocation",
                                 "glBindBuffer", "glBufferSubData", "glBindBufferBase", "glUniformBlockBinding",
                                 "glGetUniformBlockIndex", "glBlendColor"}) {
      if (text == required) {
        return reinterpret_cast<void*>(&NeverCalled);
      }
    }
    return g_present.count(text) != 0 ? reinterpret_cast<void*>(&NeverCalled) : nullptr;
  }
  const char* GetWindowTitle() override { return m_title.c_str(); }
  void SetWindowTitle(const char* title) override { m_title = title; }
  // Each test gets a new fixture and so starts again from "Game", which Init is expected to turn
  // into "Game (OpenGL)".
  std::string m_title = "Game";
};

class qenRHIContextGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::cApp = &m_app;
    m_log = std::tmpfile();
    m_app.SetLogStream(m_log);
    // The record of printed lines is shared between tests; without clearing it, CountPrinted would
    // also count lines from earlier ones.
    Printed().clear();
    qenPlatform::SetConsoleSink(RecordPrinted);
    g_version = "4.6 (Core Profile) Mesa";
    g_vendor = "Mesa";
    g_extensions = "";
    g_missing.clear();
    g_present.clear();
    // A configuration is present by default, so the first-start rule that switches uniform buffers
    // off acts only in tests that ask for it.
    ConfigExists() = true;
    // Keeps the whole service table before one entry is replaced, so that TearDown can write
    // everything back in one assignment.
    m_previousServices = qen::EngineServices();
    qen::EngineServices().configFileExists = AnswerConfigExists;
    cvarGLUseUniformBuffers.Set("1");
    cvarGLUseBindlessTextures.Set("0");
  }
  void TearDown() override {
    qen::EngineServices() = m_previousServices;
    cvarGLUseUniformBuffers.ResetToDefault();
    cvarGLUseBindlessTextures.ResetToDefault();
    // The application is a member of this fixture, so the global pointer has to let go of it
    // before the fixture is destroyed.
    qenPlatform::ResetApp();
    if (m_log != nullptr) {
      std::fclose(m_log);
    }
    // The played pointers must not outlive the test.
    int count = 0;
    const qenGL::entryPoint_t* table = qenGL::EntryPoints(count);
    for (int i = 0; i < count; i++) {
      *table[i].slot = nullptr;
    }
  }

  // Init on the played driver; the exception's text, or "" when it succeeded.
  std::string Init() {
    try {
      m_context.Init();
    } catch (const qenException& e) {
      return e.GetMessage();
    }
    return "";
  }

  FakeDriverApp m_app;
  FILE* m_log = nullptr;
  qenRHIContextGL m_context;
  qenEngineServices_t m_previousServices{};
};

// Writes the vendor text straight into the context, so no Init is needed. The case of "ATI"
// matters: "Corporation" contains the letters "ati", and a search that ignored case would take the
// NVIDIA and Intel rows for ATI. The other vendors shown in two spellings match in both.
TEST_F(qenRHIContextGLTest, VendorAnswersLookAtTheVendorText) {
  struct row_t {
    const char* vendor;
    bool ati, nvidia, intel, mesa, nouveauOrVMware;
  };
  const row_t rows[] = {
      {"ATI Technologies Inc.", true, false, false, false, false},
      {"ati technologies", false, false, false, false, false},
      {"nvidia corporation", false, true, false, false, false},
      {"NVIDIA Corporation", false, true, false, false, false},
      {"Intel(R) Corporation", false, false, true, false, false},
      {"intel", false, false, true, false, false},
      {"Mesa/X.org", false, false, false, true, false},
      {"mesa project", false, false, false, true, false},
      {"VMware, Inc.", false, false, false, false, true},
      {"Nouveau", false, false, false, false, true},
      {"", false, false, false, false, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.vendor);
    m_context.m_szVendor = row.vendor;
    EXPECT_EQ(m_context.IsVendorATI(), row.ati);
    EXPECT_EQ(m_context.IsVendorNVIDIA(), row.nvidia);
    EXPECT_EQ(m_context.IsVendorIntel(), row.intel);
    EXPECT_EQ(m_context.IsMesa(), row.mesa);
    EXPECT_EQ(m_context.IsNouveauOrVMware(), row.nouveauOrVMware);
  }
  EXPECT_TRUE(m_context.IsTextureOriginLowerLeft());
}

// The version must open the text: "OpenGL ES 3.2" fails although it contains 3.2. The failing rows
// after "4.6" also show that a failed Init clears the initialised state left by an earlier success
// on the same context.
TEST_F(qenRHIContextGLTest, InitNeedsVersion32) {
  const std::string required =
      "OpenGL 3.2 is required. Missing vertex attribute array and/or uniform buffer support.\nPlease upgrade your "
      "video driver to the manufacturer's latest version.\n";
  struct row_t {
    const char* version;
    bool ok;
  };
  for (const row_t& row : {row_t{"3.1 Mesa", false}, row_t{"3.2 Mesa", true}, row_t{"4.6 (Core Profile)", true},
                           row_t{"OpenGL ES 3.2", false}, row_t{"", false}, row_t{"2.1", false}}) {
    SCOPED_TRACE(row.version);
    g_version = row.version;
    EXPECT_EQ(Init(), row.ok ? "" : required);
    EXPECT_EQ(m_context.IsInitialised(), row.ok);
  }
  // A sufficient version is not enough: one required entry point that resolves to null gives the
  // same message.
  g_version = "4.6";
  g_missing = {"glBindBufferBase"};
  EXPECT_EQ(Init(), required);
}

// Unlike glBindBufferBase, a missing glBlendColor does not stop Init: its slot stays null, one
// warning is printed, and the title is still extended.
TEST_F(qenRHIContextGLTest, AMissingOptionalFunctionIsOneWarning) {
  g_missing = {"glBlendColor"};
  ASSERT_EQ(Init(), "");
  EXPECT_EQ(CountPrinted("qenRHIContextGL::Init: glBlendColor not found\n"), 1);
  EXPECT_EQ(qenGL::glBlendColor, nullptr);
  EXPECT_EQ(CountPrinted("OpenGL Initialized\n"), 1);
  EXPECT_EQ(m_app.m_title, "Game (OpenGL)");
}

TEST_F(qenRHIContextGLTest, ExtensionsFromTheSingleTextDecideTheFlags) {
  // The double space must not yield an empty entry, so four names are expected. The last name only
  // begins like GL_ARB_base_instance and must not count as it.
  g_extensions = "GL_EXT_texture_filter_anisotropic  GL_ATI_meminfo GL_NV_bindless_texture GL_ARB_base_instanceX";
  // All the bindless functions used here resolve, so the variable alone keeps the feature off in
  // the first Init.
  g_present = {"glGetTextureHandleNV", "glGetTextureSamplerHandleNV", "glMakeTextureHandleResidentNV",
               "glUniformHandleui64NV", "glMakeTextureHandleNonResidentNV", "glProgramUniformHandleui64NV"};
  ASSERT_EQ(Init(), "");
  qenArray<qenStr> list;
  qenRHIContextGL::BuildExtensionList(list);
  ASSERT_EQ(list.Length(), 4u);
  EXPECT_STREQ(list[1].c_str(), "GL_ATI_meminfo");
  EXPECT_TRUE(m_context.SupportsAnisotropicFiltering());
  EXPECT_TRUE(m_context.m_bATIMemoryInfo);
  EXPECT_FALSE(m_context.m_bNVXMemoryInfo);
  // Whole names only, and bindless stays off while its variable is 0.
  EXPECT_FALSE(m_context.SupportsBaseInstance());
  EXPECT_FALSE(m_context.SupportsBindlessTextures());
  EXPECT_FALSE(m_context.SupportsOcclusionQueries());
  EXPECT_FALSE(m_context.SupportsBlitFramebuffer());

  cvarGLUseBindlessTextures.Set("1");
  // The extension text is unchanged, so it is this newly resolved function that turns base
  // instance support on in the second Init.
  g_present.insert("glDrawElementsInstancedBaseInstance");
  ASSERT_EQ(Init(), "");
  EXPECT_TRUE(m_context.SupportsBindlessTextures());
  EXPECT_TRUE(m_context.SupportsBaseInstance());

  // Without NVX or ATI memory info nothing is reported.
  g_extensions = "";
  ASSERT_EQ(Init(), "");
  rhiVideoMemoryInfo_t info;
  // A value other than zero beforehand proves that the call overwrites the field even when it has
  // nothing to report.
  info.available = 5;
  EXPECT_EQ(m_context.GetVideoMemoryInfo(info), 0u);
  EXPECT_EQ(info.dedicated + info.total + info.available, 0u);
}

TEST_F(qenRHIContextGLTest, FirstStartTurnsUniformBuffersOffExceptOnNVIDIA) {
  struct row_t {
    const char* vendor;
    bool configExists;
    bool expected;
  };
  for (const row_t& row : {row_t{"Mesa", false, false}, row_t{"NVIDIA Corporation", false, true},
                           row_t{"Mesa", true, true}}) {
    SCOPED_TRACE(std::string(row.vendor) + (row.configExists ? " with configuration" : " first start"));
    // Set again for every row, because the first row leaves the variable at 0 and would otherwise
    // decide the later ones.
    cvarGLUseUniformBuffers.Set("1");
    g_vendor = row.vendor;
    ConfigExists() = row.configExists;
    ASSERT_EQ(Init(), "");
    EXPECT_EQ(m_context.SupportsUniformBuffers(), row.expected);
    EXPECT_EQ(cvarGLUseUniformBuffers.GetBool(), row.expected);
  }
  // The variable, once off, keeps them off.
  ConfigExists() = true;
  cvarGLUseUniformBuffers.Set("0");
  ASSERT_EQ(Init(), "");
  EXPECT_FALSE(m_context.SupportsUniformBuffers());
}

TEST_F(qenRHIContextGLTest, ListOpenGLExtensionsPrintsTheList) {
  g_extensions = "GL_A GL_B";
  ASSERT_EQ(Init(), "");
  // Drops the lines Init printed, so that only the command's output is joined and compared,
  // however it was split into prints.
  Printed().clear();
  Cmd_Execute("listopenglextensions");
  std::string all;
  for (const std::string& line : Printed()) {
    all += line;
  }
  EXPECT_EQ(all, "Supported OpenGL extensions:\n" + std::string(54, '-') + "\nGL_A\nGL_B\n");
}

// ---------------------------------------------------------------------------------------
// On the real device.

class qenRHIContextGLDeviceTest : public GLDeviceTest {};

TEST_F(qenRHIContextGLDeviceTest, StartsOnMesaAndClearsTheWindow) {
  EXPECT_EQ(CountPrinted("OpenGL Initialized\n"), 1);
  const std::string title = app()->GetWindowTitle();
  // The suffix " (OpenGL)" is 9 characters long.
  EXPECT_GE(title.size(), 9u);
  EXPECT_EQ(title.substr(title.size() - 9), " (OpenGL)");
  EXPECT_TRUE(ctx().IsInitialised());
  EXPECT_TRUE(ctx().SupportsOcclusionQueries());
  EXPECT_TRUE(ctx().SupportsBlitFramebuffer());
  EXPECT_GT(ctx().m_maxLimitB, 0);
  // Mesa's first start: uniform buffers are emulated, and the choice is kept.
  EXPECT_FALSE(ctx().SupportsUniformBuffers());
  EXPECT_STREQ(cvarGLUseUniformBuffers.GetString(), "0");

  state().SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
  const std::vector<uint8_t> pixels = ReadWindow();
  // Two opposite corners stand for the whole window; red 1, 0, 0 with alpha 1 reads back as
  // FF0000FF.
  EXPECT_EQ(PixelAt(pixels, 0, 0), "FF0000FF");
  EXPECT_EQ(PixelAt(pixels, kSize - 1, kSize - 1), "FF0000FF");
  const uint64_t frames = state().GetFrameCount();
  state().SwapBuffers();
  EXPECT_EQ(state().GetFrameCount(), frames + 1);
}

}  // namespace
