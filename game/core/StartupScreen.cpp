/*
 * Collects progress text while the game loads and paints it from inside the print call. Printf
 * formats the text, sends it to the console, appends it to the shared screen_t under its mutex,
 * then gives a copy of the lines to Redraw, which draws and presents a whole frame by itself. Show
 * lets that drawing begin, and SetFinished(true) stops both keeping and drawing. Text goes through
 * the replaceable FlowTextDraw pointer.
 */
#include "game/core/StartupScreen.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "engine/framework/root/Engine.h"
#include "engine/framework/base/Version.h"
#include "engine/platform/Input.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHI.h"

namespace {

// The lock guards the other three fields and is held only while they are changed, read or copied,
// not during drawing.
struct screen_t {
  std::mutex lock;
  std::vector<qenStr> lines;
  bool shown = false;
  bool finished = false;
};
screen_t& Screen() {
  static screen_t s_screen;
  return s_screen;
}

constexpr qenColor_t DARK_RED{0x60, 0, 0, 255};
constexpr qenColor_t RED{0xAA, 0, 0, 255};
constexpr qenColor_t TITLE_YELLOW{0xFF, 0xFF, 0x55, 255};
constexpr qenColor_t LINE_GREY{0xAA, 0xAA, 0xAA, 255};
constexpr const char* NOTICE = "All characters and events of this game are fictitious.";

void DrawFlowText(qenFont* font, const char* text, float x, float y, bool centered, qenColor_t color) {
  if (font != nullptr) {
    font->DrawStringGradient(text, x, y, font->GetScale(), centered, color, color);
  }
}

// Nothing can be drawn before the engine has its window, back end and default textures.
bool RendererIsUp() {
  // The window size has to be above zero because Redraw divides by the height.
  return qenRHI::cState != nullptr && qenRHI::cShaders != nullptr && qenTextures::White() != nullptr &&
         qenTextures::White()->GetRHITexture() != nullptr && qenPlatform::cApp->GetWindowWidth() > 0 &&
         qenPlatform::cApp->GetWindowHeight() > 0;
}

void Redraw(const std::vector<qenStr>& lines) {
  QEN_ASSERT(!qen::cEngine->InGameThread());
  if (!RendererIsUp()) {
    return;  // the lines wait for the first redraw once it is
  }
  if (qenPlatform::cInput != nullptr) {
    qenPlatform::cInput->PollEvents();
  }
  qenRHIState* state = qenRHI::cState;
  const float width = static_cast<float>(qenPlatform::cApp->GetWindowWidth());
  const float height = static_cast<float>(qenPlatform::cApp->GetWindowHeight());
  state->BeginFrameTiming();
  state->Clear(7);
  qenRenderUtils::DrawScreenFade(1.0f);

  // The bars are placed on a screen 240 units high, here in window pixels.
  const float unit = height / 240.0f;
  state->BindTexture(qenTextures::White()->GetRHITexture());
  qenRHI::cShaders->BindDefaultShader();
  // Order matters: each red bar is painted over its dark red one and leaves a thin edge of it. At
  // a window height of 720 a unit is 3 pixels, so dark red covers 0 to 36 and red 1.5 to 34.5.
  const struct {
    float y, h;
    qenColor_t color;
  } bars[] = {{0.0f, 12.0f, DARK_RED}, {0.5f, 11.0f, RED}, {228.0f, 12.0f, DARK_RED}, {228.5f, 11.0f, RED}};
  for (const auto& bar : bars) {
    qenRenderUtils::DrawScreenQuad(0.0f, bar.y * unit, width, bar.h * unit, bar.color);
  }

  // The text is placed on a screen 480 units high.
  const float textWidth = 480.0f * width / height;
  // Taking the width from the window's aspect keeps letters unstretched: 1280 by 720 gives about
  // 853, so centred text sits near x 427.
  qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, textWidth, 480.0f);
  qenFont* font = qenFont::FindOrLoadTrueTypeFont(qenSkarnStartupScreen::FONT_PATH, qenSkarnStartupScreen::FONT_SIZE,
                                                  false);
  qenSkarnFlowTextDraw_t draw = FlowTextDraw();
  draw(font, qenSkarnStartupScreen::TitleLine().c_str(), textWidth * 0.5f, 3.0f, true, TITLE_YELLOW);
  draw(font, NOTICE, textWidth * 0.5f, 459.0f, true, TITLE_YELLOW);
  // Sizes are unsigned, so the comparison keeps a short list from wrapping below zero. With 25
  // lines, first is 5 and the rows run from y 40 to 420, above the notice at 459.
  const size_t first = lines.size() > qenSkarnStartupScreen::SHOWN_LINES
                           ? lines.size() - qenSkarnStartupScreen::SHOWN_LINES
                           : 0;
  for (size_t i = first; i < lines.size(); i++) {
    draw(font, lines[i].c_str(), 0.0f, 40.0f + 20.0f * static_cast<float>(i - first), false, LINE_GREY);
  }
  state->EndFrameTiming();
  qenRHI::SwapBuffers();
}

}  // namespace

qenSkarnFlowTextDraw_t& FlowTextDraw() {
  static qenSkarnFlowTextDraw_t s_draw = &DrawFlowText;
  return s_draw;
}

qenStr qenSkarnStartupScreen::TitleLine() {
  return qenStr(qenStr::Format("%s %i.%i.%i [%s]", QEN_GAME_NAME, QEN_GAME_VERSION_MAJOR, QEN_GAME_VERSION_MINOR,
                                QEN_GAME_VERSION_PATCH, __DATE__));
}

void qenSkarnStartupScreen::Printf(const char* format, ...) {
  char text[MAX_TEXT + 1];
  va_list args;
  va_start(args, format);
  // A null format or a formatting error becomes an empty line, which is still printed and kept.
  if (format == nullptr || std::vsnprintf(text, sizeof(text), format, args) < 0) {
    text[0] = '\0';
  }
  va_end(args);
  // Passed through "%s" so that a percent sign in the finished text is not read as a format again.
  qenPlatform::cApp->Printf("%s", text);
  screen_t& screen = Screen();
  std::vector<qenStr> lines;
  {
    std::lock_guard<std::mutex> lock(screen.lock);
    if (screen.finished) {
      return;
    }
    if (screen.lines.capacity() == screen.lines.size()) {
      screen.lines.reserve(screen.lines.size() + 64);
    }
    screen.lines.emplace_back(text);
    if (!screen.shown) {
      return;
    }
    // The copy lets Redraw run without the mutex, which is not recursive: a print made during the
    // draw would otherwise block on its own thread's lock.
    lines = screen.lines;
  }
  Redraw(lines);
}

// Only sets the flag; lines kept so far appear with the next Printf.
void qenSkarnStartupScreen::Show() {
  std::lock_guard<std::mutex> lock(Screen().lock);
  Screen().shown = true;
}

void qenSkarnStartupScreen::SetFinished(bool finished) {
  std::lock_guard<std::mutex> lock(Screen().lock);
  Screen().finished = finished;
}

bool qenSkarnStartupScreen::IsFinished() {
  std::lock_guard<std::mutex> lock(Screen().lock);
  return Screen().finished;
}

std::vector<qenStr> qenSkarnStartupScreen::Lines() {
  std::lock_guard<std::mutex> lock(Screen().lock);
  return Screen().lines;
}

void qenSkarnStartupScreen::ResetForTests() {
  std::lock_guard<std::mutex> lock(Screen().lock);
  Screen().lines.clear();
  Screen().shown = false;
  Screen().finished = false;
}
