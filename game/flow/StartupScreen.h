#pragma once
// The start-up screen: the progress lines that the resource loaders write while the game
// starts. For now each line goes to the console; the screen itself comes with the game
// flow's drawing.

#include "engine/platform/PlatformApp.h"

class qenSkarnStartupScreen {
 public:
  static constexpr int MAX_TEXT = 1023;

  // Formats the line (cut to MAX_TEXT characters) and prints it as text.
  static void Printf(const char* format, ...) QEN_PRINTF_FORMAT(1, 2);
};
