#pragma once
// An application double for tests that reach qenPlatformApp::Error: the fatal error
// becomes an exception carrying the formatted message, so a test can check the text
// and go on instead of the process ending.

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/services/PlatformApp.h"

namespace qenTest {

// What ThrowingApp::Error throws; what() is the formatted message.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ThrowingApp : public qenPlatformApp {
 public:
  [[noreturn]] void Error(const char* format, ...) override QEN_PRINTF_FORMAT(2, 3);
  // A private folder of this test process, never the current folder: tests must not write
  // into the build or source tree.
  qenStr& GetUserPath(qenStr& out, const char* studio, const char* application) override;
  // Lets a test pretend the program is shutting down.
  void SetShuttingDown(bool value) { m_bShuttingDown = value; }
};

// Keeps the warnings instead of printing them.
class WarningApp : public ThrowingApp {
 public:
  void Warning(const char* format, ...) override QEN_PRINTF_FORMAT(2, 3);
  std::vector<std::string> warnings;
};

// A WarningApp that, while alive, is the application every part reaches.
class ScopedWarningApp : public WarningApp {
 public:
  ScopedWarningApp() { qenPlatform::cApp = this; }
  ~ScopedWarningApp() override { qenPlatform::ResetApp(); }
};

// The message of the fatal error that call() raised, or "" when it raised none.
template <class F>
std::string FatalOf(F call) {
  try {
    call();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

}  // namespace qenTest
