#pragma once
// The start-up screen: a text-mode style loading screen that the resource loaders write
// progress lines to while the game starts. Every line goes to the console; until the
// game instance's Start marks the screen finished, the line is also kept and the screen
// redrawn and presented at once (no frame loop runs yet): dark red bars at the top and
// the bottom, the title line, a notice line and the last 20 progress lines.
//
// The engine starts the game before its window and renderer exist: lines printed then are
// kept and drawn with the first redraw after the renderer is up.
//
// Threading: Printf from any thread while finished; before that, the main thread only
// (the screen is drawn there).

#include <vector>

#include "engine/common/Color.h"
#include "engine/common/Str.h"
#include "engine/platform/services/PlatformApp.h"

class qenFont;

class qenSkarnStartupScreen {
 public:
  static constexpr int MAX_TEXT = 1023;
  static constexpr int SHOWN_LINES = 20;
  static constexpr const char* FONT_PATH = "fonts/Perfect DOS VGA 437.ttf";
  static constexpr float FONT_SIZE = 20.0f;

  // Formats the line (cut to MAX_TEXT characters) and prints it as text; before the
  // screen is finished also keeps it and redraws the screen.
  static void Printf(const char* format, ...) QEN_PRINTF_FORMAT(1, 2);

  // The game instance's Init shows the screen (lines printed before are kept and drawn
  // with it); the instance's Start finishes it after the precache: later lines go to the
  // console only.
  static void Show();
  static void SetFinished(bool finished);
  static bool IsFinished();

  // The lines kept so far (tests), and a fresh screen: no lines, not shown, not finished.
  static std::vector<qenStr> Lines();
  static void ResetForTests();

  // The title line: the product, its version and the build date ("Aug  5 2019").
  static qenStr TitleLine();
};

// Every text line of the game flow's overlays is drawn through this call (tests record
// it): the text at (x, y) of the current projection, centred on x or left-aligned there,
// with the font's own scale and one colour at top and bottom, no shadow.
using qenSkarnFlowTextDraw_t = void (*)(qenFont* font, const char* text, float x, float y, bool centered,
                                        qenColor_t color);
qenSkarnFlowTextDraw_t& FlowTextDraw();
