#pragma once
// Developer messages: short-lived warning and error lines of the running game, printed on
// the console and, with `developer` on, drawn over the game at the top left. Each line
// counts down in game tics (a warning 200, an error 600) and goes when it reaches 0.
//
// Error is the fatal game error: a red console line and a red screen line, then a
// qenException with the text (at most 1023 characters), thrown here on the main thread
// and through the engine's error call on any other thread, so that the running game is
// aborted. Callers use it for data they cannot go on with (a missing lump, a broken map).
//
// Threading: Warning and Error from any thread (the line list is locked); Tick and Draw
// on the thread that runs the tics.

#include <cstdint>
#include <vector>

#include "engine/common/Color.h"
#include "engine/platform/services/PlatformApp.h"

class qenSkarnDeveloperMessages {
 public:
  static constexpr int MAX_TEXT = 1023;
  static constexpr int16_t WARNING_TICS = 200;
  static constexpr int16_t ERROR_TICS = 600;

  struct line_t {
    char text[MAX_TEXT + 1];
    qenColor_t color;
    int16_t ticks;
  };

  // A console warning (yellow) and a yellow line.
  static void Warning(const char* format, ...) QEN_PRINTF_FORMAT(1, 2);
  // A red console line and a red line, then the exception; never returns.
  [[noreturn]] static void Error(const char* format, ...) QEN_PRINTF_FORMAT(1, 2);

  // One tic: every line's count lowered, expired lines removed.
  static void Tick();
  // The lines at x 32, y 16 + 16 per line, with the console's font (developer mode only).
  static void Draw();

  // Tests: a copy of the current lines, a line with any count, and no lines.
  static std::vector<line_t> Lines();
  static void AddLineForTests(const char* text, qenColor_t color, int16_t ticks);
  static void Clear();
};
