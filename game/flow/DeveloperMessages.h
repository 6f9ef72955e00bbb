#pragma once
// Developer messages: short-lived warning and error lines of the running game. For now
// they are printed on the console; the on-screen lines come with the game view.
//
// Error is the fatal game error: a red console line, then a qenException with the text
// (at most 1023 characters), thrown here on the main thread and through the engine's
// error call on any other thread, so that the running game is aborted. Callers use it for
// data they cannot go on with (a missing lump, a broken map).
//
// Threading: any thread; the console output is the platform application's.

#include "engine/platform/PlatformApp.h"

class qenSkarnDeveloperMessages {
 public:
  static constexpr int MAX_TEXT = 1023;

  // A console warning (yellow).
  static void Warning(const char* format, ...) QEN_PRINTF_FORMAT(1, 2);
  // A red console line, then the exception; never returns.
  [[noreturn]] static void Error(const char* format, ...) QEN_PRINTF_FORMAT(1, 2);
};
