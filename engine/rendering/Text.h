#pragma once
// Text drawing records and the byte decoding every font shares. Text handed to fonts is
// Windows-1252, one byte per character; fonts look glyphs up by Unicode code point.
// The measuring and drawing operations themselves are members of qenFont (Font.h) and
// live in Text.cpp.

#include <cstdint>

#include "engine/common/Color.h"

// Horizontal alignment of every line relative to the record's x.
enum qenTextAlign : int32_t { TEXT_ALIGN_LEFT = 0, TEXT_ALIGN_CENTER = 1, TEXT_ALIGN_RIGHT = 2 };

// One text draw.
struct qenTextDrawInfo_t {
  int32_t alignment = TEXT_ALIGN_LEFT;
  float x = 0.0f;  // the first line's top left corner after alignment, 2D units
  float y = 0.0f;
  float scale = 1.0f;       // the complete scale (callers fold the font's scale in)
  bool underline = false;   // TrueType fonts only
  bool shadow = false;      // a first pass with the shadow offset and colours
  float shadowOffsetX = 1.0f;
  float shadowOffsetY = 1.0f;
  qenColor_t topColor{255, 255, 255, 255};  // upper edge of every glyph
  qenColor_t bottomColor{255, 255, 255, 255};
  qenColor_t shadowTopColor{0, 0, 0, 255};
  qenColor_t shadowBottomColor{0, 0, 0, 255};
};

namespace qenText {
// Windows-1252 as the WHATWG Encoding Standard maps it; the five unassigned bytes map to
// themselves.
uint32_t Windows1252ToCodePoint(uint8_t byte);

// The code-point and line-width buffers a font keeps per thread.
constexpr int32_t THREAD_MAIN = 0;
constexpr int32_t THREAD_GAME = 1;
}  // namespace qenText
