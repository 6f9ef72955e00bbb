// The "vulkan" family's start: the whole program on lavapipe under the test's X server,
// and every cause of a failed start leading to OpenGL.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/PakFile.h"
#include "tests/fixtures/ProgramFolders.h"
#include "tests/rhi/vulkan/VKShaderTestSupport.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace {

using namespace qenVKTest;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Environment changes for the program started next, undone at the end of the scope.
class ScopedEnvironment {
 public:
  using values_t = std::vector<std::pair<std::string, std::string>>;
  explicit ScopedEnvironment(const values_t& values) {
    for (const auto& [name, value] : values) {
      const char* previous = std::getenv(name.c_str());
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
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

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
  EXPECT_FALSE(Contains(log, "Falling back")) << log;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  const std::string config = qenTest::ReadFileText(folders.dir.Path() / "user" / "qenengine.cfg");
  EXPECT_TRUE(Contains(config, "seta r_rhirenderfamily \"vulkan\"")) << config;
}

TEST(VKProgramTest, WithoutADriverTheStartFallsBackToOpenGLAndSavesIt) {
  const std::string& display = XDisplay();
  ASSERT_FALSE(display.empty());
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
  void SetUp() override {
    VKWindowTest::SetUp();
    m_previousPak = qen::cPakFile;
    qen::cPakFile = &m_pak;
  }
  void TearDown() override {
    qenRHIVulkan::Shaders().Shutdown();
    qen::cPakFile = m_previousPak;
    qenVKGetPlatform().SetLibraryNameForTests(nullptr);
    VKWindowTest::TearDown();
  }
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
  qenVKGetPlatform().UnloadVulkanLibrary();
  qenVKGetPlatform().SetLibraryNameForTests("libqen-no-such-loader.so.1");
  EXPECT_TRUE(StartFails("Unable to load libqen-no-such-loader.so.1"));
}

TEST_F(VKStartFailureTest, ADamagedShaderArchive) {
  m_pak.Set("progs/vkShaders.bin", std::string("\x07\x00\x00\x00garbage", 11));
  EXPECT_TRUE(StartFails("corrupted or invalid"));
}

TEST_F(VKStartFailureTest, ADefaultProgramWithErrors) {
  cvarVKCompileShaders.Set("1");
  m_pak.Set("progs/default.shader", "void main() { this is not a program");
  EXPECT_TRUE(StartFails("Default shader contains errors"));
  cvarVKCompileShaders.ResetToDefault();
}

}  // namespace
