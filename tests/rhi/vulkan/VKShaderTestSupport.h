#pragma once
// base/progs of the source tree served as package files, for the Vulkan shader tests.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/rhi/opengl/GLTestSupport.h"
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

}  // namespace qenVKTest
