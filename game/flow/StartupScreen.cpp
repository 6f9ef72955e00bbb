/*
 * Formats each start-up line into a fixed buffer and prints it through "%s", so percent signs in
 * it stay plain text.
 */
#include "game/flow/StartupScreen.h"

#include <cstdarg>
#include <cstdio>

void qenSkarnStartupScreen::Printf(const char* format, ...) {
  char text[MAX_TEXT + 1];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(text, sizeof(text), format ? format : "", args) < 0) {
    text[0] = '\0';
  }
  va_end(args);
  qenPlatform::cApp->Printf("%s", text);
}
