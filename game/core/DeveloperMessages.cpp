/*
 * Keeps one list of timed text lines, shared by every thread behind a single mutex. Warning and
 * Error format into a buffer on their own stack, print to the console, then append to the list;
 * Error goes on to throw. Tick ages the lines and erases those that run out, while Draw works on a
 * copy and hands the actual drawing to render commands. Functions that touch the list take the
 * lock themselves, and as the mutex is not recursive, none may be called with it held.
 */
#include "game/core/DeveloperMessages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/framework/Console.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/Thread.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rhi/RHI.h"
#include "game/core/StartupScreen.h"

namespace {

using line_t = qenSkarnDeveloperMessages::line_t;

// The mutex and the list are built on first use, so a message sent during static initialisation
// still finds them ready.
std::mutex& LinesLock() {
  static std::mutex s_lock;
  return s_lock;
}
// The reference is unprotected: hold LinesLock for as long as it is used.
std::vector<line_t>& LineList() {
  static std::vector<line_t> s_lines;
  return s_lines;
}

// The line as the console, the screen and the exception get it: cut to MAX_TEXT
// characters, in the caller's own buffer (any thread may format at once).
void FormatLine(char (&text)[qenSkarnDeveloperMessages::MAX_TEXT + 1], const char* format, va_list args) {
  // Only a negative result is a failure. For a text of 2000 characters vsnprintf returns 2000 but
  // has stored the first 1023 and the terminator, which is kept.
  if (std::vsnprintf(text, sizeof(text), format ? format : "", args) < 0) {
    text[0] = '\0';
  }
}

// The copy has no length check, so text must be at most MAX_TEXT characters, as FormatLine
// guarantees.
void AddLine(const char* text, qenColor_t color, int16_t ticks) {
  line_t line{};
  std::memcpy(line.text, text, std::strlen(text) + 1);
  line.color = color;
  line.ticks = ticks;
  std::lock_guard<std::mutex> lock(LinesLock());
  LineList().push_back(line);
}

}  // namespace

void qenSkarnDeveloperMessages::Warning(const char* format, ...) {
  char text[MAX_TEXT + 1];
  va_list args;
  va_start(args, format);
  FormatLine(text, format, args);
  va_end(args);
  // The finished text is passed as an argument, since a percent sign in it would otherwise be read
  // as a format again.
  qenPlatform::cApp->Warning("%s", text);
  AddLine(text, qenColor_t{255, 255, 0, 255}, WARNING_TICS);
}

void qenSkarnDeveloperMessages::Error(const char* format, ...) {
  char text[MAX_TEXT + 1];
  va_list args;
  va_start(args, format);
  FormatLine(text, format, args);
  va_end(args);
  qenPlatform::cApp->ColorPrintf(COLOR_RED, "%s", text);
  // The line is added before any throw, so it stays in the list after the exception.
  AddLine(text, qenColor_t{255, 0, 0, 255}, ERROR_TICS);
  if (qenPlatform::cThread->IsInMainThread()) {
    throw qenException(text);
  }
  qen::cEngine->Error("%s", text);
  throw qenException(text);  // not reached: the engine's error call throws
}

void qenSkarnDeveloperMessages::Tick() {
  std::lock_guard<std::mutex> lock(LinesLock());
  std::vector<line_t>& lines = LineList();
  // A removal starts the walk again from the first line, so the lines before an expired
  // one count down once more in that tic.
  size_t i = 0;
  while (i < lines.size()) {
    // With counts 5 and 1, the first drops to 4, the second reaches 0 and is erased, and the new
    // walk takes the first to 3.
    if (--lines[i].ticks > 0) {
      i++;
      continue;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    i = 0;
  }
}

void qenSkarnDeveloperMessages::Draw() {
  if (!cvarDeveloper.GetBool()) {
    return;
  }
  // The copy frees the lock before drawing starts, so other threads can add lines meanwhile.
  std::vector<line_t> lines = Lines();
  if (lines.empty()) {
    return;
  }
  const float width = static_cast<float>(qenPlatform::cApp->GetWindowWidth());
  const float height = static_cast<float>(qenPlatform::cApp->GetWindowHeight());
  // The commands capture by value, because they may run after this function's locals are gone.
  EnqueueRenderCommand([width, height] {
    qenRHIState* state = qenRHI::cState;
    if (state == nullptr) {
      return;
    }
    qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, width, height);
    state->SetCull(true);
    state->SetCullMode(2);
    state->SetPolygonMode(0);
    state->SetBlend(false);
    state->SetBlendFunc(4, 5, 0, 0);
    qenRenderUtils::ResetDepthStencilState();
  });
  float y = 16.0f;
  for (const line_t& line : lines) {
    std::string text(line.text);
    for (char& c : text) {
      // A line break would spill into the next row, as each entry has just 16 units of height.
      if (c == '\n') {
        c = ' ';
      }
    }
    const qenColor_t color = line.color;
    EnqueueRenderCommand([text = std::move(text), y, color] {
      FlowTextDraw()(qen::cConsole != nullptr ? qen::cConsole->GetFont() : nullptr, text.c_str(), 32.0f, y, false,
                     color);
    });
    y += 16.0f;
  }
}

std::vector<qenSkarnDeveloperMessages::line_t> qenSkarnDeveloperMessages::Lines() {
  std::lock_guard<std::mutex> lock(LinesLock());
  return LineList();
}

void qenSkarnDeveloperMessages::AddLineForTests(const char* text, qenColor_t color, int16_t ticks) {
  AddLine(text, color, ticks);
}

void qenSkarnDeveloperMessages::Clear() {
  std::lock_guard<std::mutex> lock(LinesLock());
  LineList().clear();
}
