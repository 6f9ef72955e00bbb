#pragma once
// base/progs of the source tree served as package files, for the Vulkan shader tests, and
// a device started with the programs of the archive the build writes.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/rhi/vulkan/VKRHI.h"
#include "tests/rhi/opengl/GLTestSupport.h"
#include "tests/rhi/vulkan/VKTestSupport.h"
#include "tests/support/QenTest.h"

namespace qenVKTest {

class ProgsPak : public qenGLTest::MemoryPak {
 public:
  ProgsPak() {
    const std::filesystem::path base = std::filesystem::path(std::getenv("QEN_TEST_SOURCE_DIR")) / "base";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base / "progs")) {
      if (entry.is_regular_file()) {
        Set(std::filesystem::relative(entry.path(), base).generic_string(), qenTest::ReadFileText(entry.path()));
      }
    }
  }
  // The program names: the sources without ".shader", sorted.
  std::vector<std::string> Programs() const {
    std::vector<std::string> names;
    for (const auto& file : files) {
      const size_t at = file.first.rfind(".shader");
      if (at != std::string::npos && at + 7 == file.first.size()) {
        names.push_back(file.first.substr(0, at));
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void ListFiles(qenArray<qenStr>& out, const char* pattern, int /*mode*/) override {
    std::vector<std::string> names;
    for (const auto& file : files) {
      if (file.first.rfind(pattern, 0) == 0) {
        names.push_back(file.first);
      }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      out.Append(qenStr(name.c_str()));
    }
  }
};

// VKDeviceTest with the build's program archive loaded and the package serving base/progs.
class VKProgramsDeviceTest : public VKDeviceTest {
 protected:
  void SetUp() override {
    m_previousPak = qen::cPakFile;
    qen::cPakFile = &m_pak;
    VKDeviceTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    const std::filesystem::path archive =
        std::filesystem::path(std::getenv("QEN_TEST_BINARY_DIR")) / "vkshaders" / "progs" / "vkShaders.bin";
    const std::string bytes = qenTest::ReadFileText(archive);
    ASSERT_FALSE(bytes.empty()) << archive;
    qenRHIVulkan::Shaders().LoadShaderArchiveFrom(bytes.data(), bytes.size());
    ASSERT_NE(qenRHIVulkan::Shaders().m_pDefaultShader, nullptr);
    state().BeginFrameTiming();
    m_bStarted = true;
  }
  void TearDown() override {
    qenRHIVulkan::Shaders().Shutdown();
    VKDeviceTest::TearDown();
    qen::cPakFile = m_previousPak;
  }

  ProgsPak m_pak;
  qenPakFile* m_previousPak = nullptr;
  bool m_bStarted = false;
};

}  // namespace qenVKTest
