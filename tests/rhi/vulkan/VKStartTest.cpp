// The "vulkan" family's start: the whole program on lavapipe under the test's X server,
// and every cause of a failed start leading to OpenGL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/sdl/VideoSDL.h"
#include "engine/rhi/opengl/GLRHI.h"
#include "tests/fixtures/ProgramFolders.h"
#include "tests/rhi/vulkan/VKShaderTestSupport.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace {

using namespace qenVKTest;

// Checks which renderer a start ends on, in two ways. The VKProgramTest cases set environment
// variables, run the whole program through programFolders_t, then search its log and the config it
// saved. The fixture cases stay in the test process: StartFails calls the adapter's Init directly,
// while VKFallBackTest goes through qenRHI::Initialize and follows the window hook to OpenGL. They
// share process-wide state, namely the environment, the pak pointer, the console sink, the cvars
// and the loader name, so a change made for one case has to be undone before the next.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Environment changes for the program started next, undone at the end of the scope.
class ScopedEnvironment {
 public:
  using values_t = std::vector<std::pair<std::string, std::string>>;
  // Each name may stand only once in the list, because the destructor puts values back in the
  // order they were saved.
  explicit ScopedEnvironment(const values_t& values) {
    for (const auto& [name, value] : values) {
      const char* previous = std::getenv(name.c_str());
      // The old value is copied before setenv, which may invalidate the pointer getenv returned.
      // The bool keeps an unset variable apart from one set to an empty string.
      m_saved.emplace_back(name, previous != nullptr ? std::make_pair(true, std::string(previous))
                                                     : std::make_pair(false, std::string()));
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, previous] : m_saved) {
      if (previous.first) {
        setenv(name.c_str(), previous.second.c_str(), 1);
      } else {
        // A variable that was unset before is removed again; an empty value would not be the same
        // to a program that only tests for its presence.
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

// The family is asked for on the command line, so the value found later in the saved config tells
// whether the start kept it or replaced it.
const std::vector<std::string> kVulkanWindow = {"-window", "-width", "320", "-height", "240",
                                                "+r_rhirenderfamily", "vulkan"};

TEST(VKProgramTest, TheProgramStartsOnVulkanAndPresents) {
  const std::string& display = XDisplay();
  ASSERT_FALSE(display.empty());
  ScopedEnvironment environment({{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}});
  qenFixture::programFolders_t folders;
  int status = 0;
  ASSERT_TRUE(folders.RunUntilLogged("Running game session\n", status, kVulkanWindow)) << folders.Log();
  const std::string log = folders.Log();
  EXPECT_TRUE(Contains(log, "Device Name: ")) << log;
  EXPECT_TRUE(Contains(log, "Vulkan Initialized\n")) << log;
  EXPECT_TRUE(Contains(log, "qenVKSwapChain::qenVKSwapChain: Creating swapchain...\n")) << log;
  // A start that fell back would also reach the game session and could exit with 0, so the absence
  // of this text is checked separately.
  EXPECT_FALSE(Contains(log, "Falling back")) << log;
  EXPECT_EQ(status, 0) << log;
  const std::string config = qenTest::ReadFileText(folders.dir.Path() / "user" / "qenengine.cfg");
  EXPECT_TRUE(Contains(config, "seta r_rhirenderfamily \"vulkan\"")) << config;
}

TEST(VKProgramTest, WithoutADriverTheStartFallsBackToOpenGLAndSavesIt) {
  const std::string& display = XDisplay();
  ASSERT_FALSE(display.empty());
  // The folder is new and empty, so the driver file named below does not exist. VK_ICD_FILENAMES
  // replaces the Vulkan loader's own search for drivers, which hides an installed lavapipe as
  // well.
  qenTest::TempDir icd;
  ScopedEnvironment environment({{"DISPLAY", display},
                                 {"SDL_VIDEODRIVER", "x11"},
                                 {"VK_ICD_FILENAMES", icd.Str() + "/missing_icd.json"}});
  qenFixture::programFolders_t folders;
  int status = 0;
  ASSERT_TRUE(folders.RunUntilLogged("Running game session\n", status, kVulkanWindow)) << folders.Log();
  // Without a driver SDL already refuses a Vulkan window; either road ends on OpenGL.
  const std::string log = folders.Log() + folders.ErrorLog();
  EXPECT_TRUE(Contains(log, "Failed to initialize window for Vulkan") ||
              (Contains(log, "Failed to initialize vulkan - ") &&
               Contains(log, "qenRHI::Initialize: Falling back to opengl...\n")))
      << log;
  EXPECT_TRUE(Contains(log, "GL_RENDERER: ")) << log;
  const std::string config = qenTest::ReadFileText(folders.dir.Path() / "user" / "qenengine.cfg");
  // The command line asked for "vulkan", so "opengl" here can only come from the fall-back having
  // changed the setting before it was saved.
  EXPECT_TRUE(Contains(config, "seta r_rhirenderfamily \"opengl\"")) << config;
}

TEST(VKProgramTest, TheOffscreenDriverHasNoVulkanWindowAndStartsOnOpenGL) {
  ScopedEnvironment environment(ScopedEnvironment::values_t{{"SDL_VIDEODRIVER", "offscreen"}});
  qenFixture::programFolders_t folders;
  int status = 0;
  ASSERT_TRUE(folders.RunUntilLogged("Running game session\n", status, kVulkanWindow)) << folders.Log();
  const std::string log = folders.Log() + folders.ErrorLog();
  EXPECT_TRUE(Contains(log, "Failed to initialize window for Vulkan")) << log;
  const std::string config = qenTest::ReadFileText(folders.dir.Path() / "user" / "qenengine.cfg");
  EXPECT_TRUE(Contains(config, "seta r_rhirenderfamily \"opengl\"")) << config;
}

// In the process: the adapter's start fails with the cause in its red line.
class VKStartFailureTest : public VKWindowTest {
 protected:
  // The engine's global pak pointer is turned to m_pak, so a test can swap a single file of the
  // archive without touching the disk. The old pointer is kept for TearDown.
  void SetUp() override {
    VKWindowTest::SetUp();
    m_previousPak = qen::cPakFile;
    qen::cPakFile = &m_pak;
  }
  void TearDown() override {
    // The shaders are shut down while the pak pointer still leads to m_pak; only then does the
    // previous pak return. The loader name is cleared too, so that a name set by a test does not
    // reach the next one.
    qenRHIVulkan::Shaders().Shutdown();
    qen::cPakFile = m_previousPak;
    qenVKGetPlatform().SetLibraryNameForTests(nullptr);
    VKWindowTest::TearDown();
  }
  // Init is called on the adapter itself, so no fall-back follows and the cause can be read from
  // the printed line. Exactly one line with the prefix must exist: none would mean a silent
  // failure, two a cause reported twice. The size is tested before lines[0] is read, since the
  // EXPECT above does not stop the function.
  bool StartFails(const std::string& cause) {
    qenRHIAdapterBase* adapter = qenRHIAdapterBase::FindAdapter("vulkan");
    EXPECT_NE(adapter, nullptr);
    const bool bStarted = adapter != nullptr && adapter->Init();
    EXPECT_FALSE(bStarted);
    const std::vector<std::string> lines = PrintedStartingWith("Failed to initialize vulkan - ");
    EXPECT_EQ(lines.size(), 1u);
    return !bStarted && lines.size() == 1 && lines[0].find(cause) != std::string::npos;
  }

  ProgsPak m_pak;
  qenPakFile* m_previousPak = nullptr;
};

TEST_F(VKStartFailureTest, NoLoader) {
  // Unloading comes first, so that the start has to open a library by the name set next.
  qenVKGetPlatform().UnloadVulkanLibrary();
  qenVKGetPlatform().SetLibraryNameForTests("libqen-no-such-loader.so.1");
  EXPECT_TRUE(StartFails("Unable to load libqen-no-such-loader.so.1"));
}

TEST_F(VKStartFailureTest, ADamagedShaderArchive) {
  // The length is given because the text holds zero bytes: 4 bytes of escapes and 7 of "garbage"
  // make 11. Without it the string would end after its first byte.
  m_pak.Set("progs/vkShaders.bin", std::string("\x07\x00\x00\x00garbage", 11));
  EXPECT_TRUE(StartFails("corrupted or invalid"));
}

TEST_F(VKStartFailureTest, ADefaultProgramWithErrors) {
  // The cvar makes the start compile the program's source text, which is where the broken default
  // is noticed. EXPECT is used below so that the reset is reached even when the check fails.
  cvarVKCompileShaders.Set("1");
  m_pak.Set("progs/default.shader", "void main() { this is not a program");
  EXPECT_TRUE(StartFails("Default shader contains errors"));
  cvarVKCompileShaders.ResetToDefault();
}

// Through qenRHI::Initialize, the way the program starts: each cause gives its red line and
// the fall-back line, leaves no Vulkan object behind, starts OpenGL in a re-created window
// and keeps "opengl" for the next start.
struct colouredLine_t {
  qenColor_t color;
  std::string text;
};
// The console sink is a plain function and cannot capture a fixture, so the lines are kept in a
// static that each row clears.
std::vector<colouredLine_t>& ColouredLines() {
  static std::vector<colouredLine_t> s_lines;
  return s_lines;
}
// The line is passed on to RecordPrinted as well, so checks that read the printed lines keep
// working while this sink is installed.
void RecordColoured(const qenColor_t& color, const char* text) {
  ColouredLines().push_back({color, text});
  RecordPrinted(color, text);
}

class VKFallBackTest : public VKStartFailureTest {
 protected:
  void SetUp() override {
    VKStartFailureTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    ColouredLines().clear();
    qenPlatform::SetConsoleSink(RecordColoured);
    m_previousServices = qen::EngineServices();
    qen::EngineServices().configFileExists = [](const char*) { return true; };
    // The hook is a plain function pointer too; RecreateForFamily finds the running fixture
    // through this pointer, which is therefore set before the hook is installed.
    s_current = this;
    m_previousHook = qenRHI::SetRecreateWindowHook(RecreateForFamily);
    // Taken before any cause replaces the program, since RestoreSetUp writes this copy back.
    m_goodDefault = *m_pak.Get("progs/default.shader");
    const char* icd = std::getenv("VK_ICD_FILENAMES");
    m_bHadIcd = icd != nullptr;
    m_icd = icd != nullptr ? icd : "";
  }
  void TearDown() override {
    qenRHI::SetRecreateWindowHook(m_previousHook);
    RestoreSetUp();
    // When a test ended on OpenGL, its uniform buffers are cleared while the context still exists,
    // and then the RHI is shut down.
    if (qenRHI::cCtx == &qenRHIOpenGL::Context()) {
      qenRHIOpenGL::State().UniformBuffers().Clear();
      qenRHI::Shutdown();
    }
    // If SetUp returned early, the saved services are still empty, and copying them would wipe the
    // engine's own.
    if (m_previousServices.configFileExists != nullptr) {
      qen::EngineServices() = m_previousServices;
    }
    s_current = nullptr;
    cvarVKCompileShaders.ResetToDefault();
    // The loader's own words about the missing or foreign driver are not validation errors.
    Printed().clear();
    VKStartFailureTest::TearDown();
  }

  // What the cause changed goes back before OpenGL starts: it needs the default program.
  void RestoreSetUp() {
    m_pak.Set("progs/default.shader", m_goodDefault);
    if (m_bHadIcd) {
      setenv("VK_ICD_FILENAMES", m_icd.c_str(), 1);
    } else {
      unsetenv("VK_ICD_FILENAMES");
    }
  }
  // Runs in the middle of qenRHI::Initialize, after Vulkan has failed and before OpenGL starts,
  // which makes it the one place where the cause can be taken back in time.
  static void RecreateForFamily(const char* family) {
    s_families.emplace_back(family);
    s_current->RestoreSetUp();
    qenPlatform::RecreateWindowForFamily(family);
    qenTest::PinGraphicsLibraries();
  }

  static inline VKFallBackTest* s_current = nullptr;
  static inline std::vector<std::string> s_families;
  qenRHI::recreateWindowFn_t m_previousHook = nullptr;
  qenEngineServices_t m_previousServices{};
  std::string m_goodDefault;
  bool m_bHadIcd = false;
  std::string m_icd;
};

TEST_F(VKFallBackTest, EveryCauseFallsBackToOpenGLWithItsLine) {
  qenTest::TempDir folder;
  // The archive comes from the build's output folder, so QEN_TEST_BINARY_DIR has to be set for
  // this test.
  const std::string archive = qenTest::ReadFileText(std::filesystem::path(std::getenv("QEN_TEST_BINARY_DIR")) /
                                                    "vkshaders" / "progs" / "vkShaders.bin");
  ASSERT_FALSE(archive.empty());
  const struct {
    const char* name;
    // A std::function, because two of the rows capture locals of the test.
    std::function<void(ProgsPak&)> cause;
    std::vector<std::string> texts;  // the red line holds one of them
  } rows[] = {
      {"no loader",
       [](ProgsPak&) {
         qenVKGetPlatform().UnloadVulkanLibrary();
         qenVKGetPlatform().SetLibraryNameForTests("libqen-no-such-loader.so.1");
       },
       {"Unable to load libqen-no-such-loader.so.1"}},
      {"no driver",
       [&folder](ProgsPak&) { setenv("VK_ICD_FILENAMES", (folder.Str() + "/missing_icd.json").c_str(), 1); },
       {"ERROR_INCOMPATIBLE_DRIVER"}},
      // A driver for hardware this machine does not have.
      {"no device",
       [](ProgsPak&) { setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/radeon_icd.x86_64.json", 1); },
       {"No Vulkan device found", "ERROR_INITIALIZATION_FAILED", "ERROR_INCOMPATIBLE_DRIVER"}},
      {"missing archive", [](ProgsPak&) {}, {"Unable to read progs/vkShaders.bin"}},
      {"damaged archive",
       [&archive](ProgsPak& pak) { pak.Set("progs/vkShaders.bin", archive.substr(0, archive.size() / 2)); },
       {"corrupted or invalid"}},
      {"default program with errors",
       [](ProgsPak& pak) {
         cvarVKCompileShaders.Set("1");
         pak.Set("progs/default.shader", "void main() { this is not a program");
       },
       {"Default shader contains errors"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // From the second row on, the previous row has left OpenGL running; it has to go before its
    // window is destroyed.
    if (qenRHI::cCtx == &qenRHIOpenGL::Context()) {
      qenRHIOpenGL::State().UniformBuffers().Clear();
      qenRHI::Shutdown();
    }
    app()->DestroyWindow();
    // The previous row left "opengl" in the cvar. It is set before InitVideo so that the new
    // window is made for Vulkan.
    cvarRHIRenderFamily.Set("vulkan");
    app()->InitVideo();
    ColouredLines().clear();
    s_families.clear();
    // The archive is removed for every row, which is why the "missing archive" row has an empty
    // cause.
    m_pak.files.erase(std::remove_if(m_pak.files.begin(), m_pak.files.end(),
                                     [](const auto& file) { return file.first == "progs/vkShaders.bin"; }),
                      m_pak.files.end());
    row.cause(m_pak);

    qenRHI::Initialize();
    qenVKGetPlatform().SetLibraryNameForTests(nullptr);
    cvarVKCompileShaders.ResetToDefault();

    std::vector<colouredLine_t> red;
    bool bFellBack = false;
    for (const colouredLine_t& line : ColouredLines()) {
      // rfind with position 0 matches only at the start of the line.
      if (line.text.rfind("Failed to initialize vulkan - ", 0) == 0) {
        red.push_back(line);
      }
      bFellBack = bFellBack || line.text == "qenRHI::Initialize: Falling back to opengl...\n";
    }
    // An ASSERT, because red[0] is read below.
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(std::memcmp(&red[0].color, &COLOR_RED, sizeof(qenColor_t)), 0);
    bool bCause = false;
    for (const std::string& text : row.texts) {
      bCause = bCause || red[0].text.find(text) != std::string::npos;
    }
    EXPECT_TRUE(bCause) << red[0].text;
    EXPECT_TRUE(bFellBack);
    // Comparing the whole list also proves that the window was re-created just once.
    EXPECT_EQ(s_families, std::vector<std::string>{"opengl"});
    EXPECT_STREQ(cvarRHIRenderFamily.GetString(), "opengl");
    EXPECT_NE(cvarRHIRenderFamily.GetFlags() & CVF_ARCHIVE, 0u);
    EXPECT_EQ(qenRHI::cCtx, &qenRHIOpenGL::Context());
    EXPECT_NE(app()->GetGLContext(), nullptr);
    // Nothing of the failed start is left for a window that is gone.
    EXPECT_EQ(ctx().Instance(), VK_NULL_HANDLE);
    EXPECT_EQ(ctx().Device(), nullptr);
    EXPECT_EQ(ctx().SwapChain(), nullptr);
  }
}

}  // namespace
