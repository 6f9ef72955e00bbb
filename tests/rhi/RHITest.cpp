// The render hardware interface's own logic: texture sizes, the pixel-format table, the
// shader buckets, the adapter registry and the choice of back end with its fall-back.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/support/QenTest.h"

namespace {

// ---------------------------------------------------------------------------------------
// Sizes and tables.

TEST(qenRHI, GetTextureDataSize) {
  struct row_t {
    int32_t width, height, depth, format, mip;
    uint32_t expected;
  };
  // Sizes are shifted down by the mip, then rounded up to whole blocks. For DXT5 at 9 x 5 that is
  // 3 x 2 blocks of 16 bytes, 96 in all. 7 x 3 RGB8 gives 7 * 3 * 3 = 63, so rows are not padded.
  // Mip 6 of a 64 x 64 DXT1 is 1 x 1 texel and still takes a block of 8 bytes.
  const row_t rows[] = {
      {2, 2, 1, PF_DXT1, 0, 8},         // one block
      {64, 64, 1, PF_RGBA8, 3, 256},    // 8 x 8 x 4
      {4, 4, 0, PF_RGBA8, 0, 64},       // depth 0 counts as one slice
      {1, 1, 1, PF_D16, 0, 4},          // D16 counts 4 bytes
      {1, 1, 1, PF_D32F8, 0, 5},        // D32F8 counts 5
      {9, 5, 1, PF_DXT5, 0, 3 * 2 * 16},
      {64, 64, 1, PF_DXT1, 6, 8},       // below one block: one block
      {16, 8, 8, PF_R8, 1, 8 * 4 * 4},  // slices halve with the mip too
      {64, 64, 1, PF_RGBA8, 35, 256},  // the mip counts modulo 32: mip 3
      {7, 3, 1, PF_RGB8, 0, 63},
  };
  for (const row_t& row : rows) {
    // The format indexes the name table, so a row in this test must hold a valid format.
    SCOPED_TRACE(std::string(qenRHI::g_pixelFormatInfo[row.format].name) + " " + std::to_string(row.width) + "x" +
                 std::to_string(row.height) + " mip " + std::to_string(row.mip));
    EXPECT_EQ(qenRHI::GetTextureDataSize(row.width, row.height, row.depth, row.format, row.mip), row.expected);
  }
}

TEST(qenRHI, GetTextureDataSizeOfAnUnknownFormatIsZero) {
  // The values just past each end of the table. Each call raises one assertion and returns 0
  // without reading an entry.
  qenTest::AssertionCapture capture;
  EXPECT_EQ(qenRHI::GetTextureDataSize(4, 4, 1, PF_NUM_FORMATS, 0), 0u);
  EXPECT_EQ(qenRHI::GetTextureDataSize(4, 4, 1, -1, 0), 0u);
  EXPECT_EQ(capture.Count(), 2u);
}

// The expected arrays are indexed by the PF_ value, so the test pins the order of the enum as well
// as the contents of the table.
TEST(qenRHI, PixelFormatTable) {
  const char* names[PF_NUM_FORMATS] = {"RGB8",  "RGBA8", "R8",   "RG8", "RGBA16F", "R16F", "RG16F", "RGBA32F", "R32F",
                                       "RG32F", "D16",   "D32F", "D248", "D32F8", "DXT1", "DXT3",  "DXT5"};
  const int32_t bytes[PF_NUM_FORMATS] = {3, 4, 1, 2, 8, 2, 4, 16, 4, 8, 4, 4, 4, 5, 8, 16, 16};
  const int32_t components[PF_NUM_FORMATS] = {3, 4, 1, 2, 4, 1, 2, 4, 1, 2, 1, 1, 2, 2, 3, 4, 4};
  for (int32_t i = 0; i < PF_NUM_FORMATS; i++) {
    const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[i];
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(info.name, names[i]);
    EXPECT_EQ(info.bytesPerBlock, bytes[i]);
    EXPECT_EQ(info.components, components[i]);
    // Relies on the compressed formats standing last in the enum; a format added after PF_DXT5
    // would be expected to use 4 x 4 blocks.
    const bool compressed = i >= PF_DXT1;
    EXPECT_EQ(info.blockWidth, compressed ? 4 : 1);
    EXPECT_EQ(info.blockHeight, compressed ? 4 : 1);
    EXPECT_EQ(info.bCompressed != 0, compressed);
    // The depth formats lie side by side from PF_D16 to PF_D32F8, and just two of them carry
    // stencil.
    EXPECT_EQ(info.bDepth != 0, i >= PF_D16 && i <= PF_D32F8);
    EXPECT_EQ(info.bStencil != 0, i == PF_D248 || i == PF_D32F8);
  }
}

TEST(qenRHI, GetAnisotropy) {
  struct row_t {
    float contextLimit;
    const char* cvar;
    float expected;
  };
  // The result is the smaller of the variable and the context's limit, but at least 1: "8" with a
  // limit of 4 gives 4, while "0", or a limit of 0, gives 1.
  const row_t rows[] = {{16.0f, "0", 1.0f}, {16.0f, "8", 8.0f}, {4.0f, "8", 4.0f}, {0.0f, "8", 1.0f}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.cvar);
    cvarRHIMaxAnisotropic.Set(row.cvar);
    EXPECT_EQ(qenRHI::GetAnisotropy(row.contextLimit), row.expected);
  }
  // The variable is global, so its default is put back for later tests.
  cvarRHIMaxAnisotropic.ResetToDefault();
}

TEST(qenRHI, ShutdownStopsTheShaderManagerThenTheContext) {
  qenRHI::UseNullAdapterForTests();
  qenRHI::Shutdown();
  // The log starts empty after selection, so these two entries come from Shutdown. The size is
  // asserted because both are indexed next.
  ASSERT_EQ(qenRHINull::CallLog().Length(), 2u);
  EXPECT_STREQ(qenRHINull::CallLog()[0].name.c_str(), "ShaderShutdown");
  EXPECT_STREQ(qenRHINull::CallLog()[1].name.c_str(), "ContextShutdown");
  EXPECT_FALSE(qenRHI::IsInitialised());
  // The cShaders pointer is still usable after Shutdown; what is gone is its default shader.
  EXPECT_EQ(qenRHI::cShaders->m_pDefaultShader, nullptr);
}

// The running value starts at 0 and is multiplied by 63 before each character code is added. The
// low 11 bits pick one of 2048 buckets. "abc" reaches 391266, which is 63586 modulo 65536, and
// lands in bucket 98.
TEST(qenRHIShaderManager, BucketOf) {
  EXPECT_EQ(qenRHIShaderManager::BucketOf(""), 0u);
  EXPECT_EQ(qenRHIShaderManager::BucketOf("a"), 97u);
  // 97 * 63 + 98 = 6209, & 2047 = 65.
  EXPECT_EQ(qenRHIShaderManager::BucketOf("ab"), 65u);
  // The running value is kept below 65536: ((6209 * 63 + 99) mod 65536) & 2047.
  EXPECT_EQ(qenRHIShaderManager::BucketOf("abc"), ((6209u * 63u + 99u) % 65536u) & 2047u);
}

// ---------------------------------------------------------------------------------------
// The registry and the choice of back end, with fake adapters over the null back end.

std::vector<std::string> g_printed;  // "Y:text" for yellow, "R:text" for red, "W:text" for white
// Families in the order their factories ran, including those that went on to fail. These records
// are globals because the factories and hooks are plain functions with no object to write to.
std::vector<std::string> g_initCalls;
// Families passed to the recreate-window hook, in order.
std::vector<std::string> g_recreated;
// Families whose start should fail; a test fills this before it calls Initialize.
std::set<std::string> g_failing;

// Console sink that folds the colour into the text, so one string comparison checks both. An
// unexpected colour gives '?' and fails that comparison.
void RecordPrinted(const qenColor_t& color, const char* text) {
  char tag = '?';
  if (color == COLOR_YELLOW) {
    tag = 'Y';
  } else if (color == COLOR_RED) {
    tag = 'R';
  } else if (color == COLOR_WHITE) {
    tag = 'W';
  }
  g_printed.push_back(std::string(1, tag) + ":" + text);
}

// Error hook that turns a fatal error into an exception, which leaves qenRHI::Initialize at the
// point of the error and is caught by the fixture's Initialize.
void ThrowOnError(const char* message, void*) { throw std::runtime_error(message); }

void RecordRecreate(const char* family) { g_recreated.push_back(family); }

// A fake back end: points the globals at the null objects; fails when listed in g_failing.
template <const char* kFamily>
void FakeFactory() {
  // Recorded before anything can fail, so failed attempts are listed too.
  g_initCalls.push_back(kFamily);
  // The families share one null context, so the text is also cleared when this family should work;
  // otherwise an earlier family's failure would stick. The factory itself returns normally, and
  // the throw comes when the context is initialised.
  qenRHINull::Context().m_szFailInit = g_failing.count(kFamily) ? "no device for this test" : "";
  qenRHI::cCtx = &qenRHINull::Context();
  qenRHI::cState = &qenRHINull::State();
  qenRHI::cShaders = &qenRHINull::Shaders();
}

// Named arrays with static storage, because a string literal cannot be a template argument.
constexpr char kD3D11[] = "d3d11";
constexpr char kOpenGL[] = "opengl";
constexpr char kVulkan[] = "vulkan";

// Runs the registry tests on an emptied registry, with console output, fatal errors and window
// recreation routed to the recorders above. TearDown puts the shared state back.
class qenRHIAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Moves the adapters already registered aside, so a test sees just the ones it adds.
    qenRHIAdapterBase::TakeAdaptorListForTests(m_saved);
    qenPlatform::ResetApp();
    m_log = std::tmpfile();
    ASSERT_NE(m_log, nullptr);
    qenPlatform::cApp->SetLogStream(m_log);
    qenPlatform::SetConsoleSink(RecordPrinted);
    qenPlatform::SetErrorHook(ThrowOnError, nullptr);
    m_previousHook = qenRHI::SetRecreateWindowHook(RecordRecreate);
    g_printed.clear();
    g_initCalls.clear();
    g_recreated.clear();
    g_failing.clear();
    cvarRHIRenderFamily.ResetToDefault();
  }
  void TearDown() override {
    // The fakes go first: a destroyed adapter removes itself from the registry, which must not
    // happen once the saved list is back.
    m_adapters.clear();
    qenRHIAdapterBase::RestoreAdaptorListForTests(m_saved);
    qenRHI::SetRecreateWindowHook(m_previousHook);
    qenRHINull::Context().m_szFailInit = "";
    cvarRHIRenderFamily.ResetToDefault();
    // The app was given m_log as its stream, so it is reset before the file is closed.
    qenPlatform::ResetApp();
    std::fclose(m_log);
  }

  // Registers the three fake back ends in the order their static initialisers run.
  void RegisterAll() {
    // Constructing an adapter registers it; the vector keeps it alive, since the registry holds
    // plain pointers.
    m_adapters.push_back(std::make_unique<qenRHIAdapter>(FakeFactory<kD3D11>, kD3D11));
    m_adapters.push_back(std::make_unique<qenRHIAdapter>(FakeFactory<kOpenGL>, kOpenGL));
    m_adapters.push_back(std::make_unique<qenRHIAdapter>(FakeFactory<kVulkan>, kVulkan));
  }

  std::vector<std::string> Registered() {
    std::vector<std::string> names;
    for (const auto& node : qenRHIAdapterBase::GetAdaptorList()) {
      names.push_back(node.value->GetFamilyName());
    }
    return names;
  }

  // Runs Initialize; the fatal error's text, or "" when it started a back end.
  std::string Initialize() {
    // The text arrives through ThrowOnError. Returning "" for success lets a table row use an
    // empty string for no fatal error.
    try {
      qenRHI::Initialize();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  // The entries taken out of the registry, kept as plain pointers until TearDown restores them.
  qenArray<qenRHIAdapterBase*> m_saved;
  std::vector<std::unique_ptr<qenRHIAdapter>> m_adapters;
  qenRHI::recreateWindowFn_t m_previousHook = nullptr;
  FILE* m_log = nullptr;
};

TEST_F(qenRHIAdapterTest, RegistryIteratesInBucketOrder) {
  RegisterAll();
  // The order follows the hash buckets, not registration, which was d3d11, opengl, vulkan.
  // Changing the hash or the 53 buckets may change this list.
  EXPECT_EQ(Registered(), (std::vector<std::string>{"opengl", "vulkan", "d3d11"}));
  EXPECT_EQ(qenRHIAdapterBase::GetAdaptorList().HashSize(), 53u);
  EXPECT_EQ(qenRHIAdapterBase::FindAdapter("opengl"), m_adapters[1].get());
  EXPECT_EQ(qenRHIAdapterBase::FindAdapter("OpenGL"), nullptr);  // exact names only

  // The return value says whether an entry was found. The adapter object itself lives on in
  // m_adapters and is destroyed later, when it is no longer registered.
  EXPECT_TRUE(qenRHIAdapterBase::RemoveAdapter("vulkan"));
  EXPECT_FALSE(qenRHIAdapterBase::RemoveAdapter("vulkan"));
  EXPECT_EQ(Registered(), (std::vector<std::string>{"opengl", "d3d11"}));
  m_adapters.erase(m_adapters.begin());  // a destroyed adapter leaves the registry
  EXPECT_EQ(Registered(), (std::vector<std::string>{"opengl"}));
}

TEST_F(qenRHIAdapterTest, ChoiceAndFallBack) {
  // One start per row: the family asked for, the families that fail, then the expected factory
  // runs, window recreations, final variable, fatal text and console lines.
  struct row_t {
    const char* name;
    const char* family;
    std::set<std::string> failing;
    std::vector<std::string> inits;
    std::vector<std::string> recreated;
    std::string finalFamily;
    std::string fatal;
    std::vector<std::string> printed;
  };
  const std::string kHeader = "W:Initializing Rendering Hardware Interface\n";
  const auto failed = [](const char* family) {
    return std::string("R:Failed to initialize ") + family + " - no device for this test\n";
  };
  const auto fallingBack = [](const char* family) {
    return std::string("Y:qenRHI::Initialize: Falling back to ") + family + "...\n";
  };
  // After d3d11 come opengl and vulkan; after opengl come vulkan and d3d11. The window is
  // recreated before each fall-back but not before the first attempt, so the "metal" row has four
  // factory runs and three recreations. Its unknown name leads to opengl, and the fall-back list
  // then begins with opengl again.
  const row_t rows[] = {
      {"the chosen family starts", "vulkan", {}, {"vulkan"}, {}, "vulkan", "", {kHeader}},
      {"d3d11 fails, opengl starts",
       "d3d11",
       {"d3d11"},
       {"d3d11", "opengl"},
       {"opengl"},
       "opengl",
       "",
       {kHeader, failed("d3d11"), fallingBack("opengl")}},
      {"d3d11 and opengl fail, vulkan starts",
       "d3d11",
       {"d3d11", "opengl"},
       {"d3d11", "opengl", "vulkan"},
       {"opengl", "vulkan"},
       "vulkan",
       "",
       {kHeader, failed("d3d11"), fallingBack("opengl"), failed("opengl"), fallingBack("vulkan")}},
      {"opengl fails: vulkan, then d3d11",
       "opengl",
       {"opengl", "vulkan"},
       {"opengl", "vulkan", "d3d11"},
       {"vulkan", "d3d11"},
       "d3d11",
       "",
       {kHeader, failed("opengl"), fallingBack("vulkan"), failed("vulkan"), fallingBack("d3d11")}},
      {"an unknown family tries opengl twice",
       "metal",
       {"opengl", "vulkan"},
       {"opengl", "opengl", "vulkan", "d3d11"},
       {"opengl", "vulkan", "d3d11"},
       "d3d11",
       "",
       {kHeader, "Y:qenRHI::Initialize: Unsupported graphics driver (metal)\n", failed("opengl"),
        fallingBack("opengl"), failed("opengl"), fallingBack("vulkan"), failed("vulkan"), fallingBack("d3d11")}},
      {"every family fails",
       "d3d11",
       {"d3d11", "opengl", "vulkan"},
       {"d3d11", "opengl", "vulkan"},
       {"opengl", "vulkan"},
       "vulkan",
       "qenRHI::Initialize: Unable to initialize a suitable graphics driver\n",
       {kHeader, failed("d3d11"), fallingBack("opengl"), failed("opengl"), fallingBack("vulkan"),
        failed("vulkan")}},
  };
  // Registered once for the whole table; the loop resets the records, the variable and the context
  // pointer.
  RegisterAll();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    g_printed.clear();
    g_initCalls.clear();
    g_recreated.clear();
    g_failing = row.failing;
    cvarRHIRenderFamily.Set(row.family);
    // Drops the context left by the previous row, so IsInitialised has to reflect this row's own
    // start.
    qenRHI::cCtx = nullptr;

    EXPECT_EQ(Initialize(), row.fatal);
    EXPECT_EQ(g_initCalls, row.inits);
    EXPECT_EQ(g_recreated, row.recreated);
    // Each fall-back rewrites the variable, so it names the last family tried, even when that one
    // failed too: the last row ends at "vulkan".
    EXPECT_STREQ(cvarRHIRenderFamily.GetString(), row.finalFamily.c_str());
    EXPECT_EQ(g_printed, row.printed);
    if (row.fatal.empty()) {
      EXPECT_TRUE(qenRHI::IsInitialised());
      EXPECT_EQ(qenRHI::cState, &qenRHINull::State());
    }
  }
}

// Where the default family is not registered (as on Linux), the first start goes to
// opengl; the rewritten variable is archived, so the next start goes there directly.
TEST_F(qenRHIAdapterTest, UnregisteredDefaultFallsBackToOpenGL) {
  m_adapters.push_back(std::make_unique<qenRHIAdapter>(FakeFactory<kOpenGL>, kOpenGL));
  m_adapters.push_back(std::make_unique<qenRHIAdapter>(FakeFactory<kVulkan>, kVulkan));
  // With opengl failing, both of its attempts show up before vulkan starts.
  g_failing = {"opengl"};
  EXPECT_STREQ(cvarRHIRenderFamily.GetString(), "d3d11");
  EXPECT_EQ(Initialize(), "");
  EXPECT_EQ(g_initCalls, (std::vector<std::string>{"opengl", "opengl", "vulkan"}));
  // Index 0 is the header line, so the warning comes before any attempt.
  EXPECT_EQ(g_printed[1], "Y:qenRHI::Initialize: Unsupported graphics driver (d3d11)\n");
  EXPECT_STREQ(cvarRHIRenderFamily.GetString(), "vulkan");
  EXPECT_NE(cvarRHIRenderFamily.GetFlags() & CVF_ARCHIVE, 0u);

  g_printed.clear();
  g_initCalls.clear();
  g_failing.clear();
  // The variable now holds "vulkan", which is registered, so there is one factory run and the
  // header is the sole line printed.
  EXPECT_EQ(Initialize(), "");
  EXPECT_EQ(g_initCalls, (std::vector<std::string>{"vulkan"}));
  EXPECT_EQ(g_printed.size(), 1u);
}

TEST_F(qenRHIAdapterTest, EmptyRegistryIsFatalWithoutCallingAnyAdapter) {
  // An empty registry has its own fatal text, different from the one used when each attempt has
  // failed, and the window hook is not called either.
  EXPECT_EQ(Initialize(), "qenRHI::Initialize: No graphics drivers are available\n");
  EXPECT_TRUE(g_initCalls.empty());
  EXPECT_TRUE(g_recreated.empty());
}

// A back end whose message already ends its line gets no second line feed.
template <const char* kMessage>
void FailingFactory() {
  // The text is a template parameter, so each adapter below gets its own message although both use
  // the same context.
  qenRHINull::Context().m_szFailInit = kMessage;
  qenRHI::cCtx = &qenRHINull::Context();
  qenRHI::cState = &qenRHINull::State();
  qenRHI::cShaders = &qenRHINull::Shaders();
}
constexpr char kEndedMessage[] = "Failed to create D3D11 device\n";
constexpr char kOpenMessage[] = "no device";

TEST_F(qenRHIAdapterTest, AFailureMessageEndsItsLineOnce) {
  // A local adapter is registered by its constructor and leaves the registry at the end of the
  // test. Init returns false on failure and prints the reason in red.
  qenRHIAdapter ended(FailingFactory<kEndedMessage>, kD3D11);
  EXPECT_FALSE(ended.Init());
  qenRHIAdapter open(FailingFactory<kOpenMessage>, kOpenGL);
  EXPECT_FALSE(open.Init());
  EXPECT_EQ(g_printed, (std::vector<std::string>{"R:Failed to initialize d3d11 - Failed to create D3D11 device\n",
                                                 "R:Failed to initialize opengl - no device\n"}));
}

TEST_F(qenRHIAdapterTest, OnlyEngineExceptionsBecomeAFailure) {
  // Init turns a qenException into a false result. Another exception type passes through to the
  // caller, so it is not mistaken for a missing device.
  qenRHIAdapter adapter([] { throw std::logic_error("not an engine error"); }, "odd");
  EXPECT_THROW(adapter.Init(), std::logic_error);
}

// ---------------------------------------------------------------------------------------
// The GPU preset files.

bool g_userConfigExists = false;
std::vector<std::string> g_executed;
// Replaces the file lookup. It also checks which name is asked for, so the presets depend on
// qenengine.cfg alone.
bool FakeConfigExists(const char* name) {
  EXPECT_STREQ(name, "qenengine.cfg");
  return g_userConfigExists;
}
// Records the preset instead of running it and reports success.
bool RecordExec(const char* name, int localUser) {
  EXPECT_EQ(localUser, 0);
  g_executed.push_back(name);
  return true;
}

TEST(qenRHIContext, ExecDefaultGPUConfig) {
  struct row_t {
    bool userConfig, nvidia, ati, intel;
    const char* expected;  // null: nothing runs
  };
  // An existing user config stops the presets altogether. Otherwise NVIDIA or ATI picks the high
  // preset, even with Intel set as in the second row, Intel alone the low one, and no known vendor
  // the safe mode.
  const row_t rows[] = {
      {true, true, false, false, nullptr},       {false, true, false, true, "gpu_high.cfg"},
      {false, false, true, false, "gpu_high.cfg"}, {false, false, false, true, "gpu_low.cfg"},
      {false, false, false, false, "gpu_safemode.cfg"},
  };
  // The services are global, so a copy is kept and restored at the end. The checks in between are
  // EXPECTs; a failing ASSERT would return early and skip the restore.
  qenEngineServices_t saved = qen::EngineServices();
  qen::EngineServices().configFileExists = FakeConfigExists;
  qen::EngineServices().execConfigFile = RecordExec;
  qenRHIContextNull& ctx = qenRHINull::Context();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.expected ? row.expected : "none");
    g_executed.clear();
    g_userConfigExists = row.userConfig;
    ctx.m_bVendorNVIDIA = row.nvidia;
    ctx.m_bVendorATI = row.ati;
    ctx.m_bVendorIntel = row.intel;
    ctx.ExecDefaultGPUConfig();
    // A null expectation is compared with an empty list.
    EXPECT_EQ(g_executed, row.expected ? std::vector<std::string>{row.expected} : std::vector<std::string>{});
  }
  // The context is shared, so the vendor flags are cleared for later tests.
  ctx.m_bVendorNVIDIA = ctx.m_bVendorATI = ctx.m_bVendorIntel = false;

  // Only the OpenGL back end runs the presets: starting another back end runs none.
  g_executed.clear();
  // With no user config and no vendor set, ExecDefaultGPUConfig would run gpu_safemode.cfg. An
  // empty list after the start therefore shows that it was not called.
  g_userConfigExists = false;
  qenRHI::UseNullAdapterForTests();
  EXPECT_TRUE(g_executed.empty());
  qen::EngineServices() = saved;
}

}  // namespace
