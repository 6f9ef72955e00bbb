#include "game/flow/DeveloperMessages.h"

#include <cstdarg>
#include <cstdio>

#include "engine/framework/Engine.h"
#include "engine/framework/Exception.h"
#include "engine/platform/Thread.h"

namespace {

// The line as the console and the exception get it: cut to MAX_TEXT characters.
void FormatLine(char (&text)[qenSkarnDeveloperMessages::MAX_TEXT + 1], const char* format, va_list args) {
  if (std::vsnprintf(text, sizeof(text), format ? format : "", args) < 0) {
    text[0] = '\0';
  }
}

}  // namespace

void qenSkarnDeveloperMessages::Warning(const char* format, ...) {
  char text[MAX_TEXT + 1];
  va_list args;
  va_start(args, format);
  FormatLine(text, format, args);
  va_end(args);
  qenPlatform::cApp->Warning("%s", text);
}

void qenSkarnDeveloperMessages::Error(const char* format, ...) {
  char text[MAX_TEXT + 1];
  va_list args;
  va_start(args, format);
  FormatLine(text, format, args);
  va_end(args);
  qenPlatform::cApp->ColorPrintf(COLOR_RED, "%s", text);
  if (qenPlatform::cThread->IsInMainThread()) {
    throw qenException(text);
  }
  qen::cEngine->Error("%s", text);
  throw qenException(text);  // not reached: the engine's error call throws
}
