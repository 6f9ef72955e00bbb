#pragma once
// Set-up shared by the benchmarks that read game files: a temporary folder as the base path
// and the engine's log sent to a scratch file, both put back when the benchmark ends. Their
// timing is the fixtures' (tests/fixtures/BenchmarkTiming.h).

#include <cstdio>
#include <string>

#include "engine/common/Str.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/fixtures/BenchmarkTiming.h"
#include "tests/support/QenTest.h"

namespace qenBench {

class TempBase {
 public:
  TempBase() {
    Base() = m_dir.Str();
    SetBasePathSource([]() { return qenStr(Base().c_str()); });
    m_log = std::tmpfile();
    qenPlatform::cApp->SetLogStream(m_log);
  }
  ~TempBase() {
    SetBasePathSource(nullptr);
    qenPlatform::cApp->SetLogStream(nullptr);
    if (m_log != nullptr) {
      std::fclose(m_log);
    }
  }
  TempBase(const TempBase&) = delete;
  TempBase& operator=(const TempBase&) = delete;

  const qenTest::TempDir& Dir() const { return m_dir; }

 private:
  static std::string& Base() {
    static std::string s_base;
    return s_base;
  }

  qenTest::TempDir m_dir;
  std::FILE* m_log = nullptr;
};

}  // namespace qenBench
