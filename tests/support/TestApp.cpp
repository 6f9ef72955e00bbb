/*
 * Turns an application's fatal errors into exceptions and its warnings into a list, so a test can
 * inspect either text. Messages pass through a 4096-byte buffer, so longer ones are cut to 4095
 * characters. The user path is the override when one is set, else a temporary folder that the
 * whole process shares.
 */
#include "tests/support/TestApp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qenTest {

void ThrowingApp::Error(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  throw FatalError(text);
}

void WarningApp::Warning(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  warnings.push_back(text);
}

}  // namespace qenTest

namespace {

// Made on first use and removed when the test process ends.
struct privateUserFolder_t {
  std::string path;
  privateUserFolder_t() {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/qentest-user-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = std::string(made ? made : "/tmp/qentest-user") + "/";
  }
  ~privateUserFolder_t() {
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

}  // namespace

qenStr& qenTest::ThrowingApp::GetUserPath(qenStr& out, const char*, const char*) {
  if (!GetUserPathOverride().IsEmpty()) {
    out = GetUserPathOverride();
    return out;
  }
  static privateUserFolder_t folder;
  out = folder.path.c_str();
  return out;
}
