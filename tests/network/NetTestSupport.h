#pragma once
// Shared by the network tests: the printed texts (warnings included) captured, and an
// application whose per-user folder is a fresh temporary folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/services/PlatformApp.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace qenNetTest {

inline std::vector<std::string>& Printed() {
  static std::vector<std::string> s_printed;
  return s_printed;
}

inline void RecordPrinted(const qenColor_t&, const char* text) { Printed().push_back(text); }

// True when some printed text is exactly this.
inline bool WasPrinted(const std::string& text) {
  for (const std::string& p : Printed()) {
    if (p == text) {
      return true;
    }
  }
  return false;
}

class UserFolderApp : public qenTest::ThrowingApp {
 public:
  explicit UserFolderApp(std::string folder) : m_folder(std::move(folder)) {}
  qenStr& GetUserPath(qenStr& out, const char*, const char*) override {
    out = m_folder.c_str();
    return out;
  }

 private:
  std::string m_folder;
};

// Captures the printed texts and gives the application a temporary per-user folder.
class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Printed().clear();
    m_previousSink = qenPlatform::SetConsoleSink(RecordPrinted);
    qenPlatform::cApp = &m_app;
    m_log = std::tmpfile();
    m_app.SetLogStream(m_log);
  }
  void TearDown() override {
    qenPlatform::SetConsoleSink(m_previousSink);
    qenPlatform::ResetApp();
    if (m_log != nullptr) {
      std::fclose(m_log);
    }
  }

  qenTest::TempDir m_user;
  UserFolderApp m_app{m_user.Str() + "/"};
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
  FILE* m_log = nullptr;
};

}  // namespace qenNetTest
