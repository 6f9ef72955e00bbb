#pragma once
// qenColor_t: an RGBA colour, one byte per channel, as the console and the statistics
// overlay hand it to the renderer.

#include <cstdint>

struct qenColor_t {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
  bool operator==(const qenColor_t&) const = default;
};
