#include "tests/support/TestApp.h"

#include <cstdarg>
#include <cstdio>

namespace qenTest {

void ThrowingApp::Error(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  throw FatalError(text);
}

}  // namespace qenTest
